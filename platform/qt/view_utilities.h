// Small helpers that dress and find the buttons of a built window: a themed symbol image for a button (with a
// text when no theme has one), the first button of a widget tree wired to an action, and the eyedropper cursor.
#pragma once

#include <QStringList>

class QAbstractButton;
class QComboBox;
class QCursor;
class QWidget;

namespace qt {

// Gives `button` the first candidate symbol the icon theme has. Symbol names are dotted ("arrow.up.circle.fill")
// and looked up with dashes ("arrow-up-circle-fill"). The button's tool tip becomes the description of the
// image. A button that already has an icon is left unchanged; when no candidate is found, the button shows
// `fallbackTitle` as text and no image.
void applySymbol(QAbstractButton* button, const QStringList& symbolNames, const QString& fallbackTitle);

// The first button, depth first in child order, whose bound action (bindAction) has `selector`: a match nested
// in an earlier child wins over a later child. Null when there is none.
QAbstractButton* firstButton(const QWidget* view, const QString& selector);

// Keeps the pop-up list of `popUp` at least as wide as its widest item as its delegate draws it (indentation
// included), so no item is cut however narrow the closed pop-up is; the width follows the items as they change.
void fitPopUpListToItems(QComboBox* popUp);

// The cursor shown while an eyedropper is active: the theme's "color-picker" icon at 17 pixels with its hot
// spot at the lower left (1, height − 1), or the crosshair when the theme has none. Built once; needs the GUI
// application.
const QCursor& eyedropperCursor();

}  // namespace qt
