/*
 * Checks how print queues are listed, found by name and read for their PPDs, and what callers
 * learn when a server is down or silent. Most server tests change CUPS_SERVER or the libcups
 * address, then call cupsSetServer(nullptr) so that the environment is read afresh. A counting
 * proxy shows that repeated listings, and a status refresh after one, share a connection. The PPD
 * tests redirect the root paths to a temporary folder, and the last test covers ordering and text
 * decoding.
 */
#include "platform/printing/print_server.h"
#include "platform/printing/printer_status.h"

#include "platform/folders.h"
#include "printing_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Points the roots' PPD folder at a temporary folder for the test's lifetime.
class PpdFolder {
public:
    // Changes one field in a copy of the current roots, so the other folders stay as they were.
    PpdFolder() {
        platform::RootPaths roots = platform::Roots::current();
        roots.cupsPPDFolder = dir_.path();
        platform::Roots::set(roots);
    }
    // The destructor body runs before dir_ is destroyed, so the roots stop pointing at the folder
    // before it is removed.
    ~PpdFolder() { platform::Roots::reset(); }
    std::filesystem::path path(const std::string& name) const { return dir_.path() / name; }

private:
    platform::TemporaryDirectory dir_{"ppd-folder"};
};

}  // namespace

TEST(PrintServer, ListsQueuesWithDisplayNameTypeAndFindsThemByEitherName) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    cupsSetServer(nullptr);
    std::string error;
    const auto printers = printing::systemPrinters(printing::defaultServerTimeout, &error);
    ASSERT_TRUE(printers) << error;
    const auto test = std::find_if(printers->begin(), printers->end(),
                                   [](const printing::SystemPrinter& p) { return p.queueName == "pellor-test"; });
    // Ends the test if the queue is missing, since the iterator is followed below.
    ASSERT_NE(test, printers->end());
    EXPECT_EQ(test->displayName, "Pellor Test Printer");
    EXPECT_EQ(test->type, "Pellor Test Printer");

    // The empty printer stands in for a missing result, so a failed lookup shows up as a wrong
    // name instead of an access to an empty optional.
    EXPECT_EQ(printing::printerNamed("Pellor Test Printer").value_or(printing::SystemPrinter{}).queueName,
              "pellor-test");
    EXPECT_EQ(printing::printerNamed("pellor-test").value_or(printing::SystemPrinter{}).queueName, "pellor-test");
    EXPECT_FALSE(printing::printerNamed("No Such Printer"));

    // The private server starts with its one queue as the default; a user default naming no queue leaves none.
    EXPECT_TRUE(test->isDefault);
    EXPECT_EQ(std::count_if(printers->begin(), printers->end(), [](const auto& p) { return p.isDefault; }), 1);
    EXPECT_EQ(printing::defaultPrinter().value_or(printing::SystemPrinter{}).queueName, "pellor-test");
    testing_support::ScopedEnv lpdest("LPDEST", "no-such-queue");
    EXPECT_FALSE(printing::defaultPrinter());
}

// Listing after listing goes over one connection to the server. Another server address gets a connection of its
// own.
TEST(PrintServer, ListingsShareOneConnection) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    const std::string server = std::getenv("CUPS_SERVER");
    const int serverPort = std::stoi(server.substr(server.rfind(':') + 1));
    std::vector<std::string> firstNames;
    {
        printing_test::TcpProxy proxy(serverPort, printing_test::TcpProxy::Mode::passThrough);
        testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:" + std::to_string(proxy.port()));
        // libcups remembers the address it first worked out. Clearing it makes the next call read
        // CUPS_SERVER again and go through the proxy.
        cupsSetServer(nullptr);
        for (int round = 0; round < 3; ++round) {
            std::string error;
            const auto printers = printing::systemPrinters(std::chrono::milliseconds(3000), &error);
            ASSERT_TRUE(printers) << "round " << round << ": " << error;
            std::vector<std::string> names;
            for (const auto& printer : *printers) names.push_back(printer.queueName);
            // The first round sets the names that every later round must repeat in the same order.
            if (round == 0) firstNames = names;
            EXPECT_EQ(names, firstNames);
            EXPECT_NE(std::find(names.begin(), names.end(), "pellor-test"), names.end());
        }
        EXPECT_EQ(proxy.accepted(), 1u) << "connections opened for three listings";
    }
    // Straight to the server: the connection kept for the proxy is not used.
    cupsSetServer(nullptr);
    std::string error;
    const auto direct = printing::systemPrinters(std::chrono::milliseconds(3000), &error);
    ASSERT_TRUE(direct) << error;
    EXPECT_EQ(direct->size(), firstNames.size());
}

// A menu lists the printers and then refreshes their status: the status comes from the listing, over the
// listing's one connection. A listing of another server, or one older than asked, says nothing.
TEST(PrintServer, TheStatusRefreshAfterAListingUsesItsAnswer) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    const std::string server = std::getenv("CUPS_SERVER");
    const int serverPort = std::stoi(server.substr(server.rfind(':') + 1));
    // The cache is shared by the whole process, so a refresh may still be running when the test
    // begins. Waiting for it first keeps its connection out of the proxy's count.
    printing::PrinterStatusCache& cache = printing::PrinterStatusCache::shared();
    // Polls for about 10 s at most: 1000 waits of 10 ms. A failed ASSERT in here leaves only the
    // lambda, not the test that called it.
    auto waitIdle = [&cache] {
        for (int i = 0; i < 1000 && cache.isRefreshing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(cache.isRefreshing());
    };
    waitIdle();
    {
        printing_test::TcpProxy proxy(serverPort, printing_test::TcpProxy::Mode::passThrough);
        testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:" + std::to_string(proxy.port()));
        cupsSetServer(nullptr);
        std::string error;
        ASSERT_TRUE(printing::systemPrinters(std::chrono::milliseconds(3000), &error)) << error;
        const auto listed = printing::recentlyListedOfflineNames(std::chrono::seconds(10));
        // An empty optional means that no listing is recent enough, while an empty list means that
        // one is and found nothing offline.
        ASSERT_TRUE(listed);
        EXPECT_TRUE(listed->empty()) << "no queue of the private server reports itself offline";

        // The refresh goes on in the background, so the snapshot and the connection count are read
        // only once the cache is idle.
        cache.refresh({});
        waitIdle();
        EXPECT_TRUE(cache.snapshot().isPopulated);
        EXPECT_EQ(proxy.accepted(), 1u) << "connections opened for a listing and the status refresh after it";

        // Makes the listing at least 5 ms old, so asking for one no older than 1 ms must find
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(printing::recentlyListedOfflineNames(std::chrono::milliseconds(1))) << "an older listing";
    }
    // Another server: the proxy's listing says nothing about it.
    cupsSetServer(nullptr);
    // Allows the same 10 s that succeeded above, so it is the changed address that rules the
    // listing out, not its age.
    EXPECT_FALSE(printing::recentlyListedOfflineNames(std::chrono::seconds(10)));
}

TEST(PrintServer, ADownServerGivesNoListAndNamesTheReason) {
    testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:1");
    cupsSetServer(nullptr);
    std::string error;
    EXPECT_FALSE(printing::systemPrinters(std::chrono::milliseconds(500), &error));
    EXPECT_NE(error.find("127.0.0.1:1"), std::string::npos) << error;
    // Drops the address libcups has remembered, so that a later test on this thread does not
    // inherit it.
    cupsSetServer(nullptr);
}

TEST(PrintServer, ASilentServerGivesNoListOnceTheLimitHasPassed) {
    printing_test::LoopbackResponder silent("");  // accepts, reads, never answers
    testing_support::ScopedEnv env("CUPS_SERVER", "127.0.0.1:" + std::to_string(silent.port()));
    cupsSetServer(nullptr);
    std::string error;
    // The limit of 100 ms is passed in here and must come back in the message.
    EXPECT_FALSE(printing::systemPrinters(std::chrono::milliseconds(100), &error));
    EXPECT_NE(error.find("did not list its printers within 100 ms"), std::string::npos) << error;
    cupsSetServer(nullptr);
}

TEST(ReadQueuePpd, ReadsTheFolderCopyAndRefusesUnsafeNamesGzipAndHugeFiles) {
    PpdFolder folder;
    testing_support::writeText(folder.path("studio.ppd"), "*PPD-Adobe: \"4.3\"\n*NickName: \"Studio\"\n");
    EXPECT_EQ(printing::readQueuePpd("studio").value_or(""), "*PPD-Adobe: \"4.3\"\n*NickName: \"Studio\"\n");
    // The second argument limits how many bytes are read: 5 gives just "*PPD-".
    EXPECT_EQ(printing::readQueuePpd("studio", 5).value_or(""), "*PPD-");

    // The length is given because the fourth byte is zero, and a plain C string would end before
    // it. The first two bytes are the gzip signature.
    testing_support::writeText(folder.path("packed.ppd"), std::string("\x1f\x8b\x08\x00", 4) + "rest");
    EXPECT_FALSE(printing::readQueuePpd("packed"));

    {
        std::ofstream huge(folder.path("huge.ppd"), std::ios::binary);
        // Seeking to the limit and writing one byte makes the file exactly one byte too large
        // without writing the rest. The enclosing block closes the file before it is read.
        huge.seekp(static_cast<std::streamoff>(printing::maximumPpdBytes));
        huge.put('x');
    }
    EXPECT_FALSE(printing::readQueuePpd("huge"));
    EXPECT_TRUE(printing::readQueuePpd("huge", 16384)) << "the head of a large file is still readable";

    for (const char* name : {"../x", "a/b", ".", "..", ""}) {
        EXPECT_FALSE(printing::isSafeQueueName(name)) << name;
        EXPECT_FALSE(printing::readQueuePpd(name)) << name;
    }
    EXPECT_TRUE(printing::isSafeQueueName("Studio3880"));
    // The explicit length keeps the zero byte inside the name; without it the string would be just
    // "a", and the check would miss its point.
    EXPECT_FALSE(printing::isSafeQueueName(std::string("a\0b", 3)));

    const auto names = printing::ppdFolderQueueNames();
    ASSERT_TRUE(names);
    // Folder order is not fixed, so the names are sorted before comparing. Files that readQueuePpd
    // refuses are listed here all the same.
    std::vector<std::string> sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"huge", "packed", "studio"}));
}

TEST(ReadQueuePpd, FetchesFromTheServerWhenTheFileCannotBeOpened) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    cupsSetServer(nullptr);
    PpdFolder folder;  // holds no pellor-test.ppd
    const auto ppd = printing::readQueuePpd("pellor-test");
    ASSERT_TRUE(ppd);
    EXPECT_NE(ppd->find("*NickName: \"Pellor Test Printer\""), std::string::npos);
    EXPECT_FALSE(printing::readQueuePpd("no-such-queue"));

    // Serves for its destructor, which resets the roots after they are pointed at a missing folder
    // below. Such a folder gives no list at all, not an empty one.
    PpdFolder missing;
    platform::RootPaths roots = platform::Roots::current();
    roots.cupsPPDFolder = "/nonexistent/ppd";
    platform::Roots::set(roots);
    EXPECT_FALSE(printing::ppdFolderQueueNames());
}

TEST(FinderCompare, OrdersNumbersByValueAndIgnoresCase) {
    // Compared by character, "10" would come before "9", because '1' sorts before '9'.
    EXPECT_LT(printing::finderCompare("Printer 9", "Printer 10"), 0);
    // By byte value 'B' (0x42) comes before 'a' (0x61), so this holds only if case is ignored.
    EXPECT_LT(printing::finderCompare("a", "B"), 0);
    EXPECT_EQ(printing::finderCompare("same", "same"), 0);
    // Latin-1 0xE9 becomes two bytes: its top two bits give 0xC3 and its lower six give 0xA9.
    EXPECT_EQ(printing::latin1ToUTF8("caf\xe9"), "caf\xc3\xa9");
    // Text that is already valid UTF-8 passes through unchanged and is not converted a second
    // time.
    EXPECT_EQ(printing::decodeUTF8OrLatin1("caf\xc3\xa9"), "caf\xc3\xa9");
}
