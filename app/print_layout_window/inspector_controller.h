// The print layout window's inspector: the geometry fields of the selected images (position, size, scale,
// resolution), the margin fields with "equal margins" and the trim-mark switch (of the selection, else the
// sheet's defaults), and the new-image placement pop-up with its fixed resolution. Edits become undoable
// changes of the canvas's sheet; text that is no number changes nothing and shows the value again. The
// decisions are SheetInspector's. The fields follow the canvas: the part observes it, and every change of the
// sheet (image list, selection, frames, page) fills them again. Every routine skips a field the form lacks.
// Main thread only.
#pragma once

#include "app/sheet/sheet_canvas.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QObject;

namespace print_layout_window {

class PrintLayoutPartHost;
struct PrintLayoutForm;

class InspectorController : public sheet::SheetCanvasObserver {
public:
    explicit InspectorController(PrintLayoutPartHost& host) : host_(host) {}
    InspectorController(const InspectorController&) = delete;
    InspectorController& operator=(const InspectorController&) = delete;

    // The geometry fields from the selection (empty and disabled without one), after the margin controls.
    void updateInspectorFields();
    // Any change of the sheet fills the fields again.
    void sheetDidChange(sheet::SheetCanvas& canvas, sheet::SheetChanges changes) override;
    // The margin fields and the trim-mark control, from the selection or the sheet's defaults.
    void syncMarginControls();
    // The placement pop-up, field and stepper, from the stored preference.
    void syncPlacementControls();
    void updatePlacementPPIVisibility();
    // The margin last typed (in points), which "equal margins" spreads to every side when it is switched on.
    std::optional<double> lastEditedMarginPoints;

    // Actions.
    void positionFieldChanged(QObject* sender);
    void marginFieldChanged(QObject* sender);
    void equalMarginsChanged(QObject* sender);
    void markStyleChanged(QObject* sender);
    void didChangeNewImagePlacement(QObject* sender);
    void didChangeFixedPlacementPPI(QObject* sender);

private:
    const PrintLayoutForm& form() const;
    void applyFrames(const std::string& name, const std::vector<std::pair<std::size_t, sheet::PageRect>>& frames);
    void applyMargin(double points, int side);
    double equalMarginSeed() const;

    PrintLayoutPartHost& host_;
};

}  // namespace print_layout_window
