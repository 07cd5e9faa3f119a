#include "helper/charts/measured_chart.h"

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/cielab.h"
#include "shared/measurement/lightness_range.h"
#include "shared/measurement/measurement_format.h"
#include "shared/measurement/measurement_formats.h"
#include "shared/measurement/reader_text.h"
#include "shared/measurement/reading_checks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

using namespace documents;
using namespace measurement;

namespace charts {

namespace {

// Ascending with NaN last, the same order the readings of a Lab list sort by, so a NaN reading never makes the
// sort undefined.
bool ascendingNaNLast(double lhs, double rhs) {
    return CIELabByLightness{}(CIELab(lhs), CIELab(rhs));
}

std::string decimal(std::int64_t value) {
    return platform::formatInteger(value);
}

std::int64_t countOf(std::size_t size) {
    return static_cast<std::int64_t>(size);
}

// Refuses readings no instrument gives, naming the file, the line and the value as written.
void refuseImpossibleLightness(const MeasurementReader::Readings& readings, const std::vector<std::string>& lines,
                               const std::filesystem::path* file) {
    auto value = lightness_range::firstImpossible(readings.perPatch);
    if (!value) value = lightness_range::firstImpossible(readings.perStep);
    if (!value) return;
    throw MeasuredChart::ReadError::unreadable(
        lightness_range::refusal(file ? file->string() : std::string("the measurement file"), lines, *value));
}

// The name of the UTF-32 encoding the bytes are in, by their byte-order mark.
std::optional<std::string> utf32Encoding(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.starts_with("\xFF\xFE\0\0"sv)) return "UTF-32 (little-endian)";
    if (bytes.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32 (big-endian)";
    return std::nullopt;
}

MeasuredChart finish(const StepWedgeChart& chart, MeasuredChart::Join join, std::vector<StepReading> steps) {
    // Fewer than three points cannot describe a curve's shape.
    if (steps.size() <= 2) throw MeasuredChart::ReadError::notEnoughSteps(countOf(steps.size()));
    return MeasuredChart{chart, join, std::move(steps)};
}

}  // namespace

double StepReading::spread() const {
    return readings.empty() ? 0 : readings.back() - readings.front();
}

MeasuredChart::ReadError MeasuredChart::ReadError::unreadable(const std::string& message) {
    ReadError error(Kind::unreadable, "the measurement file could not be read: " + message);
    error.message_ = message;
    return error;
}

MeasuredChart::ReadError MeasuredChart::ReadError::countMismatch(std::int64_t readings, std::int64_t patches,
                                                                 std::int64_t steps) {
    ReadError error(Kind::countMismatch, "the file holds " + decimal(readings) + " readings, but this chart has " +
                                             decimal(patches) + " patches and " + decimal(steps) +
                                             " tonal values. "
                                             "Either the file is from a different chart, or only part of the sheet "
                                             "was measured.");
    error.readings_ = readings;
    error.patches_ = patches;
    error.steps_ = steps;
    return error;
}

MeasuredChart::ReadError MeasuredChart::ReadError::notEnoughSteps(std::int64_t count) {
    ReadError error(Kind::notEnoughSteps,
                    "only " + decimal(count) + " tonal values could be recovered; a curve needs at least 3");
    error.count_ = count;
    return error;
}

MeasuredChart::ReadError MeasuredChart::ReadError::noRange(double paper, double fullInk) {
    ReadError error(Kind::noRange, "paper measured L* " + platform::formatFixed(paper, 1) +
                                       " and full ink measured L* " + platform::formatFixed(fullInk, 1) +
                                       " \u2014 there is no tonal range between them to linearize. "
                                       "Usually this means the sheet was blank, was measured in the wrong place, "
                                       "or the process did not develop.");
    error.paper_ = paper;
    error.fullInk_ = fullInk;
    return error;
}

MeasuredChart MeasuredChart::readContentsOf(const std::filesystem::path& file, const StepWedgeChart& chart) {
    return readLines(linesOf(file), chart, &file);
}

std::vector<std::string> MeasuredChart::linesOf(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = platform::readFile(file, platform::maximumDocumentBytes);
    } catch (const platform::FileError& error) {
        throw ReadError::unreadable(error.what());
    }
    // UTF-32 would otherwise be taken for UTF-16 or ISO Latin 1 and quoted back as "ÿþ…".
    if (const auto wide = utf32Encoding(bytes))
        throw ReadError::unreadable(file.string() + " is " + *wide +
                                    " text, which is not read here; save it as UTF-8 (or plain text) and try again");
    // Decoded as the application decodes measurement files, so both read the same text.
    if (bytes.empty()) return {};  // refused as an empty measurement file
    const std::optional<std::string> text = measurement_text::decode(bytes);
    if (!text) throw ReadError::unreadable(file.string() + " is not text in any encoding read here");
    std::string().swap(bytes);
    // Refused as a file of blank lines, without splitting it: megabytes of line breaks would otherwise cost dozens
    // of times their size in empty lines.
    if (measurement_formats::isBlank(*text)) return {std::string()};
    // CR LF is one break. Split at each of its two characters, a Windows file would gain an empty line after every
    // line, and the CGATS reader, which takes the line after BEGIN_DATA_FORMAT as the field names, would find none.
    return MeasurementReader::splitLines(*text);
}

MeasurementReader::Readings MeasuredChart::readingsOf(std::vector<std::string> lines,
                                                     const std::filesystem::path* file) {
    const std::string where = file ? file->string() : std::string("the measurement file");
    MeasurementReader::Readings readings;
    try {
        readings = MeasurementReader::read(lines);
    } catch (const MeasurementReader::ReadError& error) {
        if (error.refusal()) throw ReadError::unreadable(error.refusal()->text(where));
        // No bytes at all, or blank lines only: the file is named as in every other refusal.
        if (error.kind() == MeasurementReader::ReadError::Kind::empty)
            throw ReadError::unreadable(reading_checks::emptyFile(!lines.empty()).text(where));
        throw ReadError::unreadable((file ? where + ": " : std::string()) + error.what());
    }
    refuseImpossibleLightness(readings, lines, file);
    return readings;
}

MeasuredChart MeasuredChart::readLines(std::vector<std::string> lines, const StepWedgeChart& chart) {
    return readLines(std::move(lines), chart, nullptr);
}

MeasuredChart MeasuredChart::readLines(std::vector<std::string> lines, const StepWedgeChart& chart,
                                       const std::filesystem::path* file) {
    const MeasurementReader::Readings readings = readingsOf(std::move(lines), file);
    if (readings.perPatch.size() == chart.patches().size()) return joinPerPatch(readings.perPatch, chart);
    if (countOf(readings.perStep.size()) == chart.steps()) return joinPerStep(readings.perStep, chart);
    throw ReadError::countMismatch(countOf(std::max(readings.perPatch.size(), readings.perStep.size())),
                                   countOf(chart.patches().size()), chart.steps());
}

MeasuredChart MeasuredChart::joinPerPatch(const std::vector<double>& values, const StepWedgeChart& chart) {
    const auto& patches = chart.patches();
    if (values.size() != patches.size())
        throw ReadError::countMismatch(countOf(values.size()), countOf(patches.size()), chart.steps());

    // Every patch counts, the paper-white corners included: they print step 0 and read like it.
    std::map<std::int64_t, std::vector<double>> groups;
    for (const auto& patch : patches) groups[patch.stepIndex].push_back(values.at(static_cast<std::size_t>(patch.id)));

    std::vector<StepReading> steps;
    for (const auto& step : chart.uniqueSteps()) {
        const auto group = groups.find(step.stepIndex);
        if (group == groups.end()) continue;
        std::vector<double> readings = std::move(group->second);
        std::stable_sort(readings.begin(), readings.end(), ascendingNaNLast);
        const double lightness = median(readings);
        steps.push_back(StepReading{step.stepIndex, step.percent / 100, lightness, std::move(readings)});
    }
    // The solver walks the steps from paper to full ink, whatever numbers the chart gave them.
    std::stable_sort(steps.begin(), steps.end(), [](const StepReading& lhs, const StepReading& rhs) {
        return ascendingNaNLast(lhs.input, rhs.input);
    });
    return finish(chart, Join::perPatch, std::move(steps));
}

MeasuredChart MeasuredChart::joinPerStep(const std::vector<double>& values, const StepWedgeChart& chart) {
    const auto uniqueSteps = chart.uniqueSteps();
    if (values.size() != uniqueSteps.size())
        throw ReadError::countMismatch(countOf(values.size()), countOf(chart.patches().size()), chart.steps());
    std::vector<StepReading> steps;
    steps.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        steps.push_back(StepReading{uniqueSteps[i].stepIndex, uniqueSteps[i].percent / 100, values[i], {values[i]}});
    return finish(chart, Join::perStep, std::move(steps));
}

double MeasuredChart::median(const std::vector<double>& sorted) {
    const std::size_t n = sorted.size();
    if (n == 0) return 0;
    if (n % 2 == 1) return sorted[n / 2];
    return (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double MeasuredChart::paperLightness() const {
    return steps.empty() ? 100 : steps.front().lightness;
}

double MeasuredChart::maxBlackLightness() const {
    return steps.empty() ? 0 : steps.back().lightness;
}

double MeasuredChart::range() const {
    return steps.empty() ? 100 : paperLightness() - maxBlackLightness();
}

std::optional<MeasuredChart::NoiseFloor> MeasuredChart::noiseFloor() const {
    if (join == Join::perStep) return std::nullopt;
    double sum = 0;
    double worst = 0;
    std::size_t replicated = 0;
    for (const auto& step : steps) {
        if (step.readings.size() <= 1) continue;
        const double spread = step.spread();
        sum += spread;
        // A NaN spread (a NaN reading) makes the worst case unknown, and stays so.
        if (replicated == 0 || std::isnan(spread) || spread > worst) worst = spread;
        ++replicated;
    }
    if (replicated == 0) return std::nullopt;
    return NoiseFloor{sum / static_cast<double>(replicated), worst};
}

std::string MeasuredChart::report() const {
    // A file of one reading per patch gave one per patch; an already averaged one gave one per step.
    const std::size_t readings = join == Join::perPatch ? chart.patches().size() : steps.size();
    std::string text = "Read " + decimal(countOf(steps.size())) + " tonal values from " + decimal(countOf(readings)) +
                       " readings.";
    text += " Paper measured L* " + platform::formatFixed(paperLightness(), 1) + ", full ink L* " +
            platform::formatFixed(maxBlackLightness(), 1) + " \u2014 a range of " + platform::formatFixed(range(), 1) +
            ".";
    const auto noise = noiseFloor();
    if (!noise) {
        text +=
            " The file was already averaged, so there is no noise floor to report. Measuring each patch "
            "separately would give one.";
        return text;
    }
    text += " Copies of the same value disagreed by " + platform::formatFixed(noise->mean, 2) + " L* on average, " +
            platform::formatFixed(noise->worst, 2) + " at worst.";
    if (noise->worst > 0.05 * range())
        text +=
            " That worst case is more than a twentieth of the whole tonal range, which is enough to move a "
            "correction. Check the sheet for a marked or dusty patch before trusting the result.";
    return text;
}

}  // namespace charts
