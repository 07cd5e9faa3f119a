// The one way a develop preset reaches the disk: the preset's text composed line by line in a fixed layout
// that the raw converter imports, written whole under a file name made safe from the preset's name.
#pragma once

#include "helper/ledger/adobe_camera_raw.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

namespace XMPPresetWriter {

// The toolkit name written into x:xmptk.
inline constexpr std::string_view toolkitString = "PellorLightroom";

// Why a preset cannot be written. Thrown before any text is built, so nothing reaches the disk.
class WriteError : public std::runtime_error {
public:
    enum class Kind { tooManyControlPoints, emptyName };

    // `curve` is "master", "red", "green" or "blue".
    static WriteError tooManyControlPoints(std::int64_t count, std::int64_t limit, std::string curve);
    static WriteError emptyName();

    Kind kind() const { return kind_; }
    std::int64_t count() const { return count_; }
    std::int64_t limit() const { return limit_; }
    const std::string& curve() const { return curve_; }

private:
    WriteError(Kind kind, const std::string& description, std::int64_t count, std::int64_t limit, std::string curve);
    Kind kind_;
    std::int64_t count_;
    std::int64_t limit_;
    std::string curve_;
};

// The preset's file text (UTF-8, every line ended by a line feed). Unless `pastAdobesPointLimit`, a curve of
// more than AdobeCameraRaw::maxControlPoints points is refused. Throws WriteError.
std::string xmp(const ledger::DevelopPreset& preset, bool pastAdobesPointLimit = false);

// Writes the text atomically to folder/<safeFileName(name)>.xmp, replacing a file of that name, and returns
// that path. The folder is neither created nor checked. Throws WriteError before touching the disk, or the
// file layer's error when the write fails (the old file then stays as it was).
std::filesystem::path write(const ledger::DevelopPreset& preset, const std::filesystem::path& folder,
                            bool pastAdobesPointLimit = false);

// 32 upper-case hexadecimal digits derived from the name, group, process version and the four curves, so
// writing the same preset again replaces the one the converter knows instead of adding a second.
std::string uuid(const ledger::DevelopPreset& preset);

// XML escaping of one value: & < > " ' become entities. Characters that XML 1.0 does not allow at all
// (control characters other than tab, line feed and carriage return; U+FFFE, U+FFFF) are dropped, and a
// byte sequence that is not UTF-8 becomes U+FFFD, so the file always parses.
std::string escape(std::string_view text);

// The file-name stem for a preset name: / : \ ? % * | " < > and the control characters U+0000...U+001F and
// U+007F become "-", white space and newlines are trimmed from both ends, and an empty result is "preset".
std::string safeFileName(std::string_view name);

}  // namespace XMPPresetWriter

}  // namespace cli
