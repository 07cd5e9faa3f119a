/*
 * Gives image readers one byte source over a file or a memory block, and gives writers a temporary
 * file that replaces its target on commit. InputBytes owns its descriptor but only borrows memory;
 * sequential reads are positioned reads that then advance a cursor. AtomicOutputFile leaves the
 * temporary file to platform::TemporarySibling and adds name checks and error texts. File errors
 * thrown by the platform layer are caught here and returned as results.
 */
#include "platform/imaging/file_io.h"

#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace imaging::detail {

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
        // The size is taken once, at opening, and bounds all later reads, so bytes appended to the
        // file afterwards are not seen.
        input.fd_ = platform::openRegularFile(path, &size);
        input.size_ = static_cast<std::uint64_t>(size);
    } catch (const platform::FileError& error) {
        return readError(ImagingErrorCode::fileError, path.string(), error.reason());
    }
    return input;
}

// The bytes are not copied, so the caller must keep them alive as long as this object and any
// duplicate of it.
InputBytes InputBytes::fromMemory(std::span<const std::uint8_t> bytes) {
    InputBytes input;
    input.memory_ = bytes.data();
    input.size_ = bytes.size();
    return input;
}

// The copy's cursor starts at 0, not at this object's position. Duplicated descriptors share one
// kernel file offset, but pread neither uses nor moves it, so the two objects do not disturb each
// other.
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

// Only the descriptor is owned, so only it is reset in the source; otherwise both destructors
// would close it.
InputBytes::InputBytes(InputBytes&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), memory_(other.memory_), size_(other.size_), position_(other.position_) {}

InputBytes& InputBytes::operator=(InputBytes&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak.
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
    // This also keeps size_ - offset below from wrapping, and returns before an empty block's
    // pointer is used.
    if (offset >= size_ || count == 0) return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    if (memory_) {
        std::memcpy(buffer, memory_ + offset, count);
        return static_cast<long long>(count);
    }
    std::size_t done = 0;
    // pread may deliver less than asked, so it is repeated until the count is met. An interrupted
    // call is retried; any other error returns -1 even when some bytes have already arrived.
    while (done < count) {
        const ssize_t got =
            ::pread(fd_, static_cast<std::uint8_t*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // The file has become shorter than it was at opening; the caller gets the bytes read so
        // far.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

long long InputBytes::read(void* buffer, std::size_t count) {
    const long long got = readAt(position_, buffer, count);
    // The cursor moves by the bytes actually delivered and stays put at the end or on an error.
    if (got > 0) position_ += static_cast<std::uint64_t>(got);
    return got;
}

// ---- AtomicOutputFile

ImagingResult<AtomicOutputFile> AtomicOutputFile::create(const std::filesystem::path& target) {
    // A path ending in a slash has an empty file name, and "." and ".." name directories; none can
    // be the target of a rename.
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return writeError(ImagingErrorCode::fileError, target, "not a file name");
    }
    try {
        return AtomicOutputFile(platform::TemporarySibling(target));
    } catch (const platform::FileError& error) {
        return writeError(ImagingErrorCode::fileError, target, error.reason());
    }
}

AtomicOutputFile::AtomicOutputFile(platform::TemporarySibling file) : file_(std::move(file)) {}

AtomicOutputFile::AtomicOutputFile(AtomicOutputFile&& other) noexcept = default;

AtomicOutputFile::~AtomicOutputFile() = default;

void AtomicOutputFile::startWriteback() {
    // A length of 0 means up to the end of the file. The call is only a head start for the sync,
    // so its result is not checked.
    if (fd() >= 0) ::sync_file_range(fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

ImagingStatus AtomicOutputFile::commit() {
    if (fd() < 0) return writeError(ImagingErrorCode::fileError, target(), "the file is closed");
    // tryCommit returns a value when it fails and nothing when it succeeds, the reverse of
    // ImagingStatus. The failed operation and its saved error number go into the message.
    if (const auto failure = file_.tryCommit()) {
        return writeError(ImagingErrorCode::fileError, target(),
                          std::string(failure->operation) + ": " + std::strerror(failure->errorNumber));
    }
    return success();
}

}  // namespace imaging::detail
