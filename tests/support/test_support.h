// Helpers shared by every test executable.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The committed fixtures folder (tests/fixtures).
std::filesystem::path fixturesDir();
std::filesystem::path fixture(const std::string& relative);
// The build folder (for built helper programs).
std::filesystem::path binaryDir();

// Sets (or unsets, with nullopt) environment variables for the lifetime of the object and restores them after.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::string& name, std::optional<std::string> value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A temporary HOME with XDG_DATA_HOME and XDG_CONFIG_HOME inside it; resets the process-wide settings store
// and roots so nothing in the test touches the real user folders.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path dataHome() const { return dir_.path() / ".local/share"; }
    std::filesystem::path configHome() const { return dir_.path() / ".config"; }

private:
    platform::TemporaryDirectory dir_;
    ScopedEnv env_;
};

// What a call did in a child process: the numbers it reported, and how far the child's peak resident size grew
// over the call (KiB). Memory a call needed, measured apart from what the test process already holds.
struct ChildRun {
    std::vector<long> report;
    long peakGrowthKiB = -1;
};
// Forks, runs `work` in the child and gives back its report; nullopt when the child died before reporting.
std::optional<ChildRun> runInChild(const std::function<std::vector<long>()>& work);

// One entry of a hand-made TIFF directory: a tag, its type (3 SHORT, 4 LONG) and its values.
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 4;
    std::vector<std::uint32_t> values;
};
// A little-endian classic TIFF whose one directory holds `entries` (values that do not fit in their entry follow
// the directory), padded with zeros to `dataAt` bytes, then `data`: how a forged or damaged header is written.
std::vector<std::uint8_t> handMadeTIFF(const std::vector<TiffEntry>& entries, std::size_t dataAt,
                                       const std::vector<std::uint8_t>& data = {});
// 64 × 60,000 pixels of 8-bit gray in strips of 4 rows (or tiles of 16 × 16) whose table holds one entry, 256
// bytes at byte 200. libtiff pads such a table with offsets of 0, the file's header, which a reader would decode
// as pixels once for every missing strip.
std::vector<std::uint8_t> tiffWithAShortStripTable(bool tiled);

// Rewrites the size in a JPEG's progressive frame header (SOF2) to forge a huge picture from a small one; false
// when the bytes hold no such frame.
bool setProgressiveJPEGSize(std::vector<std::uint8_t>& bytes, int width, int height);

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace testing_support
