/*
 * Checks the bridge between imaging::Image and QImage in both directions. Images go out by
 * wrapping (no copy), by copying with widening, or by rendering a recipe straight into a QImage,
 * and come back through imageFromQImage. Most inputs come from one byte pattern that varies by
 * column and row, so a shifted row or a lost channel changes the comparison. Besides pixels, the
 * tests compare memory addresses, because sharing or not sharing memory is part of what the bridge
 * promises.
 */
#include "platform/qt/qimage_bridge.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/recipe.h"

#include <QColorSpace>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace imaging;

// Byte i of row y is (7i + 13y) mod 256: byte 4 of row 2 is 28 + 26 = 54, and byte 37 of row 0
// wraps from 259 to 3. Only the packed bytes are written, so padding at the end of a row has no
// defined pattern and must not be compared.
Image filled(PixelFormat format, int width, int height) {
    auto image = Image::create(width, height, format);
    EXPECT_TRUE(image);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < image->view().packedRowBytes(); ++i) {
            image->row(y)[i] = static_cast<std::uint8_t>(i * 7 + y * 13);
        }
    }
    return std::move(*image);
}

TEST(QImageBridge, WrappingSharesThePixels) {
    Image image = filled(PixelFormat::rgba16(AlphaMode::premultiplied), 5, 3);
    const QImage wrapped = qt::wrapAsQImage(image.view(), ColorTag::sRGB());
    ASSERT_FALSE(wrapped.isNull());
    EXPECT_EQ(wrapped.format(), QImage::Format_RGBA64_Premultiplied);
    // Equal addresses prove that nothing was copied, so the source image has to outlive the
    // wrapper. The row stride must be the image's own as well, or rows after the first would be
    // read from the wrong place.
    EXPECT_EQ(wrapped.constBits(), image.row(0));
    EXPECT_EQ(wrapped.bytesPerLine(), static_cast<qsizetype>(image.rowBytes()));
    EXPECT_EQ(wrapped.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // RGB 16-bit has no QImage format: it is not wrapped.
    EXPECT_TRUE(qt::wrapAsQImage(filled(PixelFormat::rgb16(), 2, 2).view()).isNull());
}

TEST(QImageBridge, CopiesWidenWhatQtCannotStore) {
    auto image = Image::create(2, 1, PixelFormat::rgb16());
    auto* row = image->rowAs<std::uint16_t>(0);
    // The second pixel is far above 255, so a detour through 8 bits would lose its exact values.
    const std::uint16_t values[6] = {1, 2, 3, 60000, 50000, 40000};
    std::copy(values, values + 6, row);
    const QImage copy = qt::toQImage(image->view(), ColorTag::rommRGB());
    ASSERT_EQ(copy.format(), QImage::Format_RGBX64);
    EXPECT_EQ(copy.pixelColor(1, 0).rgba64().red(), 60000);
    EXPECT_EQ(copy.pixelColor(1, 0).rgba64().blue(), 40000);
    // The source has no alpha channel; the fourth channel added by the widening must be filled as
    // opaque.
    EXPECT_EQ(copy.pixelColor(1, 0).rgba64().alpha(), 65535);
    EXPECT_EQ(copy.colorSpace(), QColorSpace(QColorSpace::ProPhotoRgb));
    image->rowAs<std::uint16_t>(0)[0] = 9;  // a copy: unchanged
    EXPECT_EQ(copy.pixelColor(0, 0).rgba64().red(), 1);
}

// Rendering straight into a QImage gives what toQImage gives for the rendered image, and a QImage of the same
// size and format handed in for reuse takes the pixels in its own memory, unless someone else shares it.
TEST(QImageBridge, LazyImagesRenderStraightIntoTheirQImage) {
    const ColorMap map{std::make_shared<const std::vector<std::array<std::uint16_t, 3>>>(
        std::vector<std::array<std::uint16_t, 3>>{{0, 500, 9000}, {65535, 30000, 100}})};
    for (PixelFormat format : {PixelFormat::rgb16(), PixelFormat::gray16(), PixelFormat::rgb8(),
                               PixelFormat(ChannelLayout::rgb, SampleType::f32)}) {
        SCOPED_TRACE(describe(format));
        const BandSourceRef source = Recipe::make(std::make_shared<const Image>(filled(format, 9, 5)), {map}, true);
        auto rendered = renderImage(*source);
        ASSERT_TRUE(rendered);
        const QImage expected = qt::toQImage(rendered->view(), rendered->colorTag());
        EXPECT_EQ(qt::renderToQImage(source), expected);
        if (format.sampleType == SampleType::f32) continue;  // float RGB goes through toQImage's widening

        // Size and format match the expected result, which is what lets the memory be reused.
        // Clearing it first means that the equality below can only come from fresh pixels.
        QImage reuse(9, 5, expected.format());
        reuse.fill(0);
        // constBits() is used because bits() may detach a shared QImage and so change the very
        // address being compared.
        const uchar* memory = reuse.constBits();
        const QImage again = qt::renderToQImage(source, &reuse);
        EXPECT_EQ(again, expected);
        EXPECT_EQ(again.constBits(), memory) << "the same memory";
        const QImage held = reuse;  // shared: the next render leaves it alone
        // The inverted recipe yields different pixels, so a render into the shared memory would
        // show up as a change in held. As held keeps the old block alive, a new allocation cannot
        // land on the same address by chance.
        const QImage third = qt::renderToQImage(Recipe::make(source, {InvertColors{}}), &reuse);
        EXPECT_NE(third.constBits(), memory);
        EXPECT_EQ(held, expected);
    }
    EXPECT_TRUE(qt::renderToQImage(nullptr).isNull());
}

TEST(QImageBridge, QImagesComeBackAsTheSamePixels) {
    for (PixelFormat format : {PixelFormat::gray8(), PixelFormat::gray16(), PixelFormat::rgb8(), PixelFormat::rgba8(),
                               PixelFormat::rgba16(AlphaMode::premultiplied)}) {
        // The pattern ignores the premultiplied rule that color stays at or below alpha: pixel 4
        // of row 0 has red bytes 224, 231 and alpha bytes 10, 17. The trip must therefore carry
        // the channels over bit for bit, without dividing by alpha on the way.
        Image image = filled(format, 7, 4);
        auto back = qt::imageFromQImage(qt::toQImage(image.view()));
        ASSERT_TRUE(back) << back.error().message;
        EXPECT_EQ(back->format(), format) << describe(format);
        for (int y = 0; y < 4; ++y) {
            EXPECT_EQ(std::memcmp(back->row(y), image.row(y), image.view().packedRowBytes()), 0) << describe(format);
        }
    }
    QImage argb(3, 3, QImage::Format_ARGB32);
    argb.fill(QColor(10, 20, 30, 255));
    auto converted = qt::imageFromQImage(argb);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->format(), PixelFormat::rgba8());
    // Four bytes a pixel: index 4 starts the second pixel and the next byte is its green, 20.
    EXPECT_EQ(converted->row(1)[4 + 1], 20);
    EXPECT_FALSE(qt::imageFromQImage(QImage()));
}

}  // namespace
