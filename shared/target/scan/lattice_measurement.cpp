// The measuring half of the lattice detector: the darkness map, the angle search and the comb fits.
#include "shared/target/scan/target_lattice_detector.h"
#include "shared/target/scan/target_lattice_raster.h"

#include "platform/imaging/opencv_operations.h"
#include "platform/numbers.h"
#include "shared/target/calibration_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace target;

namespace scan {

// MARK: - Errors

VLMFiducialDetectionError VLMFiducialDetectionError::imageTooSmall(std::int64_t shortestSide, std::int64_t minimum) {
    // The message carries the figures as text; they are also stored below as numbers, so a caller
    // can read them without parsing the sentence.
    VLMFiducialDetectionError error(Kind::imageTooSmall,
                                    "The image is only " + platform::formatInteger(shortestSide) +
                                        " pixels on its short side; at least " + platform::formatInteger(minimum) +
                                        " are needed to find the target. Scan or shoot at a higher resolution.");
    error.shortestSide_ = shortestSide;
    error.minimum_ = minimum;
    return error;
}

VLMFiducialDetectionError VLMFiducialDetectionError::latticeNotFound(std::string axis, double bestScore) {
    VLMFiducialDetectionError error(Kind::latticeNotFound,
                                    "Could not find the target's " + axis +
                                        " grid lines. The target may be cropped, badly out of focus, or not present. "
                                        "Pick the four corners by hand instead.");
    // The name is moved only after the message has been built from it; moving it earlier would
    // leave a gap in the text.
    error.axis_ = std::move(axis);
    error.bestScore_ = bestScore;
    return error;
}

VLMFiducialDetectionError VLMFiducialDetectionError::pitchNonUniform(double residualPixels, double limit) {
    VLMFiducialDetectionError error(Kind::pitchNonUniform,
                                    "The grid lines are " + platform::formatFixed(residualPixels, 1) +
                                        " pixels out of line (limit " + platform::formatFixed(limit, 1) +
                                        "). The sheet may be buckled, or the photograph taken at too steep an angle.");
    error.residualPixels_ = residualPixels;
    error.limit_ = limit;
    return error;
}

VLMFiducialDetectionError VLMFiducialDetectionError::orientationAmbiguous(std::vector<double> cornerLightness) {
    std::string values;
    for (std::size_t i = 0; i < cornerLightness.size(); ++i) {
        if (i > 0) values += ", ";
        values += platform::formatFixed(cornerLightness[i], 0);
    }
    VLMFiducialDetectionError error(Kind::orientationAmbiguous,
                                    "Could not tell which corner is which — the four corner patches read " + values +
                                        " L*, which does not match the target. Pick the corners by hand.");
    // The loop and the message above have finished reading the list, so it can be moved here
    // without a copy.
    error.cornerLightness_ = std::move(cornerLightness);
    return error;
}

VLMFiducialDetectionError VLMFiducialDetectionError::targetAppearsMirrored() {
    return VLMFiducialDetectionError(Kind::targetAppearsMirrored,
                                     "The target reads mirrored. Flip the image horizontally, then try again.");
}

// MARK: - Darkness map

VLMTargetLatticeDetector::WorkingRaster VLMTargetLatticeDetector::workingRaster(const ScanImage& image) const {
    // An image without pixels, or with an unbounded extent, has no usable size, so it is reported
    // as having a short side of 0.
    const ScanRect extent = image.extent();
    if (!image.pixels() || !extent.isFinite()) throw VLMFiducialDetectionError::imageTooSmall(0, minimumShortSide);
    // The factor is at most 1, so a small image is not enlarged. With a limit of 2000, a longest
    // side of 4000 would give f = 0.5, while one of 1500 would keep f = 1.
    const double longest = std::max(extent.width, extent.height);
    double f = longest > workingMaximumDimension ? workingMaximumDimension / longest : 1.0;
    ScanImageRef working;
    if (f < 1) {
        // Lanczos on the stored pixels, to the rounded size; without a result the lattice is sought at full size.
        if (auto stored = ScanImaging::storedPixels(image)) {
            // The size has to be whole pixels, but the origin below is multiplied by the unrounded
            // factor, so it may stay fractional.
            const int width = static_cast<int>(std::lround(extent.width * f));
            const int height = static_cast<int>(std::lround(extent.height * f));
            if (auto scaled = imaging::scaledLanczos(**stored, width, height)) {
                working = ScanImage::make(std::move(*scaled), {extent.minX() * f, extent.minY() * f});
            }
        }
        // The factor must describe the pixels really used. Leaving it below 1 here would make the
        // frame's scale enlarge results that were measured at full size.
        if (!working) f = 1;
    }
    const ScanImage& source = working ? *working : image;
    const int width = source.pixels()->width(), height = source.pixels()->height();
    if (width < 1 || height < 1) throw VLMFiducialDetectionError::imageTooSmall(0, minimumShortSide);
    auto rendered = ScanImaging::renderSRGB8(source);
    if (!rendered) throw VLMFiducialDetectionError::imageTooSmall(0, minimumShortSide);
    WorkingRaster raster;
    raster.rgba8 = std::move(*rendered);
    // The map's pixels are the working image's own, so its bounds are that image's extent as it stands (a
    // downscaled crop's origin need not be whole; rounding it would shift every result by up to a pixel).
    raster.bounds = ScanRect(source.extent().minX(), source.extent().minY(), width, height);
    // Set before the raster is handed on, because frameFromRaster inverts this factor to get from
    // working pixels back to image pixels.
    raster.factor = f;
    raster.analyse();
    return raster;
}

// Chooses the colour channel in which the picture has the most contrast. Each channel gets a
// histogram, and its spread is taken from the 1st to the 99th percentile, so a few specks or
// glints do not decide it. The darkness map is later scaled between the two levels found here.
// Alpha is not counted.
void VLMTargetLatticeDetector::WorkingRaster::analyse() {
    const int width = rgba8.width(), height = rgba8.height();
    std::array<std::array<std::int64_t, 256>, 3> histograms{};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba8.row(y);
        for (int x = 0; x < width; ++x) {
            ++histograms[0][row[x * 4]];
            ++histograms[1][row[x * 4 + 1]];
            ++histograms[2][row[x * 4 + 2]];
        }
    }
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    // Starting below zero lets even a flat channel, whose spread is 0, set the channel and its
    // levels. Because the comparison is strict, equal spreads keep the earlier channel: 180, 200,
    // 200 picks index 1.
    range = -1;
    for (int c = 0; c < 3; ++c) {
        const int lo = percentile(histograms[static_cast<std::size_t>(c)], total, 0.01);
        const int hi = percentile(histograms[static_cast<std::size_t>(c)], total, 0.99);
        if (hi - lo > range) {
            range = hi - lo;
            channel = c;
            low = lo;
            high = hi;
        }
    }
}

// Copies the channel chosen by analyse() as plain grey, so analyse() must have run first. Unlike
// the darkness frame, it is neither stretched nor inverted: dark ink keeps its low values.
imaging::Image VLMTargetLatticeDetector::WorkingRaster::channelImage() const {
    auto gray = imaging::Image::create(rgba8.width(), rgba8.height(), imaging::PixelFormat::gray8());
    for (int y = 0; y < rgba8.height(); ++y) {
        const std::uint8_t* in = rgba8.row(y);
        std::uint8_t* out = gray->row(y);
        for (int x = 0; x < rgba8.width(); ++x) out[x] = in[x * 4 + channel];
    }
    return std::move(*gray);
}

VLMTargetLatticeDetector::DarknessFrame VLMTargetLatticeDetector::frameFromRaster(const WorkingRaster& raster) const {
    // A spread of 20 levels or fewer is too flat to hold a lattice, so both axes are reported
    // missing at once. The check also keeps the span below from being zero when it divides.
    if (raster.range <= 20) throw VLMFiducialDetectionError::latticeNotFound("horizontal and vertical", 0);
    DarknessFrame frame;
    frame.width = raster.rgba8.width();
    frame.height = raster.rgba8.height();
    frame.bounds = raster.bounds;
    // Takes frame pixels to image pixels: a raster reduced by 0.5 gets a scale of 2.
    frame.scale = 1 / raster.factor;
    frame.values.resize(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
    const double span = raster.high - raster.low;
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = raster.rgba8.row(y);
        double* out = frame.values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width);
        for (int x = 0; x < frame.width; ++x) {
            // Inverts and stretches, so dark lines become high values. With low 40 and high 240, a
            // level of 90 gives 150 / 200 = 0.75; a level of 20 would give 1.1 and is clamped to
            // 1.
            out[x] = std::clamp((raster.high - row[x * 4 + raster.channel]) / span, 0.0, 1.0);
        }
    }
    return frame;
}

VLMTargetLatticeDetector::DarknessFrame VLMTargetLatticeDetector::renderDarknessMap(const ScanImage& image) const {
    return frameFromRaster(workingRaster(image));
}

// Returns the first bin at which the running count reaches the wanted share. For 1000 pixels and
// 0.01 the target is 10; counts of 4, 3 and 5 in the first bins run to 4, 7 and 12, so the answer
// is bin 2.
int VLMTargetLatticeDetector::percentile(const std::array<std::int64_t, 256>& histogram, std::int64_t total,
                                         double fraction) {
    const auto target = static_cast<std::int64_t>(static_cast<double>(total) * fraction);
    std::int64_t running = 0;
    for (int bin = 0; bin < 256; ++bin) {
        running += histogram[static_cast<std::size_t>(bin)];
        if (running >= target) return bin;
    }
    return 255;
}

// MARK: - Projections and the angle search

namespace {

// A projection of the frame at `angle` with every bin at zero, and the direction it projects along: a pixel at
// (x, y) falls at t = x·cx + y·cy, in bin t − offset. No bins for a frame too small to project.
VLMTargetLatticeDetector::Projection emptyProjection(const VLMTargetLatticeDetector::DarknessFrame& frame, double angle,
                                                     bool alongX, double& cx, double& cy) {
    const double c = std::cos(angle), s = std::sin(angle);
    cx = alongX ? c : -s;
    cy = alongX ? s : c;
    const double w = frame.width, h = frame.height;
    // The coordinate is linear in x and y, so its extremes over the frame lie at the four corners.
    const double corners[4] = {0, w * cx, h * cy, w * cx + h * cy};
    const double lo = *std::min_element(corners, corners + 4), hi = *std::max_element(corners, corners + 4);
    VLMTargetLatticeDetector::Projection result;
    result.offset = lo;
    // One extra bin takes up the fraction lost in truncation and one more is spare. A frame 100
    // wide at angle 0 along x spans 0 to 100 and gets 102 bins, with pixel centres falling in bins
    // 0 to 99. An empty list is the sign to callers that there is nothing to project.
    const auto bins = static_cast<std::int64_t>(hi - lo) + 2;
    if (bins >= 3) result.values.assign(static_cast<std::size_t>(bins), 0.0);
    return result;
}

}  // namespace

// Reference form of the projection: each pixel's darkness is added to the bin its centre falls in.
// The table-based overload falls back to it and must choose the same bins.
VLMTargetLatticeDetector::Projection VLMTargetLatticeDetector::projection(const DarknessFrame& frame, double angle,
                                                                          bool alongX) {
    double cx = 0, cy = 0;
    Projection result = emptyProjection(frame, angle, alongX, cx, cy);
    if (result.values.empty()) return result;
    const double lo = result.offset;
    const auto bins = static_cast<std::int64_t>(result.values.size());
    // The column part of the coordinate is the same for each row, so it is worked out once.
    std::vector<double> columnTerms(static_cast<std::size_t>(frame.width));
    for (int j = 0; j < frame.width; ++j) columnTerms[static_cast<std::size_t>(j)] = (j + 0.5) * cx;
    double* out = result.values.data();
    for (int i = 0; i < frame.height; ++i) {
        const double rowTerm = (i + 0.5) * cy;
        const double* row = frame.values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(frame.width);
        for (int j = 0; j < frame.width; ++j) {
            // Keep this grouping, the sum first and then minus lo. walkRuns computes its bins in
            // the same way, and regrouping one of them could send pixels near a bin edge to
            // different bins through rounding.
            const auto bin = static_cast<std::int64_t>((columnTerms[static_cast<std::size_t>(j)] + rowTerm) - lo);
            if (bin >= 0 && bin < bins) out[bin] += row[j];
        }
    }
    return result;
}

namespace {

// Adds up one projection run by run: `lines` lines of `length` pixels, pixel k of line l at coordinate
// (fixed term of l + moving term of k) − lo, with the terms formed as the pixel-by-pixel projection forms them.
// `runSum(line, from, to)` gives the darkness of pixels from … to − 1 of a line.
template <typename RunSum>
void walkRuns(std::size_t lines, std::size_t length, double fixedCoefficient, double step, double lo,
              std::int64_t bins, RunSum runSum, double* out) {
    const bool rising = step > 0;
    // With a step of zero the coordinate does not change along a line, so the whole line is one
    // run and this reciprocal is not used.
    const double stepsPerUnit = step != 0 ? 1.0 / std::abs(step) : 0.0;
    for (std::size_t line = 0; line < lines; ++line) {
        const double fixedTerm = (static_cast<double>(line) + 0.5) * fixedCoefficient;
        auto valueAt = [&](std::size_t k) { return (fixedTerm + (static_cast<double>(k) + 0.5) * step) - lo; };
        auto binAt = [&](std::size_t k) { return static_cast<std::int64_t>(valueAt(k)); };
        std::size_t k = 0;
        while (k < length) {
            const double value = valueAt(k);
            const auto bin = static_cast<std::int64_t>(value);
            std::size_t end = length;
            if (step != 0) {
                // Where the coordinate reaches the next bin's edge (truncation makes (−1, 1) all bin 0); the
                // estimate is then checked against the bins themselves.
                const double edge = rising ? static_cast<double>(bin + 1) : static_cast<double>(bin > 0 ? bin : bin - 1);
                // Number of pixels to the edge. With value 7.3, a rising step of 0.04 and the edge
                // at 8, it is 0.7 × 25 = 17.5.
                const double distance = std::abs(edge - value) * stepsPerUnit;
                // Compared as a double before the cast below: a tiny step can give a distance too
                // large for an integer, and then the run is simply taken to the end of the line.
                if (distance < static_cast<double>(length - k)) {
                    const auto whole = static_cast<std::size_t>(distance);
                    // Rounds up to the first pixel past the edge: 17.5 becomes 18, since pixel k +
                    // 17 lies at 7.98 and k + 18 at 8.02. The minimum of 1 matters when a falling
                    // value sits exactly on its edge and the distance is 0; without it the run
                    // would be empty and the walk would stall.
                    end = k + std::max<std::size_t>(1, whole + (static_cast<double>(whole) < distance ? 1 : 0));
                }
                while (end - 1 > k && binAt(end - 1) != bin) --end;
                while (end < length && binAt(end) == bin) ++end;
            }
            // Runs outside the bins are dropped, just as the pixel-by-pixel projection drops such
            // pixels.
            if (bin >= 0 && bin < bins) out[bin] += runSum(line, k, end);
            k = end;
        }
    }
}

}  // namespace

// Builds running sums along each row and each column, with a leading zero, so the darkness of a
// stretch is one subtraction. A row of 0.2, 0.5, 1.0 becomes 0, 0.2, 0.7, 1.7, and its last two
// pixels are 1.7 − 0.2 = 1.5. The tables hold for one frame and must be rebuilt if its values
// change.
VLMTargetLatticeDetector::ProjectionTables VLMTargetLatticeDetector::ProjectionTables::of(const DarknessFrame& frame) {
    ProjectionTables tables;
    const auto width = static_cast<std::size_t>(std::max(0, frame.width));
    const auto height = static_cast<std::size_t>(std::max(0, frame.height));
    // A frame with fewer values than its size claims gets empty tables; the projection then sees
    // the wrong table size and adds up pixels instead.
    if (frame.values.size() < width * height) return tables;
    // Each column's sums lie together, so a walk down a column reads neighbouring memory.
    tables.columnSums.assign(width * (height + 1), 0.0);
    tables.rowSums.assign(height * (width + 1), 0.0);
    const double* values = frame.values.data();
    for (std::size_t i = 0; i < height; ++i) {
        const double* row = values + i * width;
        double* sums = tables.rowSums.data() + i * (width + 1);
        for (std::size_t j = 0; j < width; ++j) sums[j + 1] = sums[j] + row[j];
    }
    constexpr std::size_t block = 16;  // columns filled side by side: sixteen sequential streams
    for (std::size_t j0 = 0; j0 < width; j0 += block) {
        const std::size_t j1 = std::min(width, j0 + block);
        for (std::size_t i = 0; i < height; ++i) {
            const double* row = values + i * width;
            for (std::size_t j = j0; j < j1; ++j) {
                double* column = tables.columnSums.data() + j * (height + 1);
                column[i + 1] = column[i] + row[j];
            }
        }
    }
    return tables;
}

VLMTargetLatticeDetector::Projection VLMTargetLatticeDetector::projection(const DarknessFrame& frame,
                                                                          const ProjectionTables& tables, double angle,
                                                                          bool alongX) {
    double cx = 0, cy = 0;
    Projection result = emptyProjection(frame, angle, alongX, cx, cy);
    if (result.values.empty()) return result;
    const std::size_t width = static_cast<std::size_t>(frame.width), height = static_cast<std::size_t>(frame.height);
    // Only the sizes are compared, so tables of another frame with the same dimensions would pass.
    // The caller must pair tables and frame.
    if (tables.columnSums.size() != width * (height + 1) || tables.rowSums.size() != height * (width + 1)) {
        return projection(frame, angle, alongX);
    }
    const double lo = result.offset;
    const auto bins = static_cast<std::int64_t>(result.values.size());
    // Near angle 0 a projection along x changes slowly down a column, and one along y changes
    // slowly across a row, so each walks the direction with long runs.
    const bool downColumns = std::abs(cy) <= std::abs(cx);
    // The limit of 1/12 below is reached at about 4.8 degrees, so the outermost angles of the
    // first search pass take the pixel-by-pixel path.
    const double step = downColumns ? cy : cx;
    // Runs shorter than this many pixels cost more to find than to add up pixel by pixel.
    if (std::abs(step) > 1.0 / 12) return projection(frame, angle, alongX);
    // Walk each line of pixels along the direction in which the coordinate changes least. The bin of a pixel is
    // computed exactly as the pixel-by-pixel projection computes it; it never decreases (or never increases)
    // along a line, so a run of one bin ends where the first pixel of another bin starts.
    if (downColumns) {
        walkRuns(width, height, cx, cy, lo, bins, [&](std::size_t line, std::size_t from, std::size_t to) {
            const double* sums = tables.columnSums.data() + line * (height + 1);
            return sums[to] - sums[from];
        }, result.values.data());
    } else {
        walkRuns(height, width, cy, cx, lo, bins, [&](std::size_t line, std::size_t from, std::size_t to) {
            const double* sums = tables.rowSums.data() + line * (width + 1);
            return sums[to] - sums[from];
        }, result.values.data());
    }
    return result;
}

// Evenly spaced angles with both ends included. Each is computed from k rather than by repeated
// addition, so rounding does not build up, and the small tolerance keeps the last angle from being
// lost to it.
std::vector<double> VLMTargetLatticeDetector::passAngles(double centre, double halfRange, double step) {
    std::vector<double> angles;
    for (int k = 0;; ++k) {
        const double angle = centre - halfRange + k * step;
        if (angle > centre + halfRange + 1e-12) break;
        angles.push_back(angle);
    }
    return angles;
}

// Finds the rotation first, then fits the two combs at that angle. The tables are built once and
// shared by all the scored angles. A failed fit throws out of here, so a returned solution has
// both axes.
VLMTargetLatticeDetector::LatticeSolution VLMTargetLatticeDetector::solveLattice(const DarknessFrame& frame) const {
    const ProjectionTables tables = ProjectionTables::of(frame);
    auto score = [&](double angle) {
        double total = 0;
        for (bool alongX : {true, false}) {
            const auto p = projection(frame, tables, angle, alongX);
            if (p.values.size() < 3) continue;
            for (std::size_t i = 0; i + 1 < p.values.size(); ++i) {
                // Squaring rewards sharp steps, which appear when the bins run parallel to the
                // grid lines. A rise of 10 in one step counts 100; smeared over two steps of 5 it
                // counts only 50.
                const double d = p.values[i + 1] - p.values[i];
                total += d * d;
            }
        }
        return total;
    };
    double best = 0, bestScore = -std::numeric_limits<double>::infinity();
    // In degrees: the first pass covers ±6 in steps of 0.5 (25 angles), the second ±0.5 in steps
    // of 0.125 and the third ±0.125 in steps of 0.03125 (9 each).
    double centre = 0, halfRange = 0.10471975511965977, step = 0.008726646259971648;
    for (int pass = 0; pass < 3; ++pass) {
        for (double angle : passAngles(centre, halfRange, step)) {
            const double s = score(angle);
            // The best score carries over between passes, so a finer pass can replace the angle
            // only by beating it.
            if (s > bestScore) {
                bestScore = s;
                best = angle;
            }
        }
        // The next pass searches one old step to either side of the winner, so the result can end
        // slightly beyond the first pass's 6 degrees.
        centre = best;
        halfRange = step;
        step /= 4;
    }
    LatticeSolution solution;
    solution.angleRadians = best;
    // The horizontal fit measures positions along x, which are those of the vertical grid lines;
    // this is why fitAxis names the lines "vertical" in its errors when alongX is true.
    solution.horizontal = fitAxis(frame, best, true);
    solution.vertical = fitAxis(frame, best, false);
    return solution;
}

// MARK: - Comb fit

namespace {

// Both ends of the window are included. The scratch buffer belongs to the caller and is
// overwritten on each call, so its storage can be reused.
double windowMedian(const std::vector<double>& values, std::size_t from, std::size_t to, std::vector<double>& scratch) {
    scratch.assign(values.begin() + static_cast<std::ptrdiff_t>(from), values.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    return VLMCalibrationStatistics::median(scratch);
}

}  // namespace

VLMTargetLatticeDetector::AxisFit VLMTargetLatticeDetector::fitAxis(const DarknessFrame& frame, double angle,
                                                                    bool alongX) const {
    // n cells have n − 1 bars between them, so the bars are numbered 0 to n − 2 throughout.
    const auto n = static_cast<std::int64_t>(alongX ? reference_.gridCols : reference_.gridRows);
    const std::string axis = alongX ? "vertical" : "horizontal";
    const Projection p = projection(frame, angle, alongX);
    const auto count = static_cast<std::int64_t>(p.values.size());
    // Demands more than four bins for each bar; 10 cells need at least 37 bins. Testing n first
    // rules out a grid without bars.
    if (n < 2 || count <= 4 * (n - 1)) throw VLMFiducialDetectionError::latticeNotFound(axis, 0);
    // The pitch if the grid filled the whole projection: 1000 bins and 10 cells give 100. The half
    // window w is then 150 / 2 = 75 bins, so the median spans about one and a half pitches and
    // follows the background as long as bars fill less than half of it.
    const double expectedPitch = static_cast<double>(count) / static_cast<double>(n);
    const std::int64_t w = std::max<std::int64_t>(1, static_cast<std::int64_t>(1.5 * expectedPitch) / 2);

    // Detrend against a running median, keeping only what stands above it.
    std::vector<double> r(static_cast<std::size_t>(count));
    std::vector<double> scratch;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto from = static_cast<std::size_t>(std::max<std::int64_t>(0, i - w));
        const auto to = static_cast<std::size_t>(std::min(count - 1, i + w));
        const double v = p.values[static_cast<std::size_t>(i)] - windowMedian(p.values, from, to, scratch);
        r[static_cast<std::size_t>(i)] = v > 0 ? v : 0;  // NaN fails the test and becomes 0
    }

    // Comb search over pitch and origin.
    const double pitchStep = std::max(0.02, 0.0015 * expectedPitch);
    double bestScore = -std::numeric_limits<double>::infinity(), bestPitch = 0, bestOrigin = 0;
    for (std::int64_t pk = 0;; ++pk) {
        // Tries pitches from 80 to 105 percent of the expected one, mostly smaller because margins
        // around the grid leave it less room. For an expected 100 that is 80 to 105 in steps of
        // 0.15.
        const double q = 0.8 * expectedPitch + static_cast<double>(pk) * pitchStep;
        if (q > 1.05 * expectedPitch) break;
        // The furthest start that keeps the last tooth inside: with 1000 bins, pitch 100 and n =
        // 10 it is 999 − 800 = 199. If it is negative the comb does not fit, and the pitch is
        // skipped.
        const double lastOrigin = static_cast<double>(count - 1) - q * static_cast<double>(n - 2);
        for (std::int64_t ok = 0;; ++ok) {
            const double o = 0.5 * static_cast<double>(ok);
            if (o > lastOrigin) break;
            double total = 0;
            for (std::int64_t k = 0; k <= n - 2; ++k) {
                const auto index = static_cast<std::int64_t>(static_cast<double>(k) * q + o);
                if (index < count) total += r[static_cast<std::size_t>(index)];
            }
            if (total > bestScore) {
                bestScore = total;
                bestPitch = q;
                bestOrigin = o;
            }
        }
    }

    const double m = VLMCalibrationStatistics::median(r);
    const double x = *std::max_element(r.begin(), r.end());
    double strength = 0;
    // Average height under the teeth above the median, as a share of the highest peak. Teeth
    // averaging 30 over a median of 0 with a peak of 50 give 0.6, and a comb that hits only a few
    // peaks scores low.
    if (x > 0) strength = (bestScore / static_cast<double>(n - 1) - m) / x;
    // Written as a negated test so that a NaN strength is rejected too.
    if (!(x > 0 && strength > 0.15)) throw VLMFiducialDetectionError::latticeNotFound(axis, x > 0 ? strength : 0);

    // Refine each bar to the centre of mass of its neighbourhood.
    const std::int64_t halfWindow = std::max<std::int64_t>(2, static_cast<std::int64_t>(0.15 * bestPitch));
    std::vector<double> positions, widths;
    for (std::int64_t k = 0; k <= n - 2; ++k) {
        const auto c = static_cast<std::int64_t>(static_cast<double>(k) * bestPitch + bestOrigin);
        const std::int64_t from = std::max<std::int64_t>(0, c - halfWindow);
        const std::int64_t to = std::min(count - 1, c + halfWindow);
        if (to <= from) continue;
        double mass = 0, weighted = 0, peak = 0;
        for (std::int64_t i = from; i <= to; ++i) {
            const double v = r[static_cast<std::size_t>(i)];
            mass += v;
            weighted += static_cast<double>(i) * v;
            peak = std::max(peak, v);
        }
        // A window without signal has no centre of mass and would divide by zero. The bar is left
        // out, and the count after the loop turns that into an error.
        if (!(mass > 0)) continue;
        // Adding a half turns a bin index into the coordinate of the bin's centre. Values 2, 4, 2
        // in bins 50 to 52 give 51, hence 51.5.
        positions.push_back(weighted / mass + 0.5);
        double wide = 0;
        for (std::int64_t i = from; i <= to; ++i) {
            // Width at half height: for 1, 4, 8, 7, 2 the peak is 8, and three bins reach 4 or
            // more.
            if (r[static_cast<std::size_t>(i)] >= peak / 2) wide += 1;
        }
        widths.push_back(wide);
    }
    // The line fit below uses a bar's place in the list as its grid number, so one missing bar
    // would shift all those after it.
    if (static_cast<std::int64_t>(positions.size()) != n - 1) throw VLMFiducialDetectionError::latticeNotFound(axis, strength);

    // Least-squares line through position against bar number. Positions 10, 20, 31 give sums 3,
    // 61, 5 and 82, so the slope is (246 − 183) / 6 = 10.5 and the intercept (61 − 31.5) / 3 ≈
    // 9.83.
    const double count1 = static_cast<double>(n - 1);
    double sk = 0, sp = 0, skk = 0, skp = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const double kk = static_cast<double>(k);
        sk += kk;
        sp += positions[k];
        skk += kk * kk;
        skp += kk * positions[k];
    }
    const double den = skk * count1 - sk * sk;
    // With a single bar (n = 2) the denominator is 0 and no pitch can be derived.
    if (!(std::abs(den) > 1e-9)) throw VLMFiducialDetectionError::latticeNotFound(axis, strength);
    const double slope = (skp * count1 - sp * sk) / den;
    const double intercept = (sp - sk * slope) / count1;
    double residual = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        residual = std::max(residual, std::abs(positions[k] - (static_cast<double>(k) * slope + intercept)));
    }
    // Judges the worst bar, not the average, so one displaced line is enough to fail. In the
    // example the largest miss is 0.33 against a limit of 0.63, which passes.
    if (residual > 0.06 * slope) throw VLMFiducialDetectionError::pitchNonUniform(residual, 0.06 * slope);

    AxisFit fit;
    // Adding the projection's offset turns a bin position into the rotated coordinate t of the
    // first bar. Origin, pitch and width stay in frame pixels; the frame's scale is not applied
    // here.
    fit.origin = p.offset + intercept;
    fit.pitch = slope;
    fit.barWidth = VLMCalibrationStatistics::median(widths);
    fit.residual = residual;
    fit.strength = strength;
    return fit;
}

}  // namespace scan
