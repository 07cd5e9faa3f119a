// A PNG's decoding ends with its last row: image data the file carries after its rows, however much it would
// inflate to, is neither read nor inflated, and the rows come out right. The reader's input counts what libpng
// asks of it, which is what bounds the work: no byte that is not read can be inflated.
#include "platform/imaging/file_io.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/image_files_internal.h"
#include "platform/imaging/png_reading.h"
#include "support/inflating_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstddef>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace imaging;

struct Case {
    std::string name;
    inflating_png::Picture picture;
};

// The shapes whose last row ends the decoding differently: one pass; seven passes; seven passes of which the
// last has no row at the bottom (odd height), so the decoder finishes on a row it skips.
std::vector<Case> cases() {
    return {
        {"RGB, one pass", inflating_png::pattern(8, 8, 3, false)},
        {"gray, one pass", inflating_png::pattern(5, 3, 1, false)},
        {"RGB, interlaced", inflating_png::pattern(8, 8, 3, true)},
        {"gray, interlaced, odd height", inflating_png::pattern(7, 5, 1, true)},
        {"one pixel", inflating_png::pattern(1, 1, 1, false)},
    };
}

std::string differenceFrom(const Image& image, const inflating_png::Picture& picture) {
    if (image.width() != static_cast<int>(picture.width) || image.height() != static_cast<int>(picture.height))
        return "size " + std::to_string(image.width()) + "x" + std::to_string(image.height());
    if (image.format().channels() != picture.channels) return "channels";
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = image.row(static_cast<int>(y));
        for (std::size_t k = 0; k < std::size_t{picture.width} * static_cast<std::size_t>(picture.channels); ++k) {
            if (row[k] != picture.samples[y * picture.width * static_cast<std::size_t>(picture.channels) + k])
                return "sample " + std::to_string(k) + " of row " + std::to_string(y);
        }
    }
    return "";
}

TEST(PngImageData, DecodingStopsAfterTheLastRowWhateverTheDataCarries) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A gibibyte of zeros after the rows, in about a megabyte of file.
        const std::vector<std::uint8_t> file = inflating_png::bytes(c.picture, 1024);
        ASSERT_GT(file.size(), std::size_t{1} << 20);

        detail::InputBytes input = detail::InputBytes::fromMemory(file);
        const auto image = detail::readPNG(input, "inflating.png", {});
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(differenceFrom(*image, c.picture), "");
        // libpng takes the image data 8 KiB at a time; the rows lie in the first piece, and no further piece is
        // asked for once they are decoded.
        EXPECT_LE(input.position(), inflating_png::imageDataStart + 8192) << "of " << file.size() << " bytes";

        // The same file through the public reader, and the same picture with nothing after its rows.
        const auto whole = readImageData(file, "inflating.png");
        ASSERT_TRUE(whole) << whole.error().message;
        EXPECT_EQ(differenceFrom(*whole, c.picture), "");
        const auto plain = readImageData(inflating_png::bytes(c.picture, 0), "plain.png");
        ASSERT_TRUE(plain) << plain.error().message;
        EXPECT_EQ(differenceFrom(*plain, c.picture), "");
    }
}

TEST(PngImageData, RowsCutShortAreStillRefused) {
    // Stopping after the rows must not make a file whose rows are missing readable.
    const inflating_png::Picture picture = inflating_png::pattern(64, 64, 3, false);
    std::vector<std::uint8_t> file = inflating_png::bytes(picture, 0);
    file.resize(inflating_png::imageDataStart + 200);
    EXPECT_FALSE(readImageData(file, "cut.png"));
}

// A one-pixel PNG with a compressed text chunk before its image data, written by libpng.
std::vector<std::uint8_t> pngWithText(const std::string& text) {
    std::vector<std::uint8_t> file;
    std::string key = "Comment";
    std::string value = text;
    png_text entry{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write";
        return {};
    }
    png_set_write_fn(
        png, &file,
        [](png_structp writer, png_bytep data, std::size_t length) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(writer));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    entry.compression = PNG_TEXT_COMPRESSION_zTXt;
    entry.key = key.data();
    entry.text = value.data();
    entry.text_length = value.size();
    png_set_text(png, info, &entry, 1);
    png_write_info(png, info);
    png_byte pixel = 200;
    png_write_row(png, &pixel);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// How many text chunks a reader keeps from the file's header, with the text chunks skipped or not.
int textsKept(const std::vector<std::uint8_t>& file, bool skipped) {
    struct Source {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at = 0;
    } source{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_read_fn(png, &source, [](png_structp reader, png_bytep data, std::size_t length) {
        auto* from = static_cast<Source*>(png_get_io_ptr(reader));
        if (length > from->bytes->size() - from->at) png_error(reader, "short");
        std::memcpy(data, from->bytes->data() + from->at, length);
        from->at += length;
    });
    if (skipped) skipPngText(png);
    png_read_info(png, info);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    png_destroy_read_struct(&png, &info, nullptr);
    return count;
}

TEST(PngImageData, TextChunksAreSkippedUninflated) {
    // No reader uses text, which libpng would inflate on reading the header, up to megabytes a chunk.
    const std::vector<std::uint8_t> file = pngWithText(std::string(1 << 20, 'a'));
    ASSERT_LT(file.size(), std::size_t{1} << 14);
    EXPECT_EQ(textsKept(file, false), 1);
    EXPECT_EQ(textsKept(file, true), 0);
    const auto image = readImageData(file, "text.png");
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->row(0)[0], 200);
}

}  // namespace
