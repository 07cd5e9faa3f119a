/*
 * Reads and writes Photoshop curve files (.acv) as 16-bit words: a version, a record count, then
 * per record a point count and output/input pairs. Reading runs from the file through decode,
 * which sorts the records into the object's point lists. Writing runs from save through fileBytes
 * to acvBytes, which picks the records by nChannels and type, taking them from a correction curve
 * or from Lab measurements. The data for the chosen type and nChannels must therefore be in place
 * before saving. Building a correction also replaces the object's composite points, which is why
 * the writing methods are not const.
 */
#include "app/curvefiles/photoshop_curve.h"

#include "app/color/color_values.h"
#include "app/linearization/quad_curve_operations.h"

#include "platform/files.h"
#include "platform/prompter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace color;
using namespace linearization;

namespace curvefiles {

using namespace documents;

namespace {

constexpr std::uint16_t fileVersion = 4;
// Samples of a correction curve that become points: 1, 19, 37, …, 253.
constexpr int firstSample = 1;
// Steps of 18 from 1 to 253 give 15 samples.
constexpr int sampleStep = 18;
constexpr int lastSample = 253;
// Sample 253 must exist, so a curve needs at least 254 entries.
constexpr std::size_t minimumCurveEntries = lastSample + 1;

// A level 0 … 255 from a value that may lie outside it (or be no number).
int truncatedLevel(double value) {
    // Written as a negated comparison so that a value that is no number also gives 0; converting
    // it to int would be undefined. Fractions are cut, not rounded: 25.5 becomes 25.
    if (!(value > 0)) return 0;
    return static_cast<int>(std::min(value, 255.0));
}

// Has to hold before either correctionPoints method is called, as they index the curve without
// checking its length.
bool usableCurve(const std::optional<std::vector<double>>& curve) {
    return curve && curve->size() >= minimumCurveEntries &&
           std::all_of(curve->begin(), curve->end(), [](double v) { return std::isfinite(v); });
}

void appendRecord(const PhotoshopCurve_UInt16::Points& points, std::vector<std::uint16_t>& words) {
    // The count is stored in one 16-bit word, so longer lists are cut to what it can express.
    const std::size_t count = std::min<std::size_t>(points.size(), 65535);
    words.push_back(static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        // Output comes before input, the order decode reads back. The points (0,0) and (255,255)
        // become the words 2, 0, 0, 255, 255.
        words.push_back(points[i].output);
        words.push_back(points[i].input);
    }
}

void showAlert(const std::string& title, const std::string& message, platform::AlertStyle style) {
    platform::showAlert(title, message, {}, style);
}

}  // namespace

PhotoshopCurve_UInt16::PhotoshopCurve_UInt16(const std::filesystem::path& acvURL) {
    std::string bytes;
    try {
        bytes = platform::readFile(acvURL, platform::maximumDocumentBytes);
    } catch (const std::exception&) {
        // The object keeps its default values when the file cannot be read; the alert is the only
        // sign of the failure.
        showAlert("Can't process curve", "not a valid acv file", platform::AlertStyle::informational);
        return;
    }
    if (auto decoded = decode(bytes)) {
        *this = std::move(*decoded);
        return;
    }
    // The raw bytes are kept although no points could be read from them, unlike after a failed
    // read, where there are none.
    loadedCurve = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    showAlert("Can't process curve", "not a valid acv file", platform::AlertStyle::informational);
}

PhotoshopCurve_UInt16::PhotoshopCurve_UInt16(acvType type_, std::optional<bool> isDN_,
                                             std::optional<std::vector<double>> correctionCurve_)
    : type(type_), isDN(isDN_), correctionCurve(std::move(correctionCurve_)) {}

// For the soft-proof form, which acvBytes builds from the Lab ramp instead of a correction curve.
PhotoshopCurve_UInt16::PhotoshopCurve_UInt16(acvType type_, std::optional<std::vector<CIELab>> labData_)
    : type(type_), labData(std::move(labData_)) {}

std::optional<PhotoshopCurve_UInt16> PhotoshopCurve_UInt16::decode(std::string_view bytes) {
    // Four bytes are the version and record-count words. The first is the high byte of the version
    // and must be 0.
    if (bytes.size() < 4 || bytes[0] != 0) return std::nullopt;
    PhotoshopCurve_UInt16 curve;
    curve.loadedCurve = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    // Only the low byte of each word carries a value: levels, point counts and record counts all fit in it.
    curve.acvData.reserve(bytes.size() / 2);
    // Words are stored high byte first, so the low bytes sit at the odd positions. Bytes 0 4 0 2
    // give the words 4 and 2.
    for (std::size_t i = 1; i < bytes.size(); i += 2) curve.acvData.push_back(static_cast<std::uint8_t>(bytes[i]));
    curve.nChannels = static_cast<std::uint8_t>(bytes[3]);

    // One list fewer than the record count, because the last record of each layout is not read.
    // Other counts have no targets and decode to an object without points.
    std::vector<Points*> targets;
    switch (curve.nChannels) {
        case 2:
            targets = {&curve.compCurvePoints};
            break;
        case 5:
            targets = {&curve.compCurvePoints, &curve.rCurvePoints, &curve.gCurvePoints, &curve.bCurvePoints};
            break;
        case 6:
            targets = {&curve.cmykCompCurvePoints, &curve.cCurvePoints, &curve.mCurvePoints, &curve.yCurvePoints,
                       &curve.kCurvePoints};
            break;
        default:
            break;
    }
    const std::vector<std::uint16_t>& words = curve.acvData;
    // Skips the version and the record count.
    std::size_t position = 2;
    std::vector<Points> records;
    for (std::size_t record = 0; record < targets.size(); ++record) {
        if (position >= words.size()) return std::nullopt;
        const std::size_t count = words[position++];
        // position has just moved past a word that exists, so it is at most words.size() and the
        // subtraction cannot wrap. Comparing the remainder catches a point count larger than the
        // file.
        if (words.size() - position < 2 * count) return std::nullopt;
        Points points;
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i, position += 2) points.push_back({words[position], words[position + 1]});
        records.push_back(std::move(points));
    }
    // Only a file whose records all fit gives any points.
    for (std::size_t record = 0; record < targets.size(); ++record) *targets[record] = std::move(records[record]);
    return curve;
}

// The sample index is the input and the curve's percentage, scaled to 255, the output. A value of
// 10 at index 19 gives 25.5, cut to output 25, so the point is (25, 19).
PhotoshopCurve_UInt16::Points PhotoshopCurve_UInt16::correctionPointsDN(const std::vector<double>& curve) {
    Points points{{0, 0}};
    for (int k = firstSample; k <= lastSample; k += sampleStep) {
        const int output = truncatedLevel(curve[static_cast<std::size_t>(k)] / 100 * 255);
        const Point& last = points.back();
        // A point must lie more than two levels from the last kept one in both directions, so
        // near-duplicates are dropped. The first sample, at input 1, is always too close to the
        // starting point.
        if (std::abs(output - last.output) > 2 && std::abs(k - last.input) > 2) {
            points.push_back({static_cast<std::uint16_t>(output), static_cast<std::uint16_t>(k)});
        }
    }
    points.push_back({255, 255});
    return points;
}

// Mirror image of the DN form: the curve is read from its far end and the axes are swapped. With
// 256 entries, index 19 reads curve[236]; a value of 8 there gives input 20 for output 19.
PhotoshopCurve_UInt16::Points PhotoshopCurve_UInt16::correctionPointsPositive(const std::vector<double>& curve) {
    const std::vector<double> reversed(curve.rbegin(), curve.rend());
    Points points{{0, 0}};
    for (int k = firstSample; k <= lastSample; k += sampleStep) {
        const int input = truncatedLevel(reversed[static_cast<std::size_t>(k)] / 100 * 255);
        const Point& last = points.back();
        if (std::abs(k - last.output) > 2 && std::abs(input - last.input) > 2) {
            points.push_back({static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(input)});
        }
    }
    points.push_back({255, 255});
    return points;
}

std::vector<std::uint16_t> PhotoshopCurve_UInt16::softProofRecords() const {
    // The ramp resampled to 101 colours, lightest first, sampled at every tenth colour for 11 levels.
    const std::vector<CIELab> resampled = splineResampledLab(*labData, 101);
    std::vector<Point> red, green, blue;
    for (int j = 0; j <= 10; ++j) {
        // The limit keeps the index inside the ramp if it holds fewer than 101 colours. With 101,
        // j = 0 takes the last colour and j = 10 the first.
        const std::size_t fromEnd = std::min<std::size_t>(static_cast<std::size_t>(10 * j), resampled.size() - 1);
        const CIELab& lab = resampled[resampled.size() - 1 - fromEnd];
        const CIEXYZ xyz = CIEXYZ::fromLab(lab.L, lab.a, lab.b);
        const RGBTriple rgb = srgb255FromXYZ(xyz.x, xyz.y, xyz.z);
        // Evenly spaced input levels, cut to whole numbers: 0, 25, 51, 76 and so on up to 255.
        const auto level = static_cast<std::uint16_t>(j * 25.5);
        red.push_back({static_cast<std::uint16_t>(truncatedLevel(rgb.r)), level});
        green.push_back({static_cast<std::uint16_t>(truncatedLevel(rgb.g)), level});
        blue.push_back({static_cast<std::uint16_t>(truncatedLevel(rgb.b)), level});
    }
    std::vector<std::uint16_t> words;
    // The composite and the final record are identity curves, so only the red, green and blue
    // records between them change the image. Together they make the five records that nChannels
    // announces.
    appendRecord(identityCurve(), words);
    appendRecord(red, words);
    appendRecord(green, words);
    appendRecord(blue, words);
    appendRecord(identityCurve(), words);
    return words;
}

std::vector<std::uint16_t> PhotoshopCurve_UInt16::acvBytes() {
    std::vector<std::uint16_t> words{fileVersion, nChannels};
    const bool correction = type == acvType::correction;
    if (nChannels == 5) {
        if (correction) {
            // Without a usable curve only the two header words are returned.
            if (!usableCurve(correctionCurve)) return words;
            // RGB files always take the digital-negative form of the points.
            compCurvePoints = correctionPointsDN(*correctionCurve);
            // The correction sits in the composite record; red, green and blue are written from
            // whatever points the object holds.
            for (const Points* points : {&compCurvePoints, &rCurvePoints, &gCurvePoints, &bCurvePoints}) {
                appendRecord(*points, words);
            }
            appendRecord(identityCurve(), words);
        } else if (labData && !labData->empty()) {
            const std::vector<std::uint16_t> records = softProofRecords();
            words.insert(words.end(), records.begin(), records.end());
        }
    } else if (nChannels == 2) {
        // The single-channel form needs to know whether it serves a digital negative, as that
        // decides between the two ways of building points; an unset isDN yields the header alone.
        if (!correction || !usableCurve(correctionCurve) || !isDN) return words;
        compCurvePoints = *isDN ? correctionPointsDN(*correctionCurve) : correctionPointsPositive(*correctionCurve);
        appendRecord(compCurvePoints, words);
        appendRecord(identityCurve(), words);
    }
    return words;
}

std::vector<std::uint8_t> PhotoshopCurve_UInt16::fileBytes() {
    // The format stores the high byte of each word first, whatever the machine's own byte order.
    return bigEndianBytes(acvBytes());
}

void PhotoshopCurve_UInt16::save(const std::string& suggestedName, const std::string& panelTitle) {
    const std::vector<std::uint8_t> bytes = fileBytes();
    platform::SavePanelRequest request;
    request.title = panelTitle;
    request.suggestedName = suggestedName;
    request.allowedExtensions = {"acv"};
    const auto target = platform::Prompter::current().savePanel(request);
    // Cancelling the panel ends quietly with nothing written.
    if (!target) return;
    try {
        platform::writeFileAtomically(*target,
                                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception& error) {
        showAlert("Could not save curve file!", error.what(), platform::AlertStyle::warning);
    }
}

}  // namespace curvefiles
