/*
 * Stores chrome profiles as JSON files in one library folder, reads them back and lists them. A
 * save checks the name, finds the folder and encodes the profile before any file is written, so a
 * refusal at those steps leaves an existing profile as it was. Loading turns file and JSON errors
 * into an absent result. Listing gathers matching paths first and then sorts them by display name.
 * No state is kept between calls; the folder is looked up again for each save and listing.
 */
#include "shared/documents/chrome_profile_library.h"

#include "shared/documents/app_support_paths.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/text.h"

#include <algorithm>
#include <system_error>

namespace documents {

namespace PellorChromeProfileLibrary {

namespace {

constexpr std::string_view logCategory = "profiles";

void logSaveFailure(const std::exception& error) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), logCategory, platform::LogLevel::error,
                             std::string("PellorChromeProfile save failed: ") + error.what());
}

// Writes and logs a failure; the caller has already encoded the profile.
bool writeBytes(const std::string& bytes, const std::filesystem::path& file) {
    try {
        platform::writeFileAtomically(file, bytes);
        return true;
    } catch (const std::exception& error) {
        logSaveFailure(error);
        return false;
    }
}

bool hasProfileExtension(const std::filesystem::path& item) {
    const std::string extension = item.extension().string();  // ".pcp", or empty
    // Equal lengths, counting the dot, make it valid to skip the first character and compare the
    // rest without running past either end.
    if (extension.size() != fileExtension.size() + 1) return false;
    return std::equal(fileExtension.begin(), fileExtension.end(), extension.begin() + 1, [](char expected, char c) {
        // Only the file's letters are lowered, so fileExtension itself has to stay in lower case
        // for anything to match.
        return expected == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    });
}

}  // namespace

std::optional<std::string> encode(const PellorChromeProfile& profile) {
    try {
        return platform::encodeJson(profile.toJson(), {.style = platform::JsonStyle::applePretty});
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

std::optional<PellorChromeProfile> load(const std::filesystem::path& file) {
    try {
        return PellorChromeProfile::fromJson(platform::parseJson(platform::readFile(file, platform::maximumDocumentBytes)));
    } catch (const platform::FileError&) {
        return std::nullopt;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    }
}

bool write(const PellorChromeProfile& profile, const std::filesystem::path& file) {
    const auto bytes = encode(profile);
    if (!bytes) return false;
    return writeBytes(*bytes, file);
}

std::optional<std::filesystem::path> save(const PellorChromeProfile& profile, std::string_view fileName) {
    // Names that would leave the folder or name no file are refused before anything is touched.
    if (fileName.empty() || fileName.find('\0') != std::string_view::npos ||
        fileName.find_first_not_of('.') == std::string_view::npos) {
        return std::nullopt;
    }
    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) return std::nullopt;

    std::string baseName(fileName);
    // A slash would make the name a path into a subfolder; "a/b" is stored as "a-b.pcp".
    std::replace(baseName.begin(), baseName.end(), '/', '-');
    // The extension is appended as text because replace_extension would eat part of a dotted name:
    // "v1.2" has to become "v1.2.pcp", not "v1.pcp".
    const std::filesystem::path destination = *folder / (baseName + "." + std::string(fileExtension));

    const auto bytes = encode(profile);
    if (!bytes) return std::nullopt;
    if (!writeBytes(*bytes, destination)) return std::nullopt;
    return destination;
}

std::vector<std::filesystem::path> installedProfiles() {
    const auto folder = AppSupportPaths::profilesDirectory();
    if (!folder) return {};

    std::vector<std::filesystem::path> profiles;
    std::error_code error;
    std::filesystem::directory_iterator items(*folder, error);
    if (error) return {};
    // The error_code form of increment does not throw. On failure it moves the iterator to the
    // end, which leaves the loop at once, so the check after the loop is what catches the error
    // and prevents a partial list.
    for (auto it = std::filesystem::begin(items); it != std::filesystem::end(items); it.increment(error)) {
        if (error) return {};
        if (hasProfileExtension(it->path())) profiles.push_back(it->path());
    }
    if (error) return {};

    // Holds the sort keys beside the path, so each is computed once and not again in every
    // comparison.
    struct Entry {
        std::string displayName;
        std::string fileName;
        std::filesystem::path path;
    };
    std::vector<Entry> entries;
    entries.reserve(profiles.size());
    // A braced list is evaluated left to right, so both names are read from the path before it is
    // moved away. Reordering the fields of Entry would break that.
    for (auto& path : profiles) entries.push_back({displayName(path), path.filename().string(), std::move(path)});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = platform::localizedCompare(a.displayName, b.displayName);
        if (order != 0) return order < 0;
        return a.fileName < b.fileName;  // "a.pcp" and "a.PCP": the bytes decide
    });

    std::vector<std::filesystem::path> sorted;
    sorted.reserve(entries.size());
    for (auto& entry : entries) sorted.push_back(std::move(entry.path));
    return sorted;
}

std::string displayName(const std::filesystem::path& file) {
    // A path that ends in a separator has no file name, so its parent is used: "profiles/x.pcp/"
    // still yields "x".
    const std::filesystem::path named = file.has_filename() ? file : file.parent_path();
    return named.stem().string();
}

}  // namespace PellorChromeProfileLibrary

}  // namespace documents
