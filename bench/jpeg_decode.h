// A full decode of a JPEG file by libjpeg alone, into one RGB buffer: the baseline of the benchmarks that read
// JPEG photographs. The settings are the renderer's (RGB out, the accurate integer DCT, smooth upsampling); the
// rows go through one strip buffer, as a render that streams them, and the size decoded is returned.
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace bench {

struct BenchJPEGErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The decoded size in bytes; 0 when the file cannot be decoded.
inline std::size_t fullJPEGDecode(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    jpeg_decompress_struct info{};
    BenchJPEGErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<BenchJPEGErrors*>(i->err)->jump, 1); };
    std::unique_ptr<std::uint8_t[]> pixels;
    std::size_t size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return 0;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * 3;
    size = rowBytes * info.output_height;
    // Rows as a render takes them, a strip at a time through one buffer: no picture-sized buffer to fault in.
    constexpr JDIMENSION strip = 16;
    pixels = std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes * strip);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[strip];
        const JDIMENSION count = std::min<JDIMENSION>(strip, info.output_height - info.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixels.get() + i * rowBytes;
        JDIMENSION done = 0;
        while (done < count) done += jpeg_read_scanlines(&info, rows + done, count - done);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return size;
}

}  // namespace bench
