/*
 * Lets the user search a list of ICC profiles and choose one in a window-modal dialog.
 * ICCProfilePickerModel makes the decisions (which profiles match, which row to preselect, what
 * the count says) without touching a widget, and the controller copies them to the dialog whenever
 * the search text changes. A shared slot owns the picker while it is open, so the caller need not
 * keep it. Choosing and cancelling both end in finish(), which answers the completion at most once
 * and frees the slot; if the parent window goes first, the completion is dropped unanswered.
 */
#include "app/print_layout_window/icc_profile_picker.h"

#include "app/print_layout_window/sheet_layout_color_management.h"
#include "platform/qt/accessibility.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <filesystem>

using namespace color;

namespace print_layout_window {

// ---- the decisions ----

ICCProfilePickerModel::ICCProfilePickerModel(std::vector<ICCProfileInfo> profiles,
                                             std::optional<std::string> selectedPath)
    : all_(std::move(profiles)), filtered_(all_), selectedPath_(std::move(selectedPath)) {}

std::string ICCProfilePickerModel::seededSearch(const std::vector<ICCProfileInfo>& profiles,
                                                std::string_view printerName) {
    // Tokens are tried in the order the printer's name yields them, and the first that finds at
    // least one profile wins. This way the field never starts with a seed that empties the list;
    // with no such token it starts empty.
    for (const std::string& token : ICCProfileInfo::printerModelTokens(printerName))
        if (!ICCProfileInfo::search(profiles, token).empty()) return token;
    return {};
}

void ICCProfilePickerModel::filter(std::string_view query) {
    // Searches the full list and not the previous result, so that shortening the query brings
    // profiles back.
    filtered_ = ICCProfileInfo::search(all_, query);
}

std::string ICCProfilePickerModel::countText() const {
    // The sizes are compared, not the query: a search that matches everything reads like no
    // search. With 12 of 340 matching, the text is "12 of 340 profiles".
    if (filtered_.size() == all_.size()) return std::to_string(all_.size()) + " profiles";
    return std::to_string(filtered_.size()) + " of " + std::to_string(all_.size()) + " profiles";
}

// Prefers the profile that was current when the picker opened and asks for it to be scrolled into
// view, as it may be far down. If the search hides it, the first match is taken without scrolling;
// with no match there is no row. A row the user clicked is not remembered across searches.
ICCProfilePickerModel::Selection ICCProfilePickerModel::selection() const {
    if (selectedPath_)
        for (std::size_t i = 0; i < filtered_.size(); ++i)
            if (filtered_[i].path == *selectedPath_) return {i, true};
    if (!filtered_.empty()) return {0, false};
    return {};
}

std::string ICCProfilePickerModel::folderOf(const ICCProfileInfo& profile) {
    return std::filesystem::path(profile.path).parent_path().string();
}

// ---- the dialog's parts ----

// Escape, and closing the window any other way, cancel.
class ICCProfilePickerController::Dialog final : public QDialog {
public:
    using QDialog::QDialog;
    // Set by the controller so that a rejected dialog goes through cancelTapped and the completion
    // is answered. The dialog is then hidden by finish(), as the base reject() is not called.
    std::function<void()> onReject;
    void reject() override {
        if (onReject)
            onReject();
        else
            QDialog::reject();
    }
};

// Keeps no rows of its own but reads the picker model's filtered list through a reference. Each
// change of that list must therefore be followed by reload().
class ICCProfilePickerController::ListModel final : public QAbstractListModel {
public:
    ListModel(const ICCProfilePickerModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}
    static constexpr int folderRole = Qt::UserRole;
    // Begin and end stand together because the data has already changed by now; the reset just
    // makes the view read it again. It also clears the view's selection, so a row must be selected
    // afterwards.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(model_.filtered().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const ICCProfileInfo& profile = model_.filtered()[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return QString::fromStdString(profile.name);
            case Qt::ToolTipRole:
                return QString::fromStdString(profile.path);
            case folderRole:
                return QString::fromStdString(ICCProfilePickerModel::folderOf(profile));
            default:
                return {};
        }
    }

private:
    const ICCProfilePickerModel& model_;
};

// The name, cut at its end, over the folder in a small secondary font, cut at its start so the end of the
// path stays in view.
class ICCProfilePickerController::RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // initStyleOption has just filled in the name. Clearing it lets the style draw the
        // background and highlight alone, and the two lines are then drawn by hand.
        background.text.clear();
        // An option without a widget falls back to the application's style.
        QStyle* style = background.widget ? background.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        const QRect area = option.rect.adjusted(4, 2, -4, 0);
        painter->save();
        QFont nameFont = option.font;
        const QFontMetrics nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QRect nameRect(area.left(), area.top(), area.width(), nameMetrics.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, area.width()));
        QFont folderFont = option.font;
        folderFont.setPointSizeF(10);
        const QFontMetrics folderMetrics(folderFont);
        painter->setFont(folderFont);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        // QRect::bottom() is the last row inside the rectangle, so + 1 starts the folder directly
        // below the name without overlap.
        const QRect folderRect(area.left(), nameRect.bottom() + 1, area.width(), folderMetrics.height());
        painter->drawText(folderRect, Qt::AlignLeft | Qt::AlignVCenter,
                          folderMetrics.elidedText(index.data(ListModel::folderRole).toString(), Qt::ElideLeft,
                                                   area.width()));
        painter->restore();
    }
    // The base class sizes a row for one line of text; the fixed height makes room for two and
    // keeps the rows equal, which setUniformItemSizes on the list relies on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), ICCProfilePickerController::rowHeight};
    }
};

// ---- the picker ----

namespace {

// Holds the open picker and is often its last owner. There is one slot, so opening another picker
// releases this reference to the earlier one.
std::shared_ptr<ICCProfilePickerController>& pickerSlot() {
    static std::shared_ptr<ICCProfilePickerController> slot;
    return slot;
}

}  // namespace

ICCProfilePickerController::ICCProfilePickerController(std::vector<ICCProfileInfo> profiles,
                                                       std::optional<std::string> selectedPath,
                                                       std::string_view printerName)
    : model_(std::move(profiles), std::move(selectedPath)) {
    // These hints ask for a title bar without the usual system menu and close button, so the
    // picker is normally left through its buttons or Escape.
    auto* dialog = new Dialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setWindowTitle(windowTitle);
    dialog->setAccessibleName(windowTitle);
    dialog->setFixedSize(windowWidth, windowHeight);
    // Blocks just the window the picker belongs to; that window becomes its parent in beginSheet.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->onReject = [this] { cancelTapped(); };
    panel_ = dialog;

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* search = new QLineEdit;
    search->setPlaceholderText("Search profiles by printer or paper");
    search->setAccessibleName("Search profiles");
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    qt::screenReaderLabelFor(search, "Search profiles");
    searchField_ = search;

    auto* list = new QListView;
    list->setAccessibleName("Profiles");
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Refers to model_, which the initialiser list has already filled.
    listModel_ = new ListModel(model_, list);
    list->setModel(listModel_);
    list->setItemDelegate(new RowDelegate(list));
    layout->addWidget(list, 1);
    table_ = list;

    auto* buttons = new QHBoxLayout;
    auto* count = new QLabel;
    QFont small = count->font();
    small.setPointSizeF(11);
    count->setFont(small);
    count->setForegroundRole(QPalette::PlaceholderText);
    count->setAccessibleName("Profile count");
    buttons->addWidget(count, 1);
    countLabel_ = count;
    auto* cancel = new QPushButton("Cancel");
    cancel->setAccessibleName("Cancel");
    // Otherwise Cancel would become the default button on receiving focus, and Return would no
    // longer mean Choose.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    cancelButton_ = cancel;
    auto* choose = new QPushButton("Choose");
    choose->setAccessibleName("Choose");
    choose->setDefault(true);
    buttons->addWidget(choose);
    chooseButton_ = choose;
    layout->addLayout(buttons);

    // The widgets call the picker only while it lives: it deletes the dialog when it goes.
    QObject::connect(search, &QLineEdit::textChanged, dialog, [this] { searchChanged(); });
    QObject::connect(list, &QAbstractItemView::doubleClicked, dialog, [this] { chooseTapped(); });
    QObject::connect(choose, &QPushButton::clicked, dialog, [this] { chooseTapped(); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [this] { cancelTapped(); });

    {
        // Blocks textChanged while the seed is set. The filter() call below then runs exactly
        // once, including when the seed is empty and no signal would have come.
        const QSignalBlocker quiet(search);
        search->setText(QString::fromStdString(ICCProfilePickerModel::seededSearch(model_.all(), printerName)));
    }
    // Comes last because it updates the list, the count label and the Choose button, which all
    // have to exist by then.
    filter();
}

ICCProfilePickerController::~ICCProfilePickerController() {
    // A picker usually goes from inside one of its own buttons' signals: its dialog goes once that is over.
    if (!panel_) return;
    panel_->hide();
    // deleteLater needs an application to carry it out; without one the dialog is deleted at once.
    if (QCoreApplication::instance())
        panel_->deleteLater();
    else
        delete panel_.data();
}

// Null when no picker is open.
std::shared_ptr<ICCProfilePickerController> ICCProfilePickerController::shown() {
    return pickerSlot();
}

// The picker must already be owned by a shared_ptr, as shared_from_this requires. Once it is in
// the slot, the caller may drop its own reference.
void ICCProfilePickerController::beginSheet(QWidget& window, Completion completion) {
    completion_ = std::move(completion);
    pickerSlot() = shared_from_this();
    if (!panel_) return;
    // Over the window, and gone with it: a window closed first takes its picker along, unanswered.
    panel_->setParent(&window, panel_->windowFlags());
    // The weak pointer keeps this connection from holding the picker alive, and makes the handler
    // do nothing when the picker's own destructor is what removes the dialog. Otherwise the window
    // went first: the completion is discarded without a call and the slot is emptied, while the
    // local reference keeps the picker alive to the end of the handler.
    QObject::connect(panel_.data(), &QObject::destroyed, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->panel_ = nullptr;
        self->completion_ = nullptr;
        if (pickerSlot() == self) pickerSlot().reset();
    });
    // Has to follow setParent, which hides a widget even if it was visible.
    panel_->show();
    panel_->activateWindow();
    if (searchField_) searchField_->setFocus(Qt::OtherFocusReason);
}

void ICCProfilePickerController::searchChanged() {
    filter();
}

std::optional<std::size_t> ICCProfilePickerController::selectedRow() const {
    if (!table_ || !table_->selectionModel()) return std::nullopt;
    // The list allows a single selection, so the first row is the only one.
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(rows.front().row());
}

// The order matters: the model filters first, then the list reloads, and only then is a row
// selected, because the reload clears the selection and the row number refers to the new result.
void ICCProfilePickerController::filter() {
    model_.filter(searchField_ ? searchField_->text().toStdString() : std::string());
    listModel_->reload();
    if (countLabel_) countLabel_->setText(QString::fromStdString(model_.countText()));
    const ICCProfilePickerModel::Selection selection = model_.selection();
    if (table_) {
        if (selection.row) {
            const QModelIndex index = listModel_->index(static_cast<int>(*selection.row));
            // Moves the current index along with the selection, so the arrow keys continue from
            // the highlighted row.
            table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            if (selection.scrollToRow) table_->scrollTo(index);
        } else {
            table_->selectionModel()->clearSelection();
        }
    }
    // Runs after every search, so Choose is switched off or on again along with the result.
    if (chooseButton_) chooseButton_->setEnabled(model_.canChoose());
}

void ICCProfilePickerController::chooseTapped() {
    const std::optional<std::size_t> row = selectedRow();
    // Does nothing without a valid row, and the picker stays open. The check is needed here
    // because a double-click arrives without passing the Choose button and its enabled state.
    if (!row || *row >= model_.filtered().size()) return;
    finish(model_.filtered()[*row]);
}

// Reached from the Cancel button and from the dialog's reject(). The completion is still called,
// with no profile, so a caller can tell a cancel from a window that vanished.
void ICCProfilePickerController::cancelTapped() {
    finish(std::nullopt);
}

void ICCProfilePickerController::finish(const std::optional<ICCProfileInfo>& profile) {
    // The slot may hold the last reference: the picker stays alive until it has finished.
    const std::shared_ptr<ICCProfilePickerController> self = pickerSlot().get() == this ? pickerSlot() : nullptr;
    if (panel_) panel_->hide();
    // Taken out of the member before the call, so that a second finish() set off from inside the
    // completion finds nothing to answer.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(profile);
    // Checked again because the completion may have opened another picker, whose reference must
    // not be cleared.
    if (pickerSlot().get() == this) pickerSlot().reset();
}

// Must run before the pop-up asks for a picker, since it registers the presenter that
// setProfilePickerPresenter stores.
void installICCProfilePicker() {
    setProfilePickerPresenter([](QWidget& window, const std::vector<ICCProfileInfo>& profiles,
                                 const std::optional<std::string>& currentPath, const std::string& printerName,
                                 std::function<void(const std::string&)> completion) {
        auto picker = std::make_shared<ICCProfilePickerController>(profiles, currentPath, printerName);
        // The local reference ends with this function; beginSheet has put the picker in the slot
        // by then.
        picker->beginSheet(window, [completion = std::move(completion)](const std::optional<ICCProfileInfo>& chosen) {
            // A cancel stops here: the outer completion hears of a chosen profile only, and
            // receives its path alone.
            if (chosen && completion) completion(chosen->path);
        });
    });
}

}  // namespace print_layout_window
