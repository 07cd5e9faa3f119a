/*
 * Carries values both ways between the form's widgets and the canvas's document. A geometry,
 * margin or trim-mark action reads its sender, has SheetInspector work out the result, writes that
 * to the document and reports it with documentDidChange. The placement actions write the stored
 * preference instead and reach the images through applyPlacementSizeToAll. Refilling starts in
 * updateInspectorFields, which runs syncMarginControls first; sheetDidChange leads there as well.
 * Form, canvas and selection are asked from the host on each use, so the last typed margin is the
 * one value kept between calls. The actions need the host to have a canvas.
 */
#include "app/print_layout_window/inspector_controller.h"

#include "app/print_layout_window/placement_controls.h"
#include "app/print_layout_window/print_layout_form.h"
#include "app/print_layout_window/print_layout_part_host.h"
#include "app/print_layout_window/sender_values.h"
#include "app/print_layout_window/sheet_inspector.h"
#include "app/sheet/new_image_placement.h"
#include "app/sheet/source_image_cache.h"

#include "platform/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

using namespace sheet;

namespace print_layout_window {

namespace Inspector = SheetInspector;

namespace {

// Sets text and placeholder together, so a placeholder from an earlier selection cannot linger
// behind a new value. Neither setter emits textEdited or editingFinished, so to a handler of those
// signals a refill does not look like typing.
void fill(QLineEdit* field, const Inspector::FieldText& shown) {
    if (!field) return;
    field->setText(QString::fromStdString(shown.text));
    field->setPlaceholderText(QString::fromStdString(shown.placeholder));
}

}  // namespace

const PrintLayoutForm& InspectorController::form() const {
    return host_.form();
}

void InspectorController::sheetDidChange(SheetCanvas&, SheetChanges changes) {
    if (!changes.empty()) updateInspectorFields();
}

// Reads everything afresh from the document, so an action can also call it to throw away rejected
// text.
void InspectorController::updateInspectorFields() {
    SheetCanvas* sheet = host_.canvas();
    if (!host_.isViewLoaded() || !sheet) return;
    // Must come before the early return for an empty selection: the margin controls then show the
    // sheet's defaults and still need filling.
    syncMarginControls();
    const std::vector<QLineEdit*> fields{form().widthField, form().heightField, form().scaleField, form().ppiField,
                                         form().topField,   form().rightField,  form().leftField,  form().bottomField};
    const std::vector<const PlacedImage*> selected = host_.selectedImages();
    for (QLineEdit* field : fields) {
        if (!field) continue;
        // An empty FieldText wipes the value and the placeholder of the images that were selected
        // before.
        if (selected.empty()) fill(field, {});
        field->setEnabled(!selected.empty());
    }
    if (selected.empty()) return;
    // Runs parallel to the selection: facts[i] belongs to selected[i], and an image without facts
    // keeps its place as an empty optional. Skipping such an image would pair the later ones with
    // the wrong facts.
    std::vector<std::optional<Inspector::PixelFacts>> facts;
    facts.reserve(selected.size());
    for (const PlacedImage* image : selected)
        facts.push_back(Inspector::pixelFacts(host_.sourceImageCache()->peek(image->sourceURL.path())));
    const Inspector::InspectorColumns columns = Inspector::inspectorColumns(
        selected, facts, Inspector::unitPoints(sheet->units), sheet->document().layout.paperSize);
    fill(form().widthField, Inspector::valuesText(columns.width, 2));
    fill(form().heightField, Inspector::valuesText(columns.height, 2));
    fill(form().leftField, Inspector::valuesText(columns.left, 2));
    fill(form().rightField, Inspector::valuesText(columns.right, 2));
    fill(form().topField, Inspector::valuesText(columns.top, 2));
    fill(form().bottomField, Inspector::valuesText(columns.bottom, 2));
    fill(form().ppiField, Inspector::valuesText(columns.ppi, 0));
    fill(form().scaleField, Inspector::valuesText(columns.scale, 1));
}

// Takes the pop-up's index as the mode's number, which works because syncPlacementControls selects
// the entry by the same number. The order of the titles and the enum's values must therefore stay
// in step.
void InspectorController::didChangeNewImagePlacement(QObject* sender) {
    auto* popUp = qobject_cast<QComboBox*>(sender);
    const int index = popUp ? popUp->currentIndex() : -1;
    // QComboBox reports -1 when nothing is chosen, for instance while its list is being rebuilt. A
    // value outside 0 to 2 must not reach the cast below.
    if (index < 0 || index > 2) return;
    // Read before setMode overwrites it, since the last line compares the old mode with the new
    // one.
    const NewImagePlacementMode before = NewImagePlacementPreference::mode();
    const auto mode = static_cast<NewImagePlacementMode>(index);
    NewImagePlacementPreference::setMode(mode);
    updatePlacementPPIVisibility();
    // Images are resized only on a real switch to one of the two sizing modes. Choosing fit to
    // page leaves the frames alone, and picking the current mode again does not undo sizes set by
    // hand.
    if (mode != NewImagePlacementMode::fitToPage && mode != before) host_.canvas()->applyPlacementSizeToAll();
}

// Serves both the text field and the stepper, and brings the two in line after either was used.
// Any other sender is ignored.
void InspectorController::didChangeFixedPlacementPPI(QObject* sender) {
    std::optional<double> value;
    if (auto* field = qobject_cast<QLineEdit*>(sender))
        value = Inspector::fieldNumber(field->text().toStdString());
    else if (auto* stepper = qobject_cast<QDoubleSpinBox*>(sender))
        value = stepper->value();
    else
        return;
    // Text that is no number, like a resolution of 0 or less, stores nothing and shows the stored one again.
    if (!value || *value <= 0) {
        syncPlacementControls();
        return;
    }
    const double v = *value;
    // Has to be read before setFixedPPI replaces it. A missing setting reads as 0 and then counts
    // as the default resolution, so confirming the default for the first time is not taken for a
    // change.
    const double stored =
        platform::Settings::standard().doubleValue(NewImagePlacementPreference::fixedPPIKey).value_or(0);
    const double previous = stored > 0 ? stored : NewImagePlacementPreference::defaultPPI;
    NewImagePlacementPreference::setFixedPPI(v > 1 ? v : 1);
    if (form().fixedPlacementPPIField) form().fixedPlacementPPIField->setText(placementResolutionText(v));
    if (form().fixedPlacementPPIStepper) {
        // setValue emits valueChanged when the number differs, which could lead back into this
        // action while it is still running.
        const QSignalBlocker quiet(form().fixedPlacementPPIStepper);
        form().fixedPlacementPPIStepper->setValue(v);
    }
    // Resizes the images only if the fixed resolution is in force and really changed. Going from
    // 300 to 360 resizes them; confirming 300 again differs by 0, which is under the tolerance,
    // and keeps sizes set by hand.
    if (NewImagePlacementPreference::mode() == NewImagePlacementMode::fixedResolution &&
        std::abs(v - previous) > 0.0001)
        host_.canvas()->applyPlacementSizeToAll();
}

// Puts all frames into one performUndoableChange call, so a change to several images carries one
// name. Each pair holds an index into the document's images, which must still be valid: the list
// may not change between collecting the frames and this call.
void InspectorController::applyFrames(const std::string& name,
                                      const std::vector<std::pair<std::size_t, PageRect>>& frames) {
    SheetCanvas* sheet = host_.canvas();
    sheet->performUndoableChange(name, [&] {
        for (const auto& [index, frame] : frames) {
            sheet->document().images[index].frame = frame;
            sheet->documentDidChange();
        }
    });
}

// Handles all eight geometry fields: it finds out which one was edited, asks SheetInspector for a
// new frame for each selected image, and applies the accepted frames together.
void InspectorController::positionFieldChanged(QObject* sender) {
    SheetCanvas* sheet = host_.canvas();
    auto* field = qobject_cast<QLineEdit*>(sender);
    const std::vector<std::size_t> indices = sheet->selectedIndices();
    if (!field || indices.empty()) return;
    // Clearing a field changes nothing and, like text that is no number, shows the value again.
    const std::optional<double> value = Inspector::fieldNumber(field->text().toStdString());
    if (!value) {
        updateInspectorFields();
        return;
    }
    // Stays empty if the sender is none of the form's geometry fields, and the action then ends
    // without touching the document.
    std::optional<Inspector::GeometryField> which;
    const std::pair<QLineEdit*, Inspector::GeometryField> fields[] = {
        {form().leftField, Inspector::GeometryField::left},   {form().rightField, Inspector::GeometryField::right},
        {form().topField, Inspector::GeometryField::top},     {form().bottomField, Inspector::GeometryField::bottom},
        {form().widthField, Inspector::GeometryField::width}, {form().heightField, Inspector::GeometryField::height},
        {form().scaleField, Inspector::GeometryField::scale}, {form().ppiField, Inspector::GeometryField::ppi},
    };
    for (const auto& [outlet, kind] : fields)
        if (outlet && outlet == field) which = kind;
    if (!which) return;
    const double unit = Inspector::unitPoints(sheet->units);
    const PageSize paper = sheet->document().layout.paperSize;
    std::string name = "Move Image";
    // Frames are collected first and applied afterwards, so the undoable change is opened only if
    // there is something to write.
    std::vector<std::pair<std::size_t, PageRect>> frames;
    for (std::size_t index : indices) {
        const PlacedImage& image = sheet->document().images[index];
        const auto facts = Inspector::pixelFacts(host_.sourceImageCache()->peek(image.sourceURL.path()));
        // No proposal means this image is left out while the others still change. If several
        // images give a proposal, the action name of the last one is used.
        if (const auto proposed = Inspector::proposedFrame(image, facts, *which, *value, unit, paper)) {
            name = proposed->actionName;
            frames.emplace_back(index, proposed->frame);
        }
    }
    // With no proposal at all the typed number is still in the field, so the document's value is
    // put back.
    if (frames.empty()) {
        updateInspectorFields();
        return;
    }
    // The plural follows the number of selected images: with two selected, "Move Image" becomes
    // "Move Images".
    if (indices.size() > 1) name += "s";
    applyFrames(name, frames);
    sheet->setNeedsDisplay();
    updateInspectorFields();
}

// Writes one margin, in points, to each selected image or, without a selection, to the sheet's
// default margins. The side arrives as the number of a MarginSide, so callers must cast from that
// enum.
void InspectorController::applyMargin(double points, int side) {
    SheetCanvas* sheet = host_.canvas();
    const auto marginSide = static_cast<Inspector::MarginSide>(side);
    const std::vector<std::size_t> indices = sheet->selectedIndices();
    sheet->performUndoableChange("Change Margins", [&] {
        if (indices.empty()) {
            SheetLayout& layout = sheet->document().layout;
            layout.defaultMargins = Inspector::withMargin(layout.defaultMargins, marginSide, points);
            sheet->documentDidChange();
            // Leaves only the lambda; the default margins are changed inside the same undoable
            // step as image margins would be.
            return;
        }
        for (std::size_t index : indices) {
            PlacedImage& image = sheet->document().images[index];
            image.margins = Inspector::withMargin(image.margins, marginSide, points);
            sheet->documentDidChange();
        }
    });
}

// Gives "equal margins" a starting value when none has been typed yet: the top margin of the
// anchor image, or the sheet's default top margin if there is no anchor or no image carries its
// id.
double InspectorController::equalMarginSeed() const {
    const SheetCanvas* sheet = host_.canvas();
    if (const std::optional<UUID>& anchor = sheet->anchorID())
        for (const PlacedImage& image : sheet->document().images)
            if (image.id == *anchor) return image.margins.top;
    return sheet->document().layout.defaultMargins.top;
}

void InspectorController::marginFieldChanged(QObject* sender) {
    SheetCanvas* sheet = host_.canvas();
    auto* field = qobject_cast<QLineEdit*>(sender);
    if (!field) return;
    // Clearing a field changes nothing and, like text that is no number, shows the value again.
    const std::optional<double> value = Inspector::fieldNumber(field->text().toStdString());
    if (!value) {
        syncMarginControls();
        return;
    }
    // Margins are stored in points and shown in the sheet's unit. With a unit of 72 points, a
    // typed 0.5 is stored as 36, and syncMarginControls divides by 72 to show 0.5 again.
    const double points = *value * Inspector::unitPoints(sheet->units);
    std::optional<Inspector::MarginSide> side;
    // Tested before the single fields, because with equal margins on, a number typed in one of
    // them applies to all four sides.
    if (form().equalMarginsCheckbox && form().equalMarginsCheckbox->isChecked())
        side = Inspector::MarginSide::all;
    else if (field == form().marginTopField)
        side = Inspector::MarginSide::top;
    else if (field == form().marginLeftField)
        side = Inspector::MarginSide::left;
    else if (field == form().marginBottomField)
        side = Inspector::MarginSide::bottom;
    else if (field == form().marginRightField)
        side = Inspector::MarginSide::right;
    if (!side) return;
    // Remembered only once the sender is known to set a margin, so a rejected entry never becomes
    // the seed for equal margins.
    lastEditedMarginPoints = points;
    applyMargin(points, static_cast<int>(*side));
    sheet->setNeedsDisplay();
    syncMarginControls();
}

// Acts only on switching on; switching off leaves the margins as they are. A typed margin of 0
// counts as a value, so the seed is used only if no margin was typed at all.
void InspectorController::equalMarginsChanged(QObject* sender) {
    if (!isOn(sender)) return;
    applyMargin(lastEditedMarginPoints.value_or(equalMarginSeed()), static_cast<int>(Inspector::MarginSide::all));
    host_.canvas()->setNeedsDisplay();
    syncMarginControls();
}

// Sets the style on the selected images, or the sheet's default style if none is selected. A
// sender without a chosen segment passes -1 on to markStyleForIndex.
void InspectorController::markStyleChanged(QObject* sender) {
    SheetCanvas* sheet = host_.canvas();
    const TrimMarkStyle style = Inspector::markStyleForIndex(chosenIndex(sender).value_or(-1));
    const std::vector<std::size_t> indices = sheet->selectedIndices();
    if (!indices.empty()) {
        sheet->performUndoableChange("Change Trim Marks", [&] {
            for (std::size_t index : indices) {
                sheet->document().images[index].markStyle = style;
                sheet->documentDidChange();
            }
        });
    } else {
        sheet->document().layout.defaultMarkStyle = style;
        sheet->documentDidChange();
    }
    sheet->setNeedsDisplay();
    host_.updateStatusLine();
}

void InspectorController::syncMarginControls() {
    SheetCanvas* sheet = host_.canvas();
    if (!host_.isViewLoaded() || !sheet) return;
    const double unit = Inspector::unitPoints(sheet->units);
    const std::vector<const PlacedImage*> selected = host_.selectedImages();
    std::vector<MarginInsets> margins;
    std::vector<TrimMarkStyle> styles;
    for (const PlacedImage* image : selected) {
        margins.push_back(image->margins);
        styles.push_back(image->markStyle);
    }
    // The defaults stand in for a selection, which also guarantees one entry in each list;
    // styles.front() below relies on that.
    if (selected.empty()) {
        margins.push_back(sheet->document().layout.defaultMargins);
        styles.push_back(sheet->document().layout.defaultMarkStyle);
    }
    // Collects one side of every inset through a member pointer, converted from points to the
    // sheet's unit, so the four fields share one rule for showing equal and differing values.
    const auto side = [&](double MarginInsets::*member) {
        std::vector<double> values;
        for (const MarginInsets& insets : margins) values.push_back(insets.*member / unit);
        return Inspector::inspectorValuesText(values);
    };
    fill(form().marginTopField, side(&MarginInsets::top));
    fill(form().marginLeftField, side(&MarginInsets::left));
    fill(form().marginBottomField, side(&MarginInsets::bottom));
    fill(form().marginRightField, side(&MarginInsets::right));
    if (form().markStyleControl) {
        const bool same =
            std::all_of(styles.begin(), styles.end(), [&](TrimMarkStyle s) { return s == styles.front(); });
        // Images with differing styles pass -1 instead of the first one's segment, which would
        // claim a style the others don't have.
        form().markStyleControl->setSelectedSegment(same ? static_cast<int>(styles.front()) : -1);
    }
}

void InspectorController::syncPlacementControls() {
    // The qualified name is needed: inside the class the plain name finds this member, which takes
    // no arguments, and hides the free function.
    print_layout_window::syncPlacementControls(form().newImagePlacementPopUp, form().fixedPlacementPPIField,
                                               form().fixedPlacementPPIStepper);
}

void InspectorController::updatePlacementPPIVisibility() {
    print_layout_window::updatePlacementPPIVisibility(form().fixedPlacementPPIField, form().fixedPlacementPPIStepper);
}

}  // namespace print_layout_window
