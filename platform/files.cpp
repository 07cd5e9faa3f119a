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
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports close's own error (a delayed write error on some file systems).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

std::string randomSuffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) c = alphabet[pick(generator)];
    return suffix;
}

// Creates ".<name>.XXXXXX" beside the target. The file is opened with mode 0644 so the kernel applies the
// umask (and any default ACL of the folder) exactly as for a plain new file.
// Returns the descriptor, or minus the errno.
int createTemporarySibling(const std::filesystem::path& folder, const std::string& name,
                           std::filesystem::path& created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = folder / ("." + name + "." + randomSuffix());
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            created = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

int renameExclusive(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
#else
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */) == 0) return 0;
#endif
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return error;
    // Kernel or file system without RENAME_NOREPLACE: a hard link fails with EEXIST just as atomically.
    if (::link(from, to) != 0) return errno == EEXIST ? EEXIST : error;
    if (::unlink(from) != 0) {
        const int unlinkError = errno;
        ::unlink(to);
        return unlinkError;
    }
    return 0;
}

}  // namespace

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
    FileDescriptor file(fd);

    struct stat info {};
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
    if (size > limit)
        throw FileError(EFBIG, path, "read",
                        "the file is larger than the " + sizeText(limit) + " this kind of file may have");

    std::string contents;
    contents.reserve(static_cast<std::size_t>(size));
    std::array<char, 65536> buffer;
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

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") throw FileError(EISDIR, path, "write");
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    // An existing file keeps its permission bits.
    std::optional<mode_t> keepMode;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) throw FileError(EISDIR, path, "write");
        if (S_ISREG(existing.st_mode)) keepMode = existing.st_mode & 07777;
    }

    std::filesystem::path temporary;
    const int fd = createTemporarySibling(folder, name, temporary);
    if (fd < 0) throw FileError(-fd, path, "write");
    FileDescriptor file(fd);

    auto fail = [&](int error, std::string_view operation) {
        ::unlink(temporary.c_str());
        throw FileError(error, path, operation);
    };

    if (const int error = writeAll(file.get(), bytes)) fail(error, "write");
    if (::fsync(file.get()) != 0) fail(errno, "sync");
    if (keepMode && ::fchmod(file.get(), *keepMode) != 0) fail(errno, "set permissions");
    if (const int error = file.close()) fail(error, "close");
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, "rename");

    // Make the rename itself durable. The new contents are already in place, so a failure here is not
    // reported as a failed write.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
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
    if (error == EEXIST) throw FileError(error, to, "rename of " + from.string());
    throw FileError(error, from, "rename to " + to.string());
}

void createDirectories(const std::filesystem::path& path) {
    if (path.empty()) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return;
        throw FileError(ENOTDIR, path, "create folder");
    }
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
        if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        throw FileError(error == EEXIST ? ENOTDIR : error, path, "create folder");
    }
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path folder = base && *base ? std::filesystem::path(base) : std::filesystem::path("/tmp");
    std::string pattern = (folder / (std::string(prefix) + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw FileError(errno, pattern, "create temporary folder");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (!error) return;
    // A test may have left a folder without write or search permission inside: open everything up, retry.
    ::chmod(path_.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) ::chmod(it->path().c_str(), 0700);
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
        if (written == 0) return EIO;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

}  // namespace platform
