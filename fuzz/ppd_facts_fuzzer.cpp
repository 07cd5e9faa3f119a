// The PPD line parsers of the print layout read files printer drivers write: any bytes must parse without a
// crash, what they find must hold together, and a file's line ends (LF or CR LF) must not change what is read.
#include "app/print_layout/ppd_facts.h"
#include "platform/printing/print_server.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace print_layout::PPDFacts;

bool listed(const PPDColorModes& modes, const std::optional<std::string>& choice) {
    return !choice || std::find(modes.choices.begin(), modes.choices.end(), *choice) != modes.choices.end();
}

bool isClean(std::string_view text) {
    return !text.empty() && text.find_first_of("\r\n") == std::string_view::npos && text.front() != ' ' &&
           text.front() != '\t' && text.back() != ' ' && text.back() != '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = printing::decodeUTF8OrLatin1(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }

    const PPDColorModes modes = parseColorModes(text);
    for (std::size_t i = 0; i < modes.choices.size(); ++i)
        if (std::find(modes.choices.begin() + static_cast<std::ptrdiff_t>(i) + 1, modes.choices.end(),
                      modes.choices[i]) != modes.choices.end())
            std::abort();  // each choice once
    if (!listed(modes, modes.blackAndWhite) || !listed(modes, modes.calibration)) std::abort();
    if (parseColorModes(crlf) != modes) std::abort();

    const auto depth = parseBitDepthOption(text);
    if (depth) {
        if (depth->colorModelOn.has_value() != depth->colorModelOff.has_value()) std::abort();
        if (!depth->vendorSwitch && !depth->colorModelOn) std::abort();
        if (depth->vendorSwitch && depth->vendorSwitch->onChoice == depth->vendorSwitch->offChoice) std::abort();
    }
    if (parseBitDepthOption(crlf) != depth) std::abort();

    const MediaTypeNames names = parseMediaTypeNames(text);
    for (const auto& [choice, translation] : names)
        if (!isClean(choice) || !isClean(translation)) std::abort();
    if (parseMediaTypeNames(crlf) != names) std::abort();
    return 0;
}
