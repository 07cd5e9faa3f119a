/*
 * Converts pixels between sample types, channel layouts and alpha modes, a block of rows per task.
 * convertPixels picks one of three routes: a plain copy for equal formats, integer arithmetic when
 * only 8 and 16 bits differ, and otherwise a float RGBA row with straight alpha. On that last
 * route loadRowRGBA fills the row and storeRowRGBA writes it out; each picks a template by sample
 * type, which then switches on the layout. convertedImage allocates the destination and runs the
 * same path.
 */
#include "platform/imaging/pixel_conversion.h"

#include "platform/imaging/parallel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Integers map their full range onto 0 to 1, so 51 of 255 gives 0.2; floats pass unchanged, even
// outside that range.
template <typename Sample>
float sampleToFloat(Sample s) {
    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        return static_cast<float>(s) * (1.0f / 255.0f);
    } else if constexpr (std::is_same_v<Sample, std::uint16_t>) {
        return static_cast<float>(s) * (1.0f / 65535.0f);
    } else {
        return s;
    }
}

template <typename Sample>
Sample floatToSample(float v) {
    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        return static_cast<std::uint8_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 255.0f + 0.5f);
    } else if constexpr (std::is_same_v<Sample, std::uint16_t>) {
        return static_cast<std::uint16_t>((v > 0 ? (v < 1 ? v : 1) : 0) * 65535.0f + 0.5f);
    } else {
        return v;
    }
}

template <typename Sample>
void loadRow(const Sample* in, PixelFormat format, int width, float* out) {
    switch (format.layout) {
        case ChannelLayout::gray:
            for (int x = 0; x < width; ++x, out += 4) {
                const float g = sampleToFloat(in[x]);
                out[0] = out[1] = out[2] = g;
                out[3] = 1;
            }
            break;
        case ChannelLayout::rgb:
            for (int x = 0; x < width; ++x, in += 3, out += 4) {
                out[0] = sampleToFloat(in[0]);
                out[1] = sampleToFloat(in[1]);
                out[2] = sampleToFloat(in[2]);
                out[3] = 1;
            }
            break;
        case ChannelLayout::rgba:
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                out[0] = sampleToFloat(in[0]);
                out[1] = sampleToFloat(in[1]);
                out[2] = sampleToFloat(in[2]);
                out[3] = sampleToFloat(in[3]);
                if (format.isPremultiplied()) {
                    const float a = out[3];
                    // Dividing by alpha undoes the premultiplication: 64 at alpha 128 gives 0.251
                    // / 0.502 = 0.5. At alpha 0 the colour cannot be recovered, and the zero scale
                    // avoids the division.
                    const float scale = a > 0 ? 1.0f / a : 0.0f;
                    out[0] *= scale;
                    out[1] *= scale;
                    out[2] *= scale;
                }
            }
            break;
    }
}

// For gray and RGB the alpha is dropped without blending, so a half-transparent red is stored as
// full red in RGB.
template <typename Sample>
void storeRow(const float* in, int width, PixelFormat format, Sample* out) {
    switch (format.layout) {
        case ChannelLayout::gray:
            for (int x = 0; x < width; ++x, in += 4) out[x] = floatToSample<Sample>(rec709Luma(in[0], in[1], in[2]));
            break;
        case ChannelLayout::rgb:
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = floatToSample<Sample>(in[0]);
                out[1] = floatToSample<Sample>(in[1]);
                out[2] = floatToSample<Sample>(in[2]);
            }
            break;
        case ChannelLayout::rgba:
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                float a = in[3];
                // Integer formats clamp alpha first, so the colour is multiplied by the same alpha
                // that is stored beside it.
                if constexpr (!std::is_same_v<Sample, float>) a = a > 0 ? (a < 1 ? a : 1) : 0;
                const float scale = format.isPremultiplied() ? a : 1.0f;
                out[0] = floatToSample<Sample>(in[0] * scale);
                out[1] = floatToSample<Sample>(in[1] * scale);
                out[2] = floatToSample<Sample>(in[2] * scale);
                out[3] = floatToSample<Sample>(a);
            }
            break;
    }
}

// Same layout and alpha, 8 ↔ 16 bits: exact integer conversions.
bool convertIntegerDepth(const ImageView& source, const MutableImageView& destination) {
    const PixelFormat from = source.format();
    const PixelFormat to = destination.format();
    // Scaling samples leaves the relation of colour to alpha alone, so a change of layout or alpha
    // mode has to take the float route; false tells the caller so.
    if (from.layout != to.layout || from.alpha != to.alpha) return false;
    const int samples = source.width() * from.channels();
    if (from.sampleType == SampleType::u8 && to.sampleType == SampleType::u16) {
        parallelForRows(source.height(), rowsPerTask(source.packedRowBytes()), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const auto* in = source.rowAs<std::uint8_t>(y);
                auto* out = destination.rowAs<std::uint16_t>(y);
                // 128 widens to 32896, and narrow16To8 brings that back to 128, so going up and
                // down again is lossless.
                for (int i = 0; i < samples; ++i) out[i] = widen8To16(in[i]);
            }
        });
        return true;
    }
    if (from.sampleType == SampleType::u16 && to.sampleType == SampleType::u8) {
        parallelForRows(source.height(), rowsPerTask(source.packedRowBytes()), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const auto* in = source.rowAs<std::uint16_t>(y);
                auto* out = destination.rowAs<std::uint8_t>(y);
                for (int i = 0; i < samples; ++i) out[i] = narrow16To8(in[i]);
            }
        });
        return true;
    }
    return false;
}

}  // namespace

void loadRowRGBA(const std::uint8_t* row, PixelFormat format, int width, float* rgba) {
    switch (format.sampleType) {
        case SampleType::u8: loadRow(row, format, width, rgba); break;
        case SampleType::u16: loadRow(reinterpret_cast<const std::uint16_t*>(row), format, width, rgba); break;
        case SampleType::f32: loadRow(reinterpret_cast<const float*>(row), format, width, rgba); break;
    }
}

void storeRowRGBA(const float* rgba, int width, PixelFormat format, std::uint8_t* row) {
    switch (format.sampleType) {
        case SampleType::u8: storeRow(rgba, width, format, row); break;
        case SampleType::u16: storeRow(rgba, width, format, reinterpret_cast<std::uint16_t*>(row)); break;
        case SampleType::f32: storeRow(rgba, width, format, reinterpret_cast<float*>(row)); break;
    }
}

void convertPixels(const ImageView& source, const MutableImageView& destination) {
    // Views that are empty or differ in size leave the destination untouched, without an error.
    if (source.empty() || destination.empty() || source.width() != destination.width() ||
        source.height() != destination.height()) {
        return;
    }
    if (source.format() == destination.format()) {
        // The copy keeps stored values that the float route would change, such as premultiplied
        // colour at alpha 0.
        copyPixels(source, destination);
        return;
    }
    if (convertIntegerDepth(source, destination)) return;
    const int width = source.width();
    parallelForRows(source.height(), rowsPerTask(source.packedRowBytes()), [&](int begin, int end) {
        // One buffer per range: tasks run at the same time and must not share it.
        std::vector<float> rgba(static_cast<std::size_t>(width) * 4);
        for (int y = begin; y < end; ++y) {
            loadRowRGBA(source.row(y), source.format(), width, rgba.data());
            storeRowRGBA(rgba.data(), width, destination.format(), destination.row(y));
        }
    });
}

// The tag is only attached to the result; the numbers are not converted from one colour space to
// another.
ImagingResult<Image> convertedImage(const ImageView& source, PixelFormat format, ColorTag tag) {
    auto image = Image::create(source.width(), source.height(), format, std::move(tag));
    if (!image) return image.error();
    convertPixels(source, image->mutableView());
    return image;
}

}  // namespace imaging
