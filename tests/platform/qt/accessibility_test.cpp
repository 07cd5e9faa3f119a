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
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QLineEdit>
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAccessibleInterface* iface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

// Does the action as a screen reader does, then lets the event loop run the click that follows it.
void act(QObject* control, const QString& action) {
    QAccessibleActionInterface* actions = iface(control)->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(action);
    QCoreApplication::processEvents();
}

void actOn(QAccessibleInterface* control, const QString& action) {
    ASSERT_NE(control, nullptr);
    control->actionInterface()->doAction(action);
    QCoreApplication::processEvents();
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override { qt::installAccessibility(); }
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
        qt::bindAction(c.button, "toggle:", nullptr, [&] {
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
    qt::bindAction(popUp, "curveType:", nullptr, [] {});
    ASSERT_NE(iface(popUp), nullptr);
    EXPECT_EQ(iface(popUp->view())->text(QAccessible::Name), "Curve type");
}

// A segment's action selects that segment alone and reports it as a click does; a disabled segment's does nothing;
// a control without segments is an empty group.
TEST_F(Accessibility, SegmentsAreRadioButtonsThatSelectAloneAndReportTheChoice) {
    qt::SegmentedControl control({"Original", "Negative", "Corrected"});
    control.setAccessibleName("Preview mode");
    control.show();
    std::vector<int> chosen;
    qt::bindAction(&control, "previewModeChanged:", nullptr, [&] { chosen.push_back(control.selectedSegment()); });
    control.setSelectedSegment(0);

    QAccessibleInterface* group = iface(&control);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), "Preview mode");
    ASSERT_EQ(group->childCount(), 3);
    EXPECT_EQ(group->child(1)->role(), QAccessible::RadioButton);
    EXPECT_EQ(group->child(1)->text(QAccessible::Name), "Negative");

    actOn(group->child(1), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_EQ(chosen, std::vector<int>{1});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group->child(i)->state().checked, i == 1) << i;

    // The selected segment's action keeps it selected (a click does the same).
    actOn(group->child(1), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_TRUE(control.segmentButton(1)->isChecked());

    control.setSegmentEnabled(2, false);
    actOn(group->child(2), QAccessibleActionInterface::pressAction());
    actOn(group->child(2), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.selectedSegment(), 1);
    EXPECT_FALSE(control.segmentButton(2)->isChecked());
    EXPECT_EQ(chosen, (std::vector<int>{1, 1}));

    qt::SegmentedControl empty;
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
    qt::setAccessibleValueScale(&slider, 100);
    std::vector<int> moves;
    qt::bindAction(&slider, "smoothingChanged:", nullptr, [&] { moves.push_back(slider.value()); });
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
    qt::exposeCellWidgets(table);
    table->setModel(&model);
    int edits = 0;
    for (int row = 0; row < 2; ++row) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        auto* edit = new QPushButton("Edit\u2026", cell);
        edit->setAccessibleName(QStringLiteral("Edit image %1").arg(row + 1));
        qt::bindAction(edit, "editImage:", nullptr, [&edits] { ++edits; });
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
    EXPECT_EQ(edit->parent()->parent()->object(), table);  // the row, the list
    EXPECT_TRUE(accessible_tree::doFirstAction(edit));
    QCoreApplication::processEvents();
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
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(visited, 1);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.data()), nullptr);
}

// A press that opens a modal panel: the action call returns at once, before the panel opens; the click follows
// from the event loop. A button disabled before the click comes, or pressed while disabled, clicks nothing.
TEST_F(Accessibility, APressReturnsAtOnceAndTheClickFollows) {
    QWidget window;
    window.setWindowTitle("Scanned Target Reader");
    auto* open = new QPushButton("Open Image\u2026", &window);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(open);
    int panels = 0;
    bool modalDuringAction = false;
    QObject::connect(open, &QPushButton::clicked, &window, [&] {
        QDialog panel(&window);
        panel.setWindowTitle("Open");
        QTimer::singleShot(0, &panel, [&panel] { panel.reject(); });  // the user closes it
        ++panels;
        panel.exec();
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    iface(open)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    modalDuringAction = QApplication::activeModalWidget() != nullptr;
    EXPECT_EQ(panels, 0) << "the click waits for the action call to return";
    EXPECT_FALSE(modalDuringAction);
    QCoreApplication::processEvents();
    EXPECT_EQ(panels, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Disabled when pressed, or between the press and the click: nothing.
    iface(open)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    open->setEnabled(false);
    QCoreApplication::processEvents();
    act(open, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(panels, 1);
    // Gone before the click: nothing, and nothing breaks.
    open->setEnabled(true);
    iface(open)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    delete open;
    QCoreApplication::processEvents();
    EXPECT_EQ(panels, 1);
}

// A pane made on its own and then put in a window is a grouping, not a window; a real window stays one.
TEST_F(Accessibility, APanePutInAWindowIsNoWindow) {
    auto* row = new QWidget;
    row->setAccessibleName("Image row");
    ASSERT_EQ(iface(row)->role(), QAccessible::Window);  // on its own it is a window
    QWidget window;
    window.setWindowTitle("Print Layout");
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(row);
    window.show();
    EXPECT_EQ(iface(row)->role(), QAccessible::Grouping);
    EXPECT_EQ(iface(row)->text(QAccessible::Name), "Image row");
    EXPECT_EQ(iface(&window)->role(), QAccessible::Window);
    EXPECT_EQ(iface(&window)->text(QAccessible::Name), "Print Layout");
}

// A label names its field; the description of a named label is what it shows, its tool tip staying a tool tip.
TEST_F(Accessibility, ALabelDescribesItselfByWhatItShows) {
    QWidget window;
    auto* name = new QLabel("a.tif", &window);
    name->setAccessibleName("File name");
    name->setToolTip("/home/someone/Pictures/a.tif");
    auto* caption = new QLabel("&Paper", &window);
    auto* paper = new QComboBox(&window);
    caption->setBuddy(paper);
    window.show();
    EXPECT_EQ(iface(name)->text(QAccessible::Description), "a.tif");
    EXPECT_EQ(name->toolTip(), "/home/someone/Pictures/a.tif");
    const auto labels = iface(paper)->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->object(), caption);
    const auto labelled = iface(caption)->relations(QAccessible::Labelled);
    ASSERT_FALSE(labelled.isEmpty());
    EXPECT_EQ(labelled.front().first->object(), paper);
}

// A slider whose field shows its value as a whole number reports that number, and is labelled by the field's
// label; without a number in the field it reports its own value; a field gone leaves the slider as it was.
TEST_F(Accessibility, ASliderReportsTheValueItsFieldShows) {
    QWidget window;
    auto* caption = new QLabel("Moving average", &window);
    auto* slider = new QSlider(Qt::Horizontal, &window);
    slider->setAccessibleName("Moving average");
    slider->setRange(0, 500);
    slider->setSingleStep(100);
    slider->setValue(250);
    auto* field = new QLineEdit("2", &window);
    caption->setBuddy(field);
    qt::setAccessibleValueScale(slider, 100);
    qt::setAccessibleValueField(slider, field);
    window.show();

    QAccessibleValueInterface* value = iface(slider)->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(iface(slider)->text(QAccessible::Value), "2");
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 2);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 1);
    const auto labels = iface(slider)->relations(QAccessible::Label);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front().first->object(), caption);

    field->setText("");
    EXPECT_EQ(iface(slider)->text(QAccessible::Value), "2.5");
    delete field;
    EXPECT_EQ(iface(slider)->text(QAccessible::Value), "2.5");
    EXPECT_TRUE(iface(slider)->relations(QAccessible::Label).isEmpty());

    // A plain slider is a slider with its own value.
    QSlider plain(Qt::Vertical);
    plain.setRange(0, 10);
    plain.setValue(4);
    ASSERT_NE(iface(&plain)->valueInterface(), nullptr);
    EXPECT_EQ(iface(&plain)->valueInterface()->currentValue().toInt(), 4);
}

// A list of row widgets: each row is a list item of the list, named by the model, selected as the list's
// selection says, through every kind of change; a list without rows has no items.
TEST_F(Accessibility, RowsOfAListAreItemsSelectedAsDrawn) {
    QWidget window;
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row)
        model.setData(model.index(row, 0), QStringLiteral("image-%1.tif").arg(row + 1), Qt::AccessibleTextRole);
    auto* table = new QTableView(&window);
    table->setAccessibleName("Images");
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    qt::exposeCellWidgets(table);

    // No model, then a model without rows.
    EXPECT_EQ(iface(table)->childCount(), 0);
    QStandardItemModel empty(0, 1);
    table->setModel(&empty);
    EXPECT_EQ(iface(table)->childCount(), 0);
    EXPECT_EQ(iface(table)->child(0), nullptr);
    EXPECT_EQ(iface(table)->child(-1), nullptr);

    table->setModel(&model);
    for (int row = 0; row < 3; ++row) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->addWidget(new QPushButton("Edit\u2026", cell));
        table->setIndexWidget(model.index(row, 0), cell);
    }
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(table);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* list = iface(table);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_TRUE(list->state().multiSelectable);
    ASSERT_EQ(list->childCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* item = list->child(row);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), QStringLiteral("image-%1.tif").arg(row + 1));
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), row);
    }
    const auto selected = [&] {
        std::vector<int> rows;
        for (int row = 0; row < list->childCount(); ++row)
            if (list->child(row)->state().selected) rows.push_back(row);
        return rows;
    };
    QItemSelectionModel* selection = table->selectionModel();
    EXPECT_EQ(selected(), std::vector<int>{});
    selection->select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(selected(), std::vector<int>{1});
    selection->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(selected(), (std::vector<int>{1, 2}));
    table->selectAll();
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 2}));
    table->clearSelection();
    EXPECT_EQ(selected(), std::vector<int>{});

    // A row gone: the list has one item fewer, and the rows after it move up.
    model.removeRow(0);
    EXPECT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), "image-2.tif");
}

// A screen reader pressing a menu item hears back at once, also when the item opens a modal panel: the call
// returns before the item acts (measured: well under 100 ms while the panel, once open, stays up half a second),
// and the item follows from the event loop, once. The same for a checkable item's toggle and a menu bar item's
// menu; a disabled item offers nothing and does nothing; an item gone before its turn does nothing.
TEST_F(Accessibility, AMenuItemAnswersAtOnceAndActsAfterwards) {
    QWidget window;
    window.setWindowTitle("Linearization");
    auto* bar = new QMenuBar(&window);
    QMenu* file = bar->addMenu("&File");
    QAction* open = file->addAction("&Open\u2026");
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* grid = file->addAction("Show &Grid");
    grid->setCheckable(true);
    QAction* revert = file->addAction("Revert");
    revert->setEnabled(false);
    QAction* close = file->addAction("Close");
    auto* layout = new QHBoxLayout(&window);
    layout->setMenuBar(bar);
    layout->addWidget(new QLabel("Measurements", &window));

    int panels = 0;
    int closes = 0;
    QObject::connect(open, &QAction::triggered, &window, [&] {
        QDialog panel(&window);
        panel.setWindowTitle("Open");
        QTimer::singleShot(500, &panel, &QDialog::reject);  // the user closes it after a while
        ++panels;
        panel.exec();
    });
    QObject::connect(close, &QAction::triggered, &window, [&] { ++closes; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAccessibleInterface* root = iface(&window);
    QAccessibleInterface* item = accessible_tree::findNamed(root, "Open\u2026");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::MenuItem);
    EXPECT_EQ(item->object(), open);
    EXPECT_EQ(item->parent()->object(), file);
    EXPECT_EQ(item->text(QAccessible::Accelerator), QKeySequence(Qt::CTRL | Qt::Key_O).toString());
    EXPECT_EQ(item->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    QElapsedTimer clock;
    clock.start();
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const qint64 replyMs = clock.elapsed();
    RecordProperty("replyMs", static_cast<int>(replyMs));
    EXPECT_LT(replyMs, 100) << "the press held the screen reader for " << replyMs << " ms";
    EXPECT_EQ(panels, 0) << "the item acts once the call has returned";
    EXPECT_TRUE(QTest::qWaitFor([&] { return panels == 1 && !QApplication::activeModalWidget(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(panels, 1);

    // A checkable item: the toggle checks it from the event loop.
    QAccessibleInterface* gridItem = accessible_tree::findNamed(root, "Show Grid");
    ASSERT_NE(gridItem, nullptr);
    EXPECT_TRUE(gridItem->state().checkable);
    gridItem->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(grid->isChecked());
    QCoreApplication::processEvents();
    EXPECT_TRUE(grid->isChecked());
    EXPECT_TRUE(gridItem->state().checked);

    // The menu bar's item opens its menu from the event loop.
    QAccessibleInterface* fileItem = accessible_tree::findNamed(root, "File");
    ASSERT_NE(fileItem, nullptr);
    EXPECT_EQ(fileItem->parent()->object(), bar);
    EXPECT_EQ(fileItem->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    fileItem->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(file->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, 5000));
    file->hide();

    // Disabled: no action offered, none done.
    QAccessibleInterface* revertItem = accessible_tree::findNamed(root, "Revert");
    ASSERT_NE(revertItem, nullptr);
    EXPECT_TRUE(revertItem->actionInterface()->actionNames().isEmpty());
    // Disabled between the press and its turn, or gone: nothing, and nothing breaks.
    QAccessibleInterface* closeItem = accessible_tree::findNamed(root, "Close");
    ASSERT_NE(closeItem, nullptr);
    closeItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    close->setEnabled(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
    close->setEnabled(true);
    closeItem->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    delete close;
    QCoreApplication::processEvents();
    EXPECT_EQ(closes, 0);
}

}  // namespace
