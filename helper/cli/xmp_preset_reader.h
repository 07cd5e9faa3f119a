// Reading a develop preset file back: the raw converter's attributes of the outermost description, the
// default-language texts and the tone-curve point lists, and the listing of preset files under a folder.
// Takes the files our own writer makes and presets made by the converter itself, as long as they use the
// "crs" and "rdf" prefixes.
#pragma once

#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/point_curve.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// What one preset file holds. Every field may be empty.
struct ParsedPreset {
    // One curve point as written in the file, before it is rounded onto a grid.
    struct Point {
        double x = 0;
        double y = 0;

        friend bool operator==(const Point&, const Point&) = default;
    };

    // Every "crs:" attribute of the outermost rdf:Description, keyed by its prefixed name.
    std::map<std::string, std::string> attributes;
    // The "x-default" text of crs:Name, crs:ShortName, crs:SortName, crs:Group and crs:Description.
    std::map<std::string, std::string> textFields;
    // The point lists of the eight tone-curve elements, keyed by element name.
    std::map<std::string, std::vector<Point>> curves;

    std::optional<std::string> name() const;
    std::optional<std::string> group() const;
    std::optional<std::string> processVersion() const;
    std::optional<std::string> toneCurveName() const;
    // The process-2012 master curve; the legacy crs:ToneCurve is not consulted.
    std::optional<std::vector<Point>> masterCurve() const;
    // The master curve rounded onto the grid (halves away from zero), or none when there is no master curve
    // or its points do not make a curve (too few, inputs not increasing, off the grid, not finite).
    std::optional<ledger::PointCurve> masterPointCurve(
        ledger::PointCurveGrid grid = ledger::AdobeCameraRaw::curveGrid) const;

    friend bool operator==(const ParsedPreset&, const ParsedPreset&) = default;
};

namespace XMPPresetReader {

class ReadError : public std::runtime_error {
public:
    enum class Kind { unreadable, notAPreset };

    // `underlying` is the text of the error that stopped the read.
    static ReadError unreadable(const std::filesystem::path& file, std::string_view underlying);
    // `reason` is "the XML did not parse" or "no camera-raw settings found in it".
    static ReadError notAPreset(const std::filesystem::path& file, std::string_view reason);

    Kind kind() const { return kind_; }
    const std::filesystem::path& file() const { return file_; }
    // The underlying error's text or the reason.
    const std::string& detail() const { return detail_; }

private:
    ReadError(Kind kind, const std::filesystem::path& file, std::string detail, const std::string& description);
    Kind kind_;
    std::filesystem::path file_;
    std::string detail_;
};

inline constexpr std::string_view didNotParse = "the XML did not parse";
inline constexpr std::string_view noSettingsFound = "no camera-raw settings found in it";

// Reads and parses a preset file. A file that parses but has neither a "crs:" attribute nor a curve is not a
// preset: texts alone do not make one. Throws ReadError.
ParsedPreset read(const std::filesystem::path& file);

// Parses XML bytes (UTF-8, or any encoding its byte-order mark or declaration names). None only when the XML
// does not parse or has no root element; no emptiness test. Never throws.
std::optional<ParsedPreset> parse(std::string_view xml);

// "x, y": two pieces between commas (empty pieces dropped), each trimmed of spaces and tabs and read whole as
// a number. "128 , 141" and "1,,2" read; "1, 2, 3", "1; 2" and "a, b" do not.
std::optional<ParsedPreset::Point> parsePoint(std::string_view text);

// The files under the folder, recursively, whose extension is "xmp" in any case, sorted by full path in
// code-point order. Hidden files and folders are skipped, folder links are not followed, and a folder that
// cannot be read contributes nothing.
std::vector<std::filesystem::path> presetFiles(const std::filesystem::path& folder);

}  // namespace XMPPresetReader

}  // namespace cli
