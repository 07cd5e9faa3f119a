// The image editor as the print layout window hands an image over to it: the editor's controller comes from the
// scene "ImageEditorScene" under the identifier "ImageEditorViewController" and shows in a window titled
// "Edit Image". Until the editor registers itself there, no editor opens.
#pragma once

#include "app/shell/view_controllers.h"
#include "app/sheet/image_edits.h"
#include "app/sheet/tile_profile.h"

#include "platform/imaging/image.h"

#include <functional>
#include <memory>
#include <optional>

namespace print_layout_window {

class ImageEditorViewController : public shell::ViewControllerBase {
public:
    static constexpr const char* storyboardName = "ImageEditorScene";
    static constexpr const char* storyboardIdentifier = "ImageEditorViewController";
    static constexpr const char* windowTitle = "Edit Image";
    static constexpr int windowWidth = 720;
    static constexpr int windowHeight = 640;

    // What the window sets before showing the editor.
    std::shared_ptr<const imaging::Image> sourcePreview{};
    sheet::ImageEdits initialEdits{};
    std::optional<sheet::SoftProofRamps> ramps{};
    // Called with the editor's current edits after each change of its controls.
    std::function<void(const sheet::ImageEdits&)> onChange{};
    // The eyedropper's source; the window clears it.
    std::function<std::optional<double>(double x, double y)> sourceSampler{};
    sheet::ImageEdits committedEdits{};

    // Whether view() has been made; an editor whose view is made later sets itself up from the fields above.
    virtual bool isEditorViewLoaded() const = 0;
    // Segment 1 of the mode control is the soft-proof view.
    virtual void setSoftProofSegmentEnabled(bool enabled) = 0;
    // New ramps while the editor is open (the sheet's default profile was rebuilt): an editor whose view is
    // made also updates its soft-proof segment and its preview.
    virtual void setRamps(std::optional<sheet::SoftProofRamps> value) { ramps = std::move(value); }
    virtual void loadControls(const sheet::ImageEdits& edits) = 0;
    virtual void refreshPreview() = 0;
};

}  // namespace print_layout_window
