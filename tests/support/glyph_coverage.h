#pragma once
// Whether the fonts a window draws with have a glyph for every character it shows: the window's title, its
// menus, and every control's title, label, tool tip, accessible name and items. A character the widget's own font
// lacks passes when an installed family has it (the font machinery falls back to that family); otherwise it is
// drawn as an empty box. Variation selectors, joiners and other characters drawn as nothing need no glyph.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QWidget>

#include <map>
#include <string>

namespace testing_support {

class GlyphCoverage {
public:
    // Adds one line per character of the window's texts that no installed font can draw.
    void check(QWidget* window) {
        const QString name = window->windowTitle().isEmpty()
                                 ? QString::fromLatin1(window->metaObject()->className())
                                 : window->windowTitle();
        note(window->windowTitle(), window->font(), name);
        for (QMenuBar* bar : window->findChildren<QMenuBar*>())
            for (QAction* top : bar->actions()) checkMenu(top->menu(), name + QStringLiteral(": menu"), 0);
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const QString where = name + QStringLiteral(": ") +
                                  QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" '") +
                                  widget->accessibleName() + QStringLiteral("'");
            const QFont font = widget->font();
            // Tool tips are drawn in the tool-tip font.
            note(widget->toolTip(), QApplication::font("QTipLabel"), where);
            note(widget->accessibleName(), font, where);
            for (QAction* action : widget->actions()) note(action->text(), font, where);
            if (auto* label = qobject_cast<QLabel*>(widget)) note(label->text(), font, where);
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) note(button->text(), font, where);
            if (auto* box = qobject_cast<QGroupBox*>(widget)) note(box->title(), font, where);
            if (auto* field = qobject_cast<QLineEdit*>(widget)) note(field->placeholderText(), font, where);
            if (auto* tabs = qobject_cast<QTabBar*>(widget))
                for (int i = 0; i < tabs->count(); ++i) note(tabs->tabText(i), font, where);
            if (auto* popUp = qobject_cast<QComboBox*>(widget))
                for (int i = 0; i < popUp->count(); ++i) note(popUp->itemText(i), font, where);
        }
    }

    std::size_t textsChecked() const { return checked_; }
    // One line per character no font draws: the code point, the text and where it was read; empty when none.
    const std::string& missing() const { return missing_; }

private:
    void checkMenu(QMenu* menu, const QString& path, int depth) {
        if (!menu || depth > 4) return;
        emit menu->aboutToShow();
        QApplication::processEvents();
        note(menu->title(), menu->font(), path);
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) continue;
            const QString where = path + QStringLiteral(" > ") + item->text();
            note(item->text(), item->font(), where);
            if (item->menu()) checkMenu(item->menu(), where, depth + 1);
        }
    }

    static bool drawnAsNothing(char32_t c) {
        return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF ||
               c == 0x00AD || c == '\n' || c == '\r' || c == '\t' || c == '&';
    }

    bool drawable(char32_t c, const QFont& font) {
        if (drawnAsNothing(c) || QFontMetrics(font).inFontUcs4(c)) return true;
        const auto known = fallback_.find(c);
        if (known != fallback_.end()) return known->second;
        bool found = false;
        for (const QString& family : QFontDatabase::families())
            if (QFontMetrics(QFont(family)).inFontUcs4(c)) {
                found = true;
                break;
            }
        fallback_.emplace(c, found);
        return found;
    }

    void note(const QString& text, const QFont& font, const QString& where) {
        if (text.trimmed().isEmpty()) return;
        ++checked_;
        for (char32_t c : text.toUcs4())
            if (!drawable(c, font))
                missing_ += "U+" + QString::number(static_cast<uint>(c), 16).toUpper().toStdString() + " in \"" +
                            text.left(120).toStdString() + "\" (" + where.toStdString() + ")\n";
    }

    std::map<char32_t, bool> fallback_;
    std::size_t checked_ = 0;
    std::string missing_;
};

}  // namespace testing_support
