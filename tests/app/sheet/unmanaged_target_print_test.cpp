// Targets printed exactly as their pixel values say: the unmanaged decode and the resolution read from the
// file, a whole target printed through the print panel to a real queue and read back pixel for pixel, and
// sheets of targets rendered with nearest-neighbour placement on white paper.
#include "app/sheet/unmanaged_color_target_print.h"

#include "platform/files.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/prompter.h"
#include "platform/tool_runner.h"
#include "sheet_render_support.h"
#include "support/print_jobs.h"
#include "support/print_server_required.h"
#include "support/test_support.h"
#include "tiff_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace sheet;

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using tiff_fixture::Spec;

// Counts the beeps while it lives.
class BeepCounter {
public:
    // The callback is static to UnmanagedColorTargetPrint and captures `this`, so a counter has to
    // stay where it was built while it is hooked in. Counters must not overlap: a second one would
    // take over the beeps, and the first to end would unhook whichever is set.
    BeepCounter() {
        UnmanagedColorTargetPrint::setBeep([this] { ++beeps; });
    }
    // Replaces the callback before the counter goes away, so that a beep in a later test cannot
    // write through a dangling `this`.
    ~BeepCounter() { UnmanagedColorTargetPrint::setBeep(nullptr); }
    int beeps = 0;
};

// Steps four bytes a pixel, so the image must hold four 8-bit channels; on an rgb8 image it would
// read the wrong samples. Coordinates are not checked.
std::array<std::uint8_t, 4> pixel(const imaging::Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// A colour of each pixel of a pattern that does not repeat within a target.
std::array<std::uint8_t, 3> pattern(int x, int y) {
    // The casts wrap modulo 256. Pixel (40, 2) gives red 282 - 256 = 26, green 6 + 5 = 11 and blue
    // (40 ^ 2) * 5 = 210.
    return {static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 3 + (x >> 3)),
            static_cast<std::uint8_t>((x ^ y) * 5)};
}

// Googletest builds a new fixture object for each test, so every test gets its own `folder` and
// file names may recur between tests.
class UnmanagedTest : public ::testing::Test {
protected:
    // Writing to a name already used replaces the file. If the file cannot be opened, the fatal
    // assertion ends only the fixture's write(): the path is still returned and the test goes on
    // with a file that is not there.
    fs::path tiff(const std::string& name, const Spec& spec) {
        const fs::path path = folder.path() / name;
        tiff_fixture::write(path, spec);
        return path;
    }
    platform::TemporaryDirectory folder{"unmanaged-target"};
};

// Checks the fallback through real files: a direction that is absent or zero takes the other's
// value, and 720 is used when neither direction says anything usable.
TEST_F(UnmanagedTest, TheResolutionOfEachDirectionFallsBackOnTheOtherAndOn720) {
    struct Case {
        const char* what;
        std::optional<float> x, y;
        std::uint16_t unit;
        imaging::Resolution expected;
    };
    // 100 pixels per centimetre is 100 * 2.54 = 254 per inch. With RESUNIT_NONE the numbers have
    // no physical size, so 300 is dropped and 720 expected. A zero counts as absent, which is why
    // "zero x" yields 240 in both directions.
    const Case cases[] = {
        {"both", 300.0f, 300.0f, RESUNIT_INCH, {300, 300}},
        {"different", 300.0f, 150.0f, RESUNIT_INCH, {300, 150}},
        {"x alone", 360.0f, std::nullopt, RESUNIT_INCH, {360, 360}},
        {"y alone", std::nullopt, 200.0f, RESUNIT_INCH, {200, 200}},
        {"none", std::nullopt, std::nullopt, RESUNIT_INCH, {720, 720}},
        {"zero", 0.0f, 0.0f, RESUNIT_INCH, {720, 720}},
        {"zero x", 0.0f, 240.0f, RESUNIT_INCH, {240, 240}},
        {"centimetres", 100.0f, 100.0f, RESUNIT_CENTIMETER, {254, 254}},
        {"no unit", 300.0f, 300.0f, RESUNIT_NONE, {720, 720}},
    };
    for (const Case& c : cases) {
        // Starts from the defaults in each round, so no resolution is carried over from the
        // previous case. The default 1 x 1 RGB image needs exactly the three bytes given below.
        Spec spec;
        spec.data = {1, 2, 3};
        spec.xResolution = c.x;
        spec.yResolution = c.y;
        spec.resolutionUnit = c.unit;
        const auto dpi = UnmanagedColorTargetPrint::readDPI(tiff("dpi.tif", spec));
        EXPECT_NEAR(dpi.x, c.expected.x, 1e-3) << c.what;
        EXPECT_NEAR(dpi.y, c.expected.y, 1e-3) << c.what;
    }
    // A PNG's resolution, a file without one and a file that cannot be read.
    auto image = imaging::Image::create(2, 2, imaging::PixelFormat::rgb8());
    image->setResolution(imaging::Resolution{300, 300});
    ASSERT_TRUE(imaging::writePNG(folder.path() / "a.png", *image));
    const auto png = UnmanagedColorTargetPrint::readDPI(folder.path() / "a.png");
    // PNG stores whole pixels per metre: 300 ppi becomes 11811, which reads back as about
    // 299.9994. Hence the wider tolerance than for the TIFFs.
    EXPECT_NEAR(png.x, 300, 0.01);
    EXPECT_NEAR(png.y, 300, 0.01);
    image->setResolution(std::nullopt);
    ASSERT_TRUE(imaging::writePNG(folder.path() / "b.png", *image));
    // Compared exactly, unlike the values above, because the fallback is a constant and not a
    // number converted from the file.
    EXPECT_EQ(UnmanagedColorTargetPrint::readDPI(folder.path() / "b.png"), (imaging::Resolution{720, 720}));
    EXPECT_EQ(UnmanagedColorTargetPrint::readDPI(folder.path() / "missing.tif"), (imaging::Resolution{720, 720}));
    testing_support::writeText(folder.path() / "text.tif", "not an image");
    EXPECT_EQ(UnmanagedColorTargetPrint::readDPI(folder.path() / "text.tif"), (imaging::Resolution{720, 720}));
}

TEST_F(UnmanagedTest, TheStoredSamplesComeBackAsDeviceRGBA) {
    // 8-bit RGB with a profile that is not sRGB and an orientation: both ignored.
    std::vector<std::uint8_t> romm;
    {
        const auto bytes = imaging::profileBytesForTag(imaging::ColorTag::rommRGB(), imaging::ChannelLayout::rgb);
        ASSERT_TRUE(bytes);
        romm = *bytes;
    }
    Spec rgb;
    rgb.width = 3;
    rgb.height = 2;
    // Honouring this orientation would swap the sides and give a 2 x 3 image, so the width of 3
    // and height of 2 expected below show that the rows come back as stored.
    rgb.orientation = ORIENTATION_RIGHTTOP;
    rgb.icc = romm;
    rgb.data = tiff_fixture::rgb8(3, 2, pattern);
    const auto loaded = UnmanagedColorTargetPrint::loadUnmanaged(tiff("rgb.tif", rgb));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width(), 3);
    EXPECT_EQ(loaded->height(), 2);
    EXPECT_EQ(loaded->format(), imaging::PixelFormat::rgba8(imaging::AlphaMode::premultiplied));
    EXPECT_EQ(loaded->colorTag(), imaging::ColorTag::device());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const auto p = pattern(x, y);
            // The file has three samples a pixel, so the alpha has to be filled in as opaque.
            EXPECT_EQ(pixel(*loaded, x, y), (std::array<std::uint8_t, 4>{p[0], p[1], p[2], 255}));
        }

    // 16-bit samples are narrowed; gray is expanded; straight alpha is premultiplied, associated alpha kept.
    Spec wide;
    wide.width = 2;
    wide.bits = 16;
    // Two pixels of three samples, 12 bytes. Divided by 257 they are 0, 1, 255, about 127.498, 128
    // and about 0.498: exact values beside two that lie just below a half, where rounding and
    // truncating variants are most easily confused.
    const std::uint16_t samples[6] = {0, 257, 65535, 32767, 32896, 128};
    wide.data.assign(reinterpret_cast<const std::uint8_t*>(samples),
                     reinterpret_cast<const std::uint8_t*>(samples) + 12);
    const auto narrowed = UnmanagedColorTargetPrint::loadUnmanaged(tiff("wide.tif", wide));
    ASSERT_TRUE(narrowed);
    // i / 3 is the pixel and i % 3 the channel. The expected value comes from narrow16To8 itself,
    // so this pins the loader to the project's shared conversion rather than to fixed numbers.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixel(*narrowed, i / 3, 0)[static_cast<std::size_t>(i % 3)], imaging::narrow16To8(samples[i]));

    Spec gray;
    gray.width = 2;
    gray.samples = 1;
    gray.photometric = PHOTOMETRIC_MINISBLACK;
    gray.data = {17, 200};
    const auto expanded = UnmanagedColorTargetPrint::loadUnmanaged(tiff("gray.tif", gray));
    ASSERT_TRUE(expanded);
    EXPECT_EQ(pixel(*expanded, 0, 0), (std::array<std::uint8_t, 4>{17, 17, 17, 255}));
    EXPECT_EQ(pixel(*expanded, 1, 0), (std::array<std::uint8_t, 4>{200, 200, 200, 255}));

    Spec alpha;
    alpha.samples = 4;
    alpha.extraSample = EXTRASAMPLE_UNASSALPHA;
    // Premultiplying by 128 / 255 turns 255 into 128 and 100 into 50.2, stored as 50; the alpha
    // itself stays 128.
    alpha.data = {255, 100, 0, 128};
    const auto straight = UnmanagedColorTargetPrint::loadUnmanaged(tiff("alpha.tif", alpha));
    ASSERT_TRUE(straight);
    EXPECT_EQ(pixel(*straight, 0, 0), (std::array<std::uint8_t, 4>{128, 50, 0, 128}));
}

TEST_F(UnmanagedTest, FilesThatAreNotRGBDeviceValuesBeepAndPrintNothing) {
    Spec cmyk;
    cmyk.samples = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.data = {0, 0, 0, 255};
    Spec good;
    good.width = 64;
    good.height = 64;
    good.data = tiff_fixture::rgb8(64, 64, pattern);
    const fs::path whole = tiff("whole.tif", good);
    // The samples alone take 64 * 64 * 3 = 12288 bytes uncompressed, far more than the tags, so
    // the half written next cannot contain the whole image.
    const std::string bytes = testing_support::readText(whole);
    testing_support::writeText(folder.path() / "truncated.tif", bytes.substr(0, bytes.size() / 2));
    testing_support::writeText(folder.path() / "text.png", "PNG? no.");
    platform::createDirectories(folder.path() / "folder.tif");

    // No panel response is queued. A print panel shown by mistake would turn up in requests(),
    // which must still be empty at the end.
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    BeepCounter beeps;
    const fs::path bad[] = {tiff("cmyk.tif", cmyk), folder.path() / "truncated.tif", folder.path() / "text.png",
                            folder.path() / "folder.tif", folder.path() / "missing.tif"};
    for (const fs::path& file : bad) {
        EXPECT_FALSE(UnmanagedColorTargetPrint::loadUnmanaged(file)) << file;
        EXPECT_FALSE(UnmanagedColorTargetPrint::print(file)) << file;
    }
    // Each of the five files goes through two failing calls, yet five beeps are expected in total:
    // one a file, not one a call.
    EXPECT_EQ(beeps.beeps, 5);
    EXPECT_TRUE(prompter.requests().empty()) << "no print panel for a file that cannot be printed";
}

TEST_F(UnmanagedTest, PickingATargetAsksForTIFFOrPNGAndCancellingDoesNothing) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    BeepCounter beeps;
    // Has to run before a result is queued below, since the empty queue is what makes this first
    // panel count as cancelled.
    UnmanagedColorTargetPrint::pickAndPrint();  // the open panel is cancelled
    testing_support::writeText(folder.path() / "text.tif", "no");
    prompter.pushOpenPanelResult({folder.path() / "text.tif"});
    UnmanagedColorTargetPrint::pickAndPrint();  // an undecodable pick beeps
    const auto requests = prompter.requests();
    // Fatal, because requests[0] is read next. Exactly two requests also means that the
    // undecodable pick did not go on to a print panel.
    ASSERT_EQ(requests.size(), 2u);
    const auto panel = std::get<platform::OpenPanelRequest>(requests[0]);
    EXPECT_EQ(panel.message, "Pick an ink-separation / calibration target to print UNMANAGED (no color management).");
    EXPECT_EQ(panel.allowedExtensions, (std::vector<std::string>{"tif", "tiff", "png"}));
    EXPECT_FALSE(panel.allowsMultipleSelection);
    // The cancelled panel adds no beep; the one counted belongs to the undecodable file.
    EXPECT_EQ(beeps.beeps, 1);
}

TEST_F(UnmanagedTest, ATargetPrintsAtItsOwnResolutionWithItsPixelsUntouched) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    print_jobs::OwnQueue queue("pellor-target");
    Spec target;
    target.width = 3000;
    target.height = 2400;
    target.xResolution = target.yResolution = 300.0f;
    target.data = tiff_fixture::rgb8(3000, 2400, pattern);
    const fs::path file = tiff("Ink Separation Target.tif", target);

    // The shared ticket is global state, so it is kept here and put back as soon as print()
    // returns.
    const printing::PrintTicket shared = printing::sharedPrintTicket();
    printing::PrintTicket ticket = shared;
    ticket.printer = {queue.name(), "Target Queue", ""};
    // Margins and scaling deliberately differ from what the panel must receive, so the zero
    // margins and scale of 1 checked below can only come from print() overriding them.
    ticket.margins = {36, 36, 36, 36};
    ticket.scaling = 0.5;
    printing::setSharedPrintTicket(ticket);
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped(prompter);
    prompter.pushPrintPanelResponse({true, std::nullopt});
    const auto result = UnmanagedColorTargetPrint::print(file);
    // Comes before the assertions on the result: a fatal failure returns from the test at once and
    // would otherwise leave this test's queue and margins set for the tests that follow.
    printing::setSharedPrintTicket(shared);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->success) << result->error;

    // The panel had a copy of the shared settings without margins, unscaled, centred and clipped.
    const auto panel = std::get<platform::PrintPanelRequest>(prompter.requests().at(0));
    EXPECT_FALSE(panel.windowModal);
    EXPECT_EQ(panel.jobTitle, "Ink Separation Target.tif");
    const auto asked = printing::PrintTicket::decode(panel.ticket);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->margins, (printing::TicketMargins{0, 0, 0, 0}));
    EXPECT_EQ(asked->scaling, 1.0);
    EXPECT_TRUE(asked->centeredHorizontally && asked->centeredVertically);
    EXPECT_EQ(asked->horizontalPagination, printing::Pagination::clip);
    EXPECT_EQ(asked->verticalPagination, printing::Pagination::clip);
    EXPECT_EQ(printing::sharedPrintTicket().margins, shared.margins) << "the shared settings stay as they were";

    // The job must have completed before the queue's document is read; an earlier read could find
    // it absent or incomplete.
    ASSERT_EQ(print_jobs::waitForJob(queue.name(), result->jobId), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(print_jobs::jobAttributes(result->jobId).at("cm-calibration"), "true");
    const fs::path pdf = home.home() / "printed.pdf";
    testing_support::writeText(pdf, queue.printedDocument());
    const auto info = platform::runTool({"pdfinfo", pdf.string()});
    EXPECT_THAT(info.standardOutput, HasSubstr("Pages:           1"));
    // The target is 720 points wide on a 612-point page, so 54 points hang over on either side.
    // Clipping hides them without shrinking the image, and the embedded bands keep all 3000
    // columns.
    EXPECT_THAT(info.standardOutput, HasSubstr("612 x 792 pts (letter)"));
    // 720 × 576 points: two bands of at most 2048 rows, 300 ppi each, RGB of 8 bits, not interpolated.
    const auto images = print_jobs::listImages(pdf);
    ASSERT_EQ(images.size(), 2u);
    const int rows[] = {2048, 352};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(images[i].width, 3000);
        EXPECT_EQ(images[i].height, rows[i]);
        EXPECT_EQ(images[i].color, "rgb");
        EXPECT_EQ(images[i].bitsPerComponent, 8);
        // 300 ppi confirms that nothing was rescaled: the shared ticket's factor of 0.5 would have
        // shown up as 600.
        EXPECT_EQ(images[i].xppi, 300);
        EXPECT_EQ(images[i].yppi, 300);
        EXPECT_FALSE(images[i].interpolated);
    }
    // The bands, stacked, are the file's samples exactly.
    ASSERT_TRUE(platform::runTool({"pdfimages", "-png", pdf.string(), (home.home() / "band").string()}).succeeded());
    // Row of the target at which the current band starts. It grows by each band's real height, so
    // the second band is compared from row 2048.
    int y0 = 0;
    for (int band = 0; band < 2; ++band) {
        const auto png = imaging::readImageFile(home.home() / ("band-00" + std::to_string(band) + ".png"));
        ASSERT_TRUE(png) << png.error().message;
        // The comparison takes 3000 * 3 = 9000 bytes a row, which holds only for three 8-bit
        // channels without alpha.
        ASSERT_EQ(png->format(), imaging::PixelFormat::rgb8());
        for (int y = 0; y < png->height(); ++y)
            ASSERT_EQ(std::memcmp(png->row(y), target.data.data() + static_cast<std::size_t>(y0 + y) * 9000, 9000), 0)
                << "row " << y0 + y;
        y0 += png->height();
    }
    // Without this total, bands that came out too short would pass, since the loop compares only
    // the rows they have.
    EXPECT_EQ(y0, 2400);
}

TEST(UnmanagedPlacement, FitsTheExtentCentredWithoutRounding) {
    using P = UnmanagedColorTargetPrint::Placement;
    struct Case {
        PageRect extent, rect;
        std::optional<P> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The smaller ratio wins and the slack is halved: 100 x 50 in 300 x 300 gives min(3, 6) = 3,
    // and y = 20 + (300 - 150) / 2 = 95. The extent's own origin is scaled and subtracted: 5 * 0.5
    // gives x = -2.5, and y = 12.5 - 5. Empty, infinite or NaN sides give no placement.
    const Case cases[] = {
        {{0, 0, 100, 50}, {10, 20, 300, 300}, P{3, 10, 20 + 75}},   {{0, 0, 4, 2}, {0.3, 0.7, 10, 5}, P{2.5, 0.3, 0.7}},
        {{5, 10, 100, 50}, {0, 0, 50, 50}, P{0.5, -2.5, 12.5 - 5}}, {{0, 0, 0, 50}, {0, 0, 10, 10}, std::nullopt},
        {{0, 0, 10, 10}, {0, 0, 10, -0.0}, std::nullopt},           {{0, 0, inf, 10}, {0, 0, 10, 10}, std::nullopt},
        {{0, 0, 10, 10}, {0, 0, std::nan(""), 10}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto placed = UnmanagedColorTargetPrint::placeFitted(c.extent, c.rect);
        ASSERT_EQ(placed.has_value(), c.expected.has_value());
        if (!placed) continue;
        EXPECT_DOUBLE_EQ(placed->scale, c.expected->scale);
        EXPECT_DOUBLE_EQ(placed->x, c.expected->x);
        EXPECT_DOUBLE_EQ(placed->y, c.expected->y);
    }
}

class CalibrationSheetTest : public UnmanagedTest {
protected:
    // Four columns, two rows of distinct colours.
    fs::path tile() {
        Spec spec;
        spec.width = 4;
        spec.height = 2;
        spec.data = tiff_fixture::rgb8(4, 2, [](int x, int y) {
            return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y),
                                               30};
        });
        return tiff("tile.tif", spec);
    }
    // Must stay in step with the lambda in tile(). Row 0 is the top row of the file, with green
    // 20; the bottom row has 21. The alpha of 255 is what the loader adds.
    static std::array<std::uint8_t, 4> tileColour(int x, int y) {
        return {static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y), 30, 255};
    }
    static constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};
};

TEST_F(CalibrationSheetTest, ATileScaledIntoItsFrameRepeatsWholeSourcePixelsAtAFractionalPlace) {
    // At 72 ppi a point is one pixel, so the 40 x 40 point sheet becomes a 40 x 40 bitmap and
    // frame coordinates can be read as pixels.
    SheetDocument document = sheetrender::blankSheet(40, 40);
    document.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    document.layout.mirrorDefault = true;  // mirroring plays no part
    document.images.push_back(sheetrender::placed(tile(), PageRect(10.3, 20.7, 10, 5)));
    UnmanagedColorTargetPrint print;
    const auto page = print.renderCalibrationSheet(document, 72);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->width(), 40);
    ASSERT_EQ(page->height(), 40);
    // Scale 2.5: page columns 10 … 19 and rows (counted upward) 21 … 25 have their centres inside the frame.
    const int columnSource[10] = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3};
    // Each source index comes from a pixel centre. Column 12 gives (12.5 - 10.3) / 2.5 = 0.88,
    // source 0, and column 13 gives 1.28, source 1. Row 22 gives (22.5 - 20.7) / 2.5 = 0.72,
    // source 0, and row 23 gives 1.12, source 1. Columns repeat three or two times because the
    // place is fractional.
    const int rowSourceFromBottom[5] = {0, 0, 1, 1, 1};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // Bitmap rows run downward while the sheet's y runs upward, so row 39 is the lowest
            // one, 0. The source row is flipped in the same way by the `1 -` below.
            const int up = 39 - y;
            const bool inside = x >= 10 && x <= 19 && up >= 21 && up <= 25;
            const auto expected = inside ? tileColour(columnSource[x - 10], 1 - rowSourceFromBottom[up - 21]) : white;
            ASSERT_EQ(pixel(*page, x, y), expected) << x << "," << y;
        }
}

TEST_F(CalibrationSheetTest, TilesAreTurnedAndUnreadableOnesLeftOut) {
    platform::createDirectories(folder.path() / "folder.tif");
    SheetDocument document = sheetrender::blankSheet(12, 4);
    document.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    // Both unreadable images span the whole sheet. Anything drawn in their place would show at
    // pixel (11, 0), which no tile covers and which must stay white.
    document.images.push_back(sheetrender::placed(folder.path() / "missing.tif", PageRect(0, 0, 12, 4)));
    document.images.push_back(sheetrender::placed(folder.path() / "folder.tif", PageRect(0, 0, 12, 4)));
    // The frame is 2 x 4 because the 4 x 2 tile swaps its sides when turned, which keeps the scale
    // at 1. Source pixel (x, y) then lands in column 1 - y, row x: the tile's (3, 1) goes to (0,
    // 3).
    PlacedImage turned = sheetrender::placed(tile(), PageRect(0, 0, 2, 4));
    turned.rotationQuarterTurns = 1;  // clockwise: the left column becomes the top row, read upward
    document.images.push_back(turned);
    document.images.push_back(sheetrender::placed(tile(), PageRect(4, 0, 4, 2)));  // unturned, pixel for pixel
    UnmanagedColorTargetPrint print;
    const auto page = print.renderCalibrationSheet(document, 72);
    ASSERT_TRUE(page);
    EXPECT_EQ(pixel(*page, 0, 0), tileColour(0, 1));
    EXPECT_EQ(pixel(*page, 1, 0), tileColour(0, 0));
    EXPECT_EQ(pixel(*page, 0, 3), tileColour(3, 1));
    // A frame at y = 0 and 2 points high fills the bottom of the 4-point sheet, so the tile's top
    // row lands in bitmap row 2 and its bottom row in row 3.
    EXPECT_EQ(pixel(*page, 4, 2), tileColour(0, 0));
    EXPECT_EQ(pixel(*page, 7, 3), tileColour(3, 1));
    EXPECT_EQ(pixel(*page, 11, 0), white);
}

TEST_F(CalibrationSheetTest, ALetterSheetAt720ppiIsAnOpaqueDeviceBitmapOfThePage) {
    SheetDocument document = sheetrender::blankSheet(612, 792);
    document.layout.pixelColorMode = PixelColorMode::unmanagedDeviceRGB;
    document.images.push_back(sheetrender::placed(tile(), PageRect(0, 0, 4, 2)));
    UnmanagedColorTargetPrint print;
    const auto page = print.renderCalibrationSheet(document, 720);
    ASSERT_TRUE(page);
    // 720 ppi is ten pixels a point: 612 * 10 by 792 * 10.
    EXPECT_EQ(page->width(), 6120);
    EXPECT_EQ(page->height(), 7920);
    EXPECT_EQ(page->format(), imaging::PixelFormat::rgba8(imaging::AlphaMode::premultiplied));
    EXPECT_EQ(page->colorTag(), imaging::ColorTag::device());
    EXPECT_EQ(pixel(*page, 0, 0), white);
    EXPECT_EQ(pixel(*page, 0, 7919), tileColour(0, 1));  // the tile at the bottom left, ten pixels a point
    // The tile covers columns 0 to 39 and rows 7900 to 7919, so this is its top right corner, the
    // last column before white paper.
    EXPECT_EQ(pixel(*page, 39, 7900), tileColour(3, 0));

    // The renderer hands device-RGB sheets to it.
    SheetRenderer renderer(std::make_shared<SourceImageCache>(), SheetRenderer::SourceDetail::full,
                           std::make_shared<UnmanagedColorTargetPrint>());
    // Rendered at 72 ppi this time, so the page is 612 x 792 and the tile's bottom left pixel sits
    // in row 791.
    const auto rendered = renderer.renderFinalSheet(document, 16, std::nullopt, {}, 72);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->width(), 612);
    EXPECT_EQ(pixel(*rendered, 0, 791), tileColour(0, 1));

    // No paper, no resolution: nothing.
    EXPECT_FALSE(print.renderCalibrationSheet(sheetrender::blankSheet(0, 792), 720));
    EXPECT_FALSE(print.renderCalibrationSheet(document, 0));
}

}  // namespace
