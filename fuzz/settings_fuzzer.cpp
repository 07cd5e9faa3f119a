// The settings file is the user's to edit, and other versions of the programs write it too: whatever JSON it
// holds, every typed read the programs make of it (the placement preference, the correction domains, the
// correction type, the remembered papers and their page formats, the recent documents) must give a value or
// its default, never crash; a remembered paper writes back to itself.
#include "app/print_layout/paper_memory.h"
#include "app/base/correction_domain.h"
#include "app/linearization/correction_type_policy.h"
#include "app/sheet/new_image_placement.h"
#include "app/base/recent_document_list.h"
#include "platform/settings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace linearization;
using namespace sheet;

namespace {

namespace PaperMemory = print_layout::PaperMemory;

void paper(const std::optional<PaperMemory::Entry>& entry) {
    if (!entry) return;
    (void)entry->displayName();
    if (PaperMemory::Entry::fromDictionary(entry->dictionary()) != entry) std::abort();
    if (entry->pageFormat) {
        printing::PrintTicket ticket;
        const printing::PrintTicket before = ticket;
        if (!PaperMemory::restorePageFormat(*entry->pageFormat, ticket) && !(ticket == before)) std::abort();
        (void)entry->matches(ticket);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::Settings::replaceStandard(platform::Settings::fromText(text));
    const platform::Settings& settings = platform::Settings::standard();

    for (const std::string_view key : {"k", "recentDocuments", "PellorPaperMemory.lastUsed"}) {
        (void)settings.boolValue(key);
        (void)settings.integerValue(key);
        (void)settings.doubleValue(key);
        (void)settings.stringValue(key);
    }
    (void)NewImagePlacementPreference::mode();
    (void)NewImagePlacementPreference::fixedPPI();
    (void)NewImagePlacementPreference::placedSize(3000, 2000, PageSize{300, 240});
    (void)NewImagePlacementPreference::placedSize(3000, 2000, std::nullopt);
    (void)base::CorrectionDomainMemory::storedDomains();
    (void)base::CorrectionDomainMemory::domain("/photos/process.quad");
    (void)CorrectionTypePolicy::fromSettings(settings);

    paper(PaperMemory::lastUsed());
    if (const auto byPrinter = settings.value(PaperMemory::byPrinterKey); byPrinter && byPrinter->is_object()) {
        for (auto it = byPrinter->begin(); it != byPrinter->end(); ++it) paper(PaperMemory::entryForPrinter(it.key()));
    }

    const auto recent = base::recentDocumentList(settings.value("recentDocuments"), 10);
    if (recent.size() > 10) std::abort();
    for (std::size_t i = 0; i < recent.size(); ++i) {
        if (!recent[i].is_absolute() || std::count(recent.begin(), recent.end(), recent[i]) != 1) std::abort();
    }
    return 0;
}
