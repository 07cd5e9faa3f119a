// The ICC profile picker of the print layout window: a window-modal dialog over the window, titled "Choose an
// ICC Profile", with a search field, the list of the installed printer profiles (name over folder), a count and
// Choose and Cancel buttons. It opens with the first model code of the printer's name that finds a profile
// already typed, keeps the sheet's current profile selected while the search shows it, and hands the chosen
// profile (or none, on Cancel) to its completion exactly once. ICCProfilePickerModel holds the decisions and is
// used without a display. Main thread only.
#pragma once

#include "app/color/icc_profile_info.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout_window {

class ICCProfilePickerModel {
public:
    ICCProfilePickerModel(std::vector<color::ICCProfileInfo> profiles, std::optional<std::string> selectedPath);

    // The search the picker opens with: the first of the printer's model tokens that finds a profile; empty when
    // none does.
    static std::string seededSearch(const std::vector<color::ICCProfileInfo>& profiles, std::string_view printerName);

    // The profiles whose name and path hold every word of the query, in list order.
    void filter(std::string_view query);

    const std::vector<color::ICCProfileInfo>& all() const { return all_; }
    const std::vector<color::ICCProfileInfo>& filtered() const { return filtered_; }
    const std::optional<std::string>& selectedPath() const { return selectedPath_; }

    // "12 profiles" when the search keeps all, else "3 of 12 profiles".
    std::string countText() const;
    // The row to select after filtering: the current profile's row (scrolled to), else the first row, else none.
    struct Selection {
        std::optional<std::size_t> row;
        bool scrollToRow = false;
    };
    Selection selection() const;
    bool canChoose() const { return !filtered_.empty(); }
    // The folder that holds the profile's file, shown under its name.
    static std::string folderOf(const color::ICCProfileInfo& profile);

private:
    std::vector<color::ICCProfileInfo> all_;
    std::vector<color::ICCProfileInfo> filtered_;
    std::optional<std::string> selectedPath_;
};

class ICCProfilePickerController : public std::enable_shared_from_this<ICCProfilePickerController> {
public:
    using Completion = std::function<void(const std::optional<color::ICCProfileInfo>& profile)>;

    static constexpr const char* windowTitle = "Choose an ICC Profile";
    static constexpr int windowWidth = 520;
    static constexpr int windowHeight = 420;
    static constexpr int rowHeight = 32;

    // Builds the dialog and its controls, seeds the search from the printer's name and filters.
    ICCProfilePickerController(std::vector<color::ICCProfileInfo> profiles, std::optional<std::string> selectedPath,
                               std::string_view printerName);
    ~ICCProfilePickerController();
    ICCProfilePickerController(const ICCProfilePickerController&) = delete;
    ICCProfilePickerController& operator=(const ICCProfilePickerController&) = delete;

    // Shows the picker over `window` (window-modal) with the completion; the picker keeps itself alive in a
    // process-wide slot until it finishes (a picker shown before is let go).
    void beginSheet(QWidget& window, Completion completion);
    // The picker being shown; none.
    static std::shared_ptr<ICCProfilePickerController> shown();

    void searchChanged();
    // Finishes with the selected profile; nothing without a selected row.
    void chooseTapped();
    // Finishes with none.
    void cancelTapped();

    const ICCProfilePickerModel& model() const { return model_; }
    QDialog* panel() const { return panel_.data(); }
    QLineEdit* searchField() const { return searchField_.data(); }
    QListView* table() const { return table_.data(); }
    QLabel* countLabel() const { return countLabel_.data(); }
    QPushButton* chooseButton() const { return chooseButton_.data(); }
    QPushButton* cancelButton() const { return cancelButton_.data(); }
    // The selected row; none.
    std::optional<std::size_t> selectedRow() const;

private:
    class Dialog;
    class ListModel;
    class RowDelegate;
    void filter();
    void finish(const std::optional<color::ICCProfileInfo>& profile);

    ICCProfilePickerModel model_;
    Completion completion_;
    QPointer<QDialog> panel_;
    QPointer<QLineEdit> searchField_;
    QPointer<QListView> table_;
    QPointer<QLabel> countLabel_;
    QPointer<QPushButton> chooseButton_;
    QPointer<QPushButton> cancelButton_;
    ListModel* listModel_ = nullptr;  // owned by the table
};

// Makes the colour group's "Search All Profiles…" open this picker.
void installICCProfilePicker();

}  // namespace print_layout_window
