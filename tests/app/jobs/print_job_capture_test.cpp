/*
 * Tests how a laid-out sheet and its print ticket become a stored print job, and how a sheet is
 * rebuilt from that job. The helpers at the top build tickets, placements and small images, and
 * read JPEG output back through libjpeg so that size, quality and colour can be checked. Capture
 * tests feed a sheet through lookups and fake ticket services and examine the record and its image
 * rows; rebuild tests go the other way, with good, damaged and absent data. The thumbnail tests
 * cover the choice of resolution, the render hook, toning, orientation and the area reducer. The
 * last group checks that sheet-wide settings survive the round trip or are refused with a reason.
 */
#include "app/jobs/print_job_capture.h"
#include "app/jobs/thumbnail_codec.h"
#include "app/sheet/sheet_document_json.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/tool_runner.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

using namespace documents;
using namespace jobs;
using namespace sheet;

using jobtests::FakeTicketServices;
using testing::ElementsAre;

namespace {

// ----- reading our JPEGs back with libjpeg -----

struct DecodedJPEG {
    int width = 0, height = 0;
    int firstLuminanceQuantizer = 0;
    std::vector<std::uint8_t> rgb;
    // Rows are packed without padding, three bytes to a pixel, so for a width of 8 pixel (4, 4)
    // starts at byte (4 * 8 + 4) * 3 = 108. There is no bounds check: x and y must lie inside the
    // decoded size.
    std::array<int, 3> pixel(int x, int y) const {
        const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// The libjpeg error manager must stay the first member: the error handler gets a pointer to base
// and casts it back to this struct to reach jump.
struct TestJPEGErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Decodes a JPEG held in memory to packed RGB, or gives nullopt when libjpeg reports a fatal
// error. The bytes are read in place, so they must stay alive until decoding ends.
std::optional<DecodedJPEG> decodeJPEG(const SQLBlob& bytes) {
    jpeg_decompress_struct info{};
    TestJPEGErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    // The stock error_exit ends the process, which would take the whole test run down. Jumping
    // back to the setjmp below turns a bad JPEG into a nullopt instead; error_exit must not return
    // to libjpeg.
    errors.base.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<TestJPEGErrors*>(i->err)->jump, 1); };
    DecodedJPEG decoded;
    // setjmp returns 0 on the first pass and 1 when the error handler jumps here. The decompressor
    // has to be destroyed on this path too, or its memory would leak.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    // Must be set after the header is read, which picks a default, and before decompression
    // starts. Asking for RGB makes a grayscale JPEG come out with three channels as well, which
    // pixel() relies on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    decoded.width = static_cast<int>(info.output_width);
    decoded.height = static_cast<int>(info.output_height);
    // The first entry of table 0 reveals the encoder's quality. With libjpeg's standard table the
    // entry is 16 and quality 80 scales by 200 - 2 * 80 = 40 percent, so (16 * 40 + 50) / 100
    // gives 6 in whole numbers.
    decoded.firstLuminanceQuantizer = info.quant_tbl_ptrs[0] ? info.quant_tbl_ptrs[0]->quantval[0] : 0;
    decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    // libjpeg advances output_scanline itself, so it serves as both the loop condition and the
    // index of the row to fill. The buffer was sized beforehand, which keeps the row pointers
    // valid.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &decoded.rgb[static_cast<std::size_t>(info.output_scanline) * decoded.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return decoded;
}

// Builds one row of float RGBA and stores it into each image row through storeRowRGBA, so the same
// colour can be had in 8-bit, 16-bit, gray or alpha formats. Components run from 0 to 1.
imaging::Image solidImage(int width, int height, imaging::PixelFormat format, std::array<float, 4> rgba) {
    auto image = imaging::Image::create(width, height, format);
    std::vector<float> row(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) std::copy(rgba.begin(), rgba.end(), &row[static_cast<std::size_t>(x) * 4]);
    for (int y = 0; y < height; ++y) imaging::storeRowRGBA(row.data(), width, format, image->row(y));
    return std::move(*image);
}

// An image whose left half is red and right half blue, so orientation shows.
imaging::Image halvesImage(int width, int height) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::rgb8());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image->row(y) + x * 3;
            // The split uses whole-number division: at a width of 400, columns 0 to 199 are red
            // and 200 to 399 are blue.
            p[0] = x < width / 2 ? 255 : 0;
            p[2] = x < width / 2 ? 0 : 255;
        }
    }
    return std::move(*image);
}

// Takes an image of three bytes per pixel. It returns void because ASSERT_TRUE needs that; a
// failed assertion leaves only this helper, and the calling test carries on.
void writeJPEGFile(const std::filesystem::path& path, const imaging::Image& rgb8) {
    std::vector<std::uint8_t> packed;
    // Rows are copied one by one because the encoder is handed a packed buffer, while each image
    // row is reached through its own pointer.
    for (int y = 0; y < rgb8.height(); ++y) packed.insert(packed.end(), rgb8.row(y), rgb8.row(y) + rgb8.width() * 3);
    const auto bytes = jobthumbs::encodeJPEG(packed.data(), rgb8.width(), rgb8.height(), 95);
    ASSERT_TRUE(bytes);
    platform::writeFileAtomically(path, std::string(bytes->begin(), bytes->end()));
}

// A portrait Letter ticket with margins of 18 pt at the sides (18 + 576 + 18 = 612) and 36 pt at
// top and bottom (36 + 720 + 36 = 792). The two differ, so a test that turns the page can tell
// whether the printable area turned with it.
printing::PrintTicket ticket(const std::string& paper = "Letter") {
    printing::PrintTicket t;
    t.printer.queue = "Studio";
    t.paper.keyword = paper;
    t.paper.localizedName = paper;
    t.paper.width = 612;
    t.paper.height = 792;
    t.paper.imageable = {18, 36, 576, 720};
    return t;
}

// The four margins are all different, so a mix-up of sides shows in a comparison. The id is
// random, so two calls with the same arguments still give unequal images.
PlacedImage placed(const std::string& path, PageRect frame, std::int64_t turns = 0) {
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(std::filesystem::path(path))};
    image.frame = frame;
    image.rotationQuarterTurns = turns;
    image.margins = MarginInsets{1, 2, 3, 4};
    image.markStyle = TrimMarkStyle::crosshair;
    return image;
}

// googletest builds a new fixture for each test, so a test can change the services or fill the
// folder without affecting another. The summary is stored under the paper name that ticket() uses
// by default.
class PrintJobCaptureTest : public testing::Test {
protected:
    platform::TemporaryDirectory folder{"pellor-capture"};
    FakeTicketServices services;
    PrintJobCaptureTest() { services.summaries["Letter"] = TicketSummary{"Letter (612x792 pt)", "3", "High"}; }
};

}  // namespace

// The name is the first file's name without its extension, followed by the number of images after
// it: three images give "+ 2 more". An empty sheet has no name rather than an empty one.
TEST_F(PrintJobCaptureTest, JobNameFromTheFirstImage) {
    SheetDocument sheet;
    EXPECT_EQ(PrintJobCapture::jobName(sheet), std::nullopt);
    sheet.images.push_back(placed("/photos/portrait.tif", {0, 0, 10, 10}));
    EXPECT_EQ(PrintJobCapture::jobName(sheet), "portrait");
    sheet.images.push_back(placed("/photos/b.tif", {0, 0, 10, 10}));
    sheet.images.push_back(placed("/photos/c.tif", {0, 0, 10, 10}));
    EXPECT_EQ(PrintJobCapture::jobName(sheet), "portrait + 2 more");
}

// ripCurve1 is tried first and PellorCurveSet second. Blank text counts as absent, as do the
// markers "-" and "None" in the cases here. Trimming serves only the test for blankness: the
// chosen value comes back with its spaces, as " Warm " shows.
TEST_F(PrintJobCaptureTest, RipCurveSkipsPlaceholdersAndBlanks) {
    struct Case {
        std::optional<std::string> ripCurve1, curveSet, expected;
    };
    const Case cases[] = {
        {"Warm", "Cool", "Warm"},         {"-", "None", std::nullopt},
        {" \t ", "Cool", "Cool"},         {"-", " ", std::nullopt},
        {std::nullopt, "Cool ", "Cool "}, {" Warm ", std::nullopt, " Warm "},
        {"", "", std::nullopt},           {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = ticket();
        // An absent value leaves the key out of the settings altogether, which is a different
        // input from a key holding an empty string; both are covered.
        if (c.ripCurve1) t.printSettings["ripCurve1"] = *c.ripCurve1;
        if (c.curveSet) t.printSettings["PellorCurveSet"] = *c.curveSet;
        EXPECT_EQ(PrintJobCapture::qtrCurve(t), c.expected)
            << c.ripCurve1.value_or("(none)") << " / " << c.curveSet.value_or("(none)");
    }
}

// The three images cover a quarter turn with an assumed resolution, a file whose pixel size is
// unknown, and a quarter turn with a stated resolution.
TEST_F(PrintJobCaptureTest, QuarterTurnedImageFitsWithSwappedSides) {
    SheetDocument sheet;
    sheet.images.push_back(placed("/photos/portrait.tif", {100, 50, 288, 432}, 1));
    sheet.images.push_back(placed("/photos/undecoded.tif", {10, 20, 30, 40}, 0));
    sheet.images.push_back(placed("/photos/stated.tif", {0, 0, 288, 432}, 3));
    // Returning nullopt stands for a file that could not be measured. The other files are 3000 ×
    // 2000, which a quarter turn makes 2000 × 3000, the same 2:3 shape as the 288 × 432 frame, so
    // the content fills the frame exactly.
    const PixelSizeLookup pixels = [](const FileURL& url) -> std::optional<PageSize> {
        if (url.pathString() == "/photos/undecoded.tif") return std::nullopt;
        return PageSize{3000, 2000};
    };
    // The two stated resolutions differ on purpose, so the resulting scale tells which of them was
    // used.
    const SourceResolutionLookup dpi = [](const FileURL& url) -> std::optional<PageSize> {
        if (url.pathString() == "/photos/stated.tif") return PageSize{240, 300};
        return std::nullopt;
    };
    const auto job = PrintJobCapture::capture(sheet, ticket(), "PellorDN", "queued", pixels, dpi, services);
    ASSERT_EQ(job.images.size(), 3u);
    const PrintJobImage& turned = job.images[0];
    EXPECT_DOUBLE_EQ(turned.w, 288);
    EXPECT_DOUBLE_EQ(turned.h, 432);
    EXPECT_DOUBLE_EQ(turned.x, 100);
    EXPECT_DOUBLE_EQ(turned.y, 50);
    ASSERT_TRUE(turned.scale);
    // 3000 pixels run along 432 pt, which is 6 inches, giving 500 ppi on paper. With no stated
    // resolution 360 is assumed, and 360 / 500 is 72 percent.
    EXPECT_DOUBLE_EQ(*turned.scale, 72) << "360 ppi assumed against 500 ppi effective";
    // Without a pixel size there is nothing to fit, so the row records the frame itself and leaves
    // the scale empty.
    EXPECT_EQ(job.images[1].w, 30);
    EXPECT_EQ(job.images[1].h, 40);
    EXPECT_EQ(job.images[1].scale, std::nullopt);
    ASSERT_TRUE(job.images[2].scale);
    // 300 / 500 gives 60 percent; the horizontal 240 would have given 48.
    EXPECT_DOUBLE_EQ(*job.images[2].scale, 60) << "the vertical resolution counts for a turned image";

    EXPECT_EQ(turned.filePath, "/photos/portrait.tif");
    EXPECT_EQ(turned.markStyle, "crosshair");
    EXPECT_EQ(turned.marginTop, 1);
    EXPECT_EQ(turned.marginLeft, 2);
    EXPECT_EQ(turned.marginBottom, 3);
    EXPECT_EQ(turned.marginRight, 4);
    // capture() leaves the content hash empty.
    EXPECT_EQ(turned.contentHash, std::nullopt);
    ASSERT_TRUE(turned.placement);
    // The placement blob is the image's whole JSON, id included. It is kept beside the columns,
    // which hold the fitted rectangle and only part of the settings.
    EXPECT_EQ(placedImageFromJsonText(std::string(turned.placement->begin(), turned.placement->end())),
              sheet.images[0]);
}

// A 3000 × 1500 picture in a 300 pt square becomes 300 × 150, leaving (300 - 150) / 2 = 75 pt
// above it. Its 3000 pixels over 300 / 72 inches make 720 ppi, and the 360 assumed for want of a
// resolution lookup gives 50 percent.
TEST_F(PrintJobCaptureTest, LetterboxedContentIsCentredInTheFrame) {
    SheetDocument sheet;
    sheet.images.push_back(placed("/photos/wide.tif", {0, 0, 300, 300}));
    const auto job = PrintJobCapture::capture(
        sheet, ticket(), "PellorDN", "done",
        [](const FileURL&) {
            return std::optional<PageSize>({3000, 1500});
        },
        {}, services);
    EXPECT_DOUBLE_EQ(job.images[0].y, 75);
    EXPECT_DOUBLE_EQ(job.images[0].h, 150);
    EXPECT_DOUBLE_EQ(*job.images[0].scale, 50);
}

// The record names the colour path the page is printed through: a positive's, whichever output mode prints it;
// a negative prints in Grayscale whatever the sheet keeps for its positives, test charts' raw values excepted.
TEST_F(PrintJobCaptureTest, RecordCarriesTheTicketAndColourChoice) {
    struct Case {
        SheetOutputMode output;
        PixelColorMode mode;
        std::optional<std::string> path;
        std::optional<std::string> profile, intent;
    };
    // The path is set in nearly every case, so an empty expected profile shows that the mode, not
    // a lack of data, kept it out. Application-managed colour without a path still records its
    // intent, while the profile stays empty.
    const Case cases[] = {
        {SheetOutputMode::positivePrint, PixelColorMode::grayGamma22, "/p/x.icc", std::nullopt, std::nullopt},
        {SheetOutputMode::positivePrint, PixelColorMode::printerManagedRGB, "/p/x.icc", "Printer Managed", std::nullopt},
        {SheetOutputMode::positivePrint, PixelColorMode::appManagedRGB, "/p/x.icc", "/p/x.icc", "saturation"},
        {SheetOutputMode::positivePrint, PixelColorMode::appManagedRGB, std::nullopt, std::nullopt, "saturation"},
        {SheetOutputMode::positivePrint, PixelColorMode::unmanagedDeviceRGB, "/p/x.icc", "No Color Management",
         std::nullopt},
        {SheetOutputMode::qtrPositive, PixelColorMode::printerManagedRGB, "/p/x.icc", "Printer Managed", std::nullopt},
        {SheetOutputMode::qtrPositive, PixelColorMode::appManagedRGB, "/p/x.icc", "/p/x.icc", "saturation"},
        {SheetOutputMode::negativeFilm, PixelColorMode::printerManagedRGB, "/p/x.icc", std::nullopt, std::nullopt},
        {SheetOutputMode::negativeFilm, PixelColorMode::appManagedRGB, "/p/x.icc", std::nullopt, std::nullopt},
        {SheetOutputMode::negativeFilm, PixelColorMode::unmanagedDeviceRGB, "/p/x.icc", "No Color Management",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.output)) + " " + std::string(rawValue(c.mode)));
        SheetDocument sheet;
        sheet.layout.outputMode = c.output;
        sheet.layout.pixelColorMode = c.mode;
        sheet.layout.colorProfilePath = c.path;
        sheet.layout.colorIntent = PellorRenderingIntent::saturation;
        auto t = ticket();
        t.printSettings["ripCurve1"] = "Neutral";
        // Taken before the capture, so it is a lower bound for createdAt that does not depend on
        // how long the capture takes.
        const JobTime before = currentJobTime();
        const auto job = PrintJobCapture::capture(sheet, t, "PellorDN", "queued", {}, {}, services);
        EXPECT_EQ(job.record.profile, c.profile);
        EXPECT_EQ(job.record.intent, c.intent);
        // There are no images on this sheet, so the record has neither a job name nor image rows,
        // yet it is still filled in from the ticket and the layout.
        EXPECT_EQ(job.record.jobName, std::nullopt);
        EXPECT_TRUE(job.images.empty());
        EXPECT_EQ(job.record.status, "queued");
        EXPECT_EQ(job.record.sourceApp, "PellorDN");
        EXPECT_EQ(job.record.paperSize, "Letter (612x792 pt)");
        EXPECT_EQ(job.record.mediaName, "3");
        EXPECT_EQ(job.record.quality, "High");
        EXPECT_EQ(job.record.qtrCurve, "Neutral");
        EXPECT_GE(job.record.createdAt, before);
        // The time is kept to three decimals: scaling by 1000, rounding and scaling back must give
        // the identical number.
        EXPECT_EQ(std::round(job.record.createdAt * 1000) / 1000, job.record.createdAt);
        EXPECT_EQ(job.record.id, std::nullopt);
        // The ticket goes into the record encoded and must decode to an equal one, settings
        // included, so that a stored job can be printed with the ticket it was captured with.
        EXPECT_EQ(PrintJobCapture::printInfo(job.record), t);
    }
}

// printInfo() has to answer nullopt for bytes that are not a complete ticket, since a stored blob
// may hold anything. A record with no blob gets the same answer.
TEST_F(PrintJobCaptureTest, SavedTicketIsOnlyEverAPrintTicket) {
    PrintJobRecord job;
    EXPECT_EQ(PrintJobCapture::printInfo(job), std::nullopt);
    std::vector<SQLBlob> notTickets = {
        SQLBlob{0x62, 0x70, 0x6C, 0x69, 0x73, 0x74, 0x30, 0x30, 0xD4, 0x01},  // a binary property list archive
        SQLBlob{},
        SQLBlob{'{', '}'},
    };
    // The fixed seed makes the same noise on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the top byte is taken because the low bits of such a
    // generator repeat quickly.
    std::uint32_t seed = 12345;
    SQLBlob random(4096);
    for (auto& byte : random) byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    notTickets.push_back(random);
    const std::string valid = ticket().encoded();
    // Only the last three bytes are missing, so a decoder that accepted a ticket as soon as its
    // main fields were read would be caught here.
    notTickets.push_back(SQLBlob(valid.begin(), valid.end() - 3));  // truncated
    for (const auto& blob : notTickets) {
        job.vendorBlob = blob;
        EXPECT_EQ(PrintJobCapture::printInfo(job), std::nullopt);
    }
}

// The placement JSON supplies all the settings, with two exceptions: the file path comes from the
// row, so a moved file is followed, and the id is new, so restoring a job twice does not give two
// images one identity.
TEST_F(PrintJobCaptureTest, PlacementRoundTripsWithAFreshIDAndTheRowsFile) {
    auto image = placed("/old/place.tif", {10, 20, 30, 40}, 2);
    // The override and the brightness have no part in the row built below except through the JSON,
    // so getting them back proves that the blob was read.
    image.mirrorOverride = true;
    image.edits.brightness = 0.25;
    PrintJobImage row;
    row.filePath = "/new/place.tif";
    const std::string json = toJsonText(image);
    row.placement = SQLBlob(json.begin(), json.end());
    const PlacedImage back = PrintJobCapture::placedImage(row);
    EXPECT_NE(back.id, image.id);
    EXPECT_EQ(back.sourceURL.pathString(), "/new/place.tif");
    // Only the two fields allowed to differ are copied over before the whole images are compared,
    // so a loss in any other compared field fails the test.
    auto expected = image;
    expected.id = back.id;
    expected.sourceURL = back.sourceURL;
    EXPECT_EQ(back, expected);
}

// When the placement JSON cannot be parsed, placedImage() falls back on the row's columns and the
// picture file. What the columns do not carry comes back neutral or empty.
TEST_F(PrintJobCaptureTest, CorruptOrTruncatedPlacementIsRebuiltFromTheColumns) {
    const auto file = folder.path() / "landscape.png";
    ASSERT_TRUE(imaging::writePNG(file, halvesImage(300, 200)));
    const std::string good = toJsonText(placed(file.string(), {0, 0, 1, 1}));
    for (const std::string& placement :
         {std::string("{not json"), good.substr(0, good.size() / 2), std::string("\xFF\xFE\x00", 3)}) {
        PrintJobImage row;
        row.filePath = file.string();
        row.x = 5;
        row.y = 6;
        row.w = 100;
        row.h = 150;  // portrait frame, landscape pixels: turned
        row.marginTop = 1;
        row.marginRight = 2;
        row.marginBottom = 3;
        row.marginLeft = 4;
        // No mark style has this name; the rebuilt image must get none rather than fail.
        row.markStyle = "sparkles";
        row.placement = SQLBlob(placement.begin(), placement.end());
        const PlacedImage rebuilt = PrintJobCapture::placedImage(row);
        EXPECT_EQ(rebuilt.frame, PageRect(5, 6, 100, 150));
        // The columns hold no turn, so it is inferred: the file is 300 × 200 and the frame 100 ×
        // 150, and one quarter turn makes the shapes agree.
        EXPECT_EQ(rebuilt.rotationQuarterTurns, 1);
        // MarginInsets takes its sides in the order top, left, bottom, right, so the row's left 4
        // and right 2 land in second and fourth place.
        EXPECT_EQ(rebuilt.margins, (MarginInsets{1, 4, 3, 2}));
        EXPECT_EQ(rebuilt.markStyle, TrimMarkStyle::none);
        EXPECT_TRUE(rebuilt.edits.isNeutral());
        EXPECT_EQ(rebuilt.mirrorOverride, std::nullopt);
        EXPECT_EQ(rebuilt.profile, std::nullopt);
        EXPECT_NE(rebuilt.id, UUID{});
    }
}

// A turn is inferred only when frame and pixels clearly lie in different directions. Against a 300
// × 200 picture, a 100 × 101 frame is 1 percent off square and counts as undecided, while 100 ×
// 103 is 3 percent off and counts as portrait. A zero side, a missing file or a folder gives no
// turn.
TEST_F(PrintJobCaptureTest, QuarterTurnGuessUsesTwoPercentTolerance) {
    const auto file = folder.path() / "wide.png";
    ASSERT_TRUE(imaging::writePNG(file, halvesImage(300, 200)));
    struct Case {
        double w, h;
        std::string path;
        int turns;
    };
    const Case cases[] = {
        {100, 150, file.string(), 1},          {150, 100, file.string(), 0}, {100, 101, file.string(), 0},
        {100, 103, file.string(), 1},          {0, 150, file.string(), 0},   {100, 150, "/missing/file.png", 0},
        {100, 150, folder.path().string(), 0},
    };
    for (const Case& c : cases) {
        PrintJobImage row;
        row.filePath = c.path;
        row.w = c.w;
        row.h = c.h;
        EXPECT_EQ(PrintJobCapture::inferredQuarterTurns(row), c.turns) << c.w << "x" << c.h << " " << c.path;
    }
}

// These records have no stored sheet settings, so the layout comes from the profile and intent
// texts and the ticket. An intent that is absent or unknown becomes relative colorimetric, and
// outside application-managed colour the stored intent is not used: "saturation" with no profile
// is dropped.
TEST_F(PrintJobCaptureTest, DocumentFromAJobFollowsItsColourChoice) {
    const auto profile = folder.path() / "matte.icc";
    testing_support::writeText(profile, "profile");
    struct Case {
        std::optional<std::string> profile, intent;
        bool exists;
        PixelColorMode mode;
        PellorRenderingIntent expectedIntent;
    };
    const Case cases[] = {
        {std::nullopt, "saturation", true, PixelColorMode::grayGamma22, PellorRenderingIntent::relativeColorimetric},
        {"Printer Managed", "bogus", true, PixelColorMode::printerManagedRGB,
         PellorRenderingIntent::relativeColorimetric},
        {"No Color Management", std::nullopt, true, PixelColorMode::unmanagedDeviceRGB,
         PellorRenderingIntent::relativeColorimetric},
        {profile.string(), "perceptual", true, PixelColorMode::appManagedRGB, PellorRenderingIntent::perceptual},
        {profile.string(), "unknown", true, PixelColorMode::appManagedRGB, PellorRenderingIntent::relativeColorimetric},
        {profile.string(), std::nullopt, true, PixelColorMode::appManagedRGB,
         PellorRenderingIntent::relativeColorimetric},
        // A profile gone, or a folder in its place, is the render's to refuse, as it is for Print….
        {(folder.path() / "gone.icc").string(), "perceptual", true, PixelColorMode::appManagedRGB,
         PellorRenderingIntent::perceptual},
        {folder.path().string(), "perceptual", true, PixelColorMode::appManagedRGB, PellorRenderingIntent::perceptual},
    };
    for (const Case& c : cases) {
        PrintJobRecord job;
        job.profile = c.profile;
        job.intent = c.intent;
        auto t = ticket();
        // Turning the ticket to landscape swaps the paper to 792 × 612, and the printable area
        // (18, 36, 576, 720) becomes (36, 18, 720, 576).
        t.orientation = printing::PageOrientation::landscape;
        const auto sheet = PrintJobCapture::document(job, {}, t);
        ASSERT_EQ(sheet.has_value(), c.exists) << c.profile.value_or("(none)");
        if (!sheet) continue;
        EXPECT_EQ(sheet->layout.pixelColorMode, c.mode);
        EXPECT_EQ(sheet->layout.colorIntent, c.expectedIntent);
        EXPECT_EQ(sheet->layout.paperSize, (PageSize{792, 612}));
        EXPECT_EQ(sheet->layout.imageableBounds, PageRect(36, 18, 720, 576));
        EXPECT_EQ(sheet->layout.orientation, PaperOrientation::landscape);
        // The profile and intent texts do not say how the sheet was output, so an unmirrored
        // positive is assumed.
        EXPECT_EQ(sheet->layout.outputMode, SheetOutputMode::positivePrint);
        EXPECT_FALSE(sheet->layout.mirrorDefault);
        EXPECT_EQ(sheet->defaultProcessKind, ProcessKind::negative);
    }
}

// The parts are the colour path, the media and the quality, joined by a dot, with empty ones left
// out; if none remains the summary is nullopt. A media value that is a whole number, with or
// without a sign, gets the word Media in front, while "3.5" and a lone "+" are shown as they are.
// A profile is named by its file name without the extension.
TEST_F(PrintJobCaptureTest, ColourManagementSummaryParts) {
    struct Case {
        PixelColorMode mode;
        std::optional<std::string> path, media, quality, expected;
        // Last and with a default, so a case names the output mode only when it is not a positive
        // print.
        SheetOutputMode output = SheetOutputMode::positivePrint;
    };
    const Case cases[] = {
        {PixelColorMode::printerManagedRGB, std::nullopt, "3", "High", "Printer Managed · Media 3 · High"},
        // A negative names no colour path it does not print through.
        {PixelColorMode::printerManagedRGB, std::nullopt, "3", "High", "Media 3 · High", SheetOutputMode::negativeFilm},
        {PixelColorMode::appManagedRGB, "/p/Baryta Warm.icc", "3", std::nullopt, "Media 3",
         SheetOutputMode::negativeFilm},
        {PixelColorMode::appManagedRGB, "/p/Baryta Warm.icc", "3", std::nullopt, "Baryta Warm (perceptual) · Media 3",
         SheetOutputMode::qtrPositive},
        {PixelColorMode::appManagedRGB, "/p/Baryta Warm.icc", "-12", "", "Baryta Warm (perceptual) · Media -12"},
        {PixelColorMode::appManagedRGB, std::nullopt, "+7", std::nullopt, "Media +7"},
        {PixelColorMode::unmanagedDeviceRGB, std::nullopt, "Premium Luster", "Fine",
         "No Color Management · Premium Luster · Fine"},
        {PixelColorMode::grayGamma22, std::nullopt, "3.5", std::nullopt, "3.5"},
        {PixelColorMode::grayGamma22, std::nullopt, "+", std::nullopt, "+"},
        {PixelColorMode::grayGamma22, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {PixelColorMode::grayGamma22, std::nullopt, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Replaces the fixture's summary for the same paper, so each case sees only its own media
        // and quality.
        services.summaries["Letter"] = TicketSummary{"Letter", c.media, c.quality};
        SheetLayout layout;
        layout.outputMode = c.output;
        layout.pixelColorMode = c.mode;
        layout.colorProfilePath = c.path;
        layout.colorIntent = PellorRenderingIntent::perceptual;
        EXPECT_EQ(PrintJobCapture::colorManagementSummary(layout, ticket(), services), c.expected)
            << c.expected.value_or("(none)");
    }
}

// The comparison itself is left to the ticket services: ticketDrift() hands them the job's saved
// values and returns their lines. The fake answers with fixed lines and keeps each request for
// checking.
TEST_F(PrintJobCaptureTest, DriftComparesTheJobsSavedValues) {
    services.driftLines = {"Paper was \"A4\", the ticket now reads \"Letter\"."};
    PrintJobRecord job;
    job.paperSize = "A4";
    job.mediaName = "Matte";
    job.profile = "Printer Managed";
    EXPECT_THAT(PrintJobCapture::ticketDrift(job, ticket(), services), ElementsAre(services.driftLines[0]));
    job.jobName = "portrait";
    // Only the recorded request matters for this second call, so its lines are not looked at.
    PrintJobCapture::ticketDrift(job, ticket(), services);
    ASSERT_EQ(services.driftRequests.size(), 2u);
    // A job without a name is presented as "job". The text "Printer Managed" marks a colour mode
    // and is no profile, so the request carries no profile.
    EXPECT_EQ(services.driftRequests[0].name, "job");
    EXPECT_EQ(services.driftRequests[0].paperSize, "A4");
    EXPECT_EQ(services.driftRequests[0].mediaName, "Matte");
    EXPECT_EQ(services.driftRequests[0].profile, std::nullopt);
    EXPECT_EQ(services.driftRequests[1].name, "portrait");
}

// ----- thumbnails -----

TEST_F(PrintJobCaptureTest, SheetThumbnailResolution) {
    // A paper with an empty side has no resolution, which also spares the calculation a useless
    // size.
    SheetLayout layout;
    layout.paperSize = {0, 792};
    EXPECT_EQ(PrintJobCapture::sheetThumbnailResolution(layout), std::nullopt);
    layout.paperSize = {936, 1368};  // 13 × 19 in
    // The long side is to become 640 pixels: 1368 pt is 19 inches, and 640 / 19 is 33.684.
    EXPECT_NEAR(*PrintJobCapture::sheetThumbnailResolution(layout), 33.684, 0.001);
    layout.paperSize = {20000, 10};
    // 20000 pt is about 278 inches, for which 640 pixels would mean only 2.3 ppi; the lower limit
    // of 24 takes over, so this thumbnail's long side exceeds 640 pixels.
    EXPECT_EQ(*PrintJobCapture::sheetThumbnailResolution(layout), 24);
}

TEST_F(PrintJobCaptureTest, SheetThumbnailRendersThroughTheHook) {
    SheetDocument sheet;
    sheet.layout.paperSize = {936, 1368};
    std::vector<double> asked;
    // Stands in for the real renderer: it notes the resolution asked for and returns a gray page
    // of the matching size, so the test checks both the request and what is made of the answer.
    const SheetThumbnailRender render = [&](const SheetDocument& document, double ppi) {
        asked.push_back(ppi);
        const int w = static_cast<int>(std::lround(document.layout.paperSize.width / 72 * ppi));
        const int h = static_cast<int>(std::lround(document.layout.paperSize.height / 72 * ppi));
        return std::optional<imaging::Image>(solidImage(w, h, imaging::PixelFormat::gray8(), {0.5f, 0.5f, 0.5f, 1}));
    };
    const auto jpeg = PrintJobCapture::sheetThumbnailJPEG(sheet, render);
    ASSERT_TRUE(jpeg);
    const auto decoded = decodeJPEG(*jpeg);
    ASSERT_TRUE(decoded);
    // 13 inches at 33.684 ppi is 437.9, rounded to 438, and 19 inches gives 640.
    EXPECT_EQ(decoded->width, 438);
    EXPECT_EQ(decoded->height, 640);
    EXPECT_EQ(decoded->firstLuminanceQuantizer, 6) << "quality 80";
    // Exactly one entry is expected, so a second render of the same sheet would fail here too.
    ASSERT_THAT(asked, ElementsAre(testing::DoubleNear(33.684, 0.001)));

    sheet.layout.paperSize = {0, 1368};
    EXPECT_EQ(PrintJobCapture::sheetThumbnailJPEG(sheet, render), std::nullopt);
    EXPECT_EQ(asked.size(), 1u) << "an empty paper is never rendered";
    sheet.layout.paperSize = {100, 100};
    // A render that yields no image leads to no thumbnail, even though the paper size is valid.
    EXPECT_EQ(PrintJobCapture::sheetThumbnailJPEG(
                  sheet, [](const SheetDocument&, double) { return std::optional<imaging::Image>(); }),
              std::nullopt);
}

TEST_F(PrintJobCaptureTest, RipPositiveThumbnailIsTonedByThePrintRamp) {
    SheetDocument sheet;
    sheet.layout.paperSize = {72, 72};
    sheet.layout.outputMode = SheetOutputMode::qtrPositive;
    TileProfile warm;
    // Only the second ramp is filled, and it is the one that tones a positive. Its colours have
    // positive a and b, which in CIELAB lean towards red and yellow, so a toned gray must show
    // more red than blue.
    warm.ramps = SoftProofRamps{{}, {CIELab(95, 2, 12), CIELab(50, 6, 20), CIELab(8, 3, 8)}};
    sheet.images.push_back(placed("/photos/a.tif", {0, 0, 72, 72}));
    const SheetThumbnailRender render = [](const SheetDocument&, double) {
        return std::optional<imaging::Image>(solidImage(64, 64, imaging::PixelFormat::gray8(), {0.5f, 0.5f, 0.5f, 1}));
    };
    // Without a ramp the plain render is used; the image's own profile does not count for a positive sheet.
    sheet.images[0].profile = warm;
    // The render is neutral gray, so red and blue should agree; the tolerance of 2 allows for JPEG
    // loss.
    const auto plain = decodeJPEG(*PrintJobCapture::sheetThumbnailJPEG(sheet, render));
    EXPECT_NEAR(plain->pixel(32, 32)[0], plain->pixel(32, 32)[2], 2);
    // The same ramp, now set as the sheet's default correction, takes effect: toning is decided by
    // the sheet, not by its images.
    sheet.defaultProfile = warm;
    const auto toned = decodeJPEG(*PrintJobCapture::sheetThumbnailJPEG(sheet, render));
    EXPECT_GT(toned->pixel(32, 32)[0] - toned->pixel(32, 32)[2], 15) << "warm: more red than blue";
    // Other output modes are never toned.
    sheet.layout.outputMode = SheetOutputMode::positivePrint;
    // The default correction is still in place, so only the change of output mode can account for
    // the neutral result.
    const auto untoned = decodeJPEG(*PrintJobCapture::sheetThumbnailJPEG(sheet, render));
    EXPECT_NEAR(untoned->pixel(32, 32)[0], untoned->pixel(32, 32)[2], 2);
}

// JPEG has no alpha channel, so transparency has to be resolved before encoding, and white stands
// for bare paper.
TEST_F(PrintJobCaptureTest, JPEGDataIsOpaqueOnWhite) {
    const auto transparent = solidImage(8, 8, imaging::PixelFormat::rgba8(), {0, 0, 0, 0});
    // Fully transparent black must come out white. Simply dropping the alpha would leave black;
    // the limit of 250 allows for JPEG loss.
    const auto decoded = decodeJPEG(*PrintJobCapture::jpegData(transparent, 0.8));
    EXPECT_GE(decoded->pixel(4, 4)[0], 250);
    EXPECT_GE(decoded->pixel(4, 4)[2], 250);
    const auto half = solidImage(8, 8, imaging::PixelFormat::rgba16(), {0, 0, 0, 0.5f});
    // Black at half opacity over white is 255 * 0.5 = 127.5, so about 128.
    EXPECT_NEAR(decodeJPEG(*PrintJobCapture::jpegData(half, 0.8))->pixel(4, 4)[1], 128, 3);
    // An image without pixels gives no data instead of an empty JPEG.
    EXPECT_EQ(PrintJobCapture::jpegData(imaging::Image(), 0.8), std::nullopt);
}

TEST_F(PrintJobCaptureTest, ImageThumbnailsAreSmallOrientedJPEGs) {
    // Orientation 6 (turn 90° clockwise to view) written by exiv2 into a 400 × 300 JPEG whose left half is red.
    const auto jpeg = folder.path() / "turned.jpg";
    writeJPEGFile(jpeg, halvesImage(400, 300));
    // This needs the exiv2 command on the machine that runs the tests; without it the assertion
    // stops here with the tool's own message.
    const auto tagged = platform::runTool({"exiv2", "-M", "set Exif.Image.Orientation 6", jpeg.string()});
    ASSERT_TRUE(tagged.succeeded()) << tagged.standardError << tagged.error;

    const auto thumbnail = PrintJobCapture::imageThumbnailJPEG(jpeg);
    ASSERT_TRUE(thumbnail);
    const auto decoded = decodeJPEG(*thumbnail);
    // The turn makes the picture 300 × 400, and fitting the long side to 192 scales by 0.48,
    // giving 144 × 192. Without the orientation it would be 192 × 144.
    EXPECT_EQ(decoded->width, 144);
    EXPECT_EQ(decoded->height, 192);
    EXPECT_EQ(decoded->firstLuminanceQuantizer, 6);
    // Turned clockwise, the red left half is now on top.
    EXPECT_GT(decoded->pixel(72, 20)[0], 200);
    // The samples at heights 20 and 170 lie well away from the colour boundary at 96, where
    // reduction and JPEG compression blend red into blue.
    EXPECT_LT(decoded->pixel(72, 20)[2], 60);
    EXPECT_GT(decoded->pixel(72, 170)[2], 200);

    const auto png = folder.path() / "wide.png";
    ASSERT_TRUE(imaging::writePNG(png, halvesImage(600, 100)));
    const auto fromPNG = decodeJPEG(*PrintJobCapture::imageThumbnailJPEG(png));
    EXPECT_EQ(fromPNG->width, 192);
    // 192 / 600 is 0.32, and 100 * 0.32 gives the height of 32.
    EXPECT_EQ(fromPNG->height, 32);

    const auto small = folder.path() / "small.png";
    ASSERT_TRUE(imaging::writePNG(small, halvesImage(40, 20)));
    EXPECT_EQ(decodeJPEG(*PrintJobCapture::imageThumbnailJPEG(small))->width, 40) << "never enlarged";

    int readerCalls = 0;
    // A caller may supply its own reader, which is told the 192-pixel limit. Its 10 × 5 answer
    // differs from what the file would give, so a width of 10 proves that the reader's image was
    // used.
    const ReducedImageReader reader = [&](const std::filesystem::path&, int size) {
        ++readerCalls;
        EXPECT_EQ(size, 192);
        return std::optional<imaging::Image>(solidImage(10, 5, imaging::PixelFormat::rgb8(), {1, 1, 1, 1}));
    };
    EXPECT_EQ(decodeJPEG(*PrintJobCapture::imageThumbnailJPEG(png, reader))->width, 10);
    EXPECT_EQ(readerCalls, 1);
}

TEST_F(PrintJobCaptureTest, UnreadableFilesHaveNoThumbnail) {
    const auto garbage = folder.path() / "garbage.jpg";
    // These are the bytes a JPEG starts with, so the file looks like one at first sight and fails
    // only once the meaningless rest is read.
    std::string bytes = "\xFF\xD8\xFF";
    for (int i = 0; i < 500; ++i) bytes += static_cast<char>((i * 37) & 0xFF);
    testing_support::writeText(garbage, bytes);
    EXPECT_EQ(PrintJobCapture::imageThumbnailJPEG(garbage), std::nullopt);
    // A missing file and a folder are ordinary failures too: the answer is nullopt, not an
    // exception.
    EXPECT_EQ(PrintJobCapture::imageThumbnailJPEG(folder.path() / "missing.png"), std::nullopt);
    EXPECT_EQ(PrintJobCapture::imageThumbnailJPEG(folder.path()), std::nullopt);
    // A JPEG cut off halfway gives no thumbnail rather than a picture padded with gray.
    const auto full = folder.path() / "full.jpg";
    writeJPEGFile(full, halvesImage(400, 300));
    const std::string whole = testing_support::readText(full);
    const auto cut = folder.path() / "cut.jpg";
    // Half of a valid file keeps its header and the first part of the picture, so the decoder gets
    // well under way before the data runs out.
    testing_support::writeText(cut, whole.substr(0, whole.size() / 2));
    EXPECT_EQ(PrintJobCapture::imageThumbnailJPEG(cut), std::nullopt);
    // The uncut file does give a thumbnail, so the failure above comes from the cut and not from
    // the picture.
    EXPECT_TRUE(PrintJobCapture::imageThumbnailJPEG(full));
}

TEST(ThumbnailReducerTest, AveragesAreasExactly) {
    // 4 × 2 → 2 × 1: each output pixel is the mean of a 2 × 2 block; alpha weights the colour.
    auto source = imaging::Image::create(4, 2, imaging::PixelFormat::rgba8());
    // Both rows are the same: red, blue, transparent black, green. The first block averages red
    // with blue, the second a transparent pixel with an opaque green one.
    const std::uint8_t pixels[2][16] = {{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255},
                                        {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 255}};
    for (int y = 0; y < 2; ++y) std::copy(pixels[y], pixels[y] + 16, source->row(y));
    jobthumbs::AreaReducer reducer(4, 2, 2, 1);
    // Rows are pushed one at a time from the top, and finish() may be called only after the last;
    // the source need not be held as one image.
    for (int y = 0; y < 2; ++y) reducer.pushRow(source->row(y), source->format());
    const auto result = reducer.finish(imaging::ColorTag::sRGB());
    ASSERT_TRUE(result);
    // The result has four floats per pixel whatever the source format, so p[0] to p[3] are the
    // first output pixel and p[4] to p[7] the second.
    const float* p = result->rowAs<float>(0);
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[2], 0.5f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);
    // Green stays at full strength because colour is weighted by alpha: (0 * 0 + 1 * 1) / (0 + 1)
    // is 1. A plain mean would give 0.5 and leave a dark fringe around transparent areas.
    EXPECT_FLOAT_EQ(p[5], 1.0f) << "the transparent pixel adds no colour";
    EXPECT_FLOAT_EQ(p[7], 0.5f);

    // 3 → 2 across: the middle pixel is split between both outputs.
    auto line = imaging::Image::create(3, 1, imaging::PixelFormat::gray8());
    line->row(0)[0] = 0;
    line->row(0)[1] = 255;
    line->row(0)[2] = 0;
    jobthumbs::AreaReducer split(3, 1, 2, 1);
    split.pushRow(line->row(0), line->format());
    const auto halves = split.finish(imaging::ColorTag::grayGamma22());
    // Each output pixel covers 1.5 source pixels, one black and half of the white one, so its
    // value is 0.5 / 1.5 = 1/3.
    EXPECT_NEAR(halves->rowAs<float>(0)[0], 1.0 / 3, 1e-6);
    EXPECT_NEAR(halves->rowAs<float>(0)[4], 1.0 / 3, 1e-6);

    // The reducer is told to expect two rows and gets one.
    jobthumbs::AreaReducer early(3, 2, 1, 1);
    early.pushRow(line->row(0), line->format());
    EXPECT_FALSE(early.finish(imaging::ColorTag::sRGB())) << "a missing row is an error, not half a picture";
}

namespace {

// A negative-film sheet with every sheet-wide setting away from its default: mirrored, labelled, with marks, a
// border, 8-bit output, application-managed colour and a default correction with ramps.
SheetDocument negativeSheet(const std::filesystem::path& profile) {
    SheetDocument sheet;
    SheetLayout& layout = sheet.layout;
    layout.outputMode = SheetOutputMode::negativeFilm;
    layout.mirrorDefault = true;
    layout.mirrorPositive = true;
    layout.showProfileLabels = true;
    layout.showRegistrationMarks = true;
    layout.borderInches = 0.25;
    layout.use16BitOutput = false;
    layout.blackPointCompensation = false;
    layout.pixelColorMode = PixelColorMode::appManagedRGB;
    layout.colorProfilePath = profile.string();
    layout.colorIntent = PellorRenderingIntent::perceptual;
    layout.defaultMarkStyle = TrimMarkStyle::crosshair;
    TileProfile correction;
    correction.name = "Platinum 2025";
    correction.curve = {0, 12.5, 40, 77, 100};
    correction.processKind = ProcessKind::negative;
    correction.ramps = SoftProofRamps{{{95, 0, 2}, {20, 1, 3}}, {{96, 0, 0}, {18, 0, 0}}};
    correction.curveDomain = base::CorrectionDomain::negative;
    sheet.defaultProfile = correction;
    // Sheets rebuilt from a record's columns alone get the negative kind, so the positive one here
    // shows that the stored settings were used.
    sheet.defaultProcessKind = ProcessKind::positive;
    sheet.images = {placed("/photos/a.tif", PageRect{36, 36, 200, 300})};
    return sheet;
}

}  // namespace

// A captured job keeps what shapes the page beyond the placements; the sheet rebuilt from the job is the sheet
// that was laid out, with the job's images.
TEST_F(PrintJobCaptureTest, TheRebuiltSheetKeepsTheSheetWideSettings) {
    // Each pass changes only the output mode, so all the other settings must also survive in modes
    // that make no use of them.
    const auto profile = folder.path() / "matte.icc";
    testing_support::writeText(profile, "profile");
    SheetDocument sheet = negativeSheet(profile);
    for (SheetOutputMode mode : {SheetOutputMode::negativeFilm, SheetOutputMode::positivePrint,
                                 SheetOutputMode::qtrPositive}) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        sheet.layout.outputMode = mode;
        const CapturedJob job = PrintJobCapture::capture(sheet, ticket(), "PellorDN", "queued", {}, {}, services);
        ASSERT_TRUE(job.record.sheetSettings);
        EXPECT_EQ(PrintJobCapture::storedSheetSettings(job.record).problem, std::nullopt);
        const auto rebuilt = PrintJobCapture::document(job.record, job.images, ticket());
        ASSERT_TRUE(rebuilt);
        // The layout is compared as a whole, so a setting that takes part in the comparison but is
        // left out of the stored record fails here.
        EXPECT_EQ(rebuilt->layout, sheet.layout);
        EXPECT_EQ(rebuilt->defaultProfile, sheet.defaultProfile);
        EXPECT_EQ(rebuilt->defaultProcessKind, ProcessKind::positive);
        ASSERT_EQ(rebuilt->images.size(), 1u);
        EXPECT_EQ(rebuilt->images[0].frame, sheet.images[0].frame);
    }

    // A default correction with an empty curve (no correction) and no correction at all come back as they were.
    sheet.defaultProfile->curve.clear();
    auto job = PrintJobCapture::capture(sheet, ticket(), "PellorDN", "queued", {}, {}, services);
    // An empty curve must not be mistaken for having no correction: the profile comes back with
    // its name and ramps, and only a sheet without one gives nullopt below.
    EXPECT_EQ(PrintJobCapture::document(job.record, job.images, ticket())->defaultProfile, sheet.defaultProfile);
    sheet.defaultProfile.reset();
    job = PrintJobCapture::capture(sheet, ticket(), "PellorDN", "queued", {}, {}, services);
    EXPECT_EQ(PrintJobCapture::document(job.record, job.images, ticket())->defaultProfile, std::nullopt);

    // The colour profile file gone: the sheet is still rebuilt as it was laid out; the render refuses the profile
    // when, and only when, the page is converted through it.
    std::filesystem::remove(profile);
    // Rebuilding does not look for the profile file; it only restores the path, so a missing file
    // does not keep the sheet from being opened.
    const auto withoutProfile = PrintJobCapture::document(job.record, job.images, ticket());
    ASSERT_TRUE(withoutProfile);
    EXPECT_EQ(withoutProfile->layout.colorProfilePath, profile.string());
}

// A record that cannot be used says why and rebuilds no sheet: a guess at the page is never printed in place of
// the one laid out. No record at all (a job stored before the record existed) is no problem: its sheet is
// rebuilt from the record's columns, as it always was.
TEST_F(PrintJobCaptureTest, ADamagedOrNewerSheetRecordIsRefusedAndSaysWhy) {
    // The profile file is not created, since neither capturing nor rebuilding needs it. The record
    // taken here is the good one from which the damaged ones are made.
    const SheetDocument sheet = negativeSheet(folder.path() / "matte.icc");
    const CapturedJob captured = PrintJobCapture::capture(sheet, ticket(), "PellorDN", "queued", {}, {}, services);
    const std::string whole(captured.record.sheetSettings->begin(), captured.record.sheetSettings->end());
    std::string unknownMode = whole;
    const std::string mode = "\"outputMode\":\"negativeFilm\"";
    // Guards the replacement below: if the JSON were written differently, replace() would get an
    // invalid position and throw instead of explaining what is wrong.
    ASSERT_NE(unknownMode.find(mode), std::string::npos) << whole;
    unknownMode.replace(unknownMode.find(mode), mode.size(), "\"outputMode\":\"lithFilm\"");
    // Just over the 64 MB a record may be: white space around a whole record.
    std::string oversized = whole;
    // Brings the record to 67,108,865 bytes, one over the limit. White space after a JSON value is
    // allowed, so the size alone can be the reason for refusal.
    oversized.append((std::size_t{64} << 20) + 1 - oversized.size(), ' ');
    const std::string unreadable = "the stored page settings could not be read (";
    const std::string again = "); open the sheet and queue it again";
    // The version is judged before the sheet, so version 2 is called newer although its sheet has
    // unknown content. 10000000000000000000 still fits an unsigned 64-bit number and counts as
    // newer; the 24-digit one fits no 64-bit integer and is reported as not a whole number.
    const struct {
        const char* what;
        std::optional<std::string> record;
        std::optional<std::string> problem;  // the whole reason, or its start when it ends in "("
    } cases[] = {
        {"no record (stored before the store kept one)", std::nullopt, std::nullopt},
        {"cut short", whole.substr(0, whole.size() / 2), unreadable + "not valid JSON"},
        {"garbage", "\x89PNG\r\n\x1a\n", unreadable + "not valid JSON"},
        {"an unknown output mode", unknownMode, unreadable + "sheet.layout.outputMode"},
        {"a newer version", R"({"version":2,"sheet":{"future":true}})", PrintJobCapture::newerSheetSettingsReason},
        {"a version of 20 digits", R"({"version":10000000000000000000,"sheet":{}})",
         PrintJobCapture::newerSheetSettingsReason},
        {"version 0", R"({"version":0,"sheet":{}})", unreadable + "version 0 was never written" + again},
        {"a negative version", R"({"version":-1,"sheet":{}})", unreadable + "version -1 was never written" + again},
        {"no version", R"({"sheet":{}})", unreadable + "version: missing or not a whole number" + again},
        {"a version beyond every whole number", R"({"version":123456789012345678901234,"sheet":{}})",
         unreadable + "version: missing or not a whole number" + again},
        {"not an object", "[1,2]", unreadable + "not a JSON object" + again},
        {"no sheet", R"({"version":1})", unreadable + "sheet: missing" + again},
        {"empty", "", unreadable + "not valid JSON"},
        {"larger than 64 MB", oversized, unreadable + "the record is larger than 64 MB" + again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrintJobRecord job = captured.record;
        // No record and an empty record are different inputs: the first leaves the field unset,
        // the second stores a blob of no bytes, which is not valid JSON.
        job.sheetSettings = c.record ? std::optional<SQLBlob>(SQLBlob(c.record->begin(), c.record->end())) : std::nullopt;
        const PrintJobCapture::StoredSheetSettings stored = PrintJobCapture::storedSheetSettings(job);
        // The sheet is absent in all these cases, so only the problem tells a job without a record
        // from one whose record is unusable.
        EXPECT_EQ(stored.sheet, std::nullopt);
        // The captured sheet used application-managed colour. This other text in the column makes
        // it visible when the rebuilt layout takes its colour path from there.
        job.profile = "Printer Managed";
        const auto rebuilt = PrintJobCapture::document(job, captured.images, ticket());
        if (!c.problem) {
            EXPECT_EQ(stored.problem, std::nullopt);
            // As jobs stored before the record: an unmirrored positive without overlays or default correction,
            // the colour path from the record's texts.
            ASSERT_TRUE(rebuilt);
            // The captured sheet was a mirrored negative with labels and marks, so none of these
            // values can have come from it.
            EXPECT_EQ(rebuilt->layout.outputMode, SheetOutputMode::positivePrint);
            EXPECT_FALSE(rebuilt->layout.mirrorDefault);
            EXPECT_FALSE(rebuilt->layout.showProfileLabels);
            EXPECT_FALSE(rebuilt->layout.showRegistrationMarks);
            EXPECT_EQ(rebuilt->layout.pixelColorMode, PixelColorMode::printerManagedRGB);
            EXPECT_EQ(rebuilt->defaultProfile, std::nullopt);
            EXPECT_EQ(rebuilt->images.size(), 1u);
            continue;
        }
        ASSERT_TRUE(stored.problem);
        // A reason for JSON that does not parse may carry details from the parser in the middle,
        // so it is checked at both ends. The reason for a newer version is fixed text and does not
        // close with the advice to queue the sheet again.
        EXPECT_THAT(*stored.problem, testing::StartsWith(*c.problem));
        EXPECT_THAT(*stored.problem, testing::EndsWith(*c.problem == PrintJobCapture::newerSheetSettingsReason
                                                           ? *c.problem
                                                           : again));
        EXPECT_EQ(rebuilt, std::nullopt) << "a page rebuilt from a record that could not be read";
    }
}
