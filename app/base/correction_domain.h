// Which image a correction curve is built for: the positive before it is inverted, or the finished negative.
// Applying a curve in the wrong domain reverses the correction, so the domain travels with the curve: as a marker
// line inside curve text files and, for files without one, as a per-file memory of what the user said.
#pragma once

#include "platform/json.h"

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class CorrectionDomain { positive, negative };

// Every case in order: positive, then negative.
inline constexpr std::array<CorrectionDomain, 2> allCorrectionDomains{CorrectionDomain::positive,
                                                                      CorrectionDomain::negative};

// "positive" or "negative": the stored and compared form.
std::string_view rawValue(CorrectionDomain domain);
// "Positive" or "Negative".
std::string_view displayName(CorrectionDomain domain);
// One sentence saying where the curve is applied.
std::string_view explanation(CorrectionDomain domain);
// The domain of an exact (case-sensitive) raw value; nothing for any other text.
std::optional<CorrectionDomain> correctionDomainFromRawValue(std::string_view raw);

// A domain inside a document is its raw value as a single JSON text.
platform::Json toJson(CorrectionDomain domain);
// Throws platform::JsonError for anything but the text "positive" or "negative".
CorrectionDomain correctionDomainFromJson(const platform::Json& json, std::string_view what = "domain");

namespace CorrectionDomainMarker {

// "# VLM-DOMAIN:", 13 characters.
inline constexpr std::string_view prefix = "# VLM-DOMAIN:";

// The prefix, one space, the raw value and a line feed ("# VLM-DOMAIN: negative\n").
std::string line(CorrectionDomain domain);

// The domain a curve file's text declares. Every line is trimmed of spaces and tabs; a line that starts with the
// prefix in any letter case declares the trimmed, lower-cased rest when that is "positive" or "negative", and is
// skipped otherwise. The first declaring line anywhere in the text wins; nothing when none declares.
std::optional<CorrectionDomain> domain(std::string_view text);

}  // namespace CorrectionDomainMarker

// What the user said about files that carry no marker, kept in the settings store under "CorrectionDomainByPath"
// as an object from file path to raw value. Paths are made absolute and normalized lexically ("/a/b/../c.cube"
// is "/a/c.cube"); symbolic links are not resolved. Reads and writes go through the process-wide settings store;
// the application calls them on the main thread.
namespace CorrectionDomainMemory {

inline constexpr std::string_view settingsKey = "CorrectionDomainByPath";

// The path under which a file is remembered.
std::string standardizedPath(const std::filesystem::path& file);

// The stored object; empty when the key is absent, not an object, or holds any value that is not a text.
std::map<std::string, std::string> storedDomains();
// The remembered domain of a file; nothing without an entry or with a stored text that is no raw value.
std::optional<CorrectionDomain> domain(const std::filesystem::path& file);
// The explicit domain when given, else the remembered one.
std::optional<CorrectionDomain> resolvedDomain(std::optional<CorrectionDomain> explicitDomain,
                                               const std::filesystem::path& file);
// Sets the file's entry, replacing any earlier one, and writes the whole object back (a damaged stored value is
// replaced by a clean object).
void remember(CorrectionDomain domain, const std::filesystem::path& file);
// Removes the file's entry and writes the whole object back.
void forget(const std::filesystem::path& file);

}  // namespace CorrectionDomainMemory

// Turning a curve built for one domain into the equivalent curve for the other. Curves are lists on the 0 to 100
// scale whose entries stand for evenly spaced inputs.
namespace CorrectionCurveOrientation {

// Value i becomes 100 − value (n − 1 − i): the same correction seen through an inversion of input and output.
// Curves of fewer than two values come back unchanged; flipping twice restores the curve.
std::vector<double> flipped(const std::vector<double>& curve);
// The curve as it applies to the negative: unchanged for `negative`, flipped for `positive`.
std::vector<double> negativeCurve(const std::vector<double>& curve, CorrectionDomain builtFor);
// The curve as it applies to the positive: unchanged for `positive`, flipped for `negative`.
std::vector<double> positiveCurve(const std::vector<double>& curve, CorrectionDomain builtFor);

}  // namespace CorrectionCurveOrientation

}  // namespace base
