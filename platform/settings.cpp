/*
 * Holds a program's settings as one JSON object in memory, backed by a file. Construction loads
 * the file, the typed reads look a key up and check its JSON type, and set and remove change the
 * object and then write it out whole. The public reads and changes take mutex_, while load and
 * save expect it to be held already. An empty path marks a store that lives in memory, for which
 * load and save do nothing. Read and write problems go to the system log, and the program carries
 * on with the values in memory.
 */
#include "platform/settings.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_log.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform {

namespace {

constexpr std::string_view logCategory = "settings";

// Guards the pointer below, not the settings inside it; those have their own mutex_ in each store.
std::mutex standardMutex;
std::unique_ptr<Settings> standardSettings;

// The program the file belongs to, as the log's subsystem: "com.Rurizozovi.DerovevAzevud.json" ->
// "com.Rurizozovi.DerovevAzevud".
std::string programOf(const std::filesystem::path& file) {
    return file.stem().string();
}

void logError(const std::filesystem::path& file, const std::string& message) {
    SystemLog::log(programOf(file), logCategory, LogLevel::error, message);
}

}  // namespace

Settings::Settings(std::string programName) : Settings(FileTag{}, configHome() / (programName + ".json")) {}

// values_ starts as an empty object because load returns at once for an empty path, and lookups
// and set need an object to work on.
Settings::Settings(FileTag, std::filesystem::path file) : file_(std::move(file)), values_(Json::object()) {
    load();
}

std::unique_ptr<Settings> Settings::atFile(const std::filesystem::path& file) {
    return std::make_unique<Settings>(FileTag{}, file);
}

Settings& Settings::standard() {
    std::lock_guard lock(standardMutex);
    if (!standardSettings) {
        const BundleInfo info = BundleInfo::main();
        // The last resort when the bundle gives neither an identifier nor a name; an empty string
        // counts as missing.
        std::string name = "pellor";
        if (info.identifier && !info.identifier->empty()) {
            name = *info.identifier;
        } else if (info.name && !info.name->empty()) {
            name = *info.name;
        }
        standardSettings = std::make_unique<Settings>(std::move(name));
    }
    // The reference outlives the lock, but it dangles once resetStandard or replaceStandard
    // destroys the store, so don't keep it across those calls.
    return *standardSettings;
}

void Settings::resetStandard() {
    std::lock_guard lock(standardMutex);
    standardSettings.reset();
}

void Settings::replaceStandard(std::unique_ptr<Settings> settings) {
    std::lock_guard lock(standardMutex);
    standardSettings = std::move(settings);
}

std::unique_ptr<Settings> Settings::fromText(std::string_view text) {
    // The empty path keeps this store off the disk: load and save both return early on it. Text
    // that does not parse to an object leaves the store empty, and the reason is dropped.
    auto settings = std::make_unique<Settings>(FileTag{}, std::filesystem::path());
    std::string problem;
    if (auto values = parseValues(text, problem)) settings->values_ = std::move(*values);
    return settings;
}

std::optional<Json> Settings::parseValues(std::string_view text, std::string& problem) {
    try {
        Json parsed = parseJson(text);
        if (parsed.is_object()) return parsed;
        problem = "the file does not hold a JSON object";
    } catch (const std::exception& error) {
        problem = error.what();
    }
    return std::nullopt;
}

std::optional<bool> Settings::boolValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<long long> Settings::integerValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Unsigned numbers are tested before the general integer case, so 9223372036854775808 gives
    // nothing instead of wrapping to a negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<unsigned long long>();
        if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(value);
    }
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        // 7.0 is the integer 7; 7.5 is not an integer.
        const double value = it->get<double>();
        if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
        // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
        // the largest long long is 2^63 - 1, and casting a double outside the range is undefined.
        if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) return std::nullopt;
        return static_cast<long long>(value);
    }
    return std::nullopt;
}

std::optional<double> Settings::doubleValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<std::string> Settings::stringValue(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<Json> Settings::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Returns a copy, so the caller can use it after the lock is released.
    return *it;
}

void Settings::set(std::string_view key, Json value) {
    // A value the file cannot hold (NaN, infinity) is refused here; kept in memory it would make every later
    // write of the whole file fail.
    try {
        (void)encodeJson(value);
    } catch (const std::exception& error) {
        logError(file_, "The setting \"" + std::string(key) + "\" was not changed: " + error.what());
        return;
    }
    // One lock covers both the change and the write, so files from two threads reach the disk in
    // the order of their changes.
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
    save();
}

void Settings::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // An absent key returns before save, so the file is not rewritten for nothing.
    if (it == values_.end()) return;
    values_.erase(it);
    save();
}

void Settings::reload() {
    std::lock_guard lock(mutex_);
    load();
}

// Call with mutex_ held, as reload does; the mutex is not recursive, so locking here would
// deadlock. The constructor needs no lock, since no other thread has the object yet.
void Settings::load() {
    if (file_.empty()) return;  // a store kept in memory keeps its values
    values_ = Json::object();
    std::string text;
    try {
        text = readFile(file_, maximumDocumentBytes);
    } catch (const FileError& error) {
        // A missing file is the normal state before the first save, so it is not logged.
        if (error.errorNumber() != ENOENT) logError(file_, std::string("Could not read settings: ") + error.what());
        return;
    }

    std::string problem;
    if (auto values = parseValues(text, problem)) {
        values_ = std::move(*values);
        return;
    }

    // Keep the unreadable file for the user to look at, out of the way of the next save.
    std::filesystem::path aside = file_;
    aside += ".corrupt";
    // On POSIX the rename replaces an earlier ".corrupt" file, so just the latest unreadable one
    // is kept.
    if (std::rename(file_.c_str(), aside.c_str()) == 0) {
        logError(file_, "The settings file " + file_.string() + " could not be read (" + problem +
                            "). It was moved to " + aside.string() + "; default settings are used.");
    } else {
        // Copied at once, because building the message below may change errno.
        const int error = errno;
        logError(file_, "The settings file " + file_.string() + " could not be read (" + problem +
                            ") and could not be moved aside (" + std::strerror(error) +
                            "); default settings are used.");
    }
}

void Settings::save() {
    if (file_.empty()) return;  // a store kept in memory
    try {
        JsonEncodeOptions options;
        options.style = JsonStyle::pretty;
        std::string text = encodeJson(values_, options);
        text += '\n';
        // The configuration directory may not exist before the first save.
        createDirectories(file_.parent_path());
        writeFileAtomically(file_, text);
    } catch (const std::exception& error) {
        logError(file_, std::string("Could not save settings: ") + error.what());
    }
}

}  // namespace platform
