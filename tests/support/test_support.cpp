/*
 * Sets up surroundings, inputs and measurements for tests. ScopedEnv logs each old value before
 * changing a variable and undoes the log on destruction; IsolatedHome uses it to move the home
 * folders and resets the settings store and roots on the way in and out. The image helpers build
 * or patch bytes in memory, and runInChild carries numbers from a forked process back through a
 * pipe.
 */
#include "support/test_support.h"

#include "platform/folders.h"
#include "platform/settings.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {
std::filesystem::path envPath(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}
}  // namespace

std::filesystem::path fixturesDir() { return envPath("PELLOR_FIXTURES", PELLOR_FIXTURES_DEFAULT); }
std::filesystem::path fixture(const std::string& relative) { return fixturesDir() / relative; }
std::filesystem::path binaryDir() { return envPath("PELLOR_BINARY_DIR", PELLOR_BINARY_DIR_DEFAULT); }

ScopedEnv::ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    // Copied into a string before the change, since the pointer from getenv may not survive setenv
    // or unsetenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    // Newest first, so a name set twice ends at its first value: a changed to b, then to c, logs a
    // and b, and goes back to b, then a.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

// The variables are set before the resets, so whatever the store and roots look up afterwards
// finds the temporary folders.
IsolatedHome::IsolatedHome() : dir_("pellor-home") {
    env_.set("HOME", dir_.path().string());
    env_.set("XDG_DATA_HOME", dataHome().string());
    env_.set("XDG_CONFIG_HOME", configHome().string());
    platform::Settings::resetStandard();
    platform::Roots::reset();
}

// This body runs before the members go: env_ then restores the variables, and dir_, declared
// first, is destroyed last.
IsolatedHome::~IsolatedHome() {
    platform::Settings::resetStandard();
    platform::Roots::reset();
}

std::optional<ChildRun> runInChild(const std::function<std::vector<long>()>& work) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return std::nullopt;
    }
    // The child leaves through _exit, so exit handlers and buffered output inherited from the test
    // process do not run a second time.
    if (child == 0) {
        ::close(pipe[0]);
        // The peak never falls, so the difference is 0 when the work stays below the peak already
        // reached in the child.
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        std::vector<long> report = work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // The growth travels as the last number; the parent takes it off the end again.
        report.push_back(after.ru_maxrss - before.ru_maxrss);
        (void)!::write(pipe[1], report.data(), report.size() * sizeof(long));
        ::_exit(0);
    }
    ::close(pipe[1]);
    // Reading ends at end of file, which needs every write end closed, the parent's own copy
    // included.
    std::vector<long> got;
    long value = 0;
    while (::read(pipe[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) got.push_back(value);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Even an empty report arrives with its growth figure, so nothing at all means the child ended
    // before writing.
    if (got.empty()) return std::nullopt;
    ChildRun run;
    run.peakGrowthKiB = got.back();
    got.pop_back();
    run.report = std::move(got);
    return run;
}

std::vector<std::uint8_t> handMadeTIFF(const std::vector<TiffEntry>& entries, std::size_t dataAt,
                                       const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::vector<std::uint8_t> values;
    auto append = [](std::vector<std::uint8_t>& to, std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    append(bytes, static_cast<std::uint32_t>(entries.size()), 2);
    // Where values too long for their entry begin: 8 header bytes, a 2-byte count, 12 bytes per
    // entry and the 4-byte link to the next directory. Two entries give 8 + 2 + 24 + 4 = 38.
    const std::size_t valuesAt = bytes.size() + entries.size() * 12 + 4;
    for (const TiffEntry& entry : entries) {
        const int size = entry.type == 3 ? 2 : 4;
        append(bytes, entry.tag, 2);
        append(bytes, entry.type, 2);
        append(bytes, static_cast<std::uint32_t>(entry.values.size()), 4);
        // Two SHORTs fill the 4-byte field exactly; three need 6 bytes, so the field holds their
        // offset instead. Shorter values are padded with zeros, which keeps each entry at 12
        // bytes.
        if (entry.values.size() * static_cast<std::size_t>(size) <= 4) {
            for (std::uint32_t v : entry.values) append(bytes, v, size);
            for (std::size_t i = entry.values.size() * static_cast<std::size_t>(size); i < 4; ++i) bytes.push_back(0);
        } else {
            append(bytes, static_cast<std::uint32_t>(valuesAt + values.size()), 4);
            for (std::uint32_t v : entry.values) append(values, v, size);
        }
    }
    append(bytes, 0, 4);  // no next directory
    bytes.insert(bytes.end(), values.begin(), values.end());
    // Only ever lengthens: if the directory and its values already pass `dataAt`, the data follows
    // them directly and starts later than asked.
    if (bytes.size() < dataAt) bytes.resize(dataAt, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// Either layout calls for 15,000 pieces: 60,000 / 4 strips, or 4 × 3,750 tiles. The directory ends
// at byte 110 for strips and 122 for tiles, so the padding does put the data at byte 200, as the
// table says.
std::vector<std::uint8_t> tiffWithAShortStripTable(bool tiled) {
    std::vector<TiffEntry> entries = {{256, 3, {64}}, {257, 3, {60000}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}};
    if (tiled) {
        entries.insert(entries.end(), {{322, 3, {16}}, {323, 3, {16}}, {324, 4, {200}}, {325, 4, {256}}});
    } else {
        entries.insert(entries.end(), {{273, 4, {200}}, {278, 3, {4}}, {279, 4, {256}}});
    }
    return handMadeTIFF(entries, 200, std::vector<std::uint8_t>(256, 128));
}

bool setProgressiveJPEGSize(std::vector<std::uint8_t>& bytes, int width, int height) {
    const std::uint8_t startOfFrame[] = {0xFF, 0xC2};
    const auto frame = std::search(bytes.begin(), bytes.end(), std::begin(startOfFrame), std::end(startOfFrame));
    // Marker, length (2), precision (1), then height and width as 16-bit big-endian numbers.
    if (bytes.end() - frame < 9) return false;
    // The 9 bytes checked above reach the last one written, at + 8. A height of 60,000 is 0xEA60,
    // stored as EA then 60.
    const auto at = static_cast<std::size_t>(frame - bytes.begin());
    bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
    bytes[at + 6] = static_cast<std::uint8_t>(height & 0xFF);
    bytes[at + 7] = static_cast<std::uint8_t>(width >> 8);
    bytes[at + 8] = static_cast<std::uint8_t>(width & 0xFF);
    return true;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces an existing file. A bare file name has no parent, so no folder is created for it.
void writeText(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << text;
}

}  // namespace testing_support
