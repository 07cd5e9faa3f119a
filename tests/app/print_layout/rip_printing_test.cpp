// RIP targets, print tickets, the calibration print and quad profile installation. The printer tests run
// against the private print server (`make test`), with a QuadToneRIP-like queue, a PellorRIP queue (keyword
// PPD) and the plain pass-through queue, stand-in tools under temporary roots and the real lpoptions.
#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/curvefiles/pellor_rip_tools.h"
#include "app/curvefiles/printer_directory.h"
#include "app/curvefiles/quad_data_file.h"
#include "app/curvefiles/curvefiles_test_support.h"
#include "app/curvefiles/print_layout_fakes.h"
#include "support/test_support.h"

#include "shared/documents/chrome_profile_library.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/system_log.h"
#include "platform/tool_runner.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace documents;
using namespace sheet;

namespace fs = std::filesystem;
using curvefiles_test::FakeController;
using print_layout::SheetLayoutVLMDomain;
using testing_support::readText;
using testing_support::writeText;
using RIPTarget = SheetLayoutVLMDomain::RIPTarget;

namespace {

// Builds the header lines with the application's own function, so the tests follow the form that
// the .quad files use.
std::vector<std::string> headers(const std::vector<std::string>& inks) {
    return curvefiles::QuadDataFile::channelHeaders(inks);
}

// Flat curves of 256 points each. The value is above 0, so the channels count as inked; shorter
// curves, used in some tests, are refused by the writer.
SheetLayoutVLMDomain::Curves inked(std::size_t count, double value = 3000) {
    return SheetLayoutVLMDomain::Curves(count, std::vector<double>(256, value));
}

const std::vector<std::string> eightInks{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};

// A window with a domain, under temporary system folders.
class PrintLayoutTest : public ::testing::Test {
protected:
    // Observing must start before a test installs anything, because the install notification
    // reaches the domain that way. A derived fixture with its own SetUp has to call this one.
    void SetUp() override {
        domain = controller.vlmDomain();
        ASSERT_NE(domain, nullptr);
        domain->startObserving();
    }
    SheetDocument& sheet() { return controller.view.sheet; }
    // Reads the roots at the time of the call, so it follows a test that replaces them. It builds
    // the path without creating the folder.
    fs::path quadtone(const std::string& printer) const {
        return platform::Roots::current().libraryPrinters / "QTR/quadtone" / printer;
    }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    curvefiles_test::ScopedDomainFactory factory;
    FakeController controller;
    SheetLayoutVLMDomain* domain = nullptr;
};

class LocalRoots : public PrintLayoutTest {
protected:
    // Built after the base class members and before SetUp runs, so the domain is fetched with the
    // temporary roots already set.
    curvefiles_test::TemporaryRoots roots;
};

// A calibration printer that keeps what it was given.
class RecordingPrinter : public print_layout::CalibrationPrinter {
public:
    // The job is recorded even when a failure is set, which lets a test look at the ticket of a
    // print that was refused. An empty result means success.
    std::optional<std::string> printUnmanaged(const imaging::BandSourceRef& image,
                                              const printing::PrintTicket& ticket) override {
        images.push_back(image);
        tickets.push_back(ticket);
        return failure;
    }
    std::vector<imaging::BandSourceRef> images;
    std::vector<printing::PrintTicket> tickets;
    std::optional<std::string> failure;
};

// The resolution sets the printed size: 6120 pixels at 720 ppi are 612 points, the width of
// Letter.
imaging::BandSourceRef grayImage(int width, int height, double ppi) {
    auto image = imaging::Image::create(width, height, imaging::PixelFormat::gray16(), imaging::ColorTag::device());
    EXPECT_TRUE(image);
    auto made = std::make_shared<imaging::Image>(std::move(*image));
    made->setResolution(imaging::Resolution{ppi, ppi});
    return made;
}

}  // namespace

// ------------------------------------------------------------------------------------------------- curve names

TEST(QuadProfileNames, QuadToneRIPCurveNameRule) {
    // A space becomes "_", while punctuation and tabs are dropped, so "My Print (v2).quad" becomes
    // "My_Print_v2quad". A name with nothing left falls back to "PellorChrome". Names are cut at
    // 39 characters: the last case has 42, loses "def" and keeps its trailing underscores.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"My Print (v2).quad", "My_Print_v2quad"},
        {"().,;:!?", "PellorChrome"},
        {"", "PellorChrome"},
        {std::string(50, 'a'), std::string(39, 'a')},
        {"Café Noir 2", "Café_Noir_2"},
        {"ok-name_1", "ok-name_1"},
        {"Warm\tTone", "WarmTone"},
        {"abc" + std::string(36, ' ') + "def", "abc" + std::string(36, '_')},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(SheetLayoutVLMDomain::quadToneRIPCurveName(name), expected) << name;
}

// Two views of the same curves are checked: the full list, which is stored unchanged, and the
// inputs by ink code, which are filtered.
TEST(QuadProfileNames, BareCurvesKeepOnlyInkedChannelsWithAnInkCode) {
    SheetLayoutVLMDomain::Curves curves{std::vector<double>(256, 0), std::vector<double>(256, 500),
                                        std::vector<double>(256, 700), std::vector<double>(256, 900),
                                        std::vector<double>(256, 100)};
    curves[0][255] = 1;  // one value above 0 is enough
    // "###" holds no ink code, so its curve gets no input. "# LK curve" and "# C" show that
    // neither the case of "Curve" nor the word itself is needed. The last entry repeats the code
    // C.
    const std::vector<std::string> inks{"# K Curve", "# C Curve", "###", "# LK curve", "# C"};
    const std::vector<CIELab> target{CIELab(96, 0, 2), CIELab(4, 0, 0)};
    // 1700000000 seconds after the epoch is 2023-11-14T22:13:20Z, the text expected below. Passing
    // the time in keeps the result the same on every run.
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));

    const PellorChromeProfile profile =
        SheetLayoutVLMDomain::bareCurveProfile("Warm Tone", curves, inks, target, std::nullopt, time);
    EXPECT_EQ(profile.version, 2);
    EXPECT_EQ(profile.profileName, "Warm_Tone");
    EXPECT_EQ(profile.name, "Warm_Tone");
    EXPECT_EQ(profile.createdISO8601, "2023-11-14T22:13:20Z");
    EXPECT_EQ(profile.kind, PellorChromeProfile::Kind::quad);
    EXPECT_EQ(profile.format, "PellorChromeProfile");
    EXPECT_EQ(profile.mode, "grayscale");
    EXPECT_EQ(profile.generator, "Velmora for Digital Negatives");
    EXPECT_EQ(profile.softProofLab, target);
    EXPECT_FALSE(profile.linearization);
    EXPECT_EQ(profile.quadCurves, curves);
    EXPECT_EQ(profile.inkList, inks);
    ASSERT_TRUE(profile.inputs);
    const PCPInput& gray = profile.inputs->at("Gray");
    // Five channels less the one without a code, and with the two C channels merged, leave three.
    EXPECT_EQ(gray.size(), 3u);
    EXPECT_EQ(gray.at("K"), curves[0]);
    EXPECT_EQ(gray.at("LK"), curves[3]);
    EXPECT_EQ(gray.at("C"), curves[4]) << "a later channel of the same code replaces an earlier one";

    const auto measured = std::vector<CIELab>{CIELab(90, 1, 1)};
    const PellorChromeProfile withMeasured =
        SheetLayoutVLMDomain::bareCurveProfile("Warm", {curves[1]}, std::nullopt, target, measured, time);
    // The linearization record exists only when measured values are given; the profile above was
    // made without them and has none.
    ASSERT_TRUE(withMeasured.linearization);
    EXPECT_EQ(withMeasured.linearization->measured, measured);
    EXPECT_EQ(withMeasured.linearization->target, target);
    EXPECT_FALSE(withMeasured.linearization->iteration);
    EXPECT_EQ(withMeasured.inkList, std::vector<std::string>{});
    // Without an ink list no channel has a code, so even an inked curve yields no input. The
    // profile can still be encoded.
    EXPECT_TRUE(withMeasured.inputs->at("Gray").empty());
    EXPECT_TRUE(PellorChromeProfileLibrary::encode(withMeasured));
}

// Decides whether an installed .quad file may be kept instead of being written anew. The file's
// own ink header is weighed against the inks of the new curves and, where known, those of the
// printer.
TEST(QuadProfileNames, InstalledFileStaysOnlyWhenItsHeaderFitsTheOrderAndThePrinter) {
    testing_support::IsolatedHome home;
    const fs::path file = home.home() / "Curve.quad";
    const std::vector<std::string> tenInks{"K", "C", "M", "Y", "LC", "LM", "LK", "LLK", "OR", "GR"};
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> order;
        std::optional<std::vector<std::string>> printerInks;
        bool stays;
    };
    // The header must cover the inks of the order. Extra inks are accepted when the printer lists
    // them: the ten-ink file stays on a ten-ink printer and goes on an eight-ink one. Without a
    // printer list, K,C,M,Y,LC,LM passes as a known order while K,C,M,Y,LK does not.
    const std::vector<Case> cases{
        {"same inks, same order", "## QuadToneRIP K,C,M,Y\n# x\n", {"K", "C", "M", "Y"}, std::nullopt, true},
        {"eight inks on a printer with OR and GR", "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK\n", eightInks, tenInks, true},
        {"ten-ink file, eight-ink order, the printer lists the ten", "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK,OR,GR\n",
         eightInks, tenInks, true},
        {"ten-ink file, eight-ink order, an eight-ink printer", "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK,OR,GR\n",
         eightInks, eightInks, false},
        {"an ink of the order missing",
         "## QuadToneRIP K,C,M,Y\n",
         {"K", "C", "M", "Y", "LC", "LM"},
         std::nullopt,
         false},
        {"known order, no PPD", "## QuadToneRIP K,C,M,Y,LC,LM\n", {"K", "C", "M", "Y"}, std::nullopt, true},
        {"unknown order, no PPD", "## QuadToneRIP K,C,M,Y,LK\n", {"K", "C", "M", "Y"}, std::nullopt, false},
        {"empty lines and CR line ends first",
         "\r\n\n## QuadToneRIP K,C,M,Y\r\n",
         {"K", "C", "M", "Y"},
         std::nullopt,
         true},
        {"ISO Latin 1 bytes", "## QuadToneRIP K,C,M,Y\n# caf\xe9\n", {"K", "C", "M", "Y"}, std::nullopt, true},
        {"no header", "# K Curve\n0\n", {"K"}, std::nullopt, false},
        {"empty file", "", {"K"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        writeText(file, c.text);
        EXPECT_EQ(SheetLayoutVLMDomain::installedQuadFileCanStay(file, c.order, c.printerInks), c.stays) << c.name;
    }
    // A file that does not exist cannot stay; the answer is false, not an exception.
    EXPECT_FALSE(SheetLayoutVLMDomain::installedQuadFileCanStay(home.home() / "missing.quad", {"K"}, std::nullopt));
}

// ------------------------------------------------------------------------------------ targets and tickets

TEST_F(LocalRoots, QuadToneRIPFolderMustBeAFolderNamedByOneComponent) {
    platform::createDirectories(quadtone("QuadP800"));
    EXPECT_EQ(SheetLayoutVLMDomain::quadToneRIPFolder("QuadP800"), quadtone("QuadP800"));
    writeText(quadtone("PlainFile"), "not a folder");
    // Existence alone is not enough: the empty name, ".." and "../quadtone" all lead to folders
    // that do exist. The name must be one real component, or a folder outside the printer's own
    // would be used.
    for (const char* name : {"PlainFile", "Missing", "", "..", "../quadtone", "a/b"}) {
        EXPECT_FALSE(SheetLayoutVLMDomain::quadToneRIPFolder(name)) << name;
        EXPECT_FALSE(SheetLayoutVLMDomain::ripTarget(name)) << name;
    }
    EXPECT_EQ(SheetLayoutVLMDomain::ripTarget("QuadP800"), RIPTarget::quadToneRIP(quadtone("QuadP800")));
}

// The keys are merged into the ticket: settings such as MediaType survive, and the two modes that
// are not RIP positives add nothing at all. The printer has no curve folder here, yet in RIP mode
// it gets the QuadToneRIP keys.
TEST_F(LocalRoots, OnlyARIPPositiveGetsRIPKeys) {
    controller.ticket.printer = {"Plain", "Plain Inkjet", "Generic"};
    controller.ticket.printSettings = {{"MediaType", "Matte"}};
    for (const auto mode : {SheetOutputMode::negativeFilm, SheetOutputMode::positivePrint}) {
        sheet().layout.outputMode = mode;
        domain->applyRIPPrintSettings(controller.ticket);
        EXPECT_EQ(controller.ticket.printSettings, (std::map<std::string, std::string>{{"MediaType", "Matte"}}));
    }

    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    domain->qtrProfileName = "Warm_K7";
    domain->applyRIPPrintSettings(controller.ticket);
    EXPECT_EQ(controller.ticket.printSettings, (std::map<std::string, std::string>{{"MediaType", "Matte"},
                                                                                   {"ripCurve1", "Warm_K7"},
                                                                                   {"ColorModel", "QTRIP16"},
                                                                                   {"stpDither", "Ordered"},
                                                                                   {"Resolution", "2880"}}));

    sheet().layout.use16BitOutput = false;
    // An empty curve name leaves ripCurve1 as it was, so the earlier value stays. With 16-bit
    // output off, the colour model is QTRIP instead of QTRIP16.
    domain->qtrProfileName.clear();
    controller.ticket.printSettings = {{"ripCurve1", "earlier"}};
    domain->applyRIPPrintSettings(controller.ticket);
    EXPECT_EQ(
        controller.ticket.printSettings,
        (std::map<std::string, std::string>{
            {"ripCurve1", "earlier"}, {"ColorModel", "QTRIP"}, {"stpDither", "Ordered"}, {"Resolution", "2880"}}));
}

TEST_F(LocalRoots, CalibrationSheetPrintsUnmanagedWithTheRIPsCalibrationKeys) {
    auto printer = std::make_shared<RecordingPrinter>();
    domain->setCalibrationPrinter(printer);
    controller.ticket.printer = {"QuadP800", "QuadP800", "QTR"};
    // Margins and scaling start at values that the print must reset; with defaults the checks
    // below would prove nothing.
    controller.ticket.margins = {10, 20, 30, 40};
    controller.ticket.scaling = 0.5;
    // The curve folder makes this printer a QuadToneRIP target, which decides the calibration keys
    // expected below.
    platform::createDirectories(quadtone("QuadP800"));

    // A window closed during the render prints nothing; a failed render says so.
    controller.windowOpen = false;
    domain->printCalibrationSheet(grayImage(10, 10, 72));
    EXPECT_TRUE(printer->images.empty());
    EXPECT_TRUE(controller.alerts.empty());
    controller.windowOpen = true;
    domain->printCalibrationSheet(nullptr);
    EXPECT_EQ(controller.alerts, (std::vector<std::pair<std::string, std::string>>{
                                     {"Print failed", "Could not render the calibration sheet."}}));
    EXPECT_TRUE(printer->images.empty());

    controller.alerts.clear();
    const auto image = grayImage(300, 200, 360);
    // The print writes a line to standard output; it is captured so that its text can be compared.
    testing::internal::CaptureStdout();
    domain->printCalibrationSheet(image);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[Calibration] page 300×200, colorSpace=device, gray 16-bit\n");

    ASSERT_EQ(printer->tickets.size(), 1u);
    // The printer receives the very same image object, not a converted copy.
    EXPECT_EQ(printer->images.front(), image);
    const printing::PrintTicket& ticket = printer->tickets.front();
    EXPECT_EQ(ticket, controller.ticket) << "the window's own print settings are changed and kept";
    EXPECT_EQ(ticket.margins, (printing::TicketMargins{0, 0, 0, 0}));
    EXPECT_EQ(ticket.scaling, 1.0);
    EXPECT_TRUE(ticket.centeredHorizontally && ticket.centeredVertically);
    // Clipping in both directions keeps the sheet on one page, where other modes could scale it or
    // spread it over several.
    EXPECT_EQ(ticket.horizontalPagination, printing::Pagination::clip);
    EXPECT_EQ(ticket.verticalPagination, printing::Pagination::clip);
    // All three curve slots are set to "-" so that no linearizing curve alters the patches, and
    // colour matching is left to the printer.
    EXPECT_EQ(ticket.printSettings, (std::map<std::string, std::string>{{"ripCurve1", "-"},
                                                                        {"ripCurve2", "-"},
                                                                        {"ripCurve3", "-"},
                                                                        {"ColorModel", "QTCAL"},
                                                                        {"stpDither", "Ordered"},
                                                                        {"Resolution", "2880"},
                                                                        {"ColorMatching", "printer"}}));
    // A single entry: the two attempts that ended early did not touch the colour matching.
    EXPECT_EQ(controller.colorMatching, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_TRUE(controller.alerts.empty());

    // A printer that is no RIP gets no RIP keys but still prints; a failed print is reported.
    controller.ticket.printer = {"Plain", "Plain Inkjet", ""};
    // The keys of the previous print are cleared, as they would otherwise still be in the window's
    // ticket.
    controller.ticket.printSettings.clear();
    printer->failure = "The printer is gone.";
    domain->printCalibrationSheet(image);
    EXPECT_EQ(printer->tickets.back().printSettings,
              (std::map<std::string, std::string>{{"ColorMatching", "printer"}}));
    EXPECT_EQ(controller.alerts,
              (std::vector<std::pair<std::string, std::string>>{{"Print failed", "The printer is gone."}}));
}

// The image keeps its size in points and is centred on the whole paper, not on a printable area;
// the ticket's imageable part is left empty.
TEST(CalibrationPrinter, PlacesTheImageUnscaledAndCentred) {
    printing::PrintTicket ticket;
    ticket.paper = {"Letter", "US Letter", 612, 792, {}};
    // 6120 / 720 × 72 is 612 and 7920 / 720 × 72 is 792, so the image fills Letter from the
    // origin.
    EXPECT_EQ(print_layout::SubmittingCalibrationPrinter::imageRect(*grayImage(6120, 7920, 720), ticket),
              (printing::PointRect{0, 0, 612, 792}));
    // At 72 ppi one pixel is one point: (612 - 100) / 2 is 256 and (792 - 50) / 2 is 371.
    EXPECT_EQ(print_layout::SubmittingCalibrationPrinter::imageRect(*grayImage(100, 50, 72), ticket),
              (printing::PointRect{256, 371, 100, 50}));
    ticket.orientation = printing::PageOrientation::landscape;
    // The page is now 792 × 612, which gives (792 - 100) / 2 = 346 and (612 - 50) / 2 = 281.
    EXPECT_EQ(print_layout::SubmittingCalibrationPrinter::imageRect(*grayImage(100, 50, 72), ticket),
              (printing::PointRect{346, 281, 100, 50}));
    auto noResolution = imaging::Image::create(10, 20, imaging::PixelFormat::gray8());
    ASSERT_TRUE(noResolution);
    // Zero and negative resolutions cannot be divided by. The image is then placed as if at 72
    // ppi, so 10 × 20 pixels become 10 × 20 points on the landscape page.
    noResolution->setResolution(imaging::Resolution{0, -1});
    EXPECT_EQ(print_layout::SubmittingCalibrationPrinter::imageRect(*noResolution, ticket),
              (printing::PointRect{391, 296, 10, 20}));
}

// ------------------------------------------------------------------------------ quad install, no printer

TEST_F(LocalRoots, APlainPrinterGetsTheSoftProofAndTheSelectPrinterAlert) {
    controller.ticket.printer = {"Plain", "Plain Inkjet", "Generic"};
    const std::vector<CIELab> target{CIELab(96, 1, 1), CIELab(5, 0, 0)};
    const std::vector<CIELab> measured{CIELab(94, 2, 2)};
    // The install runs in two parts: the soft proof and the sheet's mode are set for any printer,
    // and the curve then goes to a RIP queue if the ticket names one.
    domain->installQuadProfile("My Print (v2).quad", inked(4), headers({"K", "C", "M", "Y"}), target, measured,
                               std::nullopt);

    EXPECT_EQ(sheet().layout.outputMode, SheetOutputMode::qtrPositive);
    EXPECT_EQ(domain->qtrProfileName, "My_Print_v2quad");
    EXPECT_EQ(domain->latestPredictorTarget, target);
    ASSERT_TRUE(sheet().defaultProfile);
    EXPECT_EQ(sheet().defaultProfile->name, "My_Print_v2quad");
    EXPECT_EQ(sheet().defaultProfile->ramps, (SoftProofRamps{measured, target}));
    EXPECT_EQ(controller.view.invalidations, 1);
    // The alert uses the display name from the ticket, "Plain Inkjet", not the queue name "Plain".
    EXPECT_EQ(controller.alerts,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Select the RIP printer",
                   "The soft proof is active, but “Plain Inkjet” isn’t a QuadToneRIP or PellorRIP queue — select your "
                   "Quad… or Pellor… printer, then choose this profile again to install and preset the curve."}}));
    // The line is the sheet's usual status, since the install has nothing to claim when no curve
    // was preset.
    EXPECT_EQ(controller.status.value, "Sheet · printing through quad: My_Print_v2quad") << "no status text";
    EXPECT_FALSE(domain->qtrCurveWasPreset);
    EXPECT_GE(controller.count("reloadImageTable"), 1);
}

TEST_F(LocalRoots, QuadToneRIPWithoutCurvesNeedsAnInstalledFile) {
    controller.ticket.printer = {"QuadP800", "QuadP800", "QTR"};
    platform::createDirectories(quadtone("QuadP800"));
    // No curves and no chrome profile: the sheet is still switched to the profile, but there is
    // nothing from which a .quad file could be written.
    domain->installQuadProfile("Warm", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(controller.alerts, (std::vector<std::pair<std::string, std::string>>{
                                     {"Curve not installed",
                                      "“Warm” isn’t installed for QuadP800 and this profile carries no quad data — "
                                      "install the original .quad, then choose the profile again."}}));
    EXPECT_FALSE(sheet().defaultProfile->ramps) << "no target, no soft-proof ramps";

    // Curves that do not fit the printer's inks are never preset, even when a file of the name is installed.
    controller.alerts.clear();
    writeText(quadtone("QuadP800") / "Warm.quad", "## QuadToneRIP K,C,M,Y\n");
    // The printer lists four inks while the curves need six. The installed Warm.quad fits the
    // printer but not these curves, so presetting it would print with something other than what
    // was chosen.
    writeText(roots.ppd("QuadP800.ppd"), "*PPD-Adobe: \"4.3\"\n*%Inks K,C,M,Y\n");
    domain->installQuadProfile("Warm", inked(6), headers({"K", "C", "M", "Y", "LC", "LM"}), {}, std::nullopt,
                               std::nullopt);
    ASSERT_EQ(controller.alerts.size(), 1u);
    EXPECT_EQ(controller.alerts[0].first, "Curve not installed");
    EXPECT_NE(controller.alerts[0].second.find(" “Warm” was not preset for QuadP800.\n\n"), std::string::npos)
        << controller.alerts[0].second;
    EXPECT_FALSE(domain->qtrCurveWasPreset);

    // Curves that cannot be written and no file: the could-not-install alert.
    controller.alerts.clear();
    // The curve has 10 points instead of 256 and no file called Other.quad exists. The alert
    // therefore says "not installed", where the case above said "not preset".
    domain->installQuadProfile("Other", SheetLayoutVLMDomain::Curves{std::vector<double>(10, 1)}, headers({"K"}), {},
                               std::nullopt, std::nullopt);
    ASSERT_EQ(controller.alerts.size(), 1u);
    EXPECT_NE(controller.alerts[0].second.find(" “Other” was not installed for QuadP800.\n\n"), std::string::npos)
        << controller.alerts[0].second;
}

// No print server and no PPD file: the printer's ink list is unknown, the curves are written in their own
// order, and the installer's silence ends in one alert; nothing crashes.
TEST_F(LocalRoots, WithoutAnyInkListTheInstallStillEndsInOneAlert) {
    testing_support::ScopedEnv server("CUPS_SERVER", "127.0.0.1:1");
    // Passing null makes CUPS drop its stored server name and read CUPS_SERVER again. Without it,
    // a connection from an earlier test could still answer.
    cupsSetServer(nullptr);
    // The current roots are copied and only the installer is changed, so the temporary folders
    // stay in use.
    platform::RootPaths paths = platform::Roots::current();
    paths.quadToneRIPInstaller = roots.root() / "bin/quadinstall";
    platform::Roots::set(paths);
    platform::createDirectories(roots.root() / "bin");
    fs::copy_file(testing_support::fixture("app/curvefiles/fake-quadinstall"), paths.quadToneRIPInstaller);
    ::chmod(paths.quadToneRIPInstaller.c_str(), 0755);
    controller.ticket.printer = {"QuadP800", "QuadP800", "QTR"};
    platform::createDirectories(quadtone("QuadP800"));
    // The precondition of the whole test: if an ink list were found, the header checked below
    // would follow the printer's order.
    ASSERT_EQ(curvefiles::QuadDataFile::ppdInks("QuadP800"), std::nullopt);

    domain->installQuadProfile("Cool", inked(4), headers({"K", "C", "M", "Y"}), {}, std::nullopt, std::nullopt);
    const auto lines = curvefiles::QuadDataFile::quadLines(readText(quadtone("QuadP800") / "Cool.quad"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "## QuadToneRIP K,C,M,Y");
    // The one message comes through the prompter; the window adds no second alert for the same
    // failure.
    EXPECT_TRUE(controller.alerts.empty());
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "QuadToneRIP did not install \u201cCool\u201d for QuadP800.");
    EXPECT_FALSE(domain->qtrCurveWasPreset);
    // The stored server name is dropped again so that later tests do not keep using the
    // unreachable one.
    cupsSetServer(nullptr);
}

namespace {

// lpoptions replaced by a stand-in for one test.
class ScopedLpoptions {
public:
    explicit ScopedLpoptions(fs::path program) { curvefiles::PellorRIPTools::setLpoptionsProgramForTesting(program); }
    // The real program comes back even when an assertion leaves the test early.
    ~ScopedLpoptions() { curvefiles::PellorRIPTools::setLpoptionsProgramForTesting(std::nullopt); }
    // Copying is ruled out because the destructor of a copy would end the replacement while the
    // original is still in scope.
    ScopedLpoptions(const ScopedLpoptions&) = delete;
    ScopedLpoptions& operator=(const ScopedLpoptions&) = delete;
};

// The whole message has to match, so the log must hold the same failure text as the status line.
bool loggedPresetFailure(const platform::SystemLogCapture& log, const std::string& failure) {
    for (const auto& message : log.messages())
        if (message == "[PellorRIP] lpoptions preset failed: " + failure) return true;
    return false;
}

}  // namespace

// An installed curve whose preset fails must be reported as such in the status line and the log,
// with the flag left false and no alert shown.
TEST_F(LocalRoots, AFailedPresetIsReportedNotClaimed) {
    controller.ticket.printer = {"QuadP800", "QuadP800", "QTR"};
    platform::createDirectories(quadtone("QuadP800"));
    // With the file in place and no curves passed, nothing has to be installed and only the preset
    // step can fail.
    writeText(quadtone("QuadP800") / "Warm.quad", "## QuadToneRIP K,C,M,Y\n");
    const fs::path standIn = roots.root() / "lpoptions";

    struct Case {
        const char* name;
        std::optional<std::string> script;  // none: the program is missing
        std::string failure;                // the text after "failed: " (empty: any)
    };
    const std::vector<Case> cases{
        {"error text", "echo 'lpoptions: Unable to save options' >&2\nexit 1", "lpoptions: Unable to save options"},
        {"silent failure", "exit 3", "lpoptions ended with exit status 3"},
        {"cannot start", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the program first gives the last case what it needs: there no script is
        // written, so the program is missing.
        fs::remove(standIn);
        if (c.script) {
            writeText(standIn, "#!/bin/sh\n" + *c.script + "\n");
            ::chmod(standIn.c_str(), 0755);
        }
        ScopedLpoptions scoped(standIn);
        platform::SystemLogCapture log;
        // Set back before each case so that the check after the install concerns this run.
        domain->qtrCurveWasPreset = false;
        domain->installQuadProfile("Warm", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
        EXPECT_FALSE(domain->qtrCurveWasPreset);
        EXPECT_TRUE(controller.alerts.empty());
        const std::string prefix = "Profile “Warm” installed, but presetting QuadP800 failed: ";
        // This has to hold before the prefix is cut off, because substr throws when the status is
        // shorter than the prefix.
        ASSERT_EQ(controller.status.value.rfind(prefix, 0), 0u) << controller.status.value;
        const std::string failure = controller.status.value.substr(prefix.size());
        EXPECT_FALSE(failure.empty());
        if (!c.failure.empty()) {
            EXPECT_EQ(failure, c.failure);
        }
        EXPECT_TRUE(loggedPresetFailure(log, failure));
    }
}

// ---------------------------------------------------------------------------------- against the print server

namespace {

// The server's PPD folder as the roots' PPD folder, a QuadToneRIP-like queue with its curve folder and PPD
// ink list, a PellorRIP queue with its curves root, and stand-in tools.
class ServerPrinting : public PrintLayoutTest {
protected:
    // Prepares everything the domain will look up: first the server and roots, then the tools, the
    // two queues and their curve folders. The base SetUp comes last and creates the domain in that
    // finished environment.
    void SetUp() override {
        if (!std::getenv("CUPS_SERVER") || !std::getenv("PELLOR_CUPS_DIR")) {
            // Under make test a missing server is an error; elsewhere the tests are skipped. Both
            // macros return from SetUp, so nothing below runs without a server.
            if (testing_support::printServerExpected()) FAIL() << "CUPS_SERVER is not set although make test sets it";
            GTEST_SKIP() << "no private print server (run through make test)";
        }
        cupsSetServer(nullptr);
        roots_.emplace(fs::path(std::getenv("PELLOR_CUPS_DIR")) / "ppd");
        // PPD headers are cached between tests, and the queues change from one test to the next.
        curvefiles::PrinterDirectory::resetPPDHeadersForTesting();
        platform::RootPaths paths = platform::Roots::current();
        paths.quadToneRIPInstaller = bin() / "quadinstall";
        paths.ripQueueInstallTool = bin() / "pellor-queue";
        paths.ripCurveLintTool = bin() / "pellor-curves";
        platform::Roots::set(paths);
        platform::createDirectories(bin());

        // The process number goes into the printer names so that two test runs on one server do
        // not meet each other's queues.
        const std::string pid = std::to_string(::getpid());
        std::string quad = readText(testing_support::fixture("app/curvefiles/quadtone.ppd"));
        // The ink list is inserted ahead of an existing PPD line. It names ten inks, which is why
        // curves for four or eight inks are checked against ten below.
        quad.insert(quad.find("*cupsVersion"), "*%Inks K,C,M,Y,LC,LM,LK,LLK,OR,GR\n");
        writeText(roots_->root() / "quad.ppd", quad);
        quadQueue_.emplace("QuadLike", roots_->root() / "quad.ppd", "QuadLike-" + pid);
        std::string rip = readText(testing_support::fixture("app/curvefiles/rip-studio.ppd"));
        // Exactly the nine characters of "StudioRIP" are replaced; a longer or shorter name in the
        // fixture would need another count.
        rip.replace(rip.find("StudioRIP"), 9, "PellorLike-" + pid);
        writeText(roots_->root() / "rip.ppd", rip);
        ripQueue_.emplace("PellorLike", roots_->root() / "rip.ppd", "Pellor Like " + pid);

        platform::createDirectories(quadtone(quadName()));
        platform::createDirectories(curvefiles::PellorRIPQueue::defaultCurvesRoot() / ripName());
        fs::copy_file(testing_support::fixture("app/curvefiles/fake-quadinstall"), bin() / "quadinstall");
        ::chmod((bin() / "quadinstall").c_str(), 0755);
        PrintLayoutTest::SetUp();
    }
    // GoogleTest calls TearDown even when SetUp skipped or failed, so nothing here may use the
    // queues or roots, which can still be empty.
    void TearDown() override {
        curvefiles::PrinterDirectory::resetPPDHeadersForTesting();
        cupsSetServer(nullptr);
    }

    const std::string& quadName() const { return quadQueue_->name(); }
    const std::string& ripName() const { return ripQueue_->name(); }
    fs::path bin() const { return roots_->root() / "bin"; }
    fs::path ripFolder() const { return curvefiles::PellorRIPQueue::defaultCurvesRoot() / ripName(); }
    void useQuadPrinter() { controller.ticket.printer = {quadName(), quadName(), "Monochrome Inkjet QTR"}; }
    // The display name differs from the queue name, so the tests also cover finding the queue by
    // the name the user sees.
    void useRIPPrinter() { controller.ticket.printer = {ripName(), "Pellor Like " + std::to_string(::getpid()), ""}; }
    // What lpoptions reports for the queue now.
    std::string savedOptions(const std::string& queue) {
        const auto listed = platform::runTool({"/usr/bin/lpoptions", "-p", queue});
        EXPECT_TRUE(listed.succeeded()) << listed.standardError;
        return listed.standardOutput;
    }
    // An option counts only as a whole word. The space or line end behind it keeps
    // "ColorModel=QTRIP" from matching "ColorModel=QTRIP16".
    static bool has(const std::string& options, const std::string& option) {
        return (" " + options + " ").find(" " + option + " ") != std::string::npos ||
               (" " + options).find(" " + option + "\n") != std::string::npos;
    }
    // The script first writes its arguments, one to a line, to a file beside itself. That file
    // shows later whether the tool ran at all.
    void writeTool(const std::string& name, const std::string& body) {
        writeText(bin() / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n" + body + "\n");
        ::chmod((bin() / name).c_str(), 0755);
    }

    // These are optional because their values are known only in SetUp. The queues are destroyed
    // before the roots that hold their PPD files.
    std::optional<curvefiles_test::TemporaryRoots> roots_;
    std::optional<curvefiles_test::ServerQueue> quadQueue_;
    std::optional<curvefiles_test::ServerQueue> ripQueue_;
};

// Polls up to 300 times with pauses of 100 ms, about 30 seconds in all. IPP numbers the final
// states from "canceled" upwards, so a smaller value means the job is still going on. When time
// runs out the last state seen is returned, and the caller has to compare it.
ipp_jstate_t waitForJob(const std::string& queue, int jobId) {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int attempt = 0; attempt < 300 && state < IPP_JSTATE_CANCELED; ++attempt) {
        cups_job_t* jobs = nullptr;
        // Finished jobs have to be included; otherwise the job would vanish from the list on
        // completion and the loop would never see its final state.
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
    // cupsDoRequest frees the request, while the response belongs to this function and is deleted
    // below.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::map<std::string, std::string> out;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        // The separators between attribute groups have no name and cannot serve as keys.
        if (!ippGetName(a)) continue;
        char value[1024];
        // Turns values of any type into text, cut to fit the buffer; this is why a boolean is
        // compared with "true" later.
        ippAttributeString(a, value, sizeof value);
        out[ippGetName(a)] = value;
    }
    ippDelete(response);
    return out;
}

// The newest job of a queue.
int lastJob(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    // Stays 0 when the queue has no jobs, and job numbers start at 1, so a caller can test for a
    // value above 0.
    int id = 0;
    for (int i = 0; i < n; ++i) id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return id;
}

}  // namespace

TEST_F(ServerPrinting, RIPTargetsAndPellorTickets) {
    EXPECT_EQ(SheetLayoutVLMDomain::ripTarget(quadName()), RIPTarget::quadToneRIP(quadtone(quadName())));
    const auto rip = SheetLayoutVLMDomain::ripTarget("Pellor Like " + std::to_string(::getpid()));
    ASSERT_TRUE(rip);
    EXPECT_EQ(rip->kind, RIPTarget::Case::pellorRIP);
    EXPECT_EQ(rip->queue.name, ripName());
    // The queue now answers to both RIPs: it has a QuadToneRIP curve folder as well as its own
    // PPD.
    platform::createDirectories(quadtone(ripName()));
    EXPECT_EQ(SheetLayoutVLMDomain::ripTarget(ripName())->kind, RIPTarget::Case::pellorRIP) << "both: the RIP wins";
    EXPECT_FALSE(SheetLayoutVLMDomain::ripTarget("pellor-test"));

    useRIPPrinter();
    sheet().layout.outputMode = SheetOutputMode::qtrPositive;
    sheet().layout.use16BitOutput = false;
    // Without a curve name no PellorCurveSet key is written; the colour model is the single key
    // left, in its 8-bit form.
    domain->qtrProfileName.clear();
    domain->applyRIPPrintSettings(controller.ticket);
    EXPECT_EQ(controller.ticket.printSettings, (std::map<std::string, std::string>{{"ColorModel", "PellorGray8"}}));

    domain->qtrProfileName = "Warm";
    domain->pellorProfileResolution = "2880x1440sw";
    sheet().layout.use16BitOutput = true;
    domain->applyRIPPrintSettings(controller.ticket);
    // "2880x1440sw" turns into the queue's option "1440dpi".
    EXPECT_EQ(controller.ticket.printSettings,
              (std::map<std::string, std::string>{
                  {"PellorCurveSet", "Warm"}, {"ColorModel", "PellorGray16"}, {"Resolution", "1440dpi"}}));
    // Keys are merged into the ticket, so the old Resolution has to go before its absence can
    // prove that "5760x2880" has no matching option.
    controller.ticket.printSettings.clear();
    domain->pellorProfileResolution = "5760x2880";
    domain->applyRIPPrintSettings(controller.ticket);
    EXPECT_FALSE(controller.ticket.printSettings.contains("Resolution"));

    // The calibration print of a RIP queue.
    auto printer = std::make_shared<RecordingPrinter>();
    domain->setCalibrationPrinter(printer);
    controller.ticket.printSettings.clear();
    domain->printCalibrationSheet(grayImage(4, 4, 72));
    // The profile name is still "Warm" here, yet calibration asks for the curve set "None": a
    // linearized sheet could not be measured as raw output.
    EXPECT_EQ(controller.ticket.printSettings,
              (std::map<std::string, std::string>{
                  {"PellorCurveSet", "None"}, {"ColorModel", "PellorCalibrate"}, {"ColorMatching", "printer"}}));
}

TEST_F(ServerPrinting, CalibrationPrintReachesThePassThroughQueue) {
    // A pass-through queue of our own, given a QuadToneRIP curve folder of its name.
    curvefiles_test::ServerQueue queue("CalibrationQueue",
                                       fs::path(std::getenv("PELLOR_CUPS_DIR")) / "ppd/pellor-test.ppd", "Calibration");
    // The folder alone makes the plain queue a QuadToneRIP target, so QTCAL and the empty curve
    // slots can be followed into a real job.
    platform::createDirectories(quadtone(queue.name()));
    controller.ticket.printer = {queue.name(), queue.name(), ""};
    controller.ticket.paper = {"Letter", "US Letter", 612, 792, {18, 18, 576, 756}};
    // The print panel, modal for the window, offers paper size, orientation and a preview; it is confirmed as
    // shown.
    platform::ScriptedPrompter panel;
    // Takes the place of the fixture's prompter for this test. The answer is queued before
    // printing because the panel is asked during the call.
    platform::ScopedPrompter scopedPanel(panel);
    panel.pushPrintPanelResponse({true, std::nullopt});
    testing::internal::CaptureStdout();
    domain->printCalibrationSheet(grayImage(612, 792, 72));
    (void)testing::internal::GetCapturedStdout();
    // The text after << is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(controller.alerts.empty()) << controller.alerts.front().second;
    ASSERT_EQ(panel.requests().size(), 1u);
    const auto request = std::get<platform::PrintPanelRequest>(panel.requests().front());
    EXPECT_TRUE(request.windowModal);
    EXPECT_TRUE(request.showsPaperSize && request.showsOrientation && request.showsPreview);

    const int job = lastJob(queue.name());
    ASSERT_GT(job, 0);
    // Waiting comes first, as the output file is read below. A job that was canceled or aborted
    // ends the wait too and fails here.
    ASSERT_EQ(waitForJob(queue.name(), job), IPP_JSTATE_COMPLETED);
    const auto attributes = jobAttributes(job);
    EXPECT_EQ(attributes.at("ColorModel"), "QTCAL");
    EXPECT_EQ(attributes.at("ripCurve1"), "-");
    EXPECT_EQ(attributes.at("cm-calibration"), "true");

    const fs::path output = fs::path(std::getenv("PELLOR_CUPS_DIR")) / "output" / (queue.name() + ".out");
    std::string printed;
    // The file may still be growing after the job is reported complete, so it is read again until
    // the PDF end marker appears, for about 5 seconds at most.
    for (int attempt = 0; attempt < 50 && printed.find("%%EOF") == std::string::npos; ++attempt) {
        if (fs::exists(output)) printed = readText(output);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const fs::path pdf = home.home() / "printed.pdf";
    writeText(pdf, printed);
    const auto info = platform::runTool({"pdfinfo", pdf.string()});
    EXPECT_NE(info.standardOutput.find(" 612 x 792 pts"), std::string::npos) << info.standardOutput;
    // The page-sized sheet keeps its 72 ppi: 612 × 792 pixels on the 612 × 792 points of the paper.
    const auto images = platform::runTool({"pdfimages", "-list", pdf.string()});
    // The columns of pdfimages show 612 × 792 pixels, one gray component and 16 bits: the image
    // was neither resampled nor reduced to 8 bits on its way.
    EXPECT_NE(images.standardOutput.find("   612   792  gray    1  16"), std::string::npos) << images.standardOutput;
    EXPECT_NE(images.standardOutput.find("    72    72"), std::string::npos) << images.standardOutput;
    // The output lies in the server's folder, outside the temporary home, and would otherwise stay
    // behind.
    fs::remove(output);
}

TEST_F(ServerPrinting, QuadToneRIPInstallKeepsAFittingFileAndPresetsIt) {
    useQuadPrinter();
    const fs::path file = quadtone(quadName()) / "Warm.quad";
    // The printer lists ten inks and the file eight, which still fits. The comment line "# mine"
    // would be lost if the file were written again.
    const std::string installed = "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK\n# mine\n";
    writeText(file, installed);
    domain->installQuadProfile("Warm", inked(8), headers(eightInks), {CIELab(95, 0, 0)}, std::nullopt, std::nullopt);

    EXPECT_TRUE(controller.alerts.empty());
    EXPECT_EQ(readText(file), installed) << "the installed file is kept";
    EXPECT_FALSE(fs::exists(bin() / "argv.txt")) << "the installer did not run";
    EXPECT_EQ(controller.status.value,
              "Profile “Warm” ready — curve installed and preset as Curve 1 for " + quadName());
    EXPECT_TRUE(domain->qtrCurveWasPreset);
    const std::string options = savedOptions(quadName());
    EXPECT_TRUE(has(options, "ripCurve1=Warm")) << options;
    EXPECT_TRUE(has(options, "ColorModel=QTRIP16")) << options;
    EXPECT_TRUE(has(options, "stpDither=Ordered")) << options;

    // A short curve list cannot be written, but the installed file of the name is preset.
    domain->qtrCurveWasPreset = false;
    sheet().layout.use16BitOutput = false;
    // Twelve points are too few to write. The name is what counts then: Warm.quad is already
    // there, so it is preset and no alert appears.
    domain->installQuadProfile("Warm", SheetLayoutVLMDomain::Curves{std::vector<double>(12, 5)}, headers({"K"}), {},
                               std::nullopt, std::nullopt);
    EXPECT_TRUE(controller.alerts.empty());
    EXPECT_TRUE(prompter.alerts().empty());
    EXPECT_EQ(readText(file), installed);
    EXPECT_TRUE(domain->qtrCurveWasPreset);
    // The earlier preset saved QTRIP16. Finding QTRIP as a whole word shows that a new preset
    // replaces the old value.
    EXPECT_TRUE(has(savedOptions(quadName()), "ColorModel=QTRIP"));
}

TEST_F(ServerPrinting, QuadToneRIPInstallWritesANewFileThroughTheInstaller) {
    useQuadPrinter();
    writeText(bin() / "output.txt", "    Curve Cool\n");
    domain->installQuadProfile("Cool", inked(4), headers({"K", "C", "M", "Y"}), {}, std::nullopt, std::nullopt);

    const fs::path file = quadtone(quadName()) / "Cool.quad";
    ASSERT_TRUE(fs::exists(file));
    const auto lines = curvefiles::QuadDataFile::quadLines(readText(file));
    ASSERT_GE(lines.size(), 3u);
    // The PPD lists ten inks; the four of the curves are written in the printer's order.
    EXPECT_EQ(lines[0], "## QuadToneRIP K,C,M,Y,LC,LM,LK,LLK,OR,GR");
    EXPECT_EQ(lines[1], "# VLM PellorChrome preset");
    EXPECT_EQ(lines[3], "# K Curve");
    // Here argv.txt must exist, the reverse of the test above, because no file called Cool.quad
    // was installed before.
    EXPECT_TRUE(fs::exists(bin() / "argv.txt")) << "the installer ran";
    EXPECT_EQ(domain->qtrProfileName, "Cool") << "the install notification reached the domain";
    EXPECT_EQ(controller.status.value,
              "Profile “Cool” ready — curve installed and preset as Curve 1 for " + quadName());
    EXPECT_TRUE(has(savedOptions(quadName()), "ripCurve1=Cool"));
}

TEST_F(ServerPrinting, AnUnknownQueueIsPresetAsLpoptionsAccepts) {
    // lpoptions stores options for a destination it does not know and exits with status 0; the preset counts.
    controller.ticket.printer = {"GhostQuad", "GhostQuad", ""};
    platform::createDirectories(quadtone("GhostQuad"));
    // The file is ready and no curves are passed, so the install goes straight to the preset.
    writeText(quadtone("GhostQuad") / "Warm.quad", "## QuadToneRIP K,C,M,Y\n");
    domain->installQuadProfile("Warm", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(domain->qtrCurveWasPreset);
    EXPECT_EQ(controller.status.value, "Profile “Warm” ready — curve installed and preset as Curve 1 for GhostQuad");
    // Listing shows no options for a destination the server lacks; the user's file holds them.
    const std::string saved = readText(home.home() / ".cups/lpoptions");
    // One line for the destination holds all three options, which shows that they were stored
    // together for this queue.
    EXPECT_NE(saved.find("Dest GhostQuad ColorModel=QTRIP16 ripCurve1=Warm stpDither=Ordered"), std::string::npos)
        << saved;
}

TEST_F(ServerPrinting, AFailedPellorRIPPresetIsReportedNotClaimed) {
    // The curve set is in place, so only the preset runs.
    useRIPPrinter();
    // An empty JSON object is enough here, as the set is recognised by its file name.
    writeText(ripFolder() / "Warm.pcp", "{}");
    const fs::path standIn = bin() / "lpoptions";
    // The message goes to standard output and names the second argument. The expected text below
    // thus shows that the queue name is passed there and that output other than the error stream
    // is reported as well.
    writeText(standIn, "#!/bin/sh\necho \"lpoptions: $2 refused\"\nexit 1\n");
    ::chmod(standIn.c_str(), 0755);
    ScopedLpoptions scoped(standIn);
    platform::SystemLogCapture log;
    domain->installQuadProfile("Warm", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(controller.alerts.empty());
    EXPECT_FALSE(domain->qtrCurveWasPreset);
    const std::string failure = "lpoptions: " + ripName() + " refused";
    EXPECT_EQ(controller.status.value, "Profile “Warm” installed, but presetting " + ripName() + " failed: " + failure);
    EXPECT_TRUE(loggedPresetFailure(log, failure));
}

// Follows bare curves through the whole PellorRIP route: they are wrapped in a profile, handed to
// the queue tool as a file, and the resulting set is preset with lpoptions.
TEST_F(ServerPrinting, PellorRIPInstallsBareCurvesAndPresetsTheQueue) {
    useRIPPrinter();
    // The third argument is the profile file, copied so that it can be examined after the call.
    // The tool ends with status 1 but reports "installed", and the install still counts as done.
    writeTool("pellor-queue", "cp \"$3\" \"$0.received\"\necho \"pellor-queue: installed $(basename \"$3\")\"\nexit 1");
    SheetLayoutVLMDomain::Curves curves = inked(3);
    // The middle channel has no ink, so the profile sent to the queue must hold two of the three.
    curves[1] = std::vector<double>(256, 0);
    domain->installQuadProfile("Warm Tone", curves, std::vector<std::string>{"# K Curve", "# LK Curve", "# LLK Curve"},
                               {CIELab(95, 0, 0)}, std::vector<CIELab>{CIELab(93, 1, 1)}, std::nullopt);

    EXPECT_TRUE(controller.alerts.empty()) << controller.alerts.front().second;
    EXPECT_EQ(domain->qtrProfileName, "Warm_Tone");
    EXPECT_EQ(controller.status.value,
              "Profile “Warm_Tone” ready — installed and preset as the Profile for " + ripName());
    EXPECT_TRUE(domain->qtrCurveWasPreset);
    // The resolution comes from a chrome profile, and none was given.
    EXPECT_FALSE(domain->pellorProfileResolution);
    const auto received = PellorChromeProfileLibrary::load(bin() / "pellor-queue.received");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->generator, "Velmora for Digital Negatives");
    EXPECT_EQ(received->inputs->at("Gray").size(), 2u) << "the empty LK channel is left out";
    EXPECT_TRUE(received->inputs->at("Gray").contains("LLK"));
    const std::string options = savedOptions(ripName());
    EXPECT_TRUE(has(options, "PellorCurveSet=Warm_Tone")) << options;
    EXPECT_TRUE(has(options, "ColorModel=PellorGray16")) << options;
}

TEST_F(ServerPrinting, PellorRIPPresetsAnExistingCurveSetAndReportsRefusals) {
    useRIPPrinter();
    // This tool ends with status 2 and reports no installed file, which counts as a refusal.
    writeTool("pellor-queue", "echo 'pellor-queue: refused'\nexit 2");
    // No curves and no chrome profile.
    domain->installQuadProfile("Warm", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(controller.alerts.back(),
              (std::pair<std::string, std::string>{"Profile not installed",
                                                   "“Warm” isn’t installed for " + ripName() +
                                                       " and this profile carries no curves — install the original "
                                                       ".pcp, then choose the profile again."}));
    // The RIP refuses.
    domain->installQuadProfile("Warm", inked(1), std::vector<std::string>{"# K Curve"}, {}, std::nullopt, std::nullopt);
    // The tool printed "pellor-queue: refused"; the alert shows the reason without the tool's name
    // in front.
    EXPECT_EQ(controller.alerts.back(),
              (std::pair<std::string, std::string>{"Profile not installed",
                                                   "PellorRIP refused “Warm” for " + ripName() + ":\nrefused"}));
    EXPECT_FALSE(domain->qtrCurveWasPreset);

    // A curve set whose name reduces to the curve name is preset without installing; a chrome profile's
    // resolution goes into the preset.
    fs::remove(bin() / "pellor-queue.args");
    // The tool would still refuse if it were called, so a successful preset below has to come from
    // this existing set.
    writeText(ripFolder() / "Warm.pcp", "{}");
    PellorChromeProfile profile;
    profile.print = PCPPrint{};
    profile.print->resolution = "2880x1440sw";
    // The name is given with its file extension, while the option saved for the queue names the
    // set "Warm".
    domain->installQuadProfile("Warm.pcp", std::nullopt, std::nullopt, {}, std::nullopt, profile);
    EXPECT_FALSE(fs::exists(bin() / "pellor-queue.args")) << "nothing installed";
    EXPECT_EQ(domain->pellorProfileResolution, "2880x1440sw");
    EXPECT_TRUE(domain->qtrCurveWasPreset);
    const std::string options = savedOptions(ripName());
    EXPECT_TRUE(has(options, "PellorCurveSet=Warm")) << options;
    EXPECT_TRUE(has(options, "Resolution=1440dpi")) << options;

    // An ink-component file (no chrome profile) for the existing set: the resolution becomes none.
    domain->installQuadProfile("Warm", inked(1), std::vector<std::string>{"# K Curve"}, {}, std::nullopt, std::nullopt);
    // The value left by the chrome profile must not carry over, or this profile would be printed
    // at the resolution of the one before it.
    EXPECT_FALSE(domain->pellorProfileResolution);
}
