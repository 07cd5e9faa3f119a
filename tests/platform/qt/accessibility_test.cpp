// What a screen reader sees and does: every action goes through QAccessibleActionInterface / the value
// interface, never through the widgets' slots, and must change what a click changes.
#include "platform/qt/accessibility.h"
#include "platform/qt/action_binding.h"
#include "platform/qt/segmented_control.h"
#include "support/accessible_tree.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAccessibleInterface* iface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

void act(QObject* control, const QString& action) {
    QAccessibleActionInterface* actions = iface(control)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(action);
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override { platform::installAccessibility(); }
};

// Check boxes and checkable buttons: the toggle (and press) action runs the bound action once, as a click does;
// a check set in code runs nothing; a disabled control offers no action and ignores one asked anyway.
TEST_F(Accessibility, ToggleAndPressActLikeAClickAndDisabledControlsIgnoreThem) {
    QWidget window;
    auto* box = new QCheckBox("Positive process", &window);
    auto* checkable = new QPushButton("Rulers and Grid", &window);
    checkable->setCheckable(true);
    auto* tool = new QToolButton(&window);
    tool->setText("Lock");
    tool->setCheckable(true);
    auto* plain = new QPushButton("&Save\u2026", &window);
    window.show();

    struct Case {
        QAbstractButton* button;
        QString action;
        QAccessible::Role role;
        bool checksAfter;
    };
    const Case cases[] = {
        {box, QAccessibleActionInterface::toggleAction(), QAccessible::CheckBox, true},
        {checkable, QAccessibleActionInterface::toggleAction(), QAccessible::CheckBox, true},
        {tool, QAccessibleActionInterface::pressAction(), QAccessible::CheckBox, true},
        {plain, QAccessibleActionInterface::pressAction(), QAccessible::Button, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        int runs = 0;
        std::vector<bool> seen;
        platform::bindAction(c.button, "toggle:", nullptr, [&] {
            ++runs;
            seen.push_back(c.button->isChecked());
        });
        EXPECT_EQ(iface(c.button)->role(), c.role);
        EXPECT_FALSE(iface(c.button)->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(iface(c.button)->actionInterface()->actionNames().contains(c.action));

        act(c.button, c.action);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(c.button->isChecked(), c.checksAfter);
        EXPECT_EQ(iface(c.button)->state().checked, c.checksAfter);
        if (c.checksAfter) EXPECT_EQ(seen, std::vector<bool>{true});  // the action sees the new state

        // Checked from code: no action.
        if (c.button->isCheckable()) c.button->setChecked(false);
        EXPECT_EQ(runs, 1);

        c.button->setEnabled(false);
        EXPECT_TRUE(iface(c.button)->actionInterface()->actionNames().isEmpty());
        act(c.button, c.action);
        act(c.button, QAccessibleActionInterface::pressAction());
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(c.button->isChecked());
    }
    EXPECT_EQ(iface(plain)->text(QAccessible::Name), "Save\u2026");

    // A pop-up's list goes by the pop-up's name.
    auto* popUp = new QComboBox(&window);
    popUp->addItems({"Positive", "Negative"});
    popUp->setAccessibleName("Curve type");
    platform::bindAction(popUp, "curveType:", nullptr, [] {});
    ASSERT_NE(iface(popUp), nullptr);
    EXPECT_EQ(iface(popUp->view())->text(QAccessible::Name), "Curve type");
}

// A segment's action selects that segment alone and reports it as a click does; a disabled segment's does nothing;
// a control without segments is an empty group.
TEST_F(Accessibility, SegmentsAreRadioButtonsThatSelectAloneAndReportTheChoice) {
    platform::SegmentedControl control({"Original", "Negative", "Corrected"});
    control.setAccessibleName("Preview mode");
    control.show();
    std::vector<int> chosen;
    platform::bindAction(&control, "previewModeChanged:", nullptr, [&] { chosen.push_back(control.selectedSegment()); });
    control.setSelectedSegment(0);

    QAccessibleInterface* group = iface(&control);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Preview mode");
    ASSERT_EQ(group->childCount(), 3);
    EXPECT_EQ(group->child(1)->role(), QAccessible::RadioButton);
    EXPECT_EQ(group->child(1)->text(QAccessible::Name), "Negative");

    group->child(1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(chosen, std::vector<int>{1});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group->child(i)->state().checked, i == 1) << i;

    // The selected segment's action keeps it selected (a click does the same).
    group->child(1)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_TRUE(control.segmentButton(1)->isChecked());

    control.setSegmentEnabled(2, false);
    group->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    group->child(2)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_FALSE(control.segmentButton(2)->isChecked());
    EXPECT_EQ(chosen, (std::vector<int>{1, 1}));

    platform::SegmentedControl empty;
    empty.setAccessibleName("Units");
    empty.show();
    EXPECT_EQ(iface(&empty)->childCount(), 0);
    EXPECT_EQ(iface(&empty)->child(0), nullptr);
    EXPECT_TRUE(accessible_tree::interactiveControls(iface(&empty)).empty());
}

TEST_F(Accessibility, APlainTopLevelWidgetIsAWindowNamedByItsTitle) {
    QWidget window;
    window.setWindowTitle("Print Queue");
    auto* pane = new QWidget(&window);
    window.show();
    EXPECT_EQ(iface(&window)->role(), QAccessible::Window);
    EXPECT_EQ(iface(&window)->text(QAccessible::Name), "Print Queue");
    EXPECT_NE(iface(pane)->role(), QAccessible::Window);

    // A window's fixed accessible name gives way to its title, which may say more.
    window.setAccessibleName("Measured Patches");
    window.setWindowTitle("Measured Patches \u2014 wedge.ti3");
    EXPECT_EQ(iface(&window)->text(QAccessible::Name), "Measured Patches \u2014 wedge.ti3");
    QDialog dialog;
    dialog.setWindowTitle("Manual Curve");
    dialog.setAccessibleName("Manual curve");
    EXPECT_EQ(iface(&dialog)->role(), QAccessible::Dialog);
    EXPECT_EQ(iface(&dialog)->text(QAccessible::Name), "Manual Curve");
}

// A value label keeps its fixed name and reports what it shows, as it changes; an unnamed label is named by its
// text; an empty one reports nothing and breaks nothing.
TEST_F(Accessibility, ValueLabelsReportTheShownTextAsItChanges) {
    QWidget window;
    auto* patches = new QLabel("21 patches", &window);
    patches->setAccessibleName("Patches");
    auto* described = new QLabel("Ready to print on Velvet Rag", &window);
    described->setAccessibleName("Status");
    described->setAccessibleDescription("Ready to print on Velvet Rag 300 with the full text");
    auto* caption = new QLabel("<b>Input</b> %", &window);
    auto* empty = new QLabel(&window);
    empty->setAccessibleName("Refinement status");
    window.show();

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(iface(patches)->text(QAccessible::Name), "Patches");
    EXPECT_EQ(iface(patches)->text(QAccessible::Value), "21 patches");
    EXPECT_EQ(iface(patches)->text(QAccessible::Description), "21 patches");

    // The change is told to the screen reader when the new text is drawn.
    static std::vector<std::pair<QObject*, QAccessible::Event>> told;
    told.clear();
    QAccessible::installUpdateHandler([](QAccessibleEvent* event) { told.emplace_back(event->object(), event->type()); });
    patches->setText("51 patches");
    patches->repaint();
    QAccessible::installUpdateHandler(nullptr);
    EXPECT_EQ(iface(patches)->text(QAccessible::Value), "51 patches");
    EXPECT_EQ(iface(patches)->text(QAccessible::Description), "51 patches");
    // Qt hands its events to the handler only while a platform bridge is active (not so offscreen).
    if (QAccessible::isActive())
        EXPECT_NE(std::find(told.begin(), told.end(),
                            std::pair<QObject*, QAccessible::Event>(patches, QAccessible::DescriptionChanged)),
                  told.end());

    EXPECT_EQ(iface(described)->text(QAccessible::Description), "Ready to print on Velvet Rag 300 with the full text");
    EXPECT_EQ(iface(described)->text(QAccessible::Value), "Ready to print on Velvet Rag");
    EXPECT_EQ(iface(caption)->text(QAccessible::Name), "Input %");

    EXPECT_EQ(iface(empty)->text(QAccessible::Name), "Refinement status");
    EXPECT_EQ(iface(empty)->text(QAccessible::Value), "");
    EXPECT_EQ(iface(empty)->text(QAccessible::Description), "");
}

// A slider moving in hundredths reports and takes values in its own unit, with the step the user sees.
TEST_F(Accessibility, AScaledSliderSpeaksInItsOwnUnit) {
    QSlider slider(Qt::Horizontal);
    slider.setAccessibleName("Smoothing");
    slider.setRange(0, 2500);
    slider.setSingleStep(100);
    slider.setValue(250);
    platform::setAccessibleValueScale(&slider, 100);
    std::vector<int> moves;
    platform::bindAction(&slider, "smoothingChanged:", nullptr, [&] { moves.push_back(slider.value()); });
    slider.show();

    QAccessibleValueInterface* value = iface(&slider)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 25);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 1);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 2.5);
    EXPECT_EQ(iface(&slider)->text(QAccessible::Value), "2.5");

    value->setCurrentValue(12.5);
    EXPECT_EQ(slider.value(), 1250);
    value->setCurrentValue(99.0);  // beyond the range: the end of it
    EXPECT_EQ(slider.value(), 2500);
    act(&slider, QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 24);
    EXPECT_EQ(moves, (std::vector<int>{1250, 2500, 2400}));

    slider.setEnabled(false);
    value->setCurrentValue(3.0);
    EXPECT_EQ(slider.value(), 2400);
}

// A menu button lists its menu's items without being opened; buttons in a list's row widgets are in the tree and
// act as a click does.
TEST_F(Accessibility, MenuItemsAndRowButtonsAreInTheTree) {
    QWidget window;
    window.setWindowTitle("Linearization");
    auto* menuButton = new QToolButton(&window);
    menuButton->setText("Target && Reference");
    menuButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menuButton);
    menu->addAction("Read Calibration Target\u2026");
    menu->addAction("Choose Chart Reference\u2026");
    menuButton->setMenu(menu);

    QStandardItemModel model(2, 1);
    auto* table = new QTableView(&window);
    table->setAccessibleName("Images");
    platform::exposeCellWidgets(table);
    table->setModel(&model);
    int edits = 0;
    for (int row = 0; row < 2; ++row) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        auto* edit = new QPushButton("Edit\u2026", cell);
        edit->setAccessibleName(QStringLiteral("Edit image %1").arg(row + 1));
        platform::bindAction(edit, "editImage:", nullptr, [&edits] { ++edits; });
        layout->addWidget(edit);
        table->setIndexWidget(model.index(row, 0), cell);
    }
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(menuButton);
    layout->addWidget(table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* root = iface(&window);
    QStringList names;
    for (const auto& control : accessible_tree::interactiveControls(root)) names << control.name;
    EXPECT_TRUE(names.contains("Read Calibration Target\u2026")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Choose Chart Reference\u2026"));
    EXPECT_TRUE(names.contains("Edit image 2"));
    EXPECT_EQ(accessible_tree::unnamed(accessible_tree::interactiveControls(root)).join(", ").toStdString(), "");

    QAccessibleInterface* edit = accessible_tree::findNamed(root, "Edit image 2");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parent()->parent()->parent()->object(), table);  // cell, viewport, list
    EXPECT_TRUE(accessible_tree::doFirstAction(edit));
    EXPECT_EQ(edits, 1);
}

// A window whose button closes it: the walk that pressed the button finds the window gone and stops cleanly.
TEST_F(Accessibility, AWindowClosedWhileItsTreeIsReadEndsTheWalk) {
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Image Preview");
    auto* close = new QPushButton("Close", window);
    new QPushButton("Other", window);
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    window->show();

    int visited = 0;
    for (const auto& control : accessible_tree::interactiveControls(iface(window))) {
        if (!window) break;
        ++visited;
        if (control.name == "Close") accessible_tree::doFirstAction(control.iface);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(visited, 1);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.data()), nullptr);
}

}  // namespace
