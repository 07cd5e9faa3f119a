// Handing a measurement file to the window that reads it. The application shell implements this (it owns the
// windows) and installs its implementation at start-up; the linearization window calls it when the user answers
// the different-screen question with another screen.
#pragma once

#include <memory>

namespace linearization {

class MeasurementFile;

class MeasurementWindowRouter {
public:
    virtual ~MeasurementWindowRouter() = default;

    // Brings the single-channel linearization window to the front (opening one when none is open) and hands it the
    // file: the window first offers to read it as the calibration target, else loads it as an ordinary measurement.
    // Does nothing for an absent file.
    virtual void openInLinearizationWindow(std::shared_ptr<MeasurementFile> file) = 0;

    // The installed router; none before start-up installs one (and in tests that do not).
    static MeasurementWindowRouter* current();
    // Installs the router (nullptr removes it). The caller keeps ownership and must remove it before destroying it.
    static void setCurrent(MeasurementWindowRouter* router);
};

}  // namespace linearization
