// The private CUPS scheduler that `make test` starts: the printer tests of later layers rely on all of this.
#include "platform/tool_runner.h"
#include "support/print_server_required.h"
#include "support/test_support.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr const char* kQueue = "pellor-test";

// A one-page PDF with a filled square, written by hand so the test needs no PDF library.
std::string onePagePdf() {
    const std::string content = "0 0 1 rg 72 72 200 200 re f";
    // The array index gives the object number, so entry 0 becomes object 1; the references such as
    // "2 0 R" hold only while this order stays. /Length counts the content alone (27 bytes here),
    // without the line break before endstream.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        // Taken before the object is appended, so it is the byte where "N 0 obj" starts: 9 for the
        // first, just after the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Five entries: the free-list head for object 0, then the four objects.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, hence the space before the line break;
        // the first reads "0000000009 00000 n ".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

TEST(PrintServer, ListsTheTestQueueThroughLibcupsAndLpstat) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;

    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const cups_dest_t* dest = cupsGetDest(kQueue, nullptr, count, dests);
    ASSERT_NE(dest, nullptr) << cupsLastErrorString();
    // The value belongs to the destination list, so the list is freed only after the last use of
    // uri.
    const char* uri = cupsGetOption("device-uri", dest->num_options, dest->options);
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(std::string(uri).rfind("file:", 0), 0u) << uri;
    cupsFreeDests(count, dests);

    const auto lpstat = platform::runTool({"lpstat", "-p", "-d"});
    ASSERT_TRUE(lpstat.succeeded()) << lpstat.error << lpstat.standardError;
    EXPECT_NE(lpstat.standardOutput.find("printer pellor-test"), std::string::npos) << lpstat.standardOutput;
    EXPECT_NE(lpstat.standardOutput.find("system default destination: pellor-test"), std::string::npos);
}

TEST(PrintServer, PrintsAOnePageJobToTheFileDevice) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    const std::filesystem::path output =
        std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "output/pellor-test.out";

    const std::string pdf = onePagePdf();
    // The calls must come in this order: create the job, start its document, write the data,
    // finish. The final 1 of cupsStartDocument marks the last document, which lets the job be
    // printed.
    const int jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, kQueue, "pellor one page", 0, nullptr);
    ASSERT_GT(jobId, 0) << cupsLastErrorString();
    ASSERT_EQ(cupsStartDocument(CUPS_HTTP_DEFAULT, kQueue, jobId, "page.pdf", CUPS_FORMAT_PDF, 1),
              HTTP_STATUS_CONTINUE);
    ASSERT_EQ(cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()), HTTP_STATUS_CONTINUE);
    ASSERT_EQ(cupsFinishDocument(CUPS_HTTP_DEFAULT, kQueue), IPP_STATUS_OK) << cupsLastErrorString();

    // Wait for this job to complete; the device file then holds what was printed.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    // The job states are ordered, and those from canceled upwards are final, so the loop also ends
    // early on a canceled or aborted job. It waits about 20 seconds at most.
    for (int attempt = 0; attempt < 200 && state < IPP_JSTATE_CANCELED; ++attempt) {
        cups_job_t* jobs = nullptr;
        // Asks for all jobs because a finished one drops out of the active list, and its final
        // state would then never be seen.
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            if (jobs[i].id == jobId) state = jobs[i].state;
        cupsFreeJobs(n, jobs);
        if (state < IPP_JSTATE_CANCELED) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(state, IPP_JSTATE_COMPLETED);

    // The device file is written as the job's last step; allow the scheduler to close it.
    std::string printed;
    // Polls for about five seconds until the closing %%EOF shows that the whole document has
    // arrived.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (std::filesystem::exists(output)) printed = testing_support::readText(output);
        if (printed.find("%%EOF") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    ASSERT_EQ(printed.rfind("%PDF-", 0), 0u) << "device file does not hold a PDF";
    EXPECT_NE(printed.find("/Count 1"), std::string::npos) << "expected exactly one page";
}
