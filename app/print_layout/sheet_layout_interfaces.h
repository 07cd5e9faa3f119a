// What the print-layout domain needs of the print layout window and its sheet canvas. Both live in higher
// folders and implement these classes; the domain never names a window toolkit. The application shell has its
// own view of the same window (its menus open files and charts in it); the window's classes implement both
// views, so one window object serves both while this folder stays free of the shell and its toolkit.
#pragma once

#include "app/sheet/canvas_modes.h"
#include "app/sheet/print_guidance_accessory.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/tile_profile.h"
#include "app/sheet/uuid.h"

#include "platform/imaging/image.h"
#include "platform/printing/print_ticket.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace print_layout {

// The canvas's preview choices (the canvas's own setting, app/sheet/canvas_modes.h).
using sheet::SheetPreviewMode;

// A check box of the window.
class CheckboxControl {
public:
    virtual ~CheckboxControl() = default;
    virtual bool isOn() const = 0;
    virtual void setOn(bool on) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

// A segmented control of the window.
class SegmentedControl {
public:
    virtual ~SegmentedControl() = default;
    virtual int segmentCount() const = 0;
    virtual bool isSegmentEnabled(int segment) const = 0;
    virtual void setSegmentEnabled(int segment, bool enabled) = 0;
};

// A text label of the window.
class LabelControl {
public:
    virtual ~LabelControl() = default;
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

// The sheet canvas as the domain uses it.
class SheetView {
public:
    virtual ~SheetView() = default;
    // The sheet, changed in place; every change is followed by documentDidChange().
    virtual sheet::SheetDocument& document() = 0;
    // Prunes the edited-preview cache and the selection to the current images and redraws.
    virtual void documentDidChange() = 0;
    // The image the canvas regards as current.
    virtual std::optional<sheet::UUID> anchorID() const = 0;
    virtual sheet::SheetPreviewMode previewMode() const = 0;
    virtual void setPreviewMode(sheet::SheetPreviewMode mode) = 0;
    // Empties the edited-preview cache only.
    virtual void clearEditedPreviewCache() = 0;
    // Empties the edited-preview cache and the gray and RGB sample caches, and redraws.
    virtual void invalidatePreviewCaches() = 0;
    // Selects exactly that image (nothing for none).
    virtual void selectImage(const std::optional<sheet::UUID>& id) = 0;
    // Marks the canvas for redisplay.
    virtual void setNeedsDisplay() = 0;
};

// The print panel's guidance accessory (the sheet folder's), which the domain configures for RIP prints.
using sheet::PrintGuidanceAccessoryController;

// The print layout window as the domain uses it (the window's controller implements it). Controls are outlets
// that may be missing (null); the domain skips a missing one.
class SheetLayoutDomainInterface {
public:
    virtual ~SheetLayoutDomainInterface() = default;

    // The window's canvas (weak); null before the view is set up. A window that also serves the shell answers
    // its own canvas class here, which implements both canvas views.
    virtual SheetView* sheetView() = 0;
    virtual bool isViewLoaded() const = 0;
    // Whether the view sits in a window (a closed window has none).
    virtual bool hasWindow() const = 0;

    virtual LabelControl* statusLabel() = 0;
    virtual CheckboxControl* calibrationModeCheckbox() = 0;
    virtual CheckboxControl* blackBordersCheckbox() = 0;
    virtual CheckboxControl* registrationMarksCheckbox() = 0;
    virtual CheckboxControl* perImageLabelsCheckbox() = 0;
    virtual SegmentedControl* previewModeSegmentedControl() = 0;

    // The window's print settings; the printer's display name is "the printer's name" of every message.
    virtual printing::PrintTicket& printInfo() = 0;

    // The curve the window was opened with.
    std::optional<std::vector<double>> correctionCurve{};
    std::optional<std::string> curveName{};

    // The image extensions the window accepts.
    static const std::set<std::string>& imageFileExtensions();

    // Makes a profile of correctionCurve the sheet's default profile (see the window's own documentation).
    virtual void applyCorrectionCurveAsDefaultProfile() = 0;
    // Switches the sheet's output mode; calls the domain's outputModeDidChange() when it changed.
    virtual void applyOutputMode(sheet::SheetOutputMode mode) = 0;
    virtual void syncModeControls() = 0;
    virtual void syncColorManagementControls() = 0;
    virtual void syncCalibrationModeControls() = 0;
    virtual void updatePrintButtonTitle() = 0;
    virtual void reloadImageTable() = 0;
    // Writes the status line, ending with the domain's outputStatusSuffix().
    virtual void updateStatusLine() = 0;
    virtual void setRowProfileControlsHidden(bool hidden) = 0;
    // Sets (or clears) the profile of the selection containing `imageID`, else of that image, as one undoable
    // change; nothing for no identifier or one not on the sheet.
    virtual void assignProfileToSelection(const std::optional<sheet::TileProfile>& profile,
                                          const std::optional<sheet::UUID>& imageID) = 0;
    // Hands new soft-proof ramps to the window's open image editor; nothing when no editor is open.
    virtual void setOpenImageEditorRamps(const std::optional<sheet::SoftProofRamps>& ramps) { (void)ramps; }
    // A modal warning alert with one "OK" button.
    virtual void showAlert(const std::string& title, const std::string& text) = 0;
    // Writes the ticket's colour-matching mode for the current printer's driver kind (the media presets'
    // rule).
    virtual void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                        bool vendorColorRequired) = 0;
    // The test-chart library's rule for ink-separation targets, applied to a file name without extension: its
    // lower-cased letters and digits contain "inkseparation" (or the misspelling "inkseperation"). The window
    // answers it from the chart library, which lives with the application shell.
    virtual bool isCalibrationTargetName(std::string_view name) const = 0;
};

// Prints a rendered calibration sheet without colour management with a ticket the domain has prepared.
class CalibrationPrinter {
public:
    virtual ~CalibrationPrinter() = default;
    // Nothing when the page went to the printer (or the user cancelled); otherwise why it did not.
    virtual std::optional<std::string> printUnmanaged(const imaging::BandSourceRef& image,
                                                      const printing::PrintTicket& ticket) = 0;
};

// The domain's printer: the image in an unmanaged print view of the ticket's paper size, printed by a print
// operation with the print panel (paper size, orientation and preview shown) and the progress panel, modal for
// the window. A cancelled panel is no failure; a failed submission is returned for the domain to show.
class PanelCalibrationPrinter : public CalibrationPrinter {
public:
    std::optional<std::string> printUnmanaged(const imaging::BandSourceRef& image,
                                              const printing::PrintTicket& ticket) override;
};

// Submits the image as one page of the ticket's paper size, unscaled (its own resolution, 72 ppi when it has
// none) and centred, marked as device values; no panel.
class SubmittingCalibrationPrinter : public CalibrationPrinter {
public:
    std::optional<std::string> printUnmanaged(const imaging::BandSourceRef& image,
                                              const printing::PrintTicket& ticket) override;

    // Where the image lands on the page as the user sees it, in points (origin top-left).
    static printing::PointRect imageRect(const imaging::BandSource& image, const printing::PrintTicket& ticket);
};

}  // namespace print_layout
