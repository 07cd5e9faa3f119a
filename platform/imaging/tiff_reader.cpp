// TIFF reading: strips or tiles, contiguous or separate planes, every codec libtiff has; 1/2/4/8/16-bit
// integer and 32-bit float samples; alpha from the extra samples; palette, MinIsWhite, CMYK and Lab converted.
// Layouts outside that (YCbCr without JPEG, odd bit depths) go through libtiff's RGBA reader at 8 bits.
// Strips (or rows of tiles) are decoded on the imaging threads, each thread with a libtiff handle of its own;
// strips whose stored rows are the output rows are read straight into the image.
#include "platform/files.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files_internal.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/imaging/tiff_common.h"
#include "platform/imaging/tiff_damage.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace imaging::detail {

namespace {

// Says which conversion a file takes. readsDirectly refuses `other`, so such files go to libtiff's
// RGBA reader, and openTiff turns `ycbcr` into `rgb` when the data is JPEG, because libtiff's
// decoder can then deliver RGB itself.
enum class Model { gray, rgb, palette, cmyk, lab, ycbcr, other };

// The stored tags and what this reader makes of them.
struct Layout : TiffTags {
    // Follows from the photometric tag in readLayout, except that openTiff overwrites ycbcr with
    // rgb for JPEG data. The photometric tag itself keeps its stored value, and later code relies
    // on being able to see both.
    Model model = Model::other;
    // Number of leading samples in a pixel that carry colour. The sample at this index is the
    // first extra one, where alpha is looked for: sample 1 for gray, 3 for RGB and Lab, 4 for
    // CMYK.
    int colorChannels = 1;
    bool hasAlpha = false;
    // Set only together with hasAlpha; it decides between premultiplied and straight alpha in
    // outputFormat.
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
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can still warn about an enumerator it lacks.
    return "other";
}

// libtiff's own first error is more specific than the caller's text, so the fallback serves only
// when nothing was reported.
std::string failure(const TiffMessages& messages, const char* fallback) {
    return messages.firstError.empty() ? fallback : messages.firstError;
}

Layout readLayout(TIFF* tif) {
    Layout layout;
    // Assigns just the TiffTags base of the layout; model, channel count and alpha flags keep
    // their defaults until the code below sets them.
    static_cast<TiffTags&>(layout) = readTiffTags(tif);
    const TiffTags& tags = layout;
    switch (layout.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: layout.model = Model::gray; layout.colorChannels = 1; break;
        case PHOTOMETRIC_RGB: layout.model = Model::rgb; layout.colorChannels = 3; break;
        case PHOTOMETRIC_PALETTE: layout.model = Model::palette; layout.colorChannels = 1; break;
        case PHOTOMETRIC_SEPARATED:
            // SEPARATED covers any set of inks. Only the CMYK ink set with at least four samples
            // is taken as CMYK; the rest becomes `other`, which openTiff later refuses by its
            // photometric tag.
            layout.model = tags.inkSet == INKSET_CMYK && layout.samplesPerPixel >= 4 ? Model::cmyk : Model::other;
            layout.colorChannels = 4;
            break;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB: layout.model = Model::lab; layout.colorChannels = 3; break;
        case PHOTOMETRIC_YCBCR: layout.model = Model::ycbcr; layout.colorChannels = 3; break;
        // Every sample counts as colour here, so the test for extra samples below cannot find
        // alpha in an unknown model.
        default: layout.model = Model::other; layout.colorChannels = layout.samplesPerPixel; break;
    }
    // Samples beyond the colours are extra. Only the first of them can become alpha, and a palette
    // image gets none, since its pixels are single indexes.
    if (layout.samplesPerPixel > layout.colorChannels && layout.model != Model::palette) {
        if (tags.firstExtraSample) {
            // An extra sample of unspecified meaning leaves hasAlpha false. An RGB file with such
            // a fourth sample is then put out as plain RGB and the sample is skipped by the
            // converter.
            layout.hasAlpha = *tags.firstExtraSample == EXTRASAMPLE_ASSOCALPHA ||
                              *tags.firstExtraSample == EXTRASAMPLE_UNASSALPHA;
            layout.associatedAlpha = *tags.firstExtraSample == EXTRASAMPLE_ASSOCALPHA;
        } else if (!tags.hasExtraSamplesTag && layout.model == Model::rgb && layout.samplesPerPixel == 4) {
            // Old writers omit the tag; libtiff's own reader takes the fourth sample as associated alpha.
            layout.hasAlpha = true;
            layout.associatedAlpha = true;
        }
    }
    // Written as a negated "both above zero" so that a NaN is dropped too, along with zero and
    // negative values.
    if (layout.resolution && !(layout.resolution->x > 0 && layout.resolution->y > 0)) layout.resolution.reset();
    return layout;
}

bool integerSamples(const Layout& layout) {
    // VOID means the writer did not say what the samples are; they are read as unsigned integers.
    return layout.sampleFormat == SAMPLEFORMAT_UINT || layout.sampleFormat == SAMPLEFORMAT_VOID;
}

// True when the direct reader handles the layout; the rest goes to libtiff's RGBA reader.
bool readsDirectly(const Layout& layout) {
    // The converter indexes colorChannels samples in each pixel, so a pixel with fewer, such as
    // RGB with two samples, must not reach it.
    if (layout.samplesPerPixel < layout.colorChannels) return false;
    const int bits = layout.bitsPerSample;
    // Floating point is taken at 32 bits only; 16- or 64-bit floats match neither this nor
    // `whole`, since integerSamples is false for them.
    const bool floating = layout.sampleFormat == SAMPLEFORMAT_IEEEFP && bits == 32;
    const bool whole = integerSamples(layout) && (bits == 8 || bits == 16);
    switch (layout.model) {
        case Model::gray:
            if (integerSamples(layout) && (bits == 1 || bits == 2 || bits == 4)) {
                // The converter's bit unpacking steps from pixel to pixel by the bit depth alone,
                // which is right only when a pixel is one sample.
                return layout.samplesPerPixel == 1;
            }
            return whole || floating;
        case Model::palette:
            // A palette index may be of any of these depths, but again only one sample a pixel,
            // because the converter reads consecutive indexes without a stride.
            return integerSamples(layout) && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) &&
                   layout.samplesPerPixel == 1;
        case Model::rgb: return whole || floating;
        case Model::cmyk:
        // No float here: convertThroughProfile does nothing for float samples, so letting them in
        // would leave the output rows unwritten.
        case Model::lab: return whole;
        case Model::ycbcr: return layout.compression == COMPRESSION_JPEG && bits == 8;
        case Model::other: return false;
    }
    return false;
}

PixelFormat outputFormat(const Layout& layout, bool paletteIs16Bit) {
    // Samples of 1, 2 and 4 bits fall through to u8, because the converter scales them to 0...255.
    SampleType type = layout.bitsPerSample == 16 ? SampleType::u16
                      : layout.bitsPerSample == 32 ? SampleType::f32
                                                   : SampleType::u8;
    // A palette's depth comes from its colour map and not from the index size, so the type chosen
    // above from bitsPerSample is replaced.
    if (layout.model == Model::palette) type = paletteIs16Bit ? SampleType::u16 : SampleType::u8;
    const AlphaMode alpha = layout.associatedAlpha ? AlphaMode::premultiplied : AlphaMode::straight;
    // Anything with alpha becomes RGBA, gray included: the converter repeats the gray value in all
    // three colour channels. Only gray without alpha stays a single channel.
    if (layout.hasAlpha) return PixelFormat(ChannelLayout::rgba, type, alpha);
    if (layout.model == Model::gray) return PixelFormat(ChannelLayout::gray, type);
    return PixelFormat(ChannelLayout::rgb, type);
}

// Converts runs of stored pixels (all samples interleaved, rows starting on byte boundaries) to output pixels.
class PixelConverter {
public:
    // Keeps a reference to the layout, not a copy, so the layout has to outlive the converter.
    // TiffRowReader passes the layout of the shared plan, which outlives its readers.
    PixelConverter(const Layout& layout, PixelFormat output) : layout_(layout), output_(output) {}

    // Views of the plan's colour map, needed for palette images only. All three must have the same
    // length, as the red one's size is the limit for all.
    std::span<const std::uint16_t> paletteRed, paletteGreen, paletteBlue;
    // Whether the map's values span 16 bits. If not, they are 8-bit values already and are written
    // unchanged.
    bool palette16 = false;
    // Must be set before convert is called for CMYK or Lab, which use it without a check; for
    // other models it stays null.
    const IccTransform* transform = nullptr;  // CMYK or Lab → RGB(A)

    // Picks the instance of run by the output sample type. `out` must be aligned for that type and
    // have room for `count` output pixels.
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
        // Gray below 8 bits has to be unpacked from shared bytes, so it cannot take the
        // sample-by-sample path at the end. readsDirectly makes sure that it has one sample a
        // pixel.
        if (layout_.model == Model::gray && layout_.bitsPerSample < 8) {
            const int bits = layout_.bitsPerSample;
            const int mask = (1 << bits) - 1;
            for (int i = 0; i < count; ++i) {
                const int bit = i * bits;
                // Pixels are packed from the high bit down. With 2 bits, pixel 5 starts at bit 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4, then masked with 3.
                int v = (raw[bit / 8] >> (8 - bits - bit % 8)) & mask;
                // Inverts in the stored range, before scaling: with 2 bits a stored 0 becomes 3,
                // which then scales to 255.
                if (minIsWhite) v = mask - v;
                // Maps 0...mask onto 0...255 with both ends exact, since mask divides 255 for 1, 2
                // and 4 bits. A 2-bit value of 2 gives 2 * 255 / 3 = 170.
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
                // Keeps the lookup inside the map. It needs a map that isn't empty, as `entries -
                // 1` would wrap around at zero; makePlan fills 2^bits entries, so 16 for 4-bit
                // indexes.
                if (index >= entries) index = entries - 1;
                Out* p = out + static_cast<std::size_t>(i) * outChannels;
                const std::uint16_t rgb[3] = {paletteRed[index], paletteGreen[index], paletteBlue[index]};
                for (int c = 0; c < 3; ++c) {
                    if constexpr (std::is_same_v<Out, std::uint16_t>) {
                        p[c] = rgb[c];
                    } else {
                        // With a 16-bit map the entry is narrowed to 8 bits; an 8-bit map already
                        // holds the final value, and narrowing it would turn nearly every colour
                        // black.
                        p[c] = static_cast<Out>(palette16 ? narrow16To8(rgb[c]) : rgb[c]);
                    }
                }
            }
            return;
        }
        // From here on a stored sample has the same type as an output sample: outputFormat gives
        // 8-bit samples u8, 16-bit ones u16 and 32-bit floats f32. The cases where they differ
        // have returned above.
        const Out* in = reinterpret_cast<const Out*>(raw);
        if (layout_.model == Model::cmyk || layout_.model == Model::lab) {
            convertThroughProfile(in, count, out);
            return;
        }
        const Out maximum = static_cast<Out>(sampleMaximum(output_.sampleType));
        const int colors = layout_.colorChannels;
        for (int i = 0; i < count; ++i) {
            // Steps by the stored sample count while the output steps by its own channel count, so
            // extra samples that aren't alpha are skipped. RGB with five samples and no alpha
            // reads samples 0 to 2, then 5 to 7.
            const Out* s = in + static_cast<std::size_t>(i) * spp;
            Out* p = out + static_cast<std::size_t>(i) * outChannels;
            if (colors == 1) {
                // MinIsWhite stores 0 as white, so the value is mirrored in the sample range: at 8
                // bits, 200 becomes 55. The alpha sample below is copied without mirroring.
                const Out g = minIsWhite ? static_cast<Out>(maximum - s[0]) : s[0];
                p[0] = g;
                // Four output channels with one colour means gray with alpha: the gray value fills
                // R, G and B, and stored sample 1 is the alpha.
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
        // readsDirectly lets no float CMYK or Lab through. This branch is here because run is
        // instantiated for float too, and the integer code below must not be compiled for it.
        if constexpr (std::is_same_v<Sample, float>) {
            return;
        } else {
            const int spp = layout_.samplesPerPixel;
            const int outChannels = output_.channels();
            if (layout_.model == Model::cmyk) {
                // The transform takes four tightly packed inks a pixel, so these are copied out of
                // pixels that may carry extra samples. The buffer is kept between calls to spare
                // an allocation for each row.
                scratch_.resize(static_cast<std::size_t>(count) * 4 * sizeof(Sample));
                auto* cmyk = reinterpret_cast<Sample*>(scratch_.data());
                for (int i = 0; i < count; ++i) {
                    for (int c = 0; c < 4; ++c) cmyk[i * 4 + c] = in[static_cast<std::size_t>(i) * spp + c];
                }
                transform->transformPixels(cmyk, out, static_cast<std::uint32_t>(count));
            } else {
                // Lab goes to the transform as doubles in real units (L 0...100, a and b around
                // 0), so one input type serves both bit depths and both encodings.
                labScratch_.resize(static_cast<std::size_t>(count) * 3);
                // The two Lab photometrics differ in a and b only: ICCLAB stores them offset by
                // 128, CIELAB as signed numbers.
                const bool icc = layout_.photometric == PHOTOMETRIC_ICCLAB;
                for (int i = 0; i < count; ++i) {
                    const Sample* s = in + static_cast<std::size_t>(i) * spp;
                    double* lab = &labScratch_[static_cast<std::size_t>(i) * 3];
                    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
                        lab[0] = s[0] * 100.0 / 255.0;
                        // The same byte means different things in the two encodings: 200 is 72 in
                        // ICCLAB (200 - 128), but -56 in CIELAB, where it is a signed byte.
                        lab[1] = icc ? s[1] - 128.0 : static_cast<std::int8_t>(s[1]);
                        lab[2] = icc ? s[2] - 128.0 : static_cast<std::int8_t>(s[2]);
                    } else {
                        lab[0] = s[0] * 100.0 / 65535.0;
                        // At 16 bits, a and b carry 256 steps to a unit. In ICCLAB 32768 gives
                        // 32768 / 256 - 128 = 0; in CIELAB 65280 reads as the signed value -256
                        // and gives -1.
                        lab[1] = icc ? s[1] / 256.0 - 128.0 : static_cast<std::int16_t>(s[1]) / 256.0;
                        lab[2] = icc ? s[2] / 256.0 - 128.0 : static_cast<std::int16_t>(s[2]) / 256.0;
                    }
                }
                transform->transformPixels(labScratch_.data(), out, static_cast<std::uint32_t>(count));
            }
            // The transform is fed colour alone, so alpha has to be copied from the stored pixel:
            // the sample right after the colours, index 4 for CMYK and 3 for Lab.
            if (outChannels == 4) {
                for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i) * 4 + 3] = in[static_cast<std::size_t>(i) * spp + layout_.colorChannels];
            }
        }
    }

    // A reference into the plan; see the constructor for the lifetime it needs.
    const Layout& layout_;
    PixelFormat output_;
    // Working buffers that convert overwrites on each CMYK or Lab run, so a converter must not be
    // used by two threads at once.
    std::vector<std::uint8_t> scratch_;
    std::vector<double> labScratch_;
};

// A strip or tile is decoded whole, into a buffer of its own for each plane: together no larger than an image file
// may be, however large the header says one is (a tile may reach far past a small image).
ImagingStatus checkUnitBytes(TIFF* tif, const std::string& name) {
    // Size of one decoded strip or tile; for separate planes libtiff counts a single plane, hence
    // the multiplication below.
    const std::uint64_t unit = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    std::uint16_t planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // With separate planes each sample has a buffer of its own and all of them are held at once:
    // four planes with 50 MB strips need 200 MB.
    const std::uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<std::uint16_t>(samples, 1) : 1;
    if (unit * planes > platform::maximumImageBytes) {
        return readError(ImagingErrorCode::tooLarge, name,
                         "a strip or tile of the image holds more than can be read at once");
    }
    return success();
}

// libtiff's RGBA reader for everything else: 8-bit RGB(A), associated alpha, rows in stored order.
ImagingResult<Image> readThroughRGBA(TIFF* tif, const Layout& layout, const TiffMessages& messages,
                                     const std::string& name) {
    char reason[1024] = "";
    // Asks libtiff whether it can convert this layout at all before anything is allocated; the
    // reason it gives goes into the error.
    if (!TIFFRGBAImageOK(tif, reason)) {
        return readError(ImagingErrorCode::unsupportedFormat, name, std::string("this kind of TIFF is not supported (") + reason + ")");
    }
    // libtiff's RGBA reader also decodes whole strips or tiles into memory, so the same bound
    // applies on this path as in makePlan.
    if (auto status = checkUnitBytes(tif, name); !status) return status.error();
    TIFFRGBAImage reader{};
    // Stop at the first strip or tile that fails to decode, as the other readers do: going on would give a picture
    // of made-up pixels, decoded and converted whole however little of it the file holds.
    if (!TIFFRGBAImageBegin(&reader, tif, 1, reason)) {
        return readError(ImagingErrorCode::unsupportedFormat, name, std::string("this kind of TIFF is not supported (") + reason + ")");
    }
    // Rows in stored order: the orientation is applied afterwards, like every other reader's.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    // Overrides the orientation libtiff read from the file. With both fields equal it sees nothing
    // to flip and writes the stored first row at the top; otherwise finishImage would turn a
    // picture that was turned already.
    reader.orientation = ORIENTATION_TOPLEFT;
    // Read before TIFFRGBAImageEnd, while the reader's state is valid. It decides at the end
    // whether the alpha channel is kept.
    const bool alpha = reader.alpha != 0;
    auto image = Image::create(static_cast<int>(layout.width), static_cast<int>(layout.height),
                               PixelFormat::rgba8(AlphaMode::premultiplied));
    if (!image) {
        // After a successful Begin each way out has to call End, or the buffers libtiff holds for
        // the reader leak.
        TIFFRGBAImageEnd(&reader);
        return image.error();
    }
    // libtiff fills one block of width * height 32-bit pixels from the pointer to row 0, so the
    // image's rows must follow one another without padding.
    const int ok = TIFFRGBAImageGet(&reader, reinterpret_cast<std::uint32_t*>(image->row(0)), layout.width, layout.height);
    TIFFRGBAImageEnd(&reader);
    if (!ok) return readError(ImagingErrorCode::corruptData, name, failure(messages, "the image data is damaged"));
    // A fax or JPEG strip that ended early still counts as a success for libtiff, so the recorded
    // warning is looked at even when `ok` is set.
    if (!messages.whole()) {
        return readError(ImagingErrorCode::corruptData, name, "the image data is damaged (" + messages.firstDamage + ")");
    }
    // libtiff packs each pixel as a 32-bit number with red in the lowest byte. On a little-endian
    // machine that is R, G, B, A in memory already; on a big-endian one the bytes have to be
    // reversed.
    if constexpr (std::endian::native == std::endian::big) {
        for (int y = 0; y < image->height(); ++y) {
            auto* p = reinterpret_cast<std::uint32_t*>(image->row(y));
            for (int x = 0; x < image->width(); ++x) p[x] = __builtin_bswap32(p[x]);
        }
    }
    // Without alpha in the file the fourth channel carries nothing, so the image is reduced to
    // RGB.
    if (alpha) return image;
    return convertedImage(image->view(), PixelFormat::rgb8());
}

// Builds the transform from the file's embedded profile to sRGB. openTiff calls it once to refuse
// a bad profile early, and TiffRowReader::open once for each handle. The pixel types chosen here
// must match exactly what convertThroughProfile passes in and expects back.
ImagingResult<IccTransform> profileTransform(const Layout& layout, PixelFormat output, const std::string& name) {
    const char* what = layout.model == Model::cmyk ? "CMYK" : "Lab";
    // CMYK and Lab files without a profile are refused here, not converted by some assumed one.
    if (layout.icc.empty()) {
        return readError(ImagingErrorCode::unsupportedFormat, name,
                         std::string("the ") + what + " image has no embedded ICC profile to convert it with");
    }
    auto context = LcmsContext::create();
    if (!context) return makeError(ImagingErrorCode::colorManagement, "no Little CMS context");
    auto input = IccProfile::fromBytes(context, layout.icc);
    if (!input) return readError(ImagingErrorCode::colorManagement, name, "the embedded profile is damaged");
    // A profile for another colour space would have a different channel count or meaning than the
    // input type chosen below, so it must match the pixels.
    const cmsColorSpaceSignature wanted = layout.model == Model::cmyk ? cmsSigCmykData : cmsSigLabData;
    if (input->colorSpace() != wanted) {
        return readError(ImagingErrorCode::colorManagement, name,
                         std::string("the embedded profile does not describe ") + what + " data");
    }
    auto output_ = IccProfile::sRGB(context);
    if (!output_) return output_.error();
    const bool wide = output.sampleType == SampleType::u16;
    // CMYK goes in at its stored depth, four packed channels without extras; Lab always goes in as
    // doubles, as the converter has decoded both depths to real units.
    const cmsUInt32Number inputType =
        layout.model == Model::cmyk ? (wide ? TYPE_CMYK_16 : TYPE_CMYK_8) : TYPE_Lab_DBL;
    // The layout with A only makes room for the alpha channel, so that pixels land at the output's
    // stride; the converter fills in the alpha afterwards.
    const cmsUInt32Number outputType = output.hasAlpha() ? (wide ? TYPE_RGBA_16 : TYPE_RGBA_8) : (wide ? TYPE_RGB_16 : TYPE_RGB_8);
    auto transform = IccTransform::create(*input, inputType, *output_, outputType, INTENT_PERCEPTUAL, 0);
    if (!transform) return readError(ImagingErrorCode::colorManagement, name, transform.error().message);
    return transform;
}

}  // namespace

ImagingResult<ImageFileInfo> probeTIFF(InputBytes& input, const std::string& name) {
    TiffMessages messages;
    // There are no read options here to derive a limit from, so libtiff's single allocations are
    // held to 64 MiB.
    TiffFile tif = openTiffForReading(input, name, messages, 64 * 1024 * 1024);
    if (!tif) return readError(ImagingErrorCode::corruptData, name, failure(messages, "the TIFF header is damaged"));
    // Reads tags only, without openTiff's checks: a file described here can still be refused when
    // it is read. JPEG-compressed YCbCr is reported as "ycbcr" here, though reading turns it into
    // RGB.
    const Layout layout = readLayout(tif.get());
    ImageFileInfo info;
    info.format = ImageFileFormat::tiff;
    // A value outside 1...8 is no valid orientation and is reported as 1, upright.
    info.orientation = layout.orientation >= 1 && layout.orientation <= 8 ? layout.orientation : 1;
    // Orientations 5 to 8 involve a quarter turn, so width and height trade places: 4000 x 3000
    // stored with orientation 6 is reported as 3000 x 4000.
    const bool swap = info.orientation >= 5;
    // The tag is 32 bits unsigned; it is limited to the largest int before the cast so that a huge
    // value cannot turn negative.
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

namespace {

// ---- Reading rows strip by strip (or by rows of tiles), on several threads

// What every reader of one file shares: its layout, what its rows become, and how its rows are stored. Rows
// are stored in units: strips, or rows of tiles (every tile column and plane of `unitRows` rows).
struct TiffPlan {
    std::string name;
    Layout layout;
    // What readRows puts out, which can differ from the stored layout: indexes become RGB, gray
    // with alpha becomes RGBA.
    PixelFormat format;
    std::vector<std::uint16_t> paletteRed, paletteGreen, paletteBlue;
    bool palette16 = false;
    // Kept so that each further handle is opened under the same limit as the first.
    tmsize_t allocationLimit = 0;
    bool tiled = false;
    // True only with more than one sample a pixel; a single separate plane is stored just like
    // contiguous data.
    bool separate = false;
    int planes = 1;
    std::uint32_t unitRows = 1;   // rows per strip, or the tile height
    std::uint32_t tileWidth = 0;  // tiled only
    tmsize_t scanline = 0;        // bytes of one stored row of one plane (strips), or of one tile row (tiles)
    // The size of each decode buffer; also used to limit how many tasks run at once and to choose
    // between reading on demand and reading whole.
    tmsize_t unitBytes = 0;       // bytes of one decoded strip or tile of one plane
    // Stored rows are the output rows byte for byte (one plane, the output's samples, nothing to convert).
    bool identity = false;

    std::uint32_t units() const { return (layout.height + unitRows - 1) / unitRows; }
};

// The plan of a file whose layout the direct reader takes, from its first opened handle.
ImagingResult<std::shared_ptr<TiffPlan>> makePlan(TIFF* tif, Layout layout, const TiffMessages& messages,
                                                  const std::string& name, tmsize_t allocationLimit) {
    auto plan = std::make_shared<TiffPlan>();
    plan->name = name;
    plan->allocationLimit = allocationLimit;
    if (layout.model == Model::palette) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // libtiff hands out pointers to arrays that it owns. They are copied below, because the
        // plan lives on after this handle is closed.
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
            return readError(ImagingErrorCode::corruptData, name, "the palette image has no colour map");
        }
        // The map has one entry for each possible index: 256 for 8 bits, 65536 for 16.
        const std::size_t entries = std::size_t{1} << layout.bitsPerSample;
        plan->paletteRed.assign(r, r + entries);
        plan->paletteGreen.assign(g, g + entries);
        plan->paletteBlue.assign(b, b + entries);
        // Some old writers store 8-bit maps; a 16-bit map has values above 255.
        for (std::size_t i = 0; i < entries && !plan->palette16; ++i) {
            plan->palette16 = plan->paletteRed[i] > 255 || plan->paletteGreen[i] > 255 || plan->paletteBlue[i] > 255;
        }
    }
    // 16-bit output needs both a 16-bit map and 16-bit indexes. An 8-bit palette image comes out
    // at 8 bits even when its map is finer, the converter narrowing the entries.
    plan->format = outputFormat(layout, plan->palette16 && layout.bitsPerSample == 16);
    plan->separate = layout.planar == PLANARCONFIG_SEPARATE && layout.samplesPerPixel > 1;
    plan->planes = plan->separate ? layout.samplesPerPixel : 1;
    plan->tiled = TIFFIsTiled(tif) != 0;
    auto corrupt = [&] { return readError(ImagingErrorCode::corruptData, name, failure(messages, "the image data is damaged")); };
    if (plan->tiled) {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        plan->tileWidth = tileWidth;
        plan->unitRows = tileHeight;
        // The stride of a row inside a decoded tile, padding columns included, which can be more
        // than the image needs at its right edge.
        plan->scanline = TIFFTileRowSize(tif);
        plan->unitBytes = TIFFTileSize(tif);
        // unitRows is a divisor in readRows and tileWidth the step of the loop in readTileRow, so
        // neither may be zero.
        if (tileWidth == 0 || tileHeight == 0) return corrupt();
    } else {
        std::uint32_t rowsPerStrip = layout.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A missing RowsPerStrip tag defaults to the largest 32-bit number, meaning one strip for
        // the whole image; the clamp turns that into the height. It needs a height of at least 1,
        // or its bounds would be reversed.
        plan->unitRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, layout.height);
        plan->scanline = TIFFScanlineSize(tif);
        plan->unitBytes = TIFFStripSize(tif);
    }
    // libtiff's size functions return 0 when a size can't be computed or overflows, and the casts
    // to unsigned further on rely on positive values.
    if (plan->scanline <= 0 || plan->unitBytes <= 0) return corrupt();
    // A few pixels with thousands of samples each, or one strip or tile said to hold far more than the image,
    // would have the reader allocate and decode gigabytes for an image within the pixel cap: refuse those first.
    const auto storedBytes = static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tif), 0)) * layout.height *
                             static_cast<std::uint64_t>(plan->planes);
    // Allows 32 bytes a pixel plus 1 MiB of slack for tiny images. At 10 x 1000 pixels that is
    // 1,368,576 bytes, so a file with 1000 one-byte samples a pixel (10,000,000 bytes) is refused.
    const std::uint64_t mostBytes = std::uint64_t{layout.width} * layout.height * maximumStoredPixelBytes + (1u << 20);
    if (storedBytes > mostBytes || plan->unitBytes > allocationLimit) {
        return readError(ImagingErrorCode::tooLarge, name, "the image stores more data per pixel than can be read");
    }
    if (auto status = checkUnitBytes(tif, name); !status) return status.error();
    const bool plainModel = (layout.model == Model::gray && layout.photometric != PHOTOMETRIC_MINISWHITE) ||
                            layout.model == Model::rgb;
    // Extra samples that get dropped, or gray with alpha that gets widened to four channels, make
    // the sample count differ from the output's and so rule out a plain copy. Samples under 8 bits
    // always need unpacking.
    plan->identity = plainModel && !plan->separate && layout.bitsPerSample >= 8 &&
                     layout.samplesPerPixel == plan->format.channels();
    // Moved last, because the checks above still read from it.
    plan->layout = std::move(layout);
    return plan;
}

// Interleaves one row of separate planes into `row` (samples of `bytesPerSample` bytes).
void interleave(const std::vector<std::vector<std::uint8_t>>& planes, std::size_t planeOffset, int count,
                int bytesPerSample, std::uint8_t* row) {
    // `planes` must hold exactly one buffer a sample, as their number sets the pixel stride. With
    // three planes of 16-bit samples, pixel 2 of plane 1 goes to byte (2 * 3 + 1) * 2 = 14.
    const std::size_t planesCount = planes.size();
    for (int i = 0; i < count; ++i) {
        for (std::size_t p = 0; p < planesCount; ++p) {
            std::memcpy(row + (static_cast<std::size_t>(i) * planesCount + p) * bytesPerSample,
                        planes[p].data() + planeOffset + static_cast<std::size_t>(i) * bytesPerSample, bytesPerSample);
        }
    }
}

// One opened handle of a file with its own converter: what one thread reads rows with.
class TiffRowReader {
public:
    static ImagingResult<std::unique_ptr<TiffRowReader>> open(InputBytes input, const TiffPlan& plan) {
        // Allocated on the heap before the file is opened, because libtiff is given the addresses
        // of input_ and messages_, which must not move afterwards.
        std::unique_ptr<TiffRowReader> reader(new TiffRowReader(std::move(input)));
        reader->tif_.emplace(openTiffForReading(reader->input_, plan.name, reader->messages_, plan.allocationLimit));
        if (!*reader->tif_) {
            return readError(ImagingErrorCode::corruptData, plan.name, failure(reader->messages_, "the TIFF header is damaged"));
        }
        TIFF* tif = reader->tif_->get();
        // openTiff sets the model to rgb for JPEG YCbCr but leaves the photometric tag, so this
        // pair identifies such a file. The colour mode belongs to a handle, not to the file, so
        // each new handle needs it again before decoding.
        if (plan.layout.model == Model::rgb && plan.layout.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (plan.layout.model == Model::cmyk || plan.layout.model == Model::lab) {
            // Each handle makes its own transform, so threads share none.
            auto made = profileTransform(plan.layout, plan.format, plan.name);
            if (!made) return made.error();
            reader->transform_.emplace(std::move(*made));
        }
        reader->converter_ = std::make_unique<PixelConverter>(plan.layout, plan.format);
        // Spans into the plan's vectors, not copies: the plan must outlive the reader.
        reader->converter_->paletteRed = plan.paletteRed;
        reader->converter_->paletteGreen = plan.paletteGreen;
        reader->converter_->paletteBlue = plan.paletteBlue;
        reader->converter_->palette16 = plan.palette16;
        // Points into this reader's own optional, which stays in place since the reader is held by
        // pointer.
        reader->converter_->transform = reader->transform_ ? &*reader->transform_ : nullptr;
        return reader;
    }

    // Reads the rows of units [first, end) that lie in [y0, y0 + destination.height()) into `destination`,
    // whose row 0 is stored row y0. Polls the render's cancellation token before every unit.
    ImagingStatus readUnits(const TiffPlan& plan, std::uint32_t first, std::uint32_t end, int y0,
                            const MutableImageView& destination) {
        // Computed in 64 bits so that the end of the range cannot overflow an int.
        const std::int64_t rangeEnd = static_cast<std::int64_t>(y0) + destination.height();
        for (std::uint32_t unit = first; unit < end; ++unit) {
            if (auto status = RenderCancellation::check(); !status) return status;
            const std::uint32_t top = unit * plan.unitRows;
            // The last unit may be shorter: with 100 rows in units of 16, unit 6 starts at row 96
            // and has 4.
            const std::uint32_t rows = std::min(plan.unitRows, plan.layout.height - top);
            // Cuts the unit to the rows asked for. With units of 16 rows, y0 = 20 and 10 rows
            // wanted, unit 1 covers rows 16 to 31 and gives 20 up to, not including, 30.
            const std::int64_t from = std::max<std::int64_t>(top, y0);
            const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(top) + rows, rangeEnd);
            if (from >= to) continue;
            auto status = plan.tiled ? readTileRow(plan, unit, top, from, to, y0, destination)
                                     : readStrip(plan, unit, top, rows, from, to, y0, destination);
            if (!status) return status;
        }
        return success();
    }

private:
    explicit TiffRowReader(InputBytes input) : input_(std::move(input)) {}

    ImagingStatus damaged(const TiffPlan& plan, const std::string& what) const {
        std::string reason = "the image data of " + what + " is damaged";
        // An error says more than a warning, so the early-end message is used only when libtiff
        // reported no error.
        if (!messages_.firstError.empty()) {
            reason += " (" + messages_.firstError + ")";
        } else if (!messages_.whole()) {
            reason += " (" + messages_.firstDamage + ")";
        }
        return readError(ImagingErrorCode::corruptData, plan.name, reason);
    }

    std::vector<std::uint8_t>& planeBuffer(const TiffPlan& plan, int plane) {
        // Sized for all planes on the first call, so later calls don't move the buffers. Their
        // number is also what interleave takes as the samples in a pixel.
        if (planes_.size() < static_cast<std::size_t>(plan.planes)) planes_.resize(static_cast<std::size_t>(plan.planes));
        auto& buffer = planes_[static_cast<std::size_t>(plane)];
        // Grows once to a full unit and is then reused for each following one; decoding overwrites
        // what the last unit left.
        if (buffer.size() < static_cast<std::size_t>(plan.unitBytes)) buffer.resize(static_cast<std::size_t>(plan.unitBytes));
        return buffer;
    }

    // Converts `count` stored pixels at `raw` (plane offset `offset` for separate planes) into `out`.
    void convert(const TiffPlan& plan, const std::uint8_t* raw, std::size_t offset, int count, std::uint8_t* out) {
        if (plan.separate) {
            // Only samples of whole bytes get here, since readsDirectly takes smaller ones with
            // one sample a pixel, which are not separate.
            const int bytesPerSample = std::max(1, plan.layout.bitsPerSample / 8);
            interleaved_.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(bytesPerSample) *
                                plan.layout.samplesPerPixel);
            // Takes the row from all plane buffers at the same offset and leaves `raw` unused; all
            // planes must have been decoded for this unit before.
            interleave(planes_, offset, count, bytesPerSample, interleaved_.data());
            converter_->convert(interleaved_.data(), count, out);
        } else if (plan.identity) {
            // Stored and output bytes agree, so the row is copied; this serves tiles and strips
            // that are only partly wanted or whose destination has padded rows.
            std::memcpy(out, raw, static_cast<std::size_t>(count) * static_cast<std::size_t>(plan.format.bytesPerPixel()));
        } else {
            converter_->convert(raw, count, out);
        }
    }

    ImagingStatus readStrip(const TiffPlan& plan, std::uint32_t unit, std::uint32_t top, std::uint32_t rows,
                            std::int64_t from, std::int64_t to, int y0, const MutableImageView& destination) {
        TIFF* tif = tif_->get();
        // Bytes for the rows this strip really holds, so a short last strip is not taken for a
        // damaged one.
        const tmsize_t wanted = static_cast<tmsize_t>(rows) * plan.scanline;
        auto name = [&] {
            return "strip " + std::to_string(unit) + " (rows " + std::to_string(top) + " to " +
                   std::to_string(top + rows - 1) + ")";
        };
        // A whole strip whose rows are the output rows goes straight into the destination.
        if (plan.identity && from == top && to == static_cast<std::int64_t>(top) + rows &&
            destination.rowBytes() == static_cast<std::size_t>(plan.scanline)) {
            // Fewer bytes than wanted, which includes libtiff's -1 for an error, means damage. The
            // warning is checked after the decode, since a fax or JPEG strip cut short returns the
            // full count.
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, 0), destination.row(static_cast<int>(top) - y0),
                                     wanted) < wanted ||
                !messages_.whole()) {
                return damaged(plan, name());
            }
            return success();
        }
        for (int p = 0; p < plan.planes; ++p) {
            auto& buffer = planeBuffer(plan, p);
            // libtiff numbers the strips plane after plane: with 7 strips a plane and 16 rows a
            // strip, row 32 of plane 1 is strip 7 + 2 = 9. All planes are read before any row is
            // converted, as each output pixel needs a sample from each.
            if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, static_cast<tsample_t>(p)), buffer.data(), wanted) <
                    wanted ||
                !messages_.whole()) {
                return damaged(plan, name());
            }
        }
        const int width = static_cast<int>(plan.layout.width);
        for (std::int64_t y = from; y < to; ++y) {
            // Offset from the start of the strip, not of the image; it holds for each plane alike,
            // as scanline is the row size of one plane.
            const std::size_t offset = static_cast<std::size_t>(y - top) * static_cast<std::size_t>(plan.scanline);
            convert(plan, planes_[0].data() + offset, offset, width, destination.row(static_cast<int>(y - y0)));
        }
        return success();
    }

    ImagingStatus readTileRow(const TiffPlan& plan, std::uint32_t unit, std::uint32_t top, std::int64_t from,
                              std::int64_t to, int y0, const MutableImageView& destination) {
        TIFF* tif = tif_->get();
        const std::size_t outPixel = static_cast<std::size_t>(plan.format.bytesPerPixel());
        // Finishes one tile column for all wanted rows before the next, so only one tile a plane
        // is in memory at a time.
        for (std::uint32_t x = 0; x < plan.layout.width; x += plan.tileWidth) {
            for (int p = 0; p < plan.planes; ++p) {
                const ttile_t tile = TIFFComputeTile(tif, x, top, 0, static_cast<tsample_t>(p));
                // A tile is stored at full size even where it reaches past the image, so a whole
                // unit is asked for, whatever part of it is used.
                if (TIFFReadEncodedTile(tif, tile, planeBuffer(plan, p).data(), plan.unitBytes) < 0 ||
                    !messages_.whole()) {
                    return damaged(plan, "tile " + std::to_string(tile) + " (rows from " + std::to_string(top) +
                                             ", columns from " + std::to_string(x) + ", tile row " +
                                             std::to_string(unit) + ")");
                }
            }
            // Cuts off the padding of the last column: for a width of 1000 and tiles of 256, the
            // tile at x = 768 gives 232 pixels.
            const int count = static_cast<int>(std::min(plan.tileWidth, plan.layout.width - x));
            for (std::int64_t y = from; y < to; ++y) {
                const std::size_t offset = static_cast<std::size_t>(y - top) * static_cast<std::size_t>(plan.scanline);
                convert(plan, planes_[0].data() + offset, offset, count,
                        destination.row(static_cast<int>(y - y0)) + x * outPixel);
            }
        }
        return success();
    }

    // Declared before tif_, and so destroyed after it: closing the handle may still use the input
    // and the messages.
    InputBytes input_;  // the handle's own cursor; libtiff holds its address
    // Collects over the handle's whole life and isn't cleared between units. Once damage is
    // recorded, each later read through this handle fails, so a failed reader must not be used
    // again.
    TiffMessages messages_;
    std::optional<TiffFile> tif_;
    std::optional<IccTransform> transform_;
    std::unique_ptr<PixelConverter> converter_;
    std::vector<std::vector<std::uint8_t>> planes_;
    std::vector<std::uint8_t> interleaved_;
};

// The readers of one file, shared by every thread that reads rows of it. A read splits its units among the
// imaging threads, each with a handle of its own; handles are kept while reads overlap and closed when the
// last one ends, so a source that lives long (a cache entry) holds no descriptors between renders.
class TiffRowReaders {
public:
    TiffRowReaders(std::shared_ptr<const TiffPlan> plan, InputBytes base) : plan_(std::move(plan)), base_(std::move(base)) {}

    const TiffPlan& plan() const { return *plan_; }

    // Stored rows y0 ..< y0 + destination.height(), converted to the plan's format.
    ImagingStatus readRows(int y0, const MutableImageView& destination) {
        const TiffPlan& plan = *plan_;
        // `y0` must not be negative and the destination needs at least one row. With units of 16
        // rows, y0 = 20 and 30 rows, the last row is 49, so units 1 to 3 are read and `end` is 4.
        const std::uint32_t first = static_cast<std::uint32_t>(y0) / plan.unitRows;
        const std::uint32_t end = static_cast<std::uint32_t>(y0 + destination.height() - 1) / plan.unitRows + 1;
        // Output bytes of one unit. Small units are grouped into tasks of about 512 KiB: at 48,000
        // bytes each, 524,288 / 48,000 gives 10 units a task.
        const std::size_t unitBytes = static_cast<std::size_t>(plan.unitRows) * destination.packedRowBytes();
        // Every task decodes into buffers of its own, as large as the header says a strip is: no more tasks at once
        // than keep those within the budget, so a few bytes claiming huge strips cost one set of buffers.
        const int unitsPerTask = std::max(
            static_cast<int>(std::clamp<std::size_t>((512 * 1024) / std::max<std::size_t>(1, unitBytes), 1, 1 << 20)),
            unitsPerTaskWithinBudget(static_cast<int>(end - first), static_cast<std::uint64_t>(plan.unitBytes) *
                                                                        static_cast<std::uint64_t>(plan.planes)));
        {
            std::lock_guard guard(lock_);
            // Counted before any task starts, so that another read ending meanwhile does not see
            // zero and close handles this one could reuse.
            ++inFlight_;
        }
        std::mutex errorLock;
        // The first unit of the failed task along with its error; tasks on several threads write
        // it under errorLock.
        std::optional<std::pair<std::uint32_t, ImagingError>> failed;
        parallelForRows(static_cast<int>(end - first), unitsPerTask, [&](int begin, int stop) {
            // Taken once for a whole task, so a handle serves one thread at a time and its buffers
            // need no lock.
            auto reader = acquire();
            ImagingStatus status = reader ? (*reader)->readUnits(plan, first + static_cast<std::uint32_t>(begin),
                                                                 first + static_cast<std::uint32_t>(stop), y0, destination)
                                          : ImagingStatus(reader.error());
            if (status) {
                // Only a reader that succeeded goes back for reuse. After a failure it is closed
                // as it goes out of scope, because its recorded messages would fail the next read
                // as well.
                release(std::move(*reader));
                return;
            }
            // The failure of the earliest range names the first damaged unit, whatever the threads.
            std::lock_guard guard(errorLock);
            const std::uint32_t at = first + static_cast<std::uint32_t>(begin);
            if (!failed || at < failed->first) failed.emplace(at, status.error());
        });
        {
            std::lock_guard guard(lock_);
            // The last read to end closes the idle handles. Reads that overlap keep the count
            // above zero and so share them.
            if (--inFlight_ == 0) idle_.clear();
        }
        // Read without errorLock, as no task is running any more once parallelForRows has
        // returned.
        if (failed) return failed->second;
        return success();
    }

private:
    ImagingResult<std::unique_ptr<TiffRowReader>> acquire() {
        {
            std::lock_guard guard(lock_);
            if (!idle_.empty()) {
                auto reader = std::move(idle_.back());
                idle_.pop_back();
                return reader;
            }
        }
        // Done outside the lock, so that threads open their handles side by side. Several may
        // duplicate base_ at once, so duplicate() has to allow that.
        auto input = base_.duplicate();
        // Rebuilt with the file's name, which the error of the duplication may not carry.
        if (!input) return readError(input.error().code, plan_->name, input.error().message);
        return TiffRowReader::open(std::move(*input), *plan_);
    }

    void release(std::unique_ptr<TiffRowReader> reader) {
        std::lock_guard guard(lock_);
        idle_.push_back(std::move(reader));
    }

    // Declared before idle_ and so destroyed after it: the readers' converters refer to the layout
    // and palette in here.
    std::shared_ptr<const TiffPlan> plan_;
    InputBytes base_;  // duplicated for each handle; never read itself
    // Guards idle_ and inFlight_; plan_ is not changed after construction and needs no lock.
    std::mutex lock_;
    std::vector<std::unique_ptr<TiffRowReader>> idle_;
    int inFlight_ = 0;
};

// A TIFF whose rows are read when rendered.
class TiffImageSource final : public BandSource {
public:
    TiffImageSource(std::shared_ptr<TiffRowReaders> readers, ColorTag tag)
        : readers_(std::move(readers)), tag_(std::move(tag)) {}

    int width() const override { return static_cast<int>(readers_->plan().layout.width); }
    int height() const override { return static_cast<int>(readers_->plan().layout.height); }
    PixelFormat format() const override { return readers_->plan().format; }
    ColorTag colorTag() const override { return tag_; }
    std::optional<Resolution> resolution() const override { return readers_->plan().layout.resolution; }

    ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto check = checkRenderArguments(y0, rowCount, destination); !check) return check;
        // readRows takes its row count and row width from the view alone, so the destination is
        // cut to exactly the image's width and the rows asked for.
        return readers_->readRows(y0, destination.subview({0, 0, width(), rowCount}));
    }

private:
    std::shared_ptr<TiffRowReaders> readers_;
    ColorTag tag_;
};

// The stored tags of the file's first directory, checked, with the layout as this reader sees it.
struct OpenedTiff {
    // After openTiff the model may differ from what the photometric tag says: JPEG YCbCr is marked
    // rgb here.
    Layout layout;
    std::shared_ptr<TiffPlan> plan;  // null when libtiff's RGBA reader has to read the file
};

// No single buffer libtiff allocates may exceed what the pixel cap allows for a whole image.
tmsize_t allocationLimitFor(const ImageReadOptions& options) {
    // Sixteen bytes a pixel plus 1 MiB: a cap of 100,000,000 pixels gives 1,601,048,576 bytes.
    // Limiting the pixels to 2^40 first keeps the multiplication from overflowing when the option
    // is set to a huge value.
    const std::uint64_t limit = std::min<std::uint64_t>(options.maximumPixels, std::uint64_t{1} << 40) * 16 + (1u << 20);
    return static_cast<tmsize_t>(std::min<std::uint64_t>(limit, INT64_MAX));
}

ImagingResult<OpenedTiff> openTiff(const std::string& name, const ImageReadOptions& options, TiffFile& tif,
                                   TiffMessages& messages) {
    // Takes the handle before it has been checked, so that both callers share this error and its
    // message.
    if (!tif) return readError(ImagingErrorCode::corruptData, name, failure(messages, "the TIFF header is damaged"));
    OpenedTiff opened;
    opened.layout = readLayout(tif.get());
    Layout& layout = opened.layout;
    // Comes first, so that the walk over the strips and the size calculations below run only for
    // dimensions within the cap.
    if (auto status = checkPixelCount(layout.width, layout.height, options, name); !status) return status.error();
    // Both look at the strip tables without decoding: the first wants a place in the file for each
    // strip, the second enough bits for its rows. They stand ahead of the choice of reader and so
    // cover the RGBA path too.
    if (!everyStripIsStored(tif.get()) || !tiffStripsCanHoldTheirRows(tif.get())) {
        return readError(ImagingErrorCode::corruptData, name, failure(messages, "the image data is damaged"));
    }
    // Refused outright; otherwise readsDirectly would turn them down and they would go on to
    // libtiff's RGBA reader.
    if (layout.sampleFormat == SAMPLEFORMAT_INT || layout.sampleFormat == SAMPLEFORMAT_COMPLEXINT ||
        layout.sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP) {
        return readError(ImagingErrorCode::unsupportedFormat, name, "signed or complex samples are not supported");
    }
    if (layout.model == Model::ycbcr && layout.compression == COMPRESSION_JPEG) {
        // Has to come before makePlan: libtiff counts YCbCr rows with their subsampling, and only
        // in RGB mode do the scanline and strip sizes match the three full samples that are
        // decoded. TiffRowReader::open repeats it on its own handles.
        TIFFSetField(tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        layout.model = Model::rgb;
    }
    if (readsDirectly(layout)) {
        // The plan gets its own copy of the layout, with the model already changed for JPEG YCbCr.
        auto plan = makePlan(tif.get(), layout, messages, name, allocationLimitFor(options));
        if (!plan) return plan.error();
        opened.plan = std::move(*plan);
        // A file whose CMYK or Lab profile cannot convert is refused before any pixel is read.
        if (layout.model == Model::cmyk || layout.model == Model::lab) {
            // Made only to see whether it works and then dropped; each reader builds its own.
            auto transform = profileTransform(layout, opened.plan->format, name);
            if (!transform) return transform.error();
        }
    } else if (layout.model == Model::cmyk || layout.model == Model::lab || layout.photometric == PHOTOMETRIC_SEPARATED) {
        // Not left to the RGBA reader, which would convert without the embedded profile. The
        // photometric test also catches ink sets other than CMYK, whose model is `other`.
        return readError(ImagingErrorCode::unsupportedFormat, name, "only 8- and 16-bit CMYK and Lab TIFFs are supported");
    }
    return opened;
}

ColorTag tagForPlan(const TiffPlan& plan) {
    const Layout& layout = plan.layout;
    // The pixels have been converted to sRGB, so the embedded profile, which describes the stored
    // CMYK or Lab data, must not be attached to them.
    if (layout.model == Model::cmyk || layout.model == Model::lab) return ColorTag();
    // Gray with alpha is put out as RGBA, so its tag is asked for as RGB; only plain gray asks for
    // a gray one.
    return colorTagForFile(layout.icc, layout.model == Model::gray && !layout.hasAlpha ? ChannelLayout::gray
                                                                                       : ChannelLayout::rgb);
}

}  // namespace

ImagingResult<Image> readTIFF(InputBytes& input, const std::string& name, const ImageReadOptions& options) {
    TiffMessages messages;
    // This handle supplies the tags and the plan, and decodes pixels only on the RGBA path; on the
    // direct path the row readers open their own.
    TiffFile tif = openTiffForReading(input, name, messages, allocationLimitFor(options));
    auto opened = openTiff(name, options, tif, messages);
    if (!opened) return opened.error();
    const Layout& layout = opened->layout;
    Image image;
    if (opened->plan) {
        const TiffPlan& plan = *opened->plan;
        auto created = Image::create(static_cast<int>(layout.width), static_cast<int>(layout.height), plan.format,
                                     tagForPlan(plan));
        if (!created) return readError(created.error().code, name, created.error().message);
        image = std::move(*created);
        // The first handle is still open on `input`, so the readers get a duplicate with a cursor
        // of its own.
        auto base = input.duplicate();
        if (!base) return readError(base.error().code, name, base.error().message);
        TiffRowReaders readers(opened->plan, std::move(*base));
        // Reads all rows as one range; the units are spread over the imaging threads inside.
        if (auto status = readers.readRows(0, image.mutableView()); !status) return status.error();
    } else {
        auto read = readThroughRGBA(tif.get(), layout, messages, name);
        if (!read) return read.error();
        image = std::move(*read);
        // libtiff's RGBA reader has turned gray, palette and other data into RGB, so an embedded
        // profile for the stored samples no longer fits and the result is tagged sRGB. RGB and
        // YCbCr data keep the file's profile.
        const bool colorProfile = layout.model == Model::rgb || layout.model == Model::ycbcr;
        image.setColorTag(colorProfile ? colorTagForFile(layout.icc, ChannelLayout::rgb) : ColorTag::sRGB());
    }
    image.setResolution(layout.resolution);
    // The rows are still in stored order; finishImage gets the orientation tag together with the
    // options.
    return finishImage(std::move(image), layout.orientation, options);
}

ImagingResult<BandSourceRef> openTIFFSource(InputBytes input, const std::string& name, const ImageReadOptions& options,
                                            bool lazyOnly) {
    TiffMessages messages;
    TiffFile tif = openTiffForReading(input, name, messages, allocationLimitFor(options));
    auto opened = openTiff(name, options, tif, messages);
    if (!opened) return opened.error();
    // A turned picture needs stored rows from all over the file for a single output row, so it
    // can't be read band by band. With applyOrientation off, the rows are delivered as stored and
    // this does not matter.
    const bool turned = options.applyOrientation && opened->layout.orientation > 1 && opened->layout.orientation <= 8;
    // Rows are read on demand when each unit is small; a file stored as a few huge compressed strips, a turned
    // picture or one for libtiff's RGBA reader is read whole once.
    constexpr tmsize_t largestUnit = 16 << 20;
    // One band makes the reader decode each unit it touches whole. An RGB image 6000 pixels wide
    // stored as one strip of 4000 rows has a unit of 72,000,000 bytes and is read once; in strips
    // of 16 rows a unit is 288,000 bytes and is read on demand.
    if (!opened->plan || turned || opened->plan->unitBytes * opened->plan->planes > largestUnit) {
        // The caller asked for a source that reads on demand or none at all, so the whole image is
        // not decoded for it.
        if (lazyOnly) return readError(ImagingErrorCode::unsupportedFormat, name, "the TIFF cannot be read band by band");
        // Closed before readTIFF opens the same input again, since both handles would otherwise
        // move one cursor.
        tif.close();
        auto image = readTIFF(input, name, options);
        if (!image) return image.error();
        return BandSourceRef(std::make_shared<const Image>(std::move(*image)));
    }
    // The handle holds the address of `input`, so it must be closed before `input` is moved into
    // the readers.
    tif.close();
    ColorTag tag = tagForPlan(*opened->plan);
    // From here on only the plan and the input are kept; handles are opened when rows are first
    // asked for.
    auto readers = std::make_shared<TiffRowReaders>(opened->plan, std::move(input));
    return BandSourceRef(std::make_shared<const TiffImageSource>(std::move(readers), std::move(tag)));
}

}  // namespace imaging::detail
