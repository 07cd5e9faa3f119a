/*
 * Converts between titles as read and Qt's "&" markup, and finds menus and items by the title as
 * read. The lookups compare whole titles exactly, case included, and return the first match. Items
 * made for a launcher are instead recognised by a property holding the launcher's pointer, so
 * their titles play no part in finding them.
 */
#include "app/shell/menu_lookup.h"

#include "platform/qt/action_binding.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QVariant>

namespace shell {

namespace ShellMenus {

namespace {
// A QPointer turns null when the menu bar is destroyed, so applicationMainMenu then returns null
// and not a dangling pointer.
QPointer<QMenuBar>& mainMenuStorage() {
    static QPointer<QMenuBar> menuBar;
    return menuBar;
}
}  // namespace

void setApplicationMainMenu(QMenuBar* menuBar) {
    mainMenuStorage() = menuBar;
}

QMenuBar* applicationMainMenu() {
    return mainMenuStorage().data();
}

QString visibleTitle(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // A pair gives one "&" and is consumed whole; a single one is dropped, also at the end
            // of the text. "A&&&B" becomes "A&B": the first two give "&", the third is a mnemonic
            // mark.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

QString itemText(const QString& title) {
    QString out = title;
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

QString itemText(std::string_view title) {
    // The length is passed along because a string_view need not end in a null character.
    return itemText(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
}

QAction* topLevelItem(const QMenuBar* menuBar, const QString& title) {
    if (!menuBar) return nullptr;
    for (QAction* item : menuBar->actions())
        if (visibleTitle(item->text()) == title) return item;
    return nullptr;
}

QMenu* topLevelMenu(const QMenuBar* menuBar, const QString& title) {
    QAction* item = topLevelItem(menuBar, title);
    return item ? item->menu() : nullptr;
}

QAction* itemTitled(const QMenu* menu, const QString& title) {
    if (!menu) return nullptr;
    for (QAction* item : menu->actions())
        if (visibleTitle(item->text()) == title) return item;
    return nullptr;
}

namespace {
constexpr const char* launcherProperty = "pellorMenuTarget";
}

// The item is created with `parent` as its owner but is not added to a menu; the caller does that.
QAction* makeLauncherItem(QObject* launcher, std::string_view title, const char* selector,
                          std::function<void()> perform, QObject* parent) {
    auto* item = new QAction(itemText(title), parent);
    item->setProperty(launcherProperty, QVariant::fromValue<QObject*>(launcher));
    qt::bindAction(item, selector, launcher, std::move(perform));
    return item;
}

bool isLauncherItem(const QAction* item, const QObject* launcher) {
    // An item without the tag reads as a null pointer, so `launcher` has to be a real object for
    // the comparison to tell items apart.
    return item && item->property(launcherProperty).value<QObject*>() == launcher;
}

QAction* launcherItemIn(const QMenu* menu, const QObject* launcher) {
    if (!menu) return nullptr;
    for (QAction* item : menu->actions())
        if (isLauncherItem(item, launcher)) return item;
    return nullptr;
}

}  // namespace ShellMenus

}  // namespace shell
