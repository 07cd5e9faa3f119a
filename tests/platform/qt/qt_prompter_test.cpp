/*
 * Runs the prompter's alerts and its save and open panels as real modal dialogs and checks what
 * each one shows and answers. Each call blocks until its dialog closes, so a test first registers
 * a callback with whenModal, then makes the call. The callback reads the dialog, operates it and
 * closes it; values needed later are copied into locals, to be compared together with the
 * response. Button answers are indexes into the request's button list.
 */
#include "platform/qt/qt_prompter.h"

#include "platform/files.h"
#include "support/modal_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using platform::AlertRequest;
using platform::AlertStyle;
using qt::QtPrompter;

using testing_support::whenModal;

// Matches the whole text exactly and gives null when no button has it. The caller clicks the
// result at once, so the title has to be one the request asked for.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) return button;
    }
    return nullptr;
}

TEST(QtPrompter, AlertShowsTheRequestAndAnswersTheClickedButton) {
    QtPrompter prompter;
    AlertRequest request;
    request.title = "QuadToneRIP has not been installed";
    request.message = "Please download and run the installer.";
    request.buttons = {"Install", "Later", "Cancel"};
    request.style = AlertStyle::warning;
    request.suppressionText = "Don't show this again";

    QString shownText, shownInformative;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QStringList shownButtons;
    QString defaultTitle;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownInformative = box->informativeText();
        shownIcon = box->icon();
        QList<QAbstractButton*> buttons = box->buttons();
        // The order in which QMessageBox lists its buttons need not be their order on screen.
        // Sorting by x gives the sequence a user sees from left to right, which is then compared
        // with the order of the request.
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        for (QAbstractButton* button : buttons) shownButtons << button->text();
        if (box->defaultButton()) defaultTitle = box->defaultButton()->text();
        ASSERT_NE(box->checkBox(), nullptr);
        EXPECT_EQ(box->checkBox()->text(), "Don't show this again");
        box->checkBox()->setChecked(true);
        // The middle button is clicked, so the expected answer 1 cannot be mistaken for the first
        // button, the default or the last one.
        buttonTitled(box, "Later")->click();
    });
    const platform::AlertResponse response = prompter.alert(request);
    EXPECT_EQ(response.buttonIndex, 1);
    EXPECT_TRUE(response.suppressed);
    EXPECT_EQ(shownText, "QuadToneRIP has not been installed");
    EXPECT_EQ(shownInformative, "Please download and run the installer.");
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
    EXPECT_EQ(shownButtons, (QStringList{"Install", "Later", "Cancel"})) << shownButtons.join(",").toStdString();
    EXPECT_EQ(defaultTitle, "Install");
}

// File names and other outside words reach alerts: text that looks like markup is shown as it is.
TEST(QtPrompter, AlertTextsAreShownAsPlainText) {
    QtPrompter prompter;
    AlertRequest request;
    request.title = "The image \u201C<b>bold</b>.tif\u201D could not be added.";
    request.message = "<i>x</i>.png: the file is empty.\n<img src=\"a.png\">.jpg: the file is empty.";
    // Each text is kept with its format, because QLabel::text() returns the same raw string
    // whether the label renders markup or not. The text alone would not show that the tags stay
    // visible.
    std::vector<std::pair<QString, Qt::TextFormat>> labels;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // Labels without text, such as one that only holds an icon, say nothing about how
            // words are rendered.
            if (!label->text().isEmpty()) labels.emplace_back(label->text(), label->textFormat());
        }
        box->buttons().front()->click();
    });
    (void)prompter.alert(request);
    // True when one label holds exactly this text and is set to plain text. Qt's automatic format
    // would not do, since it would recognize the tags in these strings and render them.
    const auto shown = [&](const std::string& text) {
        return std::ranges::any_of(labels, [&](const auto& label) {
            return label.first == QString::fromStdString(text) && label.second == Qt::PlainText;
        });
    };
    EXPECT_TRUE(shown(request.title));
    EXPECT_TRUE(shown(request.message));
}

TEST(QtPrompter, EscapeAnswersCancelAndEmptyButtonsMeanOneOK) {
    QtPrompter prompter;
    AlertRequest request;
    request.title = "Replace the curve?";
    request.buttons = {"Replace", "Cancel"};
    request.style = AlertStyle::critical;
    whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    // Escape has to answer with the index of Cancel, here 1, just as a click on that button would.
    EXPECT_EQ(prompter.alert(request).buttonIndex, 1);

    // No buttons and no suppression text are set: the box must still offer a way out, a single OK
    // that answers 0, and must show no check box, so suppressed stays false.
    AlertRequest single;
    single.title = "Saved";
    QStringList titles;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons()) titles << button->text();
        EXPECT_EQ(box->checkBox(), nullptr);
        box->buttons().front()->click();
    });
    const platform::AlertResponse response = prompter.alert(single);
    EXPECT_EQ(response.buttonIndex, 0);
    EXPECT_FALSE(response.suppressed);
    EXPECT_EQ(titles, QStringList{"OK"});
}

TEST(QtPrompter, SavePanelAddsTheExtensionAndCancelGivesNothing) {
    platform::TemporaryDirectory dir("pellor-qt-prompter");
    QtPrompter prompter;
    platform::SavePanelRequest request;
    request.title = "Save Curve";
    request.suggestedName = "P900 warm";
    request.allowedExtensions = {"quad"};
    request.directory = dir.path();
    QStringList filters;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Read while the dialog is open, since the dialog belongs to the savePanel call and is not
        // reachable from here afterwards.
        filters = dialog->nameFilters();
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, reached through the public base
    });
    EXPECT_EQ(prompter.savePanel(request), dir.path() / "P900 warm.quad");
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters.front().contains("*.quad")) << filters.front().toStdString();
    // A single filter has to carry both spellings, so files whose extension is in capitals are
    // covered too.
    EXPECT_TRUE(filters.front().contains("*.QUAD")) << filters.front().toStdString();

    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_EQ(prompter.savePanel(request), std::nullopt);

    platform::OpenPanelRequest open;
    open.directory = dir.path();
    whenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    // Cancelling the open panel is told by an empty list, whereas the save panel answers with an
    // empty optional.
    EXPECT_TRUE(prompter.openPanel(open).empty());
}

}  // namespace

// This test stands outside the unnamed namespace. QtPrompter, AlertRequest and whenModal still
// resolve, because names declared in an unnamed namespace are visible in the scope around it.
TEST(QtPrompter, AlertTextFieldsComeBackAsTypedWithTheFirstFocused) {
    QtPrompter prompter;
    AlertRequest request;
    request.title = "Sample Grid";
    request.buttons = {"OK", "Cancel"};
    // Each field gives its label, its placeholder and its initial text. The second starts empty,
    // so both a prefilled and a blank field are covered.
    request.textFields = {{"Columns:", "e.g. 21", "21"}, {"Rows:", "e.g. 1", ""}};

    QStringList labels, placeholders;
    QString focusedText;
    QSize fieldSize;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        const QList<QLineEdit*> edits = box->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 2);
        // The first field takes the focus once the box has settled.
        QTRY_VERIFY(edits[0]->hasFocus());
        focusedText = edits[0]->text();
        fieldSize = edits[1]->size();
        for (QLineEdit* edit : edits) {
            labels << edit->accessibleName();
            placeholders << edit->placeholderText();
        }
        QTest::keyClicks(edits[0], "7");  // replaces the selected initial text
        // The leading space is deliberate: the response must hold " 3", which shows that typed
        // text is passed on without trimming.
        QTest::keyClicks(edits[1], " 3");
        QTest::keyClick(edits[1], Qt::Key_Return);  // Return in a field presses the default button
    });
    const platform::AlertResponse response = prompter.alert(request);
    EXPECT_EQ(response.buttonIndex, 0);
    // The texts come back in the order of the fields. The first is "7" and not "217", because the
    // initial "21" was selected when the key arrived.
    EXPECT_EQ(response.texts, (std::vector<std::string>{"7", " 3"}));
    EXPECT_EQ(focusedText, "21");
    EXPECT_EQ(fieldSize, QSize(300, 24));
    // The visible labels double as accessible names, so a screen reader can tell the two fields
    // apart.
    EXPECT_EQ(labels, (QStringList{"Columns:", "Rows:"}));
    EXPECT_EQ(placeholders, (QStringList{"e.g. 21", "e.g. 1"}));
}
