// Opening large scans in the image windows and saving from their files: the memory an opened scan costs (the
// process's resident size read before and after), the negative streamed from the file (the bytes of the
// whole-image road, the same on one thread as on many), a save cancelled at any moment (the older file stays),
// a source deleted or replaced after it was opened, and the window's background save cancelled from its
// progress dialog.
#include "app/library_window/image_windows.h"

#include "app/library/image_window_logic.h"
#include "app/shell/view_controllers.h"
#include "file_drops.h"
#include "platform/files.h"
#include "platform/format_save_panel.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/prompter.h"
#include "support/test_support.h"
#include "support/top_level_windows.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace color;
using namespace sheet;

namespace {

namespace fs = std::filesystem;
using namespace library;
using library_window::DigitalNegativeViewController;
using ::testing::HasSubstr;

// A scan of a negative: a smooth ramp with grain, rendered band by band so that writing it never holds it whole.
class ScanRows final : public imaging::BandSource {
public:
    ScanRows(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    imaging::PixelFormat format() const override { return imaging::PixelFormat::gray16(); }
    imaging::ColorTag colorTag() const override { return imaging::ColorTag::grayGamma22(); }
    std::optional<imaging::Resolution> resolution() const override { return imaging::Resolution{300, 300}; }
    // Each pixel depends only on its absolute column and row, y0 + r, so the scan has the same
    // pixels however the writer cuts it into bands.
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        for (int r = 0; r < rowCount; ++r) {
            auto* row = reinterpret_cast<std::uint16_t*>(destination.row(r));
            const auto y = static_cast<std::uint32_t>(y0 + r);
            for (int x = 0; x < width_; ++x) {
                // The unsigned product wraps, which is well defined, and the shift keeps the top 8
                // bits, so grain lies in 0 to 255. At x = 1, y = 0 the product is 0x9E3779B1 and
                // the grain 0x9E, or 158.
                const std::uint32_t grain = ((static_cast<std::uint32_t>(x) * 2654435761u) ^ (y * 40503u)) >> 24;
                // The largest x + y is width + height - 2, so ramp ends at 65279 and, with 255 of
                // grain, a pixel is at most 65534 and fits 16 bits. For 8000 × 8000 the product
                // peaks at 15998 × 65279, about 1.04 billion, within 32 bits. A 1 × 1 scan would
                // divide by zero.
                const std::uint32_t ramp = (static_cast<std::uint32_t>(x) + y) * 65279u /
                                           static_cast<std::uint32_t>(width_ + height_ - 2);
                row[x] = static_cast<std::uint16_t>(ramp + grain);
            }
        }
        return imaging::success();
    }

private:
    int width_, height_;
};

void writeScan(const fs::path& file, int width, int height) {
    ASSERT_TRUE(imaging::writeTIFF(file, ScanRows(width, height)));
}

// A file that cannot be opened gives an empty string, the same as an empty file, so callers that
// compare two results have to rule out empty ones first.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The second field of statm is the resident size in pages. With 4096-byte pages, 25600 of them
// make 100 MiB. When the file can't be opened or parsed the result is 0.
double residentMiB() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (file) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The inner points lie below the straight 0, 20, 40, 60, 80, 100, so this curve is not the
// identity.
const std::vector<double> curve = {0, 10, 25, 45, 70, 100};

class ImageWindowSaving : public ::testing::Test {
protected:
    // One large scan for the suite: 8000 × 8000 16-bit gray, 122 MiB of pixels.
    static void SetUpTestSuite() {
        // The folder has to exist before the next line, because large() dereferences folder_.
        folder_ = new platform::TemporaryDirectory("image-window-saving");
        writeScan(large(), largeSide, largeSide);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static constexpr int largeSide = 8000;
    static fs::path large() { return folder_->path() / "large scan.tif"; }

    // The destructor body runs before the members are destroyed, so the windows go while the
    // prompter, the panels and the home folder still exist.
    ~ImageWindowSaving() override { testing_support::deleteTopLevelWindows(); }

    fs::path file(const std::string& name) const { return home.home() / name; }
    // Returns a value, so it can't use ASSERT: a failed open is recorded and an empty
    // PreviewedImage comes back, which leaves the caller running.
    PreviewedImage opened(const fs::path& scan) {
        std::optional<PreviewedImage> previewed = previewFile(scan);
        EXPECT_TRUE(previewed) << scan;
        return previewed ? *previewed : PreviewedImage{};
    }
    // What Save Negative wrote before it streamed: the whole file read, then the same negative.
    std::string wholeImageNegative(const fs::path& scan, const fs::path& out) {
        auto image = imaging::readImageFile(scan);
        EXPECT_TRUE(image);
        if (!image) return {};
        // The flag and the curve must be the ones the streaming test passes to
        // saveNegativeFromSource, since the two files are compared byte for byte.
        auto negative = negativeForSaving(renderer, std::make_shared<const imaging::Image>(std::move(*image)), true,
                                          curve, scan.filename().string());
        EXPECT_TRUE(negative);
        if (!negative) return {};
        EXPECT_TRUE(NegativeExporter().writeFile(**negative, out, NegativeFileFormat::tiff16));
        return bytesOf(out);
    }

    static inline platform::TemporaryDirectory* folder_ = nullptr;
    testing_support::IsolatedHome home;
    platform::ScriptedPrompter prompter;
    // Declared after the prompter it refers to, so it is destroyed first; the panel factory below
    // keeps the same order with panels.
    platform::ScopedPrompter scopedPrompter{prompter};
    platform::ScriptedFormatSavePanels panels;
    platform::ScopedFormatSavePanelFactory scopedPanels{panels.factory()};
    DigitalNegativeRenderer renderer;
};

TEST_F(ImageWindowSaving, OpeningALargeScanCostsAPreviewNotTheScan) {
    // Hands free heap pages back to the system, here and again before the second reading, so the
    // difference counts memory still held rather than buffers already freed.
    malloc_trim(0);
    const double before = residentMiB();
    // Stays alive past the second reading, so the preview it holds is part of the measured growth.
    const PreviewedImage scan = opened(large());
    malloc_trim(0);
    const double after = residentMiB();
    ASSERT_TRUE(scan.preview);
    EXPECT_EQ(scan.width, largeSide);
    EXPECT_EQ(scan.height, largeSide);
    EXPECT_EQ(std::max(scan.preview->width(), scan.preview->height()), previewLongestSide);
    EXPECT_FALSE(scan.source.pixels) << "the full picture stays in its file";
    // The scan's own pixels are 122 MiB, its sRGB copy 366 MiB; the preview is 2.4 MiB.
    EXPECT_LT(after - before, 40.0) << before << " MiB before, " << after << " MiB after";
}

TEST_F(ImageWindowSaving, TheNegativeStreamedFromTheFileIsTheWholeImagesOnAnyThreadCount) {
    const fs::path scan = file("scan.tif");
    writeScan(scan, 1500, 1100);
    const std::string whole = wholeImageNegative(scan, file("whole.tif"));
    // Two unreadable files would both give empty strings and compare equal below.
    ASSERT_FALSE(whole.empty());
    const PreviewedImage opened = this->opened(scan);
    // The thread count is a setting outside the fixture, so it is kept here and put back after the
    // loop for the tests that follow.
    const int threads = imaging::imagingThreadCount();
    for (const int count : {1, 3, 8}) {
        SCOPED_TRACE(count);
        imaging::setImagingThreadCount(count);
        const fs::path out = file("streamed " + std::to_string(count) + ".tif");
        std::vector<double> fractions;
        const auto status = saveNegativeFromSource(renderer, opened.source, true, curve, out,
                                                   NegativeFileFormat::tiff16,
                                                   [&](double f) { fractions.push_back(f); });
        ASSERT_TRUE(status) << status.error().message;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print two files of over 3 MB
        // each.
        EXPECT_TRUE(bytesOf(out) == whole) << "the same bytes as the whole image gave";
        ASSERT_FALSE(fractions.empty());
        // Equal neighbours pass: progress may repeat a fraction but not go back.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
    imaging::setImagingThreadCount(threads);
}

// Cancelled before the first band, in the middle, and after the last band before the file is put in place.
TEST_F(ImageWindowSaving, ACancelledSaveLeavesTheOlderFileAndNothingElse) {
    const fs::path scan = file("scan.tif");
    writeScan(scan, 1200, 2600);
    const PreviewedImage opened = this->opened(scan);
    // The output gets a folder of its own because the entry count below must not include scan.tif,
    // which lies in the home folder.
    const fs::path out = home.home() / "out" / "negative.tif";
    fs::create_directories(out.parent_path());
    testing_support::writeText(out, "the older negative");
    for (const double at : {0.0, 0.3, 0.7, 1.0}) {
        SCOPED_TRACE(at);
        // A new token for each pass, so that the cancel of one pass does not carry over into the
        // next.
        auto token = std::make_shared<imaging::RenderCancellation>();
        imaging::RenderCancellation::Scope scope(token);
        if (at == 0.0) token->cancel();
        const auto status = saveNegativeFromSource(renderer, opened.source, false, curve, out,
                                                   NegativeFileFormat::tiff16, [&](double f) {
                                                       // Cancels at the first report that reaches the mark.
                                                       // With 0.3, reports of 0.1 and 0.2 would pass and
                                                       // one of 0.4 would cancel.
                                                       if (f >= at) token->cancel();
                                                   });
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().code, imaging::ImagingErrorCode::cancelled) << status.error().message;
        EXPECT_EQ(bytesOf(out), "the older negative");
        // Counts the directory's entries; the one allowed is negative.tif itself.
        EXPECT_EQ(std::distance(fs::directory_iterator(out.parent_path()), fs::directory_iterator()), 1)
            << "no temporary file is left beside it";
    }
}

TEST_F(ImageWindowSaving, ASourceGoneOrChangedSinceItWasOpenedIsToldAndNothingIsWritten) {
    struct Case {
        // The name labels the trace and also prefixes the file names, so each case works on files
        // of its own, such as "deleted scan.tif".
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* told;
    };
    const Case cases[] = {
        {"deleted", [](const fs::path& scan) { fs::remove(scan); }, "is no longer where it was opened"},
        {"replaced",
         [](const fs::path& scan) {
             writeScan(scan, 700, 500);
             // Moves the modification time on by five seconds, so it differs even if the rewrite
             // falls within the same tick of a coarse file clock.
             fs::last_write_time(scan, fs::last_write_time(scan) + std::chrono::seconds(5));
         },
         "has changed since it was opened"},
        {"moved away", [](const fs::path& scan) { fs::rename(scan, fs::path(scan) += ".moved"); },
         "is no longer where it was opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scan = file(std::string(c.name) + " scan.tif");
        writeScan(scan, 600, 400);
        // Opened before the change, since the save is to notice a difference from the file as it
        // was at this moment.
        const PreviewedImage opened = this->opened(scan);
        c.change(scan);
        const fs::path out = file(std::string(c.name) + " negative.tif");
        const auto status =
            saveNegativeFromSource(renderer, opened.source, false, curve, out, NegativeFileFormat::tiff16);
        ASSERT_FALSE(status);
        EXPECT_THAT(status.error().message, HasSubstr("\"" + scan.filename().string() + "\" "));
        EXPECT_THAT(status.error().message, HasSubstr(c.told));
        EXPECT_FALSE(fs::exists(out));
    }
}

// ---- the window ----

using library_test::dropFile;

QProgressDialog* visibleProgressDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The cast is null for other kinds of widget, and a dialog that still exists but is hidden
        // is passed over.
        auto* dialog = qobject_cast<QProgressDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

DigitalNegativeViewController& openNegativeWindow() {
    auto controller = std::make_unique<DigitalNegativeViewController>();
    controller->setCorrectionCurve(curve);
    // The reference is taken before the controller moves into the window, which owns it from then
    // on. The window has no parent; the fixture's destructor deletes it, and the reference is good
    // until then.
    DigitalNegativeViewController& made = *controller;
    auto* window = new shell::ControllerWindow(std::move(controller));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return made;
}

// The save runs while the window's events go on: its progress dialog shows, and its Cancel keeps the older file.
TEST_F(ImageWindowSaving, TheWindowSavesInTheBackgroundAndCancelKeepsTheOlderFile) {
    auto& negative = openNegativeWindow();
    dropFile(*negative.imageView, large());
    ASSERT_TRUE(negative.opened.source);
    EXPECT_EQ(negative.opened.imageSize, QSize(largeSide, largeSide));
    EXPECT_LE(negative.opened.previewCIImage->width(), previewLongestSide);

    const fs::path out = file("negative.tif");
    testing_support::writeText(out, "the older negative");
    // The answer is queued before the click, because the panel is asked while the click is
    // handled.
    panels.push({.picks = {}, .file = out});
    bool cancelled = false;
    // The click on Save comes back only when the save is over, so the Cancel press has to come
    // from a timer that fires while the click is still being handled.
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QProgressDialog* dialog = visibleProgressDialog();
        if (!dialog || cancelled) return;
        auto* cancel = dialog->findChild<QPushButton*>();
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->accessibleName(), "Cancel");
        // Set before the click, so a further tick that arrives during it or after it does not
        // press again.
        cancelled = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    watcher.start();
    QTest::mouseClick(negative.saveButton, Qt::LeftButton);
    watcher.stop();
    EXPECT_TRUE(cancelled) << "the progress dialog showed while the negative was written";
    EXPECT_EQ(bytesOf(out), "the older negative");
    EXPECT_TRUE(prompter.alerts().empty()) << "a cancel is no failure";
    EXPECT_EQ(visibleProgressDialog(), nullptr);
}

TEST_F(ImageWindowSaving, TheWindowTellsASourceDeletedBeforeSaveNegative) {
    const fs::path scan = file("wedge.tif");
    writeScan(scan, 900, 600);
    auto& negative = openNegativeWindow();
    dropFile(*negative.imageView, scan);
    ASSERT_TRUE(negative.opened.source);
    // Deleted after the drop: the window still has its preview, but the full picture has to come
    // from the file.
    fs::remove(scan);
    const fs::path out = file("negative.tif");
    panels.push({.picks = {}, .file = out});
    QTest::mouseClick(negative.saveButton, Qt::LeftButton);
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts()[0].title, "Could not save file");
    EXPECT_THAT(prompter.alerts()[0].message, HasSubstr("\"wedge.tif\" is no longer where it was opened"));
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
