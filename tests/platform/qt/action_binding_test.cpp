// Bound controls act only on the user's choice: a wheel step over a pop-up, slider or stepper without the focus
// scrolls the scroll area around it; a pop-up tells an item chosen from its open list from one stepped to on the
// closed pop-up; a field acts on Return and on leaving it, only with text the user changed.
#include "platform/qt/action_binding.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A window holding a short scroll area over a tall column: the control at its top, a field beside it to hold
// the focus, and a second field below the control to take the focus on Tab.
struct ScrolledColumn {
    explicit ScrolledColumn(QWidget* control) {
        window = std::make_unique<QWidget>();
        auto* outer = new QVBoxLayout(window.get());
        area = new QScrollArea;
        outer->addWidget(area);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        other = new QLineEdit;
        other->setAccessibleName("Other");
        layout->addWidget(other);
        layout->addWidget(control);
        next = new QLineEdit;
        next->setAccessibleName("Next");
        layout->addWidget(next);
        layout->addSpacing(2000);
        area->setWidget(column);
        area->setWidgetResizable(true);
        window->resize(240, 200);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<QWidget> window;
    QScrollArea* area = nullptr;
    QLineEdit* other = nullptr;
    QLineEdit* next = nullptr;
};

void wheel(QWidget* target, int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// One kind of control: how it is made and what it shows.
struct ControlKind {
    std::string name;
    std::function<QWidget*()> make;
    std::function<double(QWidget*)> value;
};

std::vector<ControlKind> controlKinds() {
    return {
        {"pop-up",
         [] {
             auto* popUp = new QComboBox;
             popUp->addItems({"Fit to page", "Actual size", "Fixed resolution…"});
             return popUp;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
        {"stepper",
         [] {
             auto* stepper = new QDoubleSpinBox;
             stepper->setRange(1, 10000);
             stepper->setValue(360);
             return stepper;
         },
         [](QWidget* w) { return static_cast<QDoubleSpinBox*>(w)->value(); }},
        {"slider",
         [] {
             auto* slider = new QSlider(Qt::Horizontal);
             slider->setRange(0, 100);
             slider->setValue(50);
             return slider;
         },
         [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }},
    };
}

TEST(BoundControls, AWheelStepWithoutTheFocusScrollsTheAreaAndLeavesTheControl) {
    const std::vector<Qt::KeyboardModifiers> held{Qt::NoModifier, Qt::ControlModifier, Qt::ShiftModifier};
    for (const ControlKind& kind : controlKinds()) {
        for (const Qt::KeyboardModifiers modifiers : held) {
            SCOPED_TRACE(kind.name + " with modifiers " + std::to_string(modifiers.toInt()));
            QWidget* control = kind.make();
            int acted = 0;
            qt::bindAction(control, "changed:", nullptr, [&] { ++acted; });
            ScrolledColumn column(control);
            // No focus from a wheel step: the control keeps only the click and keyboard focus.
            EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
            column.other->setFocus();
            const double before = kind.value(control);

            wheel(control, 1, modifiers);
            wheel(control, 2, modifiers);
            EXPECT_EQ(kind.value(control), before);
            EXPECT_FALSE(control->hasFocus());
            if (modifiers == Qt::NoModifier) EXPECT_GT(column.area->verticalScrollBar()->value(), 0);
            // The stepper acts when its editing ends: the focus leaving shows it did not start.
            column.next->setFocus();
            EXPECT_EQ(acted, 0);
        }
    }
}

TEST(BoundControls, AWheelStepOverAFocusedPopUpIsTheUsersChange) {
    QWidget* control = controlKinds().front().make();
    auto* popUp = static_cast<QComboBox*>(control);
    std::vector<int> chosen;
    qt::bindAction(popUp, "changed:", nullptr, [&] { chosen.push_back(popUp->currentIndex()); });
    ScrolledColumn column(popUp);
    popUp->setFocus();
    wheel(popUp, 1);
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(column.area->verticalScrollBar()->value(), 0);
    // Without a scroll area around it, a wheel step over an unfocused control is simply dropped.
    QComboBox loose;
    loose.addItems({"a", "b"});
    qt::bindAction(&loose, "loose:", nullptr, [&] { chosen.push_back(-1); });
    wheel(&loose, 1);
    EXPECT_EQ(loose.currentIndex(), 0);
    EXPECT_EQ(chosen, std::vector<int>{1});
}

TEST(BoundControls, APopUpTellsAChoiceFromItsOpenListFromKeyboardBrowsing) {
    auto* popUp = new QComboBox;
    popUp->addItems({"Quad", "Photoshop Curve", "Gutenprint Curves", "Process File"});
    std::vector<std::pair<int, bool>> delivered;  // index, chosen from the open list
    qt::bindAction(popUp, "didSelectExportFileType:", nullptr,
                   [&] { delivered.emplace_back(popUp->currentIndex(), qt::choseFromOpenList(popUp)); });
    ScrolledColumn column(popUp);
    popUp->setFocus();

    // Arrowing through the closed pop-up delivers each item as browsed.
    QTest::keyClick(popUp, Qt::Key_Down);
    QTest::keyClick(popUp, Qt::Key_Down);
    EXPECT_EQ(delivered, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));

    // Return and Enter in the open list choose.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        delivered.clear();
        popUp->showPopup();
        QAbstractItemView* list = popUp->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, key);
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_TRUE(delivered.front().second);
        popUp->setCurrentIndex(2);
    }

    // A wheel step and a typed letter on the closed pop-up are browsing again.
    delivered.clear();
    wheel(popUp, 1);
    QTest::keyClick(popUp, Qt::Key_Q);
    EXPECT_EQ(delivered, (std::vector<std::pair<int, bool>>{{3, false}, {0, false}}));
    EXPECT_FALSE(qt::choseFromOpenList(nullptr));
}

// ---- fields ----

struct FieldCase {
    std::string name;
    std::function<void(QLineEdit& field, ScrolledColumn& column)> edit;
    int actions;       // how often the action ran
    QString finalText;  // what the field shows afterwards
};

TEST(BoundFields, ActOnReturnAndOnLeavingOnlyWithChangedText) {
    const auto retype = [](QLineEdit& field, const QString& text) {
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, text);
    };
    const std::vector<FieldCase> cases{
        {"typed then Tab",
         [&](QLineEdit& f, ScrolledColumn&) {
             retype(f, "3");
             QTest::keyClick(&f, Qt::Key_Tab);
         },
         1, "3.00"},
        {"typed then Return",
         [&](QLineEdit& f, ScrolledColumn&) {
             retype(f, "3");
             QTest::keyClick(&f, Qt::Key_Return);
         },
         1, "3.00"},
        {"typed then a click elsewhere",
         [&](QLineEdit& f, ScrolledColumn& c) {
             retype(f, "4");
             QTest::mouseClick(c.other, Qt::LeftButton);
         },
         1, "4.00"},
        {"typed, Return, then Tab", [&](QLineEdit& f, ScrolledColumn&) {
             retype(f, "5");
             QTest::keyClick(&f, Qt::Key_Return);
             QTest::keyClick(&f, Qt::Key_Tab);
         },
         1, "5.00"},
        {"untouched Return", [](QLineEdit& f, ScrolledColumn&) {
             f.setFocus();
             QTest::keyClick(&f, Qt::Key_Return);
         },
         0, "1.67"},
        {"untouched Tab", [](QLineEdit& f, ScrolledColumn&) {
             f.setFocus();
             QTest::keyClick(&f, Qt::Key_Tab);
         },
         0, "1.67"},
        {"retyped to what it showed", [&](QLineEdit& f, ScrolledColumn&) {
             retype(f, "1.67");
             QTest::keyClick(&f, Qt::Key_Return);
         },
         0, "1.67"},
        {"not a number", [&](QLineEdit& f, ScrolledColumn&) {
             retype(f, "abc");
             QTest::keyClick(&f, Qt::Key_Tab);
         },
         1, "1.67"},
        {"emptied, then Tab", [](QLineEdit& f, ScrolledColumn&) {
             f.setFocus();
             f.selectAll();
             QTest::keyClick(&f, Qt::Key_Backspace);
             QTest::keyClick(&f, Qt::Key_Tab);
         },
         1, "1.67"},
    };
    for (const FieldCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto* field = new QLineEdit;
        int actions = 0;
        // A number field as the windows have them: a number is shown formatted, anything else shows the value
        // again.
        qt::bindAction(field, "fieldChanged:", nullptr, [&] {
            ++actions;
            bool ok = false;
            const double value = field->text().toDouble(&ok);
            field->setText(ok ? QString::number(value, 'f', 2) : QStringLiteral("1.67"));
        });
        ScrolledColumn column(field);
        field->setText("1.67");
        test.edit(*field, column);
        EXPECT_EQ(actions, test.actions);
        EXPECT_EQ(field->text(), test.finalText);
    }
}

TEST(BoundFields, AnActionThatLeavesTheTextAloneActsOnceForIt) {
    auto* field = new QLineEdit;
    std::vector<QString> seen;
    qt::bindAction(field, "nameChanged:", nullptr, [&] { seen.push_back(field->text()); });
    ScrolledColumn column(field);
    field->setFocus();
    QTest::keyClicks(field, "Warm");
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(seen, std::vector<QString>{"Warm"});
    // Text set in code is what the field shows: leaving it untouched acts on nothing.
    field->setText("Cold");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_EQ(seen, std::vector<QString>{"Warm"});
}

}  // namespace
