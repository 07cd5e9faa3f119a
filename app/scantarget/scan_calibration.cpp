/*
 * Turns the measured and reference lightness of three patches into levels and a gamma, applies
 * them to a 16-bit image through a lookup table, and saves an image as PNG or TIFF.
 * calibrationCorrection() yields the parameters that LevelsKernel takes; the kernel has to come
 * from compileLevelsKernel(), which fills the decoding table its other methods read. That table
 * does not change afterwards, and each run builds its own correction table from it. Saving does
 * not involve the kernel and reports failure as text for the user.
 */
#include "app/scantarget/scan_calibration.h"

#include "app/scantarget/working_image.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "shared/target/scan/scan_image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>

#include <stdlib.h>
#include <unistd.h>

using namespace scan;

namespace scantarget {

// The linear branch serves the darkest values, below about L* 8. L* 50 gives f ≈ 0.569 and Y ≈
// 0.184; L* 0 gives a cube of about 0.0026, under the limit, so the linear branch returns 0.
double luminanceOfLightness(double L) {
    const double f = (L + 16) / 116;
    const double cube = f * f * f;
    return cube > 0.008856 ? cube : (f - 16.0 / 116) / 7.787;
}

// Solves measuredMid^gamma = targetMid: 0.25 and 0.5 give gamma 0.5. The negated comparisons also
// catch NaN, which would slip through plain out-of-range tests.
double calibrationGamma(double measuredMid, double targetMid) {
    if (!(measuredMid > 0 && measuredMid < 1) || !(targetMid > 0 && targetMid < 1)) return 1;
    const double gamma = std::log(targetMid) / std::log(measuredMid);
    return std::max(std::min(gamma, 5.0), 0.1);
}

CalibrationCorrection calibrationCorrection(const std::array<double, 3>& measuredL,
                                            const std::array<double, 3>& referenceL) {
    const double Yw = luminanceOfLightness(measuredL[0]), Ym = luminanceOfLightness(measuredL[1]);
    const double Yb = luminanceOfLightness(measuredL[2]);
    const double Tw = luminanceOfLightness(referenceL[0]), Tm = luminanceOfLightness(referenceL[1]);
    const double Tb = luminanceOfLightness(referenceL[2]);
    CalibrationCorrection correction;
    correction.measuredMid = (Ym - Yb) / (Yw - Yb);
    correction.targetMid = (Tm - Tb) / (Tw - Tb);
    // If measured white equals measured black, the division above gives infinity or NaN, gamma
    // falls back to 1, and LevelsKernel later refuses the levels because they have no input range.
    correction.levels = {Yb, Yw, Tb, Tw, calibrationGamma(correction.measuredMid, correction.targetMid)};
    return correction;
}

std::shared_ptr<const LevelsKernel> compileLevelsKernel() {
    try {
        std::shared_ptr<LevelsKernel> kernel(new LevelsKernel());
        kernel->decoded_.resize(65536);
        for (std::size_t code = 0; code < kernel->decoded_.size(); ++code)
            kernel->decoded_[code] = ScanImaging::decodeSRGB(static_cast<double>(code) / 65535.0);
        return kernel;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::vector<std::uint16_t> LevelsKernel::table(const LevelsParameters& p) const {
    std::vector<std::uint16_t> table(decoded_.size());
    const double range = p.inputWhite - p.inputBlack;
    for (std::size_t code = 0; code < decoded_.size(); ++code) {
        // Clamping before the power keeps its base from going negative, which would give NaN for a
        // fractional gamma. Since 0 and 1 are unchanged by a positive gamma, it moves the
        // mid-tones while black and white stay on their targets.
        double n = std::clamp((decoded_[code] - p.inputBlack) / range, 0.0, 1.0);
        n = std::pow(n, p.gamma);
        const double result = std::clamp(n * (p.outputWhite - p.outputBlack) + p.outputBlack, 0.0, 1.0);
        table[code] = imaging::quantize16(ScanImaging::encodeSRGB(result));
    }
    return table;
}

imaging::ImagingStatus LevelsKernel::operator()(imaging::Image& image, const LevelsParameters& p) const {
    if (image.format() != imaging::PixelFormat::rgba16())
        return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "the levels need straight 16-bit RGBA");
    // NaN compares unequal to everything, so the equality test below would let it pass.
    for (double v : {p.inputBlack, p.inputWhite, p.outputBlack, p.outputWhite, p.gamma})
        if (!std::isfinite(v))
            return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "the levels are not finite");
    if (p.inputWhite == p.inputBlack)
        return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "the levels have no input range");
    // The table is complete before the first pixel is touched, so running out of memory leaves the
    // image unchanged.
    std::vector<std::uint16_t> lut;
    try {
        lut = table(p);
    } catch (const std::bad_alloc&) {
        return imaging::makeError(imaging::ImagingErrorCode::outOfMemory, "no memory for the levels table");
    }
    const std::size_t samples = static_cast<std::size_t>(image.width()) * 4;
    const std::uint16_t* map = lut.data();
    imaging::parallelForRows(image.height(), imaging::rowsPerTask(image.rowBytes()), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint16_t* row = image.rowAs<std::uint16_t>(y);
            for (std::size_t i = 0; i < samples; i += 4) {
                row[i] = map[row[i]];
                row[i + 1] = map[row[i + 1]];
                row[i + 2] = map[row[i + 2]];
            }
        }
    });
    return imaging::success();
}

// ---- saving the corrected scan ----

imaging::ImageFileFormat correctedScanFormat(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    // extension() keeps the dot, so "Scan.PNG" is compared as ".png". The unsigned char parameter
    // matters because std::tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png" ? imaging::ImageFileFormat::png : imaging::ImageFileFormat::tiff;
}

namespace {

// Whether a new file can be made in the target's folder at all: a read-only or missing folder cannot take one.
bool fileCanBeCreatedBeside(const std::filesystem::path& url) {
    const std::filesystem::path folder = url.has_parent_path() ? url.parent_path() : std::filesystem::path(".");
    // mkstemp overwrites the six X's in this string, so afterwards it holds the name to unlink.
    std::string probe = (folder / ("." + url.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

// An empty result means success; a string is the failure message.
std::optional<std::string> writeCorrectedScan(const ScanImage& image, const std::filesystem::path& url) {
    auto pixels = renderRGBA16(image, imaging::AlphaMode::straight);
    if (!pixels) return std::string("The corrected image could not be rendered.");
    pixels->setColorTag(ScanColorSpaces::workingTag());
    const std::string name = url.filename().string();
    // Probing first lets a folder that takes no files be reported differently from a write that
    // fails later.
    if (!fileCanBeCreatedBeside(url)) return name + " could not be created.";
    const imaging::ImagingStatus written = correctedScanFormat(url) == imaging::ImageFileFormat::png
                                               ? imaging::writePNG(url, *pixels)
                                               : imaging::writeTIFF(url, *pixels);
    if (!written) return name + " could not be written.";
    return std::nullopt;
}

}  // namespace scantarget
