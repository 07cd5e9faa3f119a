// Soft proofs saved from the image windows against the soft-proof LUTs and ICC profiles that the linearization
// window exports for the same correction. A toned measurement file goes through the real window and model; its
// ".cube" and ".icc" exports are written through the export menu; the image windows are opened by the
// linearization window's buttons and take its ramps from its hand-over and its notification; a ramp picture (8-bit
// sRGB and 16-bit gray) is proofed and saved through each soft-proof road, and every column of the saved file is
// compared with a 1-D lookup in the ".cube" written here and with Little CMS through the exported profile.
#include "app/color/gradient_map_filter.h"
#include "app/library/image_window_logic.h"
#include "app/print_layout/image_editor_rules.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"
#include "app/library_window/image_windows.h"
#include "app/linearization_window/linearization_window.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "app/sheet/sheet_canvas.h"
#include "app/shell/app_delegate.h"
#include "app/shell/application.h"
#include "app/shell/menu_lookup.h"
#include "app/startup/desktop_wiring.h"
#include "image_window_actions.h"
#include "platform/format_save_panel.h"
#include "platform/imaging/image_files.h"
#include "platform/numbers.h"
#include "platform/prompter.h"
#include "platform/qt/segmented_control.h"
#include "support/quiet_launch.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace color;
using namespace documents;
using namespace linearization;
using namespace linearization_window;
using namespace sheet;

namespace {

namespace fs = std::filesystem;
using library_window::DigitalNegativeViewController;
using library_window::ImagePreviewWindowController;
using RGB = std::array<double, 3>;  // 0 … 255

// ---- the references ----

// A 1-D ".cube": its rows in file order, looked up with linear interpolation between rows.
struct Cube {
    std::vector<RGB> rows;

    RGB at(double x) const {
        const double p = std::clamp(x, 0.0, 1.0) * static_cast<double>(rows.size() - 1);
        const auto i = std::min(static_cast<std::size_t>(p), rows.size() - 2);
        const double u = p - static_cast<double>(i);
        RGB out{};
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = 255 * std::clamp(rows[i][c] + u * (rows[i + 1][c] - rows[i][c]), 0.0, 1.0);
        return out;
    }
};

Cube readCube(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    Cube cube;
    std::size_t size = 0;
    while (std::getline(in, line)) {
        if (line.rfind("LUT_1D_SIZE", 0) == 0) size = std::stoul(line.substr(12));
        if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) continue;
        std::istringstream fields(line);
        std::string r, g, b;
        fields >> r >> g >> b;
        cube.rows.push_back({platform::parseDouble(r).value(), platform::parseDouble(g).value(),
                             platform::parseDouble(b).value()});
    }
    EXPECT_EQ(cube.rows.size(), size) << file;
    return cube;
}

// A ramp as the gradient map would show it if it had every entry: its colours darkest first, spread evenly.
Cube cubeOfRamp(const std::vector<CIELab>& ramp) {
    std::vector<CIELab> darkFirst = ramp;
    std::stable_sort(darkFirst.begin(), darkFirst.end(), [](const CIELab& a, const CIELab& b) { return a.L < b.L; });
    Cube cube;
    for (const ARGB_f& colour : argbColorsFromLab(darkFirst)) cube.rows.push_back({colour.r, colour.g, colour.b});
    return cube;
}

struct Lcms {
    Lcms() {
        cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
        cmsHPROFILE lab = cmsCreateLab4ProfileTHR(context, nullptr);
        fromSRGB = cmsCreateTransformTHR(context, srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(srgb);
        cmsCloseProfile(lab);
    }
    ~Lcms() {
        cmsDeleteTransform(fromSRGB);
        cmsDeleteContext(context);
    }
    cmsCIELab lab(const RGB& rgb) const {
        const double unit[3] = {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255};
        cmsCIELab out;
        cmsDoTransform(fromSRGB, unit, &out, 1);
        return out;
    }
    // The Lab of device gray x through a printer profile's A2B table.
    std::vector<cmsCIELab> profileLab(const fs::path& file, const std::vector<double>& xs) const {
        cmsHPROFILE device = cmsOpenProfileFromFileTHR(context, file.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4ProfileTHR(context, nullptr);
        cmsHTRANSFORM toLab = cmsCreateTransformTHR(context, device, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        std::vector<cmsCIELab> out(xs.size());
        for (std::size_t i = 0; toLab && i < xs.size(); ++i) {
            const double gray[3] = {xs[i], xs[i], xs[i]};
            cmsDoTransform(toLab, gray, &out[i], 1);
        }
        EXPECT_NE(toLab, nullptr) << file;
        if (toLab) cmsDeleteTransform(toLab);
        cmsCloseProfile(lab);
        if (device) cmsCloseProfile(device);
        return out;
    }

    cmsContext context = cmsCreateContext(nullptr, nullptr);
    cmsHTRANSFORM fromSRGB = nullptr;
};

double deltaE(const cmsCIELab& a, const cmsCIELab& b) {
    return std::hypot(a.L - b.L, a.a - b.a, a.b - b.b);
}

// ---- the windows ----

using image_test::clickSegment;
using image_test::dropFile;

template <class Controller>
Controller* newestWindowOf() {
    Controller* found = nullptr;
    for (QWidget* window : shell::ShellWindows::applicationWindows())
        if (auto* controller = dynamic_cast<Controller*>(shell::ShellWindows::contentViewController(window)))
            found = controller;
    return found;
}

// The ramp pictures: one column per input value, 8 rows.
struct Source {
    std::string name;
    fs::path file;
    std::vector<double> inputs;  // per column: the sRGB-encoded gray the windows map (0 … 1)
};

Source eightBitSRGB(const fs::path& folder) {
    auto image = imaging::Image::create(256, 8, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    Source source{"8-bit sRGB", folder / "ramp8.tif", {}};
    for (int y = 0; y < 8; ++y) {
        auto* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < 256; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) source.inputs.push_back(x / 255.0);
    EXPECT_TRUE(imaging::writeTIFF(source.file, *image));
    return source;
}

Source sixteenBitGray(const fs::path& folder) {
    auto image = imaging::Image::create(1024, 8, imaging::PixelFormat::gray16(), imaging::ColorTag::grayGamma22());
    for (int y = 0; y < 8; ++y) {
        auto* row = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < 1024; ++x) row[x] = static_cast<std::uint16_t>(std::lround(x * 65535.0 / 1023));
    }
    Source source{"16-bit gray", folder / "ramp16.tif", {}};
    EXPECT_TRUE(imaging::writeTIFF(source.file, *image));
    // The value each column has in the windows' sRGB working space.
    auto read = imaging::readImageFile(source.file);
    EXPECT_TRUE(read.ok());
    const auto working = library::inWorkingSpace(std::make_shared<const imaging::Image>(std::move(*read)));
    EXPECT_EQ(working->format(), imaging::PixelFormat::rgb16());
    const auto* row = working->rowAs<std::uint16_t>(4);
    for (int x = 0; x < 1024; ++x) source.inputs.push_back(row[3 * x + 1] / 65535.0);
    return source;
}

struct Agreement {
    double maxCodes = 0, meanCodes = 0, maxDeltaE = 0;  // against the LUT
    double maxDeltaL = 0;                                // its lightness alone
    double maxProfileDeltaE = 0, maxProfileDeltaL = 0;   // against Little CMS through the profile
};

class SoftProofAgreement : public ::testing::Test {
protected:
    ~SoftProofAgreement() override { testing_support::deleteTopLevelWindows(); }

    void settle() {
        for (int round = 0; round < 6; ++round) {
            if (SingleChannelLinearizationModel* model = linearization->model()) model->waitUntilIdle();
            QApplication::processEvents();
        }
    }

    void saveExport(int tag, const fs::path& file) {
        prompter.pushSavePanelResult(file);
        const int index = linearization->form().exportTypePopUpMenu->findData(tag);
        ASSERT_GE(index, 0) << tag;
        linearization->form().exportTypePopUpMenu->setCurrentIndex(index);
        emit linearization->form().exportTypePopUpMenu->activated(index);
        linearization->exportSelectedType();
        ASSERT_TRUE(fs::exists(file)) << file;
    }

    // Each column of a picture (RGB or RGBA, 8 bits) against the reference LUT and, when given, the profile.
    Agreement compare(const imaging::Image& picture, const Source& source, const Cube& cube,
                      const std::optional<fs::path>& profile) {
        Agreement agreement;
        EXPECT_EQ(picture.width(), static_cast<int>(source.inputs.size()));
        EXPECT_EQ(picture.format().bytesPerSample(), 1);
        const int channels = picture.format().channels();
        EXPECT_GE(channels, 3);
        if (picture.width() != static_cast<int>(source.inputs.size()) || channels < 3) return agreement;
        const auto* row = picture.rowAs<std::uint8_t>(picture.height() / 2);
        std::vector<cmsCIELab> profileLabs;
        if (profile) profileLabs = lcms.profileLab(*profile, source.inputs);
        double sum = 0;
        for (std::size_t x = 0; x < source.inputs.size(); ++x) {
            const RGB expected = cube.at(source.inputs[x]);
            const std::uint8_t* p = row + x * static_cast<std::size_t>(channels);
            const RGB got{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
            double codes = 0;
            for (std::size_t c = 0; c < 3; ++c) codes = std::max(codes, std::abs(got[c] - expected[c]));
            sum += codes;
            agreement.maxCodes = std::max(agreement.maxCodes, codes);
            const cmsCIELab gotLab = lcms.lab(got), expectedLab = lcms.lab(expected);
            agreement.maxDeltaE = std::max(agreement.maxDeltaE, deltaE(gotLab, expectedLab));
            agreement.maxDeltaL = std::max(agreement.maxDeltaL, std::abs(gotLab.L - expectedLab.L));
            if (profile) {
                agreement.maxProfileDeltaE = std::max(agreement.maxProfileDeltaE, deltaE(gotLab, profileLabs[x]));
                agreement.maxProfileDeltaL = std::max(agreement.maxProfileDeltaL, std::abs(gotLab.L - profileLabs[x].L));
            }
        }
        agreement.meanCodes = sum / static_cast<double>(source.inputs.size());
        return agreement;
    }

    Agreement compare(const fs::path& saved, const Source& source, const Cube& cube,
                      const std::optional<fs::path>& profile) {
        auto read = imaging::readImageFile(saved);
        EXPECT_TRUE(read.ok()) << saved;
        if (!read.ok()) return {};
        EXPECT_EQ(read->format(), imaging::PixelFormat::rgb8()) << "saved as 8-bit sRGB";
        return compare(*read, source, cube, profile);
    }

    static void print(const std::string& what, const Agreement& a, bool withProfile) {
        std::cout << "[agreement] " << what << ": max " << a.maxCodes << " codes, mean " << a.meanCodes
                  << ", max dE76 " << a.maxDeltaE << ", max dL* " << a.maxDeltaL;
        if (withProfile)
            std::cout << "; through the profile max dE76 " << a.maxProfileDeltaE << ", max dL* " << a.maxProfileDeltaL;
        std::cout << "\n";
    }

    // The agreement asked of every proof road: within 3 codes (8-bit) and dE76 1.5 of its ramp taken whole.
    static void expectAgreement(const std::string& road, const Agreement& a, bool withProfile) {
        print(road, a, withProfile);
        EXPECT_LE(a.maxCodes, 3.0);
        EXPECT_LE(a.maxDeltaE, 1.5);
        if (withProfile) EXPECT_LE(a.maxProfileDeltaE, 2.5);
    }

    // Against the exports: the tones (lightness) always, through the LUT and through the profile; the colour
    // too where the road shows the measured ramp. The final ramp pairs each predicted lightness with the measured
    // colour of the same step, while the exports carry the colour the process has at that lightness, so their a*
    // and b* part where the toning changes along the ramp.
    static void expectTonesOfExports(const std::string& road, const Agreement& a, bool colourToo) {
        if (colourToo)
            expectAgreement(road + " against the exports", a, true);
        else
            print(road + " against the exports", a, true);
        EXPECT_LE(a.maxDeltaL, 1.0);
        EXPECT_LE(a.maxProfileDeltaL, 1.0);
    }

    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter{prompter};
    platform::ScriptedFormatSavePanels panels;
    v3LinearizationViewController* linearization = nullptr;
    Lcms lcms;
};

TEST_F(SoftProofAgreement, SavedSoftProofsShowTheTonesOfTheExportedLUTAndProfile) {
    startup::DesktopWiring wiring;
    auto services = testing_support::quietLaunchServices();
    services.domainFactory = wiring.applicationWiring().domainFactory;  // the print layout's print domain
    shell::AppDelegate delegate(std::move(services));
    std::unique_ptr<QMainWindow> mainWindow(shell::createMainWindow());
    shell::buildMainMenu(mainWindow->menuBar(), delegate);
    delegate.setMainMenu(mainWindow->menuBar());
    wiring.connect(delegate);
    platform::ScopedFormatSavePanelFactory scripted{panels.factory()};
    delegate.finishLaunching();
    QAction* item =
        shell::ShellMenus::itemTitled(shell::ShellMenus::topLevelMenu(mainWindow->menuBar(), QStringLiteral("Window")),
                                      QStringLiteral("Linearization"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    linearization = newestWindowOf<v3LinearizationViewController>();
    ASSERT_NE(linearization, nullptr);

    // The measurement through the real model, and the soft-proof exports of its correction.
    const fs::path measurement = testing_support::fixture("app/library/toned_wedge.ti3");
    ASSERT_TRUE(linearization->openExternalFile(measurement));
    settle();
    const LinearizationResults results = linearization->model()->results();
    ASSERT_TRUE(results.smoothedMeasurements);
    ASSERT_GT(results.smoothedMeasurements->size(), 21u);
    ASSERT_GT(results.targetCIELab.size(), 21u);
    const fs::path out = home.home();
    saveExport(5, out / "measured.cube");
    saveExport(7, out / "final.cube");
    saveExport(14, out / "measured.icc");
    saveExport(15, out / "final.icc");
    const Cube measuredCube = readCube(out / "measured.cube");
    const Cube finalCube = readCube(out / "final.cube");

    // The windows, opened by the linearization window's buttons (its hand-over), then a new correction of the same
    // file (its notification) reaches both.
    QTest::mouseClick(linearization->form().imagePreviewButton, Qt::LeftButton);
    QTest::mouseClick(linearization->form().digitalNegativeButton, Qt::LeftButton);
    QTest::mouseClick(linearization->form().printLayoutButton, Qt::LeftButton);
    auto* layoutWindow = newestWindowOf<print_layout_window::SheetLayoutViewController>();
    auto* preview = newestWindowOf<ImagePreviewWindowController>();
    auto* negative = newestWindowOf<DigitalNegativeViewController>();
    ASSERT_TRUE(preview && negative);
    const std::vector<CIELab> handedOver = preview->originalMeasurements;
    EXPECT_EQ(handedOver.size(), 21u);
    ASSERT_TRUE(linearization->openExternalFile(measurement));
    settle();
    EXPECT_EQ(preview->originalMeasurements, handedOver) << "hand-over and notification thin alike";
    EXPECT_EQ(negative->originalMeasurements, handedOver);
    EXPECT_EQ(negative->correctedMeasurements.size(), 21u);

    // Each road's ramp taken whole, as the map would show it with every entry (the stretched modes stretched).
    const std::vector<CIELab> wholeFinal = library::finalSoftProofRamp(results.targetCIELab, *results.smoothedMeasurements);
    const Cube finalWhole = cubeOfRamp(wholeFinal);
    const Cube stretchedFinal = cubeOfRamp(library::stretchedRamp(wholeFinal));
    const Cube stretchedMeasured = cubeOfRamp(library::stretchedRamp(*results.smoothedMeasurements));

    struct Road {
        std::string name;
        int previewMode;  // -1: the digital-negative window's final soft proof
        bool simulateDmax;
        const Cube* whole;
        const Cube* exported;  // the soft-proof LUT of the same ramp, none for the stretched modes
        std::optional<fs::path> profile;
    };
    const std::vector<Road> roads{
        {"Image Preview, Measured Proof, Simulate Dmax", 2, true, &measuredCube, &measuredCube, out / "measured.icc"},
        {"Image Preview, Final Proof, Simulate Dmax", 1, true, &finalWhole, &finalCube, out / "final.icc"},
        {"Image Preview, Final Proof in Print Range", 3, false, &finalWhole, &finalCube, out / "final.icc"},
        {"Digital Negative, Save Soft Proof", -1, false, &finalWhole, &finalCube, out / "final.icc"},
        {"Image Preview, Measured Proof, stretched", 2, false, &stretchedMeasured, nullptr, std::nullopt},
        {"Image Preview, Final Proof, stretched", 1, false, &stretchedFinal, nullptr, std::nullopt},
    };
    int saves = 0;
    for (const Source& source : {eightBitSRGB(out), sixteenBitGray(out)}) {
        dropFile(*preview->mainImageView, source.file);
        dropFile(*negative->imageView, source.file);
        ASSERT_TRUE(preview->opened.source && negative->opened.source) << source.name;
        for (const Road& road : roads) {
            const std::string name = road.name + ", " + source.name;
            SCOPED_TRACE(name);
            const fs::path saved = out / ("proof" + std::to_string(++saves) + ".tif");
            panels.push({.picks = {}, .file = saved});
            if (road.previewMode < 0) {
                clickSegment(*negative->previewControl, 4);
                QTest::mouseClick(negative->saveButton, Qt::LeftButton);
            } else {
                clickSegment(*preview->colorPreviewSelectionControl, road.previewMode);
                if (preview->simulateDmax != road.simulateDmax)
                    QTest::mouseClick(preview->simulateDmaxButton, Qt::LeftButton);
                QTest::mouseClick(preview->saveImageButton, Qt::LeftButton);
            }
            expectAgreement(name, compare(saved, source, *road.whole, std::nullopt), false);
            if (!road.exported) continue;
            expectTonesOfExports(name, compare(saved, source, *road.exported, road.profile),
                                 road.exported == &measuredCube);
        }
    }

    // The print layout took the same correction and ramps: its canvas's measured-print simulation and the image
    // editor's soft proof of the 8-bit picture.
    ASSERT_NE(layoutWindow, nullptr);
    ASSERT_NE(layoutWindow->sheetView(), nullptr);
    SheetCanvas* canvas = &layoutWindow->sheetView()->canvas();
    ASSERT_TRUE(canvas->document().defaultProfile);
    ASSERT_TRUE(canvas->document().defaultProfile->ramps);
    const std::optional<SoftProofRamps> printRamps = canvas->document().defaultProfile->ramps;
    EXPECT_EQ(printRamps->measured, handedOver);
    const Source eight = eightBitSRGB(out);
    PlacedImage placed{.id = UUID::random(), .sourceURL = FileURL(eight.file)};
    placed.frame = PageRect(72, 72, 256, 8);
    const std::optional<SourceImageCache::Entry> entry = canvas->cache->entry(eight.file);
    ASSERT_TRUE(entry && entry->preview);
    canvas->previewMode = SheetPreviewMode::finalSoftProof;
    const auto simulated = canvas->previewImage(placed, *entry);
    ASSERT_NE(simulated, entry->preview);
    expectAgreement("Print Layout, Final Soft Proof, 8-bit sRGB", compare(*simulated, eight, finalWhole, std::nullopt),
                    false);
    expectTonesOfExports("Print Layout", compare(*simulated, eight, finalCube, out / "final.icc"), false);
    print_layout::ImageEditorRules::ImageEditorPreviewRenderer editor;
    print_layout::ImageEditorRules::PreviewRequest request;
    request.softProof = true;
    request.ramps = printRamps;
    const std::optional<imaging::Image> edited = editor.render(entry->preview, request);
    ASSERT_TRUE(edited);
    expectAgreement("Image Editor, Soft Proof, 8-bit sRGB", compare(*edited, eight, finalWhole, std::nullopt), false);
    expectTonesOfExports("Image Editor", compare(*edited, eight, finalCube, out / "final.icc"), false);
    wiring.disconnect();
}

}  // namespace
