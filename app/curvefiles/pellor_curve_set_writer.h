// Curve-set documents for PellorRIP print queues: the channels of a QuadToneRIP curve written as one XML file
// ("<name>.pellorcurves") naming the printer driver, the raw channel count, calibration settings and one
// 256-point curve per ink slot.
//
// The writer keeps no state. Everything it refuses is a WriterError thrown before anything is written, and a
// file on disk is only ever replaced by a complete document.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace curvefiles::PellorCurveSetWriter {

// What the document says besides the curves. `name` is also the file name.
struct Manifest {
    Manifest(std::string name, std::string driver, int rawChannels)
        : name(std::move(name)), driver(std::move(driver)), rawChannels(rawChannels) {}

    std::string name;
    std::string driver;
    int rawChannels = 0;
    std::optional<std::string> inkset;
    std::optional<std::vector<std::string>> slotOrder;
    std::optional<std::string> resolution;
    std::optional<std::string> mediaType;
    std::optional<std::string> inputSlot;
    std::optional<std::string> dither;
    std::optional<std::string> direction;
    std::optional<std::string> blackPosition;
    bool calibrated = false;
    std::optional<std::string> inkSetLabel;
    std::optional<std::string> source;
    std::string sourceFormat = "qtr-quad";
    std::string generator = "Velmora";
    std::optional<std::string> notes;
};

// Why no document was made; what() is the text shown to the user.
class WriterError : public std::runtime_error {
public:
    enum class Case {
        invalidName,
        unknownChannel,
        wrongPointCount,
        cannotWrite,
        noCurves,
        notANumber,  // a curve or darkness value that is NaN: it has no place in a 0…65535 sequence
        notUTF8,     // a text field that is not UTF-8: an XML reader would refuse the whole file
    };

    static WriterError invalidName(const std::string& name);
    static WriterError unknownChannel(const std::string& code);
    static WriterError wrongPointCount(const std::string& code, std::size_t count);
    static WriterError cannotWrite(const std::filesystem::path& url);
    static WriterError noCurves();
    static WriterError notANumber(const std::string& code);
    static WriterError notUTF8(const std::string& field);

    Case kind() const { return kind_; }
    // The name (invalidName), the channel code (unknownChannel, wrongPointCount, notANumber), the path
    // (cannotWrite) or the manifest field (notUTF8: "driver", "slotOrder", "notes", …); empty for noCurves.
    const std::string& subject() const { return subject_; }
    std::size_t count() const { return count_; }  // wrongPointCount only

private:
    WriterError(Case kind, std::string subject, std::size_t count, const std::string& description);
    Case kind_;
    std::string subject_;
    std::size_t count_ = 0;
};

// Channel code to slot name (17 codes; case-sensitive). The same table serves chrome profiles and .quad files.
const std::map<std::string, std::string>& slotNameByChannel();

// The ink code of a channel header line: leading "#", blanks and tabs dropped, then the first word when the
// second word is "curve" in any letter case. "# LLK Curve" -> "LLK", "K curve" -> "K"; "# K", "Not Used" -> none.
std::optional<std::string> quadChannelCode(std::string_view header);

// 1 to 40 characters, an ASCII letter first, then ASCII letters, digits, "-" or "_".
bool isValidName(std::string_view name);

// The driver's raw channel count for these channel headers: 10 with V, OR or GR; else 8 with LLK or GL; else 7
// with LK; else 6 with LC; else 4.
int rawChannels(const std::vector<std::string>& headers);

// The document for one curve per header (the .quad channel header lines). `darkness` maps ink codes to a
// value clamped to 0…1; a channel without an entry gets 1. Channels named "Not Used" (or nothing) and curves
// without ink are left out. Text fields lose the characters XML 1.0 forbids (C0 controls other than tab, line
// feed and carriage return; U+FFFE, U+FFFF); a field that is not UTF-8 is refused (notUTF8). Throws WriterError.
std::string xml(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& headers,
                const Manifest& manifest, const std::map<std::string, double>& darkness);
// The same with the creation time given (the other form uses the current time).
std::string xml(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& headers,
                const Manifest& manifest, const std::map<std::string, double>& darkness,
                std::chrono::system_clock::time_point created);

// Writes the document atomically as <folder>/<name>.pellorcurves and returns that path. Throws WriterError
// (cannotWrite when the file cannot be written; the old file, if any, is then untouched).
std::filesystem::path write(const std::vector<std::vector<double>>& curves, const std::vector<std::string>& headers,
                            const Manifest& manifest, const std::map<std::string, double>& darkness,
                            const std::filesystem::path& folder);

// "&", "<", ">" and the double quotation mark as entities (the apostrophe stays).
std::string escaped(std::string_view text);

// The ISO 8601 internet form in UTC: "2026-03-05T14:07:09Z".
std::string internetDateTime(std::chrono::system_clock::time_point time);

}  // namespace curvefiles::PellorCurveSetWriter
