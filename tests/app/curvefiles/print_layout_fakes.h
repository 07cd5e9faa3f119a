// Recording stand-ins for the print layout window, its controls and its canvas, as the domain sees them. The
// controller follows the window's documented behaviour where the domain relies on it (output-mode switch,
// default profile from the correction curve, status line ending with the domain's suffix). Like the real
// window, the fakes implement the shell's view of the window as well, and the domain reaches the window
// through the shell's factory the way start-up installs it.
#pragma once

#include "app/print_layout/sheet_layout_interfaces.h"
#include "app/print_layout/sheet_layout_vlm_domain.h"

#include "app/base/sheet_layout_services.h"
#include "app/base/test_chart_library.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace curvefiles_test {

// Stores its state in public fields, so a test can prepare it and read back what the domain set.
// setOn triggers no action, unlike a click by a user.
class FakeCheckbox : public print_layout::CheckboxControl {
public:
    bool isOn() const override { return on; }
    void setOn(bool value) override { on = value; }
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override { enabled = value; }
    bool on = false;
    bool enabled = true;
};

// The number of segments is the size of the vector, so a test can change it there. A bad index,
// including a negative one, which becomes huge in the cast, throws from at() instead of passing
// unnoticed.
class FakeSegments : public print_layout::SegmentedControl {
public:
    int segmentCount() const override { return static_cast<int>(enabled.size()); }
    bool isSegmentEnabled(int segment) const override { return enabled.at(static_cast<std::size_t>(segment)); }
    void setSegmentEnabled(int segment, bool value) override { enabled.at(static_cast<std::size_t>(segment)) = value; }
    std::vector<bool> enabled = std::vector<bool>(4, true);
};

class FakeLabel : public print_layout::LabelControl {
public:
    std::string text() const override { return value; }
    void setText(const std::string& text) override { value = text; }
    std::string value;
};

// One object serves as the canvas of both the shell and the domain. It draws nothing and caches
// nothing; notifications only raise counters, so a test can tell how often the domain asked for a
// refresh.
class FakeSheetView : public base::SheetView, public print_layout::SheetView {
public:
    void addImages(const std::vector<std::filesystem::path>&, bool) override {}
    // Hands out the live document, so edits made by the domain show up directly in the sheet
    // field.
    sheet::SheetDocument& document() override { return sheet; }
    void documentDidChange() override { ++didChangeCount; }
    std::optional<sheet::UUID> anchorID() const override { return anchor; }
    print_layout::SheetPreviewMode previewMode() const override { return mode; }
    void setPreviewMode(print_layout::SheetPreviewMode value) override { mode = value; }
    void clearEditedPreviewCache() override { ++editedCacheClears; }
    void invalidatePreviewCaches() override { ++invalidations; }
    void selectImage(const std::optional<sheet::UUID>& id) override { selected = id; }
    void setNeedsDisplay() override { ++redisplays; }

    // The field has the same name as the namespace. The types below still resolve, because a name
    // in front of :: is looked up among namespaces and types only.
    sheet::SheetDocument sheet;
    std::optional<sheet::UUID> anchor;
    std::optional<sheet::UUID> selected;
    print_layout::SheetPreviewMode mode = print_layout::SheetPreviewMode::original;
    int didChangeCount = 0;
    int editedCacheClears = 0;
    int invalidations = 0;
    int redisplays = 0;
};

// The window as one object with two faces, the shell's and the domain's. Methods that matter to a
// test add to calls under their own name, and the few with behaviour change the document first and
// then refresh the status line.
class FakeController : public base::SheetLayoutShellInterface, public print_layout::SheetLayoutDomainInterface {
public:
    bool openExternalFile(const std::filesystem::path&) override { return false; }
    // One canvas for both views of the window.
    FakeSheetView* sheetView() override { return viewLoaded ? &view : nullptr; }
    bool isViewLoaded() const override { return viewLoaded; }
    bool hasWindow() const override { return windowOpen; }
    // The controls depend on withControls alone, not on viewLoaded, so a test can offer a loaded
    // view without any controls.
    print_layout::LabelControl* statusLabel() override { return withControls ? &status : nullptr; }
    print_layout::CheckboxControl* calibrationModeCheckbox() override { return withControls ? &calibration : nullptr; }
    print_layout::CheckboxControl* blackBordersCheckbox() override { return withControls ? &borders : nullptr; }
    print_layout::CheckboxControl* registrationMarksCheckbox() override { return withControls ? &marks : nullptr; }
    print_layout::CheckboxControl* perImageLabelsCheckbox() override { return withControls ? &labels : nullptr; }
    print_layout::SegmentedControl* previewModeSegmentedControl() override {
        return withControls ? &segments : nullptr;
    }
    printing::PrintTicket& printInfo() override { return ticket; }

    // The cast goes sideways between two base classes of IntegratedDomain, which needs
    // dynamic_cast. It gives null if there is no domain or if it lacks the second base, so callers
    // check the result.
    print_layout::SheetLayoutVLMDomain* vlmDomain() {
        return dynamic_cast<print_layout::SheetLayoutVLMDomain*>(domain());
    }

    void applyCorrectionCurveAsDefaultProfile() override {
        // Counted before the guards, so the count tells how often the call was made, not how often
        // a profile was set.
        ++calls["applyCorrectionCurveAsDefaultProfile"];
        if (!viewLoaded || !correctionCurve || correctionCurve->empty()) return;
        sheet::TileProfile profile;
        profile.curve = *correctionCurve;
        profile.name = curveName.value_or("Linearization curve");
        profile.processKind = sheet::ProcessKind::negative;
        // The new profile starts from defaults, so the ramps of the previous default are carried
        // over by hand; without this line a new curve would lose them.
        if (view.sheet.defaultProfile) profile.ramps = view.sheet.defaultProfile->ramps;
        view.sheet.defaultProfile = profile;
        view.documentDidChange();
        updateStatusLine();
    }
    void applyOutputMode(sheet::SheetOutputMode mode) override {
        ++calls["applyOutputMode"];
        // Choosing the current mode again is counted but notifies nobody, which also ends a
        // repeated call with the same mode.
        if (view.sheet.layout.outputMode == mode) return;
        // The mode is stored before the domain is told, so that the domain finds the new value in
        // the document. The status line comes last because its suffix is asked from the domain.
        view.sheet.layout.outputMode = mode;
        if (auto* domain = vlmDomain()) domain->outputModeDidChange();
        updateStatusLine();
    }
    void syncModeControls() override { ++calls["syncModeControls"]; }
    void syncColorManagementControls() override { ++calls["syncColorManagementControls"]; }
    void syncCalibrationModeControls() override { ++calls["syncCalibrationModeControls"]; }
    void updatePrintButtonTitle() override { ++calls["updatePrintButtonTitle"]; }
    void reloadImageTable() override { ++calls["reloadImageTable"]; }
    void updateStatusLine() override {
        ++calls["updateStatusLine"];
        std::string suffix;
        if (auto* domain = vlmDomain()) suffix = domain->outputStatusSuffix();
        // Without a domain the suffix is empty and the text is just "Sheet".
        status.value = "Sheet" + suffix;
    }
    void setRowProfileControlsHidden(bool hidden) override { rowProfileControlsHidden = hidden; }
    void assignProfileToSelection(const std::optional<sheet::TileProfile>&,
                                  const std::optional<sheet::UUID>&) override {
        ++calls["assignProfileToSelection"];
    }
    void showAlert(const std::string& title, const std::string& text) override { alerts.emplace_back(title, text); }
    void applyColorMatchingMode(printing::PrintTicket& printTicket, bool printerManaged, bool advancedBW) override {
        // Both flags are recorded, but only printerManaged affects the ticket. The setting goes to
        // the ticket passed in, which need not be the controller's own.
        colorMatching.emplace_back(printerManaged, advancedBW);
        printTicket.printSettings["ColorMatching"] = printerManaged ? "printer" : "application";
    }
    bool isCalibrationTargetName(std::string_view name) const override {
        // Uses the real library's rule, so that tests judge target names as the program does.
        return base::TestChartLibrary::isCalibrationTargetName(name);
    }

    // Uses find because operator[] would insert an entry and is not available on a const map. A
    // name that was never recorded gives 0, and so does a misspelled one.
    int count(const std::string& call) const {
        const auto found = calls.find(call);
        return found == calls.end() ? 0 : found->second;
    }

    FakeSheetView view;
    FakeLabel status;
    FakeCheckbox calibration, borders, marks, labels;
    FakeSegments segments;
    printing::PrintTicket ticket;
    bool viewLoaded = true;
    bool windowOpen = true;
    bool withControls = true;
    // Unset until the domain first calls the setter, which separates "never called" from "called
    // with false".
    std::optional<bool> rowProfileControlsHidden;
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<std::pair<bool, bool>> colorMatching;
    std::map<std::string, int> calls;
};

// The domain as start-up stores it in the shell's window: under the shell's integrating interface.
class IntegratedDomain : public base::SheetLayoutDomainIntegrating, public print_layout::SheetLayoutVLMDomain {
public:
    using SheetLayoutVLMDomain::SheetLayoutVLMDomain;
};

// Start-up's factory: a domain for every window that implements the domain's view of the window.
inline std::unique_ptr<base::SheetLayoutDomainIntegrating> makeIntegratedDomain(
    base::SheetLayoutShellInterface& controller) {
    // The pointer form of the cast gives null for a window without the domain's interface, where
    // the reference form would throw. Such a window then gets no domain.
    auto* window = dynamic_cast<print_layout::SheetLayoutDomainInterface*>(&controller);
    if (!window) return nullptr;
    return std::make_unique<IntegratedDomain>(*window);
}

// Installs the domain factory for one test and restores an empty one afterwards.
class ScopedDomainFactory {
public:
    // The factory is static and so shared by all windows; the object has to be in scope before a
    // test needs a domain.
    ScopedDomainFactory() { base::SheetLayoutShellInterface::setDomainFactory(makeIntegratedDomain); }
    // Clears the factory instead of bringing back an earlier one, so after a nested scope ends the
    // outer one has no factory left.
    ~ScopedDomainFactory() { base::SheetLayoutShellInterface::setDomainFactory({}); }
    // A copy would clear the factory in its own destructor while the original is still in scope.
    ScopedDomainFactory(const ScopedDomainFactory&) = delete;
    ScopedDomainFactory& operator=(const ScopedDomainFactory&) = delete;
};

}  // namespace curvefiles_test
