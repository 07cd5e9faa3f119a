/*
 * Paints the flat target, warps it into a frame and puts it through a simple camera model, while
 * computing where the corner cells truly land. Rendering and the true fiducials use the same
 * homography, so the picture and its expected answer agree only while both keep to its edge-based
 * coordinates. Exposure, glare and blur act on linear light; noise is added after encoding, and
 * clipping comes last. A seeded generator makes each picture repeatable.
 */
#include "synthetic_target.h"

#include "shared/target/built_in_calibration_target.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace scan;
using namespace target;

namespace synthetic {

namespace {

cv::Matx33d matrix(const std::array<double, 9>& h) {
    return cv::Matx33d(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]);
}

// Scales the matrix so that its last element is 1, which requires that element to be non-zero.
std::array<double, 9> array(const cv::Matx33d& m) {
    const double n = m(2, 2);
    return {m(0, 0) / n, m(0, 1) / n, m(0, 2) / n, m(1, 0) / n, m(1, 1) / n, m(1, 2) / n,
            m(2, 0) / n, m(2, 1) / n, 1.0};
}

std::array<double, 2> apply(const std::array<double, 9>& h, double x, double y) {
    const double w = h[6] * x + h[7] * y + h[8];
    return {(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
}

// The sRGB curve through tables of 16,385 steps (linear between steps): fine enough for test pictures and fast
// enough for hundreds of them in a debug build.
struct CurveTables {
    static constexpr int steps = 16384;
    std::vector<float> decode, encode;
    CurveTables() : decode(steps + 1), encode(steps + 1) {
        for (int i = 0; i <= steps; ++i) {
            const double c = static_cast<double>(i) / steps;
            decode[static_cast<std::size_t>(i)] =
                static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
            encode[static_cast<std::size_t>(i)] =
                static_cast<float>(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
        }
    }
    // Values outside 0 to 1 are clamped. The index stops at steps - 1 because the next entry is
    // read too: v = 1 gives i = 16383 and t = 1, which takes the last entry alone.
    static float look(const std::vector<float>& table, float v) {
        const float c = std::fmin(std::fmax(v, 0.0f), 1.0f) * steps;
        const int i = std::min(static_cast<int>(c), steps - 1);
        const float t = c - static_cast<float>(i);
        return table[static_cast<std::size_t>(i)] * (1 - t) + table[static_cast<std::size_t>(i) + 1] * t;
    }
};

const CurveTables& curves() {
    // Built once, on first use, and shared by every later lookup.
    static const CurveTables tables;
    return tables;
}

float decode(float v) { return CurveTables::look(curves().decode, v); }
// Beyond 1 (light above saturation, before the sensor clips) the curve is extended.
float encode(float v) { return v > 1 ? 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f : CurveTables::look(curves().encode, v); }

cv::Mat1f paintFlat(const FlatTarget& flat) {
    cv::Mat1f image(flat.size(), flat.size(), static_cast<float>(printedValue(255)));
    const auto& values = VLMCalTargetV1::deviceValuesRowMajor();
    for (int r = 0; r < 18; ++r) {
        for (int c = 0; c < 18; ++c) {
            image(cv::Rect(flat.margin + c * flat.pitch, flat.margin + r * flat.pitch, flat.pitch, flat.pitch))
                .setTo(static_cast<float>(printedValue(values[static_cast<std::size_t>(r * 18 + c)])));
        }
    }
    // Bars are painted over the finished patches, so they must come second. With the default
    // sizes, k = 1 starts at 40 + 60 - 7 = 93 and covers the last 7 pixels of the first cell.
    // Stopping at 17 leaves the last row and column without one.
    const int grid = 18 * flat.pitch;
    for (int k = 1; k < 18; ++k) {
        const int at = flat.margin + k * flat.pitch - flat.bar;
        image(cv::Rect(at, flat.margin, flat.bar, grid)).setTo(static_cast<float>(barValue));
        image(cv::Rect(flat.margin, at, grid, flat.bar)).setTo(static_cast<float>(barValue));
    }
    return image;
}

}  // namespace

// Ink 0 gives 0.08 and paper 255 gives 0.92, so every patch is lighter than the bars at 0.03 and
// paper stays below full scale before exposure.
double printedValue(std::int64_t dv8) { return 0.08 + 0.84 * static_cast<double>(dv8) / 255.0; }

std::array<double, 9> homographyFromCorners(const std::array<std::array<double, 2>, 4>& from,
                                            const std::array<std::array<double, 2>, 4>& to) {
    // OpenCV takes float corners here, so positions are rounded to about 6e-5 pixels near 1000.
    // Both lists must name the corners in the same order.
    cv::Point2f a[4], b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = {static_cast<float>(from[static_cast<std::size_t>(i)][0]), static_cast<float>(from[static_cast<std::size_t>(i)][1])};
        b[i] = {static_cast<float>(to[static_cast<std::size_t>(i)][0]), static_cast<float>(to[static_cast<std::size_t>(i)][1])};
    }
    return array(cv::Matx33d(cv::getPerspectiveTransform(a, b)));
}

std::array<double, 9> similarity(const FlatTarget& flat, double scale, double degrees, double cx, double cy) {
    const double half = flat.size() / 2.0;
    const double t = degrees * M_PI / 180;
    // Counter-clockwise as seen means clockwise in y-down coordinates: y' = −sin·x + cos·y … with y down.
    const double c = std::cos(t) * scale, s = std::sin(t) * scale;
    const cv::Matx33d toCentre(1, 0, -half, 0, 1, -half, 0, 0, 1);
    // With 90 degrees and scale 1, the point (1, 0) right of the centre goes to (0, -1), which is
    // above it when y points down.
    const cv::Matx33d turn(c, s, 0, -s, c, 0, 0, 0, 1);
    const cv::Matx33d place(1, 0, cx, 0, 1, cy, 0, 0, 1);
    return array(place * turn * toCentre);
}

imaging::Image render(const FlatTarget& flat, const Distortion& d, bool clean) {
    const cv::Mat1f sheet = paintFlat(flat);
    // The background is drawn from this generator before any noise, so a clean render with the
    // same seed has the same background as the noisy one.
    cv::RNG rng(d.seed);
    cv::Mat1f frame(d.height, d.width, static_cast<float>(printedValue(255)));
    if (d.texturedBackground) {
        cv::Mat1f coarse(12, 12);
        rng.fill(coarse, cv::RNG::UNIFORM, 0.15, 0.45);
        cv::resize(coarse, frame, frame.size(), 0, 0, cv::INTER_CUBIC);
        cv::Mat1f grain(d.height, d.width);
        rng.fill(grain, cv::RNG::NORMAL, 0.0, 0.05);
        cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.5);
        frame += grain;
    }
    // OpenCV puts pixel centres at whole numbers; the homography is in edge-based coordinates.
    const cv::Matx33d shiftIn(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1), shiftOut(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1);
    // Read from the right: a pixel index becomes an edge-based position, is mapped, and becomes an
    // index again. Without both shifts a scaled or turned picture would sit up to a fraction of a
    // pixel away from the true fiducials.
    const cv::Matx33d h = shiftOut * matrix(d.homography) * shiftIn;
    // The transparent border leaves pixels outside the sheet untouched, so the lid or background
    // must already be in the frame.
    cv::warpPerspective(sheet, frame, cv::Mat(h), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    const float gain = static_cast<float>(std::pow(2.0, d.exposureEV));
    for (int y = 0; y < frame.rows; ++y) {
        float* row = frame[y];
        for (int x = 0; x < frame.cols; ++x) {
            float v = decode(row[x]) * gain;
            // Glare is added after the gain, so exposure doesn't change its strength. The third
            // value is the spread of a Gaussian: at that distance about 61 % of the strength
            // remains.
            if (d.glare) {
                const double dx = x + 0.5 - (*d.glare)[0], dy = y + 0.5 - (*d.glare)[1], r = (*d.glare)[2];
                v += static_cast<float>((*d.glare)[3] * std::exp(-(dx * dx + dy * dy) / (2 * r * r)));
            }
            // Clipping happens at the sensor, after blur and noise: light above saturation stays above it.
            row[x] = v;
        }
    }
    if (!clean && d.blurSigma > 0) cv::GaussianBlur(frame, frame, cv::Size(0, 0), d.blurSigma);
    cv::Mat1f noise;
    // The noise matrix stays empty for a clean picture, and the loop below tests for that. There
    // is one draw per pixel, shared by all three channels, so the picture stays neutral grey.
    if (!clean && d.noiseSigma > 0) {
        noise.create(frame.size());
        rng.fill(noise, cv::RNG::NORMAL, 0.0, d.noiseSigma);
    }
    auto image = imaging::Image::create(d.width, d.height, imaging::PixelFormat::rgb16());
    for (int y = 0; y < frame.rows; ++y) {
        const float* row = frame[y];
        auto* out = image->rowAs<std::uint16_t>(y);
        for (int x = 0; x < frame.cols; ++x) {
            // Light of 2 encodes to about 1.35 here, and noise is added before the clamp two lines
            // on. Overexposed paper therefore stays at full scale instead of turning grainy.
            float v = encode(row[x]);
            if (!noise.empty()) v += noise(y, x);
            const auto code = static_cast<std::uint16_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535.0f));
            out[x * 3] = out[x * 3 + 1] = out[x * 3 + 2] = code;
        }
    }
    return std::move(*image);
}

VLMFiducialQuad trueFiducials(const FlatTarget& flat, const Distortion& d) {
    auto point = [&](int row, int col) {
        const auto c = flat.cellCentre(row, col);
        const auto p = apply(d.homography, c[0], c[1]);
        // The homography works with y down and scan points with y up, hence the flip by the frame
        // height.
        return ScanPoint{p[0], d.height - p[1]};
    };
    // The order follows the sheet, not the picture: after a half turn the first point lies at the
    // lower right. A detector that gets the rotation wrong therefore misses these points.
    return {point(0, 0), point(0, 17), point(17, 17), point(17, 0)};
}

ScanImageRef scan(imaging::Image image, ScanPoint origin) { return ScanImage::make(std::move(image), origin); }

}  // namespace synthetic
