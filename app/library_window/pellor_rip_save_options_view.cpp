/*
 * Shows the RIP save options in a popup, an editable resolution box and a checkbox, all backed by
 * one options model. User edits go from a control into the model; the model's onChange leads back
 * to refresh(), which rewrites the resolution box and the checkbox from the model. The refreshing_
 * flag and signal blockers keep those rewrites from being taken for user edits. The popup is
 * filled once, in the constructor, and later only has its selection corrected. Positions are
 * computed by hand in layoutSubviews(), which runs after each refresh and resize.
 */
#include "app/library_window/pellor_rip_save_options_view.h"

#include "platform/qt/action_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

namespace library_window {

namespace {

using Options = curvefiles::PellorRIPSaveOptions;

constexpr int margin = 12;
constexpr int labelWidth = 130;
constexpr int gap = 8;
constexpr int comboWidth = 170;
constexpr int checkboxGap = 16;

}  // namespace

PellorRIPSaveOptionsView::PellorRIPSaveOptionsView(curvefiles::PellorRIPSaveOptions& options, QWidget* parent)
    : QWidget(parent),
      options_(options),
      popupLabel_(new QLabel(QString::fromUtf8(Options::popupLabel), this)),
      printerPopup_(new QComboBox(this)),
      comboLabel_(new QLabel(QString::fromUtf8(Options::comboLabel), this)),
      resolutionCombo_(new QComboBox(this)),
      installCheckbox_(new QCheckBox(this)) {
    setObjectName("PellorRIPSaveOptionsView");
    resize(Options::width, Options::height);
    setMinimumSize(Options::width, Options::height);

    popupLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    comboLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    printerPopup_->setEditable(false);
    printerPopup_->setToolTip(QString::fromUtf8(Options::popupToolTip));
    // Separators take an index in the popup just as they do in the model's list, so a popup index
    // can be passed to selectItem() and selectedItemIndex() can be passed back without conversion.
    const auto& items = options_.popupItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) {
            printerPopup_->insertSeparator(printerPopup_->count());
        } else {
            printerPopup_->addItem(QString::fromStdString(items[i].title), items[i].tag);
        }
    }
    // Set before the action is bound below, so showing the initial selection does not count as a
    // pick by the user.
    printerPopup_->setCurrentIndex(options_.selectedItemIndex());

    resolutionCombo_->setEditable(true);
    // Without NoInsert, pressing Return would add the typed text to the list, which should hold
    // only the model's items.
    resolutionCombo_->setInsertPolicy(QComboBox::NoInsert);
    // A combo box has a completer only while it is editable, so setEditable(true) has to come
    // first.
    resolutionCombo_->completer()->setCompletionMode(QCompleter::InlineCompletion);
    resolutionCombo_->setToolTip(QString::fromUtf8(Options::comboToolTip));
    installCheckbox_->setToolTip(QString::fromUtf8(Options::checkboxToolTip));

    qt::bindAction(printerPopup_, "printerChanged:", this, [this] { printerChanged(printerPopup_->currentIndex()); });
    connect(resolutionCombo_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!refreshing_) options_.setResolutionText(text.toStdString());
    });
    // toggled also fires when refresh() calls setChecked(), hence the guard.
    connect(installCheckbox_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) options_.setInstallOn(on);
    });

    // The first refresh() is called directly because the hook runs only when the model reports a
    // change.
    options_.onChange = [this] { refresh(); };
    refresh();
    layoutSubviews();
}

PellorRIPSaveOptionsView::~PellorRIPSaveOptionsView() {
    // The model outlives the view, and the hook captures this; left in place it would call into a
    // destroyed view.
    options_.onChange = nullptr;
}

QSize PellorRIPSaveOptionsView::sizeHint() const {
    return QSize(Options::width, Options::height);
}

void PellorRIPSaveOptionsView::printerChanged(int index) {
    options_.selectItem(index);
    // A refused pick (a separator) shows the model's selection again.
    if (printerPopup_->currentIndex() != options_.selectedItemIndex()) {
        // Putting the selection back must not emit the popup's signals, or the correction would
        // arrive as another pick.
        const QSignalBlocker blocker(printerPopup_);
        printerPopup_->setCurrentIndex(options_.selectedItemIndex());
    }
}

void PellorRIPSaveOptionsView::refresh() {
    // The flag covers the checkbox, whose signals are not blocked here; the blocker below also
    // silences the resolution box for anyone else listening to it.
    refreshing_ = true;
    {
        const QSignalBlocker blocker(resolutionCombo_);
        // Clearing an editable box also empties its text. If that reached the model, the text to
        // be restored a few lines further down would already be lost.
        resolutionCombo_->clear();
        for (const std::string& item : options_.resolutionItems()) {
            resolutionCombo_->addItem(QString::fromStdString(item));
        }
        // Must follow the loop: adding the first item to an empty combo box selects it and puts
        // its title in the edit field.
        resolutionCombo_->setEditText(QString::fromStdString(options_.resolutionText()));
    }
    installCheckbox_->setText(QString::fromStdString(options_.installTitle()));
    installCheckbox_->setEnabled(options_.installEnabled());
    installCheckbox_->setChecked(options_.installOn());
    refreshing_ = false;
    // A new checkbox title can need a different width.
    layoutSubviews();
}

void PellorRIPSaveOptionsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void PellorRIPSaveOptionsView::layoutSubviews() {
    const int w = width();
    const int h = height();

    // The popup and the resolution box share this left edge: 12 + 130 + 8 = 150.
    const int popupX = margin + labelWidth + gap;
    const int popupHeight = printerPopup_->sizeHint().height();
    printerPopup_->setGeometry(popupX, gap, std::max(0, w - margin - popupX), popupHeight);
    const int popupLabelHeight = popupLabel_->sizeHint().height();
    popupLabel_->setGeometry(margin, gap + (popupHeight - popupLabelHeight) / 2, labelWidth, popupLabelHeight);

    const int comboTop = gap + popupHeight + gap;
    // The resolution box takes the height that is left. In a view 78 high with a popup of 24,
    // comboTop is 8 + 24 + 8 = 40 and the height 78 - 12 - 40 = 26, so its label and the checkbox
    // centre on y = 53.
    const int comboHeight = std::max(0, h - margin - comboTop);
    resolutionCombo_->setGeometry(popupX, comboTop, comboWidth, comboHeight);
    const int comboCentre = comboTop + comboHeight / 2;
    const int comboLabelHeight = comboLabel_->sizeHint().height();
    comboLabel_->setGeometry(margin, comboCentre - comboLabelHeight / 2, labelWidth, comboLabelHeight);

    const int checkboxX = popupX + comboWidth + checkboxGap;
    const int checkboxHeight = installCheckbox_->sizeHint().height();
    // The checkbox starts at 150 + 170 + 16 = 336, so in a view 560 wide it gets at most 560 - 12
    // - 336 = 212; a longer title is cut at the margin. The inner max keeps a narrow view from
    // giving a negative width.
    const int checkboxWidth = std::min(installCheckbox_->sizeHint().width(), std::max(0, w - margin - checkboxX));
    installCheckbox_->setGeometry(checkboxX, comboCentre - checkboxHeight / 2, checkboxWidth, checkboxHeight);
}

}  // namespace library_window
