// Scratch memory for the temporary rows of band work (a band's source rows, a filter's intermediate rows). A
// render asks for the same sizes band after band; while a `ScratchScope` is open anywhere in the process, blocks
// given back are kept and handed out again, so the render keeps using warm memory instead of faulting in and
// zeroing fresh pages for every band. When the last scope closes, the kept blocks are returned to the system,
// so an idle program holds none. Without an open scope a block is freed when its buffer ends.
#pragma once

#include "platform/imaging/image.h"

#include <cstddef>
#include <cstdint>

namespace imaging {

class ScratchBuffer {
public:
    // At least `bytes` bytes of uninitialised memory (never null; a failed allocation throws std::bad_alloc).
    explicit ScratchBuffer(std::size_t bytes);
    ~ScratchBuffer();
    ScratchBuffer(ScratchBuffer&& other) noexcept;
    ScratchBuffer& operator=(ScratchBuffer&&) = delete;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    template <typename T>
    T* as() const {
        return reinterpret_cast<T*>(data_);
    }
    // `rows` packed rows of `width` pixels of `format` over the buffer, which must hold them.
    MutableImageView view(int width, int rows, PixelFormat format) const;

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;    // usable bytes
    std::size_t mapped_ = 0;  // bytes mapped for large blocks; 0 for malloc'd ones
};

// Keeps given-back scratch blocks for reuse while it is open (scopes nest, on any threads).
class ScratchScope {
public:
    ScratchScope();
    ~ScratchScope();
    ScratchScope(const ScratchScope&) = delete;
    ScratchScope& operator=(const ScratchScope&) = delete;

    // Bytes of idle blocks kept now (tests).
    static std::size_t keptBytes();
};

}  // namespace imaging
