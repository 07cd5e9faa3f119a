// Recognising a measurement file by its first non-blank line, reading it with the matching reader, and the table
// of first-line patterns that the application's own measurement loading tests as well.
#pragma once

#include "shared/measurement/measurement_formats.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace measurement {

// One compiled regular expression (ECMAScript syntax). A pattern that does not compile is logged and replaced by
// ".*", which matches any text.
class Regex {
public:
    using Options = std::regex_constants::syntax_option_type;

    Regex(const char* pattern);  // NOLINT: built from string literals, like the table below
    Regex(std::string pattern, Options options);

    // The pattern actually compiled, and its options.
    const std::string& pattern() const { return pattern_; }
    Options options() const { return options_; }
    const std::regex& expression() const { return expression_; }

    // True when the expression finds a match anywhere in the text.
    bool matches(std::string_view text) const;

    friend bool operator==(const Regex& lhs, const Regex& rhs) {
        return lhs.pattern_ == rhs.pattern_ && lhs.options_ == rhs.options_;
    }

private:
    void compile(std::string pattern);
    std::string pattern_;
    Options options_;
    std::regex expression_;
    bool anchoredOnly_ = false;  // one caret-anchored alternative: only the start of the text can match
};

// The thirteen first-line patterns, compiled once on first use and kept for the life of the process.
namespace MeasurementPatterns {
const Regex& cgats();                    // ^CGATS
const Regex& cgatsLgorow();              // ^LGOROWLENGTH
const Regex& spyderCgats();              // ^BEGIN_DATA_FORMAT
const Regex& ti3();                      // ^CTI3
const Regex& dataTool();                 // ^GRAY
const Regex& SpyderPrint();              // a leading 1, or dd.d / dd,d anywhere
const Regex& colorMunki();               // ^Name
const Regex& linearizeData();            // ^QTR-Linearize-Data
const Regex& QTRCreateICC();             // ^QTR-Create-ICC
const Regex& miscDataWithLstarHeader();  // ^L\*
const Regex& stepWedgeTool();            // ^Patch
const Regex& densityFile();              // ^Density, case-insensitive
const Regex& VLMCIELab();                // ^Velmora
}  // namespace MeasurementPatterns

namespace MeasurementReader {

class ReadError : public std::exception {
public:
    enum class Kind { empty, unrecognized, refused };

    static ReadError empty();
    // Carries the first 60 user-perceived characters of the line (invalid UTF-8 replaced).
    static ReadError unrecognized(std::string_view firstLine);
    // A file of a known format that was refused: the reason, with its line.
    static ReadError refused(ReadingRefusal refusal);

    Kind kind() const { return kind_; }
    const std::string& firstLine() const { return firstLine_; }
    const std::optional<ReadingRefusal>& refusal() const { return refusal_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    ReadError(Kind kind, std::string firstLine);
    Kind kind_;
    std::string firstLine_;
    std::optional<ReadingRefusal> refusal_;
    std::string text_;
};

struct Readings {
    std::string format;            // the format's name in the table of measurement formats
    std::vector<double> perPatch;  // L* of every located reading, in reading order
    std::vector<double> perStep;   // L* of every averaged step, or of every reading when nothing was averaged
};

// The format of a file's lines, decided by the first non-blank line alone. Throws ReadError (empty, unrecognized).
const MeasurementFormat& format(const std::vector<std::string>& lines);

// Detects the format, reads the lines for a one-channel correction and returns the lightness values. Throws
// ReadError: empty, unrecognized, or refused with the reader's reason. (Taken by value: the reader keeps the
// lines.)
Readings read(std::vector<std::string> lines);

// Splits a file's text into lines at every line break (LF, CR, CR LF, VT, FF, U+0085, U+2028, U+2029) without the
// terminators. CR LF is one break, so a Windows file gives the same lines as a Unix one.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace MeasurementReader

}  // namespace measurement
