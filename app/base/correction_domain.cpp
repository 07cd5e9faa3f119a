/*
 * Converts a correction domain to and from text, finds it in the marker line of a curve file,
 * remembers it per file in the settings store, and turns curves from one domain to the other.
 * JSON, marker lines and stored entries are all written with rawValue and read back through
 * correctionDomainFromRawValue, so its spelling is part of the saved formats. Changing a
 * remembered entry means loading the whole map, editing it and writing it back, so such calls must
 * not overlap.
 */
#include "app/base/correction_domain.h"

#include "platform/settings.h"
#include "platform/text.h"

#include <system_error>

namespace base {

std::string_view rawValue(CorrectionDomain domain) {
    return domain == CorrectionDomain::negative ? "negative" : "positive";
}

std::string_view displayName(CorrectionDomain domain) {
    return domain == CorrectionDomain::negative ? "Negative" : "Positive";
}

std::string_view explanation(CorrectionDomain domain) {
    return domain == CorrectionDomain::negative ? "Applied to the finished negative, after inversion."
                                                : "Applied to the positive image, before it is inverted.";
}

std::optional<CorrectionDomain> correctionDomainFromRawValue(std::string_view raw) {
    for (const CorrectionDomain domain : allCorrectionDomains) {
        // Comparing with rawValue keeps reading and writing in step: a text is accepted exactly
        // when a listed domain would be written that way.
        if (raw == rawValue(domain)) return domain;
    }
    return std::nullopt;
}

platform::Json toJson(CorrectionDomain domain) {
    return platform::Json(std::string(rawValue(domain)));
}

CorrectionDomain correctionDomainFromJson(const platform::Json& json, std::string_view what) {
    const std::string raw = platform::json::asString(json, what);
    if (const auto domain = correctionDomainFromRawValue(raw)) return *domain;
    throw platform::JsonError(std::string(what) + ": \"" + raw + "\" is not a correction domain");
}

namespace CorrectionDomainMarker {

std::string line(CorrectionDomain domain) {
    std::string text(prefix);
    text += ' ';
    text += rawValue(domain);
    text += '\n';
    return text;
}

namespace {

bool isNewline(char32_t c) {
    // Covers LF, VT, FF and CR (0x0A to 0x0D), NEL, and the Unicode line and paragraph separators.
    // A CR LF pair ends two lines, the second of them empty, which declares nothing.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::optional<CorrectionDomain> declaredDomain(const std::u32string& line) {
    // Only a line holding '#' can carry the prefix (no other character upper-cases to '#'); this keeps the
    // Unicode work off the thousands of number lines of a LUT.
    if (line.find(U'#') == std::u32string::npos) return std::nullopt;
    const std::string trimmed = platform::trimWhitespace(platform::toUTF8(line));
    if (trimmed.empty() || trimmed.front() != '#') return std::nullopt;
    if (!platform::uppercased(trimmed).starts_with(prefix)) return std::nullopt;

    // Cuts the prefix off by whole characters, not bytes, and from the original text, since the
    // upper-cased copy may differ in length. For "# vlm-domain: Negative" the first 13 characters
    // go, and " Negative" is trimmed and lower-cased to "negative".
    const std::vector<std::string> characters = platform::graphemeClusters(trimmed);
    const std::size_t prefixLength = platform::graphemeCount(prefix);
    std::string rest;
    for (std::size_t i = prefixLength; i < characters.size(); ++i) rest += characters[i];
    return correctionDomainFromRawValue(platform::lowercased(platform::trimWhitespace(rest)));
}

}  // namespace

std::optional<CorrectionDomain> domain(std::string_view text) {
    const std::u32string codePoints = platform::toUTF32(text);
    std::u32string line;
    for (const char32_t c : codePoints) {
        if (isNewline(c)) {
            if (const auto found = declaredDomain(line)) return found;
            line.clear();
        } else {
            line += c;
        }
    }
    // The last line may lack a newline, so it is tested here. After a final newline the line is
    // empty and declares nothing.
    return declaredDomain(line);
}

}  // namespace CorrectionDomainMarker

namespace CorrectionDomainMemory {

std::string standardizedPath(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    // When no absolute path can be formed, the path as given still serves as a key.
    if (error) absolute = file;
    std::filesystem::path normal = absolute.lexically_normal();
    // "/a/b/" and "/a/b" name the same file.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal.string();
}

std::map<std::string, std::string> storedDomains() {
    std::map<std::string, std::string> stored;
    const std::optional<platform::Json> value = platform::Settings::standard().value(settingsKey);
    if (!value || !value->is_object()) return stored;
    for (auto it = value->begin(); it != value->end(); ++it) {
        // One value that is not a text also discards the entries gathered so far, so callers get
        // the complete map or an empty one, not a part.
        if (!it.value().is_string()) return {};
        stored.emplace(it.key(), it.value().get<std::string>());
    }
    return stored;
}

std::optional<CorrectionDomain> domain(const std::filesystem::path& file) {
    const std::map<std::string, std::string> stored = storedDomains();
    const auto it = stored.find(standardizedPath(file));
    if (it == stored.end()) return std::nullopt;
    return correctionDomainFromRawValue(it->second);
}

std::optional<CorrectionDomain> resolvedDomain(std::optional<CorrectionDomain> explicitDomain,
                                               const std::filesystem::path& file) {
    if (explicitDomain) return explicitDomain;
    return domain(file);
}

namespace {

void store(const std::map<std::string, std::string>& domains) {
    platform::Json object = platform::Json::object();
    for (const auto& [path, raw] : domains) object[path] = raw;
    platform::Settings::standard().set(settingsKey, std::move(object));
}

}  // namespace

void remember(CorrectionDomain domain, const std::filesystem::path& file) {
    // Starts from the stored map so that the entries of other files survive the rewrite.
    std::map<std::string, std::string> stored = storedDomains();
    stored[standardizedPath(file)] = std::string(rawValue(domain));
    store(stored);
}

void forget(const std::filesystem::path& file) {
    std::map<std::string, std::string> stored = storedDomains();
    stored.erase(standardizedPath(file));
    store(stored);
}

}  // namespace CorrectionDomainMemory

namespace CorrectionCurveOrientation {

std::vector<double> flipped(const std::vector<double>& curve) {
    const std::size_t n = curve.size();
    if (n < 2) return curve;
    std::vector<double> result(n);
    // Reverses the order and mirrors each value: {0, 30, 100} becomes {100 − 100, 100 − 30, 100 −
    // 0}, which is {0, 70, 100}.
    for (std::size_t i = 0; i < n; ++i) result[i] = 100.0 - curve[n - 1 - i];
    return result;
}

std::vector<double> negativeCurve(const std::vector<double>& curve, CorrectionDomain builtFor) {
    return builtFor == CorrectionDomain::negative ? curve : flipped(curve);
}

std::vector<double> positiveCurve(const std::vector<double>& curve, CorrectionDomain builtFor) {
    return builtFor == CorrectionDomain::positive ? curve : flipped(curve);
}

}  // namespace CorrectionCurveOrientation

}  // namespace base
