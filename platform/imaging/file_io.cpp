#include "platform/imaging/file_io.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace imaging::detail {

namespace {

std::string randomSuffix() {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) c = alphabet[pick(generator)];
    return suffix;
}

}  // namespace

ImagingError readError(ImagingErrorCode code, const std::string& name, const std::string& reason) {
    return makeError(code, "Could not read \"" + name + "\": " + reason);
}

ImagingError writeError(ImagingErrorCode code, const std::filesystem::path& path, const std::string& reason) {
    return makeError(code, "Could not write \"" + path.string() + "\": " + reason);
}

// ---- InputBytes

ImagingResult<InputBytes> InputBytes::openFile(const std::filesystem::path& path) {
    // Checked for a regular file before anything is read, without waiting: a FIFO would hold a plain open (and
    // the window or worker behind it) until something writes to it.
    InputBytes input;
    try {
        std::uintmax_t size = 0;
        input.fd_ = platform::openRegularFile(path, &size);
        input.size_ = static_cast<std::uint64_t>(size);
    } catch (const platform::FileError& error) {
        return readError(ImagingErrorCode::fileError, path.string(), error.reason());
    }
    return input;
}

InputBytes InputBytes::fromMemory(std::span<const std::uint8_t> bytes) {
    InputBytes input;
    input.memory_ = bytes.data();
    input.size_ = bytes.size();
    return input;
}

ImagingResult<InputBytes> InputBytes::duplicate() const {
    InputBytes copy;
    copy.memory_ = memory_;
    copy.size_ = size_;
    if (fd_ >= 0) {
        copy.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (copy.fd_ < 0) return makeError(ImagingErrorCode::fileError, std::strerror(errno));
    }
    return copy;
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(other.memory_), size_(other.size_), position_(other.position_) {}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        memory_ = other.memory_;
        size_ = other.size_;
        position_ = other.position_;
    }
    return *this;
}

InputBytes::~InputBytes() {
    if (fd_ >= 0) ::close(fd_);
}

long long InputBytes::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    if (offset >= size_ || count == 0) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    if (memory_) {
        std::memcpy(buffer, memory_ + offset, count);
        return static_cast<long long>(count);
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd_, static_cast<std::uint8_t*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

long long InputBytes::read(void* buffer, std::size_t count) {
    const long long got = readAt(position_, buffer, count);
    if (got > 0) position_ += static_cast<std::uint64_t>(got);
    return got;
}

// ---- AtomicOutputFile

ImagingResult<AtomicOutputFile> AtomicOutputFile::create(const std::filesystem::path& target) {
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return writeError(ImagingErrorCode::fileError, target, "not a file name");
    }
    AtomicOutputFile file;
    file.target_ = target;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return writeError(ImagingErrorCode::fileError, target, std::strerror(EISDIR));
        if (S_ISREG(existing.st_mode)) {
            file.keepMode_ = true;
            file.mode_ = existing.st_mode & 07777;
        }
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = folder / ("." + name + "." + randomSuffix());
        // Mode 0644 lets the kernel apply the umask exactly as for a plain new file.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            file.fd_ = fd;
            file.temporary_ = std::move(candidate);
            return file;
        }
        if (errno != EEXIST) return writeError(ImagingErrorCode::fileError, target, std::strerror(errno));
    }
    return writeError(ImagingErrorCode::fileError, target, std::strerror(EEXIST));
}

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      keepMode_(other.keepMode_),
      mode_(other.mode_) {}

AtomicOutputFile::~AtomicOutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicOutputFile::startWriteback() {
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

ImagingStatus AtomicOutputFile::commit() {
    auto fail = [&](int error, const char* operation) {
        return writeError(ImagingErrorCode::fileError, target_, std::string(operation) + ": " + std::strerror(error));
    };
    if (fd_ < 0 || temporary_.empty()) return writeError(ImagingErrorCode::fileError, target_, "the file is closed");
    if (::fsync(fd_) != 0) return fail(errno, "sync");
    if (keepMode_ && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return fail(errno, "set permissions");
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(errno, "close");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno, "rename");
    temporary_.clear();
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return success();
}

}  // namespace imaging::detail
