/*
 * Shrinks images to thumbnail size by exact area averaging, one source row at a time.
 * readReducedJPEG opens the file and lets decodeReduced choose a libjpeg scale and push each
 * decoded scanline into an AreaReducer. The reducer spreads a row across the output columns, adds
 * it to the output row in progress and writes that row out once it is complete. Rows have to
 * arrive top to bottom, and finish hands the image over only after the last one. A libjpeg error
 * jumps back into decodeReduced and ends as an empty result.
 */
#include "app/jobs/thumbnail_codec.h"

#include "platform/imaging/jpeg_writer.h"
#include "platform/imaging/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace jobs {

namespace jobthumbs {

// With maxPixelSize 256, 4000 × 3000 gives a scale of 0.064 and the size 256 × 192. maxPixelSize
// must be at least 1, because std::clamp needs a lower bound no greater than the upper one.
std::pair<int, int> reducedSize(int width, int height, int maxPixelSize) {
    const int longer = std::max(width, height);
    if (longer <= maxPixelSize) return {std::max(1, width), std::max(1, height)};
    const double scale = static_cast<double>(maxPixelSize) / longer;
    // The lower bound matters for long, thin images: 10000 × 10 at 256 would round its height of
    // 0.256 to 0.
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, maxPixelSize),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, maxPixelSize)};
}

AreaReducer::AreaReducer(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), targetWidth_(targetWidth), targetHeight_(targetHeight) {
    // On a bad size or a failed allocation allocated_ stays false; pushRow then ignores its rows
    // and finish reports invalidArgument.
    if (sourceWidth_ <= 0 || sourceHeight_ <= 0 || targetWidth_ <= 0 || targetHeight_ <= 0) return;
    auto created = imaging::Image::create(targetWidth_, targetHeight_, imaging::PixelFormat::rgbaF());
    if (!created) return;
    result_ = std::move(*created);
    sourceRGBA_.resize(static_cast<std::size_t>(sourceWidth_) * 4);
    horizontal_.resize(static_cast<std::size_t>(targetWidth_) * 4);
    accumulators_.assign(static_cast<std::size_t>(targetWidth_) * 4, 0.0);
    allocated_ = true;
}

namespace {

// Splits source cell i of a line of `sourceCount` cells over the `targetCount` cells of the same line, exactly:
// in units where a source cell is targetCount long and a target cell sourceCount long. Calls visit(target
// cell, overlap length).
template <class Visit>
void splitCell(std::int64_t i, std::int64_t sourceCount, std::int64_t targetCount, Visit&& visit) {
    // Reducing 5 cells to 2, source cell 2 spans units 4 to 6 and target cells are 5 long, so it
    // gives 1 unit to cell 0 and 1 to cell 1. Integer units leave no rounding gaps.
    std::int64_t start = i * targetCount;
    const std::int64_t end = start + targetCount;
    while (start < end) {
        const std::int64_t cell = std::min(start / sourceCount, targetCount - 1);
        const std::int64_t stop = std::min(end, (cell + 1) * sourceCount);
        visit(cell, stop - start);
        start = stop;
    }
}

}  // namespace

void AreaReducer::pushRow(const std::uint8_t* row, imaging::PixelFormat format) {
    if (!allocated_ || nextSourceRow_ >= sourceHeight_) return;
    imaging::loadRowRGBA(row, format, sourceWidth_, sourceRGBA_.data());

    // The columns below are sums, so the previous row's values have to be cleared first.
    std::fill(horizontal_.begin(), horizontal_.end(), 0.0);
    for (int x = 0; x < sourceWidth_; ++x) {
        const float* p = &sourceRGBA_[static_cast<std::size_t>(x) * 4];
        const double a = p[3];
        splitCell(x, sourceWidth_, targetWidth_, [&](std::int64_t column, std::int64_t length) {
            double* h = &horizontal_[static_cast<std::size_t>(column) * 4];
            // Weighting colour by alpha keeps the colour of transparent pixels from bleeding into
            // the average.
            const double w = static_cast<double>(length) * a;
            h[0] += p[0] * w;
            h[1] += p[1] * w;
            h[2] += p[2] * w;
            h[3] += w;
        });
    }

    // All output rows share one accumulator, so a finished row must be flushed before the next
    // piece is added. For 5 rows reduced to 2, source row 2 adds 1 unit to output row 0, reaches 6
    // ≥ 5 and flushes it, then adds its other unit to row 1.
    splitCell(nextSourceRow_, sourceHeight_, targetHeight_, [&](std::int64_t outputRow, std::int64_t length) {
        const double w = static_cast<double>(length);
        for (std::size_t i = 0; i < accumulators_.size(); ++i) accumulators_[i] += horizontal_[i] * w;
        // The output row is complete once the source reaches its lower edge.
        const std::int64_t reached = static_cast<std::int64_t>(nextSourceRow_ + 1) * targetHeight_;
        if (reached >= (outputRow + 1) * static_cast<std::int64_t>(sourceHeight_))
            flushOutputRow(static_cast<int>(outputRow));
    });
    ++nextSourceRow_;
}

void AreaReducer::flushOutputRow(int outputRow) {
    // One output pixel is sourceWidth × sourceHeight units of area; colour is weighted by alpha.
    const double area = static_cast<double>(sourceWidth_) * static_cast<double>(sourceHeight_);
    float* out = result_.rowAs<float>(outputRow);
    for (int x = 0; x < targetWidth_; ++x) {
        const double* acc = &accumulators_[static_cast<std::size_t>(x) * 4];
        const double alphaSum = acc[3];
        // Dividing by the alpha sum undoes the weighting: an opaque red pixel averaged with a
        // transparent one stays full red at alpha 0.5. A fully transparent area becomes black
        // instead of dividing by zero.
        for (int c = 0; c < 3; ++c) out[x * 4 + c] = alphaSum > 0 ? static_cast<float>(acc[c] / alphaSum) : 0.0f;
        out[x * 4 + 3] = static_cast<float>(std::clamp(alphaSum / area, 0.0, 1.0));
    }
    std::fill(accumulators_.begin(), accumulators_.end(), 0.0);
}

imaging::ImagingResult<imaging::Image> AreaReducer::finish(const imaging::ColorTag& tag) {
    if (!allocated_) return imaging::ImagingError{imaging::ImagingErrorCode::invalidArgument, "nothing to reduce"};
    if (nextSourceRow_ != sourceHeight_)
        return imaging::ImagingError{imaging::ImagingErrorCode::corruptData, "the image ended early"};
    result_.setColorTag(tag);
    // The image is moved out below, so later calls to pushRow or finish must not touch it; each
    // reducer gives one result.
    allocated_ = false;
    return std::move(result_);
}

namespace {

struct JPEGErrorManager {
    // Has to stay the first member: the callbacks cast libjpeg's pointer to this base back to the
    // whole JPEGErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    bool damaged = false;  // a warning: truncated or corrupt data that libjpeg would pad or skip
};

void jumpOnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
    // libjpeg requires that error_exit does not return, so control goes back to the setjmp in
    // decodeReduced.
    std::longjmp(manager->jump, 1);
}

// Warnings (level −1) mean damaged data: the reader refuses the file instead of showing a padded picture.
void noteWarning(j_common_ptr info, int level) {
    if (level < 0) reinterpret_cast<JPEGErrorManager*>(info->err)->damaged = true;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Decodes into the reducer; kept free of objects with destructors, because libjpeg errors long-jump out.
bool decodeReduced(std::FILE* file, int maxPixelSize, std::uint64_t maximumPixels,
                   std::unique_ptr<AreaReducer>& reducer, std::vector<std::uint8_t>& row,
                   std::vector<std::uint8_t>& rgb) {
    jpeg_decompress_struct info{};
    JPEGErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpOnError;
    errors.base.emit_message = noteWarning;
    // Set before the first libjpeg call that can fail. The reducer and both buffers belong to the
    // caller, so they outlive the jump and are freed there.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Tested on the header alone, before jpeg_start_decompress allocates its working memory.
    if (static_cast<std::uint64_t>(info.image_width) * info.image_height > maximumPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Progressive files keep every coefficient of the whole image whatever the output scale; a bound keeps a
    // forged header from asking for gigabytes.
    info.mem->max_memory_to_use = 1L << 30;
    // libjpeg does not convert CMYK or YCCK to RGB, so those arrive as four channels and are
    // converted in the loop below.
    info.out_color_space =
        (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) ? JCS_CMYK : JCS_RGB;
    const unsigned longer = std::max(info.image_width, info.image_height);
    unsigned denominator = 8;
    // For a longer side of 1500 and maxPixelSize 256, 1/8 gives 188, which is too small, and 1/4
    // gives 375, so the denominator is 4. Stopping at or above the target leaves the final step to
    // the reducer; a smaller source ends at 1.
    while (denominator > 1 && (longer + denominator - 1) / denominator < static_cast<unsigned>(maxPixelSize))
        denominator /= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    const int components = info.output_components;
    const auto [targetWidth, targetHeight] = reducedSize(width, height, maxPixelSize);
    reducer = std::make_unique<AreaReducer>(width, height, targetWidth, targetHeight);
    // At least three bytes per pixel, because pushRow reads the row as rgb8.
    row.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(components, 3)));
    rgb.resize(static_cast<std::size_t>(width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (components == 4) {
            // Adobe CMYK JPEGs store inverted ink amounts: each channel already holds 255 − ink.
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = &row[static_cast<std::size_t>(x) * 4];
                // Multiplying by the inverted black channel darkens each colour: 200 with 128
                // gives 200 · 128 / 255 = 100.
                for (int c = 0; c < 3; ++c)
                    rgb[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>(p[c] * p[3] / 255);
            }
            reducer->pushRow(rgb.data(), imaging::PixelFormat::rgb8());
        } else {
            reducer->pushRow(row.data(), imaging::PixelFormat::rgb8());
        }
    }
    // Destroying without finishing drops the rest of the file. jpeg_finish_decompress may still
    // read on to the end marker and warn, which is why the flag is tested again in the return
    // value.
    if (errors.damaged) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !errors.damaged;
}

}  // namespace

std::optional<imaging::Image> readReducedJPEG(const std::filesystem::path& path, int maxPixelSize,
                                              std::uint64_t maximumPixels) {
    if (maxPixelSize <= 0) return std::nullopt;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::unique_ptr<AreaReducer> reducer;
    std::vector<std::uint8_t> row, rgb;
    // The file closes on each return path through its unique_ptr, after decodeReduced has
    // destroyed the decompressor that reads from it.
    if (!decodeReduced(file.get(), maxPixelSize, maximumPixels, reducer, row, rgb) || !reducer) return std::nullopt;
    auto image = reducer->finish(imaging::ColorTag::sRGB());
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::optional<std::vector<std::uint8_t>> encodeJPEG(const std::uint8_t* rgb, int width, int height, int quality) {
    return imaging::encodeJPEG(rgb, width, height, quality);
}

}  // namespace jobthumbs

}  // namespace jobs
