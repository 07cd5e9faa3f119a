#include "app/sheet/negative_export.h"

#include "app/sheet/gray_conversion.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"
#include "platform/imaging/scratch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace sheet {

namespace {

using imaging::BandSource;
using imaging::ChannelLayout;
using imaging::ColorTag;
using imaging::Image;
using imaging::ImageView;
using imaging::MutableImageView;
using imaging::PixelFormat;
using imaging::PixelRect;
using imaging::SampleType;

constexpr std::int64_t bandBytes = 67'108'864;

bool isGray(PixelFormat format) { return format.layout == ChannelLayout::gray; }

// Whether pixels of `format` tagged `tag` are already in the space the render wants (gray γ2.2 for gray rows,
// sRGB for colour rows), so they need no colour transform.
bool inWorkingSpace(PixelFormat format, const ColorTag& tag) {
    const auto kind = tag.kind();
    if (kind == ColorTag::Kind::device) return true;
    return isGray(format) ? kind == ColorTag::Kind::grayGamma22 : kind == ColorTag::Kind::sRGB;
}

// Brings each band of a source into the render's working space: as it stands when it is there already, else
// through a Little CMS transform into 16-bit rows (gray γ2.2 for gray output of gray rows, sRGB otherwise).
// Gray rows of sRGB-encoded values (what the renderer makes) go to gray γ2.2 through the exact neutral tables
// instead, as neutral RGB rows do: Little CMS's joined 1-D curves lose levels in the dense end.
class BandConverter {
public:
    static std::optional<BandConverter> make(const BandSource& source, bool grayOutput) {
        BandConverter converter;
        const PixelFormat from = source.format();
        const bool grayRowsStayGray = grayOutput && isGray(from);
        if (grayRowsStayGray && source.colorTag().kind() == ColorTag::Kind::sRGB) {
            converter.srgbGray_ = true;
            return converter;
        }
        // Gray rows become colour rows of an RGB render only through their profile (γ2.2 is not sRGB's curve).
        if (inWorkingSpace(from, source.colorTag()) && (grayOutput || !isGray(from))) return converter;
        auto context = imaging::LcmsContext::create();
        if (!context) return std::nullopt;
        auto input = imaging::IccProfile::forTag(context, source.colorTag(), from.layout);
        if (!input) return std::nullopt;
        auto output = grayRowsStayGray ? imaging::IccProfile::grayGamma22(context) : imaging::IccProfile::sRGB(context);
        if (!output) return std::nullopt;
        converter.format_ = grayRowsStayGray ? PixelFormat::gray16()
                            : from.hasAlpha() ? PixelFormat::rgba16(from.alpha)
                                              : PixelFormat::rgb16();
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (from.hasAlpha() ? cmsFLAGS_COPY_ALPHA : 0);
        auto transform = imaging::IccTransform::create(*input, imaging::lcmsPixelType(from), *output,
                                                       imaging::lcmsPixelType(converter.format_), INTENT_PERCEPTUAL, flags);
        if (!transform) return std::nullopt;
        converter.transform_ = std::make_shared<imaging::IccTransform>(std::move(*transform));
        return converter;
    }

    // True when bands come out as they went in and their rows need no more than rescaling to become gray γ2.2.
    bool passesThrough() const { return !transform_ && !srgbGray_; }
    // True when the rows are sRGB-encoded gray, taken to γ2.2 sample by sample.
    bool takesSRGBGray() const { return srgbGray_; }

    // Row r of a converted band as gray γ2.2 samples of `bits`.
    void toGray(const ImageView& band, int r, int bits, void* out) const {
        if (srgbGray_) {
            graytone::srgbGrayRowToGray(band.row(r), band.format().sampleType, band.width(), bits, out);
        } else {
            graytone::rowToGray(band.row(r), band.format(), band.width(), bits, out);
        }
    }

    // The band in the working space; valid until the next call.
    ImageView convert(const ImageView& band) {
        if (!transform_) return band;
        const std::size_t rowBytes = static_cast<std::size_t>(band.width()) * format_.bytesPerPixel();
        scratch_.resize(rowBytes * static_cast<std::size_t>(band.height()));
        transform_->transformRows(band.data(), scratch_.data(), static_cast<std::uint32_t>(band.width()),
                                  static_cast<std::uint32_t>(band.height()), band.rowBytes(), rowBytes);
        return ImageView(scratch_.data(), band.width(), band.height(), rowBytes, format_);
    }

private:
    std::shared_ptr<imaging::IccTransform> transform_;
    PixelFormat format_{};
    bool srgbGray_ = false;
    std::vector<std::uint8_t> scratch_;
};

// Renders the rows [y, y + rows) of the extent's band into its place in `target` through `emit`, which gets
// the band's pixels that lie inside the source (already in the working space) and where they go.
class BandReader {
public:
    BandReader(const BandSource& source, const PixelRect& extent, int bandRows)
        : source_(source), extent_(extent), bandRows_(bandRows), stored_(dynamic_cast<const Image*>(&source)) {}

    // The part of the extent's rows [y, y + rows) that the source covers, rendered: its view and the column of
    // the target where it starts. Nothing inside: an empty view. A source error gives nothing.
    struct Band {
        ImageView pixels;  // empty when the source covers none of the rows
        int column = 0;    // where the pixels go in the target
        int row = 0;
    };
    std::optional<Band> read(int y, int rows) {
        const PixelRect wanted{extent_.x, extent_.y + y, extent_.width, rows};
        const PixelRect inside = wanted.intersected({0, 0, source_.width(), source_.height()});
        if (inside.empty()) return Band{};
        ImageView band;
        if (stored_) {
            band = stored_->view().subview(inside);
        } else {
            if (buffer_.empty()) {
                auto created = Image::create(source_.width(), std::min(bandRows_, source_.height()), source_.format());
                if (!created) {
                    error_ = created.error();
                    return std::nullopt;
                }
                buffer_ = std::move(*created);
            }
            const MutableImageView rowsView = buffer_.mutableView().subview({0, 0, source_.width(), inside.height});
            if (auto status = source_.renderRows(inside.y, inside.height, rowsView); !status) {
                error_ = status.error();
                return std::nullopt;
            }
            band = ImageView(rowsView).subview({inside.x, 0, inside.width, inside.height});
        }
        return Band{band, inside.x - extent_.x, inside.y - extent_.y};
    }

    // Why the last read gave nothing.
    const imaging::ImagingError& error() const { return error_; }

private:
    const BandSource& source_;
    PixelRect extent_;
    int bandRows_;
    const Image* stored_;
    Image buffer_;
    imaging::ImagingError error_;
};

bool validBits(int bits) { return bits == 8 || bits == 16; }

// The gray rows of an extent of an image, rendered when asked: what `write` hands to the file writers, so a
// negative goes to its file band by band and never exists whole. The rows are those renderGrayImage makes.
class GrayRows final : public BandSource {
public:
    GrayRows(const BandSource& source, const PixelRect& extent, int bits, BandConverter converter)
        : source_(source), extent_(extent), bits_(bits), converter_(std::move(converter)),
          bandRows_(NegativeExporter::grayBandRows(extent.width, extent.height, bits)) {}

    int width() const override { return extent_.width; }
    int height() const override { return extent_.height; }
    PixelFormat format() const override { return bits_ == 16 ? PixelFormat::gray16() : PixelFormat::gray8(); }
    ColorTag colorTag() const override { return ColorTag::grayGamma22(); }
    std::optional<imaging::Resolution> resolution() const override { return source_.resolution(); }

    imaging::ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        std::lock_guard guard(lock_);
        const MutableImageView out = destination.subview({0, 0, extent_.width, rowCount});
        // Gray rows of the output's depth already in γ2.2, covering the extent's columns: the source renders
        // straight into the destination.
        if (source_.format() == format() && converter_.passesThrough() && extent_.x == 0 &&
            extent_.width == source_.width() && extent_.y + y0 >= 0 && extent_.y + y0 + rowCount <= source_.height()) {
            return source_.renderRows(extent_.y + y0, rowCount, out);
        }
        if (!reader_) reader_.emplace(source_, extent_, bandRows_);
        const int outBytes = bits_ / 8;
        for (int y = y0; y < y0 + rowCount;) {
            if (auto status = RenderCancellation::check(); !status) return status;
            const int rows = std::min(y0 + rowCount - y, bandRows_);
            for (int r = 0; r < rows; ++r) std::memset(out.row(y - y0 + r), 0, out.packedRowBytes());
            auto band = reader_->read(y, rows);
            if (!band) return reader_->error();
            if (!band->pixels.empty()) {
                const ImageView pixels = converter_.convert(band->pixels);
                const int top = band->row - y0;
                const int column = band->column;
                imaging::parallelForRows(pixels.height(), imaging::rowsPerTask(pixels.packedRowBytes()),
                                         [&](int begin, int end) {
                                             for (int r = begin; r < end; ++r)
                                                 converter_.toGray(pixels, r, bits_,
                                                                   out.row(top + r) + column * outBytes);
                                         });
            }
            y += rows;
        }
        return imaging::success();
    }

private:
    const BandSource& source_;
    PixelRect extent_;
    int bits_;
    mutable BandConverter converter_;
    int bandRows_;
    mutable std::mutex lock_;
    mutable std::optional<BandReader> reader_;
};

// The gray negative of a gray 8- or 16-bit image as one lookup per sample. A recipe over gray integer rows
// computes every output pixel from its own input code alone (its point operations see nothing else, its mirror
// only moves the pixel), and so does the conversion of sRGB-encoded gray to γ2.2 after it: both are run once
// over every code of the rows (65,536 for 16 bits) and their results become one table, so a save streams the
// file's rows through a lookup instead of computing each sample in float. The table is made by the very code
// that renders such a recipe, so the rows are the same to the bit as those GrayRows makes of it.
class MappedGrayRows final : public BandSource {
public:
    // Nothing when the source is not such a recipe (or the table cannot be made); GrayRows renders it then.
    static std::unique_ptr<MappedGrayRows> make(const BandSource& source, BandConverter& converter, int bits) {
        const auto* recipe = dynamic_cast<const imaging::Recipe*>(&source);
        if (!recipe || !converter.takesSRGBGray() || !isGray(recipe->format())) return nullptr;
        const std::shared_ptr<const BandSource>& rows = recipe->source();
        const PixelFormat in = rows->format();
        if (!isGray(in) || in.sampleType == SampleType::f32) return nullptr;
        const int codes = in.sampleType == SampleType::u8 ? 256 : 65536;
        auto ramp = Image::create(codes, 1, in, rows->colorTag());
        if (!ramp) return nullptr;
        for (int code = 0; code < codes; ++code) {
            if (in.sampleType == SampleType::u8) {
                ramp->row(0)[code] = static_cast<std::uint8_t>(code);
            } else {
                ramp->rowAs<std::uint16_t>(0)[code] = static_cast<std::uint16_t>(code);
            }
        }
        // The same operations over every code, unmirrored, in the recipe's own output format.
        const auto mapped = imaging::Recipe::make(std::make_shared<const Image>(std::move(*ramp)),
                                                  recipe->operations(), false, recipe->format(), recipe->colorTag());
        auto values = Image::create(codes, 1, recipe->format(), recipe->colorTag());
        if (!values || !mapped->renderRows(0, 1, values->mutableView())) return nullptr;
        auto table = std::unique_ptr<MappedGrayRows>(new MappedGrayRows(rows, recipe->mirrorsHorizontally(), bits));
        table->table_.resize(static_cast<std::size_t>(codes) * static_cast<std::size_t>(bits / 8));
        converter.toGray(values->view(), 0, bits, table->table_.data());
        return table;
    }

    int width() const override { return rows_->width(); }
    int height() const override { return rows_->height(); }
    PixelFormat format() const override { return bits_ == 16 ? PixelFormat::gray16() : PixelFormat::gray8(); }
    ColorTag colorTag() const override { return ColorTag::grayGamma22(); }
    std::optional<imaging::Resolution> resolution() const override { return rows_->resolution(); }

    imaging::ImagingStatus renderRows(int y0, int rowCount, const MutableImageView& destination) const override {
        if (auto checked = checkRenderArguments(y0, rowCount, destination); !checked) return checked;
        if (auto status = RenderCancellation::check(); !status) return status;
        const MutableImageView out = destination.subview({0, 0, width(), rowCount});
        const PixelFormat in = rows_->format();
        if (in.bytesPerPixel() == format().bytesPerPixel()) {
            // Samples as large as the output's: the rows are read straight into the destination and mapped there.
            const MutableImageView read(out.data(), width(), rowCount, out.rowBytes(), in);
            if (auto status = rows_->renderRows(y0, rowCount, read); !status) return status;
            if (in.sampleType == SampleType::u8) {
                mapInPlace<std::uint8_t>(out);
            } else {
                mapInPlace<std::uint16_t>(out);
            }
            return imaging::success();
        }
        const imaging::ScratchBuffer buffer(static_cast<std::size_t>(width()) * static_cast<std::size_t>(rowCount) *
                                            static_cast<std::size_t>(in.bytesPerPixel()));
        const MutableImageView read = buffer.view(width(), rowCount, in);
        if (auto status = rows_->renderRows(y0, rowCount, read); !status) return status;
        if (in.sampleType == SampleType::u8) {
            mapInto<std::uint8_t, std::uint16_t>(read, out);
        } else {
            mapInto<std::uint16_t, std::uint8_t>(read, out);
        }
        return imaging::success();
    }

private:
    MappedGrayRows(std::shared_ptr<const BandSource> rows, bool mirror, int bits)
        : rows_(std::move(rows)), mirror_(mirror), bits_(bits) {}

    template <typename T>
    void mapInPlace(const MutableImageView& view) const {
        const T* table = reinterpret_cast<const T*>(table_.data());
        const int width = view.width();
        imaging::parallelForRows(view.height(), imaging::rowsPerTask(view.packedRowBytes()), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                T* row = reinterpret_cast<T*>(view.row(y));
                if (!mirror_) {
                    for (int x = 0; x < width; ++x) row[x] = table[row[x]];
                    continue;
                }
                int left = 0, right = width - 1;
                for (; left < right; ++left, --right) {
                    const T l = row[left];
                    row[left] = table[row[right]];
                    row[right] = table[l];
                }
                if (left == right) row[left] = table[row[left]];
            }
        });
    }

    template <typename In, typename Out>
    void mapInto(const ImageView& from, const MutableImageView& to) const {
        const Out* table = reinterpret_cast<const Out*>(table_.data());
        const int width = from.width();
        imaging::parallelForRows(from.height(), imaging::rowsPerTask(from.packedRowBytes()), [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const In* in = from.rowAs<In>(y);
                Out* out = reinterpret_cast<Out*>(to.row(y));
                if (mirror_) {
                    for (int x = 0; x < width; ++x) out[x] = table[in[width - 1 - x]];
                } else {
                    for (int x = 0; x < width; ++x) out[x] = table[in[x]];
                }
            }
        });
    }

    std::shared_ptr<const BandSource> rows_;
    bool mirror_;
    int bits_;
    std::vector<std::uint8_t> table_;  // one output sample per input code
};

// Tells how far down the picture a writer has asked for rows.
ImageExtent boundsOf(const BandSource& source) {
    return {0, 0, static_cast<double>(source.width()), static_cast<double>(source.height())};
}

}  // namespace

ProgressReportingRows::ProgressReportingRows(const BandSource& rows, std::function<void(double fraction)> progress,
                                             imaging::BandSourceRef owner)
    : owner_(std::move(owner)), rows_(rows), progress_(std::move(progress)) {}

imaging::ImagingStatus ProgressReportingRows::renderRows(int y0, int rowCount, const MutableImageView& destination) const {
    imaging::ImagingStatus status = rows_.renderRows(y0, rowCount, destination);
    if (status) {
        const int reached = y0 + rowCount;
        int before = furthest_.load();
        while (reached > before && !furthest_.compare_exchange_weak(before, reached)) {
        }
        if (reached > before && height() > 0) progress_(static_cast<double>(reached) / height());
    }
    return status;
}

int bitsPerComponent(NegativeFileFormat format) { return format == NegativeFileFormat::tiff16 ? 16 : 8; }

std::string_view fileType(NegativeFileFormat format) {
    return format == NegativeFileFormat::png8 ? "public.png" : "public.tiff";
}

std::optional<PixelRect> NegativeExporter::integralExtent(const ImageExtent& extent) {
    const double values[4] = {extent.x, extent.y, extent.width, extent.height};
    for (double v : values) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    const double minX = std::floor(extent.x), minY = std::floor(extent.y);
    const double maxX = std::ceil(extent.x + extent.width), maxY = std::ceil(extent.y + extent.height);
    const double limit = static_cast<double>(INT_MAX);
    if (minX < -limit || minY < -limit || maxX > limit || maxY > limit) return std::nullopt;
    const double width = maxX - minX, height = maxY - minY;
    if (!(width >= 1) || !(height >= 1) || width > limit || height > limit) return std::nullopt;
    return PixelRect{static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(width), static_cast<int>(height)};
}

int NegativeExporter::bandRowLimit(int width, int bits) {
    const std::int64_t rowBytes = std::max<std::int64_t>(1, std::int64_t{bits == 16 ? 8 : 4} * std::max(width, 0));
    return static_cast<int>(bandBytes / rowBytes);
}

int NegativeExporter::grayBandRows(int width, int height, int bits) {
    return std::max(256, std::min(bandRowLimit(width, bits), height));
}

int NegativeExporter::rgbBandRows(int width, int bits) { return std::max(64, bandRowLimit(width, bits)); }

std::optional<Image> NegativeExporter::renderRGBImage(const BandSource& image, int bits, const Overlay& overlay) const {
    return renderRGBImage(image, boundsOf(image), bits, overlay);
}

std::optional<Image> NegativeExporter::renderRGBImage(const BandSource& image, const ImageExtent& extent, int bits,
                                                      const Overlay& overlay) const {
    try {
        if (!validBits(bits)) return std::nullopt;
        const auto rect = integralExtent(extent);
        if (!rect) return std::nullopt;
        const int width = rect->width, height = rect->height;
        const PixelFormat format = bits == 16 ? PixelFormat::rgba16(imaging::AlphaMode::premultiplied)
                                              : PixelFormat::rgba8(imaging::AlphaMode::premultiplied);
        // Image::create checks width × height × bytes in 64 bits before it allocates.
        auto bitmap = Image::create(width, height, format, ColorTag::sRGB());
        if (!bitmap) return std::nullopt;
        auto converter = BandConverter::make(image, false);
        if (!converter) return std::nullopt;
        const int bandRows = rgbBandRows(width, bits);
        const imaging::ScratchScope scratch;  // the sources' temporary rows stay warm from band to band
        BandReader reader(image, *rect, bandRows);
        for (int y = 0; y < height;) {
            if (RenderCancellation::currentIsCancelled()) return std::nullopt;
            const int rows = std::min(height - y, bandRows);
            auto band = reader.read(y, rows);
            if (!band) return std::nullopt;
            if (!band->pixels.empty()) {
                const ImageView pixels = converter->convert(band->pixels);
                imaging::convertPixels(pixels, bitmap->mutableView().subview(
                                                   {band->column, band->row, pixels.width(), pixels.height()}));
            }
            y += rows;
        }
        if (overlay) overlay(*bitmap);
        return std::move(*bitmap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Image> NegativeExporter::renderGrayImage(const BandSource& image, int bits, const Progress& progress,
                                                       const Overlay& overlay) const {
    return renderGrayImage(image, boundsOf(image), bits, progress, overlay);
}

std::optional<Image> NegativeExporter::renderGrayImage(const BandSource& image, const ImageExtent& extent, int bits,
                                                       const Progress& progress, const Overlay& overlay) const {
    try {
        if (!validBits(bits)) return std::nullopt;
        const auto rect = integralExtent(extent);
        if (!rect) return std::nullopt;
        const int width = rect->width, height = rect->height;
        auto bitmap = Image::create(width, height, bits == 16 ? PixelFormat::gray16() : PixelFormat::gray8(),
                                    ColorTag::grayGamma22());
        if (!bitmap) return std::nullopt;
        auto converter = BandConverter::make(image, true);
        if (!converter) return std::nullopt;
        const int bandRows = grayBandRows(width, height, bits);
        const imaging::ScratchScope scratch;  // the sources' temporary rows stay warm from band to band
        BandReader reader(image, *rect, bandRows);
        const int outBytes = bits / 8;
        for (int y = 0; y < height;) {
            if (RenderCancellation::currentIsCancelled()) return std::nullopt;
            const int rows = std::min(height - y, bandRows);
            auto band = reader.read(y, rows);
            if (!band) return std::nullopt;
            if (!band->pixels.empty()) {
                const ImageView pixels = converter->convert(band->pixels);
                const int top = band->row;
                const int column = band->column;
                Image& target = *bitmap;
                imaging::parallelForRows(pixels.height(), imaging::rowsPerTask(pixels.packedRowBytes()),
                                         [&](int begin, int end) {
                                             for (int r = begin; r < end; ++r)
                                                 converter->toGray(pixels, r, bits,
                                                                   target.row(top + r) + column * outBytes);
                                         });
            }
            y += rows;
            if (progress) progress(static_cast<double>(y) / static_cast<double>(height));
        }
        if (overlay) overlay(*bitmap);
        return std::move(*bitmap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool NegativeExporter::write(const BandSource& image, const std::filesystem::path& path, NegativeFileFormat format) const {
    return writeFile(image, path, format).ok();
}

imaging::ImagingStatus NegativeExporter::writeFile(const BandSource& image, const std::filesystem::path& path,
                                                   NegativeFileFormat format, const Progress& progress) const {
    auto refused = [&](const std::string& reason) {
        return imaging::makeError(imaging::ImagingErrorCode::invalidArgument,
                                  "Could not write \"" + path.string() + "\": " + reason);
    };
    try {
        const auto rect = integralExtent(boundsOf(image));
        if (!rect) return refused("the image has no pixels");
        auto converter = BandConverter::make(image, true);
        if (!converter) return refused("the image's colours could not be converted to gray");
        const int bits = bitsPerComponent(format);
        const std::unique_ptr<MappedGrayRows> mapped = MappedGrayRows::make(image, *converter, bits);
        std::optional<GrayRows> rendered;
        if (!mapped) rendered.emplace(image, *rect, bits, std::move(*converter));
        const BandSource& gray = mapped ? static_cast<const BandSource&>(*mapped) : *rendered;
        std::optional<ProgressReportingRows> reporting;
        if (progress) reporting.emplace(gray, progress);
        const BandSource& rows = reporting ? static_cast<const BandSource&>(*reporting) : gray;
        if (format == NegativeFileFormat::png8) return imaging::writePNG(path, rows);
        return imaging::writeTIFF(path, rows);
    } catch (const std::exception& error) {
        return refused(error.what());
    }
}

}  // namespace sheet
