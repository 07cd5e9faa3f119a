/*
 * Stands between the intake's decisions and the user, letting through only readings that may be
 * used. A load result is first reduced to a file or nothing, with any refusal shown on the way.
 * The intake's result is then settled: usable readings pass silently, a refusal becomes the alert
 * for its cause, and a chart for another screen leads to a question whose answer may send the file
 * to that screen.
 */
#include "app/linearization/measurement_intake_prompts.h"

#include "app/linearization/measurement_window_router.h"
#include "platform/prompter.h"
#include "shared/measurement/reader_text.h"

#include <memory>
#include <utility>

using namespace measurement;

namespace linearization {

std::shared_ptr<MeasurementFile> loadedOrShown(MeasurementFileLoad loaded) {
    if (!loaded.file && loaded.refusal) MeasurementFile::showRefusal(*loaded.refusal);
    // The move is written out because a member of a parameter is not moved implicitly on return;
    // without it the shared pointer would be copied.
    return std::move(loaded.file);
}

std::optional<MeasurementReadings> settleMeasurementIntake(MeasurementIntake intake, const MeasurementFile& file) {
    switch (intake.decision) {
        case MeasurementIntake::Decision::accepted:
        case MeasurementIntake::Decision::needsReference:
            // The decision itself is not passed on, so the caller cannot tell from it that a
            // grouping still waits on a reference.
            return std::move(intake.readings);
        case MeasurementIntake::Decision::refused:
            switch (intake.refusal) {
                case MeasurementIntake::Refusal::loadFailed:
                    MeasurementFile::showLoadFailedAlert();
                    break;
                case MeasurementIntake::Refusal::unrecognizedFormat:
                    MeasurementFile::showUnrecognizedFormatAlert(intake.firstLine);
                    break;
                case MeasurementIntake::Refusal::unreadable:
                    // The intake's reason is the bare refusal, unlike the text a load returns, so
                    // the closing advice is added here.
                    MeasurementFile::showRefusal(MeasurementFileRefusal{MeasurementFile::refusalText(intake.reason)});
                    break;
            }
            return std::nullopt;
        case MeasurementIntake::Decision::wrongScreen:
            break;
    }
    // Only the wrongScreen decision gets this far. Without a mismatch there is nothing to ask
    // about, and the dereference below relies on this test.
    if (!intake.mismatch) return std::move(intake.readings);
    const ScreenMismatch& mismatch = *intake.mismatch;
    switch (MeasurementFile::confirmDifferentScreen(mismatch.looksLike, mismatch.expects, mismatch.screen)) {
        case ScreenMismatchChoice::loadAnyway:
            return std::move(intake.readings);
        case ScreenMismatchChoice::openInScreen:
            // The other screen reads it; this one does not.
            if (mismatch.family) routeMeasurementToScreen(*mismatch.family, file);
            return std::nullopt;
        case ScreenMismatchChoice::cancel:
            break;
    }
    return std::nullopt;
}

void routeMeasurementToScreen(ChartFamily family, const MeasurementFile& file) {
    if (family == ChartFamily::singleChannel) {
        if (MeasurementWindowRouter* router = MeasurementWindowRouter::current())
            router->openInLinearizationWindow(std::make_shared<MeasurementFile>(file));
        return;
    }
    // This application has only the single-channel screen. The user asked for another one by name, so the answer
    // must not be silence.
    measurement_text::log(platform::LogLevel::info, "Not Supported in vlm-dn");
    platform::showAlert("\u201C" + screenName(family) + "\u201D is not available in this application.", "", {"OK"});
}

}  // namespace linearization
