/*
 * Attaches a chart submenu to the main menu and refills it each time it is about to open. install
 * finds or creates the parent item, strips its old action and connects the submenu's aboutToShow
 * to rebuildMenu. That reads the chart lists afresh and has addSection make the items, each
 * carrying its chart's path as a property. Choosing one brings the item back to loadChart, which
 * reads the path from it; the remaining commands pass straight to the chart library.
 */
#include "app/shell/test_chart_menu_controller.h"

#include "app/shell/menu_lookup.h"
#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>

using namespace base;

namespace shell {

namespace {

// The property of an item that holds its chart's file (the represented object), as text.
constexpr const char* chartURLProperty = "representedObject";

QAction* disabledItem(QMenu* menu, const QString& title) {
    QAction* item = menu->addAction(ShellMenus::itemText(title));
    item->setEnabled(false);
    return item;
}

}  // namespace

TestChartMenuController& TestChartMenuController::shared() {
    static TestChartMenuController* controller = new TestChartMenuController();
    return *controller;
}

QAction* TestChartMenuController::findItem(const QList<QAction*>& items, const QString& title) {
    // An item is compared before its submenu is searched, so a parent wins over an equally titled
    // item inside it.
    for (QAction* item : items) {
        if (ShellMenus::visibleTitle(item->text()) == title) return item;
        if (QMenu* submenu = item->menu()) {
            if (QAction* found = findItem(submenu->actions(), title)) return found;
        }
    }
    return nullptr;
}

void TestChartMenuController::install(QMenuBar* mainMenu) {
    if (!mainMenu) return;
    const QString title = QString::fromUtf8(menuTitle);
    QAction* item = findItem(mainMenu->actions(), title);
    if (!item) {
        QMenu* file = ShellMenus::topLevelMenu(mainMenu, QStringLiteral("File"));
        if (!file) return;
        item = new QAction(title, file);
        const QList<QAction*> items = file->actions();
        QAction* openRecent = ShellMenus::itemTitled(file, QStringLiteral("Open Recent"));
        // With "Open Recent" at index 2 of five items, `at` is 3 and the new item goes before
        // items[3]. When "Open Recent" is last, `at` equals the size and the null position makes
        // insertAction append. Without it `at` is 0, the top; an empty menu also ends in an
        // append.
        const qsizetype at = openRecent ? items.indexOf(openRecent) + 1 : 0;
        file->insertAction(at < items.size() ? items[at] : nullptr, item);
    }

    // An item that had an action of its own becomes the submenu's parent: its action and target go (an empty
    // binding clears the recorded selector and target).
    QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
    qt::bindAction(item, "", nullptr, {});

    // QAction::setMenu does not take ownership, so the submenu needs a widget as parent; the
    // item's own parent serves if it is one, else the menu bar.
    QWidget* owner = item->parent() && item->parent()->isWidgetType() ? static_cast<QWidget*>(item->parent())
                                                                      : static_cast<QWidget*>(mainMenu);
    auto* submenu = new QMenu(title, owner);
    QMenu* previous = item->menu();
    item->setMenu(submenu);
    // On a repeated install the item is found by its title and its submenu replaced. The old
    // submenu is deleted just when it has the same owner, and deleteLater keeps it alive until
    // control returns to the event loop.
    if (previous && previous->parent() == owner) previous->deleteLater();
    connect(submenu, &QMenu::aboutToShow, this, [this, submenu] { rebuildMenu(submenu); });
}

void TestChartMenuController::addSection(QMenu* menu, const std::vector<TestChartLibrary::Chart>& charts,
                                         const std::optional<QString>& title) {
    if (charts.empty()) return;
    if (title) disabledItem(menu, *title);
    for (const auto& chart : charts) {
        QAction* item = menu->addAction(ShellMenus::itemText(chart.name));
        // The path travels with the item, so loadChart needs no list that could have changed since
        // the menu was filled.
        item->setProperty(chartURLProperty, QString::fromStdString(chart.url.string()));
        // Menus here have no indentation; the level is kept for the look a platform menu can give it.
        item->setProperty("indentationLevel", title ? 1 : 0);
        qt::bindAction(item, "loadChart:", this, [this, item] { loadChart(item); });
    }
}

void TestChartMenuController::rebuildMenu(QMenu* menu) {
    if (!menu) return;
    // QMenu::clear also deletes the actions the menu owns, so pointers to items of an earlier fill
    // must not be kept.
    menu->clear();

    const auto shipped = TestChartLibrary::shippedCharts();
    std::vector<TestChartLibrary::Chart> targets, wedges;
    for (const auto& chart : shipped) (chart.isCalibrationTarget ? targets : wedges).push_back(chart);
    const auto yours = TestChartLibrary::userCharts();

    if (shipped.empty() && yours.empty()) disabledItem(menu, QStringLiteral("No Test Charts Installed"));

    const int groups = int(!targets.empty()) + int(!wedges.empty()) + int(!yours.empty());
    // Headings appear from two non-empty groups on. With four targets, no wedges and two user
    // charts, `groups` is 2: both lists get a heading, the first separator is drawn between them
    // and the second is skipped because there are no wedges. With wedges alone the items stand
    // without a heading.
    if (groups < 2) {
        addSection(menu, targets, std::nullopt);
        addSection(menu, wedges, std::nullopt);
        addSection(menu, yours, std::nullopt);
    } else {
        addSection(menu, targets, QStringLiteral("Ink Separation Targets"));
        if (!targets.empty() && (!wedges.empty() || !yours.empty())) menu->addSeparator();
        addSection(menu, wedges, QStringLiteral("Step Wedges & Targets"));
        if (!wedges.empty() && !yours.empty()) menu->addSeparator();
        addSection(menu, yours, QStringLiteral("Your Charts"));
    }

    menu->addSeparator();
    const bool haveFolder = TestChartLibrary::userChartsFolder().has_value();
    QAction* add = menu->addAction(ShellMenus::itemText(std::string_view("Add Charts to Library…")));
    qt::bindAction(add, "addChartsToLibrary:", this, [this] { addChartsToLibrary(); });
    // Adding and showing need the user's folder; "Other Chart…" stays enabled without it.
    add->setEnabled(haveFolder);
    QAction* other = menu->addAction(ShellMenus::itemText(std::string_view("Other Chart…")));
    qt::bindAction(other, "chooseOtherChart:", this, [this] { chooseOtherChart(); });
    QAction* reveal = menu->addAction(ShellMenus::itemText(std::string_view("Show Test Charts in Files")));
    qt::bindAction(reveal, "revealChartsFolder:", this, [this] { revealChartsFolder(); });
    reveal->setEnabled(haveFolder);
}

void TestChartMenuController::loadChart(const QAction* sender) {
    if (!sender) return;
    const QVariant url = sender->property(chartURLProperty);
    // An item without the property yields an invalid QVariant, and an empty path would name no
    // file; both end here.
    if (!url.isValid() || url.toString().isEmpty()) return;
    TestChartLibrary::openInPrintLayout({std::filesystem::path(url.toString().toStdString())}, false);
}

void TestChartMenuController::chooseOtherChart() {
    TestChartLibrary::chooseChartsToLoad();
}

void TestChartMenuController::addChartsToLibrary() {
    TestChartLibrary::chooseChartsToAdd();
}

void TestChartMenuController::revealChartsFolder() {
    TestChartLibrary::revealChartsFolder();
}

}  // namespace shell
