/*
 * Supplies the inputs of the job-store tests: SQL scripts and ad hoc statements go to a database
 * file through a separate sqlite3 process, while openStore opens a file through the application's
 * own store. The remaining builders return records, images and JPEG bytes with fixed, recognisable
 * values that a test can compare after a round trip. FakeTicketServices answers from tables that
 * the test fills beforehand and records the presets it is asked to compare.
 */
#include "tests/app/jobs/job_test_support.h"

#include "app/jobs/thumbnail_codec.h"
#include "platform/tool_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace documents;
using namespace jobs;

namespace jobtests {

void loadFixture(const std::string& name, const std::filesystem::path& database) {
    const auto path = testing_support::fixture("app/jobs/" + name);
    const auto result = platform::runTool({"sqlite3", database.string(), ".read " + path.string()});
    // ASSERT_TRUE returns from this helper alone, so the calling test carries on after a failed
    // load.
    ASSERT_TRUE(result.succeeded()) << name << ": " << result.standardError << result.error;
}

std::string sqliteTool(const std::filesystem::path& database, const std::string& sql) {
    const auto result = platform::runTool({"sqlite3", database.string(), sql});
    // A non-fatal check is needed here because the ASSERT macros work only in functions returning
    // void; after a failure the caller still gets whatever was printed.
    EXPECT_TRUE(result.succeeded()) << sql << ": " << result.standardError << result.error;
    return result.standardOutput;
}

OpenStore openStore(const std::filesystem::path& path) {
    OpenStore open{std::make_unique<PellorStore>()};
    open.store->configure("PellorDN", path);
    return open;
}

PrintJobRecord sampleRecord(const std::string& status) {
    PrintJobRecord record;
    record.createdAt = 1700000000.125;
    record.sourceApp = "PellorDN";
    record.jobName = "portrait + 1 more";
    record.status = status;
    record.paperSize = "Letter (612x792 pt)";
    record.mediaName = "Matte";
    record.quality = "High";
    record.profile = "Printer Managed";
    record.vendorBlob = SQLBlob{'{', '}'};
    // These are the JPEG start and end markers with nothing between them: recognisable bytes, but
    // no picture to decode.
    record.sheetThumbnail = SQLBlob{0xFF, 0xD8, 0xFF, 0xD9};
    record.sheetSettings = SQLBlob{'{', '}'};
    return record;
}

SQLBlob jpegThumbnail(int width, int height, int shade) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)) * 3];
            // The ramp reaches 255 at the last column: at width 8, x = 3 gives 765 / 7 = 109 and x
            // = 7 gives 255. The max keeps a one-pixel side from dividing by zero.
            pixel[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            pixel[2] = static_cast<std::uint8_t>(shade);
        }
    }
    auto bytes = jobthumbs::encodeJPEG(rgb.data(), width, height, 85);
    EXPECT_TRUE(bytes) << "could not encode a " << width << " x " << height << " JPEG";
    return bytes.value_or(SQLBlob{});
}

SQLBlob jpegClaimingSize(int width, int height) {
    SQLBlob bytes = jpegThumbnail(8, 8);
    // Baseline frame header: FF C0, length (2), precision (1), height (2), width (2).
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            // Sizes are stored high byte first, so a height of 5000 (0x1388) becomes 0x13, 0x88.
            // Bits above the lowest 16 are dropped.
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            return bytes;
        }
    }
    ADD_FAILURE() << "no baseline frame header in the encoded JPEG";
    return bytes;
}

std::vector<PrintJobImage> sampleImages(int count) {
    std::vector<PrintJobImage> images;
    for (int i = 0; i < count; ++i) {
        PrintJobImage image;
        image.filePath = "/photos/image" + std::to_string(i) + ".tif";
        image.contentHash = "hash" + std::to_string(i);
        // The shifting x tells the images apart and reveals a changed order: 18, 19, 20 for three
        // images.
        image.x = 18 + i;
        image.y = 36;
        image.w = 288;
        image.h = 432;
        image.marginTop = 1;
        image.marginRight = 2;
        image.marginBottom = 3;
        image.marginLeft = 4;
        image.scale = 72;
        image.markStyle = "crosshair";
        image.placement = SQLBlob{'{', '}'};
        images.push_back(image);
    }
    return images;
}

TicketSummary FakeTicketServices::ticketSummary(const printing::PrintTicket& ticket) const {
    const auto found = summaries.find(ticket.paper.keyword);
    if (found != summaries.end()) return found->second;
    // An unknown keyword gets a summary with a zero-sized paper and no other values, so a test
    // need not register each ticket.
    return TicketSummary{"Custom (0x0 pt)", std::nullopt, std::nullopt};
}

std::vector<std::string> FakeTicketServices::ticketDriftReport(const MediaPreset& saved,
                                                               const printing::PrintTicket&) const {
    // The list is mutable because this override is const; it keeps the requests in call order.
    driftRequests.push_back(saved);
    return driftLines;
}

PPDColorModes FakeTicketServices::ppdColorModes(const std::string& printerName) const {
    const auto found = colorModes.find(printerName);
    return found == colorModes.end() ? PPDColorModes{} : found->second;
}

}  // namespace jobtests
