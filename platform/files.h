// File layer. Every document, curve, profile, image or database export is written to a temporary file in the
// target folder and renamed over the target, so a failed write never destroys the old file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class FileError : public std::runtime_error {
public:
    FileError(int errorNumber, std::filesystem::path path, std::string_view operation);
    // With our own words for the reason instead of the system's text for `errorNumber`.
    FileError(int errorNumber, std::filesystem::path path, std::string_view operation, std::string_view reason);
    int errorNumber() const { return errorNumber_; }
    const std::filesystem::path& path() const { return path_; }
    // Why it failed, without the operation and the path: our own words, or the system's text for the errno.
    const std::string& reason() const { return reason_; }

private:
    int errorNumber_;
    std::filesystem::path path_;
    std::string reason_;
};

// Size caps of files read whole, by kind. A file is held in memory whole, so a cap keeps a wrong pick (a disk
// image, a sparse file) from eating the machine's memory before the reader can refuse it.
// Text and JSON documents: measurement, curve and preset files, process files, settings, reports.
inline constexpr std::uintmax_t maximumDocumentBytes = std::uintmax_t{64} << 20;
// Images read whole (scanned ramps, rendered charts).
inline constexpr std::uintmax_t maximumImageBytes = std::uintmax_t{1} << 30;
// Anything else: ICC profiles, archives.
inline constexpr std::uintmax_t maximumFileBytes = std::uintmax_t{256} << 20;

// Opens a file for reading only when it is a regular file, without ever waiting: the open cannot block (a FIFO
// without a writer would hold a plain open forever), and the kind of file is checked on the open descriptor before
// anything is read. Returns the descriptor in blocking mode (close-on-exec; the caller closes it) and stores the
// file's size in `size` when given. Throws FileError naming the path: the system's error when it cannot be opened,
// EISDIR for a folder, EINVAL for a FIFO, a device or a socket ("it is a pipe (FIFO), not a file").
int openRegularFile(const std::filesystem::path& path, std::uintmax_t* size = nullptr);

// Reads a whole regular file of at most `limit` bytes. Throws FileError (errno, path) on failure: a folder,
// a FIFO, a device or a socket is refused (EINVAL) without waiting for a writer, and a file above the limit
// (EFBIG) before any of it is read.
std::string readFile(const std::filesystem::path& path, std::uintmax_t limit = maximumFileBytes);

// The bytes of a regular file of at most `limit` bytes (64 MiB unless told), or none: missing, unreadable, a
// folder, a FIFO, a device or a socket, or too large. Never waits for a writer and never throws, so a path taken
// from an imported document cannot hang or crash the window that follows it.
std::optional<std::string> readFileBytes(const std::filesystem::path& path,
                                         std::uintmax_t limit = maximumDocumentBytes) noexcept;

// Writes bytes to a temporary file beside `path` (same folder), fsyncs it, and renames it over `path`.
// On any failure the temporary file is removed, the old file is untouched, and FileError is thrown.
// New files get mode 0644 (less the umask); an existing file's mode is kept.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Like writeFileAtomically, but returns false instead of throwing.
bool tryWriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) noexcept;

// Writes every byte to an open descriptor, resuming after interrupts and short writes. 0, or the errno of the
// failure.
int writeAll(int fd, std::string_view bytes) noexcept;

// Renames `from` to `to`, failing with FileError (EEXIST) if `to` exists (renameat2 RENAME_NOREPLACE).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder and its parents (mode 0755). Throws FileError, e.g. when a plain file is in the way.
void createDirectories(const std::filesystem::path& path);

// A fresh, empty folder under $TMPDIR (or /tmp) removed with everything in it on destruction.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "pellor");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace platform
