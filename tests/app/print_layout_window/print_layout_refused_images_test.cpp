// Files the print layout window cannot place, given to the real window offscreen the ways a user gives them
// (dropped on the canvas, Add Images…, File ▸ Open…) and decoded by the real source-image cache: the good files
// of a batch land on the sheet, and one alert names every other file with the reason.
#include "app/print_layout_window/sheet_canvas_widget.h"
#include "app/print_layout_window/sheet_layout_view_controller.h"

#include "platform/files.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/jpeg_writer.h"
#include "platform/text.h"
#include "platform/prompter.h"

#include "print_layout_window_support.h"
#include "support/test_support.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

using namespace sheet;

namespace fs = std::filesystem;

namespace {

using namespace print_layout_test;

class PrintLayoutRefusedImages : public PrintLayoutWindow {
protected:
    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string bytesOf(const fs::path& path) { return testing_support::readText(path); }

    // A good picture of each format, written by the imaging layer (the layered document by hand: 8-bit gray).
    fs::path good(const std::string& name) {
        const fs::path path = folder.path() / name;
        const std::string extension = path.extension().string();
        if (extension == ".png") {
            EXPECT_TRUE(imaging::writePNG(path, gray(40, 30, std::nullopt)));
        } else if (extension == ".jpg") {
            // Detail throughout, so that most of the file is scan data.
            auto image = imaging::Image::create(160, 120, imaging::PixelFormat::rgb8(), imaging::ColorTag::sRGB());
            for (int y = 0; y < 120; ++y)
                for (int x = 0; x < 3 * 160; ++x) image->row(y)[x] = static_cast<std::uint8_t>((x * 7 + y * 13) ^ (x * y));
            EXPECT_TRUE(imaging::writeJPEG(path, *image, 90));
        } else if (extension == ".psd") {
            // Header (40 × 30, 8-bit gray), empty colour mode, resource and layer sections, raw rows.
            std::string psd("8BPS\0\1\0\0\0\0\0\0\0\1\0\0\0\x1e\0\0\0\x28\0\x08\0\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 40);
            psd.append(40 * 30, '\x80');
            write(name, psd);
        } else {
            EXPECT_TRUE(imaging::writeTIFF(path, gray(40, 30, std::nullopt)));
        }
        return path;
    }

    static std::vector<std::string> sources(const SheetDocument& sheet) {
        std::vector<std::string> names;
        for (const auto& image : sheet.images) names.push_back(image.sourceURL.path().filename().string());
        return names;
    }

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scoped{prompter};
};

// Per format: an empty, a truncated and a wrong-content file dropped with a good one. The good one is placed
// and one alert lists the three others with their reasons.
TEST_F(PrintLayoutRefusedImages, DroppedBatchesPlaceTheGoodFilesAndNameTheRestInOneAlert) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    print_layout_window::SheetCanvasWidget* canvas = controllerOf(window)->sheetView();
    std::size_t placed = 0;
    for (const std::string extension : {"png", "tif", "jpg", "psd"}) {
        SCOPED_TRACE(extension);
        const fs::path fine = good("good-" + extension + "." + extension);
        const std::string whole = bytesOf(fine);
        const fs::path empty = write("empty." + extension, "");
        const fs::path truncated = write("truncated." + extension, whole.substr(0, whole.size() / 2));
        const fs::path notes = write("notes." + extension, "Exposure notes, not a picture.\n");

        const std::size_t alertsBefore = prompter.alerts().size();
        QMimeData data;
        QList<QUrl> urls;
        for (const fs::path& path : {empty, fine, truncated, notes})
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
        data.setUrls(urls);
        EXPECT_EQ(dragAndDrop(canvas, data), std::make_pair(true, true));
        ASSERT_TRUE(waitFor([&] { return prompter.alerts().size() > alertsBefore; }));
        ++placed;
        ASSERT_EQ(canvas->document().images.size(), placed);
        EXPECT_EQ(canvas->document().images.back().sourceURL.path(), fine);

        const auto alerts = prompter.alerts();
        ASSERT_EQ(alerts.size(), alertsBefore + 1);
        const platform::AlertRequest& alert = alerts.back();
        EXPECT_EQ(alert.title, "3 images could not be added.");
        EXPECT_EQ(alert.message,
                  "empty." + extension + ": the file is empty.\n" +
                  "truncated." + extension + ": the image data is damaged or incomplete.\n" +
                  "notes." + extension + ": it is not an image the print layout can read (TIFF, PNG, JPEG or PSD).");
        EXPECT_EQ(alert.style, platform::AlertStyle::warning);
    }
    // Nothing more comes later: one alert per batch.
    QTest::qWait(50);
    EXPECT_EQ(prompter.alerts().size(), 4u);
}

// A batch with nothing good leaves the sheet as it was and still says why, one file at a time through
// File ▸ Open…; a damaged JPEG (its scan cut off by an end marker) is refused, not placed with a gray band.
TEST_F(PrintLayoutRefusedImages, FileOpenOfADamagedImageSaysSoAndPlacesNothing) {
    const std::string whole = bytesOf(good("photo.jpg"));
    const fs::path cut = write("cut.jpg", whole.substr(0, whole.size() * 2 / 3) + "\xFF\xD9");
    print_layout_window::SheetCanvasWidget* canvas = openWithFileMenu(prompter, {cut});
    ASSERT_NE(canvas, nullptr);
    ASSERT_TRUE(waitFor([&] { return !prompter.alerts().empty(); }));
    EXPECT_TRUE(canvas->document().images.empty());
    ASSERT_EQ(prompter.alerts().size(), 1u);
    EXPECT_EQ(prompter.alerts().front().title, "The image \u201C" "cut.jpg\u201D could not be added.");
    EXPECT_EQ(prompter.alerts().front().message, "The image data is damaged or incomplete.");
}

// Names with a line break or bytes that are not UTF-8, chosen with Add Images…: the alert shows them on one line
// each, as readable text; the good file of the batch is placed.
TEST_F(PrintLayoutRefusedImages, NamesThatAreNotPlainTextShowSafelyInTheAlert) {
    QWidget* window = openFromMenu();
    ASSERT_NE(window, nullptr);
    print_layout_window::SheetLayoutViewController* controller = controllerOf(window);
    const fs::path broken = write("two\nlines.png", "");
    const fs::path latin1 = write("caf\xE9.tif", "not a TIFF");
    const fs::path fine = good("fine.tif");
    prompter.pushOpenPanelResult({broken, fine, latin1});
    QTest::mouseClick(controller->form().addImagesButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !prompter.alerts().empty(); }));
    EXPECT_EQ(sources(controller->sheetView()->document()), std::vector<std::string>{"fine.tif"});
    ASSERT_EQ(prompter.alerts().size(), 1u);
    const platform::AlertRequest alert = prompter.alerts().front();
    EXPECT_EQ(alert.title, "2 images could not be added.");
    EXPECT_EQ(alert.message,
              "two\u240Alines.png: the file is empty.\n"
              "caf\uFFFD.tif: it is not an image the print layout can read (TIFF, PNG, JPEG or PSD).");
    EXPECT_TRUE(platform::isValidUTF8(alert.message));
}

}  // namespace
