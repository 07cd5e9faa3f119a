/*
 * Computes SHA-256 digests as 64 lower-case hex digits for memory, text, files and lists of
 * fields. Each digest runs through its own state object, which takes bytes in pieces of any size,
 * compresses them in 64-byte blocks and pads the remainder once at the end. Files are streamed
 * through a fixed buffer, so memory use does not grow with file size. Field lists are joined into
 * one string with a separator and hashed as text. Nothing is shared between calls except
 * constants.
 */
#include "shared/documents/content_hash.h"

#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>

namespace documents {

namespace ContentHash {

namespace {

constexpr std::size_t kChunkSize = 1u << 20;  // one read of a file digest
constexpr char kUnitSeparator = '\x1f';

// Round constants (FIPS 180-4 section 4.2.2).
constexpr std::array<std::uint32_t, 64> k = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Initial hash value (FIPS 180-4 section 5.3.3).
constexpr std::array<std::uint32_t, 8> kInitialWords = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Builds the word from bytes, so the result does not depend on the host's byte order: 01 02 03 04
// gives 0x01020304. Each byte is widened to unsigned before the shift, because a promoted signed
// int could overflow at 24 bits.
inline std::uint32_t loadBigEndian(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

inline std::uint32_t bigSigma0(std::uint32_t x) {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t bigSigma1(std::uint32_t x) {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
// In the two small sigmas the last term is a plain shift that drops bits, unlike the big ones,
// which rotate in all three terms.
inline std::uint32_t smallSigma0(std::uint32_t x) {
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t smallSigma1(std::uint32_t x) {
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}
// Takes the bit of y where x is 1 and the bit of z where x is 0, without needing the complement of
// x.
inline std::uint32_t choose(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & (y ^ z)) ^ z;
}
// A result bit is set where at least two of the three inputs have it set.
inline std::uint32_t majority(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (z & (x | y));
}

// One round. Instead of shifting the eight working variables, callers rotate the argument order; only d and h
// receive new values.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e, std::uint32_t f,
                  std::uint32_t g, std::uint32_t& h, std::uint32_t constantPlusWord) {
    // Must be formed before h is overwritten, since it uses the old value. All sums wrap modulo
    // 2^32, as the algorithm requires.
    const std::uint32_t t1 = h + bigSigma1(e) + choose(e, f, g) + constantPlusWord;
    d += t1;
    h = t1 + bigSigma0(a) + majority(a, b, c);
}

// Compresses `blocks` consecutive 64-byte blocks into the state (FIPS 180-4 section 6.2.2). The message
// schedule lives in a 16-word ring: w[j] holds W(t-16) when W(t) is formed.
void compressBlocks(std::array<std::uint32_t, 8>& state, const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t w[16];
    // A count of zero leaves the state untouched, which update relies on when it holds less than
    // one full block.
    for (; blocks > 0; --blocks, data += 64) {
        for (int j = 0; j < 16; ++j) w[j] = loadBigEndian(data + 4 * j);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        for (int t = 0; t < 64; t += 16) {
            // The first pass uses the message words as loaded; the three later passes replace them
            // in place.
            if (t > 0) {
                // Ascending order matters. Offsets 14, 9 and 1 stand for W(t-2), W(t-7) and
                // W(t-15): for j = 0 all three slots still hold the previous pass, while for j = 2
                // the first is w[0], which has just been renewed.
                for (int j = 0; j < 16; ++j)
                    w[j] += smallSigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + smallSigma0(w[(j + 1) & 15]);
            }
            // Each call shifts the names by one place, so after eight calls every variable is back
            // in its own position. The second eight repeat the pattern, and the additions to the
            // state below can use the names directly.
            round(a, b, c, d, e, f, g, h, k[t + 0] + w[0]);
            round(h, a, b, c, d, e, f, g, k[t + 1] + w[1]);
            round(g, h, a, b, c, d, e, f, k[t + 2] + w[2]);
            round(f, g, h, a, b, c, d, e, k[t + 3] + w[3]);
            round(e, f, g, h, a, b, c, d, k[t + 4] + w[4]);
            round(d, e, f, g, h, a, b, c, k[t + 5] + w[5]);
            round(c, d, e, f, g, h, a, b, k[t + 6] + w[6]);
            round(b, c, d, e, f, g, h, a, k[t + 7] + w[7]);
            round(a, b, c, d, e, f, g, h, k[t + 8] + w[8]);
            round(h, a, b, c, d, e, f, g, k[t + 9] + w[9]);
            round(g, h, a, b, c, d, e, f, k[t + 10] + w[10]);
            round(f, g, h, a, b, c, d, e, k[t + 11] + w[11]);
            round(e, f, g, h, a, b, c, d, k[t + 12] + w[12]);
            round(d, e, f, g, h, a, b, c, k[t + 13] + w[13]);
            round(c, d, e, f, g, h, a, b, k[t + 14] + w[14]);
            round(b, c, d, e, f, g, h, a, k[t + 15] + w[15]);
        }

        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// One digest computation: created, updated, finalized once, dropped.
class SHA256State {
public:
    // How the input is split between calls does not affect the digest. Between calls fewer than 64
    // bytes are pending.
    void update(const std::uint8_t* bytes, std::size_t count) {
        byteCount_ += count;
        if (pendingCount_ > 0) {
            // With 60 bytes pending and 10 arriving, 4 complete the block, which is compressed,
            // and the other 6 become the new pending tail.
            const std::size_t take = std::min(count, pending_.size() - pendingCount_);
            std::memcpy(pending_.data() + pendingCount_, bytes, take);
            pendingCount_ += take;
            bytes += take;
            count -= take;
            // Without this return the code below would set pendingCount_ to the remaining count,
            // which is zero here, and lose the bytes just buffered.
            if (pendingCount_ < pending_.size()) return;
            compressBlocks(words_, pending_.data(), 1);
            pendingCount_ = 0;
        }
        // Whole blocks straight from the caller's buffer; only a tail of fewer than 64 bytes is kept.
        const std::size_t blocks = count / 64;
        compressBlocks(words_, bytes, blocks);
        bytes += blocks * 64;
        count -= blocks * 64;
        if (count > 0) std::memcpy(pending_.data(), bytes, count);
        pendingCount_ = count;
    }

    // Works on words_ directly and does not reset it, so the object cannot be used for a second
    // digest afterwards.
    std::string finalizeHex() {
        const std::uint64_t bitLength = byteCount_ * 8;  // modulo 2^64
        // 0x80, then zeros up to 56 modulo 64, then the length: one block, or two when fewer than 9 bytes are left.
        std::array<std::uint8_t, 128> tail{};
        std::memcpy(tail.data(), pending_.data(), pendingCount_);
        tail[pendingCount_] = 0x80;
        // 55 pending bytes plus the marker make 56 and leave exactly the 8 bytes the length needs,
        // so one block is enough. With 56 pending the sum is 57 and a second block is used.
        const std::size_t tailSize = pendingCount_ + 1 <= 56 ? 64 : 128;
        // Stores the length big-endian in the last eight bytes: i = 0 puts the lowest byte at the
        // very end.
        for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bitLength >> (8 * i));
        compressBlocks(words_, tail.data(), tailSize / 64);
        pendingCount_ = 0;

        static constexpr char hexDigits[] = "0123456789abcdef";
        std::string hex(64, '0');
        for (std::size_t i = 0; i < 8; ++i) {
            // The shift runs from 28 down to 0, so the highest four bits come first and a word
            // 0x6a09e667 prints as "6a09e667".
            for (std::size_t nibble = 0; nibble < 8; ++nibble)
                hex[8 * i + nibble] = hexDigits[(words_[i] >> (28 - 4 * nibble)) & 0xf];
        }
        return hex;
    }

private:
    std::array<std::uint32_t, 8> words_ = kInitialWords;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingCount_ = 0;
    // Counts message bytes only. The padding goes straight to compressBlocks, so it never enters
    // the length.
    std::uint64_t byteCount_ = 0;
};

// Owns the descriptor and closes it on every way out, including the throw after a failed read.
// Copying is disabled because two owners would close the same descriptor twice.
class OpenFile {
public:
    // Regular files only, checked without waiting: a FIFO would hold the hashing thread until a writer came.
    explicit OpenFile(const std::filesystem::path& path) : fd_(platform::openRegularFile(path)) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string sha256(std::span<const std::uint8_t> bytes) {
    SHA256State state;
    state.update(bytes.data(), bytes.size());
    return state.finalizeHex();
}

std::string sha256(std::string_view text) {
    SHA256State state;
    state.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return state.finalizeHex();
}

std::string sha256ContentsOf(const std::filesystem::path& file) {
    OpenFile input(file);
    // Not value-initialised: read() fills what is used.
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
    SHA256State state;
    for (;;) {
        const ssize_t count = ::read(input.get(), chunk.get(), kChunkSize);
        if (count < 0) {
            // A signal interrupted the call before any data was read, so repeating it loses
            // nothing.
            if (errno == EINTR) continue;
            throw platform::FileError(errno, file, "read");
        }
        // Zero marks the end of the file. A read shorter than the buffer is not the end, and
        // update accepts any length.
        if (count == 0) break;
        state.update(chunk.get(), static_cast<std::size_t>(count));
    }
    return state.finalizeHex();
}

std::string canonicalString(const std::vector<std::string>& fields) {
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The separator keeps field borders visible to the hash: {"ab", "c"} and {"a", "bc"} would
        // otherwise join to the same text. An empty field still adds its separator.
        if (i > 0) joined += kUnitSeparator;
        joined += fields[i];
    }
    return joined;
}

// Depends on the order of the fields as well as their content, so callers that compare identities
// must list the fields in the same order.
std::string identity(const std::vector<std::string>& fields) {
    return sha256(canonicalString(fields));
}

}  // namespace ContentHash

}  // namespace documents
