// The print server's IPP replies and stored print tickets are outside bytes: the reply reader and the ticket
// decoder must take anything, and a decoded ticket must encode and decode to itself.
#include "platform/printing/print_ticket.h"
#include "platform/printing/printer_status.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const printing::CUPSPrinterQuery::Bytes reply(data, data + size);
    if (const auto groups = printing::CUPSPrinterQuery::attributeGroups(reply)) {
        for (const auto& group : *groups)
            if (group.empty()) std::abort();
        (void)printing::CUPSPrinterQuery::offlineNames(*groups);
    }

    if (const auto ticket =
            printing::PrintTicket::decode(std::string_view(reinterpret_cast<const char*>(data), size))) {
        const auto again = printing::PrintTicket::decode(ticket->encoded());
        if (!again || !(*again == *ticket)) std::abort();
    }
    return 0;
}
