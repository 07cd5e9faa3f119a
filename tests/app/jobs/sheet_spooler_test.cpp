// The queue's spooler on the private print server: a rendered sheet goes out through its print view as one
// page of the ticket's paper, in bands of rows at the sheet's own depth; application-managed sheets travel as
// sRGB values, device-RGB sheets as device values without interpolation.
#include "app/jobs/print_queue_services.h"

#include "platform/tool_runner.h"
#include "tests/support/print_jobs.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace jobs;
using namespace sheet;

namespace {

namespace fs = std::filesystem;

// Fills each row with one repeated byte, (y * 7) & 255, so neighbouring rows differ: row 1 holds 7
// and row 37 holds 3 (259 & 255). Working on bytes serves the 8-bit and 16-bit formats alike, and
// in the premultiplied RGBA sheet it keeps colour equal to alpha, so no colour exceeds its alpha.
std::shared_ptr<const imaging::Image> sheet(int width, int height, imaging::PixelFormat format, imaging::ColorTag tag) {
    auto image = imaging::Image::create(width, height, format, tag);
    EXPECT_TRUE(image);
    for (int y = 0; y < height; ++y) std::memset(image->row(y), (y * 7) & 255, image->view().packedRowBytes());
    return std::make_shared<const imaging::Image>(std::move(*image));
}

TEST(CupsSheetSpooler, TheSheetGoesOutThroughItsPrintViewInBandsAtItsOwnDepth) {
    // Both variables are needed, the second for the path of the queue's output file below. A
    // missing one normally skips the test; with PELLOR_REQUIRE_CUPS=1 it fails instead, so a run
    // that should have a print server cannot pass by skipping.
    if (!std::getenv("CUPS_SERVER") || !std::getenv("PELLOR_CUPS_DIR")) {
        const char* require = std::getenv("PELLOR_REQUIRE_CUPS");
        if (require && std::string(require) == "1") FAIL() << "CUPS_SERVER is not set although the test run sets it";
        GTEST_SKIP() << "no private print server (run through scripts/run-tests.sh)";
    }
    testing_support::IsolatedHome home;
    print_jobs::OwnQueue queue("pellor-spooler");
    std::vector<std::uint8_t> profile(132, 0);
    // An ICC profile begins with its own size as a big-endian 32-bit number, so 132 in the fourth
    // byte states the length of this vector.
    profile[3] = 132;
    struct Case {
        const char* title;
        std::shared_ptr<const imaging::Image> sheet;
        PixelColorMode mode;
        // The expected height of each image in the printed PDF, in order; the heights add up to
        // the sheet's.
        std::vector<int> bandRows;
        const char* color;
        int bits;
        bool interpolated;
        const char* calibration;  // the job's cm-calibration attribute, when it has one
    };
    // The heights probe the band limit of 2048 rows: 2100 splits into 2048 + 52, 2049 leaves a
    // last band of a single row, and 144 fits in one band.
    const Case cases[] = {
        {"gray",
         sheet(144, 2100, imaging::PixelFormat::gray16(), imaging::ColorTag::grayGamma22()),
         PixelColorMode::grayGamma22,
         {2048, 52},
         "gray",
         16,
         true,
         nullptr},
        {"managed",
         sheet(144, 144, imaging::PixelFormat::rgb16(), imaging::ColorTag::icc(profile)),
         PixelColorMode::appManagedRGB,
         {144},
         "rgb",
         16,
         true,
         nullptr},
        {"device",
         sheet(144, 2049, imaging::PixelFormat::rgba8(imaging::AlphaMode::premultiplied), imaging::ColorTag::device()),
         PixelColorMode::unmanagedDeviceRGB,
         {2048, 1},
         "rgb",
         8,
         false,
         "true"},
    };
    for (const Case& c : cases) {
        SheetSpoolRequest request;
        request.sheet = c.sheet;
        request.ticket.printer = {queue.name(), "Spooler", ""};
        request.ticket.paper = {"", "Custom", 72, 72, {0, 0, 72, 72}};
        request.ticket.centeredHorizontally = request.ticket.centeredVertically = true;
        request.title = c.title;
        request.pixelColorMode = c.mode;
        // The new job is found by comparison: the queue must list exactly one job more after
        // spooling, and the last one listed is taken as this case's.
        const auto before = print_jobs::jobIds(queue.name());
        CupsSheetSpooler spooler;
        const auto failure = spooler.spool(request);
        ASSERT_FALSE(failure) << failure->message;
        const auto after = print_jobs::jobIds(queue.name());
        ASSERT_EQ(after.size(), before.size() + 1) << c.title;
        const int job = after.back();
        // The printed document is read further down, so the job has to be completed first.
        ASSERT_EQ(print_jobs::waitForJob(queue.name(), job), IPP_JSTATE_COMPLETED) << c.title;
        const auto attributes = print_jobs::jobAttributes(job);
        if (c.calibration) {
            EXPECT_EQ(attributes.at("cm-calibration"), c.calibration) << c.title;
        } else {
            EXPECT_FALSE(attributes.contains("cm-calibration")) << c.title;
        }
        const fs::path pdf = home.home() / (std::string(c.title) + ".pdf");
        testing_support::writeText(pdf, queue.printedDocument());
        // The cases share one queue and therefore one output file; removing it keeps the next case
        // from reading this document.
        fs::remove(fs::path(std::getenv("PELLOR_CUPS_DIR")) / "output" / (queue.name() + ".out"));
        const auto images = print_jobs::listImages(pdf);
        // This must stop the test on a mismatch, because the loop below indexes bandRows by the
        // number of images found.
        ASSERT_EQ(images.size(), c.bandRows.size()) << c.title;
        for (std::size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].height, c.bandRows[i]) << c.title;
            EXPECT_EQ(images[i].color, c.color) << c.title;
            EXPECT_EQ(images[i].bitsPerComponent, c.bits) << c.title;
            EXPECT_EQ(images[i].interpolated, c.interpolated) << c.title;
        }
        // Application-managed values are final: they go as sRGB, not through their profile.
        EXPECT_EQ(testing_support::readText(pdf).find("/ICCBased"), std::string::npos) << c.title;
    }
}

}  // namespace
