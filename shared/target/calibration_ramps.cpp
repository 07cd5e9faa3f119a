/*
 * Turns a table of measured patches into tone ramps of Lab values, each with a quality report. The
 * reference decides which steps a ramp has and in what order, while the table supplies the
 * readings. The centre ramp averages the readings of each step and can pool its two ends with
 * patches of other roles; the border and top ramps take one reading per step through a shared
 * helper. Both routes end in the same report builder, which compares the finished ramp with the
 * table's border and ramp patches and words the warnings.
 */
#include "shared/target/calibration_ramps.h"

#include "shared/target/calibration_statistics.h"

#include "shared/measurement/labtext/lab_text_writer.h"

#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace documents;
using namespace labtext;

namespace target {

namespace stats = VLMCalibrationStatistics;
using Entry = VLMCalibrationPatchTable::Entry;

// Quality report.

double VLMCalibrationQualityReport::densityRange() const {
    // A missing, infinite or NaN density becomes 0, so one bad lightness cannot make the whole
    // range NaN or infinite.
    const auto density = [](double lightness) {
        const std::optional<double> value = CIELab::logD(CIELab(lightness, 0, 0));
        return value && std::isfinite(*value) ? *value : 0.0;
    };
    return density(maximumDensityL) - density(paperWhiteL);
}

namespace VLMCalibrationRampAdapter {

namespace {

std::string integerText(std::int64_t value) {
    return platform::formatInteger(value);
}

std::string oneDecimal(double value) {
    return platform::formatFixed(value, 1);
}

std::vector<double> lightnesses(const std::vector<CIELab>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const CIELab& value : values) out.push_back(value.L);
    return out;
}

std::vector<double> lightnesses(const std::vector<Entry>& entries) {
    std::vector<double> out;
    out.reserve(entries.size());
    for (const Entry& entry : entries) out.push_back(entry.lab.L);
    return out;
}

// Root mean square distance in L* of table entries from the ramp, read at each entry's nominal percent.
double residualRMS(const std::vector<Entry>& entries, const std::vector<double>& rampL,
                   const std::vector<double>& percents) {
    // An empty role or a ramp without two points to interpolate between gives 0. Example: with
    // steps of 96 L* at 0% and 60 at 50%, an entry at 25% reading 75 is compared with 78 and adds
    // 9; a second entry off by 1 gives the root of 10/2, about 2.24.
    if (entries.empty() || rampL.size() < 2) return 0;
    double sum = 0;
    for (const Entry& entry : entries) {
        const double difference = entry.lab.L - stats::linearInterpolate(entry.percent, percents, rampL);
        sum += difference * difference;
    }
    return std::sqrt(sum / static_cast<double>(entries.size()));
}

// Call this once lab and percents are complete, since both residuals interpolate along the ramp
// passed in. The worst spread and its device value must come from the same step, or be 0 and −1,
// because the warning derives its tone from that value.
VLMCalibrationQualityReport makeQualityReport(const VLMCalibrationPatchTable& table, const std::vector<CIELab>& lab,
                                              const std::vector<double>& percents, std::vector<double> replicateSpreads,
                                              double worstSpread, std::int64_t worstDeviceValue) {
    const std::vector<double> rampL = lightnesses(lab);
    VLMCalibrationQualityReport report;
    report.worstReplicateSpreadL = worstSpread;
    report.worstReplicateDeviceValue = worstDeviceValue;
    report.replicateSpreadL = std::move(replicateSpreads);
    report.borderResidualRMS = residualRMS(table.entriesWithRole(VLMCalibrationPatchRole::border), rampL, percents);
    report.topRampResidualRMS = residualRMS(table.entriesWithRole(VLMCalibrationPatchRole::ramp), rampL, percents);

    std::vector<double> topCorners;
    for (const Entry& entry : table.entriesWithRole(VLMCalibrationPatchRole::corner)) {
        if (entry.row == 0) topCorners.push_back(entry.lab.L);
    }
    report.whiteCornerDeltaL = stats::spread(topCorners);
    report.paperWhiteL = rampL.empty() ? 0 : rampL.front();
    report.maximumDensityL = rampL.empty() ? 0 : rampL.back();

    if (worstSpread > stats::defaultReplicateRejectionL) {
        // Device value 255 is 0% tone and 0 is 100%, so a worst step of 204 is reported as 51 ×
        // 100 / 255 = 20.0%. The −1 for no step never gets here, because the spread then stays at
        // 0.
        const double tone = (255.0 - static_cast<double>(worstDeviceValue)) * 100.0 / 255.0;
        report.warnings.push_back("The three copies of the " + oneDecimal(tone) + "% tone disagree by " +
                                  oneDecimal(worstSpread) +
                                  " L*. Uneven lighting when measuring, or inconsistent coating, exposure and/or "
                                  "processing.");
    }
    if (report.borderResidualRMS > 3.0)
        report.warnings.push_back("The border ring reads " + oneDecimal(report.borderResidualRMS) +
                                  " L* away from the centre grid. The edges of the sheet did not come out like the "
                                  "middle.");
    if (report.topRampResidualRMS > 3.0)
        report.warnings.push_back("The top ramp reads " + oneDecimal(report.topRampResidualRMS) +
                                  " L* away from the centre grid.");
    if (report.whiteCornerDeltaL > 2.0)
        report.warnings.push_back("The two paper-white corners differ by " + oneDecimal(report.whiteCornerDeltaL) +
                                  " L*. Lighting may be falling off across the sheet.");
    if (report.maximumDensityL >= report.paperWhiteL)
        report.warnings.push_back(
            "Paper white did not measure lighter than maximum density. The ramp is reversed — check the target "
            "orientation.");
    return report;
}

double stepPercent(std::size_t index, std::size_t count) {
    // The count must be at least 2, or this divides by zero; the builders check that first. With
    // 51 steps, index 1 is 2% and index 50 is 100%.
    return static_cast<double>(index) * 100.0 / static_cast<double>(count - 1);
}

// The readings of a pooled end step: the largest group of candidates that agree within the policy's distance,
// preferring, among equally large groups, one that holds a centre reading.
std::vector<Entry> agreeingReadings(const std::vector<Entry>& centre, const std::vector<Entry>& candidates,
                                    double agreementL) {
    if (candidates.size() <= 1) return candidates;
    std::set<std::int64_t> centreIDs;
    for (const Entry& entry : centre) centreIDs.insert(entry.id);

    std::vector<Entry> chosen;
    bool chosenHasCentre = false;
    // Each candidate in turn is the seed and gathers the readings close to itself, not to each
    // other, so two members can lie up to twice the distance apart. With a distance of 1.0 and
    // readings 96.0, 96.2, 94.0 and 94.1, the seeds 96.0 and 94.0 gather two each; the tie stays
    // with the first unless only the later group holds a centre reading.
    for (const Entry& seed : candidates) {
        std::vector<Entry> cluster;
        bool hasCentre = false;
        for (const Entry& candidate : candidates) {
            if (std::fabs(candidate.lab.L - seed.lab.L) <= agreementL) {
                cluster.push_back(candidate);
                hasCentre = hasCentre || centreIDs.contains(candidate.id);
            }
        }
        if (cluster.size() > chosen.size() || (cluster.size() == chosen.size() && hasCentre && !chosenHasCentre)) {
            chosen = std::move(cluster);
            chosenHasCentre = hasCentre;
        }
    }
    // Below two, no readings agree, so pooling has nothing to lean on: the centre readings are
    // used alone, whatever their own spread, and the full list serves only when there are none.
    if (chosen.size() >= 2) return chosen;
    return centre.empty() ? candidates : centre;
}

}  // namespace

// Ramps.

bool Ramp::isEvenlySpaced(double tolerance) const {
    if (percents.size() < 2) return false;
    // Each gap is tested against the ideal one, 25 for five steps. The test is negated so that a
    // NaN percent, which fails every comparison, is rejected.
    const double gap = 100.0 / static_cast<double>(percents.size() - 1);
    for (std::size_t i = 1; i < percents.size(); ++i) {
        if (!(std::fabs(percents[i] - percents[i - 1] - gap) <= tolerance)) return false;
    }
    return std::fabs(percents.front()) <= tolerance && std::fabs(percents.back() - 100.0) <= tolerance;
}

std::optional<std::string> Ramp::measurementFileText() const {
    return LabDataToString(lab).labString;
}

std::string Ramp::suggestedFileName(std::string_view prefix) const {
    return std::string(prefix) + "-CalTarget-" + integerText(stepCount());
}

// Errors.

AdapterError::AdapterError(Kind kind, std::int64_t defined, std::int64_t measured)
    : kind_(kind), defined_(defined), measured_(measured) {
    // The text is built once at construction, so what() can return a pointer into the stored
    // string without allocating; it stays valid as long as the error object lives unchanged.
    switch (kind_) {
        case Kind::missingSteps:
            description_ = "The measurement covers only " + integerText(measured_) + " of the " +
                           integerText(defined_) + " steps this target defines. Some patches were not read.";
            break;
        case Kind::noPaperWhite:
            description_ = "No paper-white patch was measured.";
            break;
        case Kind::noMaximumDensity:
            description_ = "No maximum-density patch was measured.";
            break;
    }
}

AdapterError AdapterError::missingSteps(std::int64_t defined, std::int64_t measured) {
    return {Kind::missingSteps, defined, measured};
}

AdapterError AdapterError::noPaperWhite() {
    return {Kind::noPaperWhite, 0, 0};
}

AdapterError AdapterError::noMaximumDensity() {
    return {Kind::noMaximumDensity, 0, 0};
}

// Builders.

Ramp centreRamp(const VLMCalibrationPatchTable& table, const VLMCalibrationTargetReference& reference,
                const EndpointPolicy& endpoints) {
    std::map<std::int64_t, std::vector<Entry>> groups;
    for (const Entry& entry : table.entries) {
        if (entry.role == VLMCalibrationPatchRole::center) groups[entry.dv8].push_back(entry);
    }

    std::set<std::int64_t> distinct;
    for (const VLMCalibrationPatch& patch : reference.patches) {
        if (patch.role == VLMCalibrationPatchRole::center) distinct.insert(patch.dv8);
    }
    const std::vector<std::int64_t> steps(distinct.rbegin(), distinct.rend());  // paper white (255) first
    const auto stepCount = static_cast<std::int64_t>(steps.size());
    // Also keeps the step percentages below from dividing by zero. The defined count in this
    // message is the built-in 86, so a reference with one centre step reports 1 of 86.
    if (steps.size() < 2) throw AdapterError::missingSteps(centreStepsOfBuiltInTarget, stepCount);
    std::int64_t missing = 0;
    // All gaps are counted before throwing, so 3 unread steps of 86 report 83 covered. Passing
    // this check is what lets groups.at(value) below find every step.
    for (std::int64_t value : steps) {
        const auto found = groups.find(value);
        if (found == groups.end() || found->second.empty()) ++missing;
    }
    if (missing > 0) throw AdapterError::missingSteps(stepCount, stepCount - missing);

    Ramp ramp;
    std::vector<double> replicateSpreads;
    double worstSpread = 0;
    std::int64_t worstDeviceValue = -1;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::int64_t value = steps[i];
        const std::vector<Entry>& centre = groups.at(value);
        std::vector<Entry> used;
        // Only the two ends can be pooled. A step in between uses its centre copies alone, even if
        // a border or ramp patch has the same device value.
        const bool pooled =
            (endpoints.poolAllWhites && i == 0) || (endpoints.poolAllMaximumDensity && i == steps.size() - 1);
        if (pooled) {
            std::vector<Entry> candidates = centre;
            for (const Entry& entry : table.entries) {
                if (entry.role != VLMCalibrationPatchRole::center && entry.dv8 == value) candidates.push_back(entry);
            }
            used = agreeingReadings(centre, candidates, endpoints.crossRoleAgreementL);
        } else {
            used = centre;
        }

        std::vector<CIELab> readings;
        readings.reserve(used.size());
        for (const Entry& entry : used) readings.push_back(entry.lab);
        // The spread is taken before outliers are cut, so a reading that the mean rejects still
        // shows in the report: copies of 50.0, 50.4 and 56.0 average to 50.2 but have a spread of
        // 6.0, enough for the warning.
        const double spread = stats::spread(lightnesses(used));
        if (used.size() >= 3 && spread > worstSpread) {
            worstSpread = spread;
            worstDeviceValue = value;
        }
        ramp.lab.push_back(stats::trimmedMeanLab(readings, stats::defaultReplicateRejectionL));
        ramp.percents.push_back(stepPercent(i, steps.size()));
        ramp.replicateCounts.push_back(static_cast<std::int64_t>(used.size()));
        replicateSpreads.push_back(spread);
    }
    ramp.quality =
        makeQualityReport(table, ramp.lab, ramp.percents, std::move(replicateSpreads), worstSpread, worstDeviceValue);
    return ramp;
}

namespace {

// A ramp of single readings: the table entries of the given patches, in order, at even percents.
Ramp singleReadingRamp(const VLMCalibrationPatchTable& table, const std::vector<VLMCalibrationPatch>& patches) {
    Ramp ramp;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        const auto entry = table.entry(patches[i].id);
        // Stops at the first patch without a reading and reports the number found before it: a gap
        // at index 3 of 51 gives 3 of 51.
        if (!entry)
            throw AdapterError::missingSteps(static_cast<std::int64_t>(patches.size()), static_cast<std::int64_t>(i));
        ramp.lab.push_back(entry->lab);
        ramp.percents.push_back(stepPercent(i, patches.size()));
        ramp.replicateCounts.push_back(1);
    }
    // Single readings have no spread, so the zeros keep one value per step, and the 0 and −1 rule
    // out the replicate warning.
    ramp.quality = makeQualityReport(table, ramp.lab, ramp.percents, std::vector<double>(patches.size(), 0.0), 0, -1);
    return ramp;
}

}  // namespace

Ramp borderRamp(const VLMCalibrationPatchTable& table, const VLMCalibrationTargetReference& reference) {
    std::vector<VLMCalibrationPatch> ring;
    for (const VLMCalibrationPatch& patch : reference.patches) {
        if (patch.role == VLMCalibrationPatchRole::border || patch.role == VLMCalibrationPatchRole::corner)
            ring.push_back(patch);
    }
    // Sorting by id fixes the step order and puts the patch to be removed last, whatever order the
    // reference lists them in.
    std::stable_sort(ring.begin(), ring.end(),
                     [](const VLMCalibrationPatch& lhs, const VLMCalibrationPatch& rhs) { return lhs.id < rhs.id; });
    // Tested before the last patch is removed, and for equality, so the ramp has 51 steps that lie
    // 2% apart.
    if (static_cast<std::int64_t>(ring.size()) != ringPatchesOfBuiltInTarget)
        throw AdapterError::missingSteps(ringPatchesOfBuiltInTarget, static_cast<std::int64_t>(ring.size()));
    ring.pop_back();  // the ring's second paper white (top-right) is not a step of its own
    return singleReadingRamp(table, ring);
}

Ramp topRamp(const VLMCalibrationPatchTable& table, const VLMCalibrationTargetReference& reference) {
    std::vector<VLMCalibrationPatch> top = reference.patchesWithRole(VLMCalibrationPatchRole::ramp);
    std::stable_sort(top.begin(), top.end(),
                     [](const VLMCalibrationPatch& lhs, const VLMCalibrationPatch& rhs) { return lhs.col < rhs.col; });
    // Two cells are the least that can span 0 to 100%; 16 cells give steps of 100/15, about 6.67%.
    if (top.size() < 2)
        throw AdapterError::missingSteps(topStepsOfBuiltInTarget, static_cast<std::int64_t>(top.size()));
    return singleReadingRamp(table, top);
}

}  // namespace VLMCalibrationRampAdapter

}  // namespace target
