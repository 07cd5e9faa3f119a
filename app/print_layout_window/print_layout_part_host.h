// The print layout window as its parts (printer and paper, output, image list, inspector) see it: only what
// belongs to the window as a whole. What happens to the sheet reaches a part from the canvas itself (the part
// observes it); a part that needs another part is handed that part when it is made. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QScrollArea;
class QString;

namespace sheet {
class SheetCanvas;
class SheetRenderer;
class SourceImageCache;
struct PlacedImage;
}  // namespace sheet

namespace print_layout {
class SheetLayoutVLMDomain;
}  // namespace print_layout

namespace printing {
struct PrintTicket;
}  // namespace printing

namespace print_layout_window {

struct PrintLayoutForm;

class PrintLayoutPartHost {
public:
    virtual ~PrintLayoutPartHost() = default;

    // ---- the sheet and the window's controls ----
    // The canvas's model; none before the view is made.
    virtual sheet::SheetCanvas* canvas() const = 0;
    // The canvas's selected images in document order, in place (a placed image is large to copy).
    virtual std::vector<const sheet::PlacedImage*> selectedImages() const = 0;
    virtual const PrintLayoutForm& form() const = 0;
    // The scroll area around the canvas; none before the view is made.
    virtual QScrollArea* scrollArea() const = 0;
    virtual bool isViewLoaded() const = 0;
    // Whether the view sits in a window.
    virtual bool hasWindow() const = 0;
    // Work a part starts holds this weakly: once it has expired, the window's controller and its parts are gone.
    virtual std::weak_ptr<const void> lifetime() const = 0;

    // ---- what the window's parts share ----
    // The window's decoded sources (the canvas and the renderer use the same cache).
    virtual const std::shared_ptr<sheet::SourceImageCache>& sourceImageCache() const = 0;
    // The renderer of the window's sheets, made on first use.
    virtual sheet::SheetRenderer& renderer() = 0;
    // The window's print settings.
    virtual printing::PrintTicket& printInfo() = 0;
    // The print domain; none when the application installed none.
    virtual print_layout::SheetLayoutVLMDomain* vlmDomain() = 0;
    // The images that print raw only because a test chart shares the sheet with them (0 when no chart does).
    virtual std::size_t imagesRawBesideCharts() const = 0;

    // ---- the window ----
    // A warning alert with one OK button.
    virtual void showAlert(const std::string& title, const std::string& text) = 0;
    // The status line and the controls that follow the sheet, from the sheet again.
    virtual void updateStatusLine() = 0;
    // The image files among `urls` (by extension), added to the sheet as one step.
    virtual void addImageFiles(const std::vector<std::filesystem::path>& urls) = 0;
    // One of the window's actions, as its buttons and menu items run it.
    virtual void performAction(const QString& selector, QObject* sender) = 0;
};

}  // namespace print_layout_window
