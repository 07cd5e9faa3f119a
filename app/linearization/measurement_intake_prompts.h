// The linearization window's side of the measurement intake: what the intake decided is shown to the user here.
// A refusal becomes its alert; a chart that belongs to another screen is asked
// about, and the answer loads it anyway, hands the file to that screen, or leaves it. Alerts go through the
// current platform::Prompter, the file through the installed MeasurementWindowRouter. Main thread only.
#pragma once

#include "app/linearization/chart_shape.h"
#include "app/linearization/measurement_data_file_processor.h"
#include "app/linearization/measurement_file.h"

#include <memory>
#include <optional>

namespace linearization {

// The loaded file; none, after its refusal alert, for a file that was refused (none, quietly, for a cancelled open
// panel).
std::shared_ptr<MeasurementFile> loadedOrShown(MeasurementFileLoad loaded);

// Shows what the intake calls for and answers the readings the model is to take: none for a refused file, a
// cancelled question or a file handed to another screen.
std::optional<MeasurementReadings> settleMeasurementIntake(MeasurementIntake intake, const MeasurementFile& file);

// Hands the file to the screen of the family. Only the single-channel screen exists in this application; for any
// other family the user is told so.
void routeMeasurementToScreen(ChartFamily family, const MeasurementFile& file);

}  // namespace linearization
