// The installer's output and a print queue's PPD are outside text: judging them never fails, and what is
// read from them holds together.
#include "app/curvefiles/quad_data_file.h"

#include "platform/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using curvefiles::QuadDataFile;

// Gives one repaired text to both the installer report readers and the PPD ink list reader, and
// aborts when a result breaks its rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output = platform::repairUTF8(std::string_view(reinterpret_cast<const char*>(data), size));

    const auto lines = QuadDataFile::quadLines(output);
    const auto report = QuadDataFile::installerReport(lines);
    // The prefix test runs first, so back() is never called on an empty message.
    for (const auto& message : report.mismatchMessages)
        if (!message.starts_with("Inks mismatch in ") || message.back() != '\n') std::abort();
    // Each confirmed name is judged again against the whole output; an installed or notListed
    // outcome must carry no reason.
    for (const auto& name : report.confirmedNames) {
        const auto outcome = QuadDataFile::installOutcome(name, output);
        if (outcome.kind == QuadDataFile::CurveInstallOutcome::Case::installed ||
            outcome.kind == QuadDataFile::CurveInstallOutcome::Case::notListed) {
            if (!outcome.reason.empty()) std::abort();
        }
    }
    (void)QuadDataFile::installOutcome("Mine", output);

    // No list is accepted; a returned one needs 4 to 10 names, so 3 or 11 abort.
    if (const auto inks = QuadDataFile::ppdInkList(output)) {
        if (inks->size() < 4 || inks->size() > 10) std::abort();
        for (const auto& ink : *inks)
            if (ink.empty() || ink.find_first_of(" \t\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
