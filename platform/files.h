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

// A hidden temporary file beside a target, for writes that must never leave a half-written file at the target
// nor lose the file they replace: write or copy into it, then commit() renames it over the target. Until then
// the target is untouched, and the destructor closes the temporary and removes it unless it was committed, so
// a failure anywhere (an exception included) leaves the old file as it was and nothing behind. Writers that
// stream through the descriptor themselves use descriptor().
class TemporarySibling {
public:
    // Whose permission bits the committed file has.
    enum class Permissions {
        // An existing target's own; a new file 0644 less the umask (and the folder's default ACL), exactly as a
        // plain new file. A target without a file name or naming a folder is refused before anything is made.
        ofTarget,
        // The temporary is made private (0600) and the caller gives it its mode; the target is not looked at
        // until the rename.
        setByCaller,
    };
    // Whether commit() makes the new contents durable: the file is synced before the rename and the folder
    // after it, so neither the contents nor the rename is lost to a crash.
    enum class Durability { synced, unsynced };

    // Creates ".<name>.XXXXXX" (six random letters and digits) in the target's folder, exclusively, open for
    // reading and writing. Throws FileError(errno, target, "write").
    explicit TemporarySibling(std::filesystem::path target, Permissions permissions = Permissions::ofTarget);
    ~TemporarySibling();
    TemporarySibling(TemporarySibling&& other) noexcept;
    TemporarySibling& operator=(TemporarySibling&&) = delete;
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    // The open temporary; -1 once it is closed by a commit.
    int descriptor() const noexcept { return fd_; }
    // The temporary file; empty once it has been renamed over the target.
    const std::filesystem::path& path() const noexcept { return temporary_; }
    const std::filesystem::path& target() const noexcept { return target_; }

    // Appends the bytes. Throws FileError(errno, target, "write").
    void write(std::string_view bytes);
    // Appends the contents of the regular file `source`. Throws FileError(errno, source, "copy").
    void copyFrom(const std::filesystem::path& source);

    // The step of a commit that failed ("sync", "set permissions", "close" or "rename") and its errno.
    struct Failure {
        int errorNumber;
        const char* operation;
    };
    // Syncs the file (when durable), gives it the target's mode (Permissions::ofTarget), closes it, renames it
    // over the target and syncs the folder (when durable; the new contents are in place by then, so a failure
    // of that last step is not reported). On failure the temporary stays until destruction and the target is
    // untouched.
    std::optional<Failure> tryCommit(Durability durability = Durability::synced) noexcept;
    // The same, throwing FileError(errno, target, operation) on failure.
    void commit(Durability durability = Durability::synced);

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::optional<unsigned> keepMode_;
};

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
