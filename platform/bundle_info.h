// What the running program knows about itself (the bundle's Info.plist on macOS), fixed at build time.
#pragma once

#include <optional>
#include <string>

namespace platform {

struct BundleInfo {
    std::optional<std::string> identifier;  // "com.Rurizozovi.DerovevAzevud" for PellorDN, none for pellor-lr
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildNumber;
    std::optional<std::string> displayName;
    std::optional<std::string> name;
    std::optional<std::string> variantSlug;  // edition folder, "PellorDN"

    // The application's facts from the build settings.
    static BundleInfo application();
    // The helper's facts: the same, without an identifier.
    static BundleInfo helper();

    // The facts of this process: application() unless a program sets otherwise at start (pellor-lr sets
    // helper()); tests may replace them.
    static BundleInfo main();
    static void setMain(BundleInfo info);

    // The system-log subsystem of this process: the application's bundle identifier, or the helper's name
    // ("pellor-lr"), the one program without an identifier.
    static std::string logSubsystem();
};

}  // namespace platform
