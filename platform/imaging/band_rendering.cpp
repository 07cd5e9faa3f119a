/*
 * Splits a source's height into bands and walks them top to bottom, polling for cancellation
 * before each. Both renderInBands overloads take their band height from resolvedBandRows. The sink
 * overload passes views of one reused buffer, or of the stored image itself, while the target
 * overload renders straight into the caller's memory. renderImage allocates the target and then
 * uses that second overload. The first error ends the walk and is returned as it is.
 */
#include "platform/imaging/band_rendering.h"

#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/scratch.h"

#include <algorithm>
#include <climits>

namespace imaging {

namespace {

ImagingError cancelledError() { return RenderCancellation::cancelledError(); }

// A missing, zero or negative bandRows falls back to the byte limit. At 10000 pixels of 4 bytes a
// row takes 40000 bytes, so 67108864 / 40000 gives 1677 rows, and a height of 5000 is rendered as
// 1677, 1677 and 1646.
int resolvedBandRows(const BandSource& source, std::optional<int> bandRows) {
    int rows = bandRows && *bandRows > 0
                   ? *bandRows
                   : bandRowsForByteLimit(static_cast<std::size_t>(source.width()) *
                                          static_cast<std::size_t>(source.format().bytesPerPixel()));
    // The inner max keeps the upper bound at 1 or more, because std::clamp is undefined when its
    // bounds cross.
    return std::clamp(rows, 1, std::max(1, source.height()));
}

}  // namespace

int bandRowsForByteLimit(std::size_t rowBytes, std::size_t byteLimit, int minimumRows) {
    // A row of zero bytes is counted as one byte, which avoids dividing by zero.
    const std::size_t rows = rowBytes == 0 ? byteLimit : byteLimit / rowBytes;
    // A negative minimum is raised to 0 before the cast, which would otherwise turn it into a huge
    // row count. The cap is applied in size_t, before narrowing to int.
    return static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(rows, static_cast<std::size_t>(std::max(minimumRows, 0))),
                                                  static_cast<std::size_t>(INT_MAX)));
}

ImagingStatus renderInBands(const BandSource& source, const BandSink& sink, std::optional<int> bandRows) {
    const ScratchScope scratch;  // the bands' temporary rows stay warm from band to band
    if (source.width() <= 0 || source.height() <= 0) {
        return makeError(ImagingErrorCode::invalidArgument, "the image is empty");
    }
    const int rows = resolvedBandRows(source, bandRows);
    // A stored image already has its rows in memory, so the sink gets subviews of it and no band
    // buffer is allocated.
    if (const auto* image = dynamic_cast<const Image*>(&source)) {
        for (int y = 0; y < image->height(); y += rows) {
            if (RenderCancellation::currentIsCancelled()) return cancelledError();
            const int n = std::min(rows, image->height() - y);
            if (auto status = sink(y, image->view().subview({0, y, image->width(), n})); !status) return status;
        }
        return success();
    }
    auto band = Image::create(source.width(), rows, source.format(), source.colorTag());
    if (!band) return band.error();
    for (int y = 0; y < source.height(); y += rows) {
        if (RenderCancellation::currentIsCancelled()) return cancelledError();
        const int n = std::min(rows, source.height() - y);
        // The last band may be shorter than the buffer, so the view is cut to n rows and the sink
        // never sees rows left from the band before.
        const MutableImageView view = band->mutableView().subview({0, 0, source.width(), n});
        if (auto status = source.renderRows(y, n, view); !status) return status;
        if (auto status = sink(y, view); !status) return status;
    }
    return success();
}

ImagingStatus renderInBands(const BandSource& source, const MutableImageView& target, std::optional<int> bandRows,
                            const BandFinisher& afterBand) {
    if (target.empty() || target.width() != source.width() || target.height() != source.height() ||
        !(target.format() == source.format())) {
        return makeError(ImagingErrorCode::invalidArgument, "the target does not match the source");
    }
    const ScratchScope scratch;
    const int rows = resolvedBandRows(source, bandRows);
    for (int y = 0; y < source.height(); y += rows) {
        if (RenderCancellation::currentIsCancelled()) return cancelledError();
        const int n = std::min(rows, source.height() - y);
        const MutableImageView band = target.subview({0, y, source.width(), n});
        if (auto status = source.renderRows(y, n, band); !status) return status;
        // The finisher runs before the next band is rendered. If it fails, the bands finished so
        // far stay in the target.
        if (afterBand) {
            if (auto status = afterBand(y, band); !status) return status;
        }
    }
    return success();
}

ImagingResult<Image> renderImage(const BandSource& source, std::optional<int> bandRows) {
    auto image = Image::create(source.width(), source.height(), source.format(), source.colorTag());
    if (!image) return image.error();
    // The resolution is not among the arguments of create, so it is set separately.
    image->setResolution(source.resolution());
    if (auto status = renderInBands(source, image->mutableView(), bandRows); !status) return status.error();
    return image;
}

}  // namespace imaging
