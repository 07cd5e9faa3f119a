/*
 * Turns the results of a single-channel linearization model into files: measurement text,
 * Photoshop curves, a cube LUT and ICC profiles. Each save function takes what it needs from the
 * model and returns silently, before a panel is asked for, when that data is absent. The
 * measurement text is written here, while the other formats are handed to their own builders,
 * which also get the suggested name and panel title. The correction curve passes through shared
 * helpers that test for its presence and settle its scale.
 */
#include "app/curvefiles/linearization_exports.h"

#include "app/color/gray_ramp_icc_builder.h"
#include "app/color/icc_profile_save.h"
#include "app/color/photoshop_cube_lut.h"
#include "app/color/soft_proof_icc.h"
#include "app/curvefiles/photoshop_curve.h"
#include "app/linearization/linearization_record.h"
#include "app/linearization/single_channel_linearization_model.h"

#include "platform/files.h"
#include "platform/prompter.h"
#include "platform/text.h"

#include <algorithm>
#include <exception>

using namespace color;
using namespace linearization;

namespace curvefiles {

using namespace documents;

namespace LinearizationExports {

namespace {

// The correction's values when the model has a non-empty one.
std::optional<std::vector<double>> correctionValues(const LinearizationResults& results) {
    // Tested from the outside in, since each level can be missing and the next may be read only
    // when the one before it exists.
    if (!results.correctionCurve || !results.correctionCurve->correctionCurveArray ||
        results.correctionCurve->correctionCurveArray->empty())
        return std::nullopt;
    return results.correctionCurve->correctionCurveArray;
}

}  // namespace

// Compares in lower case but cuts the original, so "Wedge.TI3" gives "Wedge" with its capitals
// kept.
std::string measurementBaseName(const std::string& measurementName) {
    const std::string lower = platform::lowercased(measurementName);
    for (const std::string_view type : {".ti3", ".txt", ".csv"}) {
        // The strict size test keeps a name that is nothing but an extension: ".txt" stays ".txt"
        // instead of becoming empty.
        if (lower.size() > type.size() && lower.ends_with(type))
            return measurementName.substr(0, measurementName.size() - type.size());
    }
    return measurementName;
}

// The measurement extension goes before the suffix is added: "Wedge.csv" with "-soft" and "acv"
// gives "Wedge-soft.acv".
std::string proposedFileName(const std::string& measurementName, std::string_view suffix, std::string_view extension) {
    return measurementBaseName(measurementName) + std::string(suffix) + "." + std::string(extension);
}

// Gives the values back unchanged for either curve type; the negative case is passed to the
// Photoshop curve as a separate flag.
std::vector<double> curveFileValues(const std::vector<double>& correction, CorrectionCurveType) {
    return correction;
}

std::vector<double> transferCurve(const std::vector<double>& correction) {
    // One value above 1 marks the whole curve as percent: 0, 50, 100 becomes 0, 0.5, 1, while 0,
    // 0.5, 1 is returned as it is. A value of exactly 1 does not count as percent, and an empty
    // curve stays empty.
    const bool percent = std::any_of(correction.begin(), correction.end(), [](double v) { return v > 1; });
    if (!percent) return correction;
    std::vector<double> unit;
    unit.reserve(correction.size());
    for (const double v : correction) unit.push_back(v / 100.0);
    return unit;
}

void saveMeasurementData(const SingleChannelLinearizationModel& model, const std::string& suggestedName,
                         const std::string& panelTitle) {
    const auto smoothed = model.smoothedMeasurements();
    if (!smoothed || smoothed->empty()) return;
    // The text is made before the panel opens, so the file holds the measurements as they were
    // when the save was asked for.
    const std::string text = measurementDataText(*smoothed);

    platform::SavePanelRequest request;
    request.title = panelTitle;
    request.suggestedName = suggestedName;
    request.allowedExtensions = {"txt"};
    const auto target = platform::Prompter::current().savePanel(request);
    // A cancelled panel ends the export without an alert; only a failed write is reported.
    if (!target) return;
    try {
        platform::writeFileAtomically(*target, text);
    } catch (const std::exception& error) {
        platform::AlertRequest alert;
        alert.title = measurementsWriteFailedTitle;
        alert.message = error.what();
        alert.style = platform::AlertStyle::warning;
        platform::Prompter::current().alert(alert);
    }
}

void saveMeasuredSoftProofACV(const SingleChannelLinearizationModel& model, const std::string& suggestedName,
                              const std::string& panelTitle) {
    // Not const, so that the measurements can be moved into the curve object instead of copied.
    auto smoothed = model.smoothedMeasurements();
    if (!smoothed) return;
    PhotoshopCurve_UInt16(acvType::softproof, std::move(smoothed)).save(suggestedName, panelTitle);
}

void saveCorrectedSoftProofACV(const SingleChannelLinearizationModel& model, const std::string& suggestedName,
                               const std::string& panelTitle) {
    // Uses the model's target Lab values where the measured export uses the smoothed readings; the
    // curve type is the same for both.
    std::vector<CIELab> predicted = model.targetCIELab();
    if (predicted.empty()) return;
    PhotoshopCurve_UInt16(acvType::softproof, std::move(predicted)).save(suggestedName, panelTitle);
}

void saveCorrectionACV(const SingleChannelLinearizationModel& model, const std::string& suggestedName,
                       const std::string& panelTitle) {
    const auto correction = correctionValues(model.results());
    if (!correction) return;
    // Read once and used twice, so the negative flag and the values come from the same setting.
    const CorrectionCurveType type = model.inputs().correctionCurveType;
    PhotoshopCurve_UInt16(acvType::correction, type == CorrectionCurveType::negative,
                          curveFileValues(*correction, type))
        .save(suggestedName, panelTitle);
}

void saveCorrectionCubeLUT(const SingleChannelLinearizationModel& model, const std::string& suggestedName,
                           const std::string& panelTitle) {
    const auto correction = correctionValues(model.results());
    if (!correction) return;
    // Unlike the ACV export, no separate negative flag is passed here.
    PhotoshopCubeLUT(curveFileValues(*correction, model.inputs().correctionCurveType), cubeResolution, std::nullopt)
        .save(suggestedName, panelTitle);
}

void saveICC(const SingleChannelLinearizationModel& model, const std::string& name, const std::string& panelTitle) {
    // Keeps one set of results, so the ramp and the correction below belong together.
    const LinearizationResults results = model.results();
    const auto correction = correctionValues(results);
    // Both parts are required: the measurements give the Lab ramp and the correction gives the
    // tone curve.
    if (!results.smoothedMeasurements || !correction) return;

    // A reversed copy: the builder receives the last smoothed measurement first, and the model's
    // own order is untouched.
    std::vector<CIELab> ramp(results.smoothedMeasurements->rbegin(), results.smoothedMeasurements->rend());
    const std::vector<double> trc = transferCurve(*correction);
    // The description keeps the name in full, while the file name below drops a measurement
    // extension: "Wedge.txt" is proposed as "Wedge.icc".
    const std::string description = name + iccDescriptionSuffix;
    // The lambda refers to the locals by reference, so it may be called only while this function
    // is still running.
    ICCProfileSaving::saveProfile(
        [&] { return GrayRampICCBuilder_TRC_LABPCS::build(ramp, description, iccGridPoints, trc); },
        proposedFileName(name, "", "icc"), panelTitle);
}

void saveSoftProofICC(const SingleChannelLinearizationModel& model, bool final, const std::string& name,
                      const std::string& panelTitle) {
    std::vector<CIELab> ramp;
    // The final proof is built from the target values and the measured proof from the smoothed
    // readings; without readings the ramp stays empty.
    if (final) {
        ramp = model.targetCIELab();
    } else if (auto smoothed = model.smoothedMeasurements()) {
        ramp = std::move(*smoothed);
    }
    // One test covers both sources, whether the list was missing or empty.
    if (ramp.empty()) return;
    const SoftProofICCKind kind = final ? SoftProofICCKind::final : SoftProofICCKind::measured;
    // The same kind goes to the builder and to the file name, so the content and the proposed name
    // agree.
    ICCProfileSaving::saveProfile([&] { return SoftProofICC::build(ramp, kind, name); },
                                  SoftProofICC::fileName(name, kind), panelTitle);
}

}  // namespace LinearizationExports

}  // namespace curvefiles
