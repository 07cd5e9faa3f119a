/*
 * Reduces repeated readings of a patch to one mean L*a*b* per step, by three routes.
 * ReplicateGrouping works from the number of readings and how steadily lightness runs,
 * NeutralReplicateAverager from device values and, for several channels, from grid names.
 * MeasurementAverager does all its work in its constructor, going by the count and one sample
 * window. The functions of the two namespaces keep no state, but the class's steps hand their
 * results on through members and depend on the order in which they are called.
 */
#include "shared/measurement/replicate_averaging.h"

#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/measurement/reader_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

using namespace documents;

namespace measurement {

namespace {

// Takes the list by value, so the caller's order is untouched. Readings that compare equal keep
// their relative order.
std::vector<CIELab> lightToDark(std::vector<CIELab> labs) {
    std::stable_sort(labs.begin(), labs.end(), CIELabLightToDark{});
    return labs;
}

// Averages the half-open range from `begin` to `end`. The range must not be empty, since its
// length is the divisor.
CIELab meanOf(const std::vector<CIELab>& labs, std::size_t begin, std::size_t end) {
    double L = 0, a = 0, b = 0;
    for (std::size_t k = begin; k < end; ++k) {
        L += labs[k].L;
        a += labs[k].a;
        b += labs[k].b;
    }
    const auto count = static_cast<double>(end - begin);
    return CIELab(L / count, a / count, b / count);
}

// Device samples from high to low device value (stable), then the mean of each run of equal values.
std::vector<CIELab> meansPerDevice(std::vector<DeviceLabSample> samples) {
    // The sort puts equal device values side by side, so one pass finds the runs: devices 255, 0,
    // 255 become 255, 255, 0 and give two means.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const DeviceLabSample& lhs, const DeviceLabSample& rhs) { return lhs.device > rhs.device; });
    std::vector<CIELab> means;
    std::size_t start = 0;
    while (start < samples.size()) {
        std::size_t end = start;
        double L = 0, a = 0, b = 0;
        // The first sample of a run equals itself, so a run holds at least one reading and the
        // outer loop moves on.
        while (end < samples.size() && samples[end].device == samples[start].device) {
            L += samples[end].lab.L;
            a += samples[end].lab.a;
            b += samples[end].lab.b;
            ++end;
        }
        const auto count = static_cast<double>(end - start);
        means.emplace_back(L / count, a / count, b / count);
        start = end;
    }
    return means;
}

// The ramp "repeated whole" grouping: step k is the mean of the entries k, k + steps, k + 2·steps, …
std::vector<CIELab> averageRepeatedRamp(const std::vector<CIELab>& labs, std::int64_t steps) {
    std::vector<CIELab> means;
    const auto stride = static_cast<std::size_t>(steps);
    // With 6 entries and 3 steps, step 0 is the mean of entries 0 and 3, step 1 of 1 and 4, step 2
    // of 2 and 5. averageGrouped() covers the other layout, where repeats stand side by side.
    for (std::size_t k = 0; k < stride && k < labs.size(); ++k) {
        double L = 0, a = 0, b = 0;
        // Counted per step, because the later steps have fewer readings when `steps` does not
        // divide the list evenly.
        double count = 0;
        for (std::size_t at = k; at < labs.size(); at += stride) {
            L += labs[at].L;
            a += labs[at].a;
            b += labs[at].b;
            ++count;
        }
        means.emplace_back(L / count, a / count, b / count);
    }
    return means;
}

std::vector<CIELab> labsOf(const std::vector<LocatedLabSample>& samples) {
    std::vector<CIELab> labs;
    labs.reserve(samples.size());
    for (const auto& sample : samples) labs.push_back(sample.lab);
    return labs;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
namespace ReplicateGrouping {

// Chooses the canonical step count that divides the total with the fewest repeats, but at least
// two, which is the largest one that fits. If 10 and 20 were both candidates, 40 readings would be
// taken as 20 steps read twice, not 10 steps read four times.
StepStructure detectStructure(std::int64_t totalCount) {
    std::optional<std::int64_t> bestSteps;
    std::int64_t bestReps = std::numeric_limits<std::int64_t>::max();
    for (const std::int64_t s : canonicalSteps) {
        if (s > totalCount) continue;
        const std::int64_t q = totalCount / s;
        if (totalCount % s == 0 && q >= 2 && q < bestReps) {
            bestSteps = s;
            bestReps = q;
        }
    }
    if (bestSteps) return {*bestSteps, bestReps};
    // No repeats found: every reading is its own step. Callers recognise this by a repeat count
    // below 2.
    return {totalCount, 1};
}

// Averages consecutive blocks of `reps` entries. An incomplete block at the end is dropped: 7
// entries with 3 repeats give two means and leave the seventh out.
std::vector<CIELab> averageGrouped(const std::vector<CIELab>& labs, std::int64_t reps) {
    std::vector<CIELab> means;
    // A block size of 0 would keep the loop below from advancing.
    if (reps < 1) return means;
    const auto size = static_cast<std::size_t>(reps);
    // `start` moves on only when a whole block was left, so the unsigned subtraction cannot wrap.
    for (std::size_t start = 0; labs.size() - start >= size; start += size)
        means.push_back(meanOf(labs, start, start + size));
    return means;
}

// The share of neighbouring steps that change in the ramp's overall direction. For L* 95, 60, 70,
// 10 the ramp falls, two of its three changes fall too, and the score is 2/3. Equal neighbours
// count against the ramp, and fewer than two steps score 0.
double monotonicScore(const std::vector<CIELab>& ramp) {
    if (ramp.size() < 2) return 0;
    const double overall = ramp.back().L - ramp.front().L;
    // Comparisons with NaN are false, so a ramp with a NaN end is treated as falling, and a change
    // that is NaN earns nothing below.
    const bool falling = overall < 0 || std::isnan(overall);
    std::size_t goingItsWay = 0;
    for (std::size_t k = 1; k < ramp.size(); ++k) {
        double change = ramp[k].L - ramp[k - 1].L;
        if (falling) change = -change;
        if (change > 0) ++goingItsWay;
    }
    return static_cast<double>(goingItsWay) / static_cast<double>(ramp.size() - 1);
}

// Tries up to three reading orders with two groupings each and keeps the averages that form the
// steadiest ramp. The right combination puts repeats of one patch together, while a wrong one
// mixes patches and tends to break the ramp.
Detection detectAndAverage(const std::vector<LocatedLabSample>& samples, double monotonicThreshold) {
    const StepStructure structure = detectStructure(static_cast<std::int64_t>(samples.size()));
    // Without repeats there is nothing to choose between: the readings come back sorted, with full
    // score and accepted. An empty list also ends here.
    if (structure.reps < 2) return {lightToDark(labsOf(samples)), 1.0, true};

    // Candidate orders: file order, then grid row order and grid column order when every name is a grid name.
    std::vector<std::vector<LocatedLabSample>> candidates;
    std::vector<LocatedLabSample> fileOrder = samples;
    std::stable_sort(fileOrder.begin(), fileOrder.end(), [](const LocatedLabSample& lhs, const LocatedLabSample& rhs) {
        return lhs.readIndex < rhs.readIndex;
    });
    candidates.push_back(std::move(fileOrder));

    // The grid orders need a key for every sample. One name without a key clears the list, since
    // an order lacking some readings could not be compared with the file order.
    std::vector<std::pair<NeutralReplicateAverager::GridKey, LocatedLabSample>> keyed;
    keyed.reserve(samples.size());
    for (const auto& sample : samples) {
        auto key = NeutralReplicateAverager::gridKey(sample.sampleName);
        if (!key) {
            keyed.clear();
            break;
        }
        keyed.emplace_back(std::move(*key), sample);
    }
    if (!keyed.empty()) {
        auto byRow = keyed;
        std::stable_sort(byRow.begin(), byRow.end(), [](const auto& lhs, const auto& rhs) {
            // Rows compare as plain strings here, so AA comes before B.
            if (lhs.first.row != rhs.first.row) return lhs.first.row < rhs.first.row;
            return lhs.first.col < rhs.first.col;
        });
        auto byColumn = std::move(keyed);
        std::stable_sort(byColumn.begin(), byColumn.end(), [](const auto& lhs, const auto& rhs) {
            if (lhs.first.col != rhs.first.col) return lhs.first.col < rhs.first.col;
            return lhs.first.row < rhs.first.row;
        });
        for (auto* order : {&byRow, &byColumn}) {
            std::vector<LocatedLabSample> candidate;
            candidate.reserve(order->size());
            for (auto& entry : *order) candidate.push_back(std::move(entry.second));
            candidates.push_back(std::move(candidate));
        }
    }

    // Starts below the lowest possible score, so a grouping that scores 0 can still be taken.
    double bestScore = -1;
    std::vector<CIELab> best;
    const auto steps = static_cast<std::size_t>(structure.steps);
    for (const auto& candidate : candidates) {
        const std::vector<CIELab> labs = labsOf(candidate);
        for (auto grouping : {averageGrouped(labs, structure.reps), averageRepeatedRamp(labs, structure.steps)}) {
            if (grouping.size() != steps) continue;
            const double score = monotonicScore(grouping);
            // A tie keeps the earlier candidate: file order goes before the grid orders, and
            // within an order side-by-side repeats go before a repeated ramp.
            if (score > bestScore) {
                bestScore = score;
                best = std::move(grouping);
            }
        }
    }
    // Scores were taken before this sort, because sorting would make a wrong grouping look steady
    // too. The averages are returned even when the score misses the threshold; the last value
    // tells the caller which case it is.
    return {lightToDark(std::move(best)), bestScore, bestScore >= monotonicThreshold};
}

// Uses neither names nor file order: it sorts by lightness and averages neighbours. If four
// readings of L* 90, 50, 91, 51 are taken as two steps read twice, they sort to 91, 90, 51, 50 and
// give 90.5 and 50.5.
std::vector<CIELab> clusterByLuminance(const std::vector<LocatedLabSample>& samples) {
    const StepStructure structure = detectStructure(static_cast<std::int64_t>(samples.size()));
    std::vector<CIELab> sorted = lightToDark(labsOf(samples));
    if (structure.reps > 1) return averageGrouped(sorted, structure.reps);
    return sorted;
}

}  // namespace ReplicateGrouping

// ---------------------------------------------------------------------------------------------------------------
namespace NeutralReplicateAverager {

// One mean per device value, then ordered by lightness, so the result no longer tells which way
// the device values ran.
std::vector<CIELab> average(const std::vector<DeviceLabSample>& samples) {
    return lightToDark(meansPerDevice(samples));
}

// Sorts without averaging: repeated device values all stay, in the order they were given.
std::vector<CIELab> sortedByDevice(const std::vector<DeviceLabSample>& samples) {
    std::vector<DeviceLabSample> sorted = samples;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DeviceLabSample& lhs, const DeviceLabSample& rhs) { return lhs.device > rhs.device; });
    std::vector<CIELab> labs;
    labs.reserve(sorted.size());
    for (const auto& sample : sorted) labs.push_back(sample.lab);
    return labs;
}

// Reads a run of letters and then a run of numerals from the start of the name: "A12" gives row
// "A", column 12. Text after the numerals is ignored, and a name such as "12A" or "A" gives none.
std::optional<GridKey> gridKey(const std::string& name) {
    // Letters and numbers are judged per character as the user sees it: a cluster counts by its first code point
    // (so a letter with a combining accent is still a letter).
    std::vector<std::string> clusters;
    // In pure ASCII a byte is a character, so the cluster split is not needed.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        clusters.reserve(name.size());
        for (char c : name) clusters.emplace_back(1, c);
        // "\r\n" is one character; it is neither letter nor number, so splitting it in two changes nothing.
    } else {
        clusters = platform::graphemeClusters(name);
    }
    const auto firstCodePoint = [](const std::string& cluster) {
        std::size_t offset = 0;
        return measurement_text::nextCodePoint(cluster, offset);
    };
    std::size_t k = 0;
    std::string row, column;
    while (k < clusters.size() && measurement_text::isLetter(firstCodePoint(clusters[k]))) row += clusters[k++];
    while (k < clusters.size() && measurement_text::isNumeric(firstCodePoint(clusters[k]))) column += clusters[k++];
    if (row.empty() || column.empty()) return std::nullopt;
    // The numeric class is wider than plain digits, so a run accepted above can still fail to
    // become an integer; the name then has no key.
    const auto col = platform::parseInteger(column);
    if (!col) return std::nullopt;
    return GridKey{std::move(row), *col};
}

// Each bucket must hold exactly the required device values. Repeats within a bucket are fine,
// because the comparison is between sets.
bool bucketsAreValid(const std::vector<std::vector<DeviceLabSample>>& buckets,
                     const std::set<std::int64_t>& requiredDevices) {
    for (const auto& bucket : buckets) {
        std::set<std::int64_t> devices;
        for (const auto& sample : bucket) devices.insert(sample.device);
        if (devices != requiredDevices) return false;
    }
    return true;
}

// Divides a grid chart into channels, each filling a band of neighbouring rows or, failing that,
// of neighbouring columns. keys[k] is taken to describe samples[k], so both lists must be in the
// same order; only their lengths are compared here.
std::optional<std::vector<std::vector<DeviceLabSample>>> bandedChannelBuckets(
    const std::vector<DeviceLabSample>& samples, const std::vector<LocatedLabSample>& located, std::int64_t channels,
    const std::set<std::int64_t>& requiredDevices) {
    if (channels < 1 || located.size() != samples.size()) return std::nullopt;
    std::vector<GridKey> keys;
    keys.reserve(located.size());
    for (const auto& sample : located) {
        auto key = gridKey(sample.sampleName);
        if (!key) return std::nullopt;
        keys.push_back(std::move(*key));
    }

    // Rows by length first (so B comes before AA), then as plain strings; columns ascending.
    std::vector<std::pair<std::size_t, std::string>> rowOrder;
    std::set<std::string> seenRows;
    std::set<std::int64_t> columns;
    for (const auto& key : keys) {
        if (seenRows.insert(key.row).second) rowOrder.emplace_back(platform::graphemeCount(key.row), key.row);
        columns.insert(key.col);
    }
    std::sort(rowOrder.begin(), rowOrder.end());
    // The names must span a full grid: 4 rows and 6 columns need 24 samples.
    if (rowOrder.size() * columns.size() != samples.size()) return std::nullopt;

    // Positions, not names, decide the band, so a chart whose rows are A, C and D still counts 0,
    // 1, 2.
    std::map<std::string, std::size_t> rowPosition;
    for (std::size_t r = 0; r < rowOrder.size(); ++r) rowPosition[rowOrder[r].second] = r;
    std::map<std::int64_t, std::size_t> columnPosition;
    // The set runs in ascending order, and the size is taken before the insertion, so the first
    // column gets position 0.
    for (const std::int64_t col : columns) columnPosition.emplace(col, columnPosition.size());

    const auto channelCount = static_cast<std::size_t>(channels);
    const auto band = [&](std::size_t lineCount,
                          auto positionOf) -> std::optional<std::vector<std::vector<DeviceLabSample>>> {
        if (lineCount % channelCount != 0) return std::nullopt;
        // With 6 rows and 3 channels a band is 2 rows, and the row at position 3 falls into bucket
        // 3 / 2 = 1. An even division keeps the bucket index below the channel count.
        const std::size_t perChannel = lineCount / channelCount;
        std::vector<std::vector<DeviceLabSample>> buckets(channelCount);
        for (std::size_t k = 0; k < samples.size(); ++k)
            buckets[positionOf(keys[k]) / perChannel].push_back(samples[k]);
        if (!bucketsAreValid(buckets, requiredDevices)) return std::nullopt;
        return buckets;
    };
    // Rows are tried first, so they win when both directions give valid buckets.
    if (auto byRows = band(rowOrder.size(), [&](const GridKey& key) { return rowPosition.at(key.row); })) return byRows;
    return band(columns.size(), [&](const GridKey& key) { return columnPosition.at(key.col); });
}

// Takes the channel count to be the readings divided by the distinct device values: 42 readings
// over 21 values make 2 channels. Each channel is averaged per device value, laid light to dark,
// and appended in channel order. Gives none when the division leaves a remainder or there are
// fewer than two values or channels.
std::optional<std::vector<CIELab>> multiChannelOrdered(const std::vector<DeviceLabSample>& samples,
                                                       const std::vector<LocatedLabSample>& located) {
    const std::size_t n = samples.size();
    if (n < 4) return std::nullopt;
    std::set<std::int64_t> required;
    for (const auto& sample : samples) required.insert(sample.device);
    const std::size_t distinct = required.size();
    if (distinct < 2 || n % distinct != 0) return std::nullopt;
    const std::size_t channels = n / distinct;
    if (channels < 2) return std::nullopt;

    auto buckets = bandedChannelBuckets(samples, located, static_cast<std::int64_t>(channels), required);
    // Without usable grid names, the channels are taken to follow one another in the list,
    // `distinct` readings each.
    if (!buckets) {
        buckets.emplace();
        for (std::size_t c = 0; c < channels; ++c)
            buckets->emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(c * distinct),
                                  samples.begin() + static_cast<std::ptrdiff_t>(c * distinct + distinct));
    }
    std::vector<CIELab> result;
    result.reserve(n);
    for (auto& bucket : *buckets) {
        // Repeats within a channel merge here, so the result can be shorter than `n`.
        std::vector<CIELab> channel = meansPerDevice(std::move(bucket));
        // NaN-safe: only a channel that is certainly dark first is turned round.
        if (!channel.empty() && channel.front().L < channel.back().L) std::reverse(channel.begin(), channel.end());
        result.insert(result.end(), channel.begin(), channel.end());
    }
    return result;
}

}  // namespace NeutralReplicateAverager

// ---------------------------------------------------------------------------------------------------------------
// The averager's own operations are virtual for subclasses, but a constructor reaches only these definitions.
MeasurementAverager::MeasurementAverager(std::int64_t /*nSamples*/, std::vector<CIELab> measuredLab)
    : inputMeasurements(std::move(measuredLab)) {
    // Sets targetSize as well as returning the repeat count, and setup() uses both, so it has to
    // run first. separateLab() must also come before setup(), which reads the three channel lists.
    // The count comes from the list itself; the constructor's first argument is not used.
    samplesPerStep = findNumSamplesPerStep();
    separateLab();
    setup();
    averageMeasurments();
    combineLab();
}

// The three lists stay parallel: index k in each belongs to the same reading.
void MeasurementAverager::separateLab() {
    for (const CIELab& lab : inputMeasurements) {
        inputL.push_back(lab.L);
        inputA.push_back(lab.a);
        inputB.push_back(lab.b);
    }
}

void MeasurementAverager::combineLab() {
    const std::size_t count = std::min({avgLArray.size(), avgAArray.size(), avgBArray.size()});
    for (std::size_t k = 0; k < count; ++k) averagedMeasurements.emplace_back(avgLArray[k], avgAArray[k], avgBArray[k]);
}

// "Sorted" means that the readings of one step stand side by side, not that values ascend. L*
// alone decides for all three channels, so a* and b* are rearranged exactly when L* is and stay
// with their reading.
void MeasurementAverager::setup() {
    if (areSamplesSorted(inputL)) {
        sortedL = inputL;
        sortedA = inputA;
        sortedB = inputB;
    } else {
        sortedL = sortSamples(inputL);
        sortedA = sortSamples(inputA);
        sortedB = sortSamples(inputB);
    }
}

// The step count is searched in the order of the usual wedges (21, 51, 86, 101 steps first). Two choices of ours
// for counts the wedge table does not cover:
// - other multiples of 128 (384, 512, 768 …): 256 steps when 256 divides the count, else 128 steps, each of the
//   count's share of readings, so every reading is used;
// - counts whose only canonical divisor is 11 (22, 33, 44 …): 11 steps.
std::int64_t MeasurementAverager::findNumSamplesPerStep() {
    const auto n = static_cast<std::int64_t>(inputMeasurements.size());
    if (n == 0) return 1;  // nothing to average; targetSize stays 0
    // The first divisor wins: 1071 is 21 times 51 and is taken as 21 steps of 51 readings.
    for (const std::int64_t steps : {21, 51, 86, 101}) {
        if (n % steps == 0) {
            targetSize = steps;
            return n / steps;
        }
    }
    if (n == 128 || n == 256) {
        targetSize = n;
        return 1;
    }
    if (n % 128 == 0) {
        // 384 gives 128 steps of 3 readings, 512 gives 256 steps of 2, and 768 gives 256 steps of
        // 3.
        targetSize = n % 256 == 0 ? 256 : 128;
        return n / targetSize;
    }
    for (const std::int64_t steps : {129, 11}) {
        if (n % steps == 0) {
            targetSize = steps;
            return n / steps;
        }
    }
    // No known step count fits. targetSize is not set, as for an empty list, so no step is
    // averaged.
    return 1;
}

// Judges the layout by one window of samplesPerStep readings at the middle of the list: repeats
// side by side have nearly the same value. For 42 readings in 21 steps the window is entries 20
// and 21. Values 50.1 and 50.3 lie 0.1 from their mean at the first entry, which passes; 10 and
// 95, the end of one ramp and the start of the next, lie 42.5 away and fail.
bool MeasurementAverager::areSamplesSorted(const std::vector<double>& rawMeasurements) const {
    const auto n = static_cast<std::int64_t>(inputMeasurements.size());
    const std::int64_t start = std::max<std::int64_t>(0, n / 2 - samplesPerStep / 2);
    const std::int64_t end =
        std::min<std::int64_t>(start + samplesPerStep, static_cast<std::int64_t>(rawMeasurements.size()));
    if (end <= start) return true;  // nothing to compare: keep the order as given
    double sum = 0;
    for (std::int64_t k = start; k < end; ++k) sum += rawMeasurements[static_cast<std::size_t>(k)];
    const double mean = sum / static_cast<double>(end - start);
    return std::fabs(mean - rawMeasurements[static_cast<std::size_t>(start)]) < 0.5;
}

// Gathers the repeats of each step from a ramp that was read whole several times; values are not
// compared. With targetSize 21, entries 0, 21 and 42 come out side by side, then 1, 22 and 43.
std::vector<double> MeasurementAverager::sortSamples(const std::vector<double>& unSorted) const {
    std::vector<double> sorted;
    // A stride of 0 would take the same entry over and over, and a negative one has no meaning.
    if (targetSize <= 0) return sorted;
    const auto stride = static_cast<std::size_t>(targetSize);
    for (std::size_t step = 0; step < stride; ++step) {
        std::int64_t taken = 0;
        for (std::size_t at = step; at < unSorted.size() && taken < samplesPerStep; at += stride, ++taken)
            sorted.push_back(unSorted[at]);
    }
    return sorted;
}

// Reads on from the member `j` and advances it, so successive calls return successive windows.
// Near the end of the list a window may be short or empty.
std::vector<double> MeasurementAverager::getLocalSamples(const std::vector<double>& rawMeasurements) {
    std::vector<double> local;
    for (std::int64_t taken = 0;
         taken < samplesPerStep && j >= 0 && static_cast<std::size_t>(j) < rawMeasurements.size(); ++taken)
        local.push_back(rawMeasurements[static_cast<std::size_t>(j++)]);
    return local;
}

// Indexes without a bounds check and divides by `nSamples`, so the caller must pass a window that
// lies inside the array and is not empty.
double MeasurementAverager::averageSamples(std::int64_t startIndex, std::int64_t nSamples,
                                           const std::vector<double>& sortedArray) const {
    double sum = 0;
    for (std::int64_t k = startIndex; k < startIndex + nSamples; ++k) sum += sortedArray[static_cast<std::size_t>(k)];
    return sum / static_cast<double>(nSamples);
}

// Averages one window of samplesPerStep entries per step. The three result lists grow together, so
// combineLab() can pair them by index.
void MeasurementAverager::averageMeasurments() {
    if (samplesPerStep < 1) return;
    for (std::int64_t step = 0; step < targetSize; ++step) {
        const std::int64_t start = step * samplesPerStep;
        // Every channel must hold the whole window; a short list ends the steps instead of reading past it.
        const auto needed = static_cast<std::size_t>(start + samplesPerStep);
        if (needed > sortedL.size() || needed > sortedA.size() || needed > sortedB.size()) break;
        avgLArray.push_back(averageSamples(start, samplesPerStep, sortedL));
        avgAArray.push_back(averageSamples(start, samplesPerStep, sortedA));
        avgBArray.push_back(averageSamples(start, samplesPerStep, sortedB));
    }
}

}  // namespace measurement
