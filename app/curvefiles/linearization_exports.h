// The linearization screen's file exports of one model: the smoothed measurements as measurement text,
// Photoshop curves (the correction and the soft-proof tints of the print as measured and as predicted), the
// correction as a 1-D .cube table, a gray printer profile with the correction as its transfer curve, and
// soft-proof profiles.
//
// Each export reads the model's published results, builds the content, offers it in a save panel and writes
// it atomically when the user confirms, so a failed write leaves an older file intact. Missing content (no
// smoothed measurements, no correction, an empty predicted ramp) does nothing and shows nothing; a failed
// write, or a profile that cannot be built, is told in an alert. Main thread only (panels and alerts go
// through the Prompter).
#pragma once

#include "app/linearization/correction_curve.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linearization {
class SingleChannelLinearizationModel;
}

namespace curvefiles {

namespace LinearizationExports {

inline constexpr const char* measurementsWriteFailedTitle = "Could not save measurements file!";
// The description the gray printer profile gets after the name.
inline constexpr const char* iccDescriptionSuffix = "-Lab PCS + TRC";
inline constexpr int iccGridPoints = 33;
inline constexpr int cubeResolution = 33;

// The correction values as the .acv and .cube writers take them: the stored order, for positive and negative
// processes alike (the files written so far were made that way).
std::vector<double> curveFileValues(const std::vector<double>& correction, linearization::CorrectionCurveType type);
// The correction as a transfer curve on the unit range: divided by 100 when its largest value exceeds 1,
// otherwise unchanged.
std::vector<double> transferCurve(const std::vector<double>& correction);

// The measurement name without its file type (".ti3", ".txt" or ".csv", in any letter case): "wedge.ti3" →
// "wedge". Every export proposes a name made of it and the export's own extension.
std::string measurementBaseName(const std::string& measurementName);
// The base name, the suffix and the extension: ("wedge.ti3", "-VLM", "txt") → "wedge-VLM.txt".
std::string proposedFileName(const std::string& measurementName, std::string_view suffix, std::string_view extension);

// Smoothed measurements as measurement text ("txt" files, the suggested name proposed).
void saveMeasurementData(const linearization::SingleChannelLinearizationModel& model, const std::string& suggestedName,
                         const std::string& panelTitle = {});
// Soft-proof .acv curves of the smoothed measurements and of the predicted result; the panels propose the
// given name. Every panel of these exports is titled with `panelTitle`, what it saves.
void saveMeasuredSoftProofACV(const linearization::SingleChannelLinearizationModel& model,
                              const std::string& suggestedName = {}, const std::string& panelTitle = {});
void saveCorrectedSoftProofACV(const linearization::SingleChannelLinearizationModel& model,
                               const std::string& suggestedName = {}, const std::string& panelTitle = {});
// The correction as a Photoshop curve, in the digital-negative form for negative processes.
void saveCorrectionACV(const linearization::SingleChannelLinearizationModel& model,
                       const std::string& suggestedName = {}, const std::string& panelTitle = {});
// The correction as a 33-row .cube table without a domain marker.
void saveCorrectionCubeLUT(const linearization::SingleChannelLinearizationModel& model,
                           const std::string& suggestedName = {}, const std::string& panelTitle = {});
// The gray printer profile of the smoothed ramp (darkest step first) with the correction as transfer curve,
// described as the name + "-Lab PCS + TRC", 33 grid points; the panel proposes the name's base with ".icc".
void saveICC(const linearization::SingleChannelLinearizationModel& model, const std::string& name,
             const std::string& panelTitle = {});
// The soft-proof profile of the predicted result (`final`) or of the smoothed measurements.
void saveSoftProofICC(const linearization::SingleChannelLinearizationModel& model, bool final, const std::string& name,
                      const std::string& panelTitle = {});

}  // namespace LinearizationExports

}  // namespace curvefiles
