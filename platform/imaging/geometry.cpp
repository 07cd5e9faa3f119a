/*
 * Makes new images by copying pixels from computed positions, and blends, paints and averages
 * pixels in views. Flips and turns mostly share remapped, which asks a small map where each
 * destination pixel comes from; blankLike prepares the result with the source's format, tag and
 * resolution. These copies move raw pixel bytes, so values stay exact in any format. Compositing
 * and averaging instead convert each row to float RGBA, which lets the two images of a composite
 * differ in format.
 */
#include "platform/imaging/geometry.h"

#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// swapResolution is for results whose axes are exchanged: an image of 300 × 600 becomes 600 × 300
// after a quarter turn. Callers must fill every pixel themselves.
ImagingResult<Image> blankLike(const Image& image, int width, int height, bool swapResolution) {
    auto result = Image::create(width, height, image.format(), image.colorTag());
    if (!result) return result.error();
    if (auto resolution = image.resolution()) {
        if (swapResolution) std::swap(resolution->x, resolution->y);
        result->setResolution(resolution);
    }
    return result;
}

// Every destination pixel (x, y) copies source pixel source(x, y).
template <typename Map>
ImagingResult<Image> remapped(const Image& image, int width, int height, bool swapResolution, Map source) {
    auto result = blankLike(image, width, height, swapResolution);
    if (!result) return result;
    const std::size_t bpp = static_cast<std::size_t>(image.format().bytesPerPixel());
    Image& out = *result;
    // Tasks get separate ranges of destination rows and only read the source, so they need no
    // locking.
    parallelForRows(height, rowsPerTask(out.rowBytes()), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* row = out.row(y);
            for (int x = 0; x < width; ++x) {
                const auto [sx, sy] = source(x, y);
                std::memcpy(row + static_cast<std::size_t>(x) * bpp, image.row(sy) + static_cast<std::size_t>(sx) * bpp,
                            bpp);
            }
        }
    });
    return result;
}

// What the maps return, column first; remapped unpacks it by position, so the order of the fields
// matters.
struct Point {
    int x;
    int y;
};

}  // namespace

ImagingResult<Image> cropped(const Image& image, const PixelRect& rect) {
    // An empty rectangle is refused as well, and one reaching over the edge fails instead of being
    // clipped.
    if (rect.empty() || !PixelRect{0, 0, image.width(), image.height()}.contains(rect)) {
        return makeError(ImagingErrorCode::invalidArgument, "the crop rectangle is not inside the image");
    }
    auto result = blankLike(image, rect.width, rect.height, false);
    if (!result) return result;
    copyPixels(image.view().subview(rect), result->mutableView());
    return result;
}

ImagingResult<Image> flippedHorizontally(const Image& image) {
    const int w = image.width();
    return remapped(image, w, image.height(), false, [w](int x, int y) { return Point{w - 1 - x, y}; });
}

ImagingResult<Image> flippedVertically(const Image& image) {
    auto result = blankLike(image, image.width(), image.height(), false);
    if (!result) return result;
    const int h = image.height();
    // Pixels keep their order within a row, so whole rows are copied instead of going through
    // remapped pixel by pixel.
    for (int y = 0; y < h; ++y) std::memcpy(result->row(y), image.row(h - 1 - y), image.view().packedRowBytes());
    return result;
}

ImagingResult<Image> rotated90Clockwise(const Image& image) {
    const int h = image.height();
    // The left column, read upwards, becomes the top row. For a 3 × 2 image (h = 2) the result is
    // 2 × 3: its pixel (0, 0) comes from (0, 1), the bottom left, and (1, 0) from (0, 0).
    return remapped(image, h, image.width(), true, [h](int x, int y) { return Point{y, h - 1 - x}; });
}

ImagingResult<Image> rotated90CounterClockwise(const Image& image) {
    const int w = image.width();
    // The right column, read downwards, becomes the top row: destination (0, 0) comes from (w - 1,
    // 0) and (1, 0) from (w - 1, 1).
    return remapped(image, image.height(), w, true, [w](int x, int y) { return Point{w - 1 - y, x}; });
}

ImagingResult<Image> rotated180(const Image& image) {
    const int w = image.width();
    const int h = image.height();
    return remapped(image, w, h, false, [w, h](int x, int y) { return Point{w - 1 - x, h - 1 - y}; });
}

// The image is taken by value, so an orientation that needs no change returns it without
// remapping.
ImagingResult<Image> oriented(Image image, int orientation) {
    const int w = image.width();
    const int h = image.height();
    switch (orientation) {
        case 2: return flippedHorizontally(image);
        case 3: return rotated180(image);
        case 4: return flippedVertically(image);
        // Transposing mirrors along the main diagonal: the top-left pixel stays and rows become
        // columns. The result is h wide and w high, so y runs over the source's columns and x over
        // its rows.
        case 5: return remapped(image, h, w, true, [](int x, int y) { return Point{y, x}; });
        case 6: return rotated90Clockwise(image);
        // This mirrors along the other diagonal: destination (0, 0) takes the bottom-right pixel
        // (w - 1, h - 1).
        case 7: return remapped(image, h, w, true, [w, h](int x, int y) { return Point{w - 1 - y, h - 1 - x}; });
        case 8: return rotated90CounterClockwise(image);
        default: return image;
    }
}

ImagingResult<Image> scaledNearest(const Image& image, int width, int height) {
    if (width <= 0 || height <= 0) return makeError(ImagingErrorCode::invalidArgument, "the scaled size is not positive");
    // The source column depends on x alone, so it is worked out once per column and reused for
    // every row.
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        // The pixel centre (x + ½) is doubled to stay in integers, and long long keeps the product
        // from overflowing int. Scaling a width of 10 to 4 gives 10/8, 30/8, 50/8 and 70/8, so
        // columns 1, 3, 6 and 8.
        columns[static_cast<std::size_t>(x)] = std::min(
            image.width() - 1, static_cast<int>((2 * static_cast<long long>(x) + 1) * image.width() / (2LL * width)));
    }
    const int sourceHeight = image.height();
    return remapped(image, width, height, false, [&](int x, int y) {
        const int sy = std::min(sourceHeight - 1, static_cast<int>((2 * static_cast<long long>(y) + 1) * sourceHeight /
                                                                   (2LL * height)));
        return Point{columns[static_cast<std::size_t>(x)], sy};
    });
}

void compositeSourceOver(const MutableImageView& destination, const ImageView& source, int x, int y) {
    const PixelRect area =
        PixelRect{0, 0, destination.width(), destination.height()}.intersected({x, y, source.width(), source.height()});
    if (area.empty() || source.empty()) return;
    // The area is in destination coordinates, and subtracting (x, y) turns it into source
    // coordinates. With x = -10 the area starts at 0 and the source is read from its column 10.
    const ImageView from = source.subview({area.x - x, area.y - y, area.width, area.height});
    const MutableImageView to = destination.subview(area);
    const int width = area.width;
    parallelForRows(area.height, rowsPerTask(static_cast<std::size_t>(width) * 32), [&](int begin, int end) {
        // The row buffers belong to the task, so tasks running at the same time do not share them.
        std::vector<float> s(static_cast<std::size_t>(width) * 4), d(static_cast<std::size_t>(width) * 4);
        for (int row = begin; row < end; ++row) {
            loadRowRGBA(from.row(row), from.format(), width, s.data());
            loadRowRGBA(to.row(row), to.format(), width, d.data());
            for (int i = 0; i < width; ++i) {
                float* sp = &s[static_cast<std::size_t>(i) * 4];
                float* dp = &d[static_cast<std::size_t>(i) * 4];
                const float sa = sp[3];
                const float da = dp[3];
                const float outA = sa + da * (1 - sa);
                for (int c = 0; c < 3; ++c) {
                    // Both colours are straight, so each is multiplied by its alpha before the
                    // sum, and the sum is divided by the resulting alpha to be straight again.
                    // White at alpha 0.5 over opaque black gives alpha 0.5 + 1 × 0.5 = 1 and
                    // colour 0.5.
                    const float premultiplied = sp[c] * sa + dp[c] * da * (1 - sa);
                    // Where both pixels are fully transparent the colour becomes 0, which avoids
                    // dividing by zero.
                    dp[c] = outA > 0 ? premultiplied / outA : 0;
                }
                dp[3] = outA;
            }
            storeRowRGBA(d.data(), width, to.format(), to.row(row));
        }
    });
}

void fill(const MutableImageView& destination, const PixelRect& rect, const std::array<double, 4>& rgba) {
    const MutableImageView area = destination.subview(rect);
    if (area.empty()) return;
    const int bpp = area.format().bytesPerPixel();
    std::vector<std::uint8_t> pixel(static_cast<std::size_t>(bpp));
    const float color[4] = {static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2]),
                            static_cast<float>(rgba[3])};
    // The colour is converted to the destination's format once and its bytes are then stamped over
    // the area. This replaces pixels, alpha included, and does not blend.
    storeRowRGBA(color, 1, area.format(), pixel.data());
    for (int y = 0; y < area.height(); ++y) {
        std::uint8_t* row = area.row(y);
        for (int x = 0; x < area.width(); ++x) std::memcpy(row + static_cast<std::size_t>(x) * bpp, pixel.data(), pixel.size());
    }
}

std::optional<std::array<double, 4>> areaAverage(const ImageView& image, const PixelRect& rect) {
    const ImageView area = image.subview(rect);
    if (area.empty()) return std::nullopt;
    const int width = area.width();
    std::vector<float> rgba(static_cast<std::size_t>(width) * 4);
    double sums[4] = {0, 0, 0, 0};
    for (int y = 0; y < area.height(); ++y) {
        loadRowRGBA(area.row(y), area.format(), width, rgba.data());
        for (int x = 0; x < width; ++x) {
            const float* p = &rgba[static_cast<std::size_t>(x) * 4];
            // Weighting by alpha keeps the colour hidden in transparent pixels out of the mean.
            // One opaque red pixel beside a fully transparent one gives sums of 1 for red and
            // alpha, so pure red at alpha 1 / 2 = 0.5.
            sums[0] += static_cast<double>(p[0]) * p[3];
            sums[1] += static_cast<double>(p[1]) * p[3];
            sums[2] += static_cast<double>(p[2]) * p[3];
            sums[3] += p[3];
        }
    }
    // Converting the width first makes the product a double, so large areas cannot overflow int.
    const double count = static_cast<double>(width) * area.height();
    std::array<double, 4> mean{0, 0, 0, sums[3] / count};
    if (sums[3] > 0) {
        // Colour is divided by the alpha sum and not by the pixel count, which undoes the
        // weighting and gives straight colour.
        for (int c = 0; c < 3; ++c) mean[static_cast<std::size_t>(c)] = sums[c] / sums[3];
    }
    return mean;
}

}  // namespace imaging
