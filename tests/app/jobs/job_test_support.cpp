#include "tests/app/jobs/job_test_support.h"

#include "platform/tool_runner.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace jobtests {

void loadFixture(const std::string& name, const std::filesystem::path& database) {
    const auto path = testing_support::fixture("app/jobs/" + name);
    const auto result = platform::runTool({"sqlite3", database.string(), ".read " + path.string()});
    ASSERT_TRUE(result.succeeded()) << name << ": " << result.standardError << result.error;
}

std::string sqliteTool(const std::filesystem::path& database, const std::string& sql) {
    const auto result = platform::runTool({"sqlite3", database.string(), sql});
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
    record.sheetThumbnail = SQLBlob{0xFF, 0xD8, 0xFF, 0xD9};
    return record;
}

std::vector<PrintJobImage> sampleImages(int count) {
    std::vector<PrintJobImage> images;
    for (int i = 0; i < count; ++i) {
        PrintJobImage image;
        image.filePath = "/photos/image" + std::to_string(i) + ".tif";
        image.contentHash = "hash" + std::to_string(i);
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
    return TicketSummary{"Custom (0x0 pt)", std::nullopt, std::nullopt};
}

std::vector<std::string> FakeTicketServices::ticketDriftReport(const MediaPreset& saved,
                                                               const printing::PrintTicket&) const {
    driftRequests.push_back(saved);
    return driftLines;
}

PPDColorModes FakeTicketServices::ppdColorModes(const std::string& printerName) const {
    const auto found = colorModes.find(printerName);
    return found == colorModes.end() ? PPDColorModes{} : found->second;
}

}  // namespace jobtests
