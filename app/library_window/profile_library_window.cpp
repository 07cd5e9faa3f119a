/*
 * Builds the library window's widgets on first request and keeps table, details and buttons in
 * step with one library model. A rescan runs through reloadLibrary(), which notes the selected
 * row, rescans the model, resets the table, selects the row again and fills the details. A
 * selection made by the user reaches updateSelectionDetails() through the selection model's
 * signal. The table and its Qt model hold references to the controller's library model, so the
 * widgets must be gone before the controller's members are. Buttons call controller methods, which
 * forward to the file actions, and those come back through the host interface for the selected
 * entry and for reloads.
 */
#include "app/library_window/profile_library_window.h"

#include "app/library_window/preview_views.h"

#include "platform/qt/action_binding.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <functional>

namespace library_window {

// The rows as the table shows them: one column, group headers in small bold secondary text and not selectable.
class ProfileLibraryTableModel : public QAbstractTableModel {
public:
    ProfileLibraryTableModel(const library::ProfileLibraryModel& model, QObject* parent)
        : QAbstractTableModel(parent), model_(model) {}

    // The table is flat: a valid parent is a row asking for children, and it has none.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(model_.rows().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }

    QVariant data(const QModelIndex& index, int role) const override {
        // An index kept from before a rescan that shortened the list gets an empty value here
        // instead of reading past the rows.
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const library::Row& row = model_.rows()[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return QString::fromStdString(row.title());
            case Qt::FontRole:
                if (row.isGroup()) {
                    QFont bold;
                    bold.setPixelSize(11);
                    bold.setBold(true);
                    return bold;
                }
                return {};
            case Qt::ForegroundRole:
                if (row.isGroup()) return systemColor(SystemColor::secondaryLabel, palette_);
                return {};
            default:
                return {};
        }
    }

    // Headers stay enabled so that they are not drawn greyed out; they merely lack the selectable
    // flag. ProfileTableView applies the same rule to clicks and arrow keys.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return model_.shouldSelectRow(index.row()) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    }

    // The rows themselves live in the library model and are rescanned before this call. The reset
    // makes attached views drop their indexes and their selection, so a caller that wants the
    // selection back must note it first. The palette comes along because this model has no widget
    // to take the header colour from.
    void reload(const QPalette& palette) {
        beginResetModel();
        palette_ = palette;
        endResetModel();
    }

private:
    // Held by reference: it belongs to the controller and must outlive this object.
    const library::ProfileLibraryModel& model_;
    QPalette palette_;
};

namespace {

// A table whose group rows take no selection: a click on a header leaves the selection as it was, and the
// arrow keys step over headers to the next entry.
class ProfileTableView : public QTableView {
public:
    ProfileTableView(const library::ProfileLibraryModel& model, QWidget* parent) : QTableView(parent), model_(model) {}

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
        // NoUpdate is what keeps the old selection; the base class would clear it on a click on a
        // row that cannot be selected.
        if (index.isValid() && !model_.shouldSelectRow(index.row())) return QItemSelectionModel::NoUpdate;
        return QTableView::selectionCommand(index, event);
    }

    // Qt picks the target first, and only a header target is corrected. With entries at 1 and 2, a
    // header at 3 and an entry at 4, Down from 2 lands on 3 and goes on to 4. With a header at 0,
    // Up from 1 lands on 0, finds nothing above and returns to 1. With no current row (-1) the
    // direction counts as downward.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
        const QModelIndex moved = QTableView::moveCursor(action, modifiers);
        if (!moved.isValid() || model_.shouldSelectRow(moved.row())) return moved;
        // On past the header in the direction of travel; at either end of the table, back the other way.
        const int step = moved.row() < currentIndex().row() ? -1 : 1;
        int row = model_.selectableRowFrom(moved.row(), step);
        if (row < 0) row = model_.selectableRowFrom(moved.row(), -step);
        // Without a selectable row in either direction the cursor stays where it is.
        return row < 0 ? currentIndex() : model()->index(row, 0);
    }

private:
    const library::ProfileLibraryModel& model_;
};

// The window's content: tells its controller each time it comes on screen.
class ProfileLibraryView : public QWidget {
public:
    explicit ProfileLibraryView(std::function<void()> didAppear) : didAppear_(std::move(didAppear)) {}

protected:
    // The base class handles the event first, then the callback rescans, so files changed while
    // the window was hidden turn up when it is shown again.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (didAppear_) didAppear_();
    }

private:
    // Captures the controller, so it must not be called after the controller is gone; the
    // controller's destructor deletes a view that is still there.
    std::function<void()> didAppear_;
};

QLabel* makeLabel(QWidget* parent, const char* objectName, const char* accessibleName) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(objectName));
    label->setAccessibleName(QString::fromUtf8(accessibleName));
    label->setTextFormat(Qt::PlainText);  // file names and notes are never markup
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// The actions object only stores the reference here, so passing a controller that is still being
// constructed is fine.
ProfileLibraryViewController::ProfileLibraryViewController() : actions_(*this) {}

// Runs before the members are destroyed, so the widgets still have a live model to refer to while
// they go. If the window has deleted the view already, the QPointer is null and the delete does
// nothing.
ProfileLibraryViewController::~ProfileLibraryViewController() {
    // The window normally deletes the view first; a controller that goes on its own takes its view along.
    delete view_.data();
}

QTableView* ProfileLibraryViewController::tableView() const {
    return tableView_;
}
QLabel* ProfileLibraryViewController::nameLabel() const {
    return nameLabel_;
}
QLabel* ProfileLibraryViewController::kindLabel() const {
    return kindLabel_;
}
QLabel* ProfileLibraryViewController::detailLabel() const {
    return detailLabel_;
}
QLabel* ProfileLibraryViewController::notesLabel() const {
    return notesLabel_;
}
ProofRampStripView* ProfileLibraryViewController::rampStripView() const {
    return rampStripView_;
}
CurvePreviewThumbView* ProfileLibraryViewController::curvePreviewView() const {
    return curvePreviewView_;
}
QPushButton* ProfileLibraryViewController::useInLayoutButton() const {
    return useInLayoutButton_;
}

// The QPointer clears itself when the window deletes the view, so a later call builds a fresh one.
QWidget* ProfileLibraryViewController::view() {
    if (!view_) makeView();
    return view_;
}

// Makes the controls, lays them out and fills them last. The widgets become children of the view
// and are deleted with it; the members only watch them.
void ProfileLibraryViewController::makeView() {
    auto* view = new ProfileLibraryView([this] { reloadLibrary(); });
    view_ = view;
    view->setObjectName(QStringLiteral("profileLibraryView"));
    view->setAccessibleName(QStringLiteral("Profile Library"));

    auto* table = new ProfileTableView(model_, view);
    tableModel_ = new ProfileLibraryTableModel(model_, view);
    // Must come before the connection to selectionModel() below: setModel() creates a new
    // selection model, and a connection to an earlier one would go unheard.
    table->setModel(tableModel_);
    table->setObjectName(QStringLiteral("profileTable"));
    table->setAccessibleName(QStringLiteral("Profiles"));
    table->setTabKeyNavigation(false);  // Tab leaves the table; the arrows walk it
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->horizontalHeader()->hide();
    // With a single column, the last section is the whole table, so titles get the full width.
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(22);
    table->setMinimumWidth(230);
    tableView_ = table;
    // The view is the connection's context, so the lambda is disconnected when the view goes.
    QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                     [this] { updateSelectionDetails(); });

    nameLabel_ = makeLabel(view, "nameLabel", "Name");
    QFont nameFont = nameLabel_->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    nameLabel_->setFont(nameFont);
    kindLabel_ = makeLabel(view, "kindLabel", "Kind");
    kindLabel_->setWordWrap(true);
    detailLabel_ = makeLabel(view, "detailLabel", "Details");
    detailLabel_->setWordWrap(true);
    notesLabel_ = makeLabel(view, "notesLabel", "Notes");
    notesLabel_->setWordWrap(true);
    notesLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notesLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    rampStripView_ = new ProofRampStripView(view);
    rampStripView_->setObjectName(QStringLiteral("rampStripView"));
    rampStripView_->setAccessibleName(QStringLiteral("Soft-proof swatches"));
    rampStripView_->setFixedHeight(22);
    curvePreviewView_ = new CurvePreviewThumbView(view);
    curvePreviewView_->setObjectName(QStringLiteral("curvePreviewView"));
    curvePreviewView_->setAccessibleName(QStringLiteral("Curve preview"));
    curvePreviewView_->setMinimumHeight(150);

    // The selector serves as object name and as the name given to bindAction. The outer lambda is
    // used only within makeView() and may capture by reference; the inner one lives on with the
    // button, so it takes the controller pointer and the member pointer by value.
    const auto button = [&](const char* title, const char* selector, void (ProfileLibraryViewController::*action)()) {
        auto* made = new QPushButton(QString::fromUtf8(title), view);
        made->setObjectName(QString::fromUtf8(selector));
        made->setAccessibleName(made->text());
        // Keeps Return from pressing one of these buttons if the view sits in a dialog.
        made->setAutoDefault(false);
        qt::bindAction(made, selector, view, [this, action] { (this->*action)(); });
        return made;
    };
    useInLayoutButton_ = button("Use in Print Layout",
                                "useSelectedInPrintLayout:", &ProfileLibraryViewController::useSelectedInPrintLayout);

    auto* details = new QVBoxLayout();
    details->setSpacing(6);
    details->addWidget(nameLabel_);
    details->addWidget(kindLabel_);
    details->addWidget(detailLabel_);
    details->addWidget(notesLabel_, 1);
    details->addWidget(rampStripView_);
    // Stretch 2 against the notes' 1: the preview takes two thirds of the spare height.
    details->addWidget(curvePreviewView_, 2);
    auto* useRow = new QHBoxLayout();
    useRow->addStretch(1);
    useRow->addWidget(useInLayoutButton_);
    details->addLayout(useRow);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(12);
    // Table and details share the width 2 to 3: of 1000 pixels, about 400 go to the table, which
    // does not shrink below its minimum of 230.
    columns->addWidget(table, 2);
    columns->addLayout(details, 3);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    buttons->addWidget(button("Import\u2026", "importProfiles:", &ProfileLibraryViewController::importProfiles));
    buttons->addWidget(button("Export\u2026", "exportSelected:", &ProfileLibraryViewController::exportSelected));
    buttons->addWidget(button("Duplicate", "duplicateSelected:", &ProfileLibraryViewController::duplicateSelected));
    buttons->addWidget(button("Rename\u2026", "renameSelected:", &ProfileLibraryViewController::renameSelected));
    buttons->addWidget(button("Move to Trash", "deleteSelected:", &ProfileLibraryViewController::deleteSelected));
    buttons->addStretch(1);
    buttons->addWidget(button("Show in Folder", "revealSelected:", &ProfileLibraryViewController::revealSelected));
    buttons->addWidget(button("Refresh", "refreshLibrary:", &ProfileLibraryViewController::refreshLibrary));

    auto* root = new QVBoxLayout(view);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(10);
    root->addLayout(columns, 1);
    root->addLayout(buttons);

    view->setWindowTitle(QString::fromUtf8(windowTitle));
    // Needs the controls made above. The show event scans again when the view first appears.
    reloadLibrary();
}

// Also works before the view is made or after it is gone: the model is rescanned and the widget
// steps are skipped.
void ProfileLibraryViewController::reloadLibrary() {
    // Read before the table reset, which clears the selection; -1 stands for none.
    int selected = -1;
    if (tableView_) {
        const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) selected = rows.front().row();
    }
    model_.reloadLibrary();
    // tableModel_ is a plain pointer that is not cleared when the view goes. tableView_ is a
    // QPointer to a child of the same view, so testing it tells whether the table model is still
    // there.
    if (tableModel_ && tableView_) {
        tableModel_->reload(tableView_->palette());
        // The index is kept, not the file: if a new file sorts in ahead of selected row 4, row 4
        // then holds its former neighbour. For -1 this relies on shouldSelectRow() saying no.
        if (model_.shouldSelectRow(selected)) selectRow(selected);
    }
    // A reset clears the selection without emitting selectionChanged, so the details have to be
    // refreshed by hand.
    updateSelectionDetails();
}

// Needs table and table model. Sets the current index together with the selection, so the arrow
// keys continue from this row.
void ProfileLibraryViewController::selectRow(int row) {
    const QModelIndex index = tableModel_->index(row, 0);
    tableView_->selectionModel()->setCurrentIndex(index,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The answer points into the library model, so take it afresh after a reload instead of keeping
// it.
const library::Entry* ProfileLibraryViewController::selectedEntry() const {
    if (!tableView_) return nullptr;
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    return model_.entryAt(rows.front().row());
}

// Without a selected entry the model is asked for the details of null, and that answer is shown
// the same way. Each control is checked because a reload may come while there is no view.
void ProfileLibraryViewController::updateSelectionDetails() {
    const library::SelectionDetails shown = model_.details(selectedEntry());
    if (nameLabel_) nameLabel_->setText(QString::fromStdString(shown.name));
    if (kindLabel_) kindLabel_->setText(QString::fromStdString(shown.kind));
    if (detailLabel_) detailLabel_->setText(QString::fromStdString(shown.detail));
    if (notesLabel_) notesLabel_->setText(QString::fromStdString(shown.notes));
    if (rampStripView_) {
        // The preview views are filled through plain fields, which trigger no repaint; hence the
        // update() after them.
        rampStripView_->labs = shown.labs;
        rampStripView_->update();
    }
    if (curvePreviewView_) {
        curvePreviewView_->correction = shown.correction;
        curvePreviewView_->quad = shown.quad;
        curvePreviewView_->quadInks = shown.quadInks;
        curvePreviewView_->update();
    }
    if (useInLayoutButton_) useInLayoutButton_->setEnabled(shown.useInLayoutEnabled);
}

}  // namespace library_window
