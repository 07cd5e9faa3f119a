// Painting the sheet canvas, each against a baseline in the same run:
// - one tile preview of a 1600 × 1067 picture made afresh (the cache emptied first) in correctedNegative mode,
//   against rendering the same negative recipe of the same preview (preview_corrected_vs_render, target
//   <= 1.3), and in finalSoftProof mode against a plain Little CMS proofing transform of the same RGBA pixels
//   on the same imaging threads
//   (preview_proof_vs_lcms, target <= 1.3); the milliseconds of each preview are reported too, since previews
//   are made on the main thread;
// - a full paint of 30 cached tiles with trim and registration marks, labels, grid and rulers through the Qt
//   painter, against drawing the 30 pictures alone into the same rectangles (paint_vs_images, target <= 1.5).
#include "app/color/digital_negative_renderer.h"
#include "app/print_layout_window/qt_canvas_painter.h"
#include "app/sheet/sheet_canvas.h"

#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/qt/qimage_bridge.h"

#include "bench/qt_application.h"
#include "bench/targets.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

using namespace color;
using namespace sheet;

namespace {

using Clock = std::chrono::steady_clock;

// Returns fractional milliseconds, so the averages taken from it keep their sub-millisecond part.
// The steady clock cannot jump backwards between the start and the reading.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A host with a constant size and scale 1.0, no screen and no clip view. Redraw and resize
// requests are dropped, so painting happens only where a benchmark calls the canvas itself.
class FixedHost final : public SheetCanvasHost {
public:
    explicit FixedHost(PageSize size) : size_(size) {}
    PageSize boundsSize() const override { return size_; }
    std::optional<double> windowBackingScaleFactor() const override { return 1.0; }
    std::optional<Screen> screen() const override { return std::nullopt; }
    std::optional<PageSize> clipViewSize() const override { return std::nullopt; }
    void setFrameSize(PageSize) override {}
    void setNeedsDisplay() override {}
    void setNeedsDisplayInRect(const PageRect&) override {}
    platform::UndoManager* undoManager() override { return nullptr; }
    bool isKeyFocus() const override { return false; }
    void eyedropperTrackingChanged(bool) override {}

private:
    PageSize size_;
};

// A colourful 1600 × 1067 sRGB picture in a TIFF, decoded through the canvas's cache.
std::filesystem::path writeSource(const std::filesystem::path& folder) {
    auto image = imaging::Image::create(1600, 1067, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
    for (int y = 0; y < 1067; ++y) {
        auto* row = image->rowAs<std::uint8_t>(y);
        for (int x = 0; x < 1600; ++x) {
            // Red and green are full ramps: x = 0 gives 0 and x = 1599 gives 255, with 1066 doing
            // the same for the rows. Blue wraps instead, so x = 200, y = 100 gives 300 % 256 = 44
            // and the picture carries sharp diagonal edges as well as smooth ramps.
            row[3 * x] = std::uint8_t(x * 255 / 1599);
            row[3 * x + 1] = std::uint8_t(y * 255 / 1066);
            row[3 * x + 2] = std::uint8_t((x + y) % 256);
        }
    }
    const auto path = folder / "source.tif";
    // There is no benchmark state here to report a failure through, and nothing could be measured
    // without the picture, so the run ends.
    if (!imaging::writeTIFF(path, *image)) std::abort();
    return path;
}

std::filesystem::path writePrinterProfile(const std::filesystem::path& folder) {
    const cmsCIExyY white{0.3457, 0.3585, 1};
    const cmsCIExyYTRIPLE primaries{{0.60, 0.33, 1}, {0.32, 0.55, 1}, {0.16, 0.10, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // All three channels share one curve. The profile keeps its own copy, so the curve is freed
    // once, after the profile has been created.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    const auto path = folder / "printer.icc";
    cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    return path;
}

// Each pass times four loops in turn: corrected preview, bare negative render, proof preview, bare
// Little CMS. Decoding, transform building and pixel repacking stay outside the timed stretches.
void BM_SheetCanvasPreview(benchmark::State& state) {
    platform::TemporaryDirectory folder("canvas-preview-bench");
    const auto source = writeSource(folder.path());
    const auto printer = writePrinterProfile(folder.path());
    SheetCanvas canvas;
    FixedHost host({660, 840});
    canvas.setHost(&host);
    PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(source)};
    image.frame = PageRect(50, 50, 300, 200);
    canvas.setImages({image});
    // The picture is decoded here, before any clock starts. Both baselines read this entry's
    // preview, so they work on the same pixels as the canvas.
    const SourceImageCache::Entry entry = *canvas.cache->entry(source);
    // One curve serves both the canvas's default profile and the bare renderer. Changing it for
    // one side only would make the ratio compare different work.
    const std::vector<double> curve{0, 8, 20, 35, 52, 70, 100};
    canvas.document().defaultProfile = TileProfile{.curve = curve, .name = "curve"};
    constexpr int rounds = 5;

    for (auto _ : state) {
        // correctedNegative against the same negative recipe rendered alone.
        canvas.previewMode = SheetPreviewMode::correctedNegative;
        auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            // Emptied inside the loop because otherwise rounds 2 to 5 could be answered from the
            // cache and the average would fall far below the cost of making a preview.
            canvas.editedPreviewCache.clear();
            benchmark::DoNotOptimize(canvas.previewImage(image, entry));
        }
        const double corrected = millisecondsSince(start) / rounds;
        DigitalNegativeRenderer renderer;
        start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            auto rendered = imaging::renderImage(*renderer.renderNegative(entry.preview, true, curve));
            benchmark::DoNotOptimize(rendered.ok());
        }
        const double render = millisecondsSince(start) / rounds;

        // finalSoftProof against Little CMS alone on the same RGBA pixels.
        SheetLayout& layout = canvas.document().layout;
        layout.outputMode = SheetOutputMode::positivePrint;
        layout.pixelColorMode = PixelColorMode::appManagedRGB;
        layout.colorProfilePath = printer.string();
        canvas.previewMode = SheetPreviewMode::finalSoftProof;
        canvas.editedPreviewCache.clear();
        benchmark::DoNotOptimize(canvas.previewImage(image, entry));  // builds the transform once
        start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            canvas.editedPreviewCache.clear();
            benchmark::DoNotOptimize(canvas.previewImage(image, entry));
        }
        const double proof = millisecondsSince(start) / rounds;
        // The loop body runs again on the same canvas. Without these two lines the next corrected
        // timing would start under the positive print and managed RGB settings left by the proof.
        layout.outputMode = SheetOutputMode::negativeFilm;
        layout.pixelColorMode = PixelColorMode::grayGamma22;

        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE printerProfile = cmsOpenProfileFromFile(printer.c_str(), "r");
        // Simulates the printer profile on the way from sRGB back to sRGB. The soft-proofing flag
        // is essential: without it Little CMS ignores the printer profile and builds a plain sRGB
        // to sRGB transform. The copy-alpha flag carries the fourth byte across to the output.
        cmsHTRANSFORM transform = cmsCreateProofingTransform(
            srgb, TYPE_RGBA_8, srgb, TYPE_RGBA_8, printerProfile, INTENT_RELATIVE_COLORIMETRIC,
            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING | cmsFLAGS_COPY_ALPHA | cmsFLAGS_BLACKPOINTCOMPENSATION);
        const int w = entry.preview->width(), h = entry.preview->height();
        // Filling with 255 makes every pixel opaque, as the copy below writes only the first three
        // bytes of each. The width is widened before multiplying so the size is not computed in
        // int.
        std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 255), out(rgba.size());
        // Repacks three bytes per pixel into four. With w = 1000, the pixel x = 5, y = 2 is read
        // at byte 15 of its row and written at (2000 + 5) * 4 = 8020.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::copy_n(entry.preview->rowAs<std::uint8_t>(y) + 3 * x, 3, &rgba[(std::size_t(y) * w + x) * 4]);
        // Restarted only now, so that building the transform and repacking are not charged to the
        // baseline, just as the proof preview had its transform built before timing.
        start = Clock::now();
        // The preview converts its rows on the imaging threads; so does the baseline, one band of rows a task.
        const std::size_t rowBytes = std::size_t(w) * 4;
        for (int i = 0; i < rounds; ++i) {
            // Bands cover separate rows, so tasks never write the same output bytes. Offsets are
            // in bytes but the transform's last argument counts pixels: 16 rows of 1000 pixels
            // pass 16000, not 64000.
            imaging::parallelForRows(h, imaging::rowsPerTask(rowBytes, 64 * 1024), [&](int begin, int end) {
                cmsDoTransform(transform, rgba.data() + rowBytes * std::size_t(begin),
                               out.data() + rowBytes * std::size_t(begin),
                               cmsUInt32Number(w) * cmsUInt32Number(end - begin));
            });
        }
        const double lcms = millisecondsSince(start) / rounds;
        benchmark::DoNotOptimize(out.data());
        cmsDeleteTransform(transform);
        cmsCloseProfile(printerProfile);
        cmsCloseProfile(srgb);

        // Counters are assigned, not summed, so the figures of the last pass are the ones
        // reported. A preview of 13 ms against a render of 10 ms gives 1.3, exactly on the target.
        state.counters["preview_corrected_ms"] = corrected;
        state.counters["preview_corrected_vs_render"] = corrected / render;
        state.counters["preview_proof_ms"] = proof;
        state.counters["preview_proof_vs_lcms"] = proof / lcms;
    }
    state.counters["threads"] = imaging::imagingThreadCount();
    bench::targetAtMost(state, "preview_corrected_vs_render", 1.3);
    bench::targetAtMost(state, "preview_proof_vs_lcms", 1.3);
}
// The pass count is fixed because each pass already averages its own rounds. The benchmark's
// overall time includes the baselines and setup, so the counters carry the result.
BENCHMARK(BM_SheetCanvasPreview)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SheetCanvasPaint(benchmark::State& state) {
    // Qt needs its application object before fonts and text can be used, and the paint draws
    // labels.
    bench::qtApplication();
    platform::TemporaryDirectory folder("canvas-paint-bench");
    const auto source = writeSource(folder.path());
    const PageSize view{1200, 1500};
    SheetCanvas canvas;
    FixedHost host(view);
    canvas.setHost(&host);
    std::vector<PlacedImage> images;
    for (int i = 0; i < 30; ++i) {
        PlacedImage image{.id = UUID::random(), .sourceURL = FileURL(source)};
        // Five columns by six rows: i = 7 is column 2, row 1, at x = 258, y = 154. The integer
        // division i / 5 picks the row. Steps of 114 and 124 against a 96 by 64 frame leave gaps
        // of 18 and 60 for the marks and labels.
        image.frame = PageRect(30 + (i % 5) * 114.0, 30 + (i / 5) * 124.0, 96, 64);
        image.markStyle = i % 2 ? TrimMarkStyle::crosshair : TrimMarkStyle::line;
        image.margins = {4, 4, 4, 4};
        images.push_back(std::move(image));
    }
    canvas.setImages(images);
    // Loads the entry up front, so decoding stays out of the timings and the later peek, which is
    // dereferenced unchecked, has something to find.
    canvas.cache->entry(source);
    canvas.document().layout.showProfileLabels = true;
    canvas.document().layout.showRegistrationMarks = true;
    canvas.showRulerGuides = true;
    canvas.previewMode = SheetPreviewMode::negative;
    QImage target(int(view.width), int(view.height), QImage::Format_ARGB32_Premultiplied);
    const PageRect all(0, 0, view.width, view.height);
    // Declared outside the lambda so that it outlives the painter object, which is rebuilt on
    // every paint.
    print_layout_window::QtCanvasPainter::ShadowCache shadows;
    const auto paint = [&] {
        // Declared before the canvas painter that uses it, and so destroyed after it. Its
        // destruction ends painting on the target, which must happen before another painter opens
        // the same image.
        QPainter painter(&target);
        print_layout_window::QtCanvasPainter drawing(painter, view.height, QPalette(), &shadows);
        canvas.draw(all, all, drawing);
    };
    paint();  // fills the preview cache

    // The baseline: the same cached pictures drawn into the same rectangles.
    std::vector<std::pair<QImage, QRectF>> pictures;
    const auto entry = *canvas.cache->peek(source);
    for (const PlacedImage& image : canvas.document().images) {
        // Relies on the warm-up paint having cached a preview for every image; at() throws if one
        // is missing.
        const auto& cached = canvas.editedPreviewCache.at(image.id).image;
        const PageRect c = SheetCanvas::contentRect(image, entry, canvas.sheetTransform());
        // Canvas y grows upwards and Qt's downwards, so the top edge is the height minus maxY. In
        // the 1500-high view, content from y = 100 to 160 lands at top 1340 with height 60.
        pictures.emplace_back(qt::wrapAsQImage(cached->view(), cached->colorTag()),
                              QRectF(c.minX(), view.height - c.maxY(), c.width(), c.height()));
    }
    constexpr int rounds = 10;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            QPainter painter(&target);
            // Smooth scaling keeps the baseline honest: with Qt's default nearest-pixel sampling
            // it would be cheaper and the ratio would rise for no fault of the canvas.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            for (const auto& [picture, rect] : pictures) painter.drawImage(rect, picture);
        }
        const double alone = millisecondsSince(start) / rounds;
        start = Clock::now();
        // Each call reuses the previews cached by the warm-up, so the difference from the baseline
        // is the marks, labels, rulers and the canvas's own bookkeeping.
        for (int i = 0; i < rounds; ++i) paint();
        const double full = millisecondsSince(start) / rounds;
        state.counters["paint_ms"] = full;
        state.counters["images_ms"] = alone;
        state.counters["paint_vs_images"] = full / alone;
    }
    state.counters["threads"] = 1;
    bench::targetAtMost(state, "paint_vs_images", 1.5);
}
BENCHMARK(BM_SheetCanvasPaint)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
