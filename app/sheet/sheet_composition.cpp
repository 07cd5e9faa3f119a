#include "app/sheet/sheet_composition.h"

#include "app/sheet/gray_conversion.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/scratch.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace sheet {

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

// The inverse of the working space's tone curve for one channel, tabulated over the square root of the value
// (the curve is steep near black; in that variable a linear step between 65,537 samples stays far below a
// 16-bit step). Values beyond 0 … 1 are evaluated by Little CMS itself, as its own transform would.
class EncodingCurve {
public:
    // Takes ownership of `reversed`.
    explicit EncodingCurve(cmsToneCurve* reversed) : curve_(reversed), table_(65537) {
        for (std::size_t i = 0; i < table_.size(); ++i) {
            const double u = static_cast<double>(i) / 65536.0;
            table_[i] = cmsEvalToneCurveFloat(curve_, static_cast<cmsFloat32Number>(u * u));
        }
    }
    ~EncodingCurve() { cmsFreeToneCurve(curve_); }
    EncodingCurve(const EncodingCurve&) = delete;
    EncodingCurve& operator=(const EncodingCurve&) = delete;

    float operator()(float v) const {
        if (!(v >= 0.0f) || v > 1.0f) return cmsEvalToneCurveFloat(curve_, v);
        const float position = std::sqrt(v) * 65536.0f;
        const auto i = std::min<std::size_t>(static_cast<std::size_t>(position), 65535);
        const float t = position - static_cast<float>(i);
        return table_[i] + (table_[i + 1] - table_[i]) * t;
    }

private:
    cmsToneCurve* curve_;
    std::vector<float> table_;
};

// A conversion between two matrix-shaper profiles of integer pixels, done without Little CMS per pixel: the
// input tone curves are tabulated for every input code, the colorant matrices joined into one, and the
// output curves inverted through tables. Made only when it agrees with Little CMS's own float transform on a
// grid of test colours, so it changes nothing beyond float rounding; anything else keeps the Little CMS path.
class ShaperConversion {
public:
    static std::shared_ptr<const ShaperConversion> make(const imaging::IccProfile& input,
                                                       const imaging::IccProfile& output, PixelFormat format,
                                                       const imaging::IccTransform& reference) {
        if (format.sampleType == SampleType::f32 || format.isPremultiplied()) return nullptr;
        const bool gray = format.layout == ChannelLayout::gray;
        for (const imaging::IccProfile* profile : {&input, &output}) {
            if (!cmsIsMatrixShaper(profile->handle())) return nullptr;
            // A profile with lookup tables is converted through them, not through its matrix.
            if (cmsIsCLUT(profile->handle(), INTENT_PERCEPTUAL,
                          profile == &input ? LCMS_USED_AS_INPUT : LCMS_USED_AS_OUTPUT))
                return nullptr;
        }
        std::shared_ptr<ShaperConversion> conversion(new ShaperConversion());
        ShaperConversion& c = *conversion;
        c.context_ = output.context();
        c.channels_ = gray ? 1 : 3;
        c.alpha_ = format.hasAlpha();
        c.wide_ = format.sampleType == SampleType::u16;
        const float top = c.wide_ ? 65535.0f : 255.0f;
        const std::array<cmsTagSignature, 3> curveTags =
            gray ? std::array{cmsSigGrayTRCTag, cmsSigGrayTRCTag, cmsSigGrayTRCTag}
                 : std::array{cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        for (int k = 0; k < c.channels_; ++k) {
            const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(input.handle(), curveTags[k]));
            const auto* outCurve = static_cast<const cmsToneCurve*>(cmsReadTag(output.handle(), curveTags[k]));
            if (!curve || !outCurve) return nullptr;
            auto& table = c.input_[static_cast<std::size_t>(k)];
            table.resize(c.wide_ ? 65536 : 256);
            for (std::size_t i = 0; i < table.size(); ++i) {
                table[i] = cmsEvalToneCurveFloat(curve, static_cast<float>(i) / top);
            }
            // Channels sharing one output curve share its table (the working space has one curve for all).
            for (int j = 0; j < k && !c.output_[static_cast<std::size_t>(k)]; ++j) {
                if (c.outputCurves_[static_cast<std::size_t>(j)] == outCurve)
                    c.output_[static_cast<std::size_t>(k)] = c.output_[static_cast<std::size_t>(j)];
            }
            c.outputCurves_[static_cast<std::size_t>(k)] = outCurve;
            if (!c.output_[static_cast<std::size_t>(k)]) {
                cmsToneCurve* reversed = cmsReverseToneCurve(outCurve);
                if (!reversed) return nullptr;
                c.output_[static_cast<std::size_t>(k)] = std::make_shared<EncodingCurve>(reversed);
            }
        }
        if (!gray) {
            const auto in = colorants(input);
            const auto out = colorants(output);
            const auto outInverse = inverted(out);
            if (!in || !outInverse) return nullptr;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    double sum = 0;
                    for (int k = 0; k < 3; ++k) sum += (*outInverse)[i * 3 + k] * (*in)[k * 3 + j];
                    c.matrix_[static_cast<std::size_t>(i * 3 + j)] = sum;
                }
            }
        }
        if (!c.agreesWith(reference, format)) return nullptr;
        if (!gray) c.keepNeutralsNeutral();
        return conversion;
    }

    // Converts `rows` rows of integer pixels to float pixels of the same layout.
    void convertRows(const ImageView& in, const MutableImageView& out, int begin, int end) const {
        for (int r = begin; r < end; ++r) {
            if (wide_) {
                convertRow(in.rowAs<std::uint16_t>(r), out.rowAs<float>(r), in.width(), 65535.0f);
            } else {
                convertRow(in.row(r), out.rowAs<float>(r), in.width(), 255.0f);
            }
        }
    }

private:
    ShaperConversion() = default;

    // Both profiles' colorants add up to the same white, but stored as s15.16 numbers they do so only within
    // their rounding: through the matrix a neutral pixel comes out a few millionths off neutral and white a few
    // millionths below white, which the steep dense end of a γ2.2 negative turns into a dozen 16-bit codes. When
    // the matrix takes white to white within that rounding and one curve serves all three channels on each side,
    // a neutral pixel is converted as what it is: its value through the input curve and the output encoding.
    void keepNeutralsNeutral() {
        for (std::size_t i = 0; i < 3; ++i) {
            const double sum = matrix_[i * 3] + matrix_[i * 3 + 1] + matrix_[i * 3 + 2];
            if (!(std::abs(sum - 1) < 1e-4)) return;
        }
        neutral_ = input_[0] == input_[1] && input_[1] == input_[2] && output_[0] == output_[1] &&
                   output_[1] == output_[2];
    }

    // The columns of a profile's red, green and blue colorants (PCS XYZ), row by row.
    static std::optional<std::array<double, 9>> colorants(const imaging::IccProfile& profile) {
        std::array<double, 9> m{};
        const std::array tags{cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
        for (int column = 0; column < 3; ++column) {
            const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.handle(), tags[static_cast<std::size_t>(column)]));
            if (!xyz) return std::nullopt;
            m[static_cast<std::size_t>(column)] = xyz->X;
            m[static_cast<std::size_t>(3 + column)] = xyz->Y;
            m[static_cast<std::size_t>(6 + column)] = xyz->Z;
        }
        return m;
    }

    static std::optional<std::array<double, 9>> inverted(const std::optional<std::array<double, 9>>& matrix) {
        if (!matrix) return std::nullopt;
        const auto& m = *matrix;
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        if (!(std::abs(det) > 1e-12)) return std::nullopt;
        return std::array<double, 9>{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                                     (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                                     (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                                     (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                                     (m[0] * m[4] - m[1] * m[3]) / det};
    }

    template <typename Sample>
    void convertRow(const Sample* in, float* out, int width, float top) const {
        const int stride = channels_ + (alpha_ ? 1 : 0);
        if (channels_ == 1) {
            const float* curve = input_[0].data();
            const EncodingCurve& encode = *output_[0];
            for (int x = 0; x < width; ++x) out[x] = encode(curve[in[x]]);
            return;
        }
        const float* red = input_[0].data();
        const float* green = input_[1].data();
        const float* blue = input_[2].data();
        const EncodingCurve& encodeRed = *output_[0];
        const EncodingCurve& encodeGreen = *output_[1];
        const EncodingCurve& encodeBlue = *output_[2];
        std::array<float, 9> m{};
        for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(matrix_[i]);
        for (int x = 0; x < width; ++x, in += stride, out += stride) {
            if (neutral_ && in[0] == in[1] && in[1] == in[2]) {
                out[0] = out[1] = out[2] = encodeRed(red[in[0]]);
                if (alpha_) out[3] = static_cast<float>(in[3]) / top;
                continue;
            }
            const float r = red[in[0]], g = green[in[1]], b = blue[in[2]];
            out[0] = encodeRed(m[0] * r + m[1] * g + m[2] * b);
            out[1] = encodeGreen(m[3] * r + m[4] * g + m[5] * b);
            out[2] = encodeBlue(m[6] * r + m[7] * g + m[8] * b);
            if (alpha_) out[3] = static_cast<float>(in[3]) / top;
        }
    }

    // Compares the conversion with Little CMS's on every combination of a set of levels per channel (black,
    // the darkest codes, powers of two, the brightest codes) and on a fine neutral ramp.
    bool agreesWith(const imaging::IccTransform& reference, PixelFormat format) const {
        const int top = wide_ ? 65535 : 255;
        std::vector<int> levels;
        for (int v : {0, 1, 2, 3, 5, 8, 13, 21}) levels.push_back(v);
        for (int step = 1; step <= 16; ++step) levels.push_back(static_cast<int>(std::lround(top * step / 16.0)));
        levels.push_back(top - 1);
        std::sort(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        std::vector<std::array<int, 3>> colours;
        if (channels_ == 1) {
            for (int v = 0; v <= top; ++v) colours.push_back({v, v, v});
        } else {
            for (int r : levels)
                for (int g : levels)
                    for (int b : levels) colours.push_back({r, g, b});
            for (int v = 0; v <= top; v += wide_ ? 61 : 1) colours.push_back({v, v, v});
        }
        const int count = static_cast<int>(colours.size());
        auto in = Image::create(count, 1, format);
        auto ours = Image::create(count, 1, floatFormat(format.layout));
        auto theirs = Image::create(count, 1, floatFormat(format.layout));
        if (!in || !ours || !theirs) return false;
        const int stride = format.channels();
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < stride; ++k) {
                const int v = k < channels_ ? colours[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] : top;
                if (wide_) {
                    in->rowAs<std::uint16_t>(0)[i * stride + k] = static_cast<std::uint16_t>(v);
                } else {
                    in->row(0)[i * stride + k] = static_cast<std::uint8_t>(v);
                }
            }
        }
        convertRows(in->view(), ours->mutableView(), 0, 1);
        reference.transformPixels(in->view().row(0), theirs->mutableView().row(0), static_cast<std::uint32_t>(count));
        const float* a = ours->rowAs<float>(0);
        const float* b = theirs->rowAs<float>(0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(count * stride); ++i) {
            if (!(std::abs(a[i] - b[i]) <= kShaperTolerance)) return false;
        }
        return true;
    }

    // Far below a 16-bit step (1 / 65535): the difference between two float evaluations of one conversion.
    static constexpr float kShaperTolerance = 1e-6f;

    std::shared_ptr<imaging::LcmsContext> context_;  // outlives the output curves made in it
    int channels_ = 3;
    bool alpha_ = false;
    bool wide_ = true;
    bool neutral_ = false;  // neutral pixels skip the matrix (keepNeutralsNeutral)
    std::array<std::vector<float>, 3> input_;
    std::array<double, 9> matrix_{};
    std::array<const cmsToneCurve*, 3> outputCurves_{};
    std::array<std::shared_ptr<const EncodingCurve>, 3> output_;
};

// Rows of a source converted from its embedded profile to the working encoding, as floats: by the tabulated
// matrix-shaper conversion where there is one, else by Little CMS.
class ProfileConvertedSource final : public BandSource {
public:
    ProfileConvertedSource(BandSourceRef source, std::shared_ptr<imaging::IccTransform> transform,
                           std::shared_ptr<const ShaperConversion> shaper, PixelFormat format)
        : source_(std::move(source)), transform_(std::move(transform)), shaper_(std::move(shaper)), format_(format) {}

    int width() const override { return source_->width(); }
    int height() const override { return source_->height(); }
    PixelFormat format() const override { return format_; }
    ColorTag colorTag() const override { return ColorTag::sRGB(); }
    std::optional<imaging::Resolution> resolution() const override { return source_->resolution(); }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        const imaging::ScratchBuffer buffer(static_cast<std::size_t>(width()) * static_cast<std::size_t>(rowCount) *
                                            static_cast<std::size_t>(source_->format().bytesPerPixel()));
        const MutableImageView scratch = buffer.view(width(), rowCount, source_->format());
        if (auto rendered = source_->renderRows(y0, rowCount, scratch); !rendered) return rendered;
        if (shaper_) {
            const ImageView in = scratch;
            imaging::parallelForRows(rowCount, imaging::rowsPerTask(destination.rowBytes(), 64 * 1024),
                                     [&](int begin, int end) { shaper_->convertRows(in, destination, begin, end); });
            return imaging::success();
        }
        transform_->transformRows(scratch.data(), destination.data(), static_cast<std::uint32_t>(width()),
                                  static_cast<std::uint32_t>(rowCount), scratch.rowBytes(), destination.rowBytes());
        return imaging::success();
    }

private:
    BandSourceRef source_;
    std::shared_ptr<imaging::IccTransform> transform_;
    std::shared_ptr<const ShaperConversion> shaper_;
    PixelFormat format_;
};

// Whether embedded profile bytes are those of the working space for `layout`: such pixels are already in the
// working encoding. Every byte counts but the header's creation date and profile ID (a checksum that covers
// the date), which a profile written at another time carries differently; a matching name alone proves nothing.
bool isWorkingSpaceProfile(const std::vector<std::uint8_t>& bytes, ChannelLayout layout) {
    static const auto working = [] {
        std::array<std::vector<std::uint8_t>, 2> profiles;
        if (auto gray = imaging::profileBytesForTag(ColorTag::sRGB(), ChannelLayout::gray)) profiles[0] = std::move(*gray);
        if (auto rgb = imaging::profileBytesForTag(ColorTag::sRGB(), ChannelLayout::rgb)) profiles[1] = std::move(*rgb);
        return profiles;
    }();
    const auto& mine = working[layout == ChannelLayout::gray ? 0 : 1];
    if (mine.empty() || bytes.size() != mine.size()) return false;
    constexpr std::size_t kDate = 24, kDateEnd = 36, kProfileID = 84, kProfileIDEnd = 100;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if ((i >= kDate && i < kDateEnd) || (i >= kProfileID && i < kProfileIDEnd)) continue;
        if (bytes[i] != mine[i]) return false;
    }
    return true;
}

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

// The taps of one axis: output i reads the `taps` inputs from start[i] on, with weight[i × taps + k]. Kernel taps
// that fall outside the input repeat the edge pixel; their weights are folded onto it, so every window lies
// inside the input and the filter loops read contiguous pixels.
struct AxisTaps {
    int taps = 0;
    std::vector<int> start;
    std::vector<float> weight;

    AxisTaps(int inputSize, int outputSize) {
        const double scale = static_cast<double>(outputSize) / static_cast<double>(inputSize);
        const double squeeze = std::min(1.0, scale);
        const double support = kLanczosLobes / squeeze;
        const int kernelTaps = static_cast<int>(std::ceil(2 * support)) + 1;
        taps = std::min(kernelTaps, inputSize);
        start.resize(static_cast<std::size_t>(outputSize));
        weight.assign(static_cast<std::size_t>(outputSize) * static_cast<std::size_t>(taps), 0.0f);
        std::vector<double> w(static_cast<std::size_t>(kernelTaps));
        std::vector<double> folded(static_cast<std::size_t>(taps));
        for (int i = 0; i < outputSize; ++i) {
            const double centre = (i + 0.5) / scale - 0.5;
            const int first = static_cast<int>(std::floor(centre - support)) + 1;
            double sum = 0;
            for (int k = 0; k < kernelTaps; ++k) {
                w[static_cast<std::size_t>(k)] = lanczos((first + k - centre) * squeeze);
                sum += w[static_cast<std::size_t>(k)];
            }
            const int window = std::clamp(first, 0, inputSize - taps);
            start[static_cast<std::size_t>(i)] = window;
            std::fill(folded.begin(), folded.end(), 0.0);
            for (int k = 0; k < kernelTaps; ++k) {
                const int input = std::clamp(first + k, 0, inputSize - 1);  // the edge pixel repeats outward
                folded[static_cast<std::size_t>(input - window)] += sum != 0 ? w[static_cast<std::size_t>(k)] / sum : 0;
            }
            for (int k = 0; k < taps; ++k) {
                weight[static_cast<std::size_t>(i) * static_cast<std::size_t>(taps) + static_cast<std::size_t>(k)] =
                    static_cast<float>(folded[static_cast<std::size_t>(k)]);
            }
        }
    }

    int firstInput(int output) const { return start[static_cast<std::size_t>(output)]; }
    int lastInput(int output) const { return start[static_cast<std::size_t>(output)] + taps - 1; }
    const float* weights(int output) const {
        return weight.data() + static_cast<std::size_t>(output) * static_cast<std::size_t>(taps);
    }
};

// One row resampled horizontally: out[x] = Σ weight × in over the window of x, for every channel, the sum taken
// in tap order.
template <int Channels>
void horizontalRow(const AxisTaps& columns, const float* in, float* out, int width) {
    const int taps = columns.taps;
    for (int x = 0; x < width; ++x) {
        const float* w = columns.weights(x);
        const float* p = in + static_cast<std::size_t>(columns.start[static_cast<std::size_t>(x)]) * Channels;
        float sum[Channels] = {};
        for (int k = 0; k < taps; ++k, p += Channels) {
            for (int c = 0; c < Channels; ++c) sum[c] += w[k] * p[c];
        }
        for (int c = 0; c < Channels; ++c) out[static_cast<std::size_t>(x) * Channels + c] = sum[c];
    }
}

// Four gray rows at once, each output summed exactly as horizontalRow<1> sums it: the rows share the weights and
// keep four independent sums in flight instead of waiting on one.
void horizontalGrayRows(const AxisTaps& columns, const float* in0, const float* in1, const float* in2,
                        const float* in3, float* out0, float* out1, float* out2, float* out3, int width) {
    const int taps = columns.taps;
    for (int x = 0; x < width; ++x) {
        const float* w = columns.weights(x);
        const std::size_t first = static_cast<std::size_t>(columns.start[static_cast<std::size_t>(x)]);
        const float *p0 = in0 + first, *p1 = in1 + first, *p2 = in2 + first, *p3 = in3 + first;
        float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = 0; k < taps; ++k) {
            const float weight = w[k];
            s0 += weight * p0[k];
            s1 += weight * p1[k];
            s2 += weight * p2[k];
            s3 += weight * p3[k];
        }
        out0[x] = s0;
        out1[x] = s1;
        out2[x] = s2;
        out3[x] = s3;
    }
}

// Rows of a filter pass between two polls of the render's cancellation token.
constexpr int kRowsPerPoll = 16;

template <int Channels>
ImagingStatus horizontalPass(const AxisTaps& columns, const MutableImageView& input, float* lines,
                             std::size_t lineFloats, int width) {
    const int rows = input.height();
    auto line = [&](int r) { return lines + lineFloats * static_cast<std::size_t>(r); };
    int r = 0;
    if constexpr (Channels == 1) {
        for (; r + 4 <= rows; r += 4) {
            if (r % kRowsPerPoll == 0) {
                if (auto status = imaging::RenderCancellation::check(); !status) return status;
            }
            horizontalGrayRows(columns, input.rowAs<float>(r), input.rowAs<float>(r + 1), input.rowAs<float>(r + 2),
                               input.rowAs<float>(r + 3), line(r), line(r + 1), line(r + 2), line(r + 3), width);
        }
    }
    for (; r < rows; ++r) {
        if (r % kRowsPerPoll == 0) {
            if (auto status = imaging::RenderCancellation::check(); !status) return status;
        }
        horizontalRow<Channels>(columns, input.rowAs<float>(r), line(r), width);
    }
    return imaging::success();
}

// One output row from `taps` resampled lines: out[i] = Σ weight[k] × line[k][i], four lines at a time.
void verticalRow(const float* const* lines, const float* weight, int taps, std::size_t count, float* out) {
    int k = 0;
    for (; k + 4 <= taps; k += 4) {
        const float w0 = weight[k], w1 = weight[k + 1], w2 = weight[k + 2], w3 = weight[k + 3];
        const float *l0 = lines[k], *l1 = lines[k + 1], *l2 = lines[k + 2], *l3 = lines[k + 3];
        if (k == 0) {
            for (std::size_t i = 0; i < count; ++i) out[i] = w0 * l0[i] + w1 * l1[i] + w2 * l2[i] + w3 * l3[i];
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] += w0 * l0[i] + w1 * l1[i] + w2 * l2[i] + w3 * l3[i];
        }
    }
    if (k == 0) std::fill(out, out + count, 0.0f);
    for (; k < taps; ++k) {
        const float w = weight[k];
        const float* l = lines[k];
        for (std::size_t i = 0; i < count; ++i) out[i] += w * l[i];
    }
}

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
        const imaging::ScratchBuffer input(static_cast<std::size_t>(source_->width()) * static_cast<std::size_t>(inputRows) *
                                           static_cast<std::size_t>(format().bytesPerPixel()));
        const MutableImageView inputRowsView = input.view(source_->width(), inputRows, format());
        if (auto rendered = source_->renderRows(inputTop, inputRows, inputRowsView); !rendered) return rendered;
        if (auto status = imaging::RenderCancellation::check(); !status) return status;

        // Horizontal pass over every input row the output rows need.
        const std::size_t lineFloats = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels);
        const imaging::ScratchBuffer horizontal(lineFloats * static_cast<std::size_t>(inputRows) * sizeof(float));
        float* lines = horizontal.as<float>();
        ImagingStatus passed = imaging::success();
        switch (channels) {
            case 1: passed = horizontalPass<1>(columns_, inputRowsView, lines, lineFloats, width_); break;
            case 3: passed = horizontalPass<3>(columns_, inputRowsView, lines, lineFloats, width_); break;
            default: passed = horizontalPass<4>(columns_, inputRowsView, lines, lineFloats, width_); break;
        }
        if (!passed) return passed;
        // Vertical pass.
        std::vector<const float*> window(static_cast<std::size_t>(rows_.taps));
        for (int r = 0; r < rowCount; ++r) {
            if (r % kRowsPerPoll == 0) {
                if (auto status = imaging::RenderCancellation::check(); !status) return status;
            }
            const int y = y0 + r;
            for (int k = 0; k < rows_.taps; ++k) {
                window[static_cast<std::size_t>(k)] = lines + lineFloats * static_cast<std::size_t>(rows_.firstInput(y) + k - inputTop);
            }
            verticalRow(window.data(), rows_.weights(y), rows_.taps, lineFloats, destination.rowAs<float>(r));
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
        // Ranges of rows go to the threads in turn: small enough that a cancelled render stops soon and a thread
        // the system holds back delays little, large enough that resampling's overlap between ranges stays small.
        std::mutex errorLock;
        std::optional<imaging::ImagingError> failure;
        imaging::parallelForRanges(rowCount, kRowsPerRange, 3, [&](int begin, int end) {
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
    static constexpr int kRowsPerRange = 64;

    ImagingStatus renderRange(int y0, int rowCount, const MutableImageView& destination) const {
        const int channels = rgb_ ? 3 : 1;
        const std::size_t lineFloats = static_cast<std::size_t>(width_) * static_cast<std::size_t>(channels);
        const imaging::ScratchBuffer paper(lineFloats * static_cast<std::size_t>(rowCount) * sizeof(float));
        float* page = paper.as<float>();
        std::fill(page, page + lineFloats * static_cast<std::size_t>(rowCount), 1.0f);  // white paper

        for (const PageTile& tile : tiles_) {
            if (auto status = imaging::RenderCancellation::check(); !status) return status;
            const BandSource& image = *tile.image;
            const long long top = std::max<long long>(tile.row, y0);
            const long long bottom = std::min<long long>(tile.row + image.height(), y0 + rowCount);
            const long long left = std::max<long long>(tile.column, 0);
            const long long right = std::min<long long>(tile.column + image.width(), width_);
            if (top >= bottom || left >= right) continue;
            const int tileRows = static_cast<int>(bottom - top);
            const imaging::ScratchBuffer buffer(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(tileRows) *
                                                static_cast<std::size_t>(image.format().bytesPerPixel()));
            const MutableImageView pixels = buffer.view(image.width(), tileRows, image.format());
            if (auto rendered = image.renderRows(static_cast<int>(top - tile.row), tileRows, pixels); !rendered) {
                return rendered;
            }
            const int tileChannels = image.format().channels();
            for (int r = 0; r < tileRows; ++r) {
                const float* in = pixels.rowAs<float>(r) + (left - tile.column) * tileChannels;
                float* out = page + lineFloats * static_cast<std::size_t>(top - y0 + r) + left * channels;
                if (tileChannels == channels) {
                    // Opaque pixels of the page's own layout cover the paper as they are.
                    std::copy(in, in + (right - left) * channels, out);
                    continue;
                }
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
            const float* in = page + lineFloats * static_cast<std::size_t>(r);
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
                // The values become sRGB-encoded gray, and say so: a writer must convert them back to γ2.2.
                return imaging::Recipe::make(image, {imaging::ChannelCurves{gamma22ToSRGBCurve(), gamma22ToSRGBCurve(),
                                                                            gamma22ToSRGBCurve()}},
                                             false, floatFormat(format.layout), ColorTag::sRGB());
            }
            break;
        default:
            break;
    }
    // The working space's own profile embedded in a file: the same values under the built-in tag, so that later
    // stages (a gray negative of colour rows, the writers) recognise them as sRGB-encoded.
    if (tag.kind() == ColorTag::Kind::icc && isWorkingSpaceProfile(tag.iccBytes(), format.layout))
        return imaging::Recipe::make(image, {}, false, floatFormat(format.layout), ColorTag::sRGB());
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
    auto shared = std::make_shared<imaging::IccTransform>(std::move(*transform));
    auto shaper = ShaperConversion::make(*input, *output, format, *shared);
    return std::make_shared<ProfileConvertedSource>(image, std::move(shared), std::move(shaper), target);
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

}  // namespace sheet
