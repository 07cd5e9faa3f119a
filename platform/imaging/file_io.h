// Internal to the image file readers and writers: byte input from a file or from memory, and output files
// written beside their target and renamed over it only when complete.
#pragma once

#include "platform/files.h"
#include "platform/imaging/imaging_result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace imaging::detail {

// Bytes of a file (read with pread, never mapped) or of a memory block, with a cursor for sequential readers.
class InputBytes {
public:
    static ImagingResult<InputBytes> openFile(const std::filesystem::path& path);
    static InputBytes fromMemory(std::span<const std::uint8_t> bytes);
    // The same bytes with a cursor of their own (a duplicated descriptor for files), for another thread.
    ImagingResult<InputBytes> duplicate() const;

    InputBytes(InputBytes&& other) noexcept;
    InputBytes& operator=(InputBytes&& other) noexcept;
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;
    ~InputBytes();

    std::uint64_t size() const { return size_; }
    // Up to `count` bytes at `offset`; fewer at the end; -1 on a read error.
    long long readAt(std::uint64_t offset, void* buffer, std::size_t count) const;
    // Sequential reading from the cursor.
    long long read(void* buffer, std::size_t count);
    std::uint64_t position() const { return position_; }
    void seek(std::uint64_t position) { position_ = position; }

private:
    InputBytes() = default;
    int fd_ = -1;
    const std::uint8_t* memory_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

// A new file written in place of `target`: a hidden temporary sibling that commit() syncs and renames over the
// target. Until then the old file is untouched; an uncommitted file is removed on destruction.
class AtomicOutputFile {
public:
    static ImagingResult<AtomicOutputFile> create(const std::filesystem::path& target);
    AtomicOutputFile(AtomicOutputFile&& other) noexcept;
    AtomicOutputFile& operator=(AtomicOutputFile&&) = delete;
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();

    int fd() const { return file_.descriptor(); }
    const std::filesystem::path& target() const { return file_.target(); }
    // Starts writing what has been written so far to the disk without waiting, so the sync of commit() finds
    // little left to do. Writers call it every few megabytes.
    void startWriteback();
    ImagingStatus commit();

private:
    explicit AtomicOutputFile(platform::TemporarySibling file);
    platform::TemporarySibling file_;
};

// "Could not read "<name>": <reason>" and friends.
ImagingError readError(ImagingErrorCode code, const std::string& name, const std::string& reason);
ImagingError writeError(ImagingErrorCode code, const std::filesystem::path& path, const std::string& reason);

}  // namespace imaging::detail
