// The save panel accessory under the offscreen platform: its size and layout, texts and tooltips, popup items
// and tags, and the user's changes reaching the model; the file dialog that carries it.
#include "app/library_window/pellor_rip_save_options_view.h"
#include "app/library_window/qt_pellor_rip_save_panel.h"
#include "platform/qt/save_file_dialog.h"
#include "platform/save_names.h"
#include "support/save_name_cases.h"
#include "support/save_panel_driving.h"
#include "support/test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <deque>

using curvefiles::PellorRIPQueue;
using curvefiles::PellorRIPSaveOptions;
using library_window::PellorRIPSaveOptionsView;

namespace {

// A queue with eight inks and no OR. A test that asks for K alone gets a queue that fits; one that
// asks for K and OR gets the "lacks OR" title and an install box that starts off.
PellorRIPQueue studioQueue(std::string name) {
    PellorRIPQueue queue;
    queue.name = std::move(name);
    queue.driver = "escp2-p800";
    queue.channels = 8;
    queue.inkCodes = {"K", "C", "M", "Y", "LC", "LM", "LK", "LLK"};
    // Each entry holds the choice, its label and the text recorded for it. The combo puts the
    // third before the second: "2880x1440sw", a dash, then "1440 DPI".
    queue.resolutions = {{"720dpi", "720 DPI", "1440x720sw"}, {"1440dpi", "1440 DPI", "2880x1440sw"}};
    // Matches the first field of the second entry, so a view that merely took the first resolution
    // would show 1440x720sw and fail the tests.
    queue.defaultResolutionChoice = "1440dpi";
    return queue;
}

// Matches by prefix because a title goes on after the name with the printer and its inks. The
// first match wins. A miss records a failure but does not stop the test, which goes on with -1.
int itemIndex(QComboBox* popup, const QString& prefix) {
    for (int i = 0; i < popup->count(); ++i)
        if (popup->itemText(i).startsWith(prefix)) return i;
    ADD_FAILURE() << "no item " << prefix.toStdString();
    return -1;
}

// Plays the user's pick. Qt sends activated only for a user's own choice, not for setCurrentIndex,
// so it is emitted by hand, after the index is set, so that a slot reading the popup sees the new
// item.
void choose(QComboBox* popup, int index) {
    popup->setCurrentIndex(index);
    emit popup->activated(index);
}

}  // namespace

TEST(PellorRIPSaveOptionsView, LaysOutTheModelsTextsItemsAndTags) {
    PellorRIPSaveOptions options({studioQueue("Q")}, {"K", "OR"}, true);
    PellorRIPSaveOptionsView view(options);
    // Showing the widget makes Qt run its layout; the geometry checked below is not settled before
    // that.
    view.show();

    EXPECT_EQ(view.size(), QSize(560, 78));
    EXPECT_EQ(view.popupLabel()->text(), "PellorRIP printer:");
    EXPECT_EQ(view.comboLabel()->text(), "Printed at:");
    // alignment() returns a set of flags; masking checks the horizontal part and leaves the
    // vertical one open.
    EXPECT_TRUE(view.popupLabel()->alignment() & Qt::AlignRight);
    EXPECT_TRUE(view.comboLabel()->alignment() & Qt::AlignRight);
    EXPECT_EQ(view.printerPopup()->toolTip().toStdString(), PellorRIPSaveOptions::popupToolTip);
    EXPECT_EQ(view.resolutionCombo()->toolTip().toStdString(), PellorRIPSaveOptions::comboToolTip);
    EXPECT_EQ(view.installCheckbox()->toolTip().toStdString(), PellorRIPSaveOptions::checkboxToolTip);
    EXPECT_FALSE(view.printerPopup()->isEditable());
    EXPECT_TRUE(view.resolutionCombo()->isEditable());

    QComboBox* popup = view.printerPopup();
    // Must hold before the loop below, which uses one index for both the popup and the model's
    // items.
    ASSERT_EQ(popup->count(), static_cast<int>(options.popupItems().size()));
    EXPECT_EQ(popup->itemText(0), QString::fromUtf8("Q  \u2014  Epson SureColor P800 (lacks OR)"));
    EXPECT_EQ(popup->itemData(0).toInt(), 0);
    EXPECT_EQ(popup->itemText(popup->count() - 1), "Not specified (the queue's printer)");
    for (int i = 0; i < popup->count(); ++i) {
        const auto& item = options.popupItems()[static_cast<std::size_t>(i)];
        // A separator has no title or tag to compare, but it takes up an index in both lists, so
        // the two stay in step.
        if (item.separator) continue;
        EXPECT_EQ(popup->itemText(i).toStdString(), item.title);
        EXPECT_EQ(popup->itemData(i).toInt(), item.tag);
    }
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(view.installCheckbox()->text(), "Install into Q after saving");
    // Enabled and checked are separate: a queue is selected, so the box can be used, yet it starts
    // unchecked because the queue lacks one of the inks.
    EXPECT_TRUE(view.installCheckbox()->isEnabled());
    EXPECT_FALSE(view.installCheckbox()->isChecked()) << "no queue holds OR";
    EXPECT_EQ(view.resolutionCombo()->currentText(), QString::fromUtf8("2880x1440sw  \u2014  1440 DPI"));
    EXPECT_EQ(view.resolutionCombo()->itemText(0), "Not recorded");

    // The constraints: labels 12 from the edge and 130 wide, popup 12 from the right, combo 170 wide and 12 above
    // the bottom, checkbox 16 after the combo and centred on it.
    EXPECT_EQ(view.popupLabel()->geometry().left(), 12);
    EXPECT_EQ(view.popupLabel()->width(), 130);
    // 12 for the margin, 130 for the label and a gap of 8 make 150.
    EXPECT_EQ(popup->geometry().left(), 150);
    EXPECT_EQ(popup->geometry().top(), 8);
    // QRect::right() is left + width - 1, so 1 is added to get the true edge, here 548. The same
    // goes for bottom().
    EXPECT_EQ(popup->geometry().right() + 1, 560 - 12);
    EXPECT_EQ(view.resolutionCombo()->geometry().left(), 150);
    EXPECT_EQ(view.resolutionCombo()->width(), 170);
    EXPECT_EQ(view.resolutionCombo()->geometry().top(), popup->geometry().bottom() + 1 + 8);
    // Together with the top margin of 8 and the gap of 8, this leaves 66 - 16 = 50 pixels for the
    // heights of popup and combo.
    EXPECT_EQ(view.resolutionCombo()->geometry().bottom() + 1, 78 - 12);
    EXPECT_EQ(view.installCheckbox()->geometry().left(), 150 + 170 + 16);
    // Only an upper bound, since the checkbox's width may depend on its text and font.
    EXPECT_LE(view.installCheckbox()->geometry().right() + 1, 560 - 12);
    // Centres are whole pixels, so two heights of different parity can differ by 1 even when
    // centred.
    EXPECT_NEAR(view.installCheckbox()->geometry().center().y(), view.resolutionCombo()->geometry().center().y(), 1);
}

TEST(PellorRIPSaveOptionsView, TheUsersChangesReachTheModelAndAreShownAgainInTheNextPanel) {
    PellorRIPSaveOptions options({studioQueue("A"), studioQueue("B")}, {"K"}, true);
    {
        // The inner scope destroys the view while the model lives on, as happens between two save
        // panels.
        PellorRIPSaveOptionsView view(options);
        EXPECT_TRUE(view.installCheckbox()->isChecked());

        view.resolutionCombo()->setEditText("5760x2880sw for the finest prints");
        // Only the first word of the typed text is kept as the resolution.
        EXPECT_EQ(options.selectedResolution(), "5760x2880sw");
        view.installCheckbox()->setChecked(false);
        EXPECT_FALSE(options.installOn());

        choose(view.printerPopup(), itemIndex(view.printerPopup(), "Epson Stylus Pro 4900"));
        EXPECT_EQ(options.selectedTarget().kind, curvefiles::PellorRIPSaveTarget::Case::printer);
        // Choosing a bare printer keeps the resolution already typed, without the words after it;
        // choosing queue B further down replaces it with that queue's default.
        EXPECT_EQ(view.resolutionCombo()->currentText(), "5760x2880sw");
        EXPECT_EQ(view.resolutionCombo()->count(), 8);
        // A printer without a queue leaves nothing to install into, so the box is disabled and its
        // text names no queue.
        EXPECT_FALSE(view.installCheckbox()->isEnabled());
        EXPECT_EQ(view.installCheckbox()->text(), "Install into the queue after saving");

        // A separator cannot be chosen: the popup goes back to the model's selection.
        const int selected = view.printerPopup()->currentIndex();
        int separator = -1;
        // Runs on to the last separator; which one is used makes no difference to the check.
        for (std::size_t i = 0; i < options.popupItems().size(); ++i)
            if (options.popupItems()[i].separator) separator = static_cast<int>(i);
        ASSERT_GE(separator, 0);
        // choose() really moves the popup onto the separator first, so the next check shows that
        // the view moved it back.
        choose(view.printerPopup(), separator);
        EXPECT_EQ(view.printerPopup()->currentIndex(), selected);

        // The two spaces end the queue's name, so another item that merely starts with B does not
        // match.
        choose(view.printerPopup(), itemIndex(view.printerPopup(), "B  "));
        EXPECT_EQ(view.resolutionCombo()->currentText(), QString::fromUtf8("2880x1440sw  \u2014  1440 DPI"));
    }
    // An empty callback tests false. One left behind would call into the destroyed view at the
    // model's next change.
    EXPECT_FALSE(options.onChange) << "the view let go of the model";

    // The next panel's view shows the choices as they stand.
    PellorRIPSaveOptionsView again(options);
    EXPECT_EQ(again.printerPopup()->currentIndex(), options.selectedItemIndex());
    EXPECT_EQ(again.resolutionCombo()->currentText(), QString::fromUtf8("2880x1440sw  \u2014  1440 DPI"));
    EXPECT_EQ(again.installCheckbox()->text(), "Install into B after saving");
    // The user's unchecking outlives both changes of target and the first view, although the box
    // began checked for this model.
    EXPECT_FALSE(again.installCheckbox()->isChecked());
}

TEST(QtPellorRIPSavePanel, TheFileDialogCarriesTheMessageAndTheOptions) {
    PellorRIPSaveOptions options({studioQueue("Q")}, {"K"}, true);
    platform::SavePanelRequest request;
    request.message = curvefiles::PellorRIPProfileSaver::panelMessage;
    request.suggestedName = "Warm_Platinum";
    request.allowedExtensions = {"pcp"};
    // Made without a parent, so the test owns the dialog and must delete it.
    std::unique_ptr<qt::SaveFileDialog> dialog(
        library_window::QtPellorRIPSavePanel::makeDialog(request, options, nullptr));

    // The options are a Qt widget inside the dialog, which a native file dialog could not hold.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->allowedExtensions(), std::vector<std::string>{"pcp"});
    const auto views = dialog->findChildren<PellorRIPSaveOptionsView*>();
    ASSERT_EQ(views.size(), 1);
    // With K as the only ink asked for, nothing is lacking and the title gives the channel count
    // instead.
    EXPECT_EQ(views.front()->printerPopup()->itemText(0), QString::fromUtf8("Q  \u2014  Epson SureColor P800, 8 channels"));
    const auto* message = dialog->findChild<QLabel*>("savePanelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), curvefiles::PellorRIPProfileSaver::panelMessage);
}

// The chrome-profile save panel follows the one rule of every save panel for the names of the shared table.
TEST(QtPellorRIPSavePanel, TypedNamesBecomeTheFileWrittenOrAreRefusedWithAWarning) {
    testing_support::IsolatedHome home;
    // A deque keeps references to its elements valid when more are added at the end; a vector
    // could move them while a typed record is still referred to.
    std::deque<testing_support::TypedSave> seen;
    for (const auto& c : testing_support::saveNameCases()) {
        if (!c.typeable) continue;
        SCOPED_TRACE(c.typed);
        PellorRIPSaveOptions options({studioQueue("Q")}, {"K"}, true);
        platform::SavePanelRequest request;
        request.allowedExtensions = c.allowed;
        request.directory = home.home();
        testing_support::TypedSave& typed = seen.emplace_back();
        // Has to be arranged before run(), which shows the panel and returns only once it has been
        // answered.
        testing_support::typeIntoNextSavePanel(c.typed, typed);
        const auto chosen = library_window::QtPellorRIPSavePanel().run(request, options);
        EXPECT_TRUE(typed.shown);
        // A case with a written name expects that file inside the requested directory; one without
        // expects no path and a warning with the shared title.
        if (c.written) {
            EXPECT_EQ(chosen, home.home() / *c.written);
        } else {
            EXPECT_EQ(chosen, std::nullopt);
            EXPECT_NE(typed.warning.find(platform::unusableFileNameTitle), std::string::npos) << typed.warning;
        }
    }
}
