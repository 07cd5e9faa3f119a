/*
 * Exercises the save panel that carries a format pop-up, both at rest and while its dialog runs.
 * Widgets that exist after construction are inspected directly. For a running dialog, a callback
 * is handed to whenModal before runModal, since runModal returns only once the dialog has closed.
 * A picked format travels from the pop-up to the format callback, which sets new extensions, and
 * these change the dialog's filter and the name that is returned.
 */
#include "platform/qt/qt_format_save_panel.h"

#include "platform/files.h"
#include "support/modal_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using platform::FormatSavePanelRequest;
using qt::QtFormatSavePanel;

using testing_support::whenModal;

// Format 1 is preselected rather than 0, so a panel that ignored the preselection would be
// noticed. The suggested name has no extension; the one in the result has to come from the allowed
// extensions.
FormatSavePanelRequest sheetRequest(const std::filesystem::path& directory) {
    FormatSavePanelRequest request;
    request.panel.title = "Save Sheet";
    request.panel.suggestedName = "VLM sheet";
    request.panel.allowedExtensions = {"tiff", "tif"};
    request.panel.directory = directory;
    request.formats = {"16-bit TIFF", "8-bit TIFF", "PNG (8-bit)"};
    request.selectedFormat = 1;
    return request;
}

// The default accessory, and a narrower one a request asks for: the frames are the request's, not fixed.
TEST(QtFormatSavePanel, TheAccessoryHoldsTheLabelAndThePopUpWithThePreselection) {
    platform::TemporaryDirectory dir("pellor-format-panel");
    platform::FormatAccessoryLayout narrow;
    // Only the width and the two frames are replaced. The height keeps the layout's default, which
    // is why both cases expect 38.
    narrow.width = 204;
    narrow.label = {8, 9, 60, 20};
    narrow.popUp = {72, 6, 120, 25};
    const struct {
        std::optional<platform::FormatAccessoryLayout> layout;
        QSize size;
        QRect label, popUp;
    } cases[] = {
        {std::nullopt, QSize(256, 38), QRect(8, 9, 80, 20), QRect(96, 6, 150, 25)},
        {narrow, QSize(204, 38), QRect(8, 9, 60, 20), QRect(72, 6, 120, 25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        FormatSavePanelRequest request = sheetRequest(dir.path());
        // Without a layout the request keeps its own default accessory, and the first case pins
        // down those default frames.
        if (c.layout) request.accessory = *c.layout;
        QtFormatSavePanel panel(request);
        auto* accessory = panel.dialog()->findChild<QWidget*>("formatSavePanelAccessory");
        ASSERT_NE(accessory, nullptr);
        EXPECT_EQ(accessory->size(), c.size);
        auto* label = accessory->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), c.label);
        EXPECT_EQ(panel.formatPopUp()->geometry(), c.popUp);
    }

    QtFormatSavePanel panel(sheetRequest(dir.path()));
    auto* label = panel.dialog()->findChild<QWidget*>("formatSavePanelAccessory")->findChild<QLabel*>();
    EXPECT_EQ(label->text(), "Format:");
    QComboBox* popUp = panel.formatPopUp();
    EXPECT_EQ(popUp->count(), 3);
    EXPECT_EQ(popUp->itemText(2), "PNG (8-bit)");
    EXPECT_EQ(popUp->currentIndex(), 1);
    EXPECT_EQ(popUp->accessibleName(), "Format");
    EXPECT_EQ(panel.selectedFormat(), 1u);
    // The accessory and its pop-up are Qt widgets inside the dialog, so they can only appear when
    // Qt draws the dialog itself instead of the platform's native one.
    EXPECT_TRUE(panel.dialog()->testOption(QFileDialog::DontUseNativeDialog));
}

TEST(QtFormatSavePanel, PickingAFormatChangesTheFilterAndTheExtensionOfTheRunningDialog) {
    platform::TemporaryDirectory dir("pellor-format-panel");
    QtFormatSavePanel panel(sheetRequest(dir.path()));
    std::vector<std::size_t> picks;
    // Changes the extensions from within the notification, while the dialog is open. Index 2 is
    // the PNG entry of sheetRequest; the other two entries are TIFF.
    panel.setFormatChanged([&](std::size_t index) {
        picks.push_back(index);
        panel.setAllowedExtensions(index == 2 ? std::vector<std::string>{"png"}
                                              : std::vector<std::string>{"tiff", "tif"});
    });
    QStringList filters;
    whenModal([&](QWidget* modal) {
        ASSERT_EQ(modal, panel.dialog());
        QComboBox* popUp = panel.formatPopUp();
        popUp->setFocus();
        QTest::keyClick(popUp, Qt::Key_Down);  // 8-bit TIFF → PNG (8-bit)
        filters = panel.dialog()->nameFilters();
        // QFileDialog declares accept() protected. Called through QDialog, where it is public, the
        // virtual call still reaches QFileDialog's version.
        static_cast<QDialog*>(panel.dialog())->accept();
    });
    EXPECT_EQ(panel.runModal(), dir.path() / "VLM sheet.png");
    // Exactly one entry: the key press is reported once, and setting the extensions inside the
    // callback does not trigger a second report.
    EXPECT_EQ(picks, std::vector<std::size_t>{2});
    EXPECT_EQ(panel.selectedFormat(), 2u);
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.front().contains("*.png") && !filters.front().contains("*.tif"))
        << filters.front().toStdString();
    EXPECT_EQ(panel.allowedExtensions(), std::vector<std::string>{"png"});
}

TEST(QtFormatSavePanel, CancelGivesNothingAndTheFactoryMakesThisForm) {
    platform::TemporaryDirectory dir("pellor-format-panel");
    auto panel = QtFormatSavePanel::factory()(sheetRequest(dir.path()));
    ASSERT_NE(dynamic_cast<QtFormatSavePanel*>(panel.get()), nullptr);
    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(panel->runModal(), std::nullopt);
    // Cancelling discards the path but leaves the selected format readable, here still the
    // preselected one.
    EXPECT_EQ(panel->selectedFormat(), 1u);
}

}  // namespace
