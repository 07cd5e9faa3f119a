// The eyedropper's samplers on real TIFF and PNG files (gray, RGB, alpha, a profile that is not sRGB), and the
// print road's small vocabulary: media types by number and printer model names.
#include "app/sheet/image_samplers.h"
#include "app/sheet/print_vocabulary.h"

#include "platform/files.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "tiff_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <unordered_set>

using namespace sheet;

namespace {

namespace fs = std::filesystem;

// A source that claims a size and never renders: samplers must refuse it before asking for rows.
class ClaimedSize : public imaging::BandSource {
public:
    ClaimedSize(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    imaging::PixelFormat format() const override { return imaging::PixelFormat::rgb8(); }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::sRGB(); }
    imaging::ImagingStatus renderRows(int, int, const imaging::MutableImageView&) const override {
        // Records the failure itself, because a sampler that turned the error below into an empty
        // result would otherwise pass unnoticed.
        ADD_FAILURE() << "rows were asked for";
        return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "no rows");
    }

private:
    int width_, height_;
};

class SamplerTest : public ::testing::Test {
protected:
    imaging::Image read(const fs::path& path) {
        auto image = imaging::readImageFile(path);
        EXPECT_TRUE(image) << path;
        return std::move(*image);
    }
    // The test framework builds a new fixture object for each test, so files with the same name in
    // two tests do not meet.
    platform::TemporaryDirectory folder{"samplers"};
};

TEST_F(SamplerTest, UnitPointsReadFromTheBottomLeftAndStopAtTheUnitSquare) {
    // Gray 3 × 2: top row 10 20 30, bottom row 40 50 60.
    tiff_fixture::Spec spec;
    spec.width = 3;
    spec.height = 2;
    spec.samples = 1;
    spec.photometric = PHOTOMETRIC_MINISBLACK;
    spec.data = {10, 20, 30, 40, 50, 60};
    tiff_fixture::write(folder.path() / "gray.tif", spec);
    const auto gray = GraySampler::make(read(folder.path() / "gray.tif"));
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->width, 3);
    EXPECT_EQ(gray->height, 2);
    // Rows are padded: three gray bytes take up a row of at least 16, so a pixel's address must be
    // worked out from bytesPerRow and not from the width. The padding of the last row counts in
    // the data size as well.
    EXPECT_EQ(gray->bytesPerRow % 16, 0u);
    EXPECT_EQ(gray->data.size(), gray->bytesPerRow * 2);
    struct Case {
        double x, y;
        std::optional<int> value;
    };
    const double nan = std::nan("");
    // The column is x × 3 and y counts from below: 0.34 × 3 = 1.02 is column 1, and 0.51 is in the
    // upper half, which gives 20. At exactly 1 the product would be one column too far, so the
    // last column answers, giving 30 at (1, 1). A point past either edge, however slightly, or one
    // that is not a number has no value.
    const Case cases[] = {
        {0, 0, 40},        {1, 1, 30},         {0.5, 0.25, 50}, {0.34, 0.51, 20}, {0.999, 0.4999, 60},
        {0.5, 1.0001, {}}, {-0.0001, 0.5, {}}, {1.5, 0.5, {}},  {nan, 0.5, {}},   {0.5, nan, {}},
    };
    for (const Case& c : cases) {
        const auto value = gray->valueAtUnit(c.x, c.y);
        ASSERT_EQ(value.has_value(), c.value.has_value()) << c.x << "," << c.y;
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value / 255.0) << c.x << "," << c.y;
        }
    }

    // One pixel answers for the whole square; white is 1 and (255, 255, 255).
    auto white = imaging::Image::create(1, 1, imaging::PixelFormat::rgb8());
    std::memset(white->row(0), 255, 3);
    ASSERT_TRUE(imaging::writePNG(folder.path() / "white.png", *white));
    const auto whiteGray = GraySampler::make(read(folder.path() / "white.png"));
    const auto whiteRGB = RGBSampler::make(read(folder.path() / "white.png"));
    ASSERT_TRUE(whiteGray && whiteRGB);
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5}, {0.0, 1.0}}) {
        EXPECT_EQ(whiteGray->valueAtUnit(x, y), 1.0);
        EXPECT_EQ(whiteRGB->valueAtUnit(x, y), (RGBSampler::RGB{255, 255, 255}));
    }
}

TEST_F(SamplerTest, ColourIsReadAsSRGBWithAlphaPremultiplied) {
    // Half-transparent red and opaque green, straight alpha in a PNG.
    auto rgba = imaging::Image::create(2, 1, imaging::PixelFormat::rgba8());
    const std::uint8_t pixels[8] = {255, 0, 0, 128, 0, 200, 0, 255};
    std::memcpy(rgba->row(0), pixels, 8);
    ASSERT_TRUE(imaging::writePNG(folder.path() / "alpha.png", *rgba));
    const auto rgb = RGBSampler::make(read(folder.path() / "alpha.png"));
    ASSERT_TRUE(rgb);
    // Red 255 at alpha 128 is held as 255 × 128 ÷ 255 = 128, while the opaque green keeps its 200.
    EXPECT_EQ(rgb->valueAtUnit(0.25, 0.5), (RGBSampler::RGB{128, 0, 0}));
    EXPECT_EQ(rgb->valueAtUnit(0.75, 0.5), (RGBSampler::RGB{0, 200, 0}));
    EXPECT_EQ(rgb->data[3], 128) << "alpha is kept";
    // Gray takes the translucent pixel over black.
    const auto gray = GraySampler::make(read(folder.path() / "alpha.png"));
    ASSERT_TRUE(gray);
    const auto red = gray->valueAtUnit(0.25, 0.5);
    const auto green = gray->valueAtUnit(0.75, 0.5);
    ASSERT_TRUE(red && green);
    // The order of the two is what counts here: red weighs less than green in gray, and this red
    // is also half covered. The check against 0 shows that the translucent pixel is dimmed and not
    // dropped.
    EXPECT_LT(*red, *green);
    EXPECT_GT(*red, 0);

    // A neutral ROMM RGB file (embedded profile, 16 bits): code 128 is darker in sRGB (≈ 146, not 128), and
    // gray γ2.2 of it ≈ 145. Little CMS on the same pixel gives the reference.
    auto romm = imaging::Image::create(1, 1, imaging::PixelFormat::rgb16(), imaging::ColorTag::rommRGB());
    // Multiplying by 257 widens an 8-bit code to 16 bits without changing its fraction, since
    // 65535 = 255 × 257.
    for (int c = 0; c < 3; ++c) romm->rowAs<std::uint16_t>(0)[c] = 128 * 257;
    ASSERT_TRUE(imaging::writeTIFF(folder.path() / "romm.tif", *romm));
    const imaging::Image file = read(folder.path() / "romm.tif");
    // The reference below is built from the profile bytes in the file, so the image must come back
    // with an embedded profile and not with a built-in tag.
    ASSERT_EQ(file.colorTag().kind(), imaging::ColorTag::Kind::icc);
    auto context = imaging::LcmsContext::create();
    auto input = imaging::IccProfile::fromBytes(context, file.colorTag().iccBytes());
    auto output = imaging::IccProfile::sRGB(context);
    auto transform = imaging::IccTransform::create(*input, TYPE_RGB_16, *output, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(transform);
    std::uint8_t reference[3];
    transform->transformPixels(file.row(0), reference, 1);
    // The reference is checked on its own first, so that a wrong reference and a sampler wrong in
    // the same way cannot agree unnoticed.
    EXPECT_NEAR(reference[0], 146, 1);
    const auto rommRGB = RGBSampler::make(file);
    const auto rommGray = GraySampler::make(file);
    ASSERT_TRUE(rommRGB && rommGray);
    const auto value = rommRGB->valueAtUnit(0.5, 0.5);
    ASSERT_TRUE(value);
    EXPECT_NEAR(value->red, reference[0], 1);
    // Equal channels must stay exactly equal, or a neutral gray would pick up a tint on the way to
    // sRGB.
    EXPECT_EQ(value->red, value->green);
    EXPECT_EQ(value->green, value->blue);
    EXPECT_NEAR(*rommGray->valueAtUnit(0.5, 0.5) * 255, 145, 1.5);
}

TEST_F(SamplerTest, ImagesWithoutPixelsOrTooLargeToCopyGiveNoSampler) {
    // INT_MAX × INT_MAX pixels at four bytes each overflow even signed 64 bits, and 100000 ×
    // 100000 pixels overflow 32 bits. A size check that multiplies in too narrow a type could wrap
    // round to a small number and go on to ask for rows.
    for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {-1, 5}, {INT_MAX, INT_MAX}, {100000, 100000}}) {
        EXPECT_FALSE(GraySampler::make(ClaimedSize(width, height))) << width << "x" << height;
        EXPECT_FALSE(RGBSampler::make(ClaimedSize(width, height))) << width << "x" << height;
    }
}

TEST(MediaType, NumbersAndJSONGoByCase) {
    struct Case {
        long long raw;
        std::optional<MediaType> type;
    };
    // These numbers are what the JSON form holds, so giving a case another number would change the
    // meaning of values already written. The numbers 4 and −1 lie just outside the range and must
    // come back empty rather than as some nearest type.
    const Case cases[] = {{0, MediaType::Gloss},      {1, MediaType::Matte}, {2, MediaType::Gravure},
                          {3, MediaType::DTPGravure}, {4, std::nullopt},     {-1, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(mediaTypeFromRawValue(c.raw), c.type) << c.raw;
        if (c.type) {
            EXPECT_EQ(rawValue(*c.type), c.raw);
            EXPECT_EQ(mediaTypeFromJson(mediaTypeToJson(*c.type), "blackInkType"), *c.type);
        }
    }
    EXPECT_EQ(platform::encodeJson(mediaTypeToJson(MediaType::Gravure)), "2");
    // JSON has one kind of number, so 2.0 is a whole number like 2. A value such as 2.5 is refused
    // and not rounded, and text is refused even when it spells a number or the name of a case.
    EXPECT_EQ(mediaTypeFromJson(platform::parseJson("2.0"), "blackInkType"), MediaType::Gravure);
    for (const char* bad : {"4", "-1", "2.5", "\"2\"", "\"Gravure\"", "null"})
        EXPECT_THROW(mediaTypeFromJson(platform::parseJson(bad), "blackInkType"), platform::JsonError) << bad;
    const std::unordered_set<MediaType> kinds{MediaType::Matte, MediaType::Matte, MediaType::Gloss};
    // Matte is given twice and counts once.
    EXPECT_EQ(kinds.size(), 2u);
}

TEST(PrinterModelNames, HoldsAFamilyAndItsModels) {
    PrinterModelNames family("SureColor P", {"P700", "P900"});
    // Name and list can both be changed after construction, and an addition goes behind the models
    // given at the start.
    family.supportedPrinters.push_back("P5000");
    family.name = "SureColor P series";
    EXPECT_EQ(family.name, "SureColor P series");
    EXPECT_EQ(family.supportedPrinters, (std::vector<std::string>{"P700", "P900", "P5000"}));
}

}  // namespace
