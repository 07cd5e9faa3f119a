// Helpers of the job-store tests: store files in temporary folders, fixture loading through the sqlite3 tool,
// and a table-driven stand-in for the print-ticket services.
#pragma once

#include "app/jobs/pellor_store.h"
#include "app/jobs/print_job_store.h"
#include "app/jobs/ticket_services.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jobtests {

// Loads tests/fixtures/app/jobs/<name> into a new file with the sqlite3 tool; fails the test on error.
void loadFixture(const std::string& name, const std::filesystem::path& database);
// Runs SQL through the sqlite3 tool (an outside writer); returns its standard output.
std::string sqliteTool(const std::filesystem::path& database, const std::string& sql);

// A configured store over a file of its own.
struct OpenStore {
    std::unique_ptr<jobs::PellorStore> store;
    documents::PellorDatabase& database() const { return store->requireDatabase(); }
    jobs::PrintJobStore jobs() const { return jobs::PrintJobStore(store->requireDatabase()); }
};
OpenStore openStore(const std::filesystem::path& path);

jobs::PrintJobRecord sampleRecord(const std::string& status = "done");

// A baseline JPEG of width × height pixels: a gradient whose colours depend on `shade`.
documents::SQLBlob jpegThumbnail(int width, int height, int shade = 0);
// The same JPEG with a frame header that claims width × height pixels (its data is for the real size).
documents::SQLBlob jpegClaimingSize(int width, int height);
std::vector<jobs::PrintJobImage> sampleImages(int count);

// Ticket services answering from tables keyed by the ticket's paper keyword and the printer name.
class FakeTicketServices : public jobs::TicketServices {
public:
    std::map<std::string, jobs::TicketSummary> summaries;  // by paper keyword
    std::map<std::string, jobs::PPDColorModes> colorModes;
    mutable std::vector<jobs::MediaPreset> driftRequests;
    std::vector<std::string> driftLines;

    jobs::TicketSummary ticketSummary(const printing::PrintTicket& ticket) const override;
    std::vector<std::string> ticketDriftReport(const jobs::MediaPreset& saved,
                                               const printing::PrintTicket& current) const override;
    jobs::PPDColorModes ppdColorModes(const std::string& printerName) const override;
};

}  // namespace jobtests
