/*
 * Reads and replaces files through raw descriptors, turning each failed step into a FileError that
 * carries an errno, a path and an operation. Reading goes through openRegularFile, which refuses
 * anything but a regular file before readFile or copyFrom takes a byte. Writing goes through
 * TemporarySibling: construction creates the temporary, write and copyFrom append to it, and a
 * commit renames it into place, after which the object accepts no further commit. The low-level
 * helpers return errno values instead of throwing, so noexcept code can use them and the caller
 * decides which path and operation the error names.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

namespace platform {

namespace {

std::string describeError(std::string_view reason, const std::filesystem::path& path, std::string_view operation) {
    std::string text(operation);
    text += " failed for ";
    text += path.string();
    text += ": ";
    text += reason;
    return text;
}

std::string describeError(int errorNumber, const std::filesystem::path& path, std::string_view operation) {
    return describeError(std::string_view(std::strerror(errorNumber)), path, operation);
}

// What a file that is not a regular file is, for the refusal.
const char* kindOfFile(mode_t mode) {
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// "64 MB", "1 GB": caps are whole multiples of MiB.
std::string sizeText(std::uintmax_t bytes) {
    // An exact multiple of 1 GiB is shown in GB; 1536 MiB therefore reads "1536 MB" rather than a
    // rounded "1 GB".
    if (bytes >= (std::uintmax_t{1} << 30) && bytes % (std::uintmax_t{1} << 30) == 0)
        return std::to_string(bytes >> 30) + " GB";
    if (bytes >= (std::uintmax_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

// Closes a descriptor on scope exit unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Hands ownership to the caller: the stored value becomes -1, so the destructor closes
    // nothing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string randomSuffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread needs no lock. Suffixes may repeat, since the exclusive create in
    // TemporarySibling catches a clash.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // Both bounds are inclusive and sizeof counts the terminating NUL: 62 characters give 63, so
    // the highest index is 61.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) c = alphabet[pick(generator)];
    return suffix;
}

// The folder a target lies in ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Syncs a folder, making a rename in it durable. Best effort: the rename has happened either way.
void syncFolder(const std::filesystem::path& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

// Copies everything from the current offset of `from` to `to`: in the kernel where it can, else through a
// buffer. 0, or the errno of the failure.
int copyDescriptor(int from, int to) noexcept {
    bool inKernel = true;
    std::array<char, 65536> buffer;
    for (;;) {
        if (inKernel) {
            // Null offsets make the call use and advance the descriptors' own positions, so each
            // round continues after the last and a switch to the buffer neither repeats nor skips
            // bytes. One round asks for at most 1 GiB: a 2.5 GiB file takes at least three rounds,
            // then one that returns 0.
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, std::size_t{1} << 30, 0);
            if (copied > 0) continue;
            if (copied == 0) return 0;
            if (errno == EINTR) continue;
            // No kernel copy between these files (another file system, an old kernel): the buffer takes over
            // at the offsets reached so far.
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                return errno;
            inKernel = false;
        }
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        if (const int error = writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
            return error;
    }
}

int renameExclusive(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
#else
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0) return 0;
#endif
    // Saved because link and unlink overwrite errno. If link fails for a reason other than EEXIST,
    // the caller gets this first error.
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // Kernel or file system without RENAME_NOREPLACE: a hard link fails with EEXIST just as atomically.
    if (::link(from, to) != 0) return errno == EEXIST ? EEXIST : error;
    // After the link both names refer to the same file. If the old name cannot be removed, the new
    // one is taken away again, so that a failure does not leave two names.
    if (::unlink(from) != 0) {
        const int unlinkError = errno;
        ::unlink(to);
        return unlinkError;
    }
    return 0;
}

}  // namespace

// The base class is initialised first, so the message is built from `path` before it is moved into
// the member.
FileError::FileError(int errorNumber, std::filesystem::path path, std::string_view operation)
    : std::runtime_error(describeError(errorNumber, path, operation)),
      errorNumber_(errorNumber),
      path_(std::move(path)),
      reason_(std::strerror(errorNumber)) {}

FileError::FileError(int errorNumber, std::filesystem::path path, std::string_view operation, std::string_view reason)
    : std::runtime_error(describeError(reason, path, operation)),
      errorNumber_(errorNumber),
      path_(std::move(path)),
      reason_(reason) {}

int openRegularFile(const std::filesystem::path& path, std::uintmax_t* size) {
    // Non-blocking open: opening a FIFO for reading would otherwise wait for a writer forever. The flag is
    // cleared again below, once the file is known to be a regular file. A terminal never becomes ours.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw FileError(errno, path, "open");
    // From here on a throw closes the descriptor; release() at the end passes it to the caller.
    FileDescriptor file(fd);

    struct stat info {};
    // Examining the descriptor instead of the path means the file checked is the file read, even
    // if the path is replaced in between.
    if (::fstat(fd, &info) != 0) throw FileError(errno, path, "open");
    if (S_ISDIR(info.st_mode)) throw FileError(EISDIR, path, "read");
    if (!S_ISREG(info.st_mode))
        throw FileError(EINVAL, path, "read", std::string("it is ") + kindOfFile(info.st_mode) + ", not a file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw FileError(errno, path, "open");
    if (size) *size = static_cast<std::uintmax_t>(info.st_size);
    return file.release();
}

std::string readFile(const std::filesystem::path& path, std::uintmax_t limit) {
    std::uintmax_t size = 0;
    FileDescriptor file(openRegularFile(path, &size));
    const int fd = file.get();
    // A file of exactly `limit` bytes passes. Checking before the reserve below also keeps that
    // allocation within the cap.
    if (size > limit)
        throw FileError(EFBIG, path, "read",
                        "the file is larger than the " + sizeText(limit) + " this kind of file may have");

    std::string contents;
    contents.reserve(static_cast<std::size_t>(size));
    std::array<char, 65536> buffer;
    // The reported size is just a hint: reading goes on to the end of the file, so one that
    // reports 0 or changes size is still read up to the cap.
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            throw FileError(errno, path, "read");
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the same cap.
        if (contents.size() + static_cast<std::size_t>(got) > limit)
            throw FileError(EFBIG, path, "read",
                            "the file is larger than the " + sizeText(limit) + " this kind of file may have");
        contents.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return contents;
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path, std::uintmax_t limit) noexcept {
    try {
        return readFile(path, limit);
    } catch (...) {  // FileError, or no memory for a file under the cap
        return std::nullopt;
    }
}

// A throw happens only while no temporary has been created. That matters because the destructor
// does not run for an object whose constructor failed.
TemporarySibling::TemporarySibling(std::filesystem::path target, Permissions permissions) : target_(std::move(target)) {
    const std::string name = target_.filename().string();
    mode_t createMode = 0600;
    if (permissions == Permissions::ofTarget) {
        if (name.empty() || name == "." || name == "..") throw FileError(EISDIR, target_, "write");
        // An existing file keeps its permission bits.
        struct stat existing {};
        // A failing stat is not an error here: the target counts as new, and an obstacle such as a
        // missing folder shows up in the open below.
        if (::stat(target_.c_str(), &existing) == 0) {
            if (S_ISDIR(existing.st_mode)) throw FileError(EISDIR, target_, "write");
            // Stays empty for a new target, so that tryCommit leaves the mode given at creation.
            // The mask drops the file type: 0100640 becomes 0640.
            if (S_ISREG(existing.st_mode)) keepMode_ = existing.st_mode & 07777;
        }
        // Mode 0644 lets the kernel apply the umask (and any default ACL of the folder) exactly as for a plain
        // new file.
        createMode = 0644;
    }
    const std::filesystem::path folder = folderOf(target_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temporary shares the target's folder because rename cannot cross file systems. For
        // "out/report.json" a candidate looks like "out/.report.json.k3Qz8B".
        std::filesystem::path candidate = folder / ("." + name + "." + randomSuffix());
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            return;
        }
        // A name clash is worth another suffix; any other error ends the attempts at once.
        if (errno != EEXIST) throw FileError(errno, target_, "write");
    }
    throw FileError(EEXIST, target_, "write");
}

// A moved-from path is not guaranteed to be empty, so exchange clears it explicitly. Otherwise the
// destructor of `other` could delete the file this object now owns.
TemporarySibling::TemporarySibling(TemporarySibling&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      fd_(std::exchange(other.fd_, -1)),
      keepMode_(other.keepMode_) {}

TemporarySibling::~TemporarySibling() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void TemporarySibling::write(std::string_view bytes) {
    if (const int error = writeAll(fd_, bytes)) throw FileError(error, target_, "write");
}

void TemporarySibling::copyFrom(const std::filesystem::path& source) {
    int sourceFd = -1;
    try {
        sourceFd = openRegularFile(source);
    } catch (const FileError& error) {
        // Changes the operation to "copy" but keeps errno and reason, so a refused source reads
        // like a copy that failed midway.
        throw FileError(error.errorNumber(), source, "copy", error.reason());
    }
    FileDescriptor sourceFile(sourceFd);
    if (const int error = copyDescriptor(sourceFile.get(), fd_)) throw FileError(error, source, "copy");
}

// The order matters. The sync and the mode change need the open descriptor, and close can still
// report a delayed write error, so all three come before the rename, while the old target is
// intact.
std::optional<TemporarySibling::Failure> TemporarySibling::tryCommit(Durability durability) noexcept {
    // A second commit, or one on a moved-from object, ends here.
    if (fd_ < 0 || temporary_.empty()) return Failure{EBADF, "close"};
    const bool synced = durability == Durability::synced;
    if (synced && ::fsync(fd_) != 0) return Failure{errno, "sync"};
    if (keepMode_ && ::fchmod(fd_, static_cast<mode_t>(*keepMode_)) != 0) return Failure{errno, "set permissions"};
    // The member becomes -1 before the result is known: even after a failed close the number may
    // already belong to another open file, so the destructor must not close it again.
    if (::close(std::exchange(fd_, -1)) != 0) return Failure{errno, "close"};
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Failure{errno, "rename"};
    // The temporary's name no longer exists; clearing it keeps the destructor from unlinking
    // whatever might appear under it.
    temporary_.clear();
    if (synced) syncFolder(folderOf(target_));
    return std::nullopt;
}

void TemporarySibling::commit(Durability durability) {
    if (const auto failure = tryCommit(durability)) throw FileError(failure->errorNumber, target_, failure->operation);
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    TemporarySibling file(path);
    file.write(bytes);
    file.commit();
}

bool tryWriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) noexcept {
    try {
        writeFileAtomically(path, bytes);
        return true;
    } catch (...) {
        return false;
    }
}

void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int error = renameExclusive(from.c_str(), to.c_str());
    if (error == 0) return;
    // With EEXIST the obstacle is the destination, so the error names `to`; otherwise it names
    // `from`.
    if (error == EEXIST) throw FileError(error, to, "rename of " + from.string());
    throw FileError(error, from, "rename to " + to.string());
}

// Recurses up to the nearest existing folder and creates on the way back. For "a/b/c" with just
// "a" present, the call for "a" returns at once, then "a/b" and "a/b/c" are made.
void createDirectories(const std::filesystem::path& path) {
    if (path.empty()) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throw FileError(ENOTDIR, path, "create folder");
    }
    // ENOTDIR goes on too: it means a plain file stands where a parent should be, and the
    // recursion reaches that file and names it.
    if (errno != ENOENT && errno != ENOTDIR) throw FileError(errno, path, "create folder");
    const std::filesystem::path parent = path.parent_path();
    if (path.filename().empty()) {  // "a/b/" names the folder "a/b"
        createDirectories(parent);
        return;
    }
    // The parent first, so that a plain file in the way is the path the error names.
    if (!parent.empty() && parent != path) createDirectories(parent);
    if (::mkdir(path.c_str(), 0755) != 0) {
        const int error = errno;
        // Another process may have made the folder since the first stat, which counts as success.
        if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        throw FileError(error == EEXIST ? ENOTDIR : error, path, "create folder");
    }
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = base && *base ? std::filesystem::path(base) : std::filesystem::path("/tmp");
    std::string pattern = (folder / (std::string(prefix) + ".XXXXXX")).string();
    // Replaces the six X in place, so `pattern` holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) throw FileError(errno, pattern, "create temporary folder");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overloads are used because an exception leaving a destructor would end the
    // program.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (!error) return;
    // A test may have left a folder without write or search permission inside: open everything up, retry.
    ::chmod(path_.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Both is_directory and chmod follow links, so without the symlink test a link could
        // change permissions outside this folder. The iterator descends at the next increment,
        // after the chmod has opened the folder.
        if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
        // An entry that cannot be examined is passed over; an error from increment still ends the
        // loop.
        error.clear();
    }
    error.clear();
    std::filesystem::remove_all(path_, error);
}

int writeAll(int fd, std::string_view bytes) noexcept {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress on a non-empty request would loop forever, so it is reported as an error.
        if (written == 0) return EIO;
        // After 4 of 10 bytes, `data` points at the fifth and `left` is 6.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace platform
