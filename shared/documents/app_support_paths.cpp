/*
 * Builds paths in layers: the data home, the brand folder, an edition folder for bundles outside
 * the product line, then the names of the wanted folder. hasProductLinePrefix() steers both
 * brandPath() and ownPart(), so the edition's slug appears exactly once in an edition's own paths.
 * ownFolder() serves those, while the shared folders call makeDirectory() directly and leave the
 * edition part out.
 */
#include "shared/documents/app_support_paths.h"

#include "platform/bundle_info.h"
#include "platform/folders.h"

#include <initializer_list>
#include <string_view>
#include <system_error>
#include <vector>

namespace documents {

namespace AppSupportPaths {

namespace {

// Compared as a plain, case-sensitive prefix, with no dot needed after it.
constexpr std::string_view kProductLinePrefix = "com.Brackenfold.Pellor";
constexpr const char* kProductFolder = "Velmora";

bool hasProductLinePrefix() {
    const auto identifier = platform::BundleInfo::main().identifier.value_or("");
    return identifier.starts_with(kProductLinePrefix);
}

// The edition folder for bundles outside the product line; nothing for those inside it.
std::vector<std::string> ownPart() {
    if (hasProductLinePrefix()) return {};
    return {variantSlug()};
}

std::filesystem::path brandPath() {
    return platform::dataHome() / (hasProductLinePrefix() ? variantSlug() : kProductFolder);
}

// For the identifier "org.example.Tool" without a variant setting, {"Logs"} becomes {"Tool",
// "Logs"}; inside the product line it stays {"Logs"}, because brandPath() already ends in the
// slug.
std::vector<std::string> ownComponents(std::initializer_list<const char*> names) {
    auto components = ownPart();
    components.insert(components.end(), names.begin(), names.end());
    return components;
}

// Folders that already exist are no error. The error_code overloads turn file system failures into
// an empty answer instead of an exception.
std::optional<std::filesystem::path> makeDirectory(const std::vector<std::string>& components) {
    auto folder = brandDirectory();
    if (!folder) return std::nullopt;
    for (const auto& name : components) *folder /= name;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error || !std::filesystem::is_directory(*folder, error)) return std::nullopt;
    return folder;
}

std::optional<std::filesystem::path> ownFolder(std::initializer_list<const char*> names) {
    return makeDirectory(ownComponents(names));
}

}  // namespace

std::string variantSlug() {
    const auto bundle = platform::BundleInfo::main();
    if (bundle.variantSlug && !bundle.variantSlug->empty()) return *bundle.variantSlug;
    const std::string identifier = bundle.identifier.value_or("");
    std::string last;
    std::size_t start = 0;
    while (start <= identifier.size()) {
        const std::size_t dot = identifier.find('.', start);
        const std::size_t end = dot == std::string::npos ? identifier.size() : dot;
        // Empty parts are skipped, so "org.example.Tool" gives "Tool" and "org.example." gives
        // "example".
        if (end > start) last = identifier.substr(start, end - start);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return last.empty() ? "Unknown" : last;
}

std::optional<std::filesystem::path> brandDirectory() {
    const auto dataHome = platform::dataHome();
    std::error_code error;
    std::filesystem::create_directories(dataHome, error);
    if (error || !std::filesystem::is_directory(dataHome, error)) return std::nullopt;
    return brandPath();
}

std::optional<std::filesystem::path> appDirectory() {
    return ownFolder({});
}
// Outside the product line this folder is common to the editions under the brand folder; inside
// it, the brand folder is the edition's own.
std::optional<std::filesystem::path> sharedResourcesDirectory() {
    return makeDirectory({"Resources"});
}
std::optional<std::filesystem::path> sharedDensityDirectory() {
    return makeDirectory({"Resources", "density"});
}
std::optional<std::filesystem::path> sharedStarterCurvesDirectory() {
    return makeDirectory({"Resources", "starterCurves"});
}
std::optional<std::filesystem::path> logsDirectory() {
    return ownFolder({"Logs"});
}
std::optional<std::filesystem::path> crashReportsDirectory() {
    return ownFolder({"CrashReports"});
}
std::optional<std::filesystem::path> profilesDirectory() {
    return ownFolder({"profiles"});
}
// Has to join the same parts as profilesDirectory(), so a change to one belongs in the other.
std::filesystem::path profilesDirectoryLocation() {
    std::filesystem::path folder = brandPath();
    for (const auto& name : ownComponents({"profiles"})) folder /= name;
    return folder;
}
std::optional<std::filesystem::path> compiledProfilesDirectory() {
    return ownFolder({"CompiledProfiles"});
}

std::optional<std::filesystem::path> databaseURL() {
    auto folder = appDirectory();
    if (!folder) return std::nullopt;
    return *folder / "profiles.sqlite";
}

}  // namespace AppSupportPaths

}  // namespace documents
