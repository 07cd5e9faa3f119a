// A PNG whose image data goes on after its rows: the rows of a small picture, then as many mebibytes of zeros
// as asked, all in one zlib stream spread over IDAT chunks. A mebibyte of zeros deflates to about a kilobyte,
// so a file of about a megabyte inflates to a gibibyte; it is built in moments, because one deflated mebibyte,
// flushed so that it stands alone, is simply repeated. The file is valid PNG throughout (chunk CRCs and the
// stream's Adler-32 are right), so a decoder that reads past the rows finds nothing wrong, only work.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace inflating_png {

struct Picture {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
    int channels = 3;  // 1 gray or 3 RGB, 8 bits a sample
    bool interlaced = false;
    std::vector<std::uint8_t> samples;  // rows from the top, channels interleaved
};

// A picture whose every sample differs from its neighbours, so that a misplaced row or pass shows.
inline Picture pattern(std::uint32_t width, std::uint32_t height, int channels, bool interlaced) {
    Picture picture{width, height, channels, interlaced, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                picture.samples.push_back(static_cast<std::uint8_t>(17 + 29 * y + 7 * x + 83 * c));
    return picture;
}

namespace detail {

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    put32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(size + 4))));
}

// The filtered rows as the image data holds them (filter 0 before every row), pass by pass when interlaced.
inline std::vector<std::uint8_t> rawRows(const Picture& picture) {
    struct Pass {
        std::uint32_t row, column, rowStep, columnStep;
    };
    const std::vector<Pass> passes = picture.interlaced
                                         ? std::vector<Pass>{{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                                             {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}}
                                         : std::vector<Pass>{{0, 0, 1, 1}};
    std::vector<std::uint8_t> raw;
    for (const Pass& pass : passes) {
        if (pass.column >= picture.width) continue;  // an empty pass has no rows at all
        for (std::uint32_t y = pass.row; y < picture.height; y += pass.rowStep) {
            raw.push_back(0);
            for (std::uint32_t x = pass.column; x < picture.width; x += pass.columnStep)
                for (int c = 0; c < picture.channels; ++c)
                    raw.push_back(picture.samples[(static_cast<std::size_t>(y) * picture.width + x) * picture.channels +
                                                  static_cast<std::size_t>(c)]);
        }
    }
    return raw;
}

// Deflates `size` bytes and flushes so that what follows needs nothing before it.
inline std::vector<std::uint8_t> deflated(z_stream& stream, const std::uint8_t* data, std::size_t size, int flush) {
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 1 << 16> buffer;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int result = deflate(&stream, flush);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) throw std::runtime_error("deflate");
        out.insert(out.end(), buffer.data(), stream.next_out);
    } while (stream.avail_out == 0 || stream.avail_in > 0);
    return out;
}

}  // namespace detail

// The PNG file: signature, IHDR, the image data in IDAT chunks of at most 64 KiB, IEND.
inline std::vector<std::uint8_t> bytes(const Picture& picture, std::uint64_t zeroMebibytes) {
    const std::vector<std::uint8_t> raw = detail::rawRows(picture);
    z_stream stream{};
    if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit");
    std::vector<std::uint8_t> data = detail::deflated(stream, raw.data(), raw.size(), Z_FULL_FLUSH);
    uLong adler = adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size()));
    if (zeroMebibytes > 0) {
        const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
        const std::vector<std::uint8_t> block = detail::deflated(stream, zeros.data(), zeros.size(), Z_FULL_FLUSH);
        const uLong zerosAdler = adler32(adler32(0, nullptr, 0), zeros.data(), static_cast<uInt>(zeros.size()));
        for (std::uint64_t k = 0; k < zeroMebibytes; ++k) {
            data.insert(data.end(), block.begin(), block.end());
            adler = adler32_combine(adler, zerosAdler, static_cast<z_off_t>(zeros.size()));
        }
    }
    std::vector<std::uint8_t> tail = detail::deflated(stream, nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    // The stream's check value covers every byte it inflates to, the repeated ones included.
    for (int k = 0; k < 4; ++k) tail[tail.size() - 4 + k] = static_cast<std::uint8_t>(adler >> (24 - 8 * k));
    data.insert(data.end(), tail.begin(), tail.end());

    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    detail::put32(header, picture.width);
    detail::put32(header, picture.height);
    header.push_back(8);
    header.push_back(picture.channels == 3 ? 2 : 0);
    header.push_back(0);
    header.push_back(0);
    header.push_back(picture.interlaced ? 1 : 0);
    detail::chunk(file, "IHDR", header.data(), header.size());
    constexpr std::size_t chunkSize = 1 << 16;
    for (std::size_t at = 0; at < data.size(); at += chunkSize)
        detail::chunk(file, "IDAT", data.data() + at, std::min(chunkSize, data.size() - at));
    detail::chunk(file, "IEND", nullptr, 0);
    return file;
}

// Where the image data begins: the signature, IHDR (25 bytes) and the first IDAT's length and type.
inline constexpr std::size_t imageDataStart = 8 + 25 + 8;

}  // namespace inflating_png
