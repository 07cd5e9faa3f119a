// User defaults: one typed JSON file per program under $XDG_CONFIG_HOME, keys as the features name them.
// Values keep their JSON type. Every change is written atomically. A file that does not parse is moved aside
// (same name + ".corrupt") with a system-log line, and the program goes on with defaults.
#pragma once

#include "platform/json.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Settings {
public:
    // The settings file of `programName` ("com.Rurizozovi.DerovevAzevud", "pellor-lr"):
    // $XDG_CONFIG_HOME/<programName>.json
    explicit Settings(std::string programName);
    // A settings store over an explicit file (tests, tools).
    static std::unique_ptr<Settings> atFile(const std::filesystem::path& file);

    // A store over settings text, kept in memory and never written: the values a file holding the text gives
    // (none when it is not a JSON object). For reading hostile or sample texts through the typed reads.
    static std::unique_ptr<Settings> fromText(std::string_view text);

    // The process-wide store of BundleInfo::main() (identifier, else name). Re-reads the environment the first
    // time it is used after resetStandard().
    static Settings& standard();
    static void resetStandard();
    // Puts `settings` in place of the process-wide store until resetStandard() (tests, fuzz targets).
    static void replaceStandard(std::unique_ptr<Settings> settings);

    const std::filesystem::path& file() const { return file_; }

    std::optional<bool> boolValue(std::string_view key) const;    // only JSON booleans
    std::optional<long long> integerValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;  // integers too
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Json> value(std::string_view key) const;

    bool boolValue(std::string_view key, bool fallback) const { return boolValue(key).value_or(fallback); }

    // Each setter writes the file; a write failure is logged and the in-memory value is kept.
    void set(std::string_view key, Json value);
    void remove(std::string_view key);

    // Re-reads the file (another process may have changed it).
    void reload();

private:
    struct FileTag {};

public:
    Settings(FileTag, std::filesystem::path file);

private:
    void load();
    void save();
    // The values of a settings text: its JSON object, or none with the reason in `problem`.
    static std::optional<Json> parseValues(std::string_view text, std::string& problem);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Json values_;
};

}  // namespace platform
