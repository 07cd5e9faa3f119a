/*
 * Walks a window's menus, then its child widgets, and gathers their texts into a sorted map that
 * foreignWordLines searches afterwards. Collecting adds to the caller's map, so several windows
 * can be gathered before one search. It is not a passive read: opening signals are sent to the
 * menus and pending events are processed, so the window's own handlers run along the way.
 */
#pragma once
// Everything a window shows or says of itself, as a user reads it: the window's title, its menus (each
// submenu as it is about to show, which fills the lists built on demand), and every control's title, tool tip,
// status line, accessible name and description, items and table cells. Each text with where it was read.

#include "support/platform_words.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>

namespace testing_support {

// Text → where it was read.
using VisibleTexts = std::map<std::string, std::string>;

namespace visible_texts_detail {

// Blank text is dropped, but other text is stored untrimmed. emplace keeps the first place a text
// was read; later sightings of the same text change nothing.
inline void note(VisibleTexts& texts, const QString& text, const QString& where) {
    if (!text.trimmed().isEmpty()) texts.emplace(text.toStdString(), where.toStdString());
}

// A null menu is accepted because a menu bar action need not have one. The depth limit allows five
// levels, 0 to 4, and stops a menu that contains itself.
inline void noteMenu(VisibleTexts& texts, QMenu* menu, const QString& path, int depth = 0) {
    if (!menu || depth > 4) return;
    emit menu->aboutToShow();
    // Lets handlers queued by the signal finish before the title and actions are read.
    QApplication::processEvents();
    note(texts, menu->title(), path);
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) continue;
        // The path grows with each level: an entry a.tif under Recent in the window Main is noted
        // at "Main: menu ▸ Recent ▸ a.tif".
        const QString where = path + QStringLiteral(" \u25b8 ") + item->text();
        note(texts, item->text(), where);
        // An action without a tool tip of its own answers with its text minus the mnemonic, so
        // "&Open" also adds "Open".
        note(texts, item->toolTip(), where);
        note(texts, item->statusTip(), where);
        if (item->menu()) noteMenu(texts, item->menu(), where, depth + 1);
    }
}

}  // namespace visible_texts_detail

inline void collectVisibleTexts(VisibleTexts& texts, QWidget* window) {
    using visible_texts_detail::note;
    // An untitled window goes by its class name in the locations; that name is not itself noted as
    // a text.
    const QString name = window->windowTitle().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                         : window->windowTitle();
    note(texts, window->windowTitle(), name);
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* top : bar->actions())
            visible_texts_detail::noteMenu(texts, top->menu(), name + QStringLiteral(": menu"));
    // Finds descendants at any depth, hidden ones too, since visibility is not checked.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QString where = name + QStringLiteral(": ") + QString::fromLatin1(widget->metaObject()->className()) +
                              QStringLiteral(" '") + widget->accessibleName() + QStringLiteral("'");
        note(texts, widget->toolTip(), where);
        note(texts, widget->statusTip(), where);
        note(texts, widget->whatsThis(), where);
        note(texts, widget->accessibleName(), where);
        note(texts, widget->accessibleDescription(), where);
        for (QAction* action : widget->actions()) {
            note(texts, action->text(), where);
            note(texts, action->toolTip(), where);
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) note(texts, label->text(), where);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) note(texts, button->text(), where);
        if (auto* box = qobject_cast<QGroupBox*>(widget)) note(texts, box->title(), where);
        // Only the placeholder is read, not what the field currently holds.
        if (auto* field = qobject_cast<QLineEdit*>(widget)) note(texts, field->placeholderText(), where);
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) {
                note(texts, tabs->tabText(i), where);
                note(texts, tabs->tabToolTip(i), where);
            }
        if (auto* popUp = qobject_cast<QComboBox*>(widget)) {
            note(texts, popUp->placeholderText(), where);
            for (int i = 0; i < popUp->count(); ++i) {
                note(texts, popUp->itemText(i), where);
                note(texts, popUp->itemData(i, Qt::ToolTipRole).toString(), where);
            }
        }
        // A view may have no model yet, and everything below reads through it.
        if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column)
                note(texts, model->headerData(column, Qt::Horizontal).toString(), where);
            // The first 50 rows at most, which bounds the work on long lists. Without a parent
            // index these are top-level rows, so a tree's nested rows are not read.
            for (int row = 0; row < std::min(model->rowCount(), 50); ++row)
                for (int column = 0; column < model->columnCount(); ++column) {
                    const QModelIndex index = model->index(row, column);
                    note(texts, model->data(index).toString(), where);
                    note(texts, model->data(index, Qt::ToolTipRole).toString(), where);
                }
        }
    }
}

// One line per text that holds a foreign word: the word, the text and where it was read; empty when none.
inline std::string foreignWordLines(const VisibleTexts& texts) {
    // The map's order makes the report sorted by text. A text with two foreign words gives two
    // lines, each quoting at most its first 200 bytes.
    std::string found;
    for (const auto& [text, where] : texts)
        for (const std::string& word : foreignWordsIn(text))
            found += "\"" + word + "\" in \"" + text.substr(0, 200) + "\" (" + where + ")\n";
    return found;
}

}  // namespace testing_support
