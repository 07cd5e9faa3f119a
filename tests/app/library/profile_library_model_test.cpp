// The profile library's scan, preview and details over a real profiles folder: which files are listed and how
// they are grouped and ordered, what is skipped silently (bad JSON, wrong types, folders, pipes, huge files), the
// toning-profile preview with its cache, and the texts and pictures of the details for every kind.
#include "app/library/profile_library_model.h"

#include "library_test_support.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

using namespace curvefiles;
using namespace documents;

namespace {

using library::EntryKind;
using library::ProfileLibraryModel;
using library_test::LibraryHome;
using library_test::rowNamed;
using library_test::rowTitles;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

TEST(ProfileLibraryScan, GroupsAndOrdersTheFolder) {
    LibraryHome library;
    // Written in an order unlike the listed one.
    library.process("b.pdx");
    library.process("A.pdx");
    library.process("a2.pdx");
    library.process("print.pdx");
    library.process("Print.PDX");
    library.component("Selenium.vlmc");
    library.toning("x.vlm");
    // The contents of a toning profile need not decode for it to get a row, unlike those of the
    // other kinds, so this file is listed.
    library.text("broken.vlm", "{ not json");
    library.preset("Warm.pcp", library_test::tonerPreset("Warm", "Epson P900", PellorChromeProfile::Kind::quad));
    library.preset("Cool.pcp", library_test::tonerPreset("Cool", "canon"));
    // No printer, an empty one and the literal title of the fallback group end up under the same
    // header, sorted together by name.
    library.preset("Plain.pcp", library_test::tonerPreset("Plain", std::nullopt));
    library.preset("Empty.pcp", library_test::tonerPreset("Empty", ""));
    library.preset("Named.pcp", library_test::tonerPreset("Named", "No printer assigned"));
    // Never listed: other extensions, invalid process and component files, folders that are no toning profile.
    library.text("notes.txt", "hello");
    library.text("set.vlmx", "{}");
    // The contents are a valid preset, so the last extension, .bak, is what keeps it out.
    library.text("profile.pcp.bak", testing_support::readText(library.folder() / "Warm.pcp"));
    library.text("bad.vlmc", "[1, 2");
    library.text("bad.pdx", "{\"version\": \"two\"}");
    library.text("Wrong.pcp", "{\"kind\": 7}");
    fs::create_directory(library.folder() / "folder.pdx");
    fs::create_directory(library.folder() / "folder.vlmc");
    fs::create_directory(library.folder() / "folder.pcp");
    // The exception among the folders: one named .vlm is listed as a toning profile.
    fs::create_directory(library.folder() / "Album.vlm");
    // A good process file inside a folder whose own name ends in .pdx: neither gets a row, so the
    // scan does not descend.
    library.process("folder.pdx/inside.pdx");

    ProfileLibraryModel model;
    model.reloadLibrary();
    EXPECT_THAT(rowTitles(model),
                ElementsAre("# V3 Toning Profiles", "Album", "broken", "x",                           //
                            "# Toner Presets \u2014 canon", "Cool",                                   //
                            "# Toner Presets \u2014 Epson P900", "Warm",                              //
                            "# Toner Presets \u2014 No printer assigned", "Empty", "Named", "Plain",  //
                            "# Linearization Processes (.pdx)", "A", "a2", "b", "Print", "print",     //
                            "# Components (.vlmc)", "Selenium"));

    const auto kindOf = [&](const std::string& name) { return model.entryAt(rowNamed(model, name))->kind; };
    EXPECT_EQ(kindOf("Album"), EntryKind::toningProfile);
    EXPECT_EQ(kindOf("Warm"), EntryKind::pcpQuad);
    EXPECT_EQ(kindOf("Cool"), EntryKind::pcpCorrection);
    EXPECT_EQ(kindOf("A"), EntryKind::pdxProcess);
    EXPECT_EQ(kindOf("Selenium"), EntryKind::component);
    EXPECT_EQ(model.entryAt(rowNamed(model, "Print"))->url.filename(), "Print.PDX");

    // Only entry rows are selectable; indexes outside the rows are nothing.
    EXPECT_TRUE(model.isGroupRow(0));
    EXPECT_FALSE(model.shouldSelectRow(0));
    EXPECT_TRUE(model.shouldSelectRow(1));
    EXPECT_EQ(model.entryAt(0), nullptr);
    EXPECT_EQ(model.entryAt(-1), nullptr);
    EXPECT_EQ(model.entryAt(static_cast<int>(model.rows().size())), nullptr);
    // Rows 0 to 3 are the toning header, Album, broken and x; row 4 is the canon header and row 5
    // is Cool. From 4 the search therefore ends at 5 going down and at 3 going up, and above row 0
    // there is nothing left, hence -1.
    EXPECT_EQ(model.selectableRowFrom(4, 1), 5) << "past the canon header";
    EXPECT_EQ(model.selectableRowFrom(4, -1), 3);
    EXPECT_EQ(model.selectableRowFrom(0, -1), -1);
}

TEST(ProfileLibraryScan, EachReloadReadsTheFolderAgain) {
    LibraryHome library;
    ProfileLibraryModel model;
    model.reloadLibrary();
    // Group headers appear together with their entries, so an empty folder has no rows at all.
    EXPECT_TRUE(model.rows().empty());

    const fs::path file = library.preset("Warm.pcp", library_test::tonerPreset("Warm", "P900"));
    model.reloadLibrary();
    EXPECT_THAT(rowTitles(model), ElementsAre("# Toner Presets \u2014 P900", "Warm"));

    // Rewritten with the same size and another printer: the new bytes are decoded.
    library.preset("Warm.pcp", library_test::tonerPreset("Warm", "P700"));
    model.reloadLibrary();
    EXPECT_THAT(rowTitles(model), ElementsAre("# Toner Presets \u2014 P700", "Warm"));

    // Damaged in place: no longer listed; repaired: listed again.
    library.text("Warm.pcp", "{");
    model.reloadLibrary();
    EXPECT_TRUE(model.rows().empty());
    library.preset("Warm.pcp", library_test::tonerPreset("Warm", "P700"));
    model.reloadLibrary();
    EXPECT_EQ(model.rows().size(), 2u);
    fs::remove(file);
    model.reloadLibrary();
    EXPECT_TRUE(model.rows().empty());
}

TEST(ProfileLibraryScan, InkComponentLabRowsNeedThreeNumbers) {
    LibraryHome library;
    VLMInkComponent component = library_test::inkComponent(3);
    // Of these rows the first is taken as it is, the second is dropped for having two numbers, and
    // the third is cut to 70, 2, 3. Three rows thus become two.
    component.lab = {{50, 0, 0}, {60, 1}, {70, 2, 3, 4}};
    component.notes = "split-tone";
    library.component("Ramp.vlmc", component);
    VLMInkComponent bare = library_test::inkComponent(0);
    // Its single row is dropped too, which must leave an empty ramp and not an absent one.
    bare.lab = {{60, 1}};
    library.component("Bare.vlmc", bare);
    // Written by another program: with "ink" and keys of its own.
    library.text("Other.vlmc", R"({"ink":"K","inkList":["K"],"quad":[[0,1]],"lab":[],"maker":{"x":1}})");
    // Without the lab key the file is not listed, while Other.vlmc with an empty lab list is.
    library.text("NoLab.vlmc", R"({"inkList":["K"],"quad":[[0,1]]})");

    ProfileLibraryModel model;
    model.reloadLibrary();
    EXPECT_THAT(rowTitles(model), ElementsAre("# Components (.vlmc)", "Bare", "Other", "Ramp"));
    const library::Entry& ramp = *model.entryAt(rowNamed(model, "Ramp"));
    ASSERT_TRUE(ramp.componentLab);
    ASSERT_EQ(ramp.componentLab->size(), 2u);
    EXPECT_EQ((*ramp.componentLab)[0], CIELab(50, 0, 0));
    EXPECT_EQ((*ramp.componentLab)[1], CIELab(70, 2, 3));
    EXPECT_EQ(ramp.componentQuad->size(), 3u);
    EXPECT_EQ(ramp.componentNotes, "split-tone");
    const library::Entry& bareEntry = *model.entryAt(rowNamed(model, "Bare"));
    ASSERT_TRUE(bareEntry.componentLab) << "present, though empty";
    EXPECT_TRUE(bareEntry.componentLab->empty());
    EXPECT_FALSE(bareEntry.componentNotes);
}

TEST(ProfileLibraryScan, SkipsWhatCannotBeReadWithoutHanging) {
    LibraryHome library;
    library.process("Good.pdx");
    // A pipe with no writer, a file too large to hold, JSON nested far too deep, truncated and wrongly typed.
    ASSERT_EQ(::mkfifo((library.folder() / "pipe.pdx").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((library.folder() / "pipe.vlmc").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((library.folder() / "pipe.pcp").c_str(), 0644), 0);
    {
        // The inner scope closes the stream, so the brace is on disk before the file is stretched
        // to 100 × 1,048,576 = 104,857,600 bytes.
        std::ofstream huge(library.folder() / "huge.pdx");
        huge << "{";
    }
    fs::resize_file(library.folder() / "huge.pdx", std::uintmax_t{100} << 20);  // sparse: 100 MB read as a size
    // A parser that recurses once per bracket could run out of stack on these 100,000 levels.
    library.text("deep.vlmc", std::string(100000, '[') + std::string(100000, ']'));
    const std::string good = library.process("Whole.pdx").string();
    const std::string whole = testing_support::readText(good);
    // The whole file was needed for its bytes; left in place it would be listed next to Good.
    fs::remove(good);
    library.text("truncated.pdx", whole.substr(0, whole.size() / 2));
    library.text("types.vlmc", R"({"inkList":"K","quad":[],"lab":[]})");
    library.text("types.pcp", R"({"profileName":5})");
    library.text("empty.pcp", "");

    ProfileLibraryModel model;
    model.reloadLibrary();
    EXPECT_THAT(rowTitles(model), ElementsAre("# Linearization Processes (.pdx)", "Good"));
}

TEST(ProfileLibraryScan, AMissingOrBlockedFolderListsNothing) {
    testing_support::IsolatedHome home;
    // A plain file where the profiles folder belongs: the folder cannot be made.
    const fs::path brand = *AppSupportPaths::appDirectory();
    testing_support::writeText(brand / "profiles", "in the way");
    // Makes sure the obstacle works; if the folder could still be made, the empty list below would
    // prove nothing.
    ASSERT_FALSE(AppSupportPaths::profilesDirectory());
    ProfileLibraryModel model;
    model.reloadLibrary();
    EXPECT_TRUE(model.rows().empty());
    // With no rows the text for an empty library is shown, whereas a filled library with nothing
    // selected says "No selection", as the details test checks at its end.
    const auto details = model.details(nullptr);
    EXPECT_EQ(details.kind, ProfileLibraryModel::emptyLibraryText);
    EXPECT_FALSE(details.useInLayoutEnabled);
}

// ------------------------------------------------------------------------------------------------- previews

TEST(VLMPreviewDecode, ReadsTheFirstComponentAndRefusesWhatDoesNotDecode) {
    struct Case {
        const char* text;
        std::optional<std::size_t> inks;  // none: no preview
        // Counted in the first component; the first case has a second one with a single channel,
        // and 2 is still expected.
        std::size_t channels = 0;
    };
    // A missing or null inkList counts as no names, but a missing, null or empty inkComponents
    // refuses the whole text. A later component is checked as well: one without channels spoils a
    // good first one. 1e999 does not fit a double and is refused too.
    const Case cases[] = {
        {R"({"inkList":["K","C"],"inkComponents":[{"name":"K","channels":[[0,1],[2,3]]},{"channels":[[9]]}]})", 2, 2},
        {R"({"inkComponents":[{"channels":[[0,1.5e3]]}],"other":{"deep":[1,2]}})", 0, 1},
        {R"({"inkList":null,"inkComponents":[{"channels":[[0,1]]}]})", 0, 1},
        {R"({"inkList":["K"],"inkComponents":[]})", std::nullopt},
        {R"({"inkList":["K"]})", std::nullopt},
        {R"({"inkList":["K"],"inkComponents":null})", std::nullopt},
        {R"({"inkList":["K"],"inkComponents":[{"channels":[]}]})", std::nullopt},
        {R"({"inkComponents":[{"channels":[[0,1]]},{"name":"no channels"}]})", std::nullopt},
        {R"({"inkList":"K","inkComponents":[{"channels":[[0,1]]}]})", std::nullopt},
        {R"({"inkList":[1],"inkComponents":[{"channels":[[0,1]]}]})", std::nullopt},
        {R"({"inkComponents":[{"name":7,"channels":[[0,1]]}]})", std::nullopt},
        {R"({"inkComponents":[{"channels":[[0,"1"]]}]})", std::nullopt},
        {R"({"inkComponents":[{"channels":[0,1]}]})", std::nullopt},
        {R"({"inkComponents":{"channels":[[0,1]]}})", std::nullopt},
        {R"([{"inkComponents":[]}])", std::nullopt},
        {R"({"inkComponents":[{"channels":[[0,1e999]]}]})", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto preview = library::VLMPreview::decode(c.text);
        // Must be fatal: once both sides agree, the check on preview below also covers the
        // dereference of c.inks.
        ASSERT_EQ(preview.has_value(), c.inks.has_value());
        if (!preview) continue;
        EXPECT_EQ(preview->inkList.size(), *c.inks);
        EXPECT_EQ(preview->kChannels.size(), c.channels);
    }
}

TEST(VLMPreviewDecode, IsKeptPerFileWhileFailuresAreTriedAgain) {
    LibraryHome library;
    const fs::path toning = library.toning("Warm Split.vlm");
    const fs::path broken = library.toning("Later.vlm", "component_without_channels.vlm");
    ProfileLibraryModel model;

    const auto first = model.loadVLMPreview(toning);
    ASSERT_TRUE(first);
    EXPECT_THAT(first->inkList, ElementsAre("K", "C", "M", "Y", "LC", "LM"));
    EXPECT_EQ(first->kChannels.size(), 6u);
    // Replaced on disk under the same name: the first preview stays while the model lives.
    library.text("Warm Split.vlm", R"({"inkList":["K"],"inkComponents":[{"channels":[[0,1]]}]})");
    // Six inks come from the copy held by this model; the file itself now has one.
    EXPECT_EQ(model.loadVLMPreview(toning)->inkList.size(), 6u);
    ProfileLibraryModel fresh;
    EXPECT_EQ(fresh.loadVLMPreview(toning)->inkList.size(), 1u);

    // A failure is not kept: once the file is repaired, it previews.
    EXPECT_FALSE(model.loadVLMPreview(broken));
    library.toning("Later.vlm");
    EXPECT_TRUE(model.loadVLMPreview(broken));
    EXPECT_FALSE(model.loadVLMPreview(library.folder() / "missing.vlm"));
    // The scan gives a folder like this a row, yet loading its preview must fail quietly.
    fs::create_directory(library.folder() / "Album.vlm");
    EXPECT_FALSE(model.loadVLMPreview(library.folder() / "Album.vlm"));
}

// ------------------------------------------------------------------------------------------------- details

// Sets a file's modification time to a local wall-clock time.
void setModified(const fs::path& file, int year, int month, int day, int hour, int minute) {
    // std::tm counts years from 1900 and months from 0, so 2025 and 3 become 125 and 2. The
    // seconds stay 0 from the initialiser.
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // A negative value lets mktime() work out whether daylight saving applies on that day.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// A name that is not listed records a failure and goes on with null, so the caller gets the
// details for no selection.
library::SelectionDetails detailsOf(ProfileLibraryModel& model, const std::string& name) {
    const int row = rowNamed(model, name);
    EXPECT_GE(row, 0) << name;
    return model.details(model.entryAt(row));
}

TEST(ProfileLibraryDetails, ShowEachKindsTextsSwatchesAndCurves) {
    LibraryHome library;
    PellorChromeProfile full = library_test::tonerPreset("Warm Pt", "P900");
    full.createdISO8601 = "2025-03-01T10:00:00Z";
    full.curveName = "pt-warm";
    full.notes = "Warm platinum";
    library.preset("Full.pcp", full);
    // With neither printer nor profile name the detail is "from " with nothing after it, since the
    // source part is kept even when empty.
    PellorChromeProfile bare = library_test::tonerPreset("", std::nullopt);
    library.preset("Bare.pcp", bare);
    // An empty printer is left out of the detail, but an empty curve name still shows as a pair of
    // quotes.
    PellorChromeProfile emptyCurve = library_test::tonerPreset("X", "", PellorChromeProfile::Kind::quad);
    emptyCurve.curveName = "";
    emptyCurve.quadCurves = std::vector<PCPCurve>{};
    library.preset("Quad Without Curves.pcp", emptyCurve);
    PellorChromeProfile quad = library_test::tonerPreset("Q", "P900", PellorChromeProfile::Kind::quad);
    quad.quadCurves = std::vector<PCPCurve>{{0, 65535}, {0, 30000}};
    quad.inkList = std::vector<std::string>{"K", "LK"};
    library.preset("Quad.pcp", quad);

    PDXProcessFile process = library_test::processFile();
    process.printer = "P900";
    process.paper = "Baryta";
    process.createdISO8601 = "2025-02-01T08:00:00Z";
    process.sourceFileName = "Wedge21.txt";
    // Differs from the original measurements in its dark end, 20 against 10, so the swatch check
    // below can tell which list was shown.
    process.targetCIELab = std::vector<CIELab>{{96, 0, 0}, {20, 0, 0}};
    process.correctionCurveArray = std::vector<double>{0, 40, 100};
    library.process("Platinum 2.pdx", process);
    library.process("Plain Process.pdx");
    PDXProcessFile quiet = library_test::processFile();
    // Present but empty notes suppress the hint that absent notes bring up, and the empty paper
    // adds no part to the detail line.
    quiet.notes = "";
    quiet.paper = "";
    library.process("Quiet.pdx", quiet);
    library.component("Three.vlmc", library_test::inkComponent(3));
    library.component("One.vlmc", library_test::inkComponent(1));
    library.component("None.vlmc", library_test::inkComponent(0));
    const fs::path toning = library.toning("Warm Split.vlm");
    // Set after the write, which would otherwise stamp the current time, and before the reload
    // that the details come from.
    setModified(toning, 2025, 3, 1, 10, 0);
    const fs::path damaged = library.text("Damaged.vlm", "not json");
    setModified(damaged, 2024, 12, 31, 23, 59);

    ProfileLibraryModel model;
    model.reloadLibrary();

    struct Case {
        const char* name;
        const char* kind;
        const char* detail;
        const char* notes;
        bool useInLayout;
    };
    // A process file without notes names the road that takes it on.
    const char* const hint =
        "To refine it, choose File \u25B8 Refine Existing Correction\u2026 in the linearization window and pick "
        "this file.";
    // The parts of a detail line are joined in a fixed order, and a missing part takes its
    // separator with it: Quad has neither date nor curve name and so reads "P900 · from Q". Layout
    // use is offered for the two preset kinds and for no other row here.
    const Case cases[] = {
        {"Full", "Toner preset \u2014 correction",
         "P900 \u00b7 2025-03-01T10:00:00Z \u00b7 from Warm Pt \u00b7 curve \u201cpt-warm\u201d", "Warm platinum",
         true},
        {"Bare", "Toner preset \u2014 correction", "from ", "", true},
        {"Quad Without Curves", "Toner preset \u2014 QTR quad", "from X \u00b7 curve \u201c\u201d", "", true},
        {"Quad", "Toner preset \u2014 QTR quad", "P900 \u00b7 from Q", "", true},
        {"Platinum 2", "Linearization process (.pdx)",
         "P900 \u00b7 Baryta \u00b7 2025-02-01T08:00:00Z \u00b7 from Wedge21.txt", hint, false},
        {"Plain Process", "Linearization process (.pdx)", "", hint, false},
        {"Quiet", "Linearization process (.pdx)", "", "", false},
        {"Three", "Component (.vlmc)", "3 ink channels", "", false},
        {"One", "Component (.vlmc)", "1 ink channels", "", false},
        {"None", "Component (.vlmc)", "0 ink channels", "", false},
        {"Warm Split", "V3 toning profile", "modified 2025-03-01 10:00 \u00b7 6-channel \u00b7 K component shown",
         "Open from the Advanced Toning screen to blend and print.", false},
        {"Damaged", "V3 toning profile", "modified 2024-12-31 23:59",
         "Open from the Advanced Toning screen to blend and print.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = detailsOf(model, c.name);
        EXPECT_EQ(shown.name, c.name);
        EXPECT_EQ(shown.kind, c.kind);
        EXPECT_EQ(shown.detail, c.detail);
        EXPECT_EQ(shown.notes, c.notes);
        EXPECT_EQ(shown.useInLayoutEnabled, c.useInLayout);
    }

    // Pictures: swatches and the curve the thumbnail draws.
    const auto fullShown = detailsOf(model, "Full");
    EXPECT_EQ(fullShown.labs, full.softProofLab);
    EXPECT_EQ(fullShown.correction, *full.correctionCurve);
    EXPECT_TRUE(fullShown.quad.empty());
    const auto noCurves = detailsOf(model, "Quad Without Curves");
    EXPECT_EQ(noCurves.correction, *emptyCurve.correctionCurve) << "an empty quadCurves shows the correction curve";
    EXPECT_TRUE(noCurves.quad.empty());
    const auto quadShown = detailsOf(model, "Quad");
    EXPECT_EQ(quadShown.quad, *quad.quadCurves);
    EXPECT_THAT(quadShown.quadInks, ElementsAre("K", "LK"));
    // The preset does have a correction curve from the helper; with quad curves present it must
    // not be passed on as well.
    EXPECT_TRUE(quadShown.correction.empty());
    const auto processShown = detailsOf(model, "Platinum 2");
    EXPECT_EQ(processShown.labs, *process.targetCIELab);
    EXPECT_EQ(processShown.correction, *process.correctionCurveArray);
    const auto componentShown = detailsOf(model, "Three");
    EXPECT_EQ(componentShown.quad.size(), 3u);
    EXPECT_THAT(componentShown.quadInks, ElementsAre("K", "LK", "LK"));
    EXPECT_EQ(componentShown.labs.size(), 2u);
    const auto toningShown = detailsOf(model, "Warm Split");
    EXPECT_EQ(toningShown.quad.size(), 6u);
    EXPECT_EQ(toningShown.quadInks.size(), 6u);
    EXPECT_TRUE(toningShown.labs.empty());
    const auto damagedShown = detailsOf(model, "Damaged");
    // The row and its date are shown for an undecodable file, but there is no curve to draw.
    EXPECT_TRUE(damagedShown.quad.empty() && damagedShown.correction.empty());

    const auto nothing = model.details(nullptr);
    library::SelectionDetails expected;
    expected.kind = "No selection";
    // Compared as a whole: apart from the kind text, the result must equal a freshly built record.
    EXPECT_EQ(nothing, expected);
}

}  // namespace
