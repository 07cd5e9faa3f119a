// One ink channel of a QuadToneRIP curve as a Gutenprint curve file, named after Gutenprint's slot for the ink
// ("# MK Curve" -> "MatteBlack.xml"), and the reference copy of the whole curve that goes beside those files.
//
// The file is what the Gutenprint side reads, not a strict XML document: a comment with the paper name, a
// <channelname> element holding the .quad header line, then the <gutenprint> curve. Paper and channel names
// are written as they stand (no escaping), so a paper name with "--" ends up inside the comment unchanged.
//
// Objects belong to the main thread: writing the reference copy may show an alert and reveals the folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace curvefiles {

class gutenprintInkXML {
public:
    // Builds the file name and the text; the values are written rounded half to even, without clamping.
    gutenprintInkXML(std::string channelName, std::vector<double> quadArray, std::string paperName);

    std::string channelName;         // the .quad channel header line, e.g. "# K Curve"
    std::vector<double> quadArray;   // the channel's values, 0…65535, normally 256 of them
    std::string lut;                 // the finished file text (no line feed after the last line)
    std::string channelFileName;     // slot name + ".xml"; empty when the channel has no known slot
    std::string paperName;           // written into the file's comment
    int i = 0;

    // Writes `quadText` as <folder>/<folder's name>_ref.quad (atomically), then reveals the folder through the
    // workspace. A failed write is told in a warning alert; the folder is revealed either way.
    static void writeReferenceQuad(const std::string& quadText, const std::filesystem::path& folder);

    // <folder's name>_ref.quad inside the folder ("…/Pt-Pd" and "…/Pt-Pd/" give "…/Pt-Pd/Pt-Pd_ref.quad").
    static std::filesystem::path referenceQuadPath(const std::filesystem::path& folder);

    // A value as the file writes it: rounded to the nearest integer, exact halves to the even neighbour
    // (0.5 -> "0", 1.5 -> "2", -3.2 -> "-3"). Not-a-number is written "0" and infinities as the nearest end
    // of the curve's range (0 or 65535), since the file holds integers only.
    static std::string valueText(double value);

    static constexpr const char* referenceWriteFailedTitle = "can't save xml referecne quad file";
};

}  // namespace curvefiles
