// Scan calibration without a window: the levels-and-gamma correction from three patches, the kernel's table and
// its pass over a 16-bit image, and the corrected scan written as PNG or TIFF and read back with libpng and
// libtiff.
#include "app/scantarget/scan_calibration.h"
#include "platform/files.h"
#include "platform/imaging/pixel_conversion.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

using namespace scan;
using namespace scantarget;

namespace {

// A 16-bit RGBA image whose every pixel is (code, code, code, alpha) with code running through `codes`.
imaging::Image codesImage(const std::vector<std::uint16_t>& codes, std::uint16_t alpha = 65535) {
    // The width is fixed at 37, so the height is the number of codes divided by 37, rounded up.
    // All 65536 codes need 1772 rows, and the last row holds only 9 of them. Pixels past the last
    // code are not written here, so a test must not compare them.
    const int width = 37;
    const int height = static_cast<int>((codes.size() + width - 1) / width);
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgba16(), imaging::ColorTag::sRGB());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        auto* p = image->rowAs<std::uint16_t>(static_cast<int>(i / width)) + 4 * (i % width);
        p[0] = p[1] = p[2] = codes[i];
        p[3] = alpha;
    }
    return std::move(*image);
}

// Goes from an sRGB code to linear luminance and then to CIE L*, with the formula spelled out here
// rather than taken from the code under test. Code 65535 gives Y = 1 and so L* = 116 − 16 = 100.
double lightnessOfCode(std::uint16_t code) {
    const double Y = ScanImaging::decodeSRGB(code / 65535.0);
    return Y > 0.008856 ? 116 * std::cbrt(Y) - 16 : 903.3 * Y;
}

// The opposite direction to lightnessOfCode, but through luminanceOfLightness, so it also depends
// on the code being tested. The result is rounded to a 16-bit code, which is why round trips need
// a small tolerance.
std::uint16_t codeOfLightness(double L) {
    return imaging::quantize16(ScanImaging::encodeSRGB(luminanceOfLightness(L)));
}

}  // namespace

// ---- the correction ----

TEST(ScanCalibration, ThreePatchesGiveTheLevelsAndGamma) {
    struct Case {
        const char* name;
        std::array<double, 3> measured, reference;
        LevelsParameters expected;
        double measuredMid, targetMid;
    };
    // Patches are ordered white, mid, black. For the first case, L* 14 gives ((14 + 16) / 116)³ =
    // 0.017298 and L* 92 gives 0.807044. The measured mid, L* 55, has Y = 0.229298, which lies
    // (0.229298 − 0.017298) / (0.807044 − 0.017298) = 0.268441 of the way between them. The target
    // mid is found likewise from the references, and gamma is ln 0.199933 / ln 0.268441 =
    // 1.224050.
    const Case cases[] = {
        {"Q-13 defaults",
         {92, 55, 14},
         {95, 50, 10},
         {0.017298, 0.807044, 0.011260, 0.876183, 1.224050},
         0.268441,
         0.199933},
        // L* 5 and 3 lie below the cube branch: (f − 16/116) / 7.787, not the cube's 0.005933.
        {"deep black", {92, 55, 5}, {95, 50, 3}, {0.005535, 0.807044, 0.003321, 0.876183, 1.233651}, NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationCorrection correction = calibrationCorrection(c.measured, c.reference);
        EXPECT_NEAR(correction.levels.inputBlack, c.expected.inputBlack, 5e-7);
        EXPECT_NEAR(correction.levels.inputWhite, c.expected.inputWhite, 5e-7);
        EXPECT_NEAR(correction.levels.outputBlack, c.expected.outputBlack, 5e-7);
        EXPECT_NEAR(correction.levels.outputWhite, c.expected.outputWhite, 5e-7);
        EXPECT_NEAR(correction.levels.gamma, c.expected.gamma, 5e-7);
        // NAN in a case means that no mid values are listed for it. The comparison has to be
        // skipped, because EXPECT_NEAR against NAN would fail.
        if (!std::isnan(c.measuredMid)) {
            EXPECT_NEAR(correction.measuredMid, c.measuredMid, 5e-7);
            EXPECT_NEAR(correction.targetMid, c.targetMid, 5e-7);
        }
    }
    // L* 8 is where the two branches meet: both give nearly the same Y on either side.
    EXPECT_NEAR(luminanceOfLightness(8 - 1e-9), luminanceOfLightness(8 + 1e-9), 1e-6);
}

TEST(ScanCalibration, GammaIsLimitedAndOneOutsideTheOpenUnitInterval) {
    struct Case {
        double measuredMid, targetMid, gamma;
    };
    // Gamma is ln(target) / ln(measured): 0.5 to 0.25 gives 2. For 0.9 to 0.5 the quotient is
    // about 6.6 and is held at 5; for 0.05 to 0.9 it is about 0.035 and is raised to 0.1. A mid
    // that is 0, 1, negative or NAN has no usable logarithm ratio, so gamma falls back to 1.
    const Case cases[] = {{0.9, 0.5, 5}, {0.05, 0.9, 0.1}, {0, 0.2, 1},   {1, 0.2, 1},    {-0.1, 0.2, 1},
                          {0.5, 0, 1},   {0.5, 1, 1},      {NAN, 0.5, 1}, {0.5, 0.25, 2}, {0.25, 0.5, 0.5}};
    for (const Case& c : cases)
        EXPECT_NEAR(calibrationGamma(c.measuredMid, c.targetMid), c.gamma, 1e-12)
            << c.measuredMid << " " << c.targetMid;
    // A mid read as dark as the black normalises to 0.
    EXPECT_EQ(calibrationCorrection({92, 14, 14}, {95, 50, 10}).levels.gamma, 1);
}

// ---- the kernel ----

TEST(LevelsKernel, ItsTableMapsTheMeasuredPatchesOntoTheirReferences) {
    const auto kernel = compileLevelsKernel();
    ASSERT_TRUE(kernel);
    // Neutral levels change no code at all.
    const auto identity = kernel->table({});
    // ASSERT ends the test at the first wrong code, where EXPECT could report up to 65536
    // failures.
    for (std::size_t code = 0; code < identity.size(); ++code) ASSERT_EQ(identity[code], code) << code;

    const LevelsParameters levels = calibrationCorrection({92, 55, 14}, {95, 50, 10}).levels;
    const auto table = kernel->table(levels);
    // Traced for the mid patch: L* 55 normalises to 0.268441, raised to 1.224050 that is 0.199933,
    // and scaled to the output range it is 0.011260 + 0.199933 × 0.864923 = 0.184187, which is L*
    // 50.
    for (const auto& [measured, reference] : {std::pair{92.0, 95.0}, {55.0, 50.0}, {14.0, 10.0}})
        EXPECT_NEAR(lightnessOfCode(table[codeOfLightness(measured)]), reference, 0.01) << measured;
    // Darker than the measured black is the reference black; lighter than the measured white its white.
    EXPECT_EQ(table[0], table[codeOfLightness(14)]);
    // Input is clamped to the measured range before gamma applies, so the table is flat beyond
    // both end patches.
    EXPECT_EQ(table[65535], table[codeOfLightness(92)]);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
}

TEST(LevelsKernel, AppliesItsTableToEveryRowAndKeepsAlpha) {
    const auto kernel = compileLevelsKernel();
    // Every possible 16-bit code occurs once, so the pass over the image is checked against each
    // entry of the table.
    std::vector<std::uint16_t> codes(65536);
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint16_t>(i);
    // An alpha that is neither 0 nor 65535 would reveal a pass that ran alpha through the table or
    // multiplied the colours by it.
    imaging::Image image = codesImage(codes, 12345);
    const LevelsParameters levels{0.02, 0.8, 0.01, 0.9, 1.3};
    const auto table = kernel->table(levels);
    ASSERT_TRUE((*kernel)(image, levels));
    EXPECT_EQ(image.format(), imaging::PixelFormat::rgba16());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The 37 repeats the width chosen in codesImage, and the two must change together or the
        // codes are looked up at the wrong pixels.
        const auto* p = image.rowAs<std::uint16_t>(static_cast<int>(i / 37)) + 4 * (i % 37);
        ASSERT_EQ(p[0], table[i]) << i;
        ASSERT_EQ(p[2], table[i]) << i;
        ASSERT_EQ(p[3], 12345) << i;
    }
    // Only straight 16-bit RGBA and finite levels with an input range are corrected; a refused image is untouched.
    auto eightBit = imaging::Image::create(4, 4, imaging::PixelFormat::rgba8());
    EXPECT_FALSE((*kernel)(*eightBit, levels));
    imaging::Image untouched = codesImage({100, 200});
    // Input black equals input white here, so normalising would divide by zero. The next call has
    // a valid range but a gamma of NAN.
    EXPECT_FALSE((*kernel)(untouched, {0.5, 0.5, 0, 1, 1}));
    EXPECT_FALSE((*kernel)(untouched, {0, 1, 0, 1, NAN}));
    // Sample 4 of the first row is the red of the second pixel, which codesImage set to 200.
    EXPECT_EQ(untouched.rowAs<std::uint16_t>(0)[4], 200);
}

// ---- saving ----

namespace {

// What the two readers report in common. The defaults stay in place when a file cannot be opened,
// so the checks on depth, channels and profile then fail instead of the reader crashing.
struct ReadBack {
    int bitsPerSample = 0;
    int channels = 0;
    bool hasProfile = false;
    std::vector<std::uint16_t> firstRow;
};

ReadBack readPNG(const std::filesystem::path& path) {
    ReadBack result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so it has to be set before the first
    // call that reads. The branch releases the structures and the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return result;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    result.bitsPerSample = png_get_bit_depth(png, info);
    result.channels = png_get_channels(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    result.hasProfile = png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && length > 0;
    // PNG stores 16-bit samples with the high byte first. The swap puts them in little-endian
    // order so that the bytes can be viewed as uint16_t below, and it must be requested before the
    // row is read.
    png_set_swap(png);
    std::vector<std::uint8_t> row(png_get_rowbytes(png, info));
    png_read_row(png, row.data(), nullptr);
    result.firstRow.assign(reinterpret_cast<std::uint16_t*>(row.data()),
                           reinterpret_cast<std::uint16_t*>(row.data() + row.size()));
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

ReadBack readTIFF(const std::filesystem::path& path) {
    ReadBack result;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return result;
    // TIFFGetField writes through untyped variable arguments, and these two tags are 16-bit. The
    // variables must have exactly that type, so the int fields of the result are filled
    // afterwards.
    std::uint16_t bits = 0, samples = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    result.bitsPerSample = bits;
    result.channels = samples;
    std::uint32_t length = 0;
    void* profile = nullptr;
    // The profile pointer refers to memory owned by the open TIFF, so it must not be used after
    // TIFFClose. Only its presence and length are looked at.
    result.hasProfile = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &profile) == 1 && length > 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    // libtiff itself converts 16-bit samples to the machine's byte order, so no counterpart to
    // png_set_swap is needed.
    TIFFReadScanline(tif, row.data(), 0);
    result.firstRow.assign(reinterpret_cast<std::uint16_t*>(row.data()),
                           reinterpret_cast<std::uint16_t*>(row.data() + row.size()));
    TIFFClose(tif);
    return result;
}

bool startsWith(const std::filesystem::path& path, std::string_view magic) {
    return testing_support::readText(path).starts_with(magic);
}

}  // namespace

TEST(CorrectedScan, IsWrittenAsSixteenBitRGBAWithTheSRGBProfileAsPNGOrTIFFByItsName) {
    testing_support::IsolatedHome home;
    const ScanImageRef image = ScanImage::make(codesImage({0, 1000, 30000, 65535}));
    struct Case {
        const char* name;
        imaging::ImageFileFormat format;
    };
    // The suffix is matched without regard to case, and anything other than PNG, including .jpg or
    // no suffix at all, becomes TIFF.
    const Case cases[] = {{"x.PNG", imaging::ImageFileFormat::png},  {"x.png", imaging::ImageFileFormat::png},
                          {"x.tif", imaging::ImageFileFormat::tiff}, {"x.tiff", imaging::ImageFileFormat::tiff},
                          {"x.jpg", imaging::ImageFileFormat::tiff}, {"x", imaging::ImageFileFormat::tiff}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(correctedScanFormat(c.name), c.format);
        const auto path = home.home() / c.name;
        ASSERT_EQ(writeCorrectedScan(*image, path), std::nullopt);
        const bool png = c.format == imaging::ImageFileFormat::png;
        // The TIFF signature ends in a zero byte, so its length is given explicitly; otherwise the
        // string_view would stop after three characters.
        EXPECT_TRUE(startsWith(path, png ? std::string_view("\x89PNG") : std::string_view("II*\0", 4)));
        const ReadBack back = png ? readPNG(path) : readTIFF(path);
        EXPECT_EQ(back.bitsPerSample, 16);
        EXPECT_EQ(back.channels, 4);
        EXPECT_TRUE(back.hasProfile);
        // Four pixels of four samples are compared. The size must be asserted first, because the
        // iterators below would otherwise run past the end of a short row. The rest of the
        // 37-pixel row was never set.
        ASSERT_GE(back.firstRow.size(), 16u);
        EXPECT_EQ(std::vector<std::uint16_t>(back.firstRow.begin(), back.firstRow.begin() + 16),
                  (std::vector<std::uint16_t>{0, 0, 0, 65535, 1000, 1000, 1000, 65535, 30000, 30000, 30000, 65535,
                                              65535, 65535, 65535, 65535}));
    }
}

TEST(CorrectedScan, FailuresSayWhetherTheFileCouldNotBeCreatedOrWritten) {
    testing_support::IsolatedHome home;
    const ScanImageRef image = ScanImage::make(codesImage({1, 2, 3}));
    // A folder that takes no new file.
    const auto locked = home.home() / "locked";
    std::filesystem::create_directories(locked);
    // The old file has to be written before the folder loses its write permission, and its text
    // later shows that the failed save left it alone.
    testing_support::writeText(locked / "kept.tif", "old");
    ::chmod(locked.c_str(), 0555);
    // Root may write despite mode 0555, so the expectations apply only where the folder really
    // refuses.
    if (::access(locked.c_str(), W_OK) != 0) {
        EXPECT_EQ(writeCorrectedScan(*image, locked / "kept.tif"), "kept.tif could not be created.");
        EXPECT_EQ(testing_support::readText(locked / "kept.tif"), "old");
    }
    ::chmod(locked.c_str(), 0755);
    // A missing parent folder is not created on the way; the save fails, and the message names
    // only the file, not its path.
    EXPECT_EQ(writeCorrectedScan(*image, home.home() / "missing" / "x.png"), "x.png could not be created.");
    // A folder in the way of the name: the file is made beside it but cannot take its place.
    std::filesystem::create_directories(home.home() / "taken.png");
    EXPECT_EQ(writeCorrectedScan(*image, home.home() / "taken.png"), "taken.png could not be written.");
    EXPECT_TRUE(std::filesystem::is_directory(home.home() / "taken.png"));
    // Nothing is left behind beside the targets.
    for (const auto& entry : std::filesystem::directory_iterator(home.home()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".taken.png")) << entry.path();
    // An image without pixels cannot be rendered.
    EXPECT_EQ(writeCorrectedScan(*ScanImage::unbounded(), home.home() / "x.tif"),
              "The corrected image could not be rendered.");
}
