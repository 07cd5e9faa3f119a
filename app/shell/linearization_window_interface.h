// What the shell needs of the single-channel linearization window's controller, which lives in a higher
// folder: that window's controller derives from this class and its code registers the scene it is made from
// ("v3LinearizationScene": the initial controller, and the controller under "Linearization"). Until a scene is
// registered, asking for the window makes nothing and nothing is shown.
#pragma once

#include "app/base/external_file_opening.h"
#include "app/shell/view_controllers.h"

#include <QMargins>
#include <QRect>
#include <QSize>

#include <memory>
#include <set>
#include <string>

namespace linearization {
class MeasurementFile;
}

namespace shell {

class LinearizationWindowInterface : public ViewControllerBase, public base::VLMExternalFileOpening {
public:
    static constexpr const char* storyboardName = "v3LinearizationScene";
    static constexpr const char* storyboardIdentifier = "Linearization";

    // "txt", "csv", "ti3", "quad", "pcp".
    static const std::set<std::string>& classAcceptedFileExtensions();
    const std::set<std::string>& acceptedFileExtensions() const override { return classAcceptedFileExtensions(); }

    // A "quad" file is applied as a QuadToneRIP curve, a "pcp" file as a chrome profile's QuadToneRIP text,
    // any other file is read as a measurement file (a read failure shows the measurement alert). True when the
    // file was taken.
    bool openExternalFile(const std::filesystem::path& url) override = 0;
    // Asks whether a measurement of the calibration target is read as the target; true when it was.
    virtual bool offerCalibrationTargetReading(const std::shared_ptr<linearization::MeasurementFile>& measurement) = 0;
    // Builds a new linearization model for the measurement and refreshes the window.
    virtual void loadMeasurements(const std::shared_ptr<linearization::MeasurementFile>& measurement) = 0;
    // Offers a reference file or lightness grouping when the loaded measurement has no device values.
    virtual void offerGroupingWithoutDeviceValues(
        const std::shared_ptr<linearization::MeasurementFile>& measurement) = 0;

    // The controller itself, else the first of its direct children that is one; none otherwise.
    static LinearizationWindowInterface* linearizationController(ViewControllerBase* controller);

    // The window every road opens (the Window menu, File ▸ Open…, a launch argument, a drop, a hand-off from
    // another window): one size and one minimum whichever it was. Where the screen's available area holds
    // 750 × 725 with the window's frame, 1000 × 725 (narrower where the screen is) with that minimum; else the
    // compact window, 1000 × 660 with a minimum of 750 × 600, which fits a 1366 × 768 screen with a title bar and a
    // panel.
    static constexpr int windowWidth = 1000;
    static constexpr int windowHeight = 660;
    static constexpr int minimumWindowWidth = 750;
    static constexpr int minimumWindowHeight = 600;
    static constexpr int roomyWindowHeight = 725;
    static constexpr int roomyMinimumWindowHeight = 725;
    struct WindowSizes {
        QSize size;
        QSize minimum;
    };
    // The opening size and minimum on a screen whose available area is `available`, the window's frame `frame`.
    static WindowSizes windowSizes(const QRect& available, const QMargins& frame);
    // Makes the window for a controller made from the scene (it or its first child a linearization controller)
    // and brings it to the front.
    static ControllerWindow* showWindow(std::unique_ptr<ViewControllerBase> made);
};

}  // namespace shell
