// Curve files reaching the linearization window (its open-curve panel, the shell's routing, drops on its
// QWindow) and every export of its Save button, on real parts: the fixtures' curve and wedge, a QuadToneRIP
// sandbox with the stand-in installer, the RIP's stand-in tools, the real profiles folder of an isolated home.
// Every written file is read back by a reader that did not write it.
#include "app/linearization_window/linearization_window.h"

#include "app/color/digital_negative_renderer.h"
#include "app/print_layout/correction_profile_files.h"
#include "app/curvefiles/gutenprint_ink_xml.h"
#include "app/curvefiles/library_copy.h"
#include "app/curvefiles/ink_component_save_manager.h"
#include "app/curvefiles/photoshop_curve.h"
#include "app/curvefiles/curve_files_workspace.h"
#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"
#include "app/base/recent_documents.h"
#include "app/linearization_window/double_slider.h"
#include "app/linearization_rules/linearization_screen_rules.h"
#include "app/linearization_window/quad_curve_graph.h"
#include "linearization_window_support.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"
#include "shared/documents/process_file.h"
#include "platform/qt/qt_prompter.h"
#include "platform/save_names.h"
#include "support/save_panel_driving.h"
#include "support/screenshot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QUrl>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gutenprint/gutenprint.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <set>
#include <variant>

using namespace base;
using namespace color;
using namespace curvefiles;
using namespace documents;
using namespace linearization;
using namespace linearization_window;
using namespace measurement;

namespace fs = std::filesystem;
using curvefiles::QuadDataFile;
using testing::ElementsAre;
using testing_support::readText;
using testing_support::writeText;

namespace {

using namespace linearization_window_testing;

// Gutenprint's own reader over each text, in a child process (the library keeps process-wide state): per text
// the number of points, or -1 when Gutenprint refuses it.
std::vector<long long> gutenprintPointCounts(const std::vector<std::string>& texts) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        stp_init();
        for (const auto& text : texts) {
            stp_curve_t* curve = stp_curve_create_from_string(text.c_str());
            std::size_t count = 0;
            const long long points = curve && stp_curve_get_data(curve, &count) ? static_cast<long long>(count) : -1;
            if (::write(channel[1], &points, sizeof points) != static_cast<ssize_t>(sizeof points)) ::_exit(3);
            if (curve) stp_curve_destroy(curve);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::vector<long long> counts;
    for (long long points = 0; ::read(channel[0], &points, sizeof points) == static_cast<ssize_t>(sizeof points);)
        counts.push_back(points);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return counts;
}

// The ink component manager start-up would install: records what it was asked to save.
struct RecordingInkComponentManager : curvefiles::InkComponentSaveManager {
    using InkComponentSaveManager::InkComponentSaveManager;
    void saveComponent() override { saved.push_back({quadData(), lab()}); }
    static inline std::vector<std::pair<QuadDataFile, std::vector<CIELab>>> saved;
};

struct RecordingRecentDocuments : RecentDocuments {
    void noteNewRecentDocument(const fs::path& url) override { noted.push_back(url); }
    std::vector<fs::path> noted;
};

struct RecordingWorkspace : curvefiles::Workspace {
    bool openURL(const std::string&) override { return true; }
    bool openFolder(const fs::path&) override { return true; }
    bool revealFile(const fs::path& file) override {
        revealed.push_back(file);
        return true;
    }
    std::vector<fs::path> revealed;
};

// QuadToneRIP with the stand-in installer and one printer's curve folder, the RIP's stand-in tools, a recording
// workspace, recent-documents list and ink-component manager, for the life of a test.
struct Sandbox {
    explicit Sandbox(const fs::path& root) : root(root) {
        platform::RootPaths roots = platform::Roots::current();
        roots.libraryPrinters = root / "Library/Printers";
        roots.cupsPPDFolder = root / "ppd";
        roots.quadToneRIPInstaller = driverBin() / "quadinstall";
        roots.ripCurveLintTool = root / "bin/pellor-curves";
        roots.ripQueueInstallTool = root / "bin/pellor-queue";
        platform::Roots::set(roots);
        platform::createDirectories(roots.cupsPPDFolder);
        platform::createDirectories(curveFolder());
        platform::createDirectories(driverBin());
        fs::copy_file(testing_support::fixture("app/curvefiles/fake-quadinstall"), driverBin() / "quadinstall");
        ::chmod((driverBin() / "quadinstall").c_str(), 0755);
        for (const char* tool : {"pellor-curves", "pellor-queue"}) {
            writeText(root / "bin" / tool, "#!/bin/sh\nexit 0\n");
            ::chmod((root / "bin" / tool).c_str(), 0755);
        }
        RecentDocuments::setCurrent(&recent);
        curvefiles::InkComponentSaveManager::setFactory([](QuadDataFile quad, std::vector<CIELab> lab) {
            return std::make_unique<RecordingInkComponentManager>(std::move(quad), std::move(lab));
        });
        RecordingInkComponentManager::saved.clear();
    }
    ~Sandbox() {
        curvefiles::InkComponentSaveManager::setFactory({});
        RecentDocuments::setCurrent(nullptr);
        platform::Roots::reset();
    }
    fs::path driverBin() const { return root / "Library/Printers/QTR/bin"; }
    fs::path curveFolder() const { return root / "Library/Printers/QTR/quadtone/QuadP800"; }

    fs::path root;
    RecordingRecentDocuments recent;
    RecordingWorkspace workspace;
    curvefiles::ScopedWorkspace scopedWorkspace{workspace};
};

constexpr std::chrono::system_clock::time_point fixedNow{std::chrono::seconds(1709284500)};  // 2024-03-01 09:15

// Drops files on the window's QWindow as the platform delivers them; true when the drop was taken.
bool dropOnWindow(QWidget& window, const std::vector<fs::path>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    data.setUrls(urls);
    const QPoint at = window.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &drop);
    return drop.isAccepted();
}

// Chooses the export as the user does (Return on its item in the pop-up's open list) and presses Save. A hidden
// export cannot be chosen: the pop-up keeps its item and Save is not pressed.
void saveExport(v3LinearizationViewController& c, int tag) {
    QComboBox* popUp = c.form().exportTypePopUpMenu;
    const int index = popUp->findData(tag);
    ASSERT_GE(index, 0) << tag;
    const QModelIndex item = popUp->model()->index(index, popUp->modelColumn());
    popUp->showPopup();
    popUp->view()->setCurrentIndex(item);
    QTest::keyClick(popUp->view(), Qt::Key_Return);
    if (!(popUp->model()->flags(item) & Qt::ItemIsEnabled)) {
        EXPECT_NE(popUp->currentIndex(), index) << tag;
        popUp->hidePopup();
        return;
    }
    ASSERT_EQ(popUp->currentIndex(), index) << tag;
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
}

platform::Json jsonOf(const fs::path& file) {
    return platform::Json::parse(readText(file));
}

std::vector<std::string> jsonKeys(const platform::Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

bool iccOpens(const fs::path& file) {
    cmsHPROFILE profile = cmsOpenProfileFromFile(file.c_str(), "r");
    if (!profile) return false;
    cmsCloseProfile(profile);
    return true;
}

// ---- the main road ----

TEST(LinearizationCurveFiles, ACurveFromThePanelAndADroppedWedgeLeaveThroughEveryExport) {
    RunningApplication running;
    Screen s(running.openLinearizationWindow());
    ASSERT_NE(s.controller, nullptr);
    v3LinearizationViewController& c = *s.controller;
    Sandbox sandbox(s.home.home() / "system");
    c.clock = [] { return fixedNow; };
    platform::ConsoleCapture console;

    // The curve through the open-curve button: a placeholder model of 21 neutral steps.
    s.prompter.pushOpenPanelResult({testing_support::fixture("shared/documents/warm_gray.quad")});
    QTest::mouseClick(c.form().openQuadButton, Qt::LeftButton);
    const auto panels = s.prompter.requests();
    ASSERT_FALSE(panels.empty());
    const auto* open = std::get_if<platform::OpenPanelRequest>(&panels.back());
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->title, "Choose a .quad or .pcp file to open");
    EXPECT_THAT(open->allowedExtensions, ElementsAre("quad", "pcp"));
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("warm_gray"));
    ASSERT_NE(c.model(), nullptr);
    EXPECT_TRUE(c.model()->isStandIn());
    EXPECT_EQ(c.form().originalMeasurementsTableView->model()->rowCount(), 21);
    EXPECT_EQ(s.raw().front().L, 99.9);
    EXPECT_EQ(s.raw().back().L, 0.1);
    EXPECT_EQ(c.form().mainSmoothingSlider->maximumValue(), 10);
    ASSERT_TRUE(c.quadData && c.quadData->inputQuadCurveArray);
    const QuadDataFile::Curves input = *c.quadData->inputQuadCurveArray;
    EXPECT_EQ(input.size(), 8u);
    EXPECT_EQ(c.form().quadCurveGraph->ogQuadCurve, input);
    EXPECT_TRUE(sandbox.recent.noted.empty());  // the panel's curve is no recent document
    s.settle();
    EXPECT_EQ(c.form().quadCurveGraph->quadCurve.size(), 8u);

    // The wedge dropped on the window: a real model over the same curve.
    ASSERT_TRUE(dropOnWindow(*s.window, {testing_support::fixture("app/linearization/argyll/gray_wedge.ti3")}));
    ASSERT_NE(c.model(), nullptr);
    EXPECT_FALSE(c.model()->isStandIn());
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("gray_wedge.ti3"));
    EXPECT_EQ(c.model()->inputs().inputQuadValues, input);
    s.settle();

    // Smoothing changed as the user types it.
    c.form().mainSmoothingTextField->setFocus();
    c.form().mainSmoothingTextField->selectAll();
    QTest::keyClicks(c.form().mainSmoothingTextField, QStringLiteral("3"));
    QTest::keyClick(c.form().mainSmoothingTextField, Qt::Key_Return);
    EXPECT_EQ(c.model()->inputs().avgWindowSize, 3);
    s.settle();
    const LinearizationResults results = c.model()->results();
    ASSERT_TRUE(results.smoothedMeasurements && !results.smoothedMeasurements->empty());
    ASSERT_FALSE(results.targetCIELab.empty());
    const std::optional<QuadCurveSet> toSave = c.model()->quadToSave();
    ASSERT_TRUE(toSave && toSave->size() == 8u);
    c.form().quadNotesTextView->setPlainText(QStringLiteral("Warm tone"));
    const std::size_t alertsBefore = s.prompter.alerts().size();

    const fs::path out = s.home.home() / "out";
    platform::createDirectories(out);
    const auto savePanels = [&] {
        std::vector<platform::SavePanelRequest> found;
        for (const auto& r : s.prompter.requests())
            if (const auto* p = std::get_if<platform::SavePanelRequest>(&r)) found.push_back(*p);
        return found;
    };

    // Tag 0: the curve file; its notes say where it came from.
    s.prompter.pushSavePanelResult(out / "Warm_lin.quad");
    saveExport(c, 0);
    EXPECT_EQ(savePanels().back().suggestedName, "warm_gray-");
    {
        QuadDataFile back;
        back.parseText(readText(out / "Warm_lin.quad"));
        ASSERT_TRUE(back.inputQuadCurveArray);
        EXPECT_EQ(back.inputQuadCurveArray->size(), 8u);
        EXPECT_TRUE(back.quadNotes->ends_with(
            "\nLinearized from measurement file: gray_wedge.ti3\nand input quad file: warm_gray"))
            << *back.quadNotes;
        EXPECT_TRUE(back.quadNotes->starts_with("Warm tone"));
    }
    EXPECT_FALSE(c.quadData->autoInstall);

    // Tag 1: saved into a printer's curve folder and installed; autoInstall stays set.
    writeText(sandbox.driverBin() / "output.txt", "    Curve Warm_v2\n");
    s.prompter.pushSavePanelResult(sandbox.curveFolder() / "Warm_v2.quad");
    saveExport(c, 1);
    EXPECT_TRUE(c.quadData->autoInstall);
    EXPECT_EQ(savePanels().back().directory, sandbox.curveFolder().parent_path());
    EXPECT_TRUE(fs::exists(sandbox.curveFolder() / "Warm_v2.quad"));
    EXPECT_EQ(readText(sandbox.driverBin() / "argv.txt"), "1\nP800\n");

    // Tags 2, 4 to 8, 11, 14 and 15: the measurement-based files.
    struct Written {
        int tag;
        const char* name;
    };
    // Tag 3 (the correction as a .cube) is hidden in a window that makes negative corrections: it writes nothing.
    ASSERT_EQ(c.correctionPolicy.kind, CorrectionTypePolicy::Kind::negativeUnlessChecked);
    saveExport(c, 3);
    EXPECT_FALSE(fs::exists(out / "correction.cube"));
    const std::vector<Written> written{{2, "correction.acv"}, {4, "measured.acv"},   {5, "measured.cube"},
                                       {6, "corrected.acv"},  {7, "corrected.cube"}, {8, "wedge.txt"},
                                       {11, "gray.icc"},      {14, "measured.icc"},  {15, "corrected.icc"}};
    for (const Written& w : written) {
        s.prompter.pushSavePanelResult(out / w.name);
        saveExport(c, w.tag);
        ASSERT_TRUE(fs::exists(out / w.name)) << w.tag;
        const std::string extension = fs::path(w.name).extension().string();
        if (extension == ".acv") {
            EXPECT_TRUE(PhotoshopCurve_UInt16::decode(readText(out / w.name))) << w.tag;
        } else if (extension == ".cube") {
            EXPECT_TRUE(parseCubeLUTCurve(readText(out / w.name))) << w.tag;
        } else if (extension == ".icc") {
            EXPECT_TRUE(iccOpens(out / w.name)) << w.tag;
        }
    }
    {
        const auto file = MeasurementFile::load(out / "wedge.txt").file;
        ASSERT_NE(file, nullptr);
        const MeasurementIntake intake = readMeasurementFile(*file, MeasurementDataUsage::Correction);
        ASSERT_TRUE(intake.readings);
        EXPECT_EQ(intake.readings->measurements.size(), results.smoothedMeasurements->size());
    }

    // Tag 9: the folder chosen with the item; one curve file per ink and the reference curve.
    const fs::path baryta = out / "Baryta";
    platform::createDirectories(baryta);
    s.prompter.pushOpenPanelResult({baryta});
    saveExport(c, 9);
    EXPECT_EQ(c.userSelectedFolderURL, baryta);
    std::vector<std::string> texts;
    for (const char* slot : {"Black", "Cyan", "Magenta", "Yellow", "LightCyan", "LightMagenta", "LightBlack", "LightLightBlack"}) {
        const fs::path xml = baryta / (std::string(slot) + ".xml");
        ASSERT_TRUE(fs::exists(xml)) << slot;
        texts.push_back(readText(xml));
    }
    EXPECT_THAT(gutenprintPointCounts(texts), testing::Each(256));
    QuadDataFile reference;
    reference.parseText(readText(baryta / "Baryta_ref.quad"));
    QuadDataFile::Curves wholeValues = *toSave;  // as the file holds them: whole numbers
    for (auto& curve : wholeValues)
        for (double& value : curve) value = QuadDataFile::quadValue(value);
    EXPECT_EQ(reference.inputQuadCurveArray, wholeValues);

    // Tag 10: the installed manager gets the curve file with the curves to save and the predicted ramp.
    saveExport(c, 10);
    ASSERT_EQ(RecordingInkComponentManager::saved.size(), 1u);
    EXPECT_EQ(RecordingInkComponentManager::saved[0].first.outputQuadCurveArray, toSave);
    EXPECT_EQ(RecordingInkComponentManager::saved[0].second, results.targetCIELab);

    // Tag 12: the process file, saved elsewhere, replaces the profiles folder's copy.
    const fs::path profiles = *AppSupportPaths::profilesDirectory();
    writeText(profiles / "gray_wedge.ti3.pdx", "old");
    s.prompter.pushSavePanelResult(out / "gray_wedge.ti3.pdx");
    saveExport(c, 12);
    EXPECT_EQ(savePanels().back().directory, profiles);
    {
        const std::string text = readText(out / "gray_wedge.ti3.pdx");
        const platform::Json json = platform::Json::parse(text);
        EXPECT_EQ(json["version"], 2);
        EXPECT_EQ(json["processName"], "gray_wedge.ti3");
        EXPECT_EQ(json["createdISO8601"], "2024-03-01T09:15:00Z");
        const std::vector<std::string> keys = jsonKeys(json);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
        EXPECT_NE(text.find("\n  "), std::string::npos);  // pretty
        EXPECT_EQ(PDXProcessFile::fromJson(json).avgWindowSize, 3);
        EXPECT_EQ(readText(profiles / "gray_wedge.ti3.pdx"), text);
        EXPECT_THAT(sandbox.recent.noted, testing::Contains(out / "gray_wedge.ti3.pdx"));
    }

    // Tag 13: the curve profile through the RIP's saver, kept in the library as well.
    s.prompter.pushSavePanelResult(out / "Warm_RIP.pcp");
    saveExport(c, 13);
    ASSERT_TRUE(fs::exists(out / "Warm_RIP.pcp"));
    {
        const platform::Json json = jsonOf(out / "Warm_RIP.pcp");
        EXPECT_EQ(json["version"], 2);
        EXPECT_EQ(json["kind"], "quad");
        EXPECT_EQ(json["format"], "PellorChromeProfile");
        EXPECT_EQ(json["mode"], "grayscale");
        EXPECT_EQ(json["generator"], "Velmora-Pro");
        const PellorChromeProfile profile = PellorChromeProfile::fromJson(json);
        EXPECT_EQ(profile.quadCurves, toSave);
        ASSERT_TRUE(profile.linearization);
        EXPECT_EQ(profile.linearization->iteration, 1);
        EXPECT_EQ(profile.notes, "Warm tone");
        // Inks without ink stay in the curves but not in the RIP's input.
        EXPECT_THAT(jsonKeys(json["inputs"]["Gray"]), ElementsAre("K", "LK", "LLK"));
        EXPECT_TRUE(fs::exists(profiles / "Warm_RIP.pcp"));
    }
    // Refining records the second iteration, whatever the model counts.
    c.model()->inputs().baseCorrectionCurve = std::vector<double>{0, 50, 100};
    c.model()->inputs().iteration = 7;
    s.prompter.pushSavePanelResult(out / "Warm_RIP2.pcp");
    saveExport(c, 13);
    EXPECT_EQ(jsonOf(out / "Warm_RIP2.pcp")["linearization"]["iteration"], 2);

    EXPECT_EQ(s.prompter.alerts().size(), alertsBefore + 1) << "only the installer's report";
    testing_support::keepScreenshot(*s.window, "linearization-window-curves");
}

// ---- intake ----

struct IntakeTest : testing::Test {
    IntakeTest() { RecentDocuments::setCurrent(&recent); }
    ~IntakeTest() override { RecentDocuments::setCurrent(nullptr); }
    // The open-curve button with the file chosen in its panel.
    void openFromPanel(const fs::path& file) {
        s.prompter.pushOpenPanelResult({file});
        QTest::mouseClick(s.controller->form().openQuadButton, Qt::LeftButton);
    }
    std::vector<std::string> alertTitles() const { return s.prompter.titles(); }
    // A 21-step wedge measurement written as "wedge.ti3" into a folder of its own, loaded and processed.
    fs::path loadWedgeIn(const fs::path& folder) {
        platform::createDirectories(folder);
        const fs::path measurement = folder / "wedge.ti3";
        writeText(measurement, ti3OfLightness(wedge(21, 8)));
        EXPECT_TRUE(s.load(measurement));
        s.settle();
        return measurement;
    }

    RecordingRecentDocuments recent;
    Screen s;
};

TEST_F(IntakeTest, CurveFilesByPanelShellAndDrop) {
    v3LinearizationViewController& c = *s.controller;
    const fs::path warm = s.home.home() / "Warm.quad";
    fs::copy_file(testing_support::fixture("shared/documents/warm_gray.quad"), warm);

    // The panel names it without ".quad"; a drop and the shell by its file name, and they note it.
    openFromPanel(warm);
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("Warm"));
    EXPECT_TRUE(recent.noted.empty());
    s.settle();
    EXPECT_TRUE(dropOnWindow(*s.window, {warm}));
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("Warm.quad"));
    EXPECT_THAT(recent.noted, ElementsAre(warm));
    c.form().quadFileNameTextField->clear();
    EXPECT_TRUE(c.openExternalFile(warm));
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("Warm.quad"));
    s.settle();

    // A Latin-1 curve from the panel reads as the drop reads it.
    std::string latin = readText(warm);
    latin.replace(latin.find("Warm_Gray"), 9, "Caf\xE9");
    const fs::path latinFile = s.write("Latin.quad", latin);
    openFromPanel(latinFile);
    EXPECT_EQ(c.form().quadNotesTextView->toPlainText(), QStringLiteral("PellorChrome Profile Caf\u00E9"));

    // A curve profile: applied from the panel (and noted), from the shell too (not noted).
    const fs::path curveProfile = testing_support::fixture("shared/documents/warm_gray_second_generation.pcp");
    recent.noted.clear();
    openFromPanel(curveProfile);
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("warm_gray_second_generation"));
    EXPECT_THAT(recent.noted, ElementsAre(curveProfile));
    EXPECT_TRUE(c.openExternalFile(curveProfile));
    EXPECT_EQ(recent.noted.size(), 1u);
    EXPECT_TRUE(alertTitles().empty());
    s.settle();
}

TEST_F(IntakeTest, ProfilesWithoutCurvesAreRefused) {
    v3LinearizationViewController& c = *s.controller;
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"Flat.pcp", R"({"version":1,"profileName":"Flat","kind":"correction","correctionCurve":[0,50,100],)"
                     R"("softProofLab":[]})"},
        {"NotJson.pcp", "## QuadToneRIP K,C,M,Y\n"},
        {"Cmyk.pcp", R"({"version":2,"profileName":"C","kind":"quad","mode":"cmyk","softProofLab":[],)"
                     R"("inputs":{"Cyan":{"C":[0,100]}}})"},
        {"Typed.pcp", R"({"version":"two","profileName":7,"kind":"quad","softProofLab":[]})"},
    };
    for (const Case& test : cases) {
        const fs::path file = s.write(test.name, test.text);
        const std::size_t before = s.prompter.alerts().size();
        openFromPanel(file);
        ASSERT_EQ(s.prompter.alerts().size(), before + 1) << test.name;
        const platform::AlertRequest alert = s.prompter.alerts().back();
        EXPECT_EQ(alert.title, "No quad in this profile");
        EXPECT_EQ(alert.message, "\u201C" + std::string(test.name) +
                                     "\u201D carries no grayscale curves the linearization screen can open \u2014 "
                                     "a correction-only preset, or a cmyk profile.");
        EXPECT_EQ(alert.style, platform::AlertStyle::warning);
        // From the shell: false and silent.
        EXPECT_FALSE(c.openExternalFile(file)) << test.name;
        EXPECT_EQ(s.prompter.alerts().size(), before + 1) << test.name;
    }
    EXPECT_EQ(c.model(), nullptr);
    EXPECT_FALSE(c.quadData);
    EXPECT_TRUE(recent.noted.empty());
}

TEST_F(IntakeTest, CurveFilesWithoutCurves) {
    v3LinearizationViewController& c = *s.controller;
    const std::string warm = readText(testing_support::fixture("shared/documents/warm_gray.quad"));
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"Empty.quad", ""},
        {"Truncated.quad", warm.substr(0, warm.size() / 3)},
        {"Headless.quad", warm.substr(warm.find('\n') + 1)},
        {"Binary.quad", std::string("\x00\xff\x10\x81\x8d", 5)},
    };
    for (const Case& test : cases) {
        const fs::path file = s.write(test.name, test.text);
        for (bool fromPanel : {true, false}) {
            if (fromPanel)
                openFromPanel(file);
            else
                c.openExternalFile(file);
            ASSERT_FALSE(s.prompter.alerts().empty()) << test.name;
            const platform::AlertRequest alert = s.prompter.alerts().back();
            if (alert.title == "Can't open Quad File") continue;  // bytes no encoding fits
            EXPECT_EQ(alert.title, "Not a QuadToneRIP curve") << test.name;
            EXPECT_TRUE(alert.message.ends_with("\u201D has no QuadToneRIP header line, so it has no curves to "
                                                "linearize."));
            // Only the curve file is replaced: no model, no name, no graph.
            ASSERT_TRUE(c.quadData) << test.name;
            EXPECT_FALSE(c.quadData->inputQuadCurveArray);
            EXPECT_EQ(c.model(), nullptr);
            EXPECT_TRUE(c.form().quadFileNameTextField->text().isEmpty());
        }
    }
    // A file that is gone: the curve alert from the panel, nothing changes.
    c.quadData.reset();
    openFromPanel(s.home.home() / "Gone.quad");
    EXPECT_EQ(alertTitles().back(), "Can't open Quad File");
    EXPECT_FALSE(c.quadData);
}

TEST_F(IntakeTest, DropsAndOutsideMeasurementFiles) {
    v3LinearizationViewController& c = *s.controller;
    const fs::path pdf = s.write("Print.pdf", "%PDF-1.4\n");
    const fs::path text =
        s.write("STEP.TXT", readText(testing_support::fixture("app/linearization/encodings/density_utf8.txt")));
    const fs::path cmxf = s.write("gray wedge.cmxf", "<?xml version=\"1.0\"?>\n<CxF/>\n");
    const fs::path folder = s.home.home() / "Scans";
    platform::createDirectories(folder);

    // What a drag shows.
    struct Drag {
        std::vector<fs::path> files;
        DragOperation shown;
    };
    const std::vector<Drag> drags{
        {{pdf}, DragOperation::none},
        {{cmxf}, DragOperation::none},
        {{folder}, DragOperation::none},
        {{pdf, text}, DragOperation::copy},
        {{s.home.home() / "gone.quad"}, DragOperation::copy},
    };
    for (const Drag& drag : drags) {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& file : drag.files) urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        data.setUrls(urls);
        EXPECT_EQ(c.dragOperation(DraggingInfo{data, {}}), drag.shown) << drag.files.front();
    }
    QMimeData plain;
    plain.setText(QStringLiteral("Warm.quad"));
    EXPECT_EQ(c.dragOperation(DraggingInfo{plain, {}}), DragOperation::none);

    // The PDF is skipped, the text file loaded.
    ASSERT_TRUE(dropOnWindow(*s.window, {pdf, text}));
    ASSERT_NE(c.model(), nullptr);
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("STEP.TXT"));
    s.settle();
    SingleChannelLinearizationModel* loaded = c.model();

    // A deleted curve file: its alert, nothing processed.
    EXPECT_FALSE(dropOnWindow(*s.window, {s.home.home() / "gone.quad"}));
    EXPECT_EQ(alertTitles().back(), "Can't open Quad File");

    // Unreadable measurements: the load-failed alert, false, the model stays.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"empty.txt", ""}, {"binary.ti3", std::string("\xff\xfe\x00\xd8\x41", 5)}}) {
        EXPECT_FALSE(c.openExternalFile(s.write(name, bytes))) << name;
        EXPECT_EQ(alertTitles().back(), "Failed to Load Measurement Data") << name;
        EXPECT_EQ(c.model(), loaded) << name;
    }

    // The shell hands a .cmxf on to the measurement reader; one without readings is refused, and the screen keeps
    // what it showed.
    EXPECT_FALSE(c.openExternalFile(cmxf));
    EXPECT_EQ(alertTitles().back(), "Failed to Load Measurement Data");
    EXPECT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("STEP.TXT"));
    EXPECT_EQ(c.model(), loaded);
    s.settle();
}

// ---- exports: missing data and failures ----

TEST_F(IntakeTest, ExportsWithoutDataOrWithFailingWrites) {
    v3LinearizationViewController& c = *s.controller;
    platform::ConsoleCapture console;
    RecordingWorkspace workspace;
    curvefiles::ScopedWorkspace scopedWorkspace{workspace};

    // No model: every export says what is missing before any panel opens: the measurement, and the curve file
    // for the exports made from it. Tag 3 is the hidden row, which cannot be chosen at all; choosing tag 9 from
    // the open list asks for its folder (cancelled here) before Save is pressed.
    for (int tag = 0; tag <= 15; ++tag) {
        if (tag == 3) continue;
        saveExport(c, tag);
        const platform::AlertRequest told = s.prompter.alerts().back();
        EXPECT_EQ(told.title, "Nothing to export") << tag;
        const bool curveFile = tag == 0 || tag == 1 || tag == 9 || tag == 10;
        EXPECT_EQ(told.message, std::string(c.missingMeasurementText) +
                                    (curveFile ? "\n\n" + std::string(c.missingCurveFileText) : ""))
            << tag;
        EXPECT_EQ(told.style, platform::AlertStyle::warning) << tag;
        EXPECT_TRUE(std::holds_alternative<platform::AlertRequest>(s.prompter.requests().back())) << tag;
    }
    EXPECT_EQ(s.prompter.alerts().size(), 15u);

    // A wedge and a curve.
    ASSERT_TRUE(s.load(s.write("Wedge21.ti3", ti3OfLightness(wedge(21, 8)))));
    s.settle();
    const fs::path warm = testing_support::fixture("shared/documents/warm_gray.quad");
    ASSERT_TRUE(c.openExternalFile(warm));
    s.settle();

    // Tag 9: with the folder panel cancelled, Save asks again and then says the folder is missing; the volume
    // root is refused.
    saveExport(c, 9);
    EXPECT_FALSE(c.userSelectedFolderURL);
    EXPECT_EQ(s.prompter.alerts().back().message, c.missingFolderText);
    s.prompter.pushOpenPanelResult({fs::path("/")});
    saveExport(c, 9);
    EXPECT_FALSE(c.userSelectedFolderURL);
    EXPECT_EQ(s.prompter.alerts().back().message, c.missingFolderText);
    const fs::path folder = s.home.home() / "Baryta";
    platform::createDirectories(folder);

    // Suggested names: the measurement's base name with each export's own extension, never the measurement's.
    struct Suggestion {
        const char* measurement;
        int tag;
        const char* suggested;
    };
    // The hidden correction .cube row cannot be chosen, so it suggests nothing here.
    const std::vector<Suggestion> suggestions{
        {"Wedge21.txt", 8, "Wedge21-VLM.txt"},
        {"Scan.ti3", 8, "Scan-VLM.txt"},
        {"", 12, "Process.pdx"},
        {"Wedge21.ti3", 2, "Wedge21-correction.acv"},
        {"Wedge21.ti3", 4, "Wedge21-measured-softproof.acv"},
        {"Wedge21.ti3", 5, "Wedge21-measured-softproof.cube"},
        {"Wedge21.ti3", 6, "Wedge21-final-softproof.acv"},
        {"Wedge21.ti3", 7, "Wedge21-final-softproof.cube"},
        {"wedge.ti3", 11, "wedge.icc"},
        {"wedge.TI3", 12, "wedge.pdx"},
        {"scan-skewed-SMT-21.txt", 12, "scan-skewed-SMT-21.pdx"},
        {"wedge.ti3", 13, "wedge.pcp"},
        {"Wedge21.csv", 14, "Wedge21-measured-softproof.icc"},
        {"Wedge21.ti3", 15, "Wedge21-final-softproof.icc"},
        {"Run 2.1", 11, "Run 2.1.icc"},
    };
    for (const Suggestion& test : suggestions) {
        c.form().measurementFileNameTextField->setText(QString::fromUtf8(test.measurement));
        saveExport(c, test.tag);  // cancelled
        const auto requests = s.prompter.requests();
        const auto* panel = std::get_if<platform::SavePanelRequest>(&requests.back());
        ASSERT_NE(panel, nullptr) << test.tag;
        EXPECT_EQ(panel->suggestedName, test.suggested);
    }
    c.form().measurementFileNameTextField->setText(QStringLiteral("Wedge21.txt"));

    // Write failures (a path through a plain file cannot be written, whoever runs the test).
    const fs::path plainFile = s.write("plain", "x");
    s.prompter.pushSavePanelResult(plainFile / "Wedge21.pdx");
    saveExport(c, 12);
    EXPECT_EQ(alertTitles().back(), "Could not save process file!");
    EXPECT_FALSE(s.prompter.alerts().back().message.empty());
    EXPECT_THAT(console.lines(), testing::Contains(testing::StartsWith("PDX save failed: ")));

    // Gutenprint: the folder is a file (its first channel and the reference copy fail, each told); then a
    // channel whose file cannot be written stops the channels after it, while those before it stay.
    std::size_t before = s.prompter.alerts().size();
    s.prompter.pushOpenPanelResult({plainFile});
    saveExport(c, 9);
    ASSERT_EQ(s.prompter.alerts().size(), before + 2);
    EXPECT_EQ(s.prompter.alerts()[before].title, "can't save xml");
    EXPECT_EQ(alertTitles().back(), curvefiles::gutenprintInkXML::referenceWriteFailedTitle);
    platform::createDirectories(folder / "Cyan.xml" / "taken");
    before = s.prompter.alerts().size();
    s.prompter.pushOpenPanelResult({folder});
    saveExport(c, 9);
    ASSERT_EQ(s.prompter.alerts().size(), before + 1);
    EXPECT_EQ(alertTitles().back(), "can't save xml");
    EXPECT_TRUE(fs::exists(folder / "Black.xml"));
    EXPECT_FALSE(fs::exists(folder / "Magenta.xml"));
    EXPECT_TRUE(fs::exists(folder / "Baryta_ref.quad"));

    // An ink without a Gutenprint slot is that channel's failure, never a write to the folder itself.
    const fs::path other = s.home.home() / "Other";
    platform::createDirectories(other);
    EXPECT_FALSE(c.writeGutenprintChannels({std::vector<double>(256, 100), std::vector<double>(256, 100)},
                                           {"# K Curve", "# Q Curve"}, other, "Other"));
    EXPECT_EQ(alertTitles().back(), "can't save xml");
    EXPECT_NE(s.prompter.alerts().back().message.find("Q"), std::string::npos);
    EXPECT_TRUE(fs::exists(other / "Black.xml"));
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);

    // The process file saved into the profiles folder (by any spelling of its path) is written once.
    const fs::path profiles = *AppSupportPaths::profilesDirectory();
    s.prompter.pushSavePanelResult(profiles / ".." / profiles.filename() / "." / "Wedge21.pdx");
    saveExport(c, 12);
    EXPECT_TRUE(fs::exists(profiles / "Wedge21.pdx"));
    EXPECT_EQ(std::distance(fs::directory_iterator(profiles), fs::directory_iterator()), 1);
}

TEST(LinearizationExportPopUp, BrowsingOpensNoPanelAndNeverReachesTheHiddenItem) {
    Screen s;  // negative corrections: "Correction LUT (.cube)" is hidden
    v3LinearizationViewController& c = *s.controller;
    ASSERT_TRUE(s.loadWedge(21, 8));
    // The Gutenprint curves are made from a curve file: with none, Save would refuse before its folder panel.
    ASSERT_TRUE(c.openExternalFile(testing_support::fixture("shared/documents/warm_gray.quad")));
    s.settle();
    QComboBox* popUp = c.form().exportTypePopUpMenu;
    s.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.window));
    popUp->setFocus();
    // The folder panels asked for so far.
    const auto folderPanels = [&] {
        std::size_t count = 0;
        for (const auto& request : s.prompter.requests())
            count += std::holds_alternative<platform::OpenPanelRequest>(request);
        return count;
    };
    const std::size_t requests = folderPanels();
    const int gutenprint = popUp->findData(9), hidden = popUp->findData(3);

    // Every keyboard road through the closed pop-up: arrows, paging keys, typed letters, wheel steps.
    std::set<int> visited;
    const auto key = [&](Qt::Key pressed, int times) {
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(popUp, pressed);
            visited.insert(popUp->currentIndex());
        }
    };
    key(Qt::Key_Down, popUp->count());
    key(Qt::Key_Up, popUp->count());
    key(Qt::Key_End, 1);
    key(Qt::Key_Home, 1);
    key(Qt::Key_C, 4);  // the hidden item's title starts with C too
    for (const int delta : {-120, -120, -120, 120, 120, 120, 120}) {
        QWheelEvent wheel(QPointF(4, 4), popUp->mapToGlobal(QPointF(4, 4)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(popUp, &wheel);
        visited.insert(popUp->currentIndex());
    }
    EXPECT_TRUE(visited.contains(gutenprint));
    EXPECT_FALSE(visited.contains(hidden));
    EXPECT_EQ(folderPanels(), requests);  // no folder panel while browsing
    EXPECT_FALSE(c.userSelectedFolderURL);

    // Chosen from the open list, the Gutenprint item asks for its folder at once.
    const fs::path folder = s.home.home() / "Baryta";
    platform::createDirectories(folder);
    s.prompter.pushOpenPanelResult({folder});
    saveExport(c, 9);
    EXPECT_EQ(folderPanels(), requests + 1);
    EXPECT_EQ(c.userSelectedFolderURL, folder);

    // Browsed to with no folder chosen, Save asks for it.
    c.userSelectedFolderURL.reset();
    popUp->setFocus();
    popUp->setCurrentIndex(gutenprint - 1);
    QTest::keyClick(popUp, Qt::Key_Down);
    ASSERT_EQ(popUp->currentIndex(), gutenprint);
    EXPECT_EQ(folderPanels(), requests + 1);
    s.prompter.pushOpenPanelResult({folder});
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
    EXPECT_EQ(folderPanels(), requests + 2);
    EXPECT_EQ(c.userSelectedFolderURL, folder);

    // The hidden item, made current in code, still exports nothing.
    popUp->setCurrentIndex(hidden);
    const std::size_t before = s.prompter.requests().size();
    QTest::mouseClick(c.form().saveButton, Qt::LeftButton);
    EXPECT_EQ(s.prompter.requests().size(), before);
}

TEST_F(IntakeTest, ACorrectionProfileWithoutCurves) {
    v3LinearizationViewController& c = *s.controller;
    platform::ConsoleCapture console;
    c.clock = [] { return fixedNow; };
    ASSERT_TRUE(s.load(s.write("Wedge21.ti3", ti3OfLightness(wedge(21, 8)))));
    s.settle();
    ASSERT_FALSE(c.model()->quadToSave());
    const fs::path profiles = *AppSupportPaths::profilesDirectory();

    const fs::path out = s.home.home() / "Flat.pcp";
    s.prompter.pushSavePanelResult(out);
    saveExport(c, 13);
    const auto requests = s.prompter.requests();
    const auto* panel = std::get_if<platform::SavePanelRequest>(&requests.back());
    ASSERT_NE(panel, nullptr);
    EXPECT_THAT(panel->allowedExtensions, ElementsAre("pcp"));
    const platform::Json json = jsonOf(out);
    EXPECT_EQ(json["version"], 1);
    EXPECT_EQ(json["kind"], "correction");
    EXPECT_EQ(json["profileName"], "Wedge21.ti3");
    EXPECT_EQ(json["createdISO8601"], "2024-03-01T09:15:00Z");
    EXPECT_EQ(json["correctionCurveType"], "negative");
    EXPECT_FALSE(json.contains("quadCurves"));
    EXPECT_THAT(recent.noted, testing::Contains(out));
    // Also stored in the library, under the chosen name.
    EXPECT_EQ(PellorChromeProfileLibrary::load(profiles / "Flat.pcp"), PellorChromeProfile::fromJson(json));

    // Saved into the library itself: one file.
    fs::remove(profiles / "Flat.pcp");
    s.prompter.pushSavePanelResult(profiles / "Own.pcp");
    saveExport(c, 13);
    EXPECT_EQ(std::distance(fs::directory_iterator(profiles), fs::directory_iterator()), 1);

    // A failed write is told.
    s.prompter.pushSavePanelResult(s.write("plain", "x") / "Flat.pcp");
    saveExport(c, 13);
    EXPECT_EQ(alertTitles().back(), "Could not save profile file!");
    EXPECT_THAT(console.lines(), testing::Contains(testing::StartsWith("PellorChromeProfile save failed: ")));
}

// The profiles folder cannot take the copy (a file stands where it should be): the process file and the
// correction profile are saved where the user chose, named for their own type even when the measurement's name
// is typed, the measurement beside them is untouched, and the failed copy is told with the folder and why.
TEST_F(IntakeTest, ACopyTheProfileLibraryCannotTakeIsToldAndNothingElseChanges) {
    v3LinearizationViewController& c = *s.controller;
    c.clock = [] { return fixedNow; };
    const fs::path folder = s.home.home() / "wedges";
    const fs::path measurement = loadWedgeIn(folder);
    const std::string measured = readText(measurement);
    ASSERT_EQ(c.form().measurementFileNameTextField->text(), QStringLiteral("wedge.ti3"));
    ASSERT_FALSE(c.model()->quadToSave());  // the .pcp goes the correction-profile road
    const fs::path library = AppSupportPaths::profilesDirectoryLocation();
    fs::remove_all(library);
    writeText(library, "not a folder");

    struct Road {
        int tag;
        const char* typed;    // what the user accepts in the panel
        const char* written;  // the file that is written
        const char* nameKey;  // the name inside stays the measurement's
    };
    for (const Road& road : {Road{12, "wedge.ti3", "wedge.ti3.pdx", "processName"}, Road{12, "wedge", "wedge.pdx", "processName"},
                             Road{13, "wedge.ti3", "wedge.ti3.pcp", "profileName"}, Road{13, "wedge", "wedge.pcp", "profileName"}}) {
        SCOPED_TRACE(road.written);
        s.prompter.pushSavePanelResult(folder / road.typed);
        saveExport(c, road.tag);
        const platform::Json json = jsonOf(folder / road.written);
        EXPECT_EQ(json[road.nameKey], "wedge.ti3");
        EXPECT_THAT(recent.noted, testing::Contains(folder / road.written));
        const platform::AlertRequest told = s.prompter.alerts().back();
        EXPECT_EQ(told.title, curvefiles::libraryCopyFailedTitle);
        EXPECT_EQ(told.message, curvefiles::libraryCopyFailedText(folder / road.written, library,
                                                                  "A file of that name stands where the folder "
                                                                  "should be."));
        EXPECT_EQ(told.accessoryText, library.string());
        EXPECT_EQ(readText(measurement), measured);
        EXPECT_EQ(readText(library), "not a folder");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("wedge.pcp", "wedge.pdx", "wedge.ti3", "wedge.ti3.pcp", "wedge.ti3.pdx"));

    // With the folder back, the copy carries the final file name.
    fs::remove(library);
    s.prompter.pushSavePanelResult(folder / "Matte");
    saveExport(c, 12);
    EXPECT_EQ(readText(library / "Matte.pdx"), readText(folder / "Matte.pdx"));

    // The ink component is made from a curve file: without one, Save names it.
    saveExport(c, 10);
    EXPECT_EQ(s.prompter.alerts().back().title, "Nothing to export");
    EXPECT_EQ(s.prompter.alerts().back().message, c.missingCurveFileText);
}

// The real save panel, the proposed name accepted as it stands: the gray-ramp profile of wedge.ti3 becomes
// wedge.icc beside the measurement, which Little CMS opens, and the measurement is untouched.
TEST_F(IntakeTest, TheRealSavePanelSavesTheGrayProfileUnderItsOwnName) {
    v3LinearizationViewController& c = *s.controller;
    const fs::path folder = s.home.home() / "wedges";
    const fs::path measurement = loadWedgeIn(folder);
    const std::string measured = readText(measurement);
    platform::rememberSaveFolder({"icc"}, folder / "earlier.icc");  // the folder last used for profiles

    qt::QtPrompter panels;
    platform::ScopedPrompter scoped(panels);
    testing_support::TypedSave typed;
    testing_support::typeIntoNextSavePanel(std::nullopt, typed);
    saveExport(c, 11);
    EXPECT_TRUE(typed.shown);
    EXPECT_EQ(typed.proposed, "wedge.icc");
    EXPECT_EQ(typed.directory.toStdString(), folder.string());
    EXPECT_TRUE(iccOpens(folder / "wedge.icc"));
    EXPECT_EQ(readText(measurement), measured);
}

// ---- the shell's routing ----

TEST(LinearizationCurveFiles, TheShellRoutesCurveFilesAndProfilesHere) {
    RunningApplication running;
    Screen s(running.openLinearizationWindow());
    v3LinearizationViewController& c = *s.controller;
    s.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.window));
    const fs::path profile = testing_support::fixture("shared/documents/warm_gray_second_generation.pcp");
    EXPECT_TRUE(shell::FileOpenDestination::route(profile));
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("warm_gray_second_generation"));
    s.settle();
    // A curve file opened while another window is key still comes here.
    running.main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(running.main.get()));
    EXPECT_TRUE(shell::FileOpenDestination::route(testing_support::fixture("shared/documents/warm_gray.quad")));
    EXPECT_EQ(c.form().quadFileNameTextField->text(), QStringLiteral("warm_gray.quad"));
    s.settle();
}

}  // namespace
