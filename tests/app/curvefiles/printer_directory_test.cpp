/*
 * Checks how a printer's type string and its PPD lead to a driver kind, from reading the head of a
 * PPD up to listing the queues of a running print server. The header probe is tested on text
 * alone. The directory tests need PPDs on disk, since a type that names no RIP is looked up by
 * nickname among the headers read from the PPD folder. Those headers are shared state that
 * outlives a test, so the tests that look up kinds reset them before the first lookup and again at
 * the end.
 */
#include "app/curvefiles/printer_directory.h"

#include "curvefiles_test_support.h"
#include "support/test_support.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

using curvefiles::PrinterDriverKind;
using curvefiles::PPDFilterProbe::FilterKind;
using curvefiles::PPDFilterProbe::Header;
namespace directory = curvefiles::PrinterDirectory;
namespace probe = curvefiles::PPDFilterProbe;

TEST(PPDFilterProbe, ReadsNicknameFilterAndFlagUpToTheFirstOpenUI) {
    struct Case {
        const char* name;
        std::string ppd;
        Header expected;
    };
    const std::vector<Case> cases{
        {"first nickname wins, quotes and blanks trimmed",
         "*NickName: \t\"First\" \n*NickName: \"Second\"\n",
         {"First", FilterKind::none, false}},
        {"filter in any case",
         "*cupsFilter: \"application/vnd.cups-raster 0 QUADTONEPRINT\"\n",
         {std::nullopt, FilterKind::quadToneRIP, false}},
        {"last matching filter line wins, a plain filter changes nothing",
         "*cupsFilter: \"x 0 rastertopellor\"\n*cupsFilter2: \"y z 0 piezography-filter\"\n*cupsFilter: \"a 0 "
         "rastertoepson\"\n",
         {std::nullopt, FilterKind::piezography, false}},
        {"nothing after the first OpenUI counts",
         "*NickName: \"N\"\n*OpenUI *PageSize: PickOne\n*cupsFilter: \"x 0 "
         "rastertopellor\"\n*APCustomColorMatchingName: \"x\"\n",
         {"N", FilterKind::none, false}},
        {"vendor colour matching name",
         "*APCustomColorMatchingName: \"RIP\"\n*cupsFilter: \"x 0 rastertopellor\"\n",
         {std::nullopt, FilterKind::pellorRIP, true}},
        {"carriage returns stay in the line", "*NickName: \"CR\"\r\n", {"CR\"\r", FilterKind::none, false}},
    };
    // Whole headers are compared, so a row about one field also checks the other two. In the
    // carriage return row the closing quote stays: trimming works from the ends, and the \r after
    // the quote is not one of the trimmed characters, which leaves CR"\r.
    for (const Case& c : cases) EXPECT_EQ(probe::header(c.ppd), c.expected) << c.name;
}

TEST(PrinterDirectory, VersionTokenIsADottedNumberWord) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"QuadToneRIP 3.1.2", "3.1.2"},  {"QuadToneRIP", std::nullopt}, {"QuadToneRIP v3.1", std::nullopt},
        {"QuadToneRIP 3", std::nullopt}, {"PellorRIP  2.0  x", "2.0"},  {"QTR 3.1a 4.2", "4.2"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(directory::versionToken(text), expected) << text;
}

TEST(PrinterDirectory, ClassifiesTypeStringsAndNicknamesOfLocalPpds) {
    curvefiles_test::TemporaryRoots roots;
    directory::resetPPDHeadersForTesting();

    // An empty type never reads the folder.
    EXPECT_EQ(directory::driverKindForPrinterType(""), PrinterDriverKind::standard());
    // This has to stand before the table of types, whose nickname lookups read the folder and turn
    // the flag on.
    EXPECT_FALSE(directory::ppdHeadersWereRead());

    // Two PPDs under one nickname: a RIP kind is never replaced by none, whichever the folder lists first.
    testing_support::writeText(roots.ppd("a.ppd"),
                               "*NickName: \"Studio Twin 1.5\"\n*cupsFilter: \"x 0 rastertopellor\"\n");
    testing_support::writeText(roots.ppd("b.ppd"),
                               "*NickName: \"Studio Twin 1.5\"\n*cupsFilter: \"x 0 rastertoepson\"\n");
    // Neither "Mono 2.0" nor "Carbon" contains a RIP's name, so their kinds can come from nothing
    // but the filter lines.
    testing_support::writeText(roots.ppd("qtr.ppd"), "*NickName: \"Mono 2.0\"\n*cupsFilter: \"x 0 quadtoneprint\"\n");
    testing_support::writeText(roots.ppd("piezo.ppd"), "*NickName: \"Carbon\"\n*cupsFilter: \"x 0 piezography\"\n");
    // The single byte E9 is é in Latin-1 but not valid UTF-8. The lookup further down asks with
    // the UTF-8 bytes C3 A9, so it matches only if the text was converted before the nickname
    // became a key.
    testing_support::writeText(roots.ppd("latin.ppd"),
                               "*NickName: \"Caf\xe9 Printer\"\n*cupsFilter: \"x 0 quadtoneprint\"\n");
    testing_support::writeText(roots.ppd("packed.ppd"), std::string("\x1f\x8b", 2) + "*NickName: \"Packed\"\n");
    // With this filter line the nickname would classify as QuadToneRIP if the folder scan took any
    // file; the standard kind expected for it shows that the .txt ending keeps it out.
    testing_support::writeText(roots.ppd("notes.txt"),
                               "*NickName: \"Not a PPD\"\n*cupsFilter: \"x 0 quadtoneprint\"\n");

    // Kind and version are found separately. "Studio Twin 1.5" gets its kind from a.ppd through
    // the nickname, and 1.5 is the dotted word in the type text. "Pizography" without its first e
    // still counts as piezography.
    const std::vector<std::pair<std::string, PrinterDriverKind>> cases{
        {"QuadToneRIP 3.1.2", PrinterDriverKind::quadToneRIP("3.1.2")},
        {"quadtonerip", PrinterDriverKind::quadToneRIP(std::nullopt)},
        {"PellorRIP 1.0", PrinterDriverKind::pellorRIP("1.0")},
        {"Pizography K7", PrinterDriverKind::piezography()},
        {"Studio Twin 1.5", PrinterDriverKind::pellorRIP("1.5")},
        {"Mono 2.0", PrinterDriverKind::quadToneRIP("2.0")},
        {"Carbon", PrinterDriverKind::piezography()},
        {"Caf\xc3\xa9 Printer", PrinterDriverKind::quadToneRIP(std::nullopt)},
        {"mono 2.0", PrinterDriverKind::standard()},  // nickname lookup is exact
        {"Packed", PrinterDriverKind::standard()},
        {"Not a PPD", PrinterDriverKind::standard()},
        {"EPSON SC-P800 Series", PrinterDriverKind::standard()},
    };
    for (const auto& [type, expected] : cases) EXPECT_EQ(directory::driverKindForPrinterType(type), expected) << type;
    // at() throws when the nickname is missing, so this also proves that the twin PPDs ended up
    // under one key.
    EXPECT_TRUE(directory::ppdHeadersByNickName().at("Studio Twin 1.5").kind == FilterKind::pellorRIP);
    EXPECT_TRUE(PrinterDriverKind::piezography().isRIP());
    EXPECT_FALSE(PrinterDriverKind::quadToneRIP(std::nullopt).isPellorRIP());

    // Read once per run: a PPD added later is not seen until the reset.
    testing_support::writeText(roots.ppd("late.ppd"), "*NickName: \"Late\"\n*cupsFilter: \"x 0 quadtoneprint\"\n");
    EXPECT_EQ(directory::driverKindForPrinterType("Late"), PrinterDriverKind::standard());
    directory::resetPPDHeadersForTesting();
    EXPECT_EQ(directory::driverKindForPrinterType("Late"), PrinterDriverKind::quadToneRIP(std::nullopt));
    // The headers came from temporary roots, so they must not stay behind for the next test.
    directory::resetPPDHeadersForTesting();
}

// Runs of digits compare as numbers here: Printer 9 comes before Printer 10, where plain text
// order would put 10 first.
TEST(PrinterDirectory, ListsOnlineFirstInFinderOrder) {
    curvefiles_test::TemporaryRoots roots;
    directory::resetPPDHeadersForTesting();
    auto printer = [](std::string queue, std::string info, std::string type) {
        return printing::SystemPrinter{std::move(queue), std::move(info), std::move(type), 3, {}};
    };
    const std::vector<printing::SystemPrinter> system{
        printer("a", "A", "Generic"), printer("p10", "Printer 10", "QuadToneRIP 3.1"),
        printer("p9", "Printer 9", "Generic"), printer("pz", "Carbon", "Piezography K7")};
    auto names = [](const std::vector<curvefiles::PrinterEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.displayName + (e.isOnline ? "" : " (offline)"));
        return out;
    };

    // Before the first answer everything is online, whatever the set says.
    EXPECT_EQ(names(directory::printers(false, system, {{"A"}, false})),
              (std::vector<std::string>{"A", "Carbon", "Printer 9", "Printer 10"}));
    // The set names the printer by its info text "A", not by its queue "a". Being offline
    // outweighs the name order and moves it to the end.
    EXPECT_EQ(names(directory::printers(false, system, {{"A"}, true})),
              (std::vector<std::string>{"Carbon", "Printer 9", "Printer 10", "A (offline)"}));
    // With true as first argument the two Generic printers drop out and the RIP kinds remain.
    EXPECT_EQ(names(directory::printers(true, system, {{}, true})), (std::vector<std::string>{"Carbon", "Printer 10"}));
    const auto entries = directory::printers(true, system, {{}, true});
    EXPECT_EQ(entries[1],
              (curvefiles::PrinterEntry{"Printer 10", "QuadToneRIP 3.1", PrinterDriverKind::quadToneRIP("3.1"), true}));

    // A display name is turned into its queue, and a text that is already a queue name, as on the
    // next line, is answered unchanged.
    EXPECT_EQ(directory::queueIDForPrinterName("Printer 9", system), "p9");
    EXPECT_EQ(directory::queueIDForPrinterName("p10", system), "p10");
    EXPECT_FALSE(directory::queueIDForPrinterName("nobody", system));
    directory::resetPPDHeadersForTesting();
}

TEST(PrinterDirectory, ClassifiesTheServersQueuesThroughTheirPpds) {
    REQUIRE_PRINT_SERVER();
    testing_support::IsolatedHome home;
    // Passing null makes CUPS go back to its default server, dropping a name set earlier in this
    // thread.
    cupsSetServer(nullptr);
    // The roots' PPD folder is the server's own, as on a real system.
    curvefiles_test::TemporaryRoots roots(std::filesystem::path(std::getenv("PELLOR_CUPS_DIR")) / "ppd");
    directory::resetPPDHeadersForTesting();

    // A Gutenprint PPD made now, and a QuadToneRIP-filter PPD.
    const auto gutenprint =
        platform::runTool({"/usr/lib/cups/driver/gutenprint.5.3", "cat", "gutenprint.5.3://escp2-p800/expert"});
    ASSERT_TRUE(gutenprint.succeeded()) << gutenprint.standardError;
    const std::filesystem::path gutenprintPpd = roots.root() / "escp2-p800.ppd";
    testing_support::writeText(gutenprintPpd, gutenprint.standardOutput);
    curvefiles_test::ServerQueue inkjet("pellor-inkjet", gutenprintPpd, "Studio Inkjet");
    curvefiles_test::ServerQueue mono("pellor-mono", testing_support::fixture("app/curvefiles/quadtone.ppd"),
                                      "Mono Desk");

    // The description of this queue, checked below, has no dotted number word, so the kind carries
    // no version.
    EXPECT_EQ(directory::driverKindForPrinterNamed("Mono Desk"), PrinterDriverKind::quadToneRIP(std::nullopt));
    EXPECT_EQ(directory::driverKindForPrinterNamed(mono.name()), PrinterDriverKind::quadToneRIP(std::nullopt));
    EXPECT_EQ(directory::driverKindForPrinterNamed("Studio Inkjet"), PrinterDriverKind::standard());
    EXPECT_EQ(directory::driverKindForPrinterNamed("Nobody Here"), PrinterDriverKind::standard());
    EXPECT_EQ(directory::queueIDForPrinterName("Mono Desk"), mono.name());

    // Other test programs share the print server and may add queues of their own meanwhile: count ours.
    auto rip = directory::printers(true);
    std::erase_if(rip, [](const auto& entry) {
        return entry.displayName != "Mono Desk" && entry.displayName != "Studio Inkjet";
    });
    // Studio Inkjet was let through the filter above, so a count of one shows that the listing
    // itself left it out. The assertion also guards rip[0].
    ASSERT_EQ(rip.size(), 1u);
    EXPECT_EQ(rip[0].displayName, "Mono Desk");
    EXPECT_EQ(rip[0].driverDescription, "Monochrome Inkjet QTR");
    const auto all = directory::printers(false);
    // Two of the three are ours, so the server must hold at least one more queue; a larger count
    // is fine because other programs may add some.
    EXPECT_GE(all.size(), 3u);
    directory::resetPPDHeadersForTesting();
}
