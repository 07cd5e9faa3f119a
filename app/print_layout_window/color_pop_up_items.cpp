// The colour group's pop-up items (model, builders and the indenting delegate) and the installed printer
// profiles shared by the pop-up and the picker.
#include "app/print_layout_window/sheet_layout_color_management.h"

#include <QPainter>

#include <mutex>

using namespace color;
using namespace print_layout;

namespace print_layout_window {

// ---- pop-up items

int ColorPopUpModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ColorPopUpModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return {};
    const ColorPopUpEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    // Separators are ordinary rows of the model, so the roles below have to answer for them too,
    // mostly with empty values.
    const bool separator = entry.kind == ColorPopUpEntry::Kind::separator;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return separator ? QVariant() : QVariant(QString::fromStdString(entry.title));
        case Qt::ToolTipRole:
            // The reason a colour path is unavailable takes precedence over the entry's own
            // tooltip while the path is disabled.
            if (disabledColorPath(index.row())) return QString::fromUtf8(negativesPrintInGrayscaleTip);
            return entry.toolTip.empty() ? QVariant() : QVariant(QString::fromStdString(entry.toolTip));
        case Qt::FontRole:
            if (entry.kind != ColorPopUpEntry::Kind::header) return {};
            {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
        // QComboBox's own separator test, so keyboard stepping skips the row too; a screen reader hears why a
        // colour path is unavailable.
        case Qt::AccessibleDescriptionRole:
            if (separator) return QStringLiteral("separator");
            if (disabledColorPath(index.row())) return QString::fromUtf8(negativesPrintInGrayscaleTip);
            return {};
        case ColorPopUpRoles::path:
            return entry.path ? QVariant(QString::fromStdString(*entry.path)) : QVariant();
        case ColorPopUpRoles::tag:
            return entry.tag;
        case ColorPopUpRoles::indentation:
            return entry.indentation;
        case ColorPopUpRoles::separator:
            return separator;
        default:
            return {};
    }
}

Qt::ItemFlags ColorPopUpModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return Qt::NoItemFlags;
    const ColorPopUpEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    // Headers, separators and disabled colour paths get no flags at all, so they can be neither
    // highlighted nor chosen. The test is the same one data() uses, which keeps the tooltip and
    // the state of a row in step.
    if (entry.kind != ColorPopUpEntry::Kind::item || disabledColorPath(index.row())) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The row is checked for being negative before the cast, since -1 would turn into a huge unsigned
// index.
bool ColorPopUpModel::disabledColorPath(int row) const {
    return !colorPathsEnabled_ && row >= 0 && isColorOnlyEntry(entries_, static_cast<std::size_t>(row));
}

void ColorPopUpModel::setColorPathsEnabled(bool enabled) {
    if (enabled == colorPathsEnabled_) return;
    colorPathsEnabled_ = enabled;
    // The signal names no roles, which tells views that all of them may have changed; flags,
    // tooltip and description all depend on this switch. An empty list is skipped because it has
    // no first or last row to name.
    if (!entries_.empty()) emit dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1));
}

// A reset invalidates the indexes views hold, so a current row has to be chosen again after the
// entries are replaced.
void ColorPopUpModel::setEntries(std::vector<ColorPopUpEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void ColorPopUpModel::append(ColorPopUpEntry entry) {
    // The new row's number is the size before the insertion, and it has to be announced before the
    // vector grows. Unlike setEntries, this leaves the views' existing rows and selection in
    // place.
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
}

// An item without a path is still selectable; its path role then answers with an empty value,
// which is how it differs from an item that stands for a profile.
void addProfileItem(const QString& title, const std::optional<std::string>& path, int indentation,
                    ColorPopUpModel& model) {
    model.append({ColorPopUpEntry::Kind::item, title.toStdString(), path, 0, indentation, {}});
}

void addSectionHeader(const QString& title, int indentation, const QString& toolTip, ColorPopUpModel& model) {
    model.append(
        {ColorPopUpEntry::Kind::header, title.toStdString(), std::nullopt, 0, indentation, toolTip.toStdString()});
}

void addSeparator(ColorPopUpModel& model) {
    model.append({ColorPopUpEntry::Kind::separator});
}

void ColorPopUpDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(ColorPopUpRoles::separator).toBool()) {
        const int y = option.rect.center().y();
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.left() + 4, y, option.rect.right() - 4, y);
        painter->restore();
        return;
    }
    QStyleOptionViewItem indented = option;
    // Only the left edge moves, so an indented row has less room for its title; sizeHint adds the
    // same amount to the width to make up for it.
    indented.rect.setLeft(option.rect.left() + indentationStep * index.data(ColorPopUpRoles::indentation).toInt());
    QStyledItemDelegate::paint(painter, indented, index);
}

QSize ColorPopUpDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The width of 1 keeps a separator from widening the pop-up.
    if (index.data(ColorPopUpRoles::separator).toBool()) return {1, 7};
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += indentationStep * index.data(ColorPopUpRoles::indentation).toInt();
    return size;
}

// ---- shared profile list

namespace {

// Guards profileStore, for the lookup as well as for the reset.
std::mutex profilesMutex;
// No value means the profiles have not been looked up yet. An empty vector is a finished lookup
// that found none, and is not repeated.
std::optional<std::vector<ICCProfileInfo>>& profileStore() {
    static std::optional<std::vector<ICCProfileInfo>> store;
    return store;
}

ProfilePickerPresenter& pickerStore() {
    static ProfilePickerPresenter presenter;
    return presenter;
}

}  // namespace

// The lock is held during the lookup, so callers arriving together wait for one result instead of
// each looking. The reference stays valid after the lock is released, until the store is reset.
const std::vector<ICCProfileInfo>& sharedInstalledPrinterProfiles() {
    std::lock_guard lock(profilesMutex);
    if (!profileStore()) profileStore() = ICCProfileInfo::installedPrinterRGBProfiles();
    return *profileStore();
}

// Ends the life of the list behind references handed out earlier; the next request looks the
// profiles up again.
void resetSharedInstalledPrinterProfilesForTesting() {
    std::lock_guard lock(profilesMutex);
    profileStore().reset();
}

// Replaces the presenter for the whole process. The pop-up's side thereby opens a picker without
// knowing its class; installICCProfilePicker is what supplies it.
void setProfilePickerPresenter(ProfilePickerPresenter presenter) {
    pickerStore() = std::move(presenter);
}

const ProfilePickerPresenter& profilePickerPresenter() {
    return pickerStore();
}

}  // namespace print_layout_window
