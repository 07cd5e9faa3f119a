// The print layout window's colour group: the colour-mode pop-up (fixed modes, application-managed ICC
// profiles under headers, "Search All Profiles…"), the rendering intent, black point compensation, the
// soft-proof gamut warning, 16-bit output, the driver's advanced black-and-white mode, the RIP's Calibration
// Mode with its warnings, and the correction domain and process of the selected images' profiles. Also the
// image editor's hand-over and profile assignment, which edit the same placed images.
//
// SheetLayoutColorManagement keeps the group's widgets (weakly: a form may leave any out, and each routine
// skips a missing one) and runs the window's colour routines over the window through ColorManagementHost. The
// decisions come from color_management_rules.h. Settings written here change the sheet layout directly and
// register no undo; domain, process, profile and editor changes of placed images register one step each.
// Main thread only.
#pragma once

#include "app/color/icc_profile_info.h"
#include "app/jobs/ticket_services.h"
#include "app/print_layout/color_management_rules.h"
#include "app/print_layout_window/image_editor_view_controller.h"
#include "app/sheet/image_edits.h"
#include "app/sheet/sheet_enumerations.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include "platform/printing/print_ticket.h"
#include "platform/qt/segmented_control.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QPointer>
#include <QStyledItemDelegate>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QWidget;

namespace print_layout {
class ProfileMenuPresenter;
class SheetLayoutVLMDomain;
}  // namespace print_layout

namespace print_layout_window {

class SheetCanvasWidget;

// ---- the colour pop-up's item model

namespace ColorPopUpRoles {
// Qt::UserRole holds a profile item's path (the "represented object").
inline constexpr int path = Qt::UserRole;
inline constexpr int tag = Qt::UserRole + 1;
inline constexpr int indentation = Qt::UserRole + 2;
inline constexpr int separator = Qt::UserRole + 3;  // true on separator rows
}  // namespace ColorPopUpRoles

// The colour pop-up's rows, answered from the entries themselves (nothing is made per row): titles, tool tips,
// disabled bold headers, separators, and the roles above.
class ColorPopUpModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Replaces every row at once.
    void setEntries(std::vector<print_layout::ColorPopUpEntry> entries);
    void append(print_layout::ColorPopUpEntry entry);
    const std::vector<print_layout::ColorPopUpEntry>& entries() const { return entries_; }
    // Off on a negative-film sheet: the colour paths a negative cannot take are disabled, their tool tip says why.
    void setColorPathsEnabled(bool enabled);
    bool colorPathsEnabled() const { return colorPathsEnabled_; }

private:
    bool disabledColorPath(int row) const;
    std::vector<print_layout::ColorPopUpEntry> entries_;
    bool colorPathsEnabled_ = true;
};

// An item with the title, the path as its represented object and the indentation level.
void addProfileItem(const QString& title, const std::optional<std::string>& path, int indentation,
                    ColorPopUpModel& model);
// A disabled bold item with the indentation level and the tool tip (none when empty).
void addSectionHeader(const QString& title, int indentation, const QString& toolTip, ColorPopUpModel& model);
void addSeparator(ColorPopUpModel& model);

// Draws the pop-up's rows indented by their level, separator rows as a line.
class ColorPopUpDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int indentationStep = 14;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// ---- the installed printer profiles: scanned once per process, shared by the pop-up and the picker

const std::vector<color::ICCProfileInfo>& sharedInstalledPrinterProfiles();
// Scans again on next use (tests, whose profile folders differ).
void resetSharedInstalledPrinterProfilesForTesting();

// ---- the window as the colour group sees it

class ColorManagementHost {
public:
    virtual ~ColorManagementHost() = default;
    // The canvas; none before the view exists (every action is then a no-op).
    virtual SheetCanvasWidget* colorCanvas() = 0;
    virtual printing::PrintTicket& colorPrintInfo() = 0;
    // The window's print domain; none when the application installed none.
    virtual print_layout::SheetLayoutVLMDomain* colorPrintDomain() = 0;
    virtual bool colorViewLoaded() const = 0;
    // The window the group's sheets and alerts belong to; none when the view is in no window.
    virtual QWidget* colorWindow() = 0;
    virtual void colorApplyOutputMode(sheet::SheetOutputMode mode) = 0;
    virtual void colorUpdateStatusLine() = 0;
    virtual void colorSetStatusText(const std::string& text) = 0;
    virtual void colorReloadImageTable() = 0;
};

// The picker of every installed printer profile (a window-modal sheet with a completion). The completion gets
// the chosen path; a cancelled picker never calls it. Installed by the picker's own code; none until then.
using ProfilePickerPresenter = std::function<void(
    QWidget& window, const std::vector<color::ICCProfileInfo>& profiles, const std::optional<std::string>& currentPath,
    const std::string& printerName, std::function<void(const std::string& chosenPath)> completion)>;
void setProfilePickerPresenter(ProfilePickerPresenter presenter);
const ProfilePickerPresenter& profilePickerPresenter();

class SheetLayoutColorManagement {
public:
    explicit SheetLayoutColorManagement(ColorManagementHost& host);
    ~SheetLayoutColorManagement();
    SheetLayoutColorManagement(const SheetLayoutColorManagement&) = delete;
    SheetLayoutColorManagement& operator=(const SheetLayoutColorManagement&) = delete;

    // ---- outlets (any may be missing)
    QPointer<QComboBox> colorModePopUp;
    QPointer<QComboBox> colorIntentPopUp;
    QPointer<QCheckBox> colorBPCCheckbox;
    QPointer<QCheckBox> gamutWarningCheckbox;
    QPointer<QCheckBox> bitDepthCheckbox;
    QPointer<QCheckBox> advancedBWCheckbox;
    QPointer<QCheckBox> calibrationModeCheckbox;
    QPointer<qt::SegmentedControl> correctionDomainControl;  // 0 positive, 1 negative
    QPointer<QComboBox> processKindControl;          // 0 negative, 1 positive
    QPointer<QWidget> processKindRow;                // the pop-up with its label

    // Makes the whole group as one widget (the caller places it) with every outlet above set and connected.
    QWidget* makeColorManagementGroup();

    // ---- services, replaceable in tests
    std::shared_ptr<const jobs::TicketServices> ticketServices;
    // Whether the ticket's printer is a RIP printer (default: its driver kind by queue type).
    std::function<bool(const printing::PrintTicket&)> isRIPPrinter;
    // Whether a file is a chart of the chart library.
    std::function<bool(const std::filesystem::path&)> isTestChart;
    // The profiles the pop-up lists (default: the shared scan).
    std::function<const std::vector<color::ICCProfileInfo>&()> installedProfiles;

    bool isSyncingRIPModes = false;

    // ---- the window's colour routines
    void rebuildColorPopUps();
    void syncColorManagementControls();
    void syncCalibrationModeControls();
    void applyCalibrationMode(bool on);
    void adaptColorModeToAddedCharts(const std::vector<std::filesystem::path>& urls);
    void warnAboutTaggedCalibrationImages(const std::vector<std::filesystem::path>& urls);
    std::vector<std::string> embeddedProfileNames();
    bool sheetHasGrayscaleImage();
    bool confirmCalibrationMode();
    // The title of the sheet's colour path as the pop-up shows it.
    std::string colorModeTitle();
    // The canvas's colour-management summary from the layout and the print settings.
    void updatePrintConditions();

    // ---- actions
    void colorModeChanged();
    void colorIntentChanged();
    void colorBPCChanged();
    void gamutWarningChanged();
    void bitDepthChanged();
    void advancedBWChanged();
    void calibrationModeChanged();
    void didChangeCorrectionDomain(int segment);
    void processKindChanged(int index);

    // Opens the picker of every installed profile on the window; nothing without a window or a picker.
    void openProfilePicker();
    // What the picker's completion does with the chosen path.
    void profilePickerChose(const std::string& path);

    // ---- image editor and profile assignment
    void editSelected();
    void openImageEditor(const sheet::UUID& imageID);
    // The editor window most recently opened (none after it closed).
    QWidget* editorWindow() const { return editorWindow_.data(); }
    // Hands new ramps to that editor while it is open.
    void setOpenEditorRamps(const std::optional<sheet::SoftProofRamps>& ramps);
    // Pops up the print domain's profile menu for the anchor image at the sender (a widget), else the pointer.
    void assignProfile(QObject* sender);
    void assignProfileToSelection(const std::optional<sheet::TileProfile>& profile,
                                  const std::optional<sheet::UUID>& imageID);
    // Shows the print domain's profile menu (default: a Qt menu at the anchor).
    std::shared_ptr<print_layout::ProfileMenuPresenter> profileMenuPresenter;

    // Liveness token the editor links hold weakly.
    std::weak_ptr<SheetLayoutColorManagement*> weakSelf() const { return self_; }

private:
    sheet::SheetDocument* document();
    std::string printerName();
    void redraw();

    ColorManagementHost& host_;
    std::vector<print_layout::ColorPopUpEntry> shownEntries_;
    // The printer's suggested profiles, kept while the printer and the installed list stay the same.
    struct Suggestions {
        const std::vector<color::ICCProfileInfo>* installed = nullptr;
        std::size_t count = 0;
        std::string printerName;
        std::vector<color::ICCProfileInfo> profiles;
    };
    std::optional<Suggestions> suggestions_;
    QPointer<QWidget> editorWindow_;
    std::shared_ptr<SheetLayoutColorManagement*> self_;
};

}  // namespace print_layout_window
