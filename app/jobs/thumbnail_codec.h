// Small-image plumbing of job thumbnails: an area-averaging reducer fed one source row at a time (so a large
// source never needs to be held whole), a JPEG reader that decodes at a reduced DCT scale straight into it,
// and a JPEG writer into memory.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace jobs {

namespace jobthumbs {

// The size a width × height image takes when its longer side is brought down to `maxPixelSize` (never
// enlarged); each side at least 1.
std::pair<int, int> reducedSize(int width, int height, int maxPixelSize);

// Averages a sourceWidth × sourceHeight image down to targetWidth × targetHeight (each output pixel the
// area-weighted mean of the source pixels it covers, colour weighted by alpha). Rows are pushed top to bottom.
class AreaReducer {
public:
    AreaReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);
    // One source row of `sourceWidth` pixels in `format`.
    void pushRow(const std::uint8_t* row, imaging::PixelFormat format);
    // The result as straight-alpha RGBA float, tagged `tag`; fails unless every row was pushed.
    imaging::ImagingResult<imaging::Image> finish(const imaging::ColorTag& tag);

private:
    void flushOutputRow(int outputRow);

    int sourceWidth_, sourceHeight_, targetWidth_, targetHeight_;
    int nextSourceRow_ = 0;
    std::vector<float> sourceRGBA_;     // one source row, RGBA
    std::vector<double> horizontal_;    // one source row reduced across: per output column c·a, c·a, c·a, a
    std::vector<double> accumulators_;  // per output row in progress
    imaging::Image result_;
    bool allocated_ = false;
};

// A JPEG file decoded at the smallest DCT scale (1/8 … 1) that keeps the longer side at least maxPixelSize,
// then averaged down to it; as stored, without the orientation applied. Absent for anything unreadable, for
// damaged data (libjpeg would pad it) and for more pixels than `maximumPixels`.
std::optional<imaging::Image> readReducedJPEG(const std::filesystem::path& path, int maxPixelSize,
                                              std::uint64_t maximumPixels = 4'000'000'000);

// Baseline JPEG of 8-bit RGB rows (packed, width × 3 bytes each) at quality 0 … 100: imaging::encodeJPEG.
std::optional<std::vector<std::uint8_t>> encodeJPEG(const std::uint8_t* rgb, int width, int height, int quality);

}  // namespace jobthumbs

}  // namespace jobs
