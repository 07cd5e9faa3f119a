#include "app/sheet/sheet_composition.h"

#include "app/sheet/gray_conversion.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace sheetcomposition {

namespace {

using imaging::BandSource;
using imaging::BandSourceRef;
using imaging::ChannelLayout;
using imaging::ColorTag;
using imaging::Image;
using imaging::ImageView;
using imaging::ImagingStatus;
using imaging::MutableImageView;
using imaging::PixelFormat;
using imaging::SampleType;

PixelFormat floatFormat(ChannelLayout layout) {
    return layout == ChannelLayout::rgba ? PixelFormat::rgbaF() : PixelFormat(layout, SampleType::f32);
}

// ---- Working encoding

// γ2.2 to the sRGB encoding, sampled finely enough that linear steps between samples stay far below a 16-bit
// step (the curve is smooth: its slope is bounded everywhere).
std::shared_ptr<const std::vector<double>> gamma22ToSRGBCurve() {
    static const auto curve = [] {
        auto samples = std::make_shared<std::vector<double>>(4097);
        for (std::size_t i = 0; i < samples->size(); ++i) {
            const double linear = graytone::gamma22ToLinear(static_cast<double>(i) / 4096.0);
            (*samples)[i] = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        }
        return std::shared_ptr<const std::vector<double>>(std::move(samples));
    }();
    return curve;
}

// Rows of a source converted by Little CMS from its embedded profile to the working encoding, as floats.
class ProfileConvertedSource final : public BandSource {
public:
    ProfileConvertedSource(BandSourceRef source, std::shared_ptr<imaging::IccTransform> transform, PixelFormat format)
        : source_(std::move(source)), transform_(std::move(transform)), format_(format) {}

    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    PixelFormat format() const override { return format_; }
    ColorTag colorTag() const override { return ColorTag::sRGB(); }
    std::optional<imaging::Resolution> resolution() const override { return source_->resolution(); }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        auto scratch = Image::create(width(), rowCount, source_->format());
        if (!scratch) return scratch.error();
        if (auto rendered = source_->renderRows(y0, rowCount, scratch->mutableView()); !rendered) return rendered;
        transform_->transformRows(scratch->view().data(), destination.data(), static_cast<std::uint32_t>(width()),
                                  static_cast<std::uint32_t>(rowCount), scratch->rowBytes(), destination.rowBytes());
        return imaging::success();
    }

private:
    BandSourceRef source_;
    std::shared_ptr<imaging::IccTransform> transform_;
    PixelFormat format_;
};

// ---- Quarter turns

class QuarterTurnedSource final : public BandSource {
public:
    QuarterTurnedSource(BandSourceRef source, int quarterTurns) : source_(std::move(source)), turns_(quarterTurns) {}

    int width() const override { return (turns_ & 1) ? source_->height() : source_->width(); }
    int height() const override { return (turns_ & 1) ? source_->width() : source_->height(); }
    PixelFormat format() const override { return source_->format(); }
    ColorTag colorTag() const override { return source_->colorTag(); }
    std::optional<imaging::Resolution> resolution() const override {
        auto r = source_->resolution();
        if (r && (turns_ & 1)) std::swap(r->x, r->y);
        return r;
    }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        std::call_once(once_, [this] { status_ = turn(); });
        if (!status_) return status_;
        imaging::copyPixels(turned_.view().subview({0, y0, width(), rowCount}), destination);
        return imaging::success();
    }

private:
    // Renders the source band by band and scatters each pixel to its turned place.
    ImagingStatus turn() const {
        auto created = Image::create(width(), height(), format(), colorTag());
        if (!created) return created.error();
        turned_ = std::move(*created);
        const int w = source_->width();
        const int h = source_->height();
        const std::size_t bytes = static_cast<std::size_t>(format().bytesPerPixel());
        return imaging::renderInBands(*source_, [&](int bandY0, const ImageView& band) {
            imaging::parallelForRows(band.height(), 16, [&](int begin, int end) {
                for (int r = begin; r < end; ++r) {
                    const int y = bandY0 + r;
                    const std::uint8_t* from = band.row(r);
                    for (int x = 0; x < w; ++x) {
                        int tx = 0, ty = 0;
                        switch (turns_) {
                            case 1: tx = h - 1 - y; ty = x; break;         // clockwise
                            case 2: tx = w - 1 - x; ty = h - 1 - y; break;  // half turn
                            default: tx = y; ty = w - 1 - x; break;         // counter-clockwise
                        }
                        std::memcpy(turned_.row(ty) + static_cast<std::size_t>(tx) * bytes, from + x * bytes, bytes);
                    }
                }
            });
            return imaging::success();
        });
    }

    BandSourceRef source_;
    int turns_;
    mutable std::once_flag once_;
    mutable ImagingStatus status_ = imaging::success();
    mutable Image turned_;
};

// ---- Lanczos resampling

constexpr double kLanczosLobes = 4;

double lanczos(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1;
    if (x >= kLanczosLobes) return 0;
    const double px = std::numbers::pi * x;
    return kLanczosLobes * std::sin(px) * std::sin(px / kLanczosLobes) / (px * px);
}

// The taps of one axis: output i reads inputs index[i × taps + k] with weight weight[i × taps + k].
struct AxisTaps {
    int taps = 0;
    std::vector<int> index;
    std::vector<float> weight;

    AxisTaps(int inputSize, int outputSize) {
        const double scale = static_cast<double>(outputSize) / static_cast<double>(inputSize);
        const double squeeze = std::min(1.0, scale);
        const double support = kLanczosLobes / squeeze;
        taps = static_cast<int>(std::ceil(2 * support)) + 1;
        index.resize(static_cast<std::size_t>(outputSize) * static_cast<std::size_t>(taps));
        weight.resize(index.size());
        for (int i = 0; i < outputSize; ++i) {
            const double centre = (i + 0.5) / scale - 0.5;
            const int first = static_cast<int>(std::floor(centre - support)) + 1;
            double sum = 0;
            std::vector<double> w(static_cast<std::size_t>(taps));
            for (int k = 0; k < taps; ++k) {
                w[static_cast<std::size_t>(k)] = lanczos((first + k - centre) * squeeze);
                sum += w[static_cast<std::size_t>(k)];
            }
            for (int k = 0; k < taps; ++k) {
                const std::size_t slot = static_cast<std::size_t>(i) * static_cast<std::size_t>(taps) +
                                         static_cast<std::size_t>(k);
                index[slot] = std::clamp(first + k, 0, inputSize - 1);  // the edge pixel repeats outward
                weight[slot] = static_cast<float>(sum != 0 ? w[static_cast<std::size_t>(k)] / sum : 0);
            }
        }
    }

    int firstInput(int output) const { return index[static_cast<std::size_t>(output) * taps]; }
    int lastInput(int output) const { return index[static_cast<std::size_t>(output) * taps + taps - 1]; }
};

class LanczosScaledSource final : public BandSource {
public:
    LanczosScaledSource(BandSourceRef source, int width, int height)
        : source_(asFloat(source)), width_(width), height_(height), columns_(source->width(), width),
          rows_(source->height(), height) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return source_->format(); }
    ColorTag colorTag() const override { return source_->colorTag(); }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        const int channels = format().channels();
        const int inputTop = rows_.firstInput(y0);
        const int inputRows = rows_.lastInput(y0 + rowCount - 1) - inputTop + 1;
        auto input = Image::create(source_->width(), inputRows, format());
        if (!input) return input.error();
        if (auto rendered = source_->renderRows(inputTop, inputRows, input->mutableView()); !rendered) return rendered;

        // Horizontal pass over every input row the output rows need.
        const std::size_t lineFloats = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels);
        std::vector<float> horizontal(lineFloats * static_cast<std::size_t>(inputRows));
        const int taps = columns_.taps;
        for (int r = 0; r < inputRows; ++r) {
            const float* in = input->rowAs<float>(r);
            float* out = horizontal.data() + lineFloats * static_cast<std::size_t>(r);
            for (int x = 0; x < width_; ++x) {
                const int* index = columns_.index.data() + static_cast<std::size_t>(x) * taps;
                const float* weight = columns_.weight.data() + static_cast<std::size_t>(x) * taps;
                for (int c = 0; c < channels; ++c) {
                    float sum = 0;
                    for (int k = 0; k < taps; ++k) sum += weight[k] * in[index[k] * channels + c];
                    out[x * channels + c] = sum;
                }
            }
        }
        // Vertical pass.
        const int rowTaps = rows_.taps;
        for (int r = 0; r < rowCount; ++r) {
            const int y = y0 + r;
            const int* index = rows_.index.data() + static_cast<std::size_t>(y) * rowTaps;
            const float* weight = rows_.weight.data() + static_cast<std::size_t>(y) * rowTaps;
            float* out = destination.rowAs<float>(r);
            std::fill(out, out + lineFloats, 0.0f);
            for (int k = 0; k < rowTaps; ++k) {
                const float w = weight[k];
                if (w == 0) continue;
                const float* line = horizontal.data() + lineFloats * static_cast<std::size_t>(index[k] - inputTop);
                for (std::size_t i = 0; i < lineFloats; ++i) out[i] += w * line[i];
            }
        }
        return imaging::success();
    }

private:
    BandSourceRef source_;
    int width_;
    int height_;
    AxisTaps columns_;
    AxisTaps rows_;
};

// ---- The page

// sRGB encoding to γ2.2, tabulated over the square root of the value: the conversion is steep near black,
// and in that variable a linear step between 65,537 samples stays well inside a 16-bit step.
const std::vector<float>& gamma22BySquareRoot() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65537);
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double u = static_cast<double>(i) / 65536.0;
            t[i] = static_cast<float>(gamma22FromSRGB(u * u));
        }
        return t;
    }();
    return table;
}

inline std::uint16_t gray16FromSRGB(float v, const std::vector<float>& table) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 65535;
    const float position = std::sqrt(v) * 65536.0f;
    const auto i = static_cast<std::size_t>(position);
    const float t = position - static_cast<float>(i);
    const float g = table[i] + (table[std::min<std::size_t>(i + 1, 65536)] - table[i]) * t;
    return static_cast<std::uint16_t>(g * 65535.0f + 0.5f);
}

class ComposedPage final : public BandSource {
public:
    ComposedPage(int width, int height, bool rgb, std::vector<PageTile> tiles)
        : width_(width), height_(height), rgb_(rgb), tiles_(std::move(tiles)) {
        for (PageTile& tile : tiles_) tile.image = asFloat(tile.image);
    }

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return rgb_ ? PixelFormat::rgb16() : PixelFormat::gray16(); }
    ColorTag colorTag() const override { return rgb_ ? ColorTag::sRGB() : ColorTag::grayGamma22(); }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        const int threads = std::max(1, imaging::imagingThreadCount());
        const int perTask = std::max(16, (rowCount + threads - 1) / threads);
        std::mutex errorLock;
        std::optional<imaging::ImagingError> failure;
        imaging::parallelForRows(rowCount, perTask, [&](int begin, int end) {
            auto status = renderRange(y0 + begin, end - begin, destination.subview({0, begin, width_, end - begin}));
            if (!status) {
                std::lock_guard lock(errorLock);
                if (!failure) failure = status.error();
            }
        });
        if (failure) return *failure;
        return imaging::success();
    }

private:
    ImagingStatus renderRange(int y0, int rowCount, const MutableImageView& destination) const {
        const int channels = rgb_ ? 3 : 1;
        const std::size_t lineFloats = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels);
        std::vector<float> page(lineFloats * static_cast<std::size_t>(rowCount), 1.0f);  // white paper

        for (const PageTile& tile : tiles_) {
            const BandSource& image = *tile.image;
            const long long top = std::max<long long>(tile.row, y0);
            const long long bottom = std::min<long long>(tile.row + image.height(), y0 + rowCount);
            const long long left = std::max<long long>(tile.column, 0);
            const long long right = std::min<long long>(tile.column + image.width(), width_);
            if (top >= bottom || left >= right) continue;
            const int tileRows = static_cast<int>(bottom - top);
            auto pixels = Image::create(image.width(), tileRows, image.format());
            if (!pixels) return pixels.error();
            if (auto rendered = image.renderRows(static_cast<int>(top - tile.row), tileRows, pixels->mutableView());
                !rendered)
                return rendered;
            const int tileChannels = image.format().channels();
            for (int r = 0; r < tileRows; ++r) {
                const float* in = pixels->rowAs<float>(r) + (left - tile.column) * tileChannels;
                float* out = page.data() + lineFloats * static_cast<std::size_t>(top - y0 + r) + left * channels;
                for (long long x = 0; x < right - left; ++x, in += tileChannels, out += channels) {
                    float rgb[3];
                    float alpha = 1;
                    if (tileChannels == 1) {
                        rgb[0] = rgb[1] = rgb[2] = in[0];
                    } else {
                        rgb[0] = in[0];
                        rgb[1] = in[1];
                        rgb[2] = in[2];
                        if (tileChannels == 4) alpha = std::clamp(in[3], 0.0f, 1.0f);
                    }
                    if (channels == 1) {
                        const float v = imaging::rec709Luma(rgb[0], rgb[1], rgb[2]);
                        out[0] = alpha >= 1 ? v : v * alpha + out[0] * (1 - alpha);
                    } else {
                        for (int c = 0; c < 3; ++c) out[c] = alpha >= 1 ? rgb[c] : rgb[c] * alpha + out[c] * (1 - alpha);
                    }
                }
            }
        }

        const auto& table = gamma22BySquareRoot();
        for (int r = 0; r < rowCount; ++r) {
            const float* in = page.data() + lineFloats * static_cast<std::size_t>(r);
            auto* out = destination.rowAs<std::uint16_t>(r);
            if (rgb_) {
                for (std::size_t i = 0; i < lineFloats; ++i) out[i] = imaging::quantize16(in[i]);
            } else {
                for (std::size_t i = 0; i < lineFloats; ++i) out[i] = gray16FromSRGB(in[i], table);
            }
        }
        return imaging::success();
    }

    int width_;
    int height_;
    bool rgb_;
    std::vector<PageTile> tiles_;
};

}  // namespace

double gamma22FromSRGB(double value) {
    return graytone::linearToGamma22(graytone::srgbToLinear(std::clamp(value, 0.0, 1.0)));
}

BandSourceRef asFloat(const BandSourceRef& image) {
    if (!image || image->format().sampleType == SampleType::f32) return image;
    const PixelFormat format = image->format();
    PixelFormat target = floatFormat(format.layout);
    return imaging::Recipe::make(image, {}, false, target);
}

BandSourceRef inWorkingSpace(const BandSourceRef& image) {
    if (!image) return image;
    const PixelFormat format = image->format();
    const ColorTag& tag = image->colorTag();
    const bool gray = format.layout == ChannelLayout::gray;
    switch (tag.kind()) {
        case ColorTag::Kind::device:
        case ColorTag::Kind::sRGB:
            // Gray rows tagged sRGB already carry sRGB's tone curve.
            return asFloat(image);
        case ColorTag::Kind::grayGamma22:
            if (gray) {
                return imaging::Recipe::make(image, {imaging::ChannelCurves{gamma22ToSRGBCurve(), gamma22ToSRGBCurve(),
                                                                            gamma22ToSRGBCurve()}},
                                             false, floatFormat(format.layout));
            }
            break;
        default:
            break;
    }
    auto context = imaging::LcmsContext::create();
    if (!context) return nullptr;
    auto input = imaging::IccProfile::forTag(context, tag, format.layout);
    if (!input) return nullptr;
    auto output = imaging::IccProfile::forTag(context, ColorTag::sRGB(), gray ? ChannelLayout::gray : ChannelLayout::rgb);
    if (!output) return nullptr;
    const PixelFormat target = floatFormat(format.layout);
    const cmsUInt32Number flags =
        cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE | (format.hasAlpha() ? cmsFLAGS_COPY_ALPHA : 0);
    auto transform = imaging::IccTransform::create(*input, imaging::lcmsPixelType(format), *output,
                                                   imaging::lcmsPixelType(target), INTENT_PERCEPTUAL, flags);
    if (!transform) return nullptr;
    return std::make_shared<ProfileConvertedSource>(image, std::make_shared<imaging::IccTransform>(std::move(*transform)),
                                                    target);
}

BandSourceRef quarterTurned(const BandSourceRef& image, std::int64_t quarterTurns) {
    const int q = static_cast<int>(quarterTurns & 3);
    if (!image || q == 0) return image;
    return std::make_shared<QuarterTurnedSource>(image, q);
}

BandSourceRef lanczosScaled(const BandSourceRef& image, int width, int height) {
    if (!image || width <= 0 || height <= 0 || image->width() <= 0 || image->height() <= 0) return nullptr;
    return std::make_shared<LanczosScaledSource>(image, width, height);
}

BandSourceRef composedPage(int width, int height, bool rgb, std::vector<PageTile> tiles) {
    if (width <= 0 || height <= 0) return nullptr;
    return std::make_shared<ComposedPage>(width, height, rgb, std::move(tiles));
}

}  // namespace sheetcomposition
