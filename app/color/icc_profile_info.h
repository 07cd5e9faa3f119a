// The printer RGB profiles installed on this machine, the ones that belong to a printer by the model number in
// its name, and a typed filter over them. Only the first 20 bytes of each profile are read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace color {

struct ICCProfileInfo {
    std::string name;  // the file name without its extension
    std::string path;  // the full path

    bool operator==(const ICCProfileInfo&) const = default;

    // The profile folders, searched in this order: /usr/share/color/icc, ~/.local/share/icc, ~/.color/icc (from
    // the configurable roots).
    static std::vector<std::filesystem::path> profileFolders();
    // Every ".icc"/".icm" file (any letter case) below the folders, hidden files skipped, whose header says
    // device class "prtr" and colour space "RGB "; sorted by name, localized and case-insensitive. Unreadable
    // folders and files are skipped silently.
    static std::vector<ICCProfileInfo> installedPrinterRGBProfiles();
    // Upper-cased, keeping only letters, marks and digits ("EPSON SC-P900 Series" → "EPSONSCP900SERIES").
    static std::string normalized(std::string_view text);
    // The model numbers in a printer's name: every match of [A-Z]{0,4}[0-9]{3,4} in the normalised name, with
    // its suffixes down to 4 characters; longest first.
    static std::vector<std::string> printerModelTokens(std::string_view printerName);
    // The profiles whose normalised name and path contain at least one of the printer's tokens, in list order.
    static std::vector<ICCProfileInfo> suggestedProfiles(const std::vector<ICCProfileInfo>& profiles,
                                                         std::string_view printerName);
    // The profiles whose normalised name and path contain every word of the query (words split at spaces and
    // tabs, each normalised); the whole list when no word is left.
    static std::vector<ICCProfileInfo> search(const std::vector<ICCProfileInfo>& profiles, std::string_view query);
};

}  // namespace color
