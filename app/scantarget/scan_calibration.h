// Scan calibration against the white, mid and black patches of a grey scale: the levels-and-gamma correction
// in linear light that maps the measured lightness of the three patches onto their reference lightness, and the
// kernel that applies it to a 16-bit working image.
#pragma once

#include "platform/imaging/image.h"
#include "platform/imaging/image_files.h"
#include "shared/target/scan/scan_image.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scantarget {

// Relative luminance Y (white 1) of a lightness L*: f = (L* + 16) / 116; f³ where f³ > 0.008856, else
// (f − 16/116) / 7.787.
double luminanceOfLightness(double L);

// ln(targetMid) / ln(measuredMid), limited to 0.1 … 5, when both lie strictly between 0 and 1; otherwise 1.
double calibrationGamma(double measuredMid, double targetMid);

// The parameters of the levels kernel, in this order.
struct LevelsParameters {
    double inputBlack = 0;
    double inputWhite = 1;
    double outputBlack = 0;
    double outputWhite = 1;
    double gamma = 1;
    bool operator==(const LevelsParameters&) const = default;
};

struct CalibrationCorrection {
    LevelsParameters levels;
    double measuredMid = 0;  // (Ym − Yb) / (Yw − Yb)
    double targetMid = 0;    // (Tm − Tb) / (Tw − Tb)
};

// The correction for measured and reference L* of the white, mid and black patches.
CalibrationCorrection calibrationCorrection(const std::array<double, 3>& measuredL,
                                            const std::array<double, 3>& referenceL);

// The levels kernel: per colour channel the sRGB encoding is decoded to linear light, levelled
// (n = clamp((c − inputBlack) / (inputWhite − inputBlack), 0, 1), n^gamma, then
// clamp(n × (outputWhite − outputBlack) + outputBlack, 0, 1)) and encoded again; alpha passes unchanged. The
// whole correction of one parameter set is one exact 65,536-entry table, applied to the rows in parallel.
class LevelsKernel {
public:
    // The table of one parameter set: the corrected 16-bit code of every 16-bit code.
    std::vector<std::uint16_t> table(const LevelsParameters& parameters) const;
    // Corrects the image (16-bit RGBA, straight alpha) in place: the working image is a fresh 16-bit copy
    // already, and a second image-sized buffer would cost more than the correction itself. Fails, changing
    // nothing, for other formats, parameters that are not finite and an input black equal to the input white.
    imaging::ImagingStatus operator()(imaging::Image& image, const LevelsParameters& parameters) const;

private:
    friend std::shared_ptr<const LevelsKernel> compileLevelsKernel();
    LevelsKernel() = default;
    // Linear light of every 16-bit sRGB code.
    std::vector<double> decoded_;
};

// Builds the kernel (its decoding table); none only when memory runs out.
std::shared_ptr<const LevelsKernel> compileLevelsKernel();

// ---- saving the corrected scan ----

// PNG when the name's extension, lower-cased, is "png"; TIFF for every other name.
imaging::ImageFileFormat correctedScanFormat(const std::filesystem::path& url);

// Writes the image whole as 16-bit RGBA carrying the sRGB profile, into a temporary file beside the target that
// is renamed over it when complete. On failure, the informative text of the "Could Not Save" alert: the image
// could not be rendered, the file could not be created (nothing can be made in its folder), or it could not be
// written or renamed into place. An existing file is never left half-written.
std::optional<std::string> writeCorrectedScan(const scan::ScanImage& image, const std::filesystem::path& url);

}  // namespace scantarget
