// The sheet renderer over real 16-bit TIFF sources read through the source-image cache: the tone paths, the
// fitting of tiles on whole pixels, progress, the log lines and probe, cancellation, calibration sheets and the
// bad input a sheet can carry.
#include "app/sheet/sheet_composition.h"
#include "app/sheet/sheet_renderer.h"

#include "platform/imaging/icc.h"
#include "platform/imaging/parallel.h"
#include "platform/printing/pdf_page.h"
#include "platform/system_log.h"

#include "tests/app/sheet/sheet_render_support.h"

#include "support/icc_test_profiles.h"
#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

using namespace base;
using namespace sheet;

using imaging::Image;
using imaging::PixelFormat;
using imaging::PixelRect;
using namespace sheetrender;

namespace {

using Reports = std::vector<std::pair<std::string, double>>;

// Collects what a render reports, in order, so a test can compare whole sequences. The callback
// holds a pointer to this object, so a Recorder must outlive every render it is passed to. Reports
// accumulate, so a test that checks one render's sequence gives that render a fresh Recorder.
struct Recorder {
    Reports reports;
    std::mutex lock;
    SheetRenderer::Progress callback() {
        return [this](const std::string& message, double fraction) {
            // Guards the append in case reports arrive from more than one thread. The tests read
            // `reports` without this lock, which is sound once the render has returned.
            std::lock_guard guard(lock);
            reports.emplace_back(message, fraction);
        };
    }
    // Drops the fractions, for tests that check which steps ran and in what order but not how far
    // along each one was.
    std::vector<std::string> messages() {
        std::vector<std::string> result;
        for (const auto& r : reports) result.push_back(r.first);
        return result;
    }
};

// Searching backwards from position 0 can match at the very start alone, so a prefix deeper inside
// a message does not count. Matches keep their logged order, which lets a test compare a whole
// list; with no match the result is empty.
std::vector<std::string> linesStartingWith(const platform::SystemLogCapture& capture, std::string_view prefix) {
    std::vector<std::string> result;
    for (const auto& m : capture.messages()) {
        if (m.rfind(prefix, 0) == 0) result.push_back(m);
    }
    return result;
}

// The page value a gray sheet gives for a tone `v` in the sRGB encoding.
double grayPageValue(double v) { return sheetcomposition::gamma22FromSRGB(v); }

// An RGB printer profile with primaries well inside sRGB's, so a conversion to it visibly changes colours.
std::vector<std::uint8_t> narrowRGBProfile(bool claimCMYK = false) {
    // Each entry is chromaticity x and y followed by luminance. Red, for example, sits at (0.55,
    // 0.33) where sRGB has (0.64, 0.33).
    const cmsCIExyYTRIPLE primaries{{0.55, 0.33, 1}, {0.32, 0.5, 1}, {0.2, 0.15, 1}};
    if (!claimCMYK) return testing_support::rgbProfileBytes(primaries, 2.2);
    // The chromaticity of D50, the white that ICC profiles are referred to.
    const cmsCIExyY white{0.3457, 0.3585, 1};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    // Little CMS stores its own copy of the curve in the profile. The single curve that fills all
    // three slots is therefore freed once, and not once per channel.
    cmsFreeToneCurve(gamma);
    // Changes the colour space signature in the header and nothing else: the profile still holds
    // RGB primaries and curves but declares itself CMYK, so a check of the header has something to
    // refuse.
    cmsSetColorSpace(profile, cmsSigCmykData);
    return testing_support::iccBytes(profile);
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the function returns. Binary mode keeps bytes that look like line ends from
// being translated.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Stands in for the calibration render. A test sets `result` to choose the bitmap handed out, or
// leaves it empty for a render that yields nothing, and reads `calls` to learn whether the
// renderer got this far at all.
class FakeCalibration : public CalibrationSheetRendering {
public:
    std::optional<Image> result;
    int calls = 0;
    std::optional<Image> renderCalibrationSheet(const SheetDocument&, double) override {
        ++calls;
        if (!result) return std::nullopt;
        // Hands out a clone so that `result` stays in place and can serve further calls. A clone
        // that fails is reported as no bitmap.
        auto copy = result->clone();
        return copy ? std::optional(std::move(*copy)) : std::nullopt;
    }
};

// Builds an opaque page whose top `blackRows` rows are black and the rest white: rgba8(100, 100,
// 30) is black in rows 0 to 29, and 0 black rows gives a plain white page.
Image rgba8(int width, int height, int blackRows) {
    auto image = Image::create(width, height, PixelFormat::rgba8());
    for (int y = 0; y < height; ++y) {
        auto* row = image->row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = y < blackRows ? 0 : 255;
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            row[4 * x + 3] = 255;
        }
    }
    return std::move(*image);
}

// GoogleTest constructs a new fixture for each test, so source files, cache and captured log lines
// do not carry over from one test to the next. Within one test the log keeps growing across
// renders unless it is cleared.
class SheetRendererTest : public ::testing::Test {
protected:
    Sources sources;
    platform::SystemLogCapture log;
};

}  // namespace

TEST_F(SheetRendererTest, SheetWithoutImagesIsACleanWhitePage) {
    const SheetDocument document = blankSheet(100, 50);
    SheetRenderer renderer(sources.cache);
    Recorder progress;
    // At 72 dpi one point is one pixel, so the 100 by 50 point sheet becomes a bitmap of 100 by 50
    // and page coordinates can be read as pixel coordinates. Many tests below rely on this.
    const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, progress.callback(), 72);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->format(), PixelFormat::gray16());
    EXPECT_EQ(page->colorTag(), imaging::ColorTag::grayGamma22());
    // An empty rectangle from darkBounds means that no dark pixel was found anywhere on the page.
    EXPECT_EQ(darkBounds(*page, {0, 0, 100, 50}), PixelRect{});
    EXPECT_EQ(sample(*page, 0, 0), 1.0);
    ASSERT_TRUE(renderer.lastProbe);
    EXPECT_EQ(renderer.lastProbe->blackRowFraction, 0);

    EXPECT_EQ(progress.reports.front(), (std::pair<std::string, double>{"Compositing…", 0.02}));
    EXPECT_EQ(progress.reports.back(), (std::pair<std::string, double>{"Done", 1.0}));
    // With no overlay to draw, the last rendering report, at 0.9, comes directly before "Done".
    EXPECT_EQ(progress.reports[progress.reports.size() - 2], (std::pair<std::string, double>{"Rendering sheet…", 0.9}));

    // The flat-row check looks inside image frames, and this sheet has none, so it writes no line.
    EXPECT_TRUE(linesStartingWith(log, "renderFinalSheet: render").empty());  // no flat-row line
    // 5000 pixels are far below a million, hence "0 Mpx". The comparison is against the whole
    // list, so any further line with this prefix would fail the test.
    EXPECT_EQ(linesStartingWith(log, "renderFinalSheet: "),
              std::vector<std::string>{"renderFinalSheet: 100x50 (0 Mpx, 16-bit) — black 0.0% — clean"});
    const auto memory = linesStartingWith(log, "memory: ");
    // The three memory lines mark the stages of a render in order. Their beginnings alone are
    // compared, because the text after the dash depends on the process.
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_EQ(memory[0].rfind("memory: render start — ", 0), 0u);
    EXPECT_EQ(memory[1].rfind("memory: sheet CIImage composed — ", 0), 0u);
    EXPECT_EQ(memory[2].rfind("memory: render complete — ", 0), 0u);
}

TEST_F(SheetRendererTest, LetterPageAtPrintResolutionReportsItsSizeOverlayAndProgress) {
    // US Letter in points. At 720 dpi each point is 10 pixels, giving 6120 by 7920, or 48.47
    // million pixels, logged as 48 Mpx.
    SheetDocument document = blankSheet(612, 792);
    document.layout.showProfileLabels = true;  // an overlay, though nothing to label
    SheetRenderer renderer(sources.cache);
    Recorder progress;
    const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, progress.callback(), 720);
    ASSERT_TRUE(page);
    EXPECT_EQ(linesStartingWith(log, "renderFinalSheet: "),
              std::vector<std::string>{
                  "renderFinalSheet: 6120x7920 (48 Mpx, 16-bit, overlays drawn in place) — black 0.0% — clean"});
    // Compositing, one report per band rising to 0.9, the overlay, Done.
    const auto& r = progress.reports;
    // Guarantees the opening report, at least two bands, the overlay and "Done", so the indexing
    // from both ends below stays in range.
    ASSERT_GE(r.size(), 5u);
    EXPECT_EQ(r.front().first, "Compositing…");
    // The first band has to report more than 0.05, and each later band more than the one before
    // it.
    double last = 0.05;
    std::size_t bands = 0;
    // Walks the band reports alone: index 0 is the opening report and the last two are the overlay
    // and "Done". Writing the bound as i + 2 avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 2 < r.size(); ++i) {
        EXPECT_EQ(r[i].first, "Rendering sheet…");
        EXPECT_GT(r[i].second, last);
        last = r[i].second;
        ++bands;
    }
    // A row of 6120 pixels at 8 bytes each takes 48960 bytes, so 1370 rows fit into 64 MiB. 7920
    // rows then make five full bands and a sixth of 1070 rows. A change of band size or working
    // pixel format changes this count.
    EXPECT_EQ(bands, 6u);  // 1370-row bands of 64 MiB
    EXPECT_DOUBLE_EQ(last, 0.9);
    EXPECT_EQ(r[r.size() - 2], (std::pair<std::string, double>{"Drawing marks and labels…", 0.92}));
    EXPECT_EQ(r.back(), (std::pair<std::string, double>{"Done", 1.0}));
}

TEST_F(SheetRendererTest, CurveIsFlippedWhenItsDomainDiffersFromTheProcess) {
    // Three stripes of 8 pixels: black, mid-gray (0.5 in the sRGB encoding) and white, placed at natural size.
    const auto file = sources.write("stripes.tif", rgb16(24, 8, [](int x, int) {
        const std::uint16_t v = x < 8 ? 0 : x < 16 ? 32768 : 65535;
        return std::array<std::uint16_t, 3>{v, v, v};
    }));
    // A sheet exactly as large as the source, so each stripe keeps its 8 columns and nothing is
    // resampled.
    SheetDocument document = blankSheet(24, 8);
    document.images.push_back(placed(file, PageRect(0, 0, 24, 8)));
    struct Case {
        std::optional<CorrectionDomain> domain;
        ProcessKind process;
        double black, mid, white;  // expected tones in the sRGB encoding
    };
    // Stored curve 0, 20, 100; flipped: 0, 80, 100. A negative maps the inverted tone through the curve.
    const std::vector<Case> cases = {
        {std::nullopt, ProcessKind::negative, 1, 0.2, 0},
        {CorrectionDomain::negative, ProcessKind::negative, 1, 0.2, 0},
        {std::nullopt, ProcessKind::positive, 0, 0.8, 1},
        {CorrectionDomain::positive, ProcessKind::positive, 0, 0.2, 1},
        {CorrectionDomain::positive, ProcessKind::negative, 1, 0.8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.process)) + " " +
                     (c.domain ? std::to_string(static_cast<int>(*c.domain)) : "absent"));
        TileProfile profile;
        profile.curve = {0, 20, 100};
        profile.curveDomain = c.domain;
        profile.processKind = c.process;
        document.images[0].profile = profile;
        SheetRenderer renderer(sources.cache);
        const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
        ASSERT_TRUE(page);
        // Columns 4, 12 and 20 lie in the middle of the three stripes, clear of their edges. The
        // middle tone has a wider tolerance: it sits on the bend of the curve, and 32768 of 65535
        // is slightly more than one half.
        EXPECT_NEAR(sample(*page, 4, 4), grayPageValue(c.black), 0.002);
        EXPECT_NEAR(sample(*page, 12, 4), grayPageValue(c.mid), 0.01);
        EXPECT_NEAR(sample(*page, 20, 4), grayPageValue(c.white), 0.002);
    }
}

// One value or none defines no curve to interpolate. Applying the lone 5 as a constant would give
// a tone near 0.05, whereas the test expects the mid-gray to come through unchanged.
TEST_F(SheetRendererTest, CurvesOfFewerThanTwoValuesApplyNoCorrection) {
    const auto file = sources.write("mid.tif", solidRGB16(8, 8, 32768));
    SheetDocument document = blankSheet(8, 8);
    document.images.push_back(placed(file, PageRect(0, 0, 8, 8)));
    for (const std::vector<double>& curve : {std::vector<double>{}, std::vector<double>{5}}) {
        TileProfile profile;
        profile.curve = curve;
        document.images[0].profile = profile;
        SheetRenderer renderer(sources.cache);
        const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
        ASSERT_TRUE(page);
        // Mid-gray is its own inverse to within the tolerance, so the expected value is the same
        // whether or not the process inverts the tile.
        EXPECT_NEAR(sample(*page, 4, 4), grayPageValue(0.5), 0.002) << curve.size();
    }
}

TEST_F(SheetRendererTest, RipPositiveIsLuminanceGrayWithoutCurveMirroredOnlyWhenAsked) {
    // Red on the left half, white on the right: the luminance of red is 0.2126 in the sRGB encoding.
    const auto file = sources.write("red.tif", rgb16(16, 8, [](int x, int) {
        return x < 8 ? std::array<std::uint16_t, 3>{65535, 0, 0} : std::array<std::uint16_t, 3>{65535, 65535, 65535};
    }));
    SheetDocument document = blankSheet(16, 8);
    document.layout.outputMode = SheetOutputMode::qtrPositive;
    document.layout.mirrorDefault = true;  // not consulted for positives
    TileProfile profile;
    // A curve that would visibly move the 0.2126 of red if it were applied. It is set both as the
    // sheet's default and on the tile, so the test covers both ways by which it could reach the
    // pixels.
    profile.curve = {0, 5, 100};
    profile.curveDomain = CorrectionDomain::positive;
    document.defaultProfile = profile;
    document.images.push_back(placed(file, PageRect(0, 0, 16, 8)));
    document.images[0].profile = profile;

    SheetRenderer renderer(sources.cache);
    auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->format(), PixelFormat::gray16());
    EXPECT_NEAR(sample(*page, 2, 4), grayPageValue(0.2126), 0.002);
    EXPECT_NEAR(sample(*page, 12, 4), 1.0, 0.0001);

    // The one setting changed between the two renders. The gray of red then moves from column 2 to
    // column 12, with white taking its place.
    document.layout.mirrorPositive = true;
    page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(page);
    EXPECT_NEAR(sample(*page, 2, 4), 1.0, 0.0001);
    EXPECT_NEAR(sample(*page, 12, 4), grayPageValue(0.2126), 0.002);
}

// Full-scale and empty channels of an 8-bit photograph keep their values on a colour page, whichever output mode
// prints the positive, at 8 and at 16 bits.
TEST_F(SheetRendererTest, AColourPageKeepsFullScaleAndEmptyChannels) {
    auto image = Image::create(4, 1, PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    // White, pure blue, pure red, and one pixel with values close to both ends of the range, where
    // a clamp or a rounding slip would show.
    const std::uint8_t values[4][3] = {{255, 255, 255}, {0, 0, 255}, {255, 0, 0}, {12, 254, 1}};
    for (int x = 0; x < 4; ++x) std::copy(values[x], values[x] + 3, image->rowAs<std::uint8_t>(0) + 3 * x);
    const auto file = sources.write("full scale.tif", *image);
    for (const SheetOutputMode mode : {SheetOutputMode::positivePrint, SheetOutputMode::qtrPositive})
        for (const int bits : {8, 16}) {
            SCOPED_TRACE(std::string(rawValue(mode)) + " " + std::to_string(bits));
            SheetDocument document = blankSheet(4, 1);
            document.layout.outputMode = mode;
            document.layout.pixelColorMode = PixelColorMode::printerManagedRGB;
            document.images.push_back(placed(file, PageRect(0, 0, 4, 1)));
            SheetRenderer renderer(sources.cache);
            const auto page = renderer.renderFinalSheet(document, bits, std::nullopt, {}, 72);
            ASSERT_TRUE(page);
            // The tolerance is half an 8-bit step. On an 8-bit page the neighbouring code is a
            // full step away, so nothing but the exact source value passes; on a 16-bit page it
            // allows small conversion error.
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(sample(*page, x, 0, c), values[x][c] / 255.0, 0.5 / 255) << x << " " << c;
        }
}

// An RGB print renders in sRGB, or through the printer profile it names; a named profile that cannot be used gives
// no page and says why, never the sRGB page in its place.
TEST_F(SheetRendererTest, ColourPrintsRenderInSRGBOrThePrinterProfileAndRefuseAProfileThatCannotBeUsed) {
    // Red rises with x and green with y, both reaching 60000 at most, while blue is constant. Each
    // pixel has its own colour, so a shift or a conversion changes sampled values.
    const auto file = sources.write("colour.tif", rgb16(16, 16, [](int x, int y) {
        return std::array<std::uint16_t, 3>{static_cast<std::uint16_t>(x * 4000), static_cast<std::uint16_t>(y * 4000),
                                            40000};
    }));
    SheetDocument document = blankSheet(32, 32);
    document.layout.outputMode = SheetOutputMode::positivePrint;
    document.layout.pixelColorMode = PixelColorMode::printerManagedRGB;
    document.layout.borderInches = 1.0 / 72;  // one point of border
    // At 72 dpi the picture covers columns and rows 8 to 23. The one-pixel border therefore runs
    // through column 7, which is sampled at row 16, halfway down the side.
    document.images.push_back(placed(file, PageRect(8, 8, 16, 16)));

    SheetRenderer renderer(sources.cache);
    Recorder progress;
    const auto srgb = renderer.renderFinalSheet(document, 16, std::nullopt, progress.callback(), 72);
    ASSERT_TRUE(srgb);
    EXPECT_EQ(srgb->format().layout, imaging::ChannelLayout::rgba);
    EXPECT_EQ(srgb->colorTag(), imaging::ColorTag::sRGB());
    // A colour page reports the same message on both sides of the overlay step: the picture at 0.1
    // and a second colour step at 0.9, after the marks and labels.
    EXPECT_EQ(progress.messages(), (std::vector<std::string>{"Compositing…", "Rendering color…",
                                                             "Drawing marks and labels…", "Rendering color…", "Done"}));
    EXPECT_EQ(progress.reports[1].second, 0.1);
    EXPECT_EQ(progress.reports[3].second, 0.9);
    // The border pixel is opaque black.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(sample(*srgb, 7, 16, c), 0.0);
    EXPECT_EQ(sample(*srgb, 7, 16, 3), 1.0);

    // Application-managed colour without a profile chosen renders the sRGB page, and says nothing.
    const auto folder = sources.folder.path();
    document.layout.pixelColorMode = PixelColorMode::appManagedRGB;
    const auto unprofiled = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(unprofiled);
    EXPECT_EQ(renderer.lastFailure, std::nullopt);
    // Equal row lengths are required first, because the comparison below reads 32 rows, the full
    // page height, from both bitmaps using the row length of one.
    ASSERT_EQ(unprofiled->rowBytes(), srgb->rowBytes());
    EXPECT_EQ(std::memcmp(unprofiled->row(0), srgb->row(0), srgb->rowBytes() * 32), 0);

    // A chosen profile that cannot be used gives no page, and its name and why.
    writeBytes(folder / "gray.icc", testing_support::grayProfileBytes(2.2));
    // Built from RGB data with a CMYK header, so the refusal expected below rests on the colour
    // space the profile declares.
    writeBytes(folder / "cmyk.icc", narrowRGBProfile(true));
    writeBytes(folder / "text.icc", {'n', 'o', 't', ' ', 'i', 'c', 'c'});
    // The profiles are turned down for different reasons: the file cannot be opened, its colour
    // space is not RGB, or its bytes are not an ICC profile. The text is compared in full,
    // including the file name without its folder.
    const std::pair<const char*, std::string> refused[] = {
        {"missing.icc", "missing.icc: the profile cannot be read (No such file or directory)"},
        {"gray.icc", "gray.icc: not an RGB printer profile (color space GRAY, device class display)"},
        {"cmyk.icc", "cmyk.icc: not an RGB printer profile (color space CMYK, device class display)"},
        {"text.icc", "text.icc: not an RGB printer profile (not an ICC profile)"},
    };
    for (const auto& [name, reason] : refused) {
        SCOPED_TRACE(name);
        document.layout.colorProfilePath = (folder / name).string();
        Recorder refusal;
        EXPECT_FALSE(renderer.renderFinalSheet(document, 16, std::nullopt, refusal.callback(), 72));
        EXPECT_EQ(renderer.lastFailure, reason);
        // The same renderer has already produced good pages, so an empty probe shows that a
        // refused render clears what the previous one left.
        EXPECT_FALSE(renderer.lastProbe.has_value());
        // The refusal comes after compositing has been announced but before any colour step, and
        // "Done" is not reported for it.
        EXPECT_EQ(refusal.messages(), std::vector<std::string>{"Compositing…"});
    }

    // A real RGB printer profile converts the picture; the overlay stays device black.
    const auto narrow = narrowRGBProfile();
    writeBytes(folder / "narrow.icc", narrow);
    document.layout.colorProfilePath = (folder / "narrow.icc").string();
    // Both depths have to carry the printer profile itself as their colour tag, since the numbers
    // in the bitmap mean nothing without it.
    for (const int bits : {16, 8}) {
        const auto managed = renderer.renderFinalSheet(document, bits, std::nullopt, {}, 72);
        ASSERT_TRUE(managed);
        EXPECT_EQ(managed->colorTag(), imaging::ColorTag::icc(narrow));
        EXPECT_EQ(managed->format().sampleType, bits == 16 ? imaging::SampleType::u16 : imaging::SampleType::u8);
        // The border pixel is still zero in every channel in the numbers of the printer profile.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(sample(*managed, 7, 16, c), 0.0);
        // Sums the change over the three channels at page pixel (20, 12), which is picture pixel
        // (12, 4): red 48000, green 16000, blue 40000. A saturated colour like this needs clearly
        // different numbers in the narrower space; an unconverted page would give a sum near 0.
        double difference = 0;
        for (int c = 0; c < 3; ++c) difference += std::abs(sample(*managed, 20, 12, c) - sample(*srgb, 20, 12, c));
        EXPECT_GT(difference, 0.05);
        // A page that succeeds also clears the failure text left by the refused profiles.
        EXPECT_EQ(renderer.lastFailure, std::nullopt);
    }
}

// Exercises the fitting step by itself. The tile keeps its proportions, is centred in the frame,
// and then has its origin rounded to a whole pixel.
TEST_F(SheetRendererTest, TilesLandOnWholePixelsAndNearUnitScalesAreNotResampled) {
    auto tile = std::make_shared<Image>(solidRGB16(10, 10, 1000));
    struct Case {
        PageRect rect;
        std::optional<std::array<long long, 4>> expected;  // x, y, width, height
    };
    const double nan = std::nan("");
    // Halves round away from zero: 10.5 gives 11 and -10.5 gives -11. In a 20 by 10 frame the
    // scale is the smaller of 2 and 1, and the spare 10 columns are split, so x is 5. In a 5 by 8
    // frame the scale is 0.5, the tile becomes 5 by 5, and the offset of 1.5 rounds to 2. Frames
    // with no width, or with NaN or infinite numbers, give no tile.
    const std::vector<Case> cases = {
        {PageRect(0, 0, 10.0005, 10.0005), std::array<long long, 4>{0, 0, 10, 10}},
        {PageRect(10.5, 20.5, 10, 10), std::array<long long, 4>{11, 21, 10, 10}},
        {PageRect(-10.5, -3.5, 10, 10), std::array<long long, 4>{-11, -4, 10, 10}},
        {PageRect(2.4, 0.6, 10, 10), std::array<long long, 4>{2, 1, 10, 10}},
        {PageRect(0, 0, 20, 10), std::array<long long, 4>{5, 0, 10, 10}},
        {PageRect(0, 0, 5, 8), std::array<long long, 4>{0, 2, 5, 5}},
        {PageRect(0, 0, 0, 10), std::nullopt},
        // A rectangle of negative height is the rectangle below its origin.
        {PageRect(0, 0, 10, -1), std::array<long long, 4>{5, -1, 1, 1}},
        {PageRect(nan, 0, 10, 10), std::nullopt},
        {PageRect(0, 0, std::numeric_limits<double>::infinity(), 10), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rect.origin.x) + " " + std::to_string(c.rect.size.width));
        const auto fitted = SheetRenderer::lanczosFit(tile, c.rect);
        // Has to stop the test on a mismatch, because the lines below dereference both optionals
        // once the fitted one is known to be set.
        ASSERT_EQ(fitted.has_value(), c.expected.has_value());
        if (!fitted) continue;
        EXPECT_EQ((std::array<long long, 4>{fitted->x, fitted->y, fitted->image->width(), fitted->image->height()}),
                  *c.expected);
    }
    // Compares pointers, not pixels: at a scale of 1.00005 the shared tile is returned as it is,
    // without a copy.
    EXPECT_EQ(SheetRenderer::lanczosFit(tile, PageRect(0, 0, 10.0005, 10.0005))->image, tile);  // the tile itself
    EXPECT_FALSE(SheetRenderer::lanczosFit(nullptr, PageRect(0, 0, 10, 10)));
}

TEST_F(SheetRendererTest, TileAtNearlyItsNaturalSizeIsCopiedPixelForPixel) {
    // Noise, so any resampling or half-pixel shift changes values.
    std::uint32_t state = 12345;
    const Image noise = rgb16(9, 7, [&](int, int) {
        std::array<std::uint16_t, 3> c{};
        // A linear congruential generator with a fixed start, so each run gets the same pixels.
        // The upper 16 bits are taken because the lower bits of such a generator repeat after
        // short periods.
        for (auto& v : c) v = static_cast<std::uint16_t>((state = state * 1664525u + 1013904223u) >> 16);
        return c;
    });
    const auto file = sources.write("noise.tif", noise, false);
    SheetDocument document = blankSheet(20, 20);
    document.layout.outputMode = SheetOutputMode::positivePrint;
    document.layout.pixelColorMode = PixelColorMode::printerManagedRGB;
    // Scale 1.00005; the frame's origin at (3.5, 4.4) puts the tile at pixel (4, 4), y upward.
    document.images.push_back(placed(file, PageRect(3.5, 4.4, 9 * 1.00005, 7 * 1.00005)));
    SheetRenderer renderer(sources.cache);
    const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(page);
    // Page coordinates run upward while bitmap rows run downward. A tile whose bottom is 4 pixels
    // above the bottom edge of a 20-row page, and which is 7 rows high, starts at row 9.
    const int top = 20 - 4 - 7;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The page has four samples per pixel and the source three, hence the two strides.
                // Equality is exact, so the values must also survive the way into the working
                // encoding and back without losing a bit.
                ASSERT_EQ(page->rowAs<std::uint16_t>(top + y)[(4 + x) * 4 + c], noise.rowAs<std::uint16_t>(y)[x * 3 + c])
                    << x << "," << y;
            }
        }
    }
    // Column 3 touches the left edge of the tile. A tile blended across pixel edges, as a
    // half-pixel position would need, would leave this pixel short of pure white.
    EXPECT_EQ(sample(*page, 3, top, 0), 1.0);  // white paper left of the tile
}

TEST_F(SheetRendererTest, ResampledPageIsTheSameWhateverTheThreadCount) {
    const auto file = sources.write("ramp.tif", rgb16(300, 200, [](int x, int y) {
        const auto v = static_cast<std::uint16_t>((x * 211 + y * 97) % 65536);
        return std::array<std::uint16_t, 3>{v, static_cast<std::uint16_t>(v / 2), 20000};
    }));
    SheetDocument document = blankSheet(100, 300);
    // At 144 dpi the frame is 180 by 560 pixels, and the width limits the scale. The picture comes
    // out 180 by 120 pixels in the middle of the frame, so the resampler has real work to do in
    // both directions.
    document.images.push_back(placed(file, PageRect(5, 7, 90, 280)));  // reduced to 0.3
    SheetRenderer renderer(sources.cache);
    imaging::setImagingThreadCount(1);
    const auto single = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 144);
    // Put back before any assertion can leave the test, because the setting belongs to the process
    // and would otherwise keep later tests on one thread.
    imaging::setImagingThreadCount(0);
    const auto pooled = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 144);
    ASSERT_TRUE(single && pooled);
    // Compares bytes rather than using a tolerance: splitting the work differently must not change
    // even the last bit. Without the sample below, two equally empty pages would pass too.
    EXPECT_EQ(std::memcmp(single->row(0), pooled->row(0), single->rowBytes() * single->height()), 0);
    // The picture is there: its fitted rectangle is not white.
    EXPECT_LT(sample(*pooled, 100, 300), 0.99);
}

TEST_F(SheetRendererTest, PartlyBlackPageAndFlatRowsAreLoggedAndTheBitmapStillReturned) {
    // A white source on a negative sheet prints black; across the whole width of the top half.
    const auto file = sources.write("white.tif", solidRGB16(50, 25, 65535));
    SheetDocument document = blankSheet(100, 100);
    // The 50 by 25 source doubles to 100 by 50 and fills the frame completely. Page coordinates
    // run upward, so a frame starting at 50 is the top half of the sheet.
    document.images.push_back(placed(file, PageRect(0, 50, 100, 50)));
    SheetRenderer renderer(sources.cache);
    const auto page = renderer.renderFinalSheet(document, 8, std::nullopt, {}, 72);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->format(), PixelFormat::gray8());
    ASSERT_TRUE(renderer.lastProbe);
    // Half of the rows are black from edge to edge; the small tolerance leaves room for how the
    // probe samples the page.
    EXPECT_NEAR(renderer.lastProbe->blackRowFraction, 0.5, 0.02);
    const std::string summary = renderer.lastProbe->summary();
    // The order of the lines is part of the check: first the flat-row finding, then the size line,
    // then the black-page error. The uniform source makes every row in its frame flat, hence 100%.
    // These findings are logged and do not withhold the page.
    EXPECT_EQ(linesStartingWith(log, "renderFinalSheet: "),
              (std::vector<std::string>{
                  "renderFinalSheet: render — 100.0% of rows INSIDE THE IMAGE AREA are completely flat. "
                  "Part of the page did not render; printing it would waste the sheet.",
                  "renderFinalSheet: 100x100 (0 Mpx, 8-bit) — " + summary,
                  "renderFinalSheet: PAGE IS PARTLY BLACK — " + summary}));
    for (const auto& e : log.entries()) {
        // "flat." with the full stop picks out the complaint, which ends its sentence on that
        // word, and not the "flat rows" of an intact page.
        if (e.message.find("PARTLY BLACK") != std::string::npos || e.message.find("flat.") != std::string::npos) {
            EXPECT_EQ(e.level, platform::LogLevel::error);
        }
    }
}

TEST_F(SheetRendererTest, ImageAreaWithDetailIsReportedIntact) {
    // The tone rises along x, up to 63000, so each row of the picture holds detail and none counts
    // as flat.
    const auto file = sources.write("ramp.tif", rgb16(64, 32, [](int x, int) {
        const auto v = static_cast<std::uint16_t>(x * 1000);
        return std::array<std::uint16_t, 3>{v, v, v};
    }));
    SheetDocument document = blankSheet(100, 100);
    document.images.push_back(placed(file, PageRect(10, 10, 64, 32)));
    SheetRenderer renderer(sources.cache);
    ASSERT_TRUE(renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72));
    // This longer prefix selects the flat-row line and leaves out the size line, which goes on
    // with the page dimensions.
    EXPECT_EQ(linesStartingWith(log, "renderFinalSheet: render"),
              std::vector<std::string>{"renderFinalSheet: render — image area intact (0.0% flat rows)"});
}

TEST_F(SheetRendererTest, FlatRowsAreCountedInsideEachImagesOwnFrame) {
    // Four noisy photos in the 2 × 2 Auto-Arrange grid: the gutters between them and the paper around them are
    // white, flat rows of an intact page, and must not count.
    std::vector<std::filesystem::path> files;
    for (int n = 0; n < 4; ++n) {
        // A different start for each picture, so the four files do not hold the same noise.
        std::uint32_t state = 12345u + static_cast<std::uint32_t>(n);
        files.push_back(sources.write("noise" + std::to_string(n) + ".tif", rgb16(90, 60, [&state](int, int) {
            state = state * 1664525u + 1013904223u;
            const auto v = static_cast<std::uint16_t>(state >> 16);
            return std::array<std::uint16_t, 3>{v, v, v};
        })));
    }
    SheetDocument document = blankSheet(288, 288);
    // Four 90 by 60 pictures are arranged in the 252-point square that remains inside margins of
    // 18 points, with a spacing of 18.
    const auto frames = SheetRenderer::autoArrangeFrames(std::vector<PageSize>(4, PageSize{90, 60}), std::nullopt,
                                                         PageRect(18, 18, 252, 252), 18);
    ASSERT_EQ(frames.size(), 4u);
    // Coordinates run upward, so the first frame lies wholly above the last when its lower edge is
    // higher than the last one's upper edge.
    EXPECT_GT(frames[0].minY(), frames[3].maxY());  // two rows, with a gutter between them
    for (std::size_t i = 0; i < 4; ++i) document.images.push_back(placed(files[i], frames[i]));
    // Shared by the render and the separate check further down. The frames are in points, so a
    // different resolution would make the check look at the wrong rows of the bitmap.
    constexpr double dpi = 144;
    SheetRenderer renderer(sources.cache);
    auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, dpi);
    ASSERT_TRUE(page);
    const auto intact = linesStartingWith(log, "renderFinalSheet: render —");
    ASSERT_EQ(intact.size(), 1u);
    EXPECT_TRUE(intact[0].starts_with("renderFinalSheet: render — image area intact (")) << intact[0];

    // The same page whose lower half did not render (left white) is still refused.
    log.clear();
    // Whitens the page from the middle row down. The middle lies in the gutter between the two
    // rows of pictures, so no picture is cut in half.
    for (int y = page->height() / 2; y < page->height(); ++y) {
        auto* row = page->rowAs<std::uint16_t>(y);
        std::fill(row, row + page->width() * page->format().channels(), std::uint16_t{65535});
    }
    SheetRenderer::checkFlatRows(page->view(), document, "render", dpi);
    const auto lines = linesStartingWith(log, "renderFinalSheet: render");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("% of rows INSIDE THE IMAGE AREA are completely flat. Part of the page did not "
                                   "render; printing it would waste the sheet."))
        << lines[0];
    // The two lower photos are wholly flat, the two upper ones not at all: half the rows counted.
    const std::string prefix = "renderFinalSheet: render — ";
    ASSERT_TRUE(lines[0].starts_with(prefix));
    // The number follows directly after the prefix, and stod stops reading at the percent sign.
    // The prefix contains a multi-byte dash, but its size and substr both count bytes, so the cut
    // is right.
    EXPECT_NEAR(std::stod(lines[0].substr(prefix.size())), 50.0, 2.0) << lines[0];
}

TEST_F(SheetRendererTest, BadTilesAreLeftOutAndTheRestRenders) {
    // A white source printed as a negative comes out black, so any good tile drawn where it should
    // not be would enlarge the dark area measured at the end.
    const auto good = sources.write("good.tif", solidRGB16(10, 10, 65535));  // prints black
    const auto folder = sources.folder.path();
    {
        const auto whole = sources.write("whole.tif", solidRGB16(40, 40, 0));
        // Cutting the file in half leaves it with the beginning of a TIFF but without all of its
        // data, unlike the empty file and the text file, which do not begin as one.
        std::filesystem::resize_file(whole, std::filesystem::file_size(whole) / 2);
        std::ofstream(folder / "empty.tif").flush();
        std::ofstream(folder / "text.tif") << "not an image";
    }
    SheetDocument document = blankSheet(100, 20);
    const double nan = std::nan("");
    for (const auto& name : {"missing.tif", "whole.tif", "empty.tif", "text.tif"}) {
        document.images.push_back(placed(folder / name, PageRect(0, 0, 100, 20)));
    }
    // The source of these three tiles is readable; it is the frame that is unusable, having no
    // width or a NaN in its origin. Each has to be skipped without ending the render.
    document.images.push_back(placed(good, PageRect(0, 0, 0, 20)));
    document.images.push_back(placed(good, PageRect(nan, 0, 10, 10)));
    document.images.push_back(placed(good, PageRect(0, nan, 10, 10)));
    document.images.push_back(placed(good, PageRect(40, 5, 10, 10)));
    TileProfile tiny;
    // A single value is no curve, so this tile prints with no correction and stays black.
    tiny.curve = {50};
    document.images.back().profile = tiny;

    SheetRenderer renderer(sources.cache);
    const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(page);
    // The one usable tile is all that shows. Its frame starts 5 points above the bottom of a
    // 20-point page and is 10 high, which leaves 5 rows above it, so y is 5 counted from either
    // edge.
    EXPECT_EQ(darkBounds(*page, {0, 0, 100, 20}), (PixelRect{40, 5, 10, 10}));
    ASSERT_TRUE(renderer.lastProbe);
}

TEST_F(SheetRendererTest, PaperOfNoPixelsGivesNothing) {
    FakeCalibration* fake = nullptr;
    auto calibration = std::make_shared<FakeCalibration>();
    fake = calibration.get();
    // Gives the fake a bitmap to hand out, so that the missing page below is due to the paper size
    // and not to a calibration render that had nothing to give.
    fake->result = rgba8(4, 4, 0);
    SheetRenderer renderer(sources.cache, SheetRenderer::SourceDetail::full, calibration);
    // The paper has no width, a height of 0.4 that rounds to no pixels at 72 dpi, a negative
    // width, or a width that is NaN. Each is tried on the ordinary path and then on the
    // calibration path.
    for (const PageSize paper : {PageSize{0, 100}, PageSize{100, 0.4}, PageSize{-5, 100}, PageSize{std::nan(""), 10}}) {
        SheetDocument document = blankSheet(paper.width, paper.height);
        EXPECT_FALSE(renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72));
        EXPECT_FALSE(renderer.lastProbe);
        document.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
        EXPECT_FALSE(renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72));
        EXPECT_FALSE(renderer.lastProbe);
    }
    // The paper size is checked before the calibration render is asked for anything.
    EXPECT_EQ(fake->calls, 0);
}

TEST_F(SheetRendererTest, CalibrationSheetsComeFromTheCalibrationRender) {
    auto calibration = std::make_shared<FakeCalibration>();
    SheetRenderer renderer(sources.cache, SheetRenderer::SourceDetail::full, calibration);
    SheetDocument document = blankSheet(100, 100);
    document.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    document.layout.borderInches = 1;  // ignored on this path
    // The same two reports are expected for a clean bitmap, for no bitmap and for a missing
    // calibration renderer, so "Done" on this path says that the attempt is over and not that
    // there is a page.
    const Reports expectedReports{{"Rendering calibration sheet…", 0.1}, {"Done", 1.0}};

    // A clean bitmap: its probe is kept; nothing is logged but the probe.
    calibration->result = rgba8(100, 100, 0);
    Recorder progress;
    auto bitmap = renderer.renderFinalSheet(document, 16, std::nullopt, progress.callback(), 72);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->format(), PixelFormat::rgba8());
    ASSERT_TRUE(renderer.lastProbe);
    EXPECT_EQ(renderer.lastProbe->blackRowFraction, 0);
    EXPECT_EQ(progress.reports, expectedReports);
    // The memory lines belong to the ordinary render; this path does not write them.
    EXPECT_TRUE(linesStartingWith(log, "memory: ").empty());

    // Partly black: logged as an error, still returned.
    calibration->result = rgba8(100, 100, 30);
    bitmap = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(bitmap && renderer.lastProbe);
    // The log has not been cleared since the clean bitmap above, so this single line also shows
    // that the clean one wrote nothing with this prefix.
    EXPECT_EQ(linesStartingWith(log, "renderFinalSheet: "),
              std::vector<std::string>{"renderFinalSheet: CALIBRATION SHEET IS PARTLY BLACK — " +
                                       renderer.lastProbe->summary()});

    // No bitmap: no probe, yet "Done".
    calibration->result.reset();
    Recorder failed;
    EXPECT_FALSE(renderer.renderFinalSheet(document, 16, std::nullopt, failed.callback(), 72));
    // The partly black bitmap before it left a probe, which has to be gone after a render without
    // a bitmap.
    EXPECT_FALSE(renderer.lastProbe);
    EXPECT_EQ(failed.reports, expectedReports);

    // Without a calibration renderer the path gives nothing.
    SheetRenderer plain(sources.cache);
    Recorder none;
    EXPECT_FALSE(plain.renderFinalSheet(document, 16, std::nullopt, none.callback(), 72));
    EXPECT_EQ(none.reports, expectedReports);
}

TEST_F(SheetRendererTest, CancelledRenderGivesNothingAndLeavesNoProbe) {
    const SheetDocument document = blankSheet(100, 100);
    SheetRenderer renderer(sources.cache);
    // A complete render first, so that there is a probe for the cancelled one to clear.
    ASSERT_TRUE(renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72));
    ASSERT_TRUE(renderer.lastProbe);

    auto token = std::make_shared<RenderCancellation>();
    token->cancel();
    // The renderer is not handed the token as an argument; the scope puts it in force for as long
    // as the object lives, here until the end of the test. Cancelling before the render starts
    // covers a request that is already stale.
    RenderCancellation::Scope scope(token);
    Recorder progress;
    EXPECT_FALSE(renderer.renderFinalSheet(document, 16, std::nullopt, progress.callback(), 72));
    EXPECT_FALSE(renderer.lastProbe);
    // Some reports may still arrive before the cancel is noticed, so the test does not insist on
    // silence, just that completion is not claimed.
    for (const auto& [message, fraction] : progress.reports) EXPECT_NE(message, "Done");
}

TEST_F(SheetRendererTest, CancelFromAnotherThreadStopsALetterPageWithinABand) {
    const auto file = sources.write("tile.tif", rgb16(600, 800, [](int x, int y) {
        // The sum can pass 65535 in the far corner, where the cast wraps it around. The tones do
        // not matter here, as no pixel is compared.
        const auto v = static_cast<std::uint16_t>(x * 100 + y * 10);
        return std::array<std::uint16_t, 3>{v, v, v};
    }));
    SheetDocument document = blankSheet(612, 792);
    document.images.push_back(placed(file, PageRect(36, 36, 540, 720)));
    SheetRenderer renderer(sources.cache);
    auto token = std::make_shared<RenderCancellation>();

    std::mutex lock;
    // The two threads hand over through this condition variable: the worker announces its first
    // band and waits, the test thread cancels and wakes it. The cancel thus lands at a known
    // point, with no reliance on sleeps or on speed.
    std::condition_variable changed;
    int bandsSeen = 0;
    int bandsAfterCancel = 0;
    bool cancelled = false;
    std::optional<Image> result;
    std::thread worker([&] {
        // The scope is opened on the worker because that is the thread on which the render runs,
        // while cancel is called on the shared token from the test thread.
        RenderCancellation::Scope scope(token);
        result = renderer.renderFinalSheet(document, 16, std::nullopt,
                                           [&](const std::string& message, double) {
                                               // Other messages pass straight through, so the
                                               // render is held at a band and not at the opening
                                               // report.
                                               if (message != "Rendering sheet…") return;
                                               std::unique_lock guard(lock);
                                               ++bandsSeen;
                                               // Counts bands reported once the cancel is in place.
                                               // A render that looked at its token too rarely would
                                               // show up here.
                                               if (cancelled) ++bandsAfterCancel;
                                               changed.notify_all();
                                               // Hold the render until the cancel has landed.
                                               changed.wait(guard, [&] { return cancelled; });
                                           },
                                           720);
    });
    {
        std::unique_lock guard(lock);
        // Waiting releases the mutex, which lets the worker enter its callback. The condition is
        // checked again on each wake, so it does not matter which thread gets there first.
        changed.wait(guard, [&] { return bandsSeen > 0; });
        // The token is cancelled before the flag is raised, both under the mutex, so the worker
        // cannot resume until the cancel is in force.
        token->cancel();
        cancelled = true;
        changed.notify_all();
    }
    // Joining comes before any check, since the worker writes `result` and the renderer's probe
    // without the mutex.
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(renderer.lastProbe);
    // A Letter page at 720 dpi takes several bands, so stopping after one shows that the token is
    // consulted between bands and not just at the end.
    EXPECT_EQ(bandsSeen, 1);
    EXPECT_EQ(bandsAfterCancel, 0);
}

TEST_F(SheetRendererTest, RenderedPagePrintsAsACleanPDFPage) {
    const auto file = sources.write("ramp.tif", rgb16(64, 48, [](int x, int) {
        const auto v = static_cast<std::uint16_t>(x * 1000);
        return std::array<std::uint16_t, 3>{v, v, v};
    }));
    SheetDocument document = blankSheet(612, 792);
    document.layout.borderInches = 0.1;
    // The frame leaves 72 points of paper on each side, so even the rows that hold the horizontal
    // border lines contain white and none is black from edge to edge.
    document.images.push_back(placed(file, PageRect(72, 72, 468, 648)));
    SheetRenderer renderer(sources.cache);
    const auto page = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 144);
    ASSERT_TRUE(page);
    std::string pdf;
    printing::PdfPageLayout layout;
    layout.paperWidth = 612;
    layout.paperHeight = 792;
    layout.imageRect = {0, 0, 612, 792};
    // The writer's result converts to true when there is an error, hence the negated assertion.
    // The sink gathers the pieces in memory and returns true to let the writing go on.
    ASSERT_FALSE(printing::PdfPageWriter::write(*page, layout, [&](std::string_view bytes) {
        pdf.append(bytes);
        return true;
    }));
    // Reads the finished PDF back through the probe, so the check covers what would be sent to the
    // printer and not just the bitmap it was made from.
    const auto probe = SheetRenderProbe::fromPDFData(
        std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()), 400);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->blackRowFraction, 0);
    EXPECT_EQ(probe->summary(), "black 0.0% — clean");
}

TEST_F(SheetRendererTest, TilesAreTurnedClockwiseBeforeTheyAreFitted) {
    // Left half black, right half white; a clockwise quarter turn puts the black half on top.
    const auto file = sources.write("halves.tif", rgb16(16, 8, [](int x, int) {
        const std::uint16_t v = x < 8 ? 0 : 65535;
        return std::array<std::uint16_t, 3>{v, v, v};
    }));
    // The sheet has the shape of the turned picture. Turning first gives 8 by 16, which fills the
    // frame at natural size; fitting first would shrink the picture to 8 by 4 and the dark area
    // would not match.
    SheetDocument document = blankSheet(8, 16);
    document.layout.outputMode = SheetOutputMode::positivePrint;
    document.layout.pixelColorMode = PixelColorMode::printerManagedRGB;
    document.images.push_back(placed(file, PageRect(0, 0, 8, 16)));
    struct Case {
        std::int64_t turns;
        PixelRect black;
    };
    // Turns count modulo 4 in both directions: 5 acts as 1, with black on top, and -1 acts as 3,
    // with black at the bottom.
    for (const Case& c : {Case{1, {0, 0, 8, 8}}, Case{3, {0, 8, 8, 8}}, Case{5, {0, 0, 8, 8}}, Case{-1, {0, 8, 8, 8}}}) {
        document.images[0].rotationQuarterTurns = c.turns;
        SheetRenderer renderer(sources.cache);
        const auto page = renderer.renderFinalSheet(document, 8, std::nullopt, {}, 72);
        ASSERT_TRUE(page);
        EXPECT_EQ(darkBounds(*page, {0, 0, 8, 16}), c.black) << c.turns;
    }
}

TEST_F(SheetRendererTest, ThumbnailsRenderFromThePreviews) {
    const auto file = sources.write("big.tif", solidRGB16(400, 200, 0));
    // Has to be replaced before the renderer is built, because the renderer is given the cache in
    // its constructor.
    sources.cache = std::make_shared<SourceImageCache>(50);  // previews of at most 50 pixels
    SheetDocument document = blankSheet(100, 100);
    document.layout.outputMode = SheetOutputMode::qtrPositive;
    document.images.push_back(placed(file, PageRect(0, 25, 100, 50)));
    SheetRenderer renderer(sources.cache, SheetRenderer::SourceDetail::preview);
    const auto page = renderer.renderFinalSheet(document, 8, std::nullopt, {}, 72);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->format(), PixelFormat::gray8());
    // The 400 by 200 source has a preview of 50 by 25 at most, which must be enlarged twice to
    // fill the frame. The size on the page follows from the frame, so a thumbnail has the same
    // layout as the full render.
    EXPECT_EQ(darkBounds(*page, {0, 0, 100, 100}), (PixelRect{0, 25, 100, 50}));
}

// Tiles with an embedded profile reach the working encoding as Little CMS's own float conversion takes them,
// off the colours any shortcut might have been checked on; a copy of the working space's profile written at
// another time changes nothing at all.
TEST(SheetComposition, EmbeddedProfilesConvertAsLittleCMSDoes) {
    auto workingRGB = imaging::profileBytesForTag(imaging::ColorTag::sRGB(), imaging::ChannelLayout::rgb);
    ASSERT_TRUE(workingRGB);
    std::vector<std::uint8_t> laterCopy = *workingRGB;
    // Bytes 24 to 35 of an ICC header hold the creation date and time. The profile still describes
    // the same colours but is no longer byte for byte the working profile, so a plain comparison
    // of bytes would not recognise it.
    for (std::size_t i = 24; i < 36; ++i) laterCopy[i] = static_cast<std::uint8_t>(i);  // another creation date
    const std::vector<std::uint8_t> narrow = narrowRGBProfile();
    // Two entries, 0 and 65535, make a straight line: a linear tone curve given as a table instead
    // of a gamma exponent.
    cmsToneCurve* tone = cmsBuildTabulatedToneCurve16(nullptr, 2, std::array<cmsUInt16Number, 2>{0, 65535}.data());
    cmsToneCurve* curves[3] = {tone, tone, tone};
    cmsCIExyY white{0.3457, 0.3585, 1};
    // These primaries lie well outside sRGB's, so saturated pixels convert to values below 0 or
    // above 1, which a float conversion has to carry through.
    cmsCIExyYTRIPLE wide{{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
    const std::vector<std::uint8_t> wideLinear = testing_support::iccBytes(cmsCreateRGBProfile(&white, &wide, curves));
    cmsFreeToneCurve(tone);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> profile;
        PixelFormat format;
    };
    // The working-space case must stay first, because the loop recognises it by its address. The
    // others vary depth, alpha, tone curve and channel layout.
    const std::vector<Case> cases{
        {"working space", laterCopy, PixelFormat::rgb16()},
        {"narrow 16-bit", narrow, PixelFormat::rgb16()},
        {"narrow 8-bit", narrow, PixelFormat::rgb8()},
        {"narrow with alpha", narrow, PixelFormat::rgba16()},
        {"wide linear table", wideLinear, PixelFormat::rgb16()},
        {"gray", testing_support::grayProfileBytes(2.2), PixelFormat::gray16()},
        {"gray 8-bit", testing_support::grayProfileBytes(2.2), PixelFormat::gray8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kWidth = 97, kHeight = 23;
        auto pixels = Image::create(kWidth, kHeight, c.format, imaging::ColorTag::icc(c.profile));
        ASSERT_TRUE(pixels);
        // Counts samples and not pixels, so in the case with alpha the fourth channel is filled
        // and compared as well.
        const int samples = kWidth * c.format.channels();
        std::uint32_t seed = 12345;
        for (int y = 0; y < kHeight; ++y) {
            for (int i = 0; i < samples; ++i) {
                // The seed starts afresh for each case. The high bits are used, 16 or 8 of them
                // depending on the sample type, as the better mixed part of the generator's state.
                seed = seed * 1664525u + 1013904223u;
                if (c.format.sampleType == imaging::SampleType::u16) {
                    pixels->rowAs<std::uint16_t>(y)[i] = static_cast<std::uint16_t>(seed >> 16);
                } else {
                    pixels->row(y)[i] = static_cast<std::uint8_t>(seed >> 24);
                }
            }
        }
        auto source = std::make_shared<Image>(std::move(*pixels));
        const auto converted = sheetcomposition::inWorkingSpace(source);
        ASSERT_TRUE(converted);
        // Takes its format from the converted source, so the rows are written and later read in
        // the layout the conversion produces.
        auto ours = Image::create(kWidth, kHeight, converted->format());
        ASSERT_TRUE(ours);
        ASSERT_TRUE(converted->renderRows(0, kHeight, ours->mutableView()));

        // The reference: Little CMS's float transform, or for the working space the untagged pixels.
        auto expected = Image::create(kWidth, kHeight, converted->format());
        ASSERT_TRUE(expected);
        if (&c == &cases[0]) {
            // Works on a clone, because changing the tag on `source` itself would change the very
            // image that is being tested.
            auto untagged = source->clone();
            ASSERT_TRUE(untagged);
            untagged->setColorTag(imaging::ColorTag::sRGB());
            const auto plain = sheetcomposition::inWorkingSpace(std::make_shared<Image>(std::move(*untagged)));
            ASSERT_TRUE(plain->renderRows(0, kHeight, expected->mutableView()));
        } else {
            const bool gray = c.format.layout == imaging::ChannelLayout::gray;
            auto context = imaging::LcmsContext::create();
            // Both profiles are opened in the same Little CMS context. The output asks for the
            // working encoding in the source's own layout, so a gray tile is converted to gray and
            // not to three channels.
            auto in = imaging::IccProfile::forTag(context, imaging::ColorTag::icc(c.profile), c.format.layout);
            auto out = imaging::IccProfile::forTag(context, imaging::ColorTag::sRGB(), c.format.layout);
            ASSERT_TRUE(in && out);
            // Disabling the cache and the optimiser makes Little CMS evaluate the full pipeline
            // for each pixel, without precomputed shortcuts. Little CMS leaves extra channels
            // unwritten unless told to copy them, so the flag for alpha is needed for the case
            // that has it.
            auto transform = imaging::IccTransform::create(
                *in, imaging::lcmsPixelType(c.format), *out, imaging::lcmsPixelType(converted->format()),
                INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE | (gray ? 0 : cmsFLAGS_COPY_ALPHA));
            ASSERT_TRUE(transform);
            for (int y = 0; y < kHeight; ++y) transform->transformPixels(source->row(y), expected->row(y), kWidth);
        }
        // A working-space copy must match exactly. The others may differ by 2e-6, which is less
        // than a seventh of one 16-bit step of about 1.5e-5.
        const float tolerance = &c == &cases[0] ? 0.0f : 2e-6f;
        float worst = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int i = 0; i < samples; ++i) {
                // Keeps the largest difference over all samples, so a failure reports how far off
                // the conversion was with one number per case.
                worst = std::max(worst, std::abs(ours->rowAs<float>(y)[i] - expected->rowAs<float>(y)[i]));
            }
        }
        EXPECT_LE(worst, tolerance);
    }
}
