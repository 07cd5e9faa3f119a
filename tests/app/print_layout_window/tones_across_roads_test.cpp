// The same photograph and correction give the same negative on every road out of the application: Save Negative
// of the digital-negative window, Export Edited Copy… and Save Sheet… of the print layout window, and the page
// handed to the printer. Real files (16-bit gray ramps with and without a profile, 8-bit RGB ramps), a correction
// made by the linearization model from a measured wedge, the real windows driven offscreen; the written files
// are read back with libtiff and compared with a double-precision model of the tone path written here from its
// formulas: s = the source value sRGB-encoded, the negative curve(1 − s) (a positive curve(s)) on the 256-entry
// curve interpolated linearly, then sRGB-decoded and encoded with γ2.2, the encoding of every gray file.
#include "print_layout_window_support.h"

#include "app/library_window/image_windows.h"
#include "app/linearization/correction_curve.h"
#include "app/linearization/linearization_delegate.h"
#include "app/linearization/measurement_file.h"
#include "app/linearization/single_channel_linearization_model.h"
#include "app/sheet/sheet_canvas.h"
#include "platform/format_save_panel.h"
#include "platform/prompter.h"
#include "support/icc_test_profiles.h"

#include <QCheckBox>
#include <QPushButton>
#include <QUrl>

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

using namespace linearization;
using namespace measurement;
using namespace sheet;

namespace {

using namespace print_layout_test;
namespace fs = std::filesystem;

// ---- the model ----

double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// Inverse of srgbDecode: the switch point 0.0031308 is 0.04045 / 12.92, so both functions change
// branch at the same tone.
double srgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

// The curve (percent, evenly spaced inputs) at x: entries clamped to 0 … 1, linear between them.
double curveAt(const std::vector<double>& curve, double x) {
    // An empty curve stands for no correction and passes x through unclamped; fileValue and
    // worstLightness clamp the result afterwards.
    if (curve.empty()) return x;
    // With 256 entries x = 0.5 gives position 127.5, halfway between entries 127 and 128.
    const double position = unit(x) * static_cast<double>(curve.size() - 1);
    // At x = 1 the position is the last index itself. Capping both indices keeps j inside the
    // curve there, and f is then 0, so the last entry is returned as it stands.
    const std::size_t i = std::min(static_cast<std::size_t>(position), curve.size() - 1);
    const std::size_t j = std::min(i + 1, curve.size() - 1);
    const double f = position - static_cast<double>(i);
    // Entries are clamped before the interpolation, not after it. An overshoot of 104 % counts as
    // 1 and cannot pull up the tones between it and its neighbour.
    const double lo = unit(curve[i] / 100), hi = unit(curve[j] / 100);
    return lo + (hi - lo) * f;
}

// The sRGB-encoded tone t as a gray γ2.2 file holds it, 0 … 1.
double fileValue(double t) { return std::pow(srgbDecode(unit(t)), 1 / 2.2); }

// CIE L* of a relative luminance where 1 is white: y = 1 gives 116 − 16 = 100, and y = 0 takes the
// linear branch, f = 16/116, and gives 0.
double lightness(double y) {
    const double f = y > 216.0 / 24389 ? std::cbrt(y) : (24389.0 / 27 * y + 16) / 116;
    return 116 * f - 16;
}

// ---- sources ----

// The wide-gamut RGB of 1998: D65 white, its primaries, one curve of γ 563/256.
constexpr double wideGamma = 563.0 / 256.0;
// Builds the profile in memory and returns its bytes, so they can be embedded in a source and the
// test's own decoding can use the same wideGamma.
std::vector<std::uint8_t> wideRGBProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, wideGamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<std::uint8_t> bytes = testing_support::iccBytes(cmsCreateRGBProfile(&white, &primaries, curves));
    // The three channels share this one curve, so it is freed once, after the bytes have been
    // made.
    cmsFreeToneCurve(curve);
    return bytes;
}

struct Source {
    std::string name;
    fs::path file;
    int width = 0;
    int height = 0;
    // One value per column is enough because the rows of a source are identical. It is indexed by
    // source column, before any mirroring.
    std::vector<double> s;  // the sRGB-encoded value of each column
};

// A 16-bit gray ramp from black to white (every 16th code, about) or one pixel of `single`.
Source grayRamp(const fs::path& folder, const std::string& name, imaging::ColorTag tag, bool embed,
                const std::function<double(double)>& toLinear, std::optional<std::uint16_t> single = std::nullopt) {
    // A given `single` makes a 1 × 1 picture; otherwise the ramp is 4096 columns by two identical
    // rows.
    Source source{name, folder / (name + ".tif"), single ? 1 : 4096, single ? 1 : 2, {}};
    auto image = imaging::Image::create(source.width, source.height, imaging::PixelFormat::gray16(), tag);
    for (int x = 0; x < source.width; ++x) {
        // The step is 65535 / 4095, a little over 16: column 1 holds code 16 and column 4095
        // exactly 65535. Testing `single` first also avoids dividing by a width − 1 of zero.
        const auto code =
            single ? *single : static_cast<std::uint16_t>(std::lround(x * 65535.0 / (source.width - 1)));
        for (int y = 0; y < source.height; ++y) image->rowAs<std::uint16_t>(y)[x] = code;
        // The value comes from the rounded code actually stored, not from the ideal ramp position,
        // so the source's own rounding is not charged to a road. Code 30000 at γ2.2 is 0.179
        // linear and about 0.460 sRGB-encoded.
        source.s.push_back(srgbEncode(toLinear(code / 65535.0)));
    }
    imaging::TiffWriteOptions options;
    // Without embedding, the tag describes the pixels in memory only and the file has no profile.
    // The reader must then choose a meaning for the values, and the test expects γ2.2.
    options.embedProfile = embed;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(imaging::writeTIFF(source.file, *image, options));
    return source;
}

// An 8-bit neutral RGB ramp, every code.
Source rgbRamp(const fs::path& folder, const std::string& name, imaging::ColorTag tag,
               const std::function<double(double)>& toLinear) {
    Source source{name, folder / (name + ".tif"), 256, 2, {}};
    auto image = imaging::Image::create(256, 2, imaging::PixelFormat::rgb8(), tag);
    for (int x = 0; x < 256; ++x) {
        // All three channels get the same code. A neutral colour stays neutral whatever the
        // primaries are, so the channel curve alone determines its gray value.
        for (int y = 0; y < 2; ++y) std::fill_n(image->rowAs<std::uint8_t>(y) + 3 * x, 3, static_cast<std::uint8_t>(x));
        // For the same reason toLinear is applied once per column and no matrix appears in the
        // model.
        source.s.push_back(srgbEncode(toLinear(x / 255.0)));
    }
    EXPECT_TRUE(imaging::writeTIFF(source.file, *image));
    return source;
}

// ---- reading back ----

struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;
    std::vector<std::uint8_t> icc;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    // There is no bounds check. The test compares the picture's width and height with the area it
    // needs before it lets compare or worstLightness index here.
    std::uint16_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A file that cannot be opened gives a picture with bits 0, and one of another format gives its
// real bits and samples but no pixels. Either way the caller's check for 16 bits and one sample
// fails before a pixel is read.
GrayPicture readTIFF(const fs::path& file) {
    GrayPicture picture;
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif) return picture;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted getter fills in the TIFF default when the tag is absent, so an omitted tag
    // still gives a meaningful number for the check below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &picture.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &picture.samples);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    // The pointer refers to memory owned by the TIFF handle, so the bytes are copied here, before
    // TIFFClose.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
        picture.icc.assign(static_cast<const std::uint8_t*>(icc), static_cast<const std::uint8_t*>(icc) + iccSize);
    if (picture.bits == 16 && picture.samples == 1) {
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.pixels.resize(static_cast<std::size_t>(width) * height);
        // One scanline is exactly `width` 16-bit values, which holds only because of the format
        // check above; row y therefore starts at element y × width.
        for (std::uint32_t y = 0; y < height; ++y) TIFFReadScanline(tif, picture.pixels.data() + y * width, y);
    }
    TIFFClose(tif);
    return picture;
}

// Brings the printed page into the form readTIFF gives, so compare serves all roads. Another pixel
// format leaves bits at 0 and fails the same assertion as a bad file. The profile stays empty, as
// a bitmap has no file profile to read.
GrayPicture fromBitmap(const imaging::Image& bitmap) {
    GrayPicture picture;
    if (bitmap.format() != imaging::PixelFormat::gray16()) return picture;
    picture.width = bitmap.width();
    picture.height = bitmap.height();
    picture.bits = 16;
    picture.samples = 1;
    for (int y = 0; y < bitmap.height(); ++y)
        picture.pixels.insert(picture.pixels.end(), bitmap.rowAs<std::uint16_t>(y), bitmap.rowAs<std::uint16_t>(y) + bitmap.width());
    return picture;
}

// The picture a road gives and where the source's pixels lie in it.
struct Output {
    // Picture files hold the source alone, at offset 0, 0. On a sheet or printed page it starts at
    // 100, 100, so source column 5 is read at pixel 105.
    GrayPicture picture;
    int left = 0;
    int top = 0;
};

// ---- the correction ----

class NoDelegate : public LinearizationDelegate {
public:
    // The callbacks do nothing because measuredCorrection polls the model's results instead of
    // waiting to be told.
    void linearizedQuadDidUpdate(const std::vector<std::vector<double>>&) override {}
    void correctionCurveDidUpdate() override {}
};

// The correction the linearization model makes of a measured 21-step wedge.
std::vector<double> measuredCorrection() {
    // Runs the real model on a stored measurement and copies out the curve it arrives at. On
    // failure the returned curve is empty, which the caller catches by asserting 256 entries.
    const fs::path wedge = testing_support::fixture("app/linearization/argyll/gray_wedge.ti3");
    MeasurementFile file(wedge, testing_support::readText(wedge));
    NoDelegate delegate;
    // The model is given the address of the delegate, so the delegate is declared first and is
    // destroyed after the model.
    SingleChannelLinearizationModel model(file, CorrectionCurveType::negative, &delegate,
                                          MeasurementDataUsage::Correction);
    model.waitUntilIdle();
    model.updateTargetLab();
    std::vector<double> curve;
    // Polls for up to ten seconds. Each round lets the model's work finish and then runs the event
    // loop, so results delivered through events can arrive before they are looked at.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        model.waitUntilIdle();
        QApplication::processEvents();
        const auto results = model.results();
        // Both the correction and the array inside it are optional, and an empty array does not
        // count either; polling goes on until there are entries.
        if (!results.correctionCurve || !results.correctionCurve->correctionCurveArray) return false;
        curve = *results.correctionCurve->correctionCurveArray;
        return !curve.empty();
    }, 10000));
    return curve;
}

// ---- the roads ----

struct Difference {
    int maximum = 0;
    double mean = 0;
    // Names the first source column with the largest difference, with the value found and the one
    // expected. It stays empty when the match is exact.
    std::string worst;
};

// The order matters: the roads are keys of a sorted map, and the first one present becomes the
// reference the others are compared with.
enum class Road { saveNegative, editedCopy, saveSheet, printedPage };
const char* roadName(Road road) {
    switch (road) {
        case Road::saveNegative: return "Save Negative";
        case Road::editedCopy: return "Export Edited Copy";
        case Road::saveSheet: return "Save Sheet";
        case Road::printedPage: return "printed page";
    }
    return "";
}

// The table in the test fills this by position, so the order of the three flags must not change:
// {…, false, false, true} means mirrored.
struct Correction {
    const char* name;
    std::function<std::vector<double>(const std::vector<double>& measured)> curve;  // empty: straight
    bool positive = false;    // a positive print of a negative-film sheet through its profile
    bool grayPositive = false;  // the gray positive output mode (no correction there)
    // Source column x is then expected at column width − 1 − x, on every road alike.
    bool mirror = false;
};

// Keeps both windows open through a test. The calls build on one another: openWindows, then place
// for a source, configureSheet for a correction, and run for each road. The placed image and the
// window's settings persist between runs, so each step must set or reset whatever an earlier one
// changed.
class TonesAcrossRoads : public PrintLayoutWindow {
protected:
    // Members are initialized in the order they are declared, so panels and prompter must stay
    // above the scoped objects built from them.
    TonesAcrossRoads() : panelFactory(panels.factory()), scopedPrompter(prompter) {}
    // The window is deleted here, while the scripted panels and prompter still exist as members.
    // The QPointer is null if Qt has already destroyed the window, and deleting null does nothing.
    ~TonesAcrossRoads() override { delete negativeWindow; }

    void openWindows() {
        window = openFromMenu();
        ASSERT_NE(window, nullptr);
        controller = controllerOf(window);
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto made = std::make_unique<library_window::DigitalNegativeViewController>();
        // The plain pointer is taken before ownership moves into the window. It is valid only as
        // long as negativeWindow lives.
        negative = made.get();
        negativeWindow = new shell::ControllerWindow(std::move(made));
        negativeWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(negativeWindow));
        // Catches the page on its way to the printer. The image is moved into `printed`, where run
        // looks for it after the print action.
        controller->output().printCompletion = [this](std::optional<imaging::Image> image, const SheetDocument&) {
            printed = std::move(image);
        };
    }
    std::string alertsText() const {
        std::string text;
        for (const auto& alert : prompter.alerts()) text += alert.title + ": " + alert.message + "\n";
        return text;
    }
    SheetCanvas& sheet() { return controller->sheetView()->canvas(); }
    bool waitIdle() {
        return waitFor([&] { return !controller->output().isRendering; });
    }

    // The source alone on a page 10 pt wider and higher than it on every side, at 1 pt = 10 pixels, so the
    // sheet's 720 ppi render places it pixel for pixel 100 pixels in from the page's left and top edges.
    bool place(const Source& source) {
        // Removes the previous source, so that images.front() is the new one everywhere below.
        sheet().document().images.clear();
        sheet().documentDidChange();
        controller->addImageFiles({source.file});
        // Being listed in the document is not enough: the wait also requires the decoded file to
        // be in the cache, since the roads need its pixels.
        if (!waitFor([&] {
                const auto& images = sheet().document().images;
                return images.size() == 1 && controller->cache->peek(images.front().sourceURL.path());
            }))
            return false;
        // Finishes remaining decodes and delivers their events before the layout is set by hand,
        // so that nothing late arrives on top of it.
        controller->cache->drainDecodeQueue();
        QApplication::processEvents();
        SheetLayout& layout = sheet().document().layout;
        // The 4096 × 2 ramp gets a page of 429.6 × 20.2 pt, which at 720 ppi is 4296 × 202 pixels.
        layout.paperSize = {source.width / 10.0 + 20, source.height / 10.0 + 20};
        // The whole page is imageable, so no printer margin can shift the picture from its
        // 100-pixel offset.
        layout.imageableBounds = {0, 0, layout.paperSize.width, layout.paperSize.height};
        // Sixteen bits and γ2.2 gray are what readTIFF accepts and fileValue computes; with
        // another setting the comparison would not apply.
        layout.use16BitOutput = true;
        layout.pixelColorMode = PixelColorMode::grayGamma22;
        PlacedImage& image = sheet().document().images.front();
        // An inset of 10 pt is the 100 pixels that run reports as left and top. The margins are
        // equal on all sides, so it does not matter from which edge y is counted.
        image.frame = PageRect(10, 10, source.width / 10.0, source.height / 10.0);
        image.rotationQuarterTurns = 0;
        sheet().documentDidChange();
        return true;
    }

    // Sets everything a correction controls, including what it does not use, because the same
    // placed image goes through all corrections in turn.
    void configureSheet(const Correction& c, const std::vector<double>& curve) {
        SheetDocument& document = sheet().document();
        document.layout.outputMode = c.grayPositive ? SheetOutputMode::qtrPositive : SheetOutputMode::negativeFilm;
        PlacedImage& image = document.images.front();
        image.mirrorOverride = c.mirror;
        // Both the image's own profile and the sheet's default are cleared. Otherwise the curve of
        // the previous correction could still act on a straight one.
        image.profile.reset();
        document.defaultProfile.reset();
        if (!curve.empty()) {
            TileProfile profile;
            profile.curve = curve;
            profile.name = "wedge";
            // Process kind and curve domain are set together. They decide whether the curve is
            // read at s or at 1 − s, the same choice modelTone makes.
            profile.processKind = c.positive ? ProcessKind::positive : ProcessKind::negative;
            profile.curveDomain = c.positive ? base::CorrectionDomain::positive : base::CorrectionDomain::negative;
            image.profile = profile;
        }
        sheet().documentDidChange();
    }

    // Sends the enter and the drop straight to the image view, in the order a real drag has.
    // sendEvent returns after delivery, so the mime data may live on the stack.
    void dropOnNegativeWindow(const fs::path& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(negative->imageView, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(negative->imageView, &drop);
    }

    // Produces one output and reads it back. An empty optional means the road refused or did not
    // finish; a file that was not written shows up as a picture with bits 0.
    std::optional<Output> run(Road road, const Correction& c, const std::vector<double>& curve, const fs::path& file) {
        switch (road) {
            case Road::saveNegative: {
                negative->setCorrectionCurve(curve.empty() ? std::nullopt : std::optional(curve));
                // A click toggles the box, and its state survives from the previous correction, so
                // it is clicked only when it differs from what is wanted.
                if (negative->mirrorCheckbox->isChecked() != c.mirror)
                    QTest::mouseClick(negative->mirrorCheckbox, Qt::LeftButton);
                // The answer must be queued before the click, because the panel is asked for while
                // the click is being handled. The file is read directly afterwards, without
                // waiting.
                panels.push({.picks = {}, .file = file});
                QTest::mouseClick(negative->saveButton, Qt::LeftButton);
                return Output{readTIFF(file)};
            }
            case Road::editedCopy:
                if (!controller->output().writeEditedCopy(sheet().document().images.front(), file)) return std::nullopt;
                return Output{readTIFF(file), 0, 0};
            case Road::saveSheet: {
                // The panel answers with a name without extension and the file is read with .tiff:
                // for out7.tif the answer is out7 and the file read is out7.tiff.
                panels.push({{}, file.parent_path() / file.stem(), {}});
                QTest::mouseClick(controller->form().saveSheetButton, Qt::LeftButton);
                // The sheet is rendered after the click has returned, so the file is read only
                // once rendering has ended.
                if (!waitIdle()) return std::nullopt;
                return Output{readTIFF(fs::path(file).replace_extension(".tiff")), 100, 100};
            }
            case Road::printedPage: {
                // Forgets the page of an earlier run, which could otherwise pass for this one if
                // printing produced nothing.
                printed.reset();
                controller->performAction("printSheet:", nullptr);
                if (!waitIdle()) return std::nullopt;
                QApplication::processEvents();
                if (!printed) return std::nullopt;
                // A bitmap has no embedded profile for worstLightness to check, so its colour tag
                // is required to be γ2.2 gray here instead.
                if (printed->colorTag().kind() != imaging::ColorTag::Kind::grayGamma22) return std::nullopt;
                return Output{fromBitmap(*printed), 100, 100};
            }
        }
        return std::nullopt;
    }

    platform::ScriptedFormatSavePanels panels;
    platform::ScopedFormatSavePanelFactory panelFactory;
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scopedPrompter;
    QWidget* window = nullptr;
    print_layout_window::SheetLayoutViewController* controller = nullptr;
    library_window::DigitalNegativeViewController* negative = nullptr;
    QPointer<QWidget> negativeWindow;
    std::optional<imaging::Image> printed;
};

// The model's tone of source column x, as an sRGB-encoded value.
double modelTone(const Source& source, const Correction& c, const std::vector<double>& curve, int x) {
    const double s = source.s[static_cast<std::size_t>(x)];
    // This mode applies no correction, so the curve is ignored and the source tone is the result.
    if (c.grayPositive) return s;
    // For s = 0.46 a straight negative gives 0.54; a corrected one reads the curve at 0.54, and a
    // corrected positive reads it at 0.46.
    return curveAt(curve, c.positive ? s : 1 - s);
}

// The differences of the source's area of a picture from the model, in 16-bit codes.
Difference compare(const Output& out, const Source& source, const Correction& c, const std::vector<double>& curve) {
    Difference d;
    long long total = 0, count = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            // Only the place of reading is mirrored; the expected value still belongs to source
            // column x. In a 4096-column ramp, column 0 is read at 4095.
            const int column = c.mirror ? source.width - 1 - x : x;
            const auto expected = std::lround(fileValue(modelTone(source, c, curve, x)) * 65535);
            const int got = out.picture.at(out.left + column, out.top + y);
            const int difference = static_cast<int>(std::abs(got - expected));
            total += difference;
            ++count;
            if (difference > d.maximum) {
                d.maximum = difference;
                d.worst = "column " + std::to_string(x) + ": " + std::to_string(got) + " for " + std::to_string(expected);
            }
        }
    }
    d.mean = count ? static_cast<double>(total) / static_cast<double>(count) : 0;
    return d;
}

// The lightness the file's own profile gives its values, against the model's, at every 16th column.
double worstLightness(const Output& out, const Source& source, const Correction& c, const std::vector<double>& curve) {
    // A profile that cannot be opened returns 100, far above the 0.5 the test allows, so failure
    // needs no separate signal.
    cmsHPROFILE profile = cmsOpenProfileFromMem(out.picture.icc.data(), static_cast<cmsUInt32Number>(out.picture.icc.size()));
    if (!profile) return 100;
    // Remains 100 unless a gray profile and a working transform are found, so a file with an RGB
    // profile fails as well.
    double worst = 100;
    if (cmsGetColorSpace(profile) == cmsSigGrayData) {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        // Relative colorimetric maps the profile's white to L* 100, which is also where the model
        // puts 1. Optimization is off so that the result follows the profile's curve and not a
        // precalculated table.
        cmsHTRANSFORM transform = cmsCreateTransform(profile, TYPE_GRAY_16, lab, TYPE_Lab_DBL,
                                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        if (transform) {
            worst = 0;
            for (int x = 0; x < source.width; x += 16) {
                const int column = c.mirror ? source.width - 1 - x : x;
                // The top row is enough here, because compare has already checked every row
                // against the same values.
                const std::uint16_t value = out.picture.at(out.left + column, out.top);
                cmsCIELab result{};
                cmsDoTransform(transform, &value, &result, 1);
                const double model = lightness(srgbDecode(unit(modelTone(source, c, curve, x))));
                worst = std::max(worst, std::abs(result.L - model));
            }
            cmsDeleteTransform(transform);
        }
        cmsCloseProfile(lab);
    }
    cmsCloseProfile(profile);
    return worst;
}

// Every source kind, every correction, every road: within 3 codes of the model and of one another, and every
// gray file's embedded profile gives the model's lightness within 0.5 L*.
TEST_F(TonesAcrossRoads, EveryRoadGivesTheModelsTones) {
    openWindows();
    const std::vector<double> measured = measuredCorrection();
    // The reversed copy inherits this length, and the flat curve is written with the same 256
    // entries.
    ASSERT_EQ(measured.size(), 256u);

    const fs::path in = folder.path() / "sources";
    fs::create_directories(in);
    const auto gamma22 = [](double v) { return std::pow(v, 2.2); };
    // Each source is paired with the function that decodes its own tag, so a road that ignores a
    // profile shows up as a tone error.
    const std::vector<Source> sources = {
        grayRamp(in, "gray gamma 2.2", imaging::ColorTag::grayGamma22(), true, gamma22),
        grayRamp(in, "untagged gray", imaging::ColorTag::grayGamma22(), false, gamma22),
        grayRamp(in, "gray with a gamma 1.8 profile", imaging::ColorTag::icc(testing_support::grayProfileBytes(1.8)), true,
                 [](double v) { return std::pow(v, 1.8); }),
        rgbRamp(in, "8-bit sRGB", imaging::ColorTag::sRGB(), srgbDecode),
        rgbRamp(in, "8-bit wide-gamut RGB", imaging::ColorTag::icc(wideRGBProfile()),
                [](double v) { return std::pow(v, wideGamma); }),
        grayRamp(in, "one pixel", imaging::ColorTag::grayGamma22(), true, gamma22, std::uint16_t{30000}),
    };
    const auto none = [](const std::vector<double>&) { return std::vector<double>{}; };
    const auto asMeasured = [](const std::vector<double>& m) { return m; };
    // The flat curve makes every column 0.4, about 0.3995 in the file. The reversed one falls
    // where the measured one rises, so a road that assumes rising curves fails.
    const Correction corrections[] = {
        {"straight negative", none},
        {"corrected negative", asMeasured},
        {"corrected negative, mirrored", asMeasured, false, false, true},
        {"flat correction", [](const std::vector<double>&) { return std::vector<double>(256, 40.0); }},
        {"decreasing correction",
         [](const std::vector<double>& m) { return std::vector<double>(m.rbegin(), m.rend()); }},
        {"corrected positive", asMeasured, true},
        {"gray positive, mirrored", none, false, true, true},
    };

    // Counts up over all runs, so every output has its own name and an earlier file can never be
    // read in place of a missing one.
    int file = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_TRUE(place(source));
        dropOnNegativeWindow(source.file);
        ASSERT_TRUE(negative->opened.source);
        for (const Correction& c : corrections) {
            SCOPED_TRACE(c.name);
            const std::vector<double> curve = c.curve(measured);
            configureSheet(c, curve);
            std::map<Road, Output> outputs;
            for (const Road road : {Road::saveNegative, Road::editedCopy, Road::saveSheet, Road::printedPage}) {
                // The window makes negatives only.
                if (road == Road::saveNegative && (c.positive || c.grayPositive)) continue;
                SCOPED_TRACE(roadName(road));
                const fs::path path = folder.path() / ("out" + std::to_string(++file) + ".tif");
                const auto output = run(road, c, curve, path);
                // The order of these checks matters: an output exists, has the right format, and
                // is large enough. Only then may compare index its pixels.
                ASSERT_TRUE(output);
                ASSERT_EQ(output->picture.bits, 16) << alertsText();
                ASSERT_EQ(output->picture.samples, 1);
                ASSERT_GE(output->picture.width, output->left + source.width);
                ASSERT_GE(output->picture.height, output->top + source.height);
                const Difference d = compare(*output, source, c, curve);
                std::printf("tones: %s | %s | %s: max %d, mean %.2f\n", source.name.c_str(), c.name, roadName(road),
                            d.maximum, d.mean);
                EXPECT_LE(d.maximum, 3) << d.worst;
                if (road != Road::printedPage) {
                    ASSERT_FALSE(output->picture.icc.empty()) << "the file says what its values are";
                    EXPECT_LE(worstLightness(*output, source, c, curve), 0.5);
                }
                outputs.emplace(road, *output);
            }
            // The roads agree with one another as well as with the model.
            const Output& reference = outputs.begin()->second;
            // The first entry is Save Negative where it ran, otherwise Export Edited Copy.
            // Mirroring needs no handling because it is the same for all roads of one correction.
            for (const auto& [road, output] : outputs) {
                int worst = 0;
                for (int y = 0; y < source.height; ++y)
                    for (int x = 0; x < source.width; ++x)
                        worst = std::max(worst, std::abs(output.picture.at(output.left + x, output.top + y) -
                                                         reference.picture.at(reference.left + x, reference.top + y)));
                // Stricter than the check against the model: two roads each 3 codes off in
                // opposite directions would be 6 apart and fail here.
                EXPECT_LE(worst, 3) << roadName(road) << " against " << roadName(outputs.begin()->first);
            }
        }
    }
    EXPECT_TRUE(prompter.alerts().empty());
}

// A source whose embedded profile Little CMS cannot open: every road says so and writes nothing.
TEST_F(TonesAcrossRoads, AnUnreadableProfileWritesNothing) {
    openWindows();
    // A profile header announcing gray that is no profile (no "acsp" signature).
    std::vector<std::uint8_t> broken(200, 0x5A);
    // Bytes 16 to 19 of an ICC header name the colour space. The signature at byte 36 keeps the
    // filler value, so Little CMS rejects the profile.
    std::memcpy(broken.data() + 16, "GRAY", 4);
    const Source source =
        grayRamp(folder.path(), "unreadable profile", imaging::ColorTag::icc(broken), true, [](double v) { return v; });

    dropOnNegativeWindow(source.file);
    // Opening succeeds in spite of the profile; the refusal is expected only when the negative is
    // to be made.
    ASSERT_TRUE(negative->opened.source);
    const fs::path saved = folder.path() / "negative.tif";
    // A panel answer is queued even though none should be used, so the empty record below shows
    // that the panel was not asked for.
    panels.push({.picks = {}, .file = saved});
    QTest::mouseClick(negative->saveButton, Qt::LeftButton);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts().back().title, "Could not save file");
    EXPECT_NE(prompter.alerts().back().message.find("unreadable profile.tif"), std::string::npos)
        << prompter.alerts().back().message;
    EXPECT_TRUE(panels.records().empty()) << "no panel for a negative that cannot be made";
    EXPECT_FALSE(fs::exists(saved));

    // The print layout window places it, but cannot make its edited copy.
    ASSERT_TRUE(place(source));
    const fs::path copy = folder.path() / "copy.tif";
    EXPECT_FALSE(controller->output().writeEditedCopy(sheet().document().images.front(), copy));
    EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
