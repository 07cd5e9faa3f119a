/*
 * Hands out raw memory blocks from one process-wide pool and takes them back when their buffers
 * end. A buffer's constructor takes an idle block or allocates a new one, and its destructor gives
 * the block back, to be kept only while the count of open scopes is above zero. One mutex guards
 * the idle list, its byte total and that count; allocating and freeing happen outside it.
 */
#include "platform/imaging/scratch.h"

#include "platform/imaging/large_memory.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace imaging {

namespace {

struct Block {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t mapped = 0;
};

void freeBlock(const Block& block) {
    if (block.mapped > 0) {
        detail::unmapPages(block.data, block.mapped);
    } else {
        std::free(block.data);
    }
}

// The process's kept blocks and open scopes.
class Pool {
public:
    Block take(std::size_t bytes) {
        {
            std::lock_guard guard(lock_);
            // The smallest kept block that is large enough.
            auto best = idle_.end();
            // With idle blocks of 100, 40 and 60 bytes, a request for 50 gets the 60. The block is
            // handed out whole, so a buffer may be larger than was asked for.
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->size >= bytes && (best == idle_.end() || it->size < best->size)) best = it;
            }
            if (best != idle_.end()) {
                const Block block = *best;
                idle_.erase(best);
                kept_ -= block.size;
                return block;
            }
        }
        Block block;
        // malloc(0) may return null, which would look like a failed allocation, so an empty
        // request becomes one byte.
        block.size = std::max<std::size_t>(bytes, 1);
        if (block.size >= Image::hugePageThreshold) block.data = detail::mapHugePages(block.size, block.mapped);
        // Also reached when the huge-page mapping gave nothing; clearing the mapped length makes
        // freeBlock use free() on this block.
        if (!block.data) {
            block.mapped = 0;
            block.data = static_cast<std::uint8_t*>(std::malloc(block.size));
        }
        if (!block.data) throw std::bad_alloc();
        return block;
    }

    void give(const Block& block) {
        {
            std::lock_guard guard(lock_);
            if (scopes_ > 0) {
                idle_.push_back(block);
                kept_ += block.size;
                return;
            }
        }
        freeBlock(block);
    }

    void open() {
        std::lock_guard guard(lock_);
        ++scopes_;
    }

    void close() {
        std::vector<Block> released;
        {
            std::lock_guard guard(lock_);
            if (--scopes_ > 0) return;
            // Swapping the list out under the lock lets the blocks be freed after it is released,
            // so other threads don't wait for that.
            released.swap(idle_);
            kept_ = 0;
        }
        for (const Block& block : released) freeBlock(block);
    }

    std::size_t kept() {
        std::lock_guard guard(lock_);
        return kept_;
    }

private:
    std::mutex lock_;
    std::vector<Block> idle_;
    std::size_t kept_ = 0;
    int scopes_ = 0;
};

Pool& pool() {
    static Pool* instance = new Pool();  // never destroyed: buffers may end during static destruction
    return *instance;
}

}  // namespace

ScratchBuffer::ScratchBuffer(std::size_t bytes) {
    const Block block = pool().take(bytes);
    data_ = block.data;
    size_ = block.size;
    mapped_ = block.mapped;
}

ScratchBuffer::~ScratchBuffer() {
    // A moved-from buffer holds null and gives nothing back, so its block returns to the pool only
    // once.
    if (data_) pool().give(Block{data_, size_, mapped_});
}

ScratchBuffer::ScratchBuffer(ScratchBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

MutableImageView ScratchBuffer::view(int width, int rows, PixelFormat format) const {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(format.bytesPerPixel());
    return MutableImageView(data_, width, rows, rowBytes, format);
}

ScratchScope::ScratchScope() { pool().open(); }
ScratchScope::~ScratchScope() { pool().close(); }
std::size_t ScratchScope::keptBytes() { return pool().kept(); }

}  // namespace imaging
