// A one-line label for texts of any length (a window's status line): it shows as much of its text as its width
// allows, ending in "…", and offers the whole text as its tool tip and accessible description. Its size hints
// do not follow its text, so no text it shows can widen the window it sits in. The text is set and read as on
// any QLabel (setText, text); the tool tip and description follow it.
#pragma once

#include <QLabel>

namespace qt {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // One line of text, as wide as `minimumCharacters` average characters at the least; the layout gives it
    // whatever width is left.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The text as it is drawn at the label's present width.
    QString shownText() const;
    // Whether the label's width cuts its text.
    bool isElided() const { return shownText() != text(); }

    static constexpr int minimumCharacters = 8;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Brings the tool tip and the accessible description up to the text.
    void syncDescription();
    QString described_;
};

}  // namespace qt
