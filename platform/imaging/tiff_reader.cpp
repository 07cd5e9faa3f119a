// TIFF reading: strips or tiles, contiguous or separate planes, every codec libtiff has; 1/2/4/8/16-bit
// integer and 32-bit float samples; alpha from the extra samples; palette, MinIsWhite, CMYK and Lab converted.
// Layouts outside that (YCbCr without JPEG, odd bit depths) go through libtiff's RGBA reader at 8 bits.
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files_internal.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/tiff_common.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace imaging::detail {

namespace {

enum class Model { gray, rgb, palette, cmyk, lab, ycbcr, other };

// The stored tags and what this reader makes of them.
struct Layout : TiffTags {
    Model model = Model::other;
    int colorChannels = 1;
    bool hasAlpha = false;
    bool associatedAlpha = false;
};

std::string modelName(Model model) {
    switch (model) {
        case Model::gray: return "gray";
        case Model::rgb: return "rgb";
        case Model::palette: return "palette";
        case Model::cmyk: return "cmyk";
        case Model::lab: return "lab";
        case Model::ycbcr: return "ycbcr";
        case Model::other: return "other";
    }
    return "other";
}

std::string failure(const TiffMessages& messages, const char* fallback) {
    return messages.firstError.empty() ? fallback : messages.firstError;
}

Layout readLayout(TIFF* tif) {
    Layout layout;
    static_cast<TiffTags&>(layout) = readTiffTags(tif);
    const TiffTags& tags = layout;
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: layout.model = Model::gray; layout.colorChannels = 1; break;
        case PHOTOMETRIC_RGB: layout.model = Model::rgb; layout.colorChannels = 3; break;
        case PHOTOMETRIC_PALETTE: layout.model = Model::palette; layout.colorChannels = 1; break;
        case PHOTOMETRIC_SEPARATED:
            layout.model = tags.inkSet == INKSET_CMYK && layout.samplesPerPixel >= 4 ? Model::cmyk : Model::other;
            layout.colorChannels = 4;
            break;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: layout.model = Model::lab; layout.colorChannels = 3; break;
        case PHOTOMETRIC_YCBCR: layout.model = Model::ycbcr; layout.colorChannels = 3; break;
        default: layout.model = Model::other; layout.colorChannels = layout.samplesPerPixel; break;
    }
    if (layout.samplesPerPixel > layout.colorChannels && layout.model != Model::palette) {
        if (tags.firstExtraSample) {
            layout.hasAlpha = *tags.firstExtraSample == EXTRASAMPLE_ASSOCALPHA ||
                              *tags.firstExtraSample == EXTRASAMPLE_UNASSALPHA;
            layout.associatedAlpha = *tags.firstExtraSample == EXTRASAMPLE_ASSOCALPHA;
        } else if (!tags.hasExtraSamplesTag && layout.model == Model::rgb && layout.samplesPerPixel == 4) {
            // Old writers omit the tag; libtiff's own reader takes the fourth sample as associated alpha.
            layout.hasAlpha = true;
            layout.associatedAlpha = true;
        }
    }
    if (layout.resolution && !(layout.resolution->x > 0 && layout.resolution->y > 0)) layout.resolution.reset();
    return layout;
}

bool integerSamples(const Layout& layout) {
    return layout.sampleFormat == SAMPLEFORMAT_UINT || layout.sampleFormat == SAMPLEFORMAT_VOID;
}

// True when the direct reader handles the layout; the rest goes to libtiff's RGBA reader.
bool readsDirectly(const Layout& layout) {
    if (layout.samplesPerPixel < layout.colorChannels) return false;
    const int bits = layout.bitsPerSample;
    const bool floating = layout.sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 32;
    const bool whole = integerSamples(layout) && (bits == 8 || bits == 16);
    switch (layout.model) {
        case Model::gray:
            if (integerSamples(layout) && (bits == 1 || bits == 2 || bits == 4)) {
                return layout.samplesPerPixel == 1;
            }
            return whole || floating;
        case Model::palette:
            return integerSamples(layout) && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                   layout.samplesPerPixel == 1;
        case Model::rgb: return whole || floating;
        case Model::cmyk:
        case Model::lab: return whole;
        case Model::ycbcr: return layout.compression == COMPRESSION_JPEG && bits == 8;
        case Model::other: return false;
    }
    return false;
}

PixelFormat outputFormat(const Layout& layout, bool paletteIs16Bit) {
    SampleType type = layout.bitsPerSample == 16 ? SampleType::u16
                      : layout.bitsPerSample == 32 ? SampleType::f32
                                                   : SampleType::u8;
    if (layout.model == Model::palette) type = paletteIs16Bit ? SampleType::u16 : SampleType::u8;
    const AlphaMode alpha = layout.associatedAlpha ? AlphaMode::premultiplied : AlphaMode::straight;
    if (layout.hasAlpha) return PixelFormat(ChannelLayout::rgba, type, alpha);
    if (layout.model == Model::gray) return PixelFormat(ChannelLayout::gray, type);
    return PixelFormat(ChannelLayout::rgb, type);
}

// Converts runs of stored pixels (all samples interleaved, rows starting on byte boundaries) to output pixels.
class PixelConverter {
public:
    PixelConverter(const Layout& layout, PixelFormat output) : layout_(layout), output_(output) {}

    std::vector<std::uint16_t> paletteRed, paletteGreen, paletteBlue;
    bool palette16 = false;
    const IccTransform* transform = nullptr;  // CMYK or Lab → RGB(A)

    void convert(const std::uint8_t* raw, int count, std::uint8_t* out) {
        switch (output_.sampleType) {
            case SampleType::u8: run<std::uint8_t>(raw, count, out); break;
            case SampleType::u16: run<std::uint16_t>(raw, count, reinterpret_cast<std::uint16_t*>(out)); break;
            case SampleType::f32: run<float>(raw, count, reinterpret_cast<float*>(out)); break;
        }
    }

private:
    template <typename Out>
    void run(const std::uint8_t* raw, int count, Out* out) {
        const int spp = layout_.samplesPerPixel;
        const int outChannels = output_.channels();
        const bool minIsWhite = layout_.photometric == PHOTOMETRIC_MINISWHITE;
        if (layout_.model == Model::gray && layout_.bitsPerSample < 8) {
            const int bits = layout_.bitsPerSample;
            const int mask = (1 << bits) - 1;
            for (int i = 0; i < count; ++i) {
                const int bit = i * bits;
                int v = (raw[bit / 8] >> (8 - bits - bit % 8)) & mask;
                if (minIsWhite) v = mask - v;
                out[i] = static_cast<Out>(v * 255 / mask);
            }
            return;
        }
        if (layout_.model == Model::palette) {
            const int bits = layout_.bitsPerSample;
            const std::size_t entries = paletteRed.size();
            for (int i = 0; i < count; ++i) {
                std::size_t index;
                if (bits == 16) {
                    index = reinterpret_cast<const std::uint16_t*>(raw)[i];
                } else if (bits == 8) {
                    index = raw[i];
                } else {
                    const int bit = i * bits;
                    index = static_cast<std::size_t>((raw[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
                }
                if (index >= entries) index = entries - 1;
                Out* p = out + static_cast<std::size_t>(i) * outChannels;
                const std::uint16_t rgb[3] = {paletteRed[index], paletteGreen[index], paletteBlue[index]};
                for (int c = 0; c < 3; ++c) {
                    if constexpr (std::is_same_v<Out, std::uint16_t>) {
                        p[c] = rgb[c];
                    } else {
                        p[c] = static_cast<Out>(palette16 ? narrow16To8(rgb[c]) : rgb[c]);
                    }
                }
            }
            return;
        }
        const Out* in = reinterpret_cast<const Out*>(raw);
        if (layout_.model == Model::cmyk || layout_.model == Model::lab) {
            convertThroughProfile(in, count, out);
            return;
        }
        const Out maximum = static_cast<Out>(sampleMaximum(output_.sampleType));
        const int colors = layout_.colorChannels;
        for (int i = 0; i < count; ++i) {
            const Out* s = in + static_cast<std::size_t>(i) * spp;
            Out* p = out + static_cast<std::size_t>(i) * outChannels;
            if (colors == 1) {
                const Out g = minIsWhite ? static_cast<Out>(maximum - s[0]) : s[0];
                p[0] = g;
                if (outChannels == 4) {
                    p[1] = p[2] = g;
                    p[3] = s[1];
                }
            } else {
                p[0] = s[0];
                p[1] = s[1];
                p[2] = s[2];
                if (outChannels == 4) p[3] = s[3];
            }
        }
    }

    template <typename Sample>
    void convertThroughProfile(const Sample* in, int count, Sample* out) {
        if constexpr (std::is_same_v<Sample, float>) {
            return;
        } else {
            const int spp = layout_.samplesPerPixel;
            const int outChannels = output_.channels();
            if (layout_.model == Model::cmyk) {
                scratch_.resize(static_cast<std::size_t>(count) * 4 * sizeof(Sample));
                auto* cmyk = reinterpret_cast<Sample*>(scratch_.data());
                for (int i = 0; i < count; ++i) {
                    for (int c = 0; c < 4; ++c) cmyk[i * 4 + c] = in[static_cast<std::size_t>(i) * spp + c];
                }
                transform->transformPixels(cmyk, out, static_cast<std::uint32_t>(count));
            } else {
                labScratch_.resize(static_cast<std::size_t>(count) * 3);
                const bool icc = layout_.photometric == PHOTOMETRIC_ICCLAB;
                for (int i = 0; i < count; ++i) {
                    const Sample* s = in + static_cast<std::size_t>(i) * spp;
                    double* lab = &labScratch_[static_cast<std::size_t>(i) * 3];
                    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
                        lab[0] = s[0] * 100.0 / 255.0;
                        lab[1] = icc ? s[1] - 128.0 : static_cast<std::int8_t>(s[1]);
                        lab[2] = icc ? s[2] - 128.0 : static_cast<std::int8_t>(s[2]);
                    } else {
                        lab[0] = s[0] * 100.0 / 65535.0;
                        lab[1] = icc ? s[1] / 256.0 - 128.0 : static_cast<std::int16_t>(s[1]) / 256.0;
                        lab[2] = icc ? s[2] / 256.0 - 128.0 : static_cast<std::int16_t>(s[2]) / 256.0;
                    }
                }
                transform->transformPixels(labScratch_.data(), out, static_cast<std::uint32_t>(count));
            }
            if (outChannels == 4) {
                for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i) * 4 + 3] = in[static_cast<std::size_t>(i) * spp + layout_.colorChannels];
            }
        }
    }

    const Layout& layout_;
    PixelFormat output_;
    std::vector<std::uint8_t> scratch_;
    std::vector<double> labScratch_;
};

// Interleaves one row of separate planes into `row` (samples of `bytesPerSample` bytes).
void interleave(const std::vector<std::vector<std::uint8_t>>& planes, std::size_t planeOffset, int count,
                int bytesPerSample, std::uint8_t* row) {
    const std::size_t planesCount = planes.size();
    for (int i = 0; i < count; ++i) {
        for (std::size_t p = 0; p < planesCount; ++p) {
            std::memcpy(row + (static_cast<std::size_t>(i) * planesCount + p) * bytesPerSample,
                        planes[p].data() + planeOffset + static_cast<std::size_t>(i) * bytesPerSample, bytesPerSample);
        }
    }
}

ImagingStatus readPixels(TIFF* tif, const Layout& layout, PixelConverter& converter, Image& image,
                         const TiffMessages& messages, const std::string& name) {
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE && layout.samplesPerPixel > 1;
    const int planeCount = separate ? layout.samplesPerPixel : 1;
    const int bytesPerSample = std::max(1, layout.bitsPerSample / 8);
    const std::size_t pixelBytes = static_cast<std::size_t>(bytesPerSample) * layout.samplesPerPixel;
    const std::size_t outPixel = static_cast<std::size_t>(image.format().bytesPerPixel());
    std::vector<std::uint8_t> interleaved;
    auto corrupt = [&] { return readError(ImagingErrorCode::corruptData, name, failure(messages, "the image data is damaged")); };

    if (TIFFIsTiled(tif)) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileSize = TIFFTileSize(tif);
        const tmsize_t tileRowSize = TIFFTileRowSize(tif);
        if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || tileRowSize <= 0) return corrupt();
        std::vector<std::vector<std::uint8_t>> planes(static_cast<std::size_t>(planeCount),
                                                      std::vector<std::uint8_t>(static_cast<std::size_t>(tileSize)));
        if (separate) interleaved.resize(static_cast<std::size_t>(tileWidth) * pixelBytes);
        for (std::uint32_t y = 0; y < layout.height; y += tileHeight) {
            for (std::uint32_t x = 0; x < layout.width; x += tileWidth) {
                for (int p = 0; p < planeCount; ++p) {
                    const ttile_t tile = TIFFComputeTile(tif, x, y, 0, static_cast<tsample_t>(p));
                    if (TIFFReadEncodedTile(tif, tile, planes[static_cast<std::size_t>(p)].data(), tileSize) < 0) {
                        return corrupt();
                    }
                }
                const int count = static_cast<int>(std::min(tileWidth, layout.width - x));
                const std::uint32_t rows = std::min(tileHeight, layout.height - y);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::uint8_t* out = image.row(static_cast<int>(y + r)) + x * outPixel;
                    if (separate) {
                        interleave(planes, static_cast<std::size_t>(r) * static_cast<std::size_t>(tileRowSize), count,
                                   bytesPerSample, interleaved.data());
                        converter.convert(interleaved.data(), count, out);
                    } else {
                        converter.convert(planes[0].data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(tileRowSize),
                                          count, out);
                    }
                }
            }
        }
        return success();
    }

    std::uint32_t rowsPerStrip = layout.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.height);
    const tmsize_t stripSize = TIFFStripSize(tif);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (stripSize <= 0 || scanline <= 0) return corrupt();
    std::vector<std::vector<std::uint8_t>> planes(static_cast<std::size_t>(planeCount),
                                                  std::vector<std::uint8_t>(static_cast<std::size_t>(stripSize)));
    if (separate) interleaved.resize(static_cast<std::size_t>(layout.width) * pixelBytes);
    const int width = static_cast<int>(layout.width);
    for (std::uint32_t y = 0; y < layout.height; y += rowsPerStrip) {
        const std::uint32_t rows = std::min(rowsPerStrip, layout.height - y);
        for (int p = 0; p < planeCount; ++p) {
            const tstrip_t strip = TIFFComputeStrip(tif, y, static_cast<tsample_t>(p));
            const tmsize_t wanted = static_cast<tmsize_t>(rows) * scanline;
            const tmsize_t got = TIFFReadEncodedStrip(tif, strip, planes[static_cast<std::size_t>(p)].data(), wanted);
            if (got < wanted) return corrupt();
        }
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint8_t* out = image.row(static_cast<int>(y + r));
            const std::size_t offset = static_cast<std::size_t>(r) * static_cast<std::size_t>(scanline);
            if (separate) {
                interleave(planes, offset, width, bytesPerSample, interleaved.data());
                converter.convert(interleaved.data(), width, out);
            } else {
                converter.convert(planes[0].data() + offset, width, out);
            }
        }
    }
    return success();
}

// libtiff's RGBA reader for everything else: 8-bit RGB(A), associated alpha, rows in stored order.
ImagingResult<Image> readThroughRGBA(TIFF* tif, const Layout& layout, const TiffMessages& messages,
                                     const std::string& name) {
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tif, reason)) {
        return readError(ImagingErrorCode::unsupportedFormat, name, std::string("this kind of TIFF is not supported (") + reason + ")");
    }
    TIFFRGBAImage reader{};
    if (!TIFFRGBAImageBegin(&reader, tif, 0, reason)) {
        return readError(ImagingErrorCode::unsupportedFormat, name, std::string("this kind of TIFF is not supported (") + reason + ")");
    }
    // Rows in stored order: the orientation is applied afterwards, like every other reader's.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    reader.orientation = ORIENTATION_TOPLEFT;
    const bool alpha = reader.alpha != 0;
    auto image = Image::create(static_cast<int>(layout.width), static_cast<int>(layout.height),
                               PixelFormat::rgba8(AlphaMode::premultiplied));
    if (!image) {
        TIFFRGBAImageEnd(&reader);
        return image.error();
    }
    const int ok = TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(image->row(0)), layout.width, layout.height);
    TIFFRGBAImageEnd(&reader);
    if (!ok) return readError(ImagingErrorCode::corruptData, name, failure(messages, "the image data is damaged"));
    if constexpr (std::endian::native == std::endian::big) {
        for (int y = 0; y < image->height(); ++y) {
            auto* p = reinterpret_cast<std::uint32_t*>(image->row(y));
            for (int x = 0; x < image->width(); ++x) p[x] = __builtin_bswap32(p[x]);
        }
    }
    if (alpha) return image;
    return convertedImage(image->view(), PixelFormat::rgb8());
}

ImagingResult<IccTransform> profileTransform(const Layout& layout, PixelFormat output, const std::string& name) {
    const char* what = layout.model == Model::cmyk ? "CMYK" : "Lab";
    if (layout.icc.empty()) {
        return readError(ImagingErrorCode::unsupportedFormat, name,
                         std::string("the ") + what + " image has no embedded ICC profile to convert it with");
    }
    auto context = LcmsContext::create();
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    auto input = IccProfile::fromBytes(context, layout.icc);
    if (!input) return readError(ImagingErrorCode::colorManagement, name, "the embedded profile is damaged");
    const cmsColorSpaceSignature wanted = layout.model == Model::cmyk ? cmsSigCmykData : cmsSigLabData;
    if (input->colorSpace() != wanted) {
        return readError(ImagingErrorCode::colorManagement, name,
                         std::string("the embedded profile does not describe ") + what + " data");
    }
    auto output_ = IccProfile::sRGB(context);
    if (!output_) return output_.error();
    const bool wide = output.sampleType == SampleType::u16;
    const cmsUInt32Number inputType =
        layout.model == Model::cmyk ? (wide ? TYPE_CMYK_16 : TYPE_CMYK_8) : TYPE_Lab_DBL;
    const cmsUInt32Number outputType = output.hasAlpha() ? (wide ? TYPE_RGBA_16 : TYPE_RGBA_8) : (wide ? TYPE_RGB_16 : TYPE_RGB_8);
    auto transform = IccTransform::create(*input, inputType, *output_, outputType, INTENT_PERCEPTUAL, 0);
    if (!transform) return readError(ImagingErrorCode::colorManagement, name, transform.error().message);
    return transform;
}

}  // namespace

ImagingResult<ImageFileInfo> probeTIFF(InputBytes& input, const std::string& name) {
    TiffMessages messages;
    TiffFile tif = openTiffForReading(input, name, messages, 64 * 1024 * 1024);
    if (!tif) return readError(ImagingErrorCode::corruptData, name, failure(messages, "the TIFF header is damaged"));
    const Layout layout = readLayout(tif.get());
    ImageFileInfo info;
    info.format = ImageFileFormat::tiff;
    info.orientation = layout.orientation >= 1 && layout.orientation <= 8 ? layout.orientation : 1;
    const bool swap = info.orientation >= 5;
    info.width = static_cast<int>(std::min<std::uint32_t>(swap ? layout.height : layout.width, 0x7FFFFFFF));
    info.height = static_cast<int>(std::min<std::uint32_t>(swap ? layout.width : layout.height, 0x7FFFFFFF));
    info.bitsPerSample = layout.bitsPerSample;
    info.samplesPerPixel = layout.samplesPerPixel;
    info.hasAlpha = layout.hasAlpha;
    info.floatingPoint = layout.sampleFormat == SAMPLEFORMAT_IEEEFP;
    info.hasIccProfile = !layout.icc.empty();
    info.colorModel = modelName(layout.model);
    info.resolution = layout.resolution;
    return info;
}

ImagingResult<Image> readTIFF(InputBytes& input, const std::string& name, const ImageReadOptions& options) {
    TiffMessages messages;
    // No single buffer libtiff allocates may exceed what the pixel cap allows for a whole image.
    const std::uint64_t limit = std::min<std::uint64_t>(options.maximumPixels, std::uint64_t{1} << 40) * 16 + (1u << 20);
    TiffFile tif = openTiffForReading(input, name, messages, static_cast<tmsize_t>(std::min<std::uint64_t>(limit, INT64_MAX)));
    if (!tif) return readError(ImagingErrorCode::corruptData, name, failure(messages, "the TIFF header is damaged"));
    Layout layout = readLayout(tif.get());
    if (auto status = checkPixelCount(layout.width, layout.height, options, name); !status) return status.error();
    if (layout.sampleFormat == SAMPLEFORMAT_INT || layout.sampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        layout.sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP) {
        return readError(ImagingErrorCode::unsupportedFormat, name, "signed or complex samples are not supported");
    }
    if (layout.model == Model::ycbcr && layout.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.model = Model::rgb;
    }
    Image image;
    if (readsDirectly(layout)) {
        bool palette16 = false;
        std::vector<std::uint16_t> red, green, blue;
        if (layout.model == Model::palette) {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
                return readError(ImagingErrorCode::corruptData, name, "the palette image has no colour map");
            }
            const std::size_t entries = std::size_t{1} << layout.bitsPerSample;
            red.assign(r, r + entries);
            green.assign(g, g + entries);
            blue.assign(b, b + entries);
            // Some old writers store 8-bit maps; a 16-bit map has values above 255.
            for (std::size_t i = 0; i < entries && !palette16; ++i) palette16 = red[i] > 255 || green[i] > 255 || blue[i] > 255;
        }
        const PixelFormat format = outputFormat(layout, palette16 && layout.bitsPerSample == 16);
        std::optional<IccTransform> transform;
        ColorTag tag;
        if (layout.model == Model::cmyk || layout.model == Model::lab) {
            auto made = profileTransform(layout, format, name);
            if (!made) return made.error();
            transform.emplace(std::move(*made));
        } else {
            tag = colorTagForFile(layout.icc, layout.model == Model::gray && !layout.hasAlpha ? ChannelLayout::gray
                                                                                               : ChannelLayout::rgb);
        }
        auto created = Image::create(static_cast<int>(layout.width), static_cast<int>(layout.height), format, tag);
        if (!created) return readError(created.error().code, name, created.error().message);
        image = std::move(*created);
        PixelConverter converter(layout, format);
        converter.paletteRed = std::move(red);
        converter.paletteGreen = std::move(green);
        converter.paletteBlue = std::move(blue);
        converter.palette16 = palette16;
        converter.transform = transform ? &*transform : nullptr;
        if (auto status = readPixels(tif.get(), layout, converter, image, messages, name); !status) return status.error();
    } else {
        if (layout.model == Model::cmyk || layout.model == Model::lab ||
            layout.photometric == PHOTOMETRIC_SEPARATED) {
            return readError(ImagingErrorCode::unsupportedFormat, name,
                             "only 8- and 16-bit CMYK and Lab TIFFs are supported");
        }
        auto read = readThroughRGBA(tif.get(), layout, messages, name);
        if (!read) return read.error();
        image = std::move(*read);
        const bool colorProfile = layout.model == Model::rgb || layout.model == Model::ycbcr;
        image.setColorTag(colorProfile ? colorTagForFile(layout.icc, ChannelLayout::rgb) : ColorTag::sRGB());
    }
    image.setResolution(layout.resolution);
    return finishImage(std::move(image), layout.orientation, options);
}

}  // namespace imaging::detail
