/*
 * Checks how a RIP queue is read from PPD text, how installed queues and their curve files are
 * listed, and how a printer on a print server is matched to its queue. Parsing works on a string
 * plus a fallback name, so its tests touch no installed files. The listing tests go through
 * platform::Roots, which they point at temporary folders first. The last test needs a running
 * print server and a fixed order: no RIP folder, a failed lookup, then the folder and a lookup
 * that succeeds.
 */
#include "app/curvefiles/pellor_rip_queue.h"

#include "app/curvefiles/printer_directory.h"
#include "curvefiles_test_support.h"
#include "support/test_support.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

using curvefiles::PellorRIPQueue;

namespace {
// The header line puts the body on the second line or later. A keyword on the very first line is
// not recognised, as one of the cases below shows, so tests that leave this line out would find no
// driver id.
std::string ppd(const std::string& body) {
    return "*PPD-Adobe: \"4.3\"\n" + body;
}
}  // namespace

TEST(PellorRIPQueue, ParsesTheVendorKeywords) {
    const auto queue = PellorRIPQueue::parse(
        testing_support::readText(testing_support::fixture("app/curvefiles/rip-studio.ppd")), "rip-studio");
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->name, "StudioRIP");
    EXPECT_EQ(queue->driver, "escp2-p800");
    EXPECT_EQ(queue->channels, 8);
    EXPECT_EQ(queue->inkCodes, (std::vector<std::string>{"K", "LK", "LLK"}));
    EXPECT_EQ(queue->slotOrder, (std::vector<std::string>{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"}));
    // Two map lines for 720dpi keep its first place and the last driver name; 360dpi has no map line.
    EXPECT_EQ(queue->resolutions, (std::vector<PellorRIPQueue::Resolution>{{"720dpi", "720 DPI", "1440x720uni"},
                                                                           {"1440dpi", "1440 DPI", "2880x1440sw"}}));
    EXPECT_EQ(queue->defaultResolutionChoice, "720dpi");
    EXPECT_EQ(queue->curvesRoot, PellorRIPQueue::defaultCurvesRoot().string());
}

TEST(PellorRIPQueue, KeywordEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        // The checks return void, as ASSERT_TRUE requires. A failed ASSERT_TRUE leaves only its
        // own check, so the loop still runs the later cases.
        std::function<void(const std::optional<PellorRIPQueue>&)> check;
    };
    const std::vector<Case> cases{
        {"empty driver id", ppd("*PellorDriverId: \"\"\n"), [](auto& q) { EXPECT_FALSE(q); }},
        {"driver id without closing quote", ppd("*PellorDriverId: \"escp2-p800\n"), [](auto& q) { EXPECT_FALSE(q); }},
        {"keyword on the first line", "*PellorDriverId: \"escp2-p800\"\n", [](auto& q) { EXPECT_FALSE(q); }},
        {"channels in letters", ppd("*PellorDriverId: \"d\"\n*PellorRawChannels: \"eight\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             // An unreadable channel count does not reject the queue; it is stored as 0. Only the
             // driver id and a usable name decide whether parse() gives a queue.
             EXPECT_EQ(q->channels, 0);
         }},
        {"channels with a space", ppd("*PellorDriverId: \"d\"\n*PellorRawChannels: \" 8\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             // A leading space is enough to make the count unreadable, unlike std::stoi, which
             // would skip it and give 8.
             EXPECT_EQ(q->channels, 0);
         }},
        {"negative channels", ppd("*PellorDriverId: \"d\"\n*PellorRawChannels: \"-2\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             // The sign is read and no range is applied, so callers can meet a negative count.
             EXPECT_EQ(q->channels, -2);
         }},
        {"fallback name", ppd("*PellorDriverId: \"d\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             EXPECT_EQ(q->name, "Studio3880");
             EXPECT_TRUE(q->inkCodes.empty());
         }},
        {"unsafe queue names fall back to the file's name", ppd("*PellorDriverId: \"d\"\n*PellorQueue: \"../x\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             EXPECT_EQ(q->name, "Studio3880");
         }},
        {"queue name with a slash", ppd("*PellorDriverId: \"d\"\n*PellorQueue: \"a/b\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             EXPECT_EQ(q->name, "Studio3880");
         }},
        {"relative curves root", ppd("*PellorDriverId: \"d\"\n*PellorCurvesRoot: \"curves/here\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             EXPECT_EQ(q->curvesRoot, PellorRIPQueue::defaultCurvesRoot().string());
         }},
        {"absolute curves root", ppd("*PellorDriverId: \"d\"\n*PellorCurvesRoot: \"/srv/curves\"\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             EXPECT_EQ(q->curvesRoot, "/srv/curves");
         }},
        {"map line with one or three tokens, resolution without map line",
         ppd("*PellorDriverId: \"d\"\n*PellorResolutionMap: a\n*PellorResolutionMap: a b c\n*Resolution x/X: \"\"\n"
             "*PellorResolutionMap:  360dpi   720x360 \n*Resolution noColon\n*DefaultResolution: \t360dpi \n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             // Only one entry is left. The map lines with one token and with three are dropped,
             // and choice x has no map line. 360dpi survives its extra spaces; it has no label
             // line, so its own name serves as the label. The default choice loses the tab and the
             // space around it.
             EXPECT_EQ(q->resolutions, (std::vector<PellorRIPQueue::Resolution>{{"360dpi", "360dpi", "720x360"}}));
             EXPECT_EQ(q->defaultResolutionChoice, "360dpi");
         }},
        {"map line takes the label of its resolution choice",
         ppd("*PellorDriverId: \"d\"\n*PellorResolutionMap: 720dpi 1440x720sw\n"
             "*Resolution 720dpi/720 DPI: \"\"\n*DefaultResolution: 720dpi\n"),
         [](auto& q) {
             ASSERT_TRUE(q);
             // The label line comes after the map line here, so the result does not depend on
             // which of the two is read first.
             EXPECT_EQ(q->resolutions, (std::vector<PellorRIPQueue::Resolution>{{"720dpi", "720 DPI", "1440x720sw"}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(PellorRIPQueue::parse(c.text, "Studio3880"));
    }
    // The fallback name is held to the same rule as *PellorQueue, so with .. there is nothing left
    // to call the queue.
    EXPECT_FALSE(PellorRIPQueue::parse(ppd("*PellorDriverId: \"d\"\n"), "..")) << "no safe name at all";
}

TEST(PellorRIPQueue, ListsInstalledQueuesFromTheirHeadsOnly) {
    curvefiles_test::TemporaryRoots roots;
    testing_support::writeText(roots.ppd("Studio3880.ppd"), ppd("*PellorDriverId: \"escp2-3880\"\n"));
    testing_support::writeText(roots.ppd("alpha.ppd"),
                               ppd("*PellorDriverId: \"escp2-p800\"\n*PellorQueue: \"alpha\"\n"));
    testing_support::writeText(roots.ppd("Zed.ppd"), ppd("*PellorDriverId: \"escp2-p900\"\n"));
    // The driver id lies past the first 16384 bytes.
    testing_support::writeText(roots.ppd("late.ppd"),
                               ppd("*% " + std::string(16400, 'x') + "\n*PellorDriverId: \"d\"\n"));
    testing_support::writeText(roots.ppd("plain.ppd"), ppd("*NickName: \"Plain\"\n"));
    testing_support::writeText(roots.ppd("latin.ppd"), ppd("*PellorDriverId: \"d\"\n*PellorQueue: \"Caf\xe9\"\n"));
    // The extension is matched with its case: .PPD is left out of the list.
    testing_support::writeText(roots.ppd("upper.PPD"), ppd("*PellorDriverId: \"d\"\n"));
    // The two leading bytes are the gzip signature, and a file that starts with them is left out
    // although a driver id follows in plain text. The length is passed to std::string so that
    // exactly these two bytes are taken.
    testing_support::writeText(roots.ppd("packed.ppd"), std::string("\x1f\x8b", 2) + ppd("*PellorDriverId: \"d\"\n"));

    std::vector<std::string> names;
    for (const auto& queue : PellorRIPQueue::installedQueues()) names.push_back(queue.name);
    // The order ignores case, since a byte order would put alpha after Zed. The byte E9 is not
    // valid UTF-8 at that place; it is read as Latin-1 and comes out as the two UTF-8 bytes of é.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Caf\xc3\xa9", "Studio3880", "Zed"}));

    // Start from a copy of the current roots, so that only the PPD folder changes. A folder that
    // does not exist gives an empty list and no error.
    platform::RootPaths missing = platform::Roots::current();
    missing.cupsPPDFolder = roots.root() / "nothing";
    platform::Roots::set(missing);
    EXPECT_TRUE(PellorRIPQueue::installedQueues().empty());
}

TEST(PellorRIPQueue, CurveSetsAreTheKnownExtensionsBySanitizedName) {
    curvefiles_test::TemporaryRoots roots;
    PellorRIPQueue queue;
    queue.name = "Studio";
    queue.curvesRoot = (roots.root() / "curves").string();
    EXPECT_TRUE(queue.curveSets().empty()) << "missing folder";

    const auto folder = roots.root() / "curves/Studio";
    // The extension counts in either case, and a leading dot does not hide a file. The text file
    // and the one without an extension must not show up.
    for (const char* file : {"Old.QUAD", "warm tone.pcp", "b.trc", "notes.txt", "noextension", ".hidden.quad"})
        testing_support::writeText(folder / file, "x");
    std::vector<std::string> names;
    for (const auto& set : queue.curveSets()) names.push_back(set.name + "=" + set.url.filename().string());
    // The list is sorted by the sanitized name without regard to case; by file name .hidden.quad
    // would come first. A space becomes an underscore, and .hidden becomes P_hidden, while the url
    // keeps the real file name.
    EXPECT_EQ(names, (std::vector<std::string>{"b=b.trc", "Old=Old.QUAD", "P_hidden=.hidden.quad",
                                               "warm_tone=warm tone.pcp"}));
}

TEST(PellorRIPQueue, FindsTheQueueBehindAServerPrinterOnlyWhenTheRipIsInstalled) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    // Null drops a server chosen earlier in this process, so libcups looks up its default again.
    cupsSetServer(nullptr);
    curvefiles_test::TemporaryRoots roots(std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "ppd");
    curvefiles::PrinterDirectory::resetPPDHeadersForTesting();

    // The queue name comes from the PPD file the server keeps, <queue>.ppd: give the PPD that queue's name.
    const std::string queueName = "pellor-rip-" + std::to_string(::getpid());
    std::string text = testing_support::readText(testing_support::fixture("app/curvefiles/rip-studio.ppd"));
    // 9 is the length of StudioRIP. Only the first occurrence is replaced, and if the fixture no
    // longer held the word, replace() would throw std::out_of_range.
    text.replace(text.find("StudioRIP"), 9, queueName);
    const auto ppdPath = roots.root() / "rip.ppd";
    testing_support::writeText(ppdPath, text);
    curvefiles_test::ServerQueue rip("pellor-rip", ppdPath, "Studio RIP");
    // The name written into the PPD was built by hand from the prefix and the process id, so it
    // has to agree with the one ServerQueue made.
    ASSERT_EQ(rip.name(), queueName);

    // The same lookup runs before and after the default curves root exists, and that folder is all
    // that changes in between. The printer is looked up by its description, Studio RIP, not by its
    // queue name.
    EXPECT_FALSE(PellorRIPQueue::queueForPrinterNamed("Studio RIP")) << "no default curves root: no RIP";
    platform::createDirectories(PellorRIPQueue::defaultCurvesRoot());
    const auto queue = PellorRIPQueue::queueForPrinterNamed("Studio RIP");
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->name, queueName);
    EXPECT_EQ(queue->driver, "escp2-p800");
    EXPECT_FALSE(PellorRIPQueue::queueForPrinterNamed("Pellor Test Printer")) << "not a RIP queue";
    curvefiles::PrinterDirectory::resetPPDHeadersForTesting();
}
