// The scanned-target reader's measurement table: one row per measurement, the columns known by their identifiers.
// It reads the controller's list in place; the controller reports each change.
#pragma once

#include "platform/numbers.h"
#include "shared/documents/cielab.h"

#include <QAbstractTableModel>
#include <QString>

#include <string_view>
#include <vector>

namespace scantarget_window {

// The measurement table: one row per measurement, the columns known by their identifiers.
class MeasurementTableModel final : public QAbstractTableModel {
public:
    static constexpr const char* columnIdentifiers[] = {"idStepColumn", "idLabLColumn", "idLabAColumn",
                                                        "idLabBColumn"};
    static constexpr const char* columnTitles[] = {"Step", "L*", "a*", "b*"};

    MeasurementTableModel(const std::vector<documents::CIELab>& measurements, QObject* parent)
        : QAbstractTableModel(parent), measurements_(measurements) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(measurements_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || measurements_.empty() || index.row() >= rowCount()) return {};
        if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        const documents::CIELab& lab = measurements_[static_cast<std::size_t>(index.row())];
        const std::string_view column = columnIdentifiers[index.column()];
        if (column == "idStepColumn") return QString::number(index.row());
        const double value = column == "idLabLColumn" ? lab.L : column == "idLabAColumn" ? lab.a : lab.b;
        return QString::fromStdString(platform::formatFixed(value, 3));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= 4) return {};
        if (role == Qt::DisplayRole) return QString::fromLatin1(columnTitles[section]);
        if (role == Qt::UserRole) return QString::fromLatin1(columnIdentifiers[section]);
        return {};
    }

    void reload() {
        beginResetModel();
        endResetModel();
    }
    // The row just appended to the measurements.
    void appended() {
        const int row = rowCount() - 1;
        beginInsertRows({}, row, row);
        endInsertRows();
    }

private:
    const std::vector<documents::CIELab>& measurements_;
};

}  // namespace scantarget_window
