/*
 * Resizes, straightens and warps images and finds rectangles in them, with OpenCV working directly
 * on the images' own memory. Each operation that makes an image allocates the result first and
 * wraps it in a cv::Mat header, so OpenCV writes into it without a copy. This holds only while
 * size and type match what OpenCV is asked for; otherwise it would allocate a buffer of its own
 * and leave the result blank. The thread count is brought up to date before the OpenCV work, and
 * cv::Exception is caught and returned as an ImagingError.
 */
#include "platform/imaging/opencv_operations.h"

#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <optional>

namespace imaging {

namespace {

// OpenCV sizes its own pool by the machine; its loops use as many threads as the project's pixel loops do (the
// cores this process may run on, or the count the user set), so neither time-slices the other's workers.
void followImagingThreadCount() {
    // Shared by all threads of the process. The exchange makes setNumThreads run only when the
    // wanted count differs from the one last applied.
    static std::atomic<int> applied{0};
    const int wanted = imagingThreadCount();
    if (applied.exchange(wanted) != wanted) cv::setNumThreads(wanted);
}

// Any sample type other than u8 and u16 is treated as 32-bit float.
int matType(PixelFormat format) {
    const int depth = format.sampleType == SampleType::u8 ? CV_8U : format.sampleType == SampleType::u16 ? CV_16U : CV_32F;
    return CV_MAKETYPE(depth, format.channels());
}

// Copies no pixels, so the viewed memory must outlive the Mat. cv::Mat has no const form, hence
// the cast: use this header only as an input.
cv::Mat header(const ImageView& view) {
    return cv::Mat(view.height(), view.width(), matType(view.format()), const_cast<std::uint8_t*>(view.data()),
                   view.rowBytes());
}

// Passing rowBytes as the step lets OpenCV skip any padding at the row ends.
cv::Mat header(const MutableImageView& view) {
    return cv::Mat(view.height(), view.width(), matType(view.format()), view.data(), view.rowBytes());
}

ImagingError openCVError(const cv::Exception& error) {
    return makeError(ImagingErrorCode::invalidArgument, std::string("OpenCV: ") + error.what());
}

// Keeps format, colour tag and resolution; the resolution is carried over as it is, whatever the
// new size.
ImagingResult<Image> blankLike(const Image& image, int width, int height) {
    if (width <= 0 || height <= 0) return makeError(ImagingErrorCode::invalidArgument, "the target size is not positive");
    auto result = Image::create(width, height, image.format(), image.colorTag());
    if (result) result->setResolution(image.resolution());
    return result;
}

// The angle comes from the dot product of the two sides: from (0, 0) to (10, 0) and (0, 10) it is
// 90. Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp. A side of
// no length gives 0.
double cornerAngleDegrees(const cv::Point& a, const cv::Point& corner, const cv::Point& b) {
    const double ux = a.x - corner.x, uy = a.y - corner.y, vx = b.x - corner.x, vy = b.y - corner.y;
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    if (lengths == 0) return 0;
    return std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0)) * 180.0 / M_PI;
}

// Orders four corners as top-left, top-right, bottom-right, bottom-left.
std::array<PointD, 4> orderedCorners(const std::vector<cv::Point>& quad) {
    std::array<PointD, 4> points;
    for (std::size_t i = 0; i < 4; ++i) points[i] = {double(quad[i].x), double(quad[i].y)};
    std::array<PointD, 4> out;
    // Returns the point with the lowest score; the negated scores below therefore pick a maximum.
    // With y down, (10, 10), (110, 20), (100, 90), (5, 80) have sums 20, 130, 190, 85 and
    // differences 0, 90, 10, −75, so they come out in just that order.
    auto pick = [&](auto score) {
        return *std::min_element(points.begin(), points.end(),
                                 [&](const PointD& a, const PointD& b) { return score(a) < score(b); });
    };
    out[0] = pick([](const PointD& p) { return p.x + p.y; });
    out[1] = pick([](const PointD& p) { return -(p.x - p.y); });
    out[2] = pick([](const PointD& p) { return -(p.x + p.y); });
    out[3] = pick([](const PointD& p) { return p.x - p.y; });
    return out;
}

}  // namespace

ImagingResult<Image> scaledLanczos(const Image& image, int width, int height) {
    auto result = blankLike(image, width, height);
    if (!result) return result;
    followImagingThreadCount();
    try {
        cv::Mat target = header(result->mutableView());
        // The zero factors make OpenCV derive the scale from the two sizes.
        cv::resize(header(image.view()), target, target.size(), 0, 0, cv::INTER_LANCZOS4);
    } catch (const cv::Exception& error) {
        return openCVError(error);
    }
    return result;
}

// The corners must come as top-left, top-right, bottom-right, bottom-left, the order in which they
// are paired with the result's corners.
ImagingResult<Image> perspectiveCorrected(const Image& image, const std::array<PointD, 4>& corners, int width,
                                          int height) {
    auto result = blankLike(image, width, height);
    if (!result) return result;
    followImagingThreadCount();
    try {
        // Pixel centres: OpenCV puts pixel (0, 0)'s centre at 0, we at 0.5.
        const cv::Point2f from[4] = {
            {float(corners[0].x - 0.5), float(corners[0].y - 0.5)}, {float(corners[1].x - 0.5), float(corners[1].y - 0.5)},
            {float(corners[2].x - 0.5), float(corners[2].y - 0.5)}, {float(corners[3].x - 0.5), float(corners[3].y - 0.5)}};
        // The outer edges of the result, not its corner pixels' centres: a width of 100 runs from
        // −0.5 to 99.5.
        const cv::Point2f to[4] = {{-0.5f, -0.5f},
                                   {float(width) - 0.5f, -0.5f},
                                   {float(width) - 0.5f, float(height) - 0.5f},
                                   {-0.5f, float(height) - 0.5f}};
        const cv::Mat transform = cv::getPerspectiveTransform(from, to);
        cv::Mat target = header(result->mutableView());
        // The transform leads from source to result, and without WARP_INVERSE_MAP OpenCV inverts
        // it itself. Places outside the source become 0 in every channel, alpha included.
        cv::warpPerspective(header(image.view()), target, transform, target.size(), cv::INTER_LINEAR,
                            cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } catch (const cv::Exception& error) {
        return openCVError(error);
    }
    return result;
}

namespace {

using Matrix3 = std::array<double, 9>;

// Row-major a · b: applied to a point, the product does `b` first and then `a`.
Matrix3 multiplied(const Matrix3& a, const Matrix3& b) {
    Matrix3 product{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) product[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return product;
}

// Divides the adjugate by the determinant, which is expanded along the first row. There is no
// tolerance for nearly singular matrices.
std::optional<Matrix3> inverted(const Matrix3& m) {
    const Matrix3 adjugate{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
                           m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
                           m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double determinant = m[0] * adjugate[0] + m[1] * adjugate[3] + m[2] * adjugate[6];
    if (!std::isfinite(determinant) || determinant == 0) return std::nullopt;
    Matrix3 inverse;
    for (int i = 0; i < 9; ++i) inverse[i] = adjugate[i] / determinant;
    // A tiny determinant can still overflow the quotients.
    for (double v : inverse)
        if (!std::isfinite(v)) return std::nullopt;
    return inverse;
}

// From OpenCV's pixel grid of an image placed in a y-up plane (column and row numbers, y down, pixel centres on
// whole numbers) into that plane.
Matrix3 gridToPlane(PointD origin, int height) {
    // With origin (0, 0) and height 100, column 0 of row 0 lands at (0.5, 99.5) and row 99 at y =
    // 0.5.
    return {1, 0, origin.x + 0.5, 0, -1, origin.y + height - 0.5, 0, 0, 1};
}

}  // namespace

// Projects the image's corners to find the area it will cover, allocates a result on whole plane
// units, then samples the source backwards from each result pixel. The returned position is the
// result's lower left corner in the y-up plane.
ImagingResult<PlacedImage> warpedByProjectiveMap(const Image& image, PointD origin, const ProjectiveMatrix& map,
                                                 std::uint64_t maximumPixels) {
    if (image.empty()) return makeError(ImagingErrorCode::invalidArgument, "the image is empty");
    constexpr int openCVLimit = 32767;
    if (image.width() >= openCVLimit || image.height() >= openCVLimit)
        return makeError(ImagingErrorCode::tooLarge, "the image is too large to be warped");
    for (double v : map)
        if (!std::isfinite(v)) return makeError(ImagingErrorCode::invalidArgument, "the map is not finite");
    const auto inverse = inverted(map);
    if (!inverse) return makeError(ImagingErrorCode::invalidArgument, "the map cannot be inverted");

    const double left = origin.x, right = origin.x + image.width();
    const double bottom = origin.y, top = origin.y + image.height();
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const PointD corner : {PointD{left, top}, PointD{right, top}, PointD{right, bottom}, PointD{left, bottom}}) {
        // The divisor w is linear in x and y, so if it is positive at the four corners it is
        // positive across the whole image. That is why the box around the mapped corners holds the
        // whole mapped picture. The negated test also refuses NaN.
        const double w = map[6] * corner.x + map[7] * corner.y + map[8];
        // A corner on or beyond the horizon would stretch the picture to infinity (or fold it over).
        if (!(w > 0))
            return makeError(ImagingErrorCode::invalidArgument, "a corner of the image maps beyond the horizon");
        const double x = (map[0] * corner.x + map[1] * corner.y + map[2]) / w;
        const double y = (map[3] * corner.x + map[4] * corner.y + map[5]) / w;
        if (!std::isfinite(x) || !std::isfinite(y))
            return makeError(ImagingErrorCode::tooLarge, "a corner of the image maps too far away");
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Rounds outwards so that no part is cut off: x from 2.3 to 7.6 gives x0 = 2 and a width of 6.
    // A sliver without extent still gets one pixel.
    const double x0 = std::floor(minX), y0 = std::floor(minY);
    const double width = std::max(1.0, std::ceil(maxX) - x0), height = std::max(1.0, std::ceil(maxY) - y0);
    // Computed in double, so a huge product cannot wrap and slip under the limit. The INT_MAX
    // tests must come before the casts to int.
    if (!(width * height <= static_cast<double>(maximumPixels)) || width > INT_MAX || height > INT_MAX)
        return makeError(ImagingErrorCode::tooLarge, "the warped image would be too large");

    auto result = blankLike(image, static_cast<int>(width), static_cast<int>(height));
    if (!result) return result.error();
    const PointD placed{x0, y0};
    // OpenCV is handed the map from the result's pixel grid back to the source's, so it inverts nothing itself.
    const auto sourceFromPlane = inverted(gridToPlane(origin, image.height()));
    // Read from right to left: result pixel to plane, back through the map, then to a source
    // pixel. With the identity map, origin (0, 0) and height 10, row 0 goes to y = 9.5 and back to
    // row 0.
    const Matrix3 resultToSource =
        multiplied(*sourceFromPlane, multiplied(*inverse, gridToPlane(placed, result->height())));
    followImagingThreadCount();
    try {
        cv::Mat transform(3, 3, CV_64F);
        for (int i = 0; i < 9; ++i) transform.at<double>(i / 3, i % 3) = resultToSource[i];
        cv::Mat target = header(result->mutableView());
        cv::warpPerspective(header(image.view()), target, transform, target.size(),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } catch (const cv::Exception& error) {
        return openCVError(error);
    }
    return PlacedImage{std::move(*result), placed};
}

// Looks for closed outlines in an edge picture, reduces each to a polygon and keeps convex
// four-sided ones that pass the angle, size and aspect tests. An empty image gives an empty list,
// not an error.
ImagingResult<std::vector<FoundRectangle>> findRectangles(const Image& image, const RectangleSearch& search) {
    std::vector<FoundRectangle> found;
    if (image.empty()) return found;
    auto gray = convertedImage(image.view(), PixelFormat::gray8());
    if (!gray) return gray.error();
    const double shorterSide = std::min(image.width(), image.height());
    followImagingThreadCount();
    try {
        cv::Mat edges;
        // Blurring first keeps fine noise from turning into edges; the sigma of 0 lets OpenCV
        // derive it from the kernel size.
        cv::GaussianBlur(header(gray->view()), edges, cv::Size(5, 5), 0);
        cv::Canny(edges, edges, 30, 90);
        // The empty kernel means a 3 × 3 square. Thickening the edges closes small gaps that would
        // break an outline open.
        cv::dilate(edges, edges, cv::Mat(), cv::Point(-1, -1), 1);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
        for (const auto& contour : contours) {
            std::vector<cv::Point> quad;
            // The tolerance is 2 % of the perimeter: an outline of 100 × 100 pixels may stray 8
            // pixels from its polygon.
            cv::approxPolyDP(contour, quad, 0.02 * cv::arcLength(contour, true), true);
            if (quad.size() != 4 || !cv::isContourConvex(quad)) continue;
            bool square = true;
            for (std::size_t i = 0; i < 4 && square; ++i) {
                // The indices wrap around, so corner 0 is measured between corners 3 and 1. A
                // tolerance of 10 accepts 80 to 100 degrees.
                const double angle = cornerAngleDegrees(quad[(i + 3) % 4], quad[i], quad[(i + 1) % 4]);
                square = std::abs(angle - 90) <= search.quadratureToleranceDegrees;
            }
            if (!square) continue;
            const auto corners = orderedCorners(quad);
            const double top = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
            const double right = std::hypot(corners[2].x - corners[1].x, corners[2].y - corners[1].y);
            const double bottom = std::hypot(corners[3].x - corners[2].x, corners[3].y - corners[2].y);
            const double left = std::hypot(corners[0].x - corners[3].x, corners[0].y - corners[3].y);
            // Perspective makes opposite sides unequal, so they are averaged: 200 and 180 count as
            // 190.
            const double across = (top + bottom) / 2, down = (left + right) / 2;
            const double shorter = std::min(across, down), longer = std::max(across, down);
            // The minimum is a fraction of the image's shorter side: 0.2 on 1000 × 800 asks for
            // 160 pixels. The first test also keeps the division below from a zero.
            if (longer <= 0 || shorter < search.minimumSize * shorterSide) continue;
            // Shorter over longer, so at most 1 and the same for upright and lying rectangles.
            const double aspect = shorter / longer;
            if (aspect < search.minimumAspectRatio || aspect > search.maximumAspectRatio) continue;
            found.push_back({corners, std::abs(cv::contourArea(quad))});
        }
    } catch (const cv::Exception& error) {
        return openCVError(error);
    }
    // Largest first: the duplicate filter then meets the larger of two near-equal hits first, and
    // stopping at the maximum count leaves out the smallest.
    std::stable_sort(found.begin(), found.end(), [](const FoundRectangle& a, const FoundRectangle& b) { return a.area > b.area; });
    // The inner and outer edges of one drawn outline give two nearly equal hits: keep the larger.
    std::vector<FoundRectangle> distinct;
    for (const auto& candidate : found) {
        // A duplicate has all four corners within 5 % of the image's shorter side of a kept one's,
        // 40 pixels for 800. Comparing them by index works because orderedCorners gave both the
        // same order.
        const bool duplicate = std::any_of(distinct.begin(), distinct.end(), [&](const FoundRectangle& kept) {
            for (std::size_t i = 0; i < 4; ++i) {
                if (std::hypot(kept.corners[i].x - candidate.corners[i].x, kept.corners[i].y - candidate.corners[i].y) >
                    0.05 * shorterSide) {
                    return false;
                }
            }
            return true;
        });
        if (!duplicate) distinct.push_back(candidate);
        // Tested after adding, with a floor of 1, so a maximum of 0 or less still returns the
        // largest find.
        if (static_cast<int>(distinct.size()) >= std::max(1, search.maximumCount)) break;
    }
    return distinct;
}

}  // namespace imaging
