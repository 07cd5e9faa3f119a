#include "app/color/icc_profile_info.h"

#include "platform/folders.h"
#include "platform/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

namespace color {

namespace {

bool isAlphanumeric(char32_t c) {
    // Letters, marks and numbers, as a Unicode alphanumerics set has them.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isPrinterRGBProfile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    char header[20];
    if (!file.read(header, sizeof header)) return false;
    return std::string_view(header + 12, 4) == "prtr" && std::string_view(header + 16, 4) == "RGB ";
}

bool isHidden(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

std::string haystack(const ICCProfileInfo& profile) {
    return ICCProfileInfo::normalized(profile.name) + ICCProfileInfo::normalized(profile.path);
}

}  // namespace

std::vector<std::filesystem::path> ICCProfileInfo::profileFolders() { return platform::Roots::current().iccProfileFolders; }

std::vector<ICCProfileInfo> ICCProfileInfo::installedPrinterRGBProfiles() {
    std::vector<ICCProfileInfo> profiles;
    for (const auto& folder : profileFolders()) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                         error);
        if (error) continue;
        for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            const std::filesystem::path& path = it->path();
            if (isHidden(path)) {
                if (it->is_directory(error)) it.disable_recursion_pending();
                continue;
            }
            const std::string extension = lowercaseExtension(path);
            if (extension != ".icc" && extension != ".icm") continue;
            if (!it->is_regular_file(error) || !isPrinterRGBProfile(path)) continue;
            profiles.push_back({path.stem().string(), path.string()});
        }
    }
    std::stable_sort(profiles.begin(), profiles.end(), [](const ICCProfileInfo& a, const ICCProfileInfo& b) {
        return platform::localizedCompare(a.name, b.name) < 0;
    });
    return profiles;
}

std::string ICCProfileInfo::normalized(std::string_view text) {
    std::u32string kept;
    for (char32_t c : platform::toUTF32(platform::uppercased(text))) {
        if (isAlphanumeric(c)) kept.push_back(c);
    }
    return platform::toUTF8(kept);
}

std::vector<std::string> ICCProfileInfo::printerModelTokens(std::string_view printerName) {
    const std::string name = normalized(printerName);
    if (name.empty()) return {};
    static const std::regex modelNumber("[A-Z]{0,4}[0-9]{3,4}");
    std::set<std::string> tokens;
    for (auto it = std::sregex_iterator(name.begin(), name.end(), modelNumber); it != std::sregex_iterator(); ++it) {
        std::string match = it->str();
        while (match.size() > 3) {
            tokens.insert(match);
            match.erase(0, 1);
        }
    }
    std::vector<std::string> sorted(tokens.begin(), tokens.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return sorted;
}

std::vector<ICCProfileInfo> ICCProfileInfo::suggestedProfiles(const std::vector<ICCProfileInfo>& profiles,
                                                              std::string_view printerName) {
    const auto tokens = printerModelTokens(printerName);
    std::vector<ICCProfileInfo> suggested;
    if (tokens.empty()) return suggested;
    for (const auto& profile : profiles) {
        const std::string text = haystack(profile);
        if (std::any_of(tokens.begin(), tokens.end(),
                        [&](const std::string& token) { return text.find(token) != std::string::npos; })) {
            suggested.push_back(profile);
        }
    }
    return suggested;
}

std::vector<ICCProfileInfo> ICCProfileInfo::search(const std::vector<ICCProfileInfo>& profiles, std::string_view query) {
    std::vector<std::string> words;
    std::string current;
    auto finish = [&] {
        if (current.empty()) return;
        std::string word = normalized(current);
        if (!word.empty()) words.push_back(std::move(word));
        current.clear();
    };
    for (char c : query) {
        if (c == ' ' || c == '\t') {
            finish();
        } else {
            current.push_back(c);
        }
    }
    finish();
    if (words.empty()) return profiles;
    std::vector<ICCProfileInfo> found;
    for (const auto& profile : profiles) {
        const std::string text = haystack(profile);
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& word) { return text.find(word) != std::string::npos; })) {
            found.push_back(profile);
        }
    }
    return found;
}

}  // namespace color
