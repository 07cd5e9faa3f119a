// Where things live on Linux. Application Support maps to the XDG data home; fixed system paths of the
// macOS layout come from one configurable roots object, so tests can point them at temporary folders.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// $HOME, else the password database entry of the current user.
std::filesystem::path homeDirectory();
// $XDG_DATA_HOME when set and absolute, else ~/.local/share. Stands where Application Support stands.
std::filesystem::path dataHome();
// $XDG_CONFIG_HOME when set and absolute, else ~/.config.
std::filesystem::path configHome();

// Fixed system locations. Defaults are the Linux counterparts; tests replace them through Roots::set.
struct RootPaths {
    std::filesystem::path libraryPrinters = "/Library/Printers";          // RIP curve folders and tools
    std::filesystem::path cupsPPDFolder = "/etc/cups/ppd";
    std::vector<std::filesystem::path> iccProfileFolders;                  // filled by defaults()
    std::vector<std::filesystem::path> sRGBProfileCandidates;              // filled by defaults()
    std::filesystem::path applicationResources;                           // the program's resource folder
    std::filesystem::path helperExecutable;                               // path of pellor-lr
    std::filesystem::path quadToneRIPInstaller;                           // installer tool stand-in
    std::filesystem::path ripCurveLintTool;                               // PellorRIP curve-lint tool
    std::filesystem::path ripQueueInstallTool;                            // PellorRIP queue-install tool
    std::filesystem::path lpstatTool = "/usr/bin/lpstat";                 // lists the print server's jobs

    static RootPaths defaults();
};

class Roots {
public:
    // A copy of the current roots (thread-safe).
    static RootPaths current();
    static void set(RootPaths roots);
    static void reset();  // back to defaults()
};

}  // namespace platform
