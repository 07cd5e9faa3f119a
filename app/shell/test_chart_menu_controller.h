// The "Load Test Chart" submenu of the File menu. It is rebuilt from the folders each time it is about to
// open, so charts added or removed in the file manager show the next time: the shipped charts (ink-separation
// targets apart from the step wedges), the user's own charts, then "Add Charts to Library…", "Other Chart…" and
// "Show Test Charts in Files". Main thread only.
#pragma once

#include "app/base/test_chart_library.h"

#include <QObject>

#include <optional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace shell {

class TestChartMenuController : public QObject {
    Q_OBJECT

public:
    static constexpr const char* menuTitle = "Load Test Chart";

    // The process-wide controller, created on first use; never destroyed.
    static TestChartMenuController& shared();

    TestChartMenuController() = default;

    // Puts the submenu into the main menu: on the first item titled "Load Test Chart" anywhere in it (depth
    // first), else on a new item inserted into the File menu just after "Open Recent" (or at its top). Without
    // a menu bar, or with neither such an item nor a File menu, nothing.
    void install(QMenuBar* mainMenu);

    // Empties `menu` and fills it from the library.
    void rebuildMenu(QMenu* menu);

    // The depth-first search for an item titled `title`.
    static QAction* findItem(const QList<QAction*>& items, const QString& title);

    // Item actions.
    void loadChart(const QAction* sender);
    void chooseOtherChart();
    void addChartsToLibrary();
    void revealChartsFolder();

private:
    void addSection(QMenu* menu, const std::vector<base::TestChartLibrary::Chart>& charts,
                    const std::optional<QString>& title);
};

}  // namespace shell
