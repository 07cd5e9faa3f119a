// Print-ticket operations against the private print server's fixture queues.
#include "app/print_layout/media_preset_capture.h"

#include "app/curvefiles/printer_directory.h"
#include "platform/folders.h"
#include "tests/app/print_layout/layout_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace documents;
using namespace jobs;
using namespace print_layout::MediaPresetCapture;
using namespace print_layout;

using layout_test::queues;
using Settings = std::map<std::string, std::string>;

namespace {

// The paper is fixed at US Letter, 612 by 792 points, and orientation, copies, margins and
// attributes keep their defaults, so a test states just what it changes. The type stays empty
// unless given; the colour matching test depends on it.
printing::PrintTicket ticketFor(const std::string& displayName, const std::string& queue, Settings settings = {},
                                std::string type = "") {
    printing::PrintTicket ticket;
    ticket.printer = {queue, displayName, std::move(type)};
    ticket.paper = {"Letter", "US Letter", 612, 792, {18, 36, 576, 720}};
    ticket.printSettings = std::move(settings);
    return ticket;
}

// Members are built before SetUp runs, so cached PPD facts are already forgotten when a test first
// asks for a queue. They are forgotten again when the fixture is destroyed, which keeps one test's
// PPD from deciding the next one's result.
class TicketTest : public ::testing::Test {
protected:
    // The first call to queues() in the process adds the queues. It leaves ready false when
    // CUPS_SERVER or PELLOR_CUPS_DIR is unset, and the fatal assertion here then keeps the test
    // body from running with empty queue names.
    void SetUp() override {
        REQUIRE_PRINT_SERVER();
        ASSERT_TRUE(queues().ready);
    }
    printing::PrintTicket vendor(Settings settings = {}) const {
        return ticketFor("Vendor Photo 900", queues().vendor, std::move(settings));
    }
    // Unlike vendor(), this sets a printer type, and one that differs from the display name. The
    // display name is what the tests pass to the functions that look up the PPD.
    printing::PrintTicket quadTone(Settings settings = {}) const {
        return ticketFor("QuadToneRIP Studio", queues().quadTone, std::move(settings), "QuadToneRIP Studio K7");
    }
    // Destroyed in reverse order: the caches are reset while the isolated home still exists.
    testing_support::IsolatedHome home_;
    layout_test::FreshPPDCaches caches_;
};

}  // namespace

// Turning calibration on replaces the model and writes a neutral value for the curve set and the
// three curves, while unrelated keys such as MediaType stay. Turning it off touches the model
// alone, so the curve keys remain in the ticket.
TEST_F(TicketTest, CalibrationModeWritesTheRIPKeysAndLeavesThemWhenTurnedOff) {
    printing::PrintTicket ticket = quadTone({{"ColorModel", "QTRIP16"}, {"MediaType", "Matte"}});
    applyCalibrationColorModel(ticket, "QuadToneRIP Studio", true);
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "QTCAL"},
                                              {"MediaType", "Matte"},
                                              {"PellorCurveSet", "None"},
                                              {"ripCurve1", "-"},
                                              {"ripCurve2", "-"},
                                              {"ripCurve3", "-"}}));
    // The ticket began with QTRIP16 but ends with QTRIP8: the model used before calibration is not
    // kept in the ticket, so switching on and off is not a round trip.
    applyCalibrationColorModel(ticket, "QuadToneRIP Studio", false);
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "QTRIP8"},
                                              {"MediaType", "Matte"},
                                              {"PellorCurveSet", "None"},
                                              {"ripCurve1", "-"},
                                              {"ripCurve2", "-"},
                                              {"ripCurve3", "-"}}));

    // Turning it off while another model is set changes nothing; a PPD without calibration is never touched.
    printing::PrintTicket other = quadTone({{"ColorModel", "QTRIP16"}});
    // The current model is not the calibration one, so there is no mode to leave. Without that
    // check, this call would turn a 16-bit ticket into QTRIP8.
    applyCalibrationColorModel(other, "QuadToneRIP Studio", false);
    EXPECT_EQ(other.printSettings, (Settings{{"ColorModel", "QTRIP16"}}));
    for (const bool enabled : {true, false}) {
        printing::PrintTicket plain = vendor({{"ColorModel", "RGB"}});
        applyCalibrationColorModel(plain, "Vendor Photo 900", enabled);
        EXPECT_EQ(plain.printSettings, (Settings{{"ColorModel", "RGB"}}));
    }
}

// With no DefaultColorModel line there is no model to fall back to, so leaving a mode erases the
// ColorModel key instead of writing a guess. Both modes start from a ticket without settings and
// must end with one.
TEST_F(TicketTest, ModesOfAPPDWithoutDefaultAreRemovedWhenTurnedOff) {
    // Must stay alive for the whole test: its destructor resets the roots, after which the scratch
    // queue's PPD would no longer be read from the temporary folder.
    const layout_test::ScratchPPD scratch;
    scratch.write(
        "*ColorModel RGB/Color: \"\"\n*ColorModel ABW/Advanced B&W Photo: \"\"\n"
        "*ColorModel Linear/Calibration: \"\"\n");
    printing::PrintTicket ticket = ticketFor("Scratch Printer", queues().scratch);
    applyCalibrationColorModel(ticket, "Scratch Printer", true);
    // Not a QuadToneRIP mode, no curve-set option: only the model.
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "Linear"}}));
    applyCalibrationColorModel(ticket, "Scratch Printer", false);
    EXPECT_TRUE(ticket.printSettings.empty());

    applyBlackAndWhiteColorModel(ticket, "Scratch Printer", true);
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "ABW"}}));
    applyBlackAndWhiteColorModel(ticket, "Scratch Printer", false);
    EXPECT_TRUE(ticket.printSettings.empty());
}

// Entering the mode overwrites Gray with the vendor's ABWMono; leaving it gives RGB, not the
// earlier Gray.
TEST_F(TicketTest, BlackAndWhiteModeSwitchesTheVendorsChoice) {
    printing::PrintTicket ticket = vendor({{"ColorModel", "Gray"}});
    applyBlackAndWhiteColorModel(ticket, "Vendor Photo 900", true);
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "ABWMono"}}));
    applyBlackAndWhiteColorModel(ticket, "Vendor Photo 900", false);
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "RGB"}}));
    // A second call to turn it off finds RGB, which is not the black and white mode, and so
    // changes nothing.
    applyBlackAndWhiteColorModel(ticket, "Vendor Photo 900", false);
    EXPECT_EQ(ticket.printSettings, (Settings{{"ColorModel", "RGB"}}));
    // The Gutenprint driver has no such mode.
    printing::PrintTicket inkjet = ticketFor("Studio P800", queues().gutenprint, {{"ColorModel", "RGB"}});
    applyBlackAndWhiteColorModel(inkjet, "Studio P800", true);
    EXPECT_EQ(inkjet.printSettings, (Settings{{"ColorModel", "RGB"}}));
}

// An unlisted model is replaced by the PPD's default if that default is itself listed, and erased
// otherwise. The return value tells whether the ticket changed. Where the PPD yields no list of
// choices, nothing can be called unlisted and the ticket stays as it was.
TEST_F(TicketTest, SanitizingReplacesAModelThePPDDoesNotList) {
    const layout_test::ScratchPPD scratch;
    struct Case {
        const char* name;
        std::string ppd;
        Settings before;
        bool changed;
        Settings after;
    };
    const std::string listedDefault = "*DefaultColorModel: Gray\n*ColorModel Gray/G: \"\"\n*ColorModel RGB/C: \"\"\n";
    // The default, Sepia, is not among the choices. Writing it would swap one unlisted model for
    // another, so CMYK is removed and the unrelated Resolution key survives.
    const std::string strangeDefault = "*DefaultColorModel: Sepia\n*ColorModel Gray/G: \"\"\n";
    // The cases returning false matter as much as the replacements: a missing model is not filled
    // in from the default, and a default line without choices does not count as a list.
    const std::vector<Case> cases{
        {"unlisted, default listed", listedDefault, {{"ColorModel", "CMYK"}}, true, {{"ColorModel", "Gray"}}},
        {"unlisted, default not listed",
         strangeDefault,
         {{"ColorModel", "CMYK"}, {"Resolution", "720dpi"}},
         true,
         {{"Resolution", "720dpi"}}},
        {"listed", listedDefault, {{"ColorModel", "RGB"}}, false, {{"ColorModel", "RGB"}}},
        {"absent", listedDefault, {}, false, {}},
        {"a PPD without ColorModel choices",
         "*DefaultColorModel: Gray\n",
         {{"ColorModel", "CMYK"}},
         false,
         {{"ColorModel", "CMYK"}}},
        {"an unreadable PPD", "\x1f\x8b\x08", {{"ColorModel", "CMYK"}}, false, {{"ColorModel", "CMYK"}}},
    };
    for (const Case& c : cases) {
        // Each case rewrites the same PPD path, and write() keeps cached facts. Without this reset
        // a case could be judged by the PPD of the case before it.
        PPDFacts::resetPPDCachesForTesting();
        scratch.write(c.ppd);
        printing::PrintTicket ticket = ticketFor("Scratch Printer", queues().scratch, c.before);
        EXPECT_EQ(sanitizeColorModel(ticket, "Scratch Printer"), c.changed) << c.name;
        EXPECT_EQ(ticket.printSettings, c.after) << c.name;
    }
}

// Bit depth is expressed in two ways. The vendor PPD has a separate HiBitDepth key, which leaves
// ColorModel alone; the QuadToneRIP PPD encodes it in the model, as the pair QTRIP16 and QTRIP8.
TEST_F(TicketTest, BitDepthUsesTheSwitchAndThePairTheTicketIsIn) {
    struct Case {
        const char* name;
        bool quadToneRIP;
        Settings before;
        bool sixteenBit;
        Settings after;
    };
    // Turning the vendor switch off writes an explicit False and does not erase the key. QTCAL is
    // listed but outside the pair, so asking for 16 bits does not end calibration mode. Bogus is
    // not listed: sanitizing leaves a valid model or none, and the pair's 16-bit model can then be
    // written.
    const std::vector<Case> cases{
        {"vendor switch on", false, {{"ColorModel", "RGB"}}, true, {{"ColorModel", "RGB"}, {"HiBitDepth", "True"}}},
        {"vendor switch off", false, {{"HiBitDepth", "True"}}, false, {{"HiBitDepth", "False"}}},
        {"16-bit pair on", true, {{"ColorModel", "QTRIP8"}}, true, {{"ColorModel", "QTRIP16"}}},
        {"16-bit pair off", true, {{"ColorModel", "QTRIP16"}}, false, {{"ColorModel", "QTRIP8"}}},
        {"no model yet: the pair's", true, {}, true, {{"ColorModel", "QTRIP16"}}},
        {"a model outside the pair: nothing written", true, {{"ColorModel", "QTCAL"}}, true, {{"ColorModel", "QTCAL"}}},
        {"an unlisted model is sanitized first", true, {{"ColorModel", "Bogus"}}, true, {{"ColorModel", "QTRIP16"}}},
    };
    for (const Case& c : cases) {
        printing::PrintTicket ticket = c.quadToneRIP ? quadTone(c.before) : vendor(c.before);
        applyBitDepth(ticket, ticket.printer.displayName, c.sixteenBit);
        EXPECT_EQ(ticket.printSettings, c.after) << c.name;
    }
    // A printer without a 16-bit option is left alone.
    printing::PrintTicket inkjet = ticketFor("Studio P800", queues().gutenprint, {{"ColorModel", "RGB"}});
    applyBitDepth(inkjet, "Studio P800", true);
    EXPECT_EQ(inkjet.printSettings, (Settings{{"ColorModel", "RGB"}}));
}

// Needs no print server, so it uses no fixture: the driver kind comes from the ticket's printer
// type and from PPD headers in a temporary folder.
TEST(ColorMatchingMode, FollowsTheDriverKind) {
    testing_support::IsolatedHome home;
    // The maker's RIP PPDs, one declaring a vendor colour-matching profile.
    const platform::TemporaryDirectory ppds("ppd");
    testing_support::writeText(ppds.path() / "a.ppd",
                               "*PPD-Adobe: \"4.3\"\n*NickName: \"PellorRIP Vendor 2.1\"\n"
                               "*APCustomColorMatchingName: \"Pellor\"\n*OpenUI *PageSize: PickOne\n");
    testing_support::writeText(ppds.path() / "b.ppd",
                               "*PPD-Adobe: \"4.3\"\n*NickName: \"PellorRIP Plain 2.1\"\n*OpenUI *PageSize: PickOne\n");
    // Starts from the current roots because set() takes the whole structure; just the PPD folder
    // differs.
    platform::RootPaths roots = platform::Roots::current();
    roots.cupsPPDFolder = ppds.path();
    platform::Roots::set(roots);
    // Headers read before the folder changed may be cached, so they are dropped here to make the
    // two PPDs above count.
    curvefiles::PrinterDirectory::resetPPDHeadersForTesting();

    // The first two keys show what each mode clears; ColorModel has to survive in each case.
    const Settings before{
        {"APCustomColorMatchingProfile", "/p.icc"}, {"PMCustomProfileDictionaryStr", "x"}, {"ColorModel", "Gray"}};
    // The type selects the driver kind, the two flags are the caller's wishes, and the last two
    // columns tell which of the old colour matching keys are still there afterwards.
    struct Case {
        const char* type;
        bool applicationManaged, vendorColorRequired;
        const char* mode;
        bool keepsProfile, keepsDictionary;
    };
    // QuadToneRIP gets vendor matching whatever applicationManaged says. Of the two PellorRIP
    // types, the one whose PPD declares a matching name gets vendor matching and keeps the
    // profile; the plain one gets application matching even when vendor colour is required. For
    // Vendor Photo 900, vendorColorRequired beats applicationManaged, and with neither set
    // ColorSync matching keeps both old keys.
    const std::vector<Case> cases{
        {"QuadToneRIP K7 2.8", false, false, "AP_VendorColorMatching", true, false},
        {"QuadToneRIP K7 2.8", true, false, "AP_VendorColorMatching", true, false},
        {"PellorRIP Vendor 2.1", true, true, "AP_VendorColorMatching", true, false},
        {"PellorRIP Plain 2.1", false, true, "AP_ApplicationColorMatching", false, false},
        {"Vendor Photo 900", true, true, "AP_VendorColorMatching", false, false},
        {"Vendor Photo 900", false, true, "AP_VendorColorMatching", false, false},
        {"Vendor Photo 900", true, false, "AP_ApplicationColorMatching", false, false},
        {"Vendor Photo 900", false, false, "AP_ColorSyncColorMatching", true, true},
        {"Piezography K7", true, false, "AP_ApplicationColorMatching", false, false},
        {"", false, false, "AP_ColorSyncColorMatching", true, true},
    };
    for (const Case& c : cases) {
        // The name and queue belong to no printer set up here, so the outcome rests on the type
        // and the flags.
        printing::PrintTicket ticket = ticketFor("Any", "any", before, c.type);
        applyColorMatchingMode(ticket, c.applicationManaged, c.vendorColorRequired);
        Settings expected{{"AP_ColorMatchingMode", c.mode}, {"ColorModel", "Gray"}};
        if (c.keepsProfile) expected["APCustomColorMatchingProfile"] = "/p.icc";
        if (c.keepsDictionary) expected["PMCustomProfileDictionaryStr"] = "x";
        EXPECT_EQ(ticket.printSettings, expected) << c.type << " " << c.applicationManaged << c.vendorColorRequired;
    }
    // The services the print-queue worker takes: "monochrome" asks for the vendor's colour.
    const print_layout::MediaPresetCaptureServices services;
    // Both flags are true, so application matching would be the answer if the second flag did not
    // take precedence.
    printing::PrintTicket ticket = ticketFor("Any", "any", before, "Vendor Photo 900");
    services.applyColorMatchingMode(ticket, true, true);
    EXPECT_EQ(ticket.printSettings.at("AP_ColorMatchingMode"), "AP_VendorColorMatching");

    // The roots go back first and the headers are dropped after, so later tests in this process do
    // not find the temporary PPDs.
    platform::Roots::reset();
    curvefiles::PrinterDirectory::resetPPDHeadersForTesting();
}

// Paper without a name reads as Custom with its size in points. Media and quality stay unset when
// the ticket has no key for them.
TEST_F(TicketTest, SummaryNamesPaperMediaAndQuality) {
    printing::PrintTicket custom = vendor();
    custom.paper = {"", "", 612, 792, {}};
    EXPECT_EQ(ticketSummary(custom), (TicketSummary{"Custom (612x792 pt)", {}, {}}));
    custom.orientation = printing::PageOrientation::landscape;
    EXPECT_EQ(ticketSummary(custom).paper, "Custom (792x612 pt)");
    // The orientation is still landscape from above, so the sides are swapped. They are also
    // rounded: 841.89 becomes 842, where cutting off the fraction would give 841.
    custom.paper = {"A4", "A4", 595.28, 841.89, {}};
    EXPECT_EQ(ticketSummary(custom).paper, "A4 (842x595 pt)");

    struct Case {
        Settings settings;
        TicketSummary expected;
    };
    // Quality comes from the first key present: cupsPrintQuality, then OutputMode, then
    // Resolution. The media choice is shown by its PPD translation, so Matte reads Matte Paper,
    // while a choice the PPD does not list is shown raw.
    const std::vector<Case> cases{
        {{{"MediaType", "Matte"}, {"cupsPrintQuality", "High"}, {"OutputMode", "Best"}, {"Resolution", "720dpi"}},
         {"US Letter (612x792 pt)", "Matte Paper", "High"}},
        {{{"MediaType", "Unlisted"}, {"OutputMode", "Best"}, {"Resolution", "720dpi"}},
         {"US Letter (612x792 pt)", "Unlisted", "Best"}},
        {{{"Resolution", "720dpi"}}, {"US Letter (612x792 pt)", {}, "720dpi"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ticketSummary(vendor(c.settings)), c.expected);
    EXPECT_EQ(print_layout::MediaPresetCaptureServices().ticketSummary(vendor(cases[0].settings)), cases[0].expected);
}

// Each recorded field is compared with the ticket's current summary, and each difference gives one
// line, in the order paper, media, quality.
TEST_F(TicketTest, DriftReportTellsEachChangeInPlainWords) {
    MediaPreset recorded;
    recorded.paperSize = "US Letter (612x792 pt)";
    recorded.mediaName = "Matte Paper";
    recorded.quality = "High";

    const printing::PrintTicket same = vendor({{"MediaType", "Matte"}, {"cupsPrintQuality", "High"}});
    EXPECT_TRUE(ticketDriftReport(recorded, same).empty());
    // A preset holding the raw choice while the ticket shows its translation is no drift.
    MediaPreset raw = recorded;
    raw.mediaName = "Matte";
    EXPECT_TRUE(ticketDriftReport(raw, same).empty());
    // Absent preset fields never make a line.
    EXPECT_TRUE(ticketDriftReport(MediaPreset{}, vendor()).empty());

    // The ticket has no settings, so media and quality read as not set. Blanking the localized
    // name alone is enough to make the paper Custom, although its size is unchanged.
    printing::PrintTicket drifted = vendor();
    drifted.paper.localizedName = "";
    EXPECT_EQ(
        ticketDriftReport(recorded, drifted),
        (std::vector<std::string>{"Paper was \"US Letter (612x792 pt)\", the ticket now reads \"Custom (612x792 pt)\".",
                                  "Media type was \"Matte Paper\", the ticket now reads not set.",
                                  "Quality was \"High\", the ticket now reads not set."}));
    // The preset holds the raw Matte, yet the line quotes Matte Paper: the recorded value is
    // translated for the message as well as for the comparison. The paper matches and adds no
    // line.
    EXPECT_EQ(ticketDriftReport(raw, vendor({{"MediaType", "Velvet"}, {"cupsPrintQuality", "Normal"}})),
              (std::vector<std::string>{"Media type was \"Matte Paper\", the ticket now reads Velvet Fine Art.",
                                        "Quality was \"High\", the ticket now reads Normal."}));

    // No queue of this name was added. The preset is empty, so no field can drift and the missing
    // printer is the sole line.
    printing::PrintTicket gone =
        ticketFor("Gone P900", "gone-p900", {{"MediaType", "Matte"}, {"cupsPrintQuality", "High"}});
    EXPECT_EQ(ticketDriftReport(MediaPreset{}, gone),
              (std::vector<std::string>{"Printer \"Gone P900\" is not available on this computer."}));
    EXPECT_EQ(print_layout::MediaPresetCaptureServices().ticketDriftReport(MediaPreset{}, gone).size(), 1u);
}

// A preset holds readable fields for display and drift checks, and the whole ticket in vendorBlob.
// Restoring uses the latter, which is how attributes and margins come back although no readable
// field names them. Quality is 1440dpi here because Resolution is the only quality key set.
TEST_F(TicketTest, PresetsCaptureAndRestoreTheWholeTicket) {
    printing::PrintTicket ticket = vendor({{"MediaType", "Matte"}, {"Resolution", "1440dpi"}});
    ticket.attributes["NSPrintAllPages"] = true;
    ticket.margins = {10, 12, 14, 16};
    const MediaPreset preset = capturePreset("Matte fine", ticket, "/profiles/a.icc", "1");
    EXPECT_EQ(preset.id, std::nullopt);
    EXPECT_EQ(preset.name, "Matte fine");
    EXPECT_EQ(preset.paperSize, "US Letter (612x792 pt)");
    EXPECT_EQ(preset.mediaName, "Matte Paper");
    EXPECT_EQ(preset.quality, "1440dpi");
    EXPECT_EQ(preset.profile, "/profiles/a.icc");
    EXPECT_EQ(preset.intent, "1");
    EXPECT_EQ(restorePrintInfo(preset), ticket);

    // A ticket that cannot be written is captured without its whole form.
    ticket.margins.top = std::numeric_limits<double>::quiet_NaN();
    // The NaN margin prevents encoding, so the blob is absent, but the readable fields do not
    // depend on margins and are still filled. With no blob there is nothing to restore.
    const MediaPreset unwritable = capturePreset("NaN", ticket, {}, {});
    EXPECT_EQ(unwritable.vendorBlob, std::nullopt);
    EXPECT_EQ(unwritable.paperSize, "US Letter (612x792 pt)");
    EXPECT_EQ(restorePrintInfo(unwritable), std::nullopt);
}

// Each bad input differs from a good ticket in its own way: another version, too many bytes,
// random bytes, no bytes, and an object without fields.
TEST(PresetRestore, BytesThatAreNotATicketRestoreNothing) {
    const auto blob = [](const std::string& text) { return SQLBlob(text.begin(), text.end()); };
    std::string good = printing::PrintTicket{}.encoded();
    std::string otherVersion = good;
    otherVersion.replace(otherVersion.find("\"version\":1"), 11, "\"version\":2");
    std::string oversized = good;
    // Inserted before the closing brace, so the text stays well-formed and its size is what sets
    // it apart. The padding value alone is as long as the limit, which puts the total above it.
    oversized.insert(oversized.size() - 1,
                     ",\"padding\":\"" + std::string(printing::PrintTicket::maximumBytes, 'x') + "\"");
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(51);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());

    // Shows that the unaltered bytes do restore; otherwise the rejections below would prove
    // nothing about the alterations.
    ASSERT_TRUE(restorePrintInfo(MediaPreset{{}, "ok", {}, {}, {}, {}, {}, blob(good)}));
    for (const std::string& bad : {otherVersion, oversized, noise, std::string(), std::string("{}")}) {
        MediaPreset preset;
        preset.vendorBlob = blob(bad);
        EXPECT_EQ(restorePrintInfo(preset), std::nullopt) << bad.substr(0, 40);
    }
    EXPECT_EQ(restorePrintInfo(MediaPreset{}), std::nullopt);
}

// Settings are replaced as a whole, so OnlyTarget disappears. Attributes are merged with the
// source winning: NSPrintAllPages turns true, NSFaxNumber is added, and NSJobSavingURL, which the
// source lacks, stays.
TEST(CopyTicket, TakesTheSourcesSettingsAndMergesItsAttributes) {
    printing::PrintTicket source =
        ticketFor("Vendor Photo 900", "v", {{"ColorModel", "ABWMono"}, {"MediaType", "Matte"}});
    source.attributes = {{"NSPrintAllPages", true}, {"NSFaxNumber", "1"}};
    source.copies = 3;
    source.orientation = printing::PageOrientation::landscape;
    printing::PrintTicket target = ticketFor("Other", "o", {{"ColorModel", "RGB"}, {"OnlyTarget", "x"}});
    target.paper = {"A4", "A4", 595, 842, {}};
    target.attributes = {{"NSPrintAllPages", false}, {"NSJobSavingURL", "/tmp/x"}};

    copyTicket(source, target);
    EXPECT_EQ(target.printSettings, source.printSettings);
    EXPECT_EQ(target.attributes, (std::map<std::string, printing::TicketAttribute>{
                                     {"NSFaxNumber", "1"}, {"NSJobSavingURL", "/tmp/x"}, {"NSPrintAllPages", true}}));
    // Apart from the merged attributes the target must equal the source, which also covers the
    // printer, paper, orientation and the three copies.
    printing::PrintTicket expected = source;
    expected.attributes = target.attributes;
    EXPECT_EQ(target, expected);
}
