// The digital-negative window and the image preview window, opened from the linearization window: each press of
// its buttons makes a new window from the controllers registered here under the linearization scene. The
// controllers' values (the curve, the ramps) are set before their views are made. Main thread only.
#pragma once

#include "app/color/digital_negative_renderer.h"
#include "app/color/gradient_map_filter.h"
#include "app/library_window/drop_views.h"
#include "app/library/image_window_logic.h"
#include "app/sheet/negative_export.h"
#include "app/base/linearization_destinations.h"
#include "app/shell/view_controllers.h"
#include "platform/notification_center.h"

#include <QImage>
#include <QPointer>
#include <QSize>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace platform {
class SegmentedControl;
}

namespace library_window {

// Registers (and removes) both controllers under the linearization scene.
void registerImageWindows();
void unregisterImageWindows();

// What both windows keep of an opened image: the preview reduction, the full size, the file name and where the
// full-size pixels are read from when a save needs them. The original is drawn from the reduction: the view fits
// the picture to itself either way.
struct OpenedImage {
    // Empty without an image.
    std::optional<library::ImageSource> source;
    std::optional<std::filesystem::path> sourceURL;
    // The reduction in the file's own colour space: what a saved negative is checked against before the panel.
    std::shared_ptr<const imaging::Image> preview;
    // The same in sRGB-encoded colour, for the previews and soft proofs.
    std::shared_ptr<const imaging::Image> previewCIImage;
    QImage openedNSImage;
    std::optional<QSize> imageSize;
    std::optional<std::string> sourceImageName;

    static OpenedImage make(library::PreviewedImage previewed);
};

// Shows rendered previews in a view, reusing the memory of the picture shown before the current one.
class ScreenPreview {
public:
    // Renders the image and shows it; false (the view unchanged) without an image or when rendering fails.
    bool show(ColorPreviewImageView& view, const imaging::BandSourceRef& image);

private:
    QImage spare_;
};

class DigitalNegativeViewController : public app::ViewControllerBase, public app::DigitalNegativeCurveReceiver {
public:
    DigitalNegativeViewController();
    ~DigitalNegativeViewController() override;

    std::string title() const override { return "Digital Negative"; }
    std::string typeName() const override { return "DigitalNegativeViewController"; }
    QWidget* view() override;

    // Outlets (made with the view).
    QPointer<ColorPreviewImageView> imageView;
    QPointer<QCheckBox> mirrorCheckbox;
    QPointer<platform::SegmentedControl> previewControl;
    QPointer<QLabel> curveLabel;
    QPointer<QPushButton> saveButton;
    QPointer<QPushButton> openImageIconButton;
    QPointer<QPushButton> importCurveButton;

    std::vector<CIELab> originalMeasurements;
    std::vector<CIELab> correctedMeasurements;
    DigitalNegativeOptions options{true};
    OpenedImage opened;
    DigitalNegativeRenderer renderer;
    HMGradientMapFilter filter;
    sheet::NegativeExporter negativeExporter;

    // Actions.
    void openImagePressed();
    void importLUTPressed();
    void mirrorChanged();
    void previewModeChanged();
    void savePressed();

    void updateCurveLabel();
    void updatePreview();
    void updateSaveButton();
    int previewMode() const;
    void loadImage(std::shared_ptr<const imaging::Image> image, const std::optional<std::filesystem::path>& url);
    void loadImage(library::PreviewedImage previewed);
    std::vector<CIELab> softProofRamp() const;
    // The soft proof of `image` through the filter; null without a ramp or an output.
    imaging::BandSourceRef softProofImage(const imaging::BandSourceRef& image);
    void saveNegative();
    void saveSoftProof();

    // Notification handlers.
    void curveUpdated(const platform::Notification& notification);
    void colorRampsUpdated(const platform::Notification& notification);
    void imageWasDropped(const platform::Notification& notification);

private:
    void viewDidLoad();
    void showModeControls();

    ScreenPreview screen_;
    QPointer<QWidget> view_;
    std::vector<platform::ObserverToken> observers_;
};

class ImagePreviewWindowController : public app::ViewControllerBase,
                                     public app::ImagePreviewViewController,
                                     public HMDropViewDelegate {
public:
    ImagePreviewWindowController();
    ~ImagePreviewWindowController() override;

    std::string title() const override { return "Image Preview"; }
    std::string typeName() const override { return "ImagePreviewViewController"; }
    QWidget* view() override;

    QPointer<ColorPreviewImageView> mainImageView;
    QPointer<QPushButton> saveImageButton;
    QPointer<QPushButton> openImageButton;
    QPointer<platform::SegmentedControl> colorPreviewSelectionControl;
    QPointer<QCheckBox> simulateDmaxButton;

    HMGradientMapFilter filter;
    OpenedImage opened;
    bool simulateDmax = false;

    void openImageButtonPressed();
    void colorFilterChanged();
    void simulateDmaxDidChange();
    void didPressSaveImage();

    void handleDroppedImage(const platform::Notification& notification);
    void loadImage(std::shared_ptr<const imaging::Image> image, const std::optional<std::filesystem::path>& url);
    void loadImage(library::PreviewedImage previewed);
    void applyColorRamps(const platform::Notification& notification);
    void updatePreview();
    int mode() const;
    std::vector<CIELab> softProofRamp() const;
    imaging::BandSourceRef softProofImage(const imaging::BandSourceRef& image);

    void dropViewDidReceiveFile(HMDropView& view, const std::filesystem::path& file) override;
    void dropViewDidReceiveFiles(HMDropView& view, const std::vector<std::filesystem::path>& files) override;

private:
    void viewDidLoad();

    ScreenPreview screen_;
    QPointer<QWidget> view_;
    std::vector<platform::ObserverToken> observers_;
};

}  // namespace library_window
