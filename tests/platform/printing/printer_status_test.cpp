/*
 * Tests the path from a CUPS request to the set of offline printers, and the cache that keeps the
 * result. Hand-built IPP bytes check the request and the parser, a loopback responder checks the
 * HTTP exchange, and a real server is compared with ipptool. Tests that choose a server set
 * CUPS_SERVER first and then call cupsSetServer(nullptr), so that libcups reads the variable
 * again. The cache tests replace the query with one answered by hand, wait until the refresh is
 * over and then pump the main queue before they look at the callbacks.
 */
#include "platform/printing/printer_status.h"

#include "platform/serial_queue.h"
#include "platform/tool_runner.h"
#include "printing_test_support.h"
#include "support/test_support.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <set>
#include <thread>

using printing::PrinterStatusCache;
namespace query = printing::CUPSPrinterQuery;
using Bytes = query::Bytes;

namespace {

Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A reply: version 2.0, the given status, request id 1, then the given groups and the end tag.
Bytes reply(std::uint16_t status, const std::vector<std::vector<std::pair<std::string, std::string>>>& groups,
            bool endTag = true) {
    // IPP numbers are big-endian: status 0x0400 goes out as 0x04, 0x00. The last 0x01 opens the
    // operation group, so the parser finds one group ahead of the printers.
    Bytes out{0x02, 0x00, static_cast<std::uint8_t>(status >> 8), static_cast<std::uint8_t>(status), 0, 0, 0, 1, 0x01};
    for (const auto& pair : {std::pair<std::string, std::string>{"attributes-charset", "utf-8"}}) {
        const Bytes a = query::attribute(0x47, pair.first, pair.second);
        out.insert(out.end(), a.begin(), a.end());
    }
    for (const auto& group : groups) {
        out.push_back(0x04);  // printer-attributes-tag
        for (const auto& [name, value] : group) {
            // 0x41 is text and 0x44 a keyword. An empty name means one more value for the
            // attribute before it; it goes out as text here even when it continues a keyword
            // attribute.
            const Bytes a = query::attribute(name == "printer-info" || name.empty() ? 0x41 : 0x44, name, value);
            out.insert(out.end(), a.begin(), a.end());
        }
    }
    // Without the end tag the last group stays open, and a caller can append a truncated attribute
    // to it.
    if (endTag) out.push_back(0x03);
    return out;
}

std::string asString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(CUPSPrinterQuery, RequestBodyIsTheCupsGetPrintersRequestByteForByte) {
    // The two bytes before each name or value are its length: 0x0012 is 18 for
    // "attributes-charset", 0x001b is 27 for "attributes-natural-language". The second requested
    // attribute has a name length of 0, which makes it a further value of "requested-attributes",
    // and then 0x0015 for the 21 characters of "printer-state-reasons".
    Bytes expected{0x02, 0x00, 0x40, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x47, 0x00, 0x12};
    for (const Bytes& part :
         {text("attributes-charset"), Bytes{0x00, 0x05}, text("utf-8"), Bytes{0x48, 0x00, 0x1b},
          text("attributes-natural-language"), Bytes{0x00, 0x02}, text("en"), Bytes{0x44, 0x00, 0x14},
          text("requested-attributes"), Bytes{0x00, 0x0c}, text("printer-info"), Bytes{0x44, 0x00, 0x00, 0x00, 0x15},
          text("printer-state-reasons"), Bytes{0x03}})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(query::requestBody(), expected);
    EXPECT_EQ(query::requestIDBytes(0x01020304), (Bytes{1, 2, 3, 4}));
}

TEST(CUPSPrinterQuery, ReadsGroupsAndStatusCodes) {
    const auto groups = {
        std::vector<std::pair<std::string, std::string>>{{"printer-info", "A"}, {"printer-state-reasons", "none"}}};
    // A status other than 0 can still be a success. The next reply carries the same good groups,
    // so its error status alone must make the parser refuse it.
    EXPECT_TRUE(query::attributeGroups(reply(0x0001, groups)).has_value()) << "successful-ok-ignored-or-substituted";
    EXPECT_FALSE(query::attributeGroups(reply(0x0400, groups)).has_value()) << "client-error-bad-request";
    // A bare header with no group and no end tag is no usable reply.
    EXPECT_FALSE(query::attributeGroups(Bytes{2, 0, 0, 0, 0, 0, 0, 1}).has_value()) << "8 bytes";

    const auto parsed = query::attributeGroups(reply(0, groups));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);  // operation group, printer group
    EXPECT_EQ(parsed->at(1).at("printer-info"), std::vector<std::string>{"A"});
}

TEST(CUPSPrinterQuery, EmptyNameAddsAValueAndACutReplyKeepsTheOpenGroup) {
    Bytes r = reply(0, {{{"printer-info", "A"}, {"printer-state-reasons", "other"}, {"", "offline-report"}}}, false);
    const Bytes cut = query::attribute(0x41, "printer-info", "never finished");
    // The value announces 14 bytes but only 10 follow. The parser has to drop this attribute and
    // still keep the group, with "A" as its printer-info.
    r.insert(r.end(), cut.begin(), cut.end() - 4);
    const auto groups = query::attributeGroups(r);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ(groups->at(1).at("printer-state-reasons"), (std::vector<std::string>{"other", "offline-report"}));
    EXPECT_EQ(query::offlineNames(*groups), std::set<std::string>{"A"});

    // Invalid UTF-8 reads as an empty text.
    const auto bad = query::attributeGroups(reply(0, {{{"printer-info", "\xff\xfe"}}}));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->at(1).at("printer-info"), std::vector<std::string>{""});
}

TEST(CUPSPrinterQuery, OfflineMeansAnOfflineReportReason) {
    // Only the first group counts. "Both" shows that a second reason does not hide the offline
    // report, "Warning" that a similar reason is not enough, and the last group that a printer
    // without printer-info adds no name, not even an empty one.
    const auto groups = query::attributeGroups(
        reply(0, {
                     {{"printer-info", "Both"}, {"printer-state-reasons", "offline-report"}, {"", "other"}},
                     {{"printer-info", "None"}, {"printer-state-reasons", "none"}},
                     {{"printer-info", "Warning"}, {"printer-state-reasons", "offline-warning"}},
                     {{"printer-name", "no-info"}, {"printer-state-reasons", "offline-report"}},
                 }));
    ASSERT_TRUE(groups);
    EXPECT_EQ(query::offlineNames(*groups), std::set<std::string>{"Both"});
}

TEST(CUPSPrinterQuery, SendsTheRequestToTheServerAndReadsItsAnswer) {
    const Bytes answer = reply(0, {{{"printer-info", "Studio"}, {"printer-state-reasons", "offline-report"}}});
    // The port is known once the constructor returns, so the responder must exist before the
    // environment variable is built from it.
    printing_test::LoopbackResponder responder(printing_test::httpResponse(200, asString(answer)));
    testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:" + std::to_string(responder.port()));
    cupsSetServer(nullptr);  // libcups caches the server per thread

    const auto offline = query::offlinePrinterNames(2);
    ASSERT_TRUE(offline);
    EXPECT_EQ(*offline, std::set<std::string>{"Studio"});
    const std::string request = responder.received();
    // rfind with position 0 tests only the start of the text, so this is a "starts with" check.
    EXPECT_EQ(request.rfind("POST / HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("Content-Type: application/ipp"), std::string::npos);
    const std::size_t body = request.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // The 4 skips the blank line's "\r\n\r\n". What follows must be the request body alone, so
    // extra framing such as chunk sizes would fail here.
    EXPECT_EQ(request.substr(body + 4), asString(query::requestBody()));
    // Forgets the responder's address, which libcups would otherwise keep using on this thread
    // after the variable is restored.
    cupsSetServer(nullptr);
}

TEST(CUPSPrinterQuery, ErrorsAndSilenceGiveNoAnswerWithinTheLimit) {
    {
        // The HTTP exchange itself works here; the 404 status alone must turn the result into no
        // answer.
        printing_test::LoopbackResponder responder(printing_test::httpResponse(404, "nope"));
        testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:" + std::to_string(responder.port()));
        cupsSetServer(nullptr);
        EXPECT_FALSE(query::fetchPrinters(2));
    }
    {
        printing_test::LoopbackResponder responder("");  // accepts, reads, never answers
        testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:" + std::to_string(responder.port()));
        cupsSetServer(nullptr);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(query::fetchPrinters(0.3));
        const auto waited = std::chrono::steady_clock::now() - start;
        // With 0.3 as the argument the call is still expected to last between 700 and 2500 ms. The
        // lower bound tells waiting from failing at once, the upper one shows that it gives up.
        EXPECT_GE(waited, std::chrono::milliseconds(700));
        EXPECT_LT(waited, std::chrono::milliseconds(2500));
    }
    cupsSetServer(nullptr);
}

TEST(CUPSPrinterQuery, ReadsTheRealServerAsIpptoolDoes) {
    REQUIRE_PRINT_SERVER();
    cupsSetServer(nullptr);
    // Uses EXPECT and early returns because ASSERT contains a plain return, which does not compile
    // in a lambda that returns a value.
    const auto printerInfos = [] {
        const auto body = query::fetchPrinters(2);
        EXPECT_TRUE(body);
        std::set<std::string> infos;
        if (!body) return infos;
        const auto groups = query::attributeGroups(*body);
        EXPECT_TRUE(groups);
        if (!groups) return infos;
        // The operation group has no printer-info, so groups without it are passed over.
        for (const auto& group : *groups)
            if (group.contains("printer-info")) infos.insert(group.at("printer-info").front());
        return infos;
    };
    const std::set<std::string> before = printerInfos();
    EXPECT_TRUE(before.contains("Pellor Test Printer"));

    // ipptool's own reading of the same operation names the same queues.
    testing_support::IsolatedHome home;
    const std::filesystem::path test = home.home() / "get-printers.test";
    testing_support::writeText(test,
                               "{ OPERATION CUPS-Get-Printers\n GROUP operation-attributes-tag\n"
                               " ATTR charset attributes-charset utf-8\n"
                               " ATTR naturalLanguage attributes-natural-language en\n"
                               " ATTR keyword requested-attributes printer-info,printer-state-reasons\n"
                               " STATUS successful-ok\n DISPLAY printer-info\n}\n");
    const auto ipptool =
        platform::runTool({"ipptool", "-t", "ipp://" + std::string(std::getenv("CUPS_SERVER")) + "/", test.string()});
    ASSERT_TRUE(ipptool.succeeded()) << ipptool.standardOutput << ipptool.standardError;
    // Other test programs share the server and add and remove their own queues meanwhile: only the queues there
    // before and after ipptool's call must be in its answer.
    const std::set<std::string> after = printerInfos();
    std::vector<std::string> infos;
    // set_intersection needs sorted input, which std::set gives. A queue seen in only one of the
    // two readings drops out.
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(infos));
    // With nothing in common the loop below would check nothing and still pass.
    EXPECT_FALSE(infos.empty());
    for (const std::string& info : infos)
        EXPECT_NE(ipptool.standardOutput.find(info), std::string::npos) << info << "\n" << ipptool.standardOutput;
}

namespace {

// A query the test answers by hand, one answer per call.
class ScriptedQuery {
public:
    // The answer stays in the list until a call takes it, so it may come before or after the query
    // starts waiting.
    void answer(std::optional<std::set<std::string>> value) {
        std::lock_guard guard(mutex_);
        answers_.push_back(std::move(value));
        ready_.notify_all();
    }
    // Blocks the calling thread until an answer is there and takes the oldest first. A test can
    // therefore keep a refresh running for as long as it needs.
    std::optional<std::set<std::string>> operator()() {
        std::unique_lock guard(mutex_);
        // The wait releases the mutex, without which answer() could never add anything. The
        // condition also covers spurious wake-ups and an answer given earlier.
        ready_.wait(guard, [&] { return !answers_.empty(); });
        auto value = answers_.front();
        answers_.erase(answers_.begin());
        return value;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    // Guarded by mutex_. An entry without a value stands for a failed query.
    std::vector<std::optional<std::set<std::string>>> answers_;
};

// Waits at most about 2.5 s, 500 rounds of 5 ms. The ASSERT leaves only this helper: the calling
// test is marked as failed but runs on.
void waitIdle(const PrinterStatusCache& cache) {
    for (int i = 0; i < 500 && cache.isRefreshing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(cache.isRefreshing());
}

}  // namespace

TEST(PrinterStatusCache, CallsBackOnFirstSuccessAndOnChangesOnly) {
    // Runs what is already queued, so that nothing from before this test falls into its counts.
    platform::MainQueue::pump();
    auto script = std::make_shared<ScriptedQuery>();
    // The lambda holds its own reference to the script, so the query stays valid for as long as
    // the cache keeps the lambda.
    auto cache = PrinterStatusCache::make([script] { return (*script)(); });
    EXPECT_FALSE(cache->snapshot().isPopulated);
    int calls = 0;

    // A second refresh while one runs is dropped with its completion.
    cache->refresh([&] { ++calls; });
    // Adds 100 instead of 1, so a completion that was not dropped would show as 101. No answer has
    // been given yet, so the first refresh is still running at this point.
    cache->refresh([&] { calls += 100; });
    script->answer(std::set<std::string>{});
    waitIdle(*cache);
    platform::MainQueue::pump();
    EXPECT_EQ(calls, 1) << "the first success calls back even when nothing is offline";
    EXPECT_TRUE(cache->snapshot().isPopulated);

    // The numbers are running totals, not calls per step: only the change to "A" raises 1 to 2.
    // The last step repeats "A" after a failure and makes no call, which shows that the failure
    // did not clear the value new answers are compared with.
    const std::vector<std::pair<std::optional<std::set<std::string>>, int>> steps{
        {std::set<std::string>{}, 1},     // equal answer: no call
        {std::set<std::string>{"A"}, 2},  // changed
        {std::nullopt, 2},                // failure: snapshot kept, no call
        {std::set<std::string>{"A"}, 2},
    };
    for (const auto& [answer, expectedCalls] : steps) {
        cache->refresh([&] { ++calls; });
        script->answer(answer);
        waitIdle(*cache);
        platform::MainQueue::pump();
        EXPECT_EQ(calls, expectedCalls);
    }
    EXPECT_EQ(cache->snapshot().offlineDisplayNames, std::set<std::string>{"A"});
}

TEST(PrinterStatusCache, ADownServerLeavesTheSnapshotEmptyAndCallsNothing) {
    platform::MainQueue::pump();
    // Port 1 on the loopback address, where no server is expected, so the query fails instead of
    // finding printers.
    testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:1");
    cupsSetServer(nullptr);
    auto cache = PrinterStatusCache::make([] { return query::offlinePrinterNames(0.5); });
    bool called = false;
    cache->refresh([&] { called = true; });
    waitIdle(*cache);
    platform::MainQueue::pump();
    EXPECT_FALSE(called);
    EXPECT_FALSE(cache->snapshot().isPopulated);
    cupsSetServer(nullptr);
}
