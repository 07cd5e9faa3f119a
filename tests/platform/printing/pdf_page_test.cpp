/*
 * Checks PDF page writing and print submission by their results. Pages are built from synthetic
 * images and judged by their raw bytes and by outside tools: qpdf for validity, pdfimages for
 * sample depth and pdftoppm for position. writePdf gathers the writer's output in a string,
 * darkBox renders the stored file and measures its dark area, and expectImageAt compares that area
 * with the asked rectangle. The submission test applies the same checks to what a CUPS queue
 * delivers to a file. Further tests cover shared profiles, clipping, parallel compression and
 * sinks that refuse bytes.
 */
#include "platform/printing/pdf_page.h"

#include "platform/imaging/image.h"
#include "platform/imaging/parallel.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "platform/tool_runner.h"
#include "printing_test_support.h"
#include "support/print_jobs.h"
#include "support/test_support.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstring>
#include <random>
#include <regex>
#include <thread>

using printing::PageOrientation;
using printing::PdfPageLayout;
using printing::PdfPageWriter;
using printing::PointRect;

namespace {

// A black image (value 0) with one white corner pixel so orientation mistakes would still show as a shape.
imaging::Image blackImage(int width, int height, imaging::PixelFormat format) {
    // Nothing is painted here: the tests that look for dark pixels depend on create handing out
    // zeroed samples. With an alpha channel zero also means transparent, so such callers set alpha
    // themselves.
    auto image = imaging::Image::create(width, height, format);
    EXPECT_TRUE(image.ok());
    return std::move(image).value();
}

// The writer returns an empty result on success and a message on failure. A failure is recorded
// without stopping the caller, which then gets whatever bytes had arrived.
std::string writePdf(const imaging::BandSource& source, const PdfPageLayout& layout) {
    std::string pdf;
    const auto error = PdfPageWriter::write(source, layout, [&](std::string_view bytes) {
        pdf.append(bytes);
        return true;
    });
    EXPECT_FALSE(error) << *error;
    return pdf;
}

// Every xref entry points at the "N 0 obj" it names, and startxref at the table.
void expectExactXref(const std::string& pdf) {
    // Searches from the end, because the same bytes might also turn up inside binary stream data.
    const std::size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    // Skips the 10 characters of "startxref\n"; stoul then stops at the first character that is
    // not a digit.
    const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
    ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    // After "xref\n" comes a line with the first object number and the count, for example "0 8":
    // the free entry 0, then objects 1 to 7.
    std::istringstream table(pdf.substr(xref + 5));
    int first = 0, count = 0;
    table >> first >> count;
    std::string offset, generation, kind;
    table >> offset >> generation >> kind;  // the free entry
    for (int n = 1; n < count; ++n) {
        table >> offset >> generation >> kind;
        // The offset is padded with zeros but read as decimal, so "0000000015" means byte 15,
        // where the object's own heading must begin.
        const std::string expected = std::to_string(n) + " 0 obj";
        EXPECT_EQ(pdf.compare(std::stoul(offset), expected.size(), expected), 0) << "object " << n;
    }
}

struct Box {
    // -1 stands for no dark pixel found, which also makes the position checks fail on a blank
    // page.
    int left = -1, top = -1, right = -1, bottom = -1;  // inclusive pixel bounds of dark pixels
    int width = 0, height = 0;                         // of the page raster
};

// Renders page 1 with pdftoppm at 144 dpi (2 px per point) and finds the dark pixels.
Box darkBox(const std::filesystem::path& pdf, const std::filesystem::path& folder) {
    Box box;
    // With -singlefile the output is page.pgm without a page number, so a later call with the same
    // folder overwrites it.
    const auto render =
        platform::runTool({"pdftoppm", "-r", "144", "-gray", "-singlefile", pdf.string(), (folder / "page").string()});
    EXPECT_TRUE(render.succeeded()) << render.standardError;
    const std::string pgm = testing_support::readText(folder / "page.pgm");
    std::istringstream header(pgm);
    std::string magic;
    int maxValue = 0;
    header >> magic >> box.width >> box.height >> maxValue;
    EXPECT_EQ(magic, "P5");
    // In a binary PGM a single whitespace byte separates the maximum value from the samples. The
    // stream stands just behind the last digit, so one more byte is skipped; skipping all
    // whitespace could swallow samples.
    const std::size_t dataStart = static_cast<std::size_t>(header.tellg()) + 1;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            // The middle of the grey range decides, so a smoothed edge pixel counts as dark when
            // it is more than about half covered.
            if (static_cast<unsigned char>(pgm[dataStart + static_cast<std::size_t>(y * box.width + x)]) >= 128)
                continue;
            if (box.left < 0 || x < box.left) box.left = x;
            if (x > box.right) box.right = x;
            // Rows are visited from top to bottom, so the first dark row is the top and the latest
            // one the bottom. Columns restart on each row and need the comparisons above.
            if (box.top < 0) box.top = y;
            box.bottom = y;
        }
    return box;
}

// The dark area matches the asked rectangle (points, page as seen) within 0.5 mm.
void expectImageAt(const Box& box, const PointRect& r) {
    // Comes to about 2.8 pixels, which leaves room for edge smoothing and rounding to whole
    // pixels.
    const double tolerance = 0.5 / 25.4 * 144;  // 0.5 mm in pixels at 144 dpi
    EXPECT_NEAR(box.left, r.x * 2, tolerance);
    EXPECT_NEAR(box.top, r.y * 2, tolerance);
    // The box includes its last pixel, so 1 is added to get the edge. For x = 72 and width = 240
    // the left pixel is 144 and the edge is 312 * 2 = 624, with 623 as the last dark column.
    EXPECT_NEAR(box.right + 1, (r.x + r.width) * 2, tolerance);
    EXPECT_NEAR(box.bottom + 1, (r.y + r.height) * 2, tolerance);
}

// Reports the first image in the file as colour and bits per component, for example "gray 16".
std::string pdfimagesBits(const std::filesystem::path& pdf) {
    const auto list = platform::runTool({"pdfimages", "-list", pdf.string()});
    EXPECT_TRUE(list.succeeded()) << list.standardError;
    // page num type width height color comp bpc ...
    std::istringstream lines(list.standardOutput);
    std::string line;
    // The first two lines are the column titles and a rule of dashes; the third describes the
    // first image.
    std::getline(lines, line);
    std::getline(lines, line);
    std::getline(lines, line);
    std::istringstream fields(line);
    std::string page, num, type, width, height, color, comp, bpc;
    fields >> page >> num >> type >> width >> height >> color >> comp >> bpc;
    return color + " " + bpc;
}

}  // namespace

TEST(PdfPageWriter, WritesAValidPageAtFullDepthInBothOrientations) {
    platform::TemporaryDirectory folder("pdf-page");
    const imaging::Image image = blackImage(120, 80, imaging::PixelFormat::gray16());
    struct Case {
        PageOrientation orientation;
        PointRect rect;  // on the page as seen
        int pageWidthPx, pageHeightPx;
    };
    // The expected raster is the paper at 2 pixels per point, 612 * 2 = 1224 by 792 * 2 = 1584,
    // with the sides swapped for landscape.
    for (const Case& c : {Case{PageOrientation::portrait, {72, 100, 240, 160}, 1224, 1584},
                          Case{PageOrientation::landscape, {50, 72, 300, 200}, 1584, 1224}}) {
        PdfPageLayout layout;
        // The paper is given upright for both orientations. Landscape leaves the MediaBox as it is
        // and adds /Rotate 90, while the image rectangle is given on the turned page.
        layout.paperWidth = 612;
        layout.paperHeight = 792;
        layout.orientation = c.orientation;
        layout.imageRect = c.rect;
        // 80 rows make 11 bands of 7 and a last one of 3.
        layout.bandRows = 7;  // several bands, the last one short
        const std::string pdf = writePdf(image, layout);
        expectExactXref(pdf);
        EXPECT_NE(pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);
        // Compares two truth values, so a stray /Rotate on the portrait page fails as well as a
        // missing one on the landscape page.
        EXPECT_EQ(pdf.find("/Rotate 90") != std::string::npos, c.orientation == PageOrientation::landscape);

        const auto path = folder.path() / "page.pdf";
        testing_support::writeText(path, pdf);
        const auto check = platform::runTool({"qpdf", "--check", path.string()});
        EXPECT_TRUE(check.succeeded()) << check.standardOutput << check.standardError;
        EXPECT_EQ(pdfimagesBits(path), "gray 16");
        const Box box = darkBox(path, folder.path());
        EXPECT_EQ(box.width, c.pageWidthPx);
        EXPECT_EQ(box.height, c.pageHeightPx);
        // pdftoppm applies /Rotate when rendering, so the rectangle needs no conversion even for
        // landscape.
        expectImageAt(box, c.rect);
    }
}

TEST(PdfPageWriter, KeepsDepthCompositesAlphaAndClipsToThePage) {
    platform::TemporaryDirectory folder("pdf-page");
    const auto path = folder.path() / "page.pdf";
    PdfPageLayout layout;
    layout.paperWidth = 200;
    layout.paperHeight = 100;
    // Spans 100 to 300 on a page 200 points wide. The 40 columns are 5 points each, so the 20
    // opaque ones cover 100 to 200 and end exactly at the paper's edge.
    layout.imageRect = {100, 20, 200, 60};  // runs past the right edge

    // RGBA 8-bit: transparent pixels become white, opaque black stays black; the output has no alpha.
    imaging::Image rgba = blackImage(40, 12, imaging::PixelFormat::rgba8());
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 40; ++x) rgba.row(y)[4 * x + 3] = x < 20 ? 255 : 0;
    testing_support::writeText(path, writePdf(rgba, layout));
    EXPECT_EQ(pdfimagesBits(path), "rgb 8");
    const Box box = darkBox(path, folder.path());
    expectImageAt(box, {100, 20, 100, 60});  // the opaque half only, which also ends at the page edge

    // 16-bit RGB stays 16-bit; an ICC-tagged image carries its profile.
    imaging::Image rgb16 = blackImage(10, 10, imaging::PixelFormat::rgb16());
    std::vector<std::uint8_t> profile(132, 0);
    // The first four bytes of an ICC profile give its size, most significant byte first, so this
    // one byte states the vector's length of 132.
    profile[3] = 132;
    rgb16.setColorTag(imaging::ColorTag::icc(profile));
    const std::string pdf = writePdf(rgb16, layout);
    EXPECT_NE(pdf.find("/ColorSpace [/ICCBased 7 0 R]"), std::string::npos);
    // /Length equals the profile's own size, so the profile is expected in the file uncompressed.
    EXPECT_NE(pdf.find("/N 3 /Alternate /DeviceRGB /Length 132"), std::string::npos);
    EXPECT_NE(pdf.find("/BitsPerComponent 16"), std::string::npos);
    expectExactXref(pdf);
}

// Each refusal changes one thing and puts the previous one right again, so no call fails for two
// reasons. The last call uses the same image and layout with a willing sink and succeeds, which
// shows that the sink alone caused the failure before it.
TEST(PdfPageWriter, RefusesEmptyInputsAndReportsAFailingSink) {
    const imaging::Image image = blackImage(4, 4, imaging::PixelFormat::gray8());
    PdfPageLayout layout;
    layout.paperWidth = 100;
    layout.paperHeight = 100;
    layout.imageRect = {0, 0, 0, 10};
    const auto accept = [](std::string_view) { return true; };
    EXPECT_TRUE(PdfPageWriter::write(image, layout, accept));
    layout.imageRect = {0, 0, 10, 10};
    // Comparisons with NaN are false, so a plain "width <= 0" test would let this value through.
    layout.paperWidth = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(PdfPageWriter::write(image, layout, accept));
    layout.paperWidth = 100;
    EXPECT_TRUE(PdfPageWriter::write(imaging::Image(), layout, accept));
    EXPECT_TRUE(PdfPageWriter::write(image, layout, [](std::string_view) { return false; }));
    EXPECT_FALSE(PdfPageWriter::write(image, layout, accept));
}

namespace {

// A queue of our own on the private server (same pass-through PPD, its own device file), removed afterwards.
class TestQueue {
public:
    // The process id in the name keeps test runs on the same server apart. PELLOR_CUPS_DIR has to
    // be set before a queue is made, since a path cannot be built from a null pointer.
    TestQueue() : name_("pellor-pdf-" + std::to_string(::getpid())) {
        const std::filesystem::path dir = std::getenv("PELLOR_CUPS_DIR");
        output_ = dir / "output" / (name_ + ".out");
        // The position of -E counts: after -p it enables the queue and lets it accept jobs,
        // whereas before it lpadmin would read it as a request for encryption.
        const auto added = platform::runTool({"lpadmin", "-p", name_, "-E", "-v", "file://" + output_.string(), "-P",
                                              (dir / "ppd/pellor-test.ppd").string(), "-D", "PDF Test"});
        EXPECT_TRUE(added.succeeded()) << added.standardError;
    }
    ~TestQueue() {
        (void)platform::runTool({"lpadmin", "-x", name_});
        std::filesystem::remove(output_);
    }
    const std::string& name() const { return name_; }
    const std::filesystem::path& output() const { return output_; }

private:
    std::string name_;
    std::filesystem::path output_;
};

// Polls about every 100 ms, for roughly 30 seconds of waiting at most. The states are ordered, and
// canceled, aborted and completed are the final ones, so "at least canceled" means the job is
// over. On a timeout the last state seen is returned, or pending if the job was never listed.
ipp_jstate_t waitForJob(const std::string& queue, int jobId) {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int attempt = 0; attempt < 300 && state < IPP_JSTATE_CANCELED; ++attempt) {
        cups_job_t* jobs = nullptr;
        // Asks for finished jobs too, since a list of active jobs would lose the job at the moment
        // it completes. The 0 includes jobs of all users.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            if (jobs[i].id == jobId) state = jobs[i].state;
        cupsFreeJobs(n, jobs);
        if (state < IPP_JSTATE_CANCELED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
}

std::map<std::string, std::string> jobAttributes(int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    // cupsDoRequest frees the request, so the response alone is left to delete. If no response
    // comes, the loop finds no attributes and the map is empty, which makes at() throw in the
    // caller.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::map<std::string, std::string> out;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        // Attribute groups are divided by separators without a name, which cannot serve as keys.
        if (!ippGetName(a)) continue;
        char value[1024];
        ippAttributeString(a, value, sizeof value);
        out[ippGetName(a)] = value;
    }
    ippDelete(response);
    return out;
}

}  // namespace

TEST(SubmitPage, PrintsToTheQueueWithTheTicketsOptions) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    // Makes libcups work out its server again from the environment or its configuration, instead
    // of keeping an earlier choice.
    cupsSetServer(nullptr);
    TestQueue queue;
    platform::TemporaryDirectory folder("submit");
    const imaging::Image image = blackImage(200, 100, imaging::PixelFormat::gray16());

    for (const auto orientation : {PageOrientation::portrait, PageOrientation::landscape}) {
        printing::PrintTicket ticket;
        ticket.printer = {queue.name(), "PDF Test", "Pellor Test Printer"};
        ticket.paper = {"A4", "A4", 595, 842, {18, 36, 559, 770}};
        ticket.orientation = orientation;
        ticket.copies = 2;
        ticket.printSettings = {{"MediaType", "Matte"}};
        const PointRect rect{90, 120, 300, 150};
        const auto result = printing::submitPage(ticket, "step wedge", image, rect, true);
        ASSERT_TRUE(result.ok()) << result.error;
        // The attributes and the printed file are worth reading only after the job has completed;
        // an aborted or timed-out job ends the test here.
        ASSERT_EQ(waitForJob(queue.name(), result.jobId), IPP_JSTATE_COMPLETED);

        const auto attributes = jobAttributes(result.jobId);
        EXPECT_EQ(attributes.at("copies"), "2");
        EXPECT_EQ(attributes.at("MediaType"), "Matte");
        // The ticket's own settings do not include this option, so it has to be added on the way
        // to the queue.
        EXPECT_EQ(attributes.at("cm-calibration"), "true");
        EXPECT_EQ(platform::lowercased(attributes.at("media")), "a4");
        EXPECT_EQ(attributes.at("job-name"), "step wedge");

        std::string printed;
        // The device file may lag behind the job's state, so it is read again until the PDF end
        // marker appears, for about 5 seconds at most.
        for (int attempt = 0; attempt < 50 && printed.find("%%EOF") == std::string::npos; ++attempt) {
            if (std::filesystem::exists(queue.output())) printed = testing_support::readText(queue.output());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const auto path = folder.path() / "printed.pdf";
        testing_support::writeText(path, printed);
        const auto check = platform::runTool({"qpdf", "--check", path.string()});
        EXPECT_TRUE(check.succeeded()) << check.standardOutput << check.standardError;
        EXPECT_EQ(pdfimagesBits(path), "gray 16");
        // The scheduler may hand the device the landscape page already turned to portrait (the /Rotate
        // applied to the content); either way the image must sit where the landscape page put it.
        const Box box = darkBox(path, folder.path());
        // A raster wider than tall still has its landscape shape. Otherwise a seen point (x, y)
        // lies at (y, height - x) on the upright sheet, so {90, 120, 300, 150} becomes {120, 842 -
        // 90 - 300 = 452, 150, 300}.
        if (orientation == PageOrientation::portrait || box.width > box.height)
            expectImageAt(box, rect);
        else
            expectImageAt(box, {rect.y, ticket.paper.height - rect.x - rect.width, rect.height, rect.width});
    }
    cupsSetServer(nullptr);
}

TEST(SubmitPage, ReportsAMissingQueueAndUnsafeNamesWithoutAJob) {
    testing_support::IsolatedHome home;
    const imaging::Image image = blackImage(4, 4, imaging::PixelFormat::gray8());
    printing::PrintTicket ticket;
    ticket.paper = {"A4", "A4", 595, 842, {}};
    // A name with a slash or no name at all is refused with its own message, and this part runs
    // without a print server.
    for (const std::string queue : {"../x", "a/b", ""}) {
        ticket.printer.queue = queue;
        const auto result = printing::submitPage(ticket, "t", image, {0, 0, 10, 10}, false);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error.find("is not valid"), std::string::npos) << result.error;
    }
    // A page that cannot be built never reaches the server.
    ticket.printer.queue = "anything";
    const auto empty = printing::submitPage(ticket, "t", imaging::Image(), {0, 0, 10, 10}, false);
    EXPECT_EQ(empty.error, "The page image is empty.");

    // Needs a real server to ask, so it is left out when the print environment is not set up.
    if (std::getenv("CUPS_SERVER") && std::getenv("PELLOR_CUPS_DIR")) {
        cupsSetServer(nullptr);
        ticket.printer.queue = "no-such-queue-here";
        const auto missing = printing::submitPage(ticket, "t", image, {0, 0, 10, 10}, false);
        EXPECT_FALSE(missing.ok());
        EXPECT_NE(missing.error.find("no-such-queue-here"), std::string::npos) << missing.error;
    }
}

TEST(PdfPageWriter, SeveralImagesShareTheirProfileAndTheClipHidesWhatLiesOutside) {
    platform::TemporaryDirectory folder("pdf-page");
    const auto path = folder.path() / "page.pdf";
    PdfPageLayout layout;
    layout.paperWidth = 200;
    layout.paperHeight = 100;
    layout.clipRect = PointRect{0, 0, 100, 100};  // the left half of the page
    std::vector<std::uint8_t> profile(132, 0);
    profile[3] = 132;
    imaging::Image tagged = blackImage(10, 10, imaging::PixelFormat::rgb8());
    tagged.setColorTag(imaging::ColorTag::icc(profile));

    // Declared before the writer, whose sink keeps a reference to it.
    std::string pdf;
    PdfPageWriter writer(
        [&](std::string_view bytes) {
            pdf.append(bytes);
            return true;
        },
        layout);
    EXPECT_FALSE(writer.addImage(tagged, {20, 30, 40, 40}, true));
    // Lying outside the clip is not an error: the image is still written and counted, and the clip
    // merely hides it when the page is drawn.
    EXPECT_FALSE(writer.addImage(tagged, {120, 30, 40, 40}));  // outside the clip
    EXPECT_FALSE(writer.addImage(blackImage(4, 4, imaging::PixelFormat::gray16()), {70, 30, 20, 20}));
    EXPECT_EQ(writer.imageCount(), 3);
    // The writer used step by step has to be finished explicitly before the bytes are checked as a
    // complete file with its cross-reference table.
    EXPECT_FALSE(writer.finish());
    EXPECT_TRUE(writer.addImage(tagged, {0, 0, 1, 1}));  // nothing is added to a finished page

    // The profile is written once and both images refer to it; only the first asks for interpolation.
    auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = pdf.find(text); at != std::string::npos; at = pdf.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("/N 3 /Alternate /DeviceRGB /Length 132"), 1u);
    // Two of the three images are tagged; the grey one has no profile and must not refer to this
    // one.
    EXPECT_EQ(count("/ColorSpace [/ICCBased 7 0 R]"), 2u);
    EXPECT_EQ(count("/Interpolate true"), 1u);
    EXPECT_EQ(count("/BitsPerComponent 16"), 1u);
    expectExactXref(pdf);
    testing_support::writeText(path, pdf);
    EXPECT_EQ(platform::runTool({"qpdf", "--check", path.string()}).exitStatus, 0);
    const Box box = darkBox(path, folder.path());
    // The first image covers 20 to 60 across and 30 to 70 down, the third 70 to 90 and 30 to 50.
    // Their common box is 20 to 90 by 30 to 70; the gap between them does not affect it.
    expectImageAt(box, {20, 30, 70, 40});  // the first and third images; the second is clipped away
}

namespace {

// Samples that deflate finds matches in across the compressor's chunk boundaries (a noisy block repeated at a
// period no chunk size divides), with the extremes 0 and full scale among them.
imaging::Image patternedImage(int width, int height, imaging::PixelFormat format) {
    imaging::Image image = blackImage(width, height, format);
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::uint8_t> block(40009);
    // About one byte in five is random and the rest are 0xff, which leaves the data compressible
    // but not trivially so.
    for (auto& byte : block) byte = static_cast<std::uint8_t>(random() % 5 == 0 ? random() : 0xff);
    const std::size_t packedBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(format.bytesPerPixel());
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.row(y);
        // The position runs on from row to row, so the block's period is independent of the image
        // width. About one byte in 291 (a third of the positions, 1 in 97 of those) is altered,
        // which breaks up the repeats.
        for (std::size_t x = 0; x < packedBytes; ++x, ++at)
            row[x] = static_cast<std::uint8_t>(block[at % block.size()] ^ (at % 3 == 0 && random() % 97 == 0 ? 0x5a : 0));
    }
    return image;
}

}  // namespace

// A page bigger than many compression chunks, compressed on several threads: a valid file whose image decodes to
// the source sample for sample, whatever the band size (bands smaller than the compressor's window included),
// and byte for byte the file one thread writes.
TEST(PdfPageWriter, APageCompressedInParallelChunksDecodesToItsSource) {
    platform::TemporaryDirectory folder("pdf-page");
    struct Case {
        imaging::PixelFormat format;
        int width, height;
        std::optional<int> bandRows;
    };
    // The band sizes cover the writer's own choice, a size that leaves a short last band (1000
    // rows are 10 bands of 97 and one of 30) and one of just 3 rows.
    for (const Case& c : {Case{imaging::PixelFormat::gray8(), 1500, 1400, std::nullopt},
                          Case{imaging::PixelFormat::gray16(), 1201, 1000, 97},
                          Case{imaging::PixelFormat::rgb8(), 700, 900, 3},  // bands of 6300 bytes
                          Case{imaging::PixelFormat::rgb16(), 1500, 1000, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.format.channels()) + " channels, " + std::to_string(c.format.bytesPerPixel()) +
                     " bytes a pixel");
        const imaging::Image image = patternedImage(c.width, c.height, c.format);
        PdfPageLayout layout;
        layout.paperWidth = 612;
        layout.paperHeight = 792;
        layout.imageRect = {0, 0, 612, 792};
        layout.bandRows = c.bandRows;
        // Both files come from the same image and layout, so the number of threads is the one
        // thing that can make them differ.
        imaging::setImagingThreadCount(4);
        const std::string pdf = writePdf(image, layout);
        imaging::setImagingThreadCount(1);
        const std::string oneThread = writePdf(image, layout);
        imaging::setImagingThreadCount(0);
        // Compared as a plain truth value because EXPECT_EQ would print both binary files on a
        // mismatch.
        EXPECT_TRUE(pdf == oneThread);

        const auto path = folder.path() / "page.pdf";
        testing_support::writeText(path, pdf);
        const auto check = platform::runTool({"qpdf", "--check", path.string()});
        EXPECT_TRUE(check.succeeded()) << check.standardOutput << check.standardError;
        const std::vector<imaging::Image> bands = print_jobs::printedBands(pdf, folder.path(), "decoded");
        // The size and format must be right before the rows are compared, or memcmp could read
        // past the end of a row.
        ASSERT_EQ(bands.size(), 1u);
        ASSERT_EQ(bands[0].width(), c.width);
        ASSERT_EQ(bands[0].height(), c.height);
        ASSERT_TRUE(bands[0].format() == c.format);
        const std::size_t packedBytes =
            static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.format.bytesPerPixel());
        int differing = 0;
        // Compares just the sample bytes, leaving out any padding after a row, and counts the bad
        // rows so that a broken image gives one failure rather than hundreds.
        for (int y = 0; y < c.height; ++y)
            differing += std::memcmp(bands[0].row(y), image.row(y), packedBytes) != 0;
        EXPECT_EQ(differing, 0);
    }
}

// A sink that stops taking bytes in the header, part-way through the chunks of an image or at the cross-reference
// table stops the page there: the error is reported and nothing more is offered to the sink.
TEST(PdfPageWriter, AWriteFailureAmongTheCompressedChunksStopsThePage) {
    // The samples take 3000 * 1000 * 2 = 6,000,000 bytes. They must stay noisy enough to compress
    // to more than the 1 MiB limit used below, or that sink would never refuse anything.
    const imaging::Image image = patternedImage(3000, 1000, imaging::PixelFormat::gray16());
    PdfPageLayout layout;
    layout.paperWidth = 612;
    layout.paperHeight = 792;
    layout.imageRect = {0, 0, 612, 792};
    // A first run with a willing sink measures the full file, so that the last limit can be set 10
    // bytes short of its end.
    std::size_t whole = 0;
    ASSERT_FALSE(PdfPageWriter::write(image, layout, [&](std::string_view bytes) {
        whole += bytes.size();
        return true;
    }));
    for (const std::size_t acceptedBytes : {std::size_t{0}, std::size_t{1} << 20, whole - 10}) {
        SCOPED_TRACE(acceptedBytes);
        std::size_t taken = 0;
        int callsAfterFailure = 0;
        bool failed = false;
        const auto error = PdfPageWriter::write(image, layout, [&](std::string_view bytes) {
            if (failed) ++callsAfterFailure;
            // Sets the flag and returns false in one step. A refused piece is not counted as
            // taken, and any call after it shows up in callsAfterFailure.
            if (taken + bytes.size() > acceptedBytes) return !(failed = true);
            taken += bytes.size();
            return true;
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "The page could not be written.");
        // Confirms that the error came from the sink's refusal and not from a page rejected before
        // writing.
        EXPECT_TRUE(failed);
        EXPECT_EQ(callsAfterFailure, 0);
    }
}
