// The profile library window: the grouped table of the profiles folder's files beside the details of the
// selected one (name, kind, detail line, notes, Lab swatches, curve thumbnail) and the buttons of the file
// actions. The controller implements the shell's ProfileLibraryShellInterface; start-up registers it as the scene
// "ProfileLibraryScene", so Window ▸ "Profile Library…", the application's showProfileLibrary: action and the
// print layout's "Manage Library…" all find or make this one window. Main thread only.
#pragma once

#include "app/library_window/profile_library_actions.h"
#include "app/library/profile_library_model.h"
#include "app/shell/profile_library_interfaces.h"

#include <QPointer>

#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QTableView;
class QWidget;

namespace library_window {

class CurvePreviewThumbView;
class ProfileLibraryTableModel;
class ProofRampStripView;

class ProfileLibraryViewController : public shell::ProfileLibraryShellInterface, private ProfileLibraryActionHost {
public:
    ProfileLibraryViewController();
    ~ProfileLibraryViewController() override;

    std::string title() const override { return windowTitle; }
    // Built on first use; loading it scans the folder, and each time it comes on screen it scans again.
    QWidget* view() override;

    // Rescans the folder, reloads the table (the selected row index is kept where it is still an entry) and
    // refreshes the details.
    void reloadLibrary() override;
    // The selected row's entry; none without a table, a selection, or when a group row is selected.
    const library::Entry* selectedEntry() const override;
    // Fills the details and the use-in-layout button from the selection.
    void updateSelectionDetails();
    const library::ProfileLibraryModel& model() const { return model_; }

    // The actions of the window's buttons.
    void refreshLibrary() { reloadLibrary(); }
    void importProfiles() { actions_.importProfiles(); }
    void exportSelected() { actions_.exportSelected(); }
    void duplicateSelected() { actions_.duplicateSelected(); }
    void renameSelected() { actions_.renameSelected(); }
    void deleteSelected() { actions_.deleteSelected(); }
    void revealSelected() { actions_.revealSelected(); }
    void useSelectedInPrintLayout() { actions_.useSelectedInPrintLayout(); }

    // The controls, once the view is made (none before).
    QTableView* tableView() const;
    QLabel* nameLabel() const;
    QLabel* kindLabel() const;
    QLabel* detailLabel() const;
    QLabel* notesLabel() const;
    ProofRampStripView* rampStripView() const;
    CurvePreviewThumbView* curvePreviewView() const;
    QPushButton* useInLayoutButton() const;

private:
    void makeView();
    void selectRow(int row);

    library::ProfileLibraryModel model_;
    ProfileLibraryActions actions_;
    QPointer<QWidget> view_;
    QPointer<QTableView> tableView_;
    QPointer<QLabel> nameLabel_;
    QPointer<QLabel> kindLabel_;
    QPointer<QLabel> detailLabel_;
    QPointer<QLabel> notesLabel_;
    QPointer<ProofRampStripView> rampStripView_;
    QPointer<CurvePreviewThumbView> curvePreviewView_;
    QPointer<QPushButton> useInLayoutButton_;
    ProfileLibraryTableModel* tableModel_ = nullptr;  // owned by the view
};

}  // namespace library_window
