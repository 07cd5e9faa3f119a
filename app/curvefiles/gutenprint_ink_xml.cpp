/*
 * Turns one ink channel's values into the text and file name of a Gutenprint curve, and writes the
 * reference copy of the whole curve. The constructor does all the text work at once, so changing a
 * public input field afterwards does not update the finished text or the file name.
 */
#include "app/curvefiles/gutenprint_ink_xml.h"

#include "app/curvefiles/pellor_curve_set_writer.h"
#include "app/curvefiles/curve_files_workspace.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/prompter.h"

#include <cmath>

namespace curvefiles {

namespace {

// Works in two lookups, header line to channel code and code to slot name; a miss in either gives
// an empty string.
std::string fileNameForChannel(const std::string& channelName) {
    const auto code = PellorCurveSetWriter::quadChannelCode(channelName);
    if (!code) return {};
    const auto& slots = PellorCurveSetWriter::slotNameByChannel();
    const auto slot = slots.find(*code);
    return slot == slots.end() ? std::string() : slot->second + ".xml";
}

std::string fileText(const std::string& channelName, const std::vector<double>& values,
                     const std::string& paperName) {
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    text += "<!-- " + paperName + " -->\n";
    text += "<channelname>\n";
    text += channelName + "\n";
    text += "</channelname>\n";
    text += "<gutenprint>\n";
    text += "<curve wrap=\"nowrap\" type=\"spline\" gamma=\"0\">\n";
    // Gutenprint's curves have 256 points here whatever the caller passed.
    text += "<sequence count=\"256\" lower-bound=\"0\" upper-bound=\"65535\">\n";
    // One line per value in array order, each passed through valueText so that only integers are
    // written.
    for (double value : values) {
        text += gutenprintInkXML::valueText(value);
        text += '\n';
    }
    text += "</sequence>\n";
    text += "</curve>\n";
    text += "</gutenprint>";
    return text;
}

}  // namespace

gutenprintInkXML::gutenprintInkXML(std::string channelName, std::vector<double> quadArray, std::string paperName)
    : channelName(std::move(channelName)), quadArray(std::move(quadArray)), paperName(std::move(paperName)) {
    // The parameters share the members' names and have already been moved from, so this-> is
    // needed to read the stored values.
    channelFileName = fileNameForChannel(this->channelName);
    lut = fileText(this->channelName, this->quadArray, this->paperName);
}

std::string gutenprintInkXML::valueText(double value) {
    if (std::isnan(value)) return "0";
    if (std::isinf(value)) return value > 0 ? "65535" : "0";
    // std::round sends halves away from zero, so 2.5 gives 3 here. The half case below then takes
    // 2.5 / 2 = 1.25, rounds it to 1 and doubles it to 2; 3.5 goes through 1.75 and 2 to 4.
    double rounded = std::round(value);
    // An exact half (the fraction of a double is exact) goes to the even neighbour.
    if (std::fabs(value - std::trunc(value)) == 0.5) rounded = 2.0 * std::round(value / 2.0);
    // + 0.0 turns -0 (from -0.4) into 0.
    return platform::formatFixed(rounded + 0.0, 0);
}

std::filesystem::path gutenprintInkXML::referenceQuadPath(const std::filesystem::path& folder) {
    // A path ending in a separator has no filename, so the name is taken from its parent path,
    // which is the same folder without the separator.
    const std::filesystem::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
    return folder / (name.string() + "_ref.quad");
}

void gutenprintInkXML::writeReferenceQuad(const std::string& quadText, const std::filesystem::path& folder) {
    try {
        platform::writeFileAtomically(referenceQuadPath(folder), quadText);
    } catch (const std::exception& error) {
        platform::AlertRequest request;
        request.title = referenceWriteFailedTitle;
        request.message = error.what();
        request.buttons = {"OK"};
        request.style = platform::AlertStyle::warning;
        (void)platform::Prompter::current().alert(request);
    }
    Workspace::shared().revealFile(folder);
}

}  // namespace curvefiles
