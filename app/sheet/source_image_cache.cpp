#include "app/sheet/source_image_cache.h"

#include "app/sheet/export_log.h"
#include "app/sheet/refused_images.h"
#include "app/sheet/source_image_decoding.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/geometry.h"
#include "platform/imaging/icc.h"
#include "platform/imaging/image_files.h"
#include "platform/imaging/opencv_operations.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/render_cancellation.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <set>

namespace sheet {

using imaging::ColorTag;
using imaging::Image;
using imaging::PixelFormat;
using sourceimage::RowLayout;

struct SourceImageCache::State {
    std::mutex lock;  // guards entries only; never held while a file is read or decoded
    EntryMap entries;

    // Stores `decoded` unless an entry with an equal stamp (both absent counts as equal) is present; gives the
    // stored entry. The caller holds `lock`.
    const Entry& merge(const std::filesystem::path& url, Entry decoded) {
        auto found = entries.find(url);
        if (found != entries.end() && found->second.stamp == decoded.stamp) return found->second;
        return entries.insert_or_assign(url, std::move(decoded)).first->second;
    }

    std::optional<Entry> copy(const std::filesystem::path& url) {
        std::lock_guard<std::mutex> guard(lock);
        auto found = entries.find(url);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    }
};

namespace {

std::atomic<std::uint64_t> decodes{0};

// ---- Rows without alpha

// One streamed row as opaque samples of `Out`: colour only, alpha flattened onto white or dropped (colours
// kept, unpremultiplied).
template <typename In, typename Out>
void opaqueRow(const std::uint8_t* row, const RowLayout& layout, int width, bool flatten, Out* out) {
    const In* in = reinterpret_cast<const In*>(row);
    const int color = layout.colorChannels;
    constexpr double inMaximum = sizeof(In) == 1 ? 255.0 : 65535.0;
    constexpr double outMaximum = sizeof(Out) == 1 ? 255.0 : 65535.0;
    if (!layout.alpha) {
        const std::size_t count = static_cast<std::size_t>(width) * color;
        if constexpr (sizeof(In) == sizeof(Out)) {
            std::memcpy(out, in, count * sizeof(Out));
        } else if constexpr (sizeof(In) == 1) {
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<Out>(in[i] * 257u);
        } else {
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<Out>((in[i] + 128u) / 257u);
        }
        return;
    }
    const int samples = color + 1;
    for (int x = 0; x < width; ++x) {
        const In* p = in + static_cast<std::size_t>(x) * samples;
        const double alpha = p[color] / inMaximum;
        for (int c = 0; c < color; ++c) {
            double value = p[c] / inMaximum;
            if (layout.premultiplied) value = alpha > 0 ? std::min(1.0, value / alpha) : 0.0;
            if (flatten) value = value * alpha + (1.0 - alpha);
            out[static_cast<std::size_t>(x) * color + c] = static_cast<Out>(value * outMaximum + 0.5);
        }
    }
}

template <typename Out>
void opaqueRowFrom(const std::uint8_t* row, const RowLayout& layout, int width, bool flatten, Out* out) {
    if (layout.bits == 16) {
        opaqueRow<std::uint16_t, Out>(row, layout, width, flatten, out);
    } else {
        opaqueRow<std::uint8_t, Out>(row, layout, width, flatten, out);
    }
}

// A stored row as an opaque row of 8 or 16 bits (`wide`) a sample.
void opaqueRowInto(const std::uint8_t* row, const RowLayout& layout, int width, bool flatten, bool wide,
                   std::uint8_t* out) {
    if (wide) {
        opaqueRowFrom(row, layout, width, flatten, reinterpret_cast<std::uint16_t*>(out));
    } else {
        opaqueRowFrom(row, layout, width, flatten, out);
    }
}

PixelFormat opaqueFormat(const RowLayout& layout) {
    const bool gray = layout.colorChannels == 1;
    if (layout.bits == 16) return gray ? PixelFormat::gray16() : PixelFormat::rgb16();
    return gray ? PixelFormat::gray8() : PixelFormat::rgb8();
}

ColorTag tagFor(const std::vector<std::uint8_t>& profile, const RowLayout& layout) {
    if (!profile.empty()) return ColorTag::icc(profile);
    return layout.colorChannels == 1 ? ColorTag::grayGamma22() : ColorTag::sRGB();
}

// ---- Preview: an integer-factor box reduction while the rows stream past, then one resize

// n ÷ d in integers (n < 2^52), through a multiplication by the reciprocal and one correction step: the same
// quotient as the division, without its cost for every pixel of the preview.
inline std::uint16_t roundedQuotient(std::uint64_t n, std::uint64_t d, double reciprocal) {
    auto q = static_cast<std::uint64_t>(static_cast<double>(n) * reciprocal);
    if (q * d > n) {
        --q;
    } else if ((q + 1) * d <= n) {
        ++q;
    }
    return static_cast<std::uint16_t>(q);
}

// Adds a row of samples to the column sums of its group, or starts them with it. Written in blocks of a fixed
// length so the compiler turns each block into a few vector instructions.
template <typename In, typename Sum>
void addToColumns(const In* in, Sum* columns, std::size_t count, bool first) {
    constexpr std::size_t block = 16;
    std::size_t i = 0;
    if (first) {
        for (; i + block <= count; i += block) {
            for (std::size_t k = 0; k < block; ++k) columns[i + k] = in[i + k];
        }
        for (; i < count; ++i) columns[i] = in[i];
    } else {
        for (; i + block <= count; i += block) {
            for (std::size_t k = 0; k < block; ++k) columns[i + k] += in[i + k];
        }
        for (; i < count; ++i) columns[i] += in[i];
    }
}

// Reduces by an integer factor per axis: every output pixel is the rounded mean of its factorX × factorY input
// pixels (fewer at the right and bottom edges). Groups of `factorY` rows are independent, so ranges of rows that start
// on a group may be added side by side, each through its own sink; the result is the same for any split.
class PreviewReducer {
public:
    PreviewReducer(int width, int height, const RowLayout& layout, int targetWidth, int targetHeight, bool flatten)
        : width_(width), height_(height), layout_(layout), flatten_(flatten), channels_(layout.colorChannels),
          targetWidth_(targetWidth), targetHeight_(targetHeight) {
        // One factor per axis, so the reduced picture stays within twice the preview's size however long and thin
        // the picture is (a picture of one row would otherwise keep its whole width).
        factorX_ = std::max(1, width / std::max(1, targetWidth));
        factorY_ = std::max(1, height / std::max(1, targetHeight));
        reducedWidth_ = (width + factorX_ - 1) / factorX_;
        reducedHeight_ = (height + factorY_ - 1) / factorY_;
        // A column of a group sums at most `factorY` samples of at most 65535.
        wideSums_ = static_cast<std::uint64_t>(factorY_) * 65535u > 0xFFFFFFFFull;
        // Opaque 8-bit rows widen each sample by × 257: the sums are widened once per group instead.
        scale_ = !layout.alpha && layout.bits == 8 ? 257u : 1u;
    }

    bool start() {
        auto created = Image::create(reducedWidth_, reducedHeight_,
                                     channels_ == 1 ? PixelFormat::gray16() : PixelFormat::rgb16());
        if (!created) return false;
        reduced_ = std::move(*created);
        return true;
    }

    int groupRows() const { return factorY_; }

    // The sink of the rows [begin, end), begin on a group's first row, with column sums of its own.
    sourceimage::RowSink sinkFor(int /*begin*/, int /*end*/) {
        auto band = std::make_shared<Band>();
        const std::size_t samples = static_cast<std::size_t>(width_) * channels_;
        if (wideSums_) {
            band->wide.resize(samples);
        } else {
            band->narrow.resize(samples);
        }
        if (layout_.alpha) band->opaque.resize(samples);
        return [this, band](int y, const std::uint8_t* row) { return add(*band, y, row); };
    }

    std::optional<Image> finish() {
        Image sized;
        if (reducedWidth_ == targetWidth_ && reducedHeight_ == targetHeight_) {
            sized = std::move(reduced_);
        } else {
            auto scaled = imaging::scaledLanczos(reduced_, targetWidth_, targetHeight_);
            if (!scaled) return std::nullopt;
            sized = std::move(*scaled);
        }
        auto narrowed = imaging::convertedImage(sized.view(), channels_ == 1 ? PixelFormat::gray8() : PixelFormat::rgb8());
        if (!narrowed) return std::nullopt;
        return std::move(*narrowed);
    }

private:
    // Per range of rows: the sums of the current group's rows, per column and channel, and a row made opaque.
    struct Band {
        std::vector<std::uint32_t> narrow;
        std::vector<std::uint64_t> wide;
        std::vector<std::uint16_t> opaque;
    };

    bool add(Band& band, int y, const std::uint8_t* row) {
        const bool first = y % factorY_ == 0;
        if (layout_.alpha) {
            opaqueRowFrom(row, layout_, width_, flatten_, band.opaque.data());
            accumulate(band, band.opaque.data(), first);
        } else if (layout_.bits == 16) {
            accumulate(band, reinterpret_cast<const std::uint16_t*>(row), first);
        } else {
            accumulate(band, row, first);
        }
        if (y % factorY_ == factorY_ - 1 || y == height_ - 1) {
            if (wideSums_) {
                reduceGroup(band.wide.data(), y);
            } else {
                reduceGroup(band.narrow.data(), y);
            }
        }
        return true;
    }

    template <typename In>
    void accumulate(Band& band, const In* in, bool first) {
        const std::size_t samples = static_cast<std::size_t>(width_) * channels_;
        if (wideSums_) {
            addToColumns(in, band.wide.data(), samples, first);
        } else {
            addToColumns(in, band.narrow.data(), samples, first);
        }
    }

    // The group ending at row `y`: its column sums reduced across columns into one row of the reduced image.
    template <typename Sum>
    void reduceGroup(const Sum* columns, int y) {
        const int group = y / factorY_;
        const std::uint64_t rows = static_cast<std::uint64_t>(y - group * factorY_ + 1);
        auto* out = reduced_.rowAs<std::uint16_t>(group);
        for (int xr = 0; xr < reducedWidth_; ++xr) {
            const int x0 = xr * factorX_, x1 = std::min(width_, x0 + factorX_);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (int x = x0; x < x1; ++x) {
                const Sum* p = columns + static_cast<std::size_t>(x) * channels_;
                for (int c = 0; c < channels_; ++c) sum[c] += p[c];
            }
            const std::uint64_t count = rows * static_cast<std::uint64_t>(x1 - x0);
            const double reciprocal = 1.0 / static_cast<double>(count);
            for (int c = 0; c < channels_; ++c) {
                out[static_cast<std::size_t>(xr) * channels_ + c] =
                    roundedQuotient(sum[c] * scale_ + count / 2, count, reciprocal);
            }
        }
    }

    int width_, height_;
    RowLayout layout_;
    bool flatten_;
    int channels_;
    int targetWidth_, targetHeight_;
    int factorX_ = 1, factorY_ = 1;
    int reducedWidth_ = 0, reducedHeight_ = 0;
    bool wideSums_ = false;
    std::uint64_t scale_ = 1;
    Image reduced_;
};

// ---- Full images

// A file read again for the entry made of it: the errors name the file, and a file whose stamp is no longer the
// entry's (when it has one), before or after its rows were read, is refused: its pixels would not be the picture
// the entry describes, or would mix two versions of the file.
class EntryFile {
public:
    EntryFile(const std::filesystem::path& path, const std::optional<SourceImageCache::FileStamp>& stamp)
        : path_(path), stamp_(stamp) {}

    imaging::ImagingError error(const std::string& what) const {
        return imaging::makeError(imaging::ImagingErrorCode::corruptData, "Could not read \"" + path_.string() + "\": " + what);
    }
    bool unchanged() const { return !stamp_ || SourceImageCache::fileStamp(path_) == stamp_; }
    imaging::ImagingError changed() const { return error("the file changed on disk since it was opened"); }

    // The file's facts and rows, opened again; `failure` says why when they are not.
    struct Reopened {
        std::optional<sourceimage::FileFacts> facts;
        std::unique_ptr<sourceimage::RowStream> rows;
        std::optional<imaging::ImagingError> failure;
    };
    Reopened reopen() const {
        Reopened opened;
        if (!unchanged()) {
            opened.failure = changed();
            return opened;
        }
        opened.facts = sourceimage::readFacts(path_);
        if (!opened.facts) {
            opened.failure = error("the file is no longer a readable image");
            return opened;
        }
        opened.rows = sourceimage::openRows(path_, *opened.facts);
        if (!opened.rows) opened.failure = error("the image could not be decoded");
        return opened;
    }

    // Why streaming the rows stopped: a cancelled render, a file changed meanwhile, or damaged data.
    imaging::ImagingError stopped() const {
        if (auto cancelled = imaging::RenderCancellation::check(); !cancelled) return cancelled.error();
        return unchanged() ? error("the image data is damaged") : changed();
    }

private:
    const std::filesystem::path& path_;
    const std::optional<SourceImageCache::FileStamp>& stamp_;
};

// Decodes a whole file into opaque rows of `format`, orientation applied, refused when the file changed since
// `stamp` (see EntryFile).
imaging::ImagingResult<Image> decodeWhole(const std::filesystem::path& path, bool flatten, PixelFormat format,
                                          const ColorTag& tag, const std::optional<SourceImageCache::FileStamp>& stamp) {
    const EntryFile file(path, stamp);
    EntryFile::Reopened opened = file.reopen();
    if (opened.failure) return *opened.failure;
    auto& rows = opened.rows;
    auto image = Image::create(rows->width(), rows->height(), format, tag);
    if (!image) return image.error();
    image->setResolution(opened.facts->resolution);
    const RowLayout layout = rows->layout();
    if (layout.colorChannels != format.channels()) return file.error("the file changed its colour layout");
    const bool wide = format.sampleType == imaging::SampleType::u16;
    const int width = rows->width();
    Image& target = *image;
    if (!rows->run([&](int y, const std::uint8_t* row) {
            opaqueRowInto(row, layout, width, flatten, wide, target.row(y));
            return true;
        })) {
        return file.stopped();
    }
    if (!file.unchanged()) return file.changed();
    if (opened.facts->orientation <= 1) return image;
    return imaging::oriented(std::move(*image), opened.facts->orientation);
}

// The full image of a file, decoded whole when rendered. The decoded pixels are shared while a call holds them
// (a render's scope holds them for all its bands, see SharedDecode) and released after, so a cache full of
// entries holds no pixels.
class DeferredFileImage final : public imaging::BandSource {
public:
    DeferredFileImage(std::filesystem::path path, int width, int height, PixelFormat format, ColorTag tag,
                      std::optional<imaging::Resolution> resolution, bool flatten,
                      std::optional<SourceImageCache::FileStamp> stamp, bool readsInOrder)
        : path_(std::move(path)), width_(width), height_(height), format_(format), tag_(std::move(tag)),
          resolution_(resolution), flatten_(flatten), stamp_(stamp), readsInOrder_(readsInOrder) {}

    const std::filesystem::path& path() const { return path_; }
    bool flatten() const { return flatten_; }
    const std::optional<SourceImageCache::FileStamp>& stamp() const { return stamp_; }
    // The file's stored rows are its rows as shown (no orientation to apply) and its decoder gives them in order
    // without holding them all: a render streams it band by band (see StreamedDecode).
    bool readsInOrder() const { return readsInOrder_; }

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    ColorTag colorTag() const override { return tag_; }
    std::optional<imaging::Resolution> resolution() const override { return resolution_; }

    imaging::ImagingResult<std::shared_ptr<const Image>> decoded() const {
        std::lock_guard<std::mutex> guard(mutex_);
        if (auto held = decoded_.lock()) return held;
        auto image = decodeWhole(path_, flatten_, format_, tag_, stamp_);
        if (!image) return image.error();
        if (image->width() != width_ || image->height() != height_) {
            return imaging::makeError(imaging::ImagingErrorCode::corruptData,
                                      "Could not read \"" + path_.string() + "\": the file changed its size");
        }
        std::shared_ptr<const Image> shared = std::make_shared<Image>(std::move(*image));
        decoded_ = shared;
        return shared;
    }

    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        auto image = decoded();
        if (!image) return image.error();
        imaging::copyPixels((*image)->view().subview({0, y0, width_, rowCount}), destination);
        return imaging::success();
    }

private:
    std::filesystem::path path_;
    int width_, height_;
    PixelFormat format_;
    ColorTag tag_;
    std::optional<imaging::Resolution> resolution_;
    bool flatten_;
    std::optional<SourceImageCache::FileStamp> stamp_;
    bool readsInOrder_;
    mutable std::mutex mutex_;
    mutable std::weak_ptr<const Image> decoded_;
};

// The pixels of one file for one render: decoded on the first request of any image of it the render holds,
// kept while one of them still has rows to read, then freed. A decode that failed is not tried again.
class SharedDecode {
public:
    explicit SharedDecode(std::shared_ptr<const DeferredFileImage> file) : file_(std::move(file)) {}

    const DeferredFileImage& file() const { return *file_; }

    void addReader() {
        std::lock_guard guard(lock_);
        ++readers_;
    }

    void readerDone() {
        std::lock_guard guard(lock_);
        if (--readers_ == 0) pixels_.reset();
    }

    imaging::ImagingResult<std::shared_ptr<const Image>> pixels() {
        std::lock_guard guard(lock_);
        if (pixels_) return pixels_;
        if (failure_) return *failure_;
        if (auto status = imaging::RenderCancellation::check(); !status) return status.error();
        auto decoded = file_->decoded();
        if (!decoded) {
            // A cancelled decode is no verdict on the file.
            if (decoded.error().code != imaging::ImagingErrorCode::cancelled) failure_ = decoded.error();
            return decoded.error();
        }
        if (readers_ > 0) pixels_ = *decoded;
        return *decoded;
    }

private:
    std::shared_ptr<const DeferredFileImage> file_;
    std::mutex lock_;
    int readers_ = 0;                      // images of the file with rows still to read; guarded by lock_
    std::shared_ptr<const Image> pixels_;  // guarded by lock_
    std::optional<imaging::ImagingError> failure_;
};

// A placement's image of a file under a render's scope: the file's facts, whichever way its rows are decoded.
template <typename Decode>
class PlacementImage : public imaging::BandSource {
public:
    int width() const override { return decode_->file().width(); }
    int height() const override { return decode_->file().height(); }
    PixelFormat format() const override { return decode_->file().format(); }
    ColorTag colorTag() const override { return decode_->file().colorTag(); }
    std::optional<imaging::Resolution> resolution() const override { return decode_->file().resolution(); }

protected:
    explicit PlacementImage(std::shared_ptr<Decode> decode) : decode_(std::move(decode)) {}
    std::shared_ptr<Decode> decode_;
};

// One placement's full image under a render's scope: its rows come from the render's one decode of the file,
// and it lets go of the pixels once every row has been read (a placement's bands go down the page once).
class HeldFileImage final : public PlacementImage<SharedDecode> {
public:
    explicit HeldFileImage(std::shared_ptr<SharedDecode> decode)
        : PlacementImage(std::move(decode)), unread_(std::max(0, decode_->file().height())),
          read_(static_cast<std::size_t>(unread_), false) {
        if (unread_ > 0) decode_->addReader();
    }
    ~HeldFileImage() override {
        if (unread_ > 0) decode_->readerDone();
    }
    HeldFileImage(const HeldFileImage&) = delete;
    HeldFileImage& operator=(const HeldFileImage&) = delete;

    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        auto image = decode_->pixels();
        if (!image) return image.error();
        imaging::copyPixels((*image)->view().subview({0, y0, width(), rowCount}), destination);
        std::lock_guard guard(lock_);
        if (unread_ == 0) return imaging::success();
        for (int y = y0; y < y0 + rowCount; ++y) {
            if (read_[static_cast<std::size_t>(y)]) continue;
            read_[static_cast<std::size_t>(y)] = true;
            --unread_;
        }
        if (unread_ == 0) decode_->readerDone();
        return imaging::success();
    }

private:
    mutable std::mutex lock_;
    mutable int unread_;              // guarded by lock_
    mutable std::vector<bool> read_;  // guarded by lock_
};

// What the streamed decodes of this process did (see SourceImageCache::streamCounts).
std::atomic<std::uint64_t> streamRestarts{0};
std::atomic<std::uint64_t> mostRowsHeld{0};
std::atomic<int> openStreams{0};

void noteRowsHeld(std::size_t rows) {
    std::uint64_t seen = mostRowsHeld.load();
    while (rows > seen && !mostRowsHeld.compare_exchange_weak(seen, rows)) {
    }
}

// The rows of one file for one render, decoded in order by one decoder as the bands ask for them. Only the rows
// a band may still ask are kept: a reader (a placement of the file) has asked for bands going down the picture;
// the rows above the start of its last band that follows on without a gap from the top are done with, for the
// bands after it start lower (the resampling kernel's overlap is inside the last band). Bands handed to several
// threads can arrive out of turn: the gap a missing band leaves keeps its rows, and so do the latest bands a loop
// over the page may still have in flight. A band asking for rows already let go starts the decoder again
// (counted; a render that reads its bands in turn never does). The decoder goes when the last row is decoded,
// the rows when the readers are gone (with the render).
class StreamedDecode {
public:
    explicit StreamedDecode(std::shared_ptr<const DeferredFileImage> file)
        : file_(std::move(file)), rowBytes_(file_->format().bytesPerPixel() * static_cast<std::size_t>(file_->width())) {}
    ~StreamedDecode() { closeStream(); }
    StreamedDecode(const StreamedDecode&) = delete;
    StreamedDecode& operator=(const StreamedDecode&) = delete;

    const DeferredFileImage& file() const { return *file_; }

    void addReader(const void* reader) {
        std::lock_guard guard(lock_);
        readers_[reader];
    }

    void removeReader(const void* reader) {
        std::lock_guard guard(lock_);
        readers_.erase(reader);
        letGo();
    }

    imaging::ImagingStatus read(const void* reader, int y0, int count, const imaging::MutableImageView& destination) {
        std::lock_guard guard(lock_);
        if (failure_) return *failure_;
        if (auto status = imaging::RenderCancellation::check(); !status) return status;
        if (auto status = decodeThrough(y0, y0 + count); !status) return status;
        for (int r = 0; r < count; ++r) {
            std::memcpy(destination.row(r), rows_[static_cast<std::size_t>(y0 + r - first_)].get(), rowBytes_);
        }
        served(reader, y0, count);
        letGo();
        return imaging::success();
    }

private:
    // A reader is not done when it has read every row: a band of its own that overlaps rows other bands read
    // may still be on its way. Its last band's rows are kept until it goes.
    struct Reader {
        std::map<int, std::pair<int, int>> bands;  // first row → (end, start of the last band merged in)
        std::deque<int> recentStarts;              // the first rows of its latest bands, the last at the back
    };

    // How many of a reader's latest bands another band can arrive behind: a loop over the page (see
    // imaging::parallelForRanges) hands its ranges out in turn, one at a time to each of its threads, so a range
    // taken before the latest ones is in general still running on one of the other threads. Bands near the top
    // can all start on row 0 (the kernel's window is clamped there), so their rows tell nothing of which are
    // still to come. A thread held back longer costs a restart, never a wrong row.
    static std::size_t bandsInFlight() { return static_cast<std::size_t>(std::max(1, imaging::imagingThreadCount())); }

    EntryFile entryFile() const { return EntryFile(file_->path(), file_->stamp()); }

    imaging::ImagingStatus fail(imaging::ImagingError failure) {
        closeStream();
        // A cancelled decode is no verdict on the file.
        if (failure.code != imaging::ImagingErrorCode::cancelled) failure_ = failure;
        return failure;
    }

    // Decodes until the rows [y0, end) are held, starting the decoder (again) when they are not.
    imaging::ImagingStatus decodeThrough(int y0, int end) {
        const int held = first_ + static_cast<int>(rows_.size());
        if (y0 >= first_ && end <= held) return imaging::success();
        if (y0 < first_ || (!stream_ && held > 0)) {
            // Rows already let go: the decoder starts from the top again.
            if (stream_ || held > 0) ++streamRestarts;
            closeStream();
            recycle(rows_.size());
            first_ = 0;
        }
        if (!stream_) {
            if (auto status = openStream(); !status) return fail(status.error());
        }
        // Rows decoded on the way to y0 that no reader still needs are not kept.
        const int keepFrom = std::min(y0, floor());
        const bool wide = file_->format().sampleType == imaging::SampleType::u16;
        const RowLayout layout = stream_->layout();
        const int width = file_->width();
        const bool flatten = file_->flatten();
        const bool ok = stream_->readNext(end - stream_->rowsRead(), [&](int y, const std::uint8_t* row) {
            if (y < keepFrom) {
                first_ = y + 1;
                return true;
            }
            std::unique_ptr<std::uint8_t[]> kept = spareRow();
            opaqueRowInto(row, layout, width, flatten, wide, kept.get());
            rows_.push_back(std::move(kept));
            return true;
        });
        noteRowsHeld(rows_.size());
        const EntryFile entry = entryFile();
        if (!ok) return fail(entry.stopped());
        // Rows of a file that changed while it was read would mix two versions of it.
        if (!entry.unchanged()) return fail(entry.changed());
        if (stream_->rowsRead() == file_->height()) closeStream();
        return imaging::success();
    }

    imaging::ImagingStatus openStream() {
        const EntryFile entry = entryFile();
        EntryFile::Reopened opened = entry.reopen();
        if (opened.failure) return *opened.failure;
        auto& stream = opened.rows;
        if (opened.facts->orientation > 1 || !stream->readsInOrder() || stream->width() != file_->width() ||
            stream->height() != file_->height() || stream->layout().colorChannels != file_->format().channels()) {
            return entry.error("the file changed its size or layout");
        }
        stream_ = std::move(stream);
        ++openStreams;
        return imaging::success();
    }

    void closeStream() {
        if (!stream_) return;
        stream_.reset();
        --openStreams;
    }

    // The first row any reader may yet ask for.
    int floor() const {
        int lowest = file_->height();
        for (const auto& [id, reader] : readers_) {
            const auto top = reader.bands.find(0);
            lowest = std::min(lowest, top == reader.bands.end() ? 0 : top->second.second);
            for (const int start : reader.recentStarts) lowest = std::min(lowest, start);
        }
        return lowest;
    }

    void served(const void* id, int y0, int count) {
        const auto found = readers_.find(id);
        if (found == readers_.end()) return;
        Reader& reader = found->second;
        reader.recentStarts.push_back(y0);
        if (reader.recentStarts.size() > bandsInFlight()) reader.recentStarts.pop_front();
        // Merges the band with those it touches or overlaps.
        int begin = y0, end = y0 + count, lastStart = y0;
        auto next = reader.bands.upper_bound(end);
        while (next != reader.bands.begin()) {
            auto band = std::prev(next);
            if (band->second.first < begin) break;
            begin = std::min(begin, band->first);
            end = std::max(end, band->second.first);
            lastStart = std::max(lastStart, band->second.second);
            next = reader.bands.erase(band);
        }
        reader.bands.emplace(begin, std::make_pair(end, lastStart));
    }

    // Lets go of the rows no reader still needs, and of all of them once the readers are gone.
    void letGo() {
        const int keepFrom = floor();
        if (keepFrom >= file_->height()) closeStream();
        const int drop = std::clamp(keepFrom - first_, 0, static_cast<int>(rows_.size()));
        recycle(static_cast<std::size_t>(drop));
        first_ += drop;
        if (rows_.empty() && !stream_) {
            spare_.clear();
            spare_.shrink_to_fit();
        }
    }

    void recycle(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (spare_.size() < kSpareRows) spare_.push_back(std::move(rows_.front()));
            rows_.pop_front();
        }
    }

    std::unique_ptr<std::uint8_t[]> spareRow() {
        if (spare_.empty()) return std::make_unique_for_overwrite<std::uint8_t[]>(rowBytes_);
        auto row = std::move(spare_.back());
        spare_.pop_back();
        return row;
    }

    static constexpr std::size_t kSpareRows = 512;

    std::shared_ptr<const DeferredFileImage> file_;
    const std::size_t rowBytes_;
    std::mutex lock_;
    std::map<const void*, Reader> readers_;  // guarded by lock_
    std::unique_ptr<sourceimage::RowStream> stream_;
    int first_ = 0;                                      // the row rows_.front() holds
    std::deque<std::unique_ptr<std::uint8_t[]>> rows_;  // rows first_ …, in the file's format
    std::vector<std::unique_ptr<std::uint8_t[]>> spare_;
    std::optional<imaging::ImagingError> failure_;
};

// One placement's full image under a render's scope, read from the render's one streamed decode of the file.
class StreamedFileImage final : public PlacementImage<StreamedDecode> {
public:
    explicit StreamedFileImage(std::shared_ptr<StreamedDecode> decode) : PlacementImage(std::move(decode)) {
        decode_->addReader(this);
    }
    ~StreamedFileImage() override { decode_->removeReader(this); }
    StreamedFileImage(const StreamedFileImage&) = delete;
    StreamedFileImage& operator=(const StreamedFileImage&) = delete;

    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        return decode_->read(this, y0, rowCount, destination);
    }
};

// A TIFF read by strip or tile for the rows asked, nothing kept between renders.
class StreamedTiffImage final : public imaging::BandSource {
public:
    StreamedTiffImage(std::filesystem::path path, int width, int height, RowLayout layout, ColorTag tag,
                      std::optional<imaging::Resolution> resolution, bool flatten)
        : path_(std::move(path)), width_(width), height_(height), layout_(layout), format_(opaqueFormat(layout)),
          tag_(std::move(tag)), resolution_(resolution), flatten_(flatten) {}

    int width() const override { return width_; }
    int height() const override { return height_; }
    PixelFormat format() const override { return format_; }
    ColorTag colorTag() const override { return tag_; }
    std::optional<imaging::Resolution> resolution() const override { return resolution_; }

    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        if (auto status = checkRenderArguments(y0, rowCount, destination); !status) return status;
        RowLayout layout;
        const bool wide = format_.sampleType == imaging::SampleType::u16;
        bool checked = false;
        const bool ok = sourceimage::readTiffRows(path_, y0, rowCount, [&](int y, const std::uint8_t* row) {
            if (!checked) {
                if (layout.colorChannels != layout_.colorChannels || layout.bits != layout_.bits) return false;
                checked = true;
            }
            opaqueRowInto(row, layout, width_, flatten_, wide, destination.row(y - y0));
            return true;
        }, &layout);
        if (!ok) {
            if (auto cancelled = imaging::RenderCancellation::check(); !cancelled) return cancelled;
            return imaging::makeError(imaging::ImagingErrorCode::corruptData,
                                      "Could not read \"" + path_.string() + "\": the image data is damaged");
        }
        return imaging::success();
    }

private:
    std::filesystem::path path_;
    int width_, height_;
    RowLayout layout_;
    PixelFormat format_;
    ColorTag tag_;
    std::optional<imaging::Resolution> resolution_;
    bool flatten_;
};

// A TIFF read through the imaging layer's strip reader (strips decoded on the imaging threads, straight into the
// destination where the stored rows are the rows asked for), under the cache's tag and resolution.
class StripReadTiffImage final : public imaging::BandSource {
public:
    StripReadTiffImage(imaging::BandSourceRef rows, ColorTag tag, std::optional<imaging::Resolution> resolution)
        : rows_(std::move(rows)), tag_(std::move(tag)), resolution_(resolution) {}

    int width() const override { return rows_->width(); }
    int height() const override { return rows_->height(); }
    PixelFormat format() const override { return rows_->format(); }
    ColorTag colorTag() const override { return tag_; }
    std::optional<imaging::Resolution> resolution() const override { return resolution_; }
    imaging::ImagingStatus renderRows(int y0, int rowCount, const imaging::MutableImageView& destination) const override {
        return rows_->renderRows(y0, rowCount, destination);
    }

private:
    imaging::BandSourceRef rows_;
    ColorTag tag_;
    std::optional<imaging::Resolution> resolution_;
};

// The full image of a TIFF whose rows the imaging layer reads as the cache gives them (gray or RGB without alpha,
// not converted from CMYK), or nothing.
imaging::BandSourceRef stripReadTiff(const std::filesystem::path& url, const sourceimage::FileFacts& facts,
                                     const RowLayout& layout, const ColorTag& tag) {
    if (layout.alpha || facts.colorModel == "CMYK" || facts.colorModel == "Lab") return nullptr;
    imaging::ImageReadOptions options;
    options.applyOrientation = false;
    auto rows = imaging::openLazyTIFF(url, options);
    if (!rows || !((*rows)->format() == opaqueFormat(layout)) || (*rows)->width() != facts.storedWidth ||
        (*rows)->height() != facts.storedHeight) {
        return nullptr;
    }
    return std::make_shared<StripReadTiffImage>(std::move(*rows), tag, facts.resolution);
}

thread_local std::shared_ptr<SourceImageCache::RenderScope::Session> currentSession;

std::string lowercaseExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<SourceImageCache::HeaderInfo> headerFromFacts(const sourceimage::FileFacts& facts) {
    if (facts.storedWidth <= 0 || facts.storedHeight <= 0) return std::nullopt;
    SourceImageCache::HeaderInfo header;
    const bool swap = imaging::orientationSwapsAxes(facts.orientation);
    header.pixelSize = {static_cast<double>(swap ? facts.storedHeight : facts.storedWidth),
                        static_cast<double>(swap ? facts.storedWidth : facts.storedHeight)};
    // A resolution below 1 pixel per inch would place a picture miles wide: unknown, as a missing one.
    if (facts.resolution && facts.resolution->x >= 1 && facts.resolution->y >= 1 && facts.resolution->x <= 20000 &&
        facts.resolution->y <= 20000) {
        header.sourceDPI = SourceImageCache::PixelSize{facts.resolution->x, facts.resolution->y};
    }
    if (!facts.colorModel.empty()) header.colorModel = facts.colorModel;
    header.embeddedProfileName = sourceimage::profileDescription(facts.icc);
    return header;
}

// The preview size: the longer side at most `bound`, the shorter rounded to nearest (at least 1).
std::pair<int, int> previewSize(int width, int height, double bound) {
    const int longer = std::max(width, height);
    if (!(bound > 0) || longer <= bound) return {width, height};
    const double scale = std::floor(bound) / longer;
    auto side = [&](int v) { return std::max(1, static_cast<int>(std::lround(v * scale))); };
    return {side(width), side(height)};
}

}  // namespace

struct SourceImageCache::RenderScope::Session {
    std::mutex lock;
    // By the entry's full image, so the placements of one version of a file share its decode.
    std::map<const imaging::BandSource*, std::shared_ptr<SharedDecode>> decodes;     // guarded by lock
    std::map<const imaging::BandSource*, std::shared_ptr<StreamedDecode>> streams;  // guarded by lock
    std::set<std::filesystem::path> refused;                                      // guarded by lock

    // The full image of an entry as this render reads it.
    imaging::BandSourceRef held(const imaging::BandSourceRef& full) {
        auto file = std::dynamic_pointer_cast<const DeferredFileImage>(full);
        if (!file) return full;  // read by strip for the rows asked: nothing to share
        std::lock_guard guard(lock);
        if (file->readsInOrder()) {
            std::shared_ptr<StreamedDecode>& stream = streams[file.get()];
            if (!stream) stream = std::make_shared<StreamedDecode>(std::move(file));
            return std::make_shared<StreamedFileImage>(stream);
        }
        std::shared_ptr<SharedDecode>& decode = decodes[file.get()];
        if (!decode) decode = std::make_shared<SharedDecode>(std::move(file));
        return std::make_shared<HeldFileImage>(decode);
    }

    bool wasRefused(const std::filesystem::path& url) {
        std::lock_guard guard(lock);
        return refused.contains(url);
    }

    // Notes the refusal; true the first time for the file.
    bool refuse(const std::filesystem::path& url) {
        std::lock_guard guard(lock);
        return refused.insert(url).second;
    }
};

SourceImageCache::RenderScope::RenderScope()
    : session_(currentSession ? currentSession : std::make_shared<Session>()), outermost_(!currentSession) {
    currentSession = session_;
}

SourceImageCache::RenderScope::~RenderScope() {
    // The outermost scope ends the session on this thread; a nested one leaves it to its outer scope.
    if (outermost_) currentSession.reset();
}

SourceImageCache::SourceImageCache(double maxPreviewDimension)
    : maxPreviewDimension_(maxPreviewDimension), state_(std::make_shared<State>()),
      decodeQueue_(std::make_unique<platform::SerialQueue>("com.brackenfold.vlm.imagedecode")) {}

SourceImageCache::~SourceImageCache() = default;

std::optional<SourceImageCache::FileStamp> SourceImageCache::fileStamp(const std::filesystem::path& url) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

bool SourceImageCache::needsDecode(const std::filesystem::path& url) const {
    const auto stored = state_->copy(url);
    if (!stored) return true;
    if (!stored->stamp) return false;
    const auto current = fileStamp(url);
    return current && !(*current == *stored->stamp);
}

bool SourceImageCache::isStale(const std::filesystem::path& url) const {
    const auto stored = state_->copy(url);
    if (!stored || !stored->stamp) return false;
    const auto current = fileStamp(url);
    return current && !(*current == *stored->stamp);
}

std::optional<SourceImageCache::Entry> SourceImageCache::peek(const std::filesystem::path& url) const {
    return state_->copy(url);
}

std::optional<SourceImageCache::Entry> SourceImageCache::entry(const std::filesystem::path& url) {
    return entry(url, currentSession);
}

std::optional<SourceImageCache::Entry> SourceImageCache::entry(const std::filesystem::path& url,
                                                              const std::shared_ptr<RenderScope::Session>& session) {
    const auto handedOut = [&](Entry found) {
        if (session) found.full = session->held(found.full);
        return found;
    };
    if (auto stored = state_->copy(url); stored && !needsDecode(url)) return handedOut(std::move(*stored));
    if (session && session->wasRefused(url)) return std::nullopt;
    Refusal why = Refusal::damaged;
    auto decoded = decode(url, maxPreviewDimension_, &why);
    if (!decoded) {
        if (session && session->refuse(url)) {
            exportLog(platform::LogLevel::error, "render: left out " + displayFileName(url) + ": " + refusalReason(why));
        }
        return std::nullopt;
    }
    std::unique_lock<std::mutex> guard(state_->lock);
    Entry stored = state_->merge(url, std::move(*decoded));
    guard.unlock();
    return handedOut(std::move(stored));
}

void SourceImageCache::decodeAll(const std::vector<std::filesystem::path>& urls) {
    // The imaging threads have no scope of their own: the decodes join the caller's.
    const std::shared_ptr<RenderScope::Session> session = currentSession;
    std::vector<std::filesystem::path> oneThreadEach;
    for (const auto& url : urls) {
        const std::string extension = lowercaseExtension(url);
        if (extension != "tif" && extension != "tiff") {
            oneThreadEach.push_back(url);
            continue;
        }
        if (imaging::RenderCancellation::currentIsCancelled()) return;
        entry(url, session);
    }
    imaging::parallelForRanges(static_cast<int>(oneThreadEach.size()), 1, 1, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            if (imaging::RenderCancellation::currentIsCancelled()) return;
            entry(oneThreadEach[static_cast<std::size_t>(i)], session);
        }
    });
}

void SourceImageCache::preload(const std::vector<std::filesystem::path>& urls, Completion completion) {
    preload(urls, [completion = std::move(completion)](const EntryMap& entries, const RefusalMap&) {
        if (completion) completion(entries);
    });
}

void SourceImageCache::preload(const std::vector<std::filesystem::path>& urls, ReportingCompletion completion) {
    std::vector<std::filesystem::path> wanted;
    for (const auto& url : urls) {
        if (needsDecode(url)) wanted.push_back(url);
    }
    auto state = state_;
    const double bound = maxPreviewDimension_;
    decodeQueue_->async([state, bound, urls, wanted = std::move(wanted), completion = std::move(completion)] {
        auto decoded = std::make_shared<std::vector<std::pair<std::filesystem::path, Entry>>>();
        auto refused = std::make_shared<RefusalMap>();
        for (const auto& url : wanted) {
            Refusal why = Refusal::unreadable;
            if (auto entry = decode(url, bound, &why)) {
                decoded->emplace_back(url, std::move(*entry));
            } else {
                refused->insert_or_assign(url, why);
            }
        }
        platform::MainQueue::async([state, urls, decoded, refused, completion] {
            EntryMap result;
            {
                std::lock_guard<std::mutex> guard(state->lock);
                for (auto& [url, entry] : *decoded) state->merge(url, std::move(entry));
                for (const auto& url : urls) {
                    if (auto found = state->entries.find(url); found != state->entries.end()) {
                        result.insert_or_assign(url, found->second);
                    }
                }
            }
            // A file that failed now but still has an older entry is served from it, so it is not reported.
            std::erase_if(*refused, [&result](const auto& item) { return result.contains(item.first); });
            if (completion) completion(result, *refused);
        });
    });
}

void SourceImageCache::reload(const std::vector<std::filesystem::path>& urls, Completion completion) {
    for (const auto& url : urls) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->entries.erase(url);
    }
    preload(urls, std::move(completion));
}

std::vector<std::filesystem::path> SourceImageCache::changedURLs(const std::vector<std::filesystem::path>& urls) const {
    std::vector<std::filesystem::path> changed;
    for (const auto& url : urls) {
        if (isStale(url)) changed.push_back(url);
    }
    return changed;
}

void SourceImageCache::drainDecodeQueue() { decodeQueue_->drain(); }

std::uint64_t SourceImageCache::decodeCount() { return decodes.load(); }

SourceImageCache::StreamCounts SourceImageCache::streamCounts() {
    return {streamRestarts.load(), mostRowsHeld.load(), openStreams.load()};
}

void SourceImageCache::resetMostRowsHeld() { mostRowsHeld = 0; }

std::optional<SourceImageCache::HeaderInfo> SourceImageCache::headerInfo(const std::filesystem::path& url) {
    try {
        const auto facts = sourceimage::readFacts(url);
        if (!facts) return std::nullopt;
        return headerFromFacts(*facts);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SourceImageCache::Entry> SourceImageCache::decode(const std::filesystem::path& url,
                                                                double maxPreviewDimension, Refusal* why) {
    Refusal ignored = Refusal::damaged;
    Refusal& reason = why ? *why : ignored;
    try {
        // Taken before the file is read: a change while it is read makes the entry stale rather than mixed.
        const auto stamp = fileStamp(url);
        const auto facts = sourceimage::readFacts(url, &reason);
        if (!facts) return std::nullopt;
        ++decodes;
        reason = Refusal::damaged;
        const auto header = headerFromFacts(*facts);
        if (!header) return std::nullopt;
        const int orientation = facts->orientation;
        const bool swap = imaging::orientationSwapsAxes(orientation);
        const auto [displayWidth, displayHeight] =
            previewSize(swap ? facts->storedHeight : facts->storedWidth, swap ? facts->storedWidth : facts->storedHeight,
                        maxPreviewDimension);
        const int storedTargetWidth = swap ? displayHeight : displayWidth;
        const int storedTargetHeight = swap ? displayWidth : displayHeight;

        auto rows = sourceimage::openRows(url, *facts, storedTargetWidth, storedTargetHeight, &reason);
        if (!rows) return std::nullopt;
        reason = Refusal::damaged;
        const std::string extension = lowercaseExtension(url);
        const bool layered = extension == "tif" || extension == "tiff" || extension == "psd";
        const bool flatten = !layered;
        const RowLayout layout = rows->layout();
        const ColorTag tag = tagFor(rows->rowProfile(), layout);

        PreviewReducer reducer(rows->width(), rows->height(), layout, storedTargetWidth, storedTargetHeight, flatten);
        if (!reducer.start()) {
            reason = Refusal::tooManyPixels;
            return std::nullopt;
        }
        if (!rows->runRanges(reducer.groupRows(), [&](int begin, int end) { return reducer.sinkFor(begin, end); })) {
            return std::nullopt;
        }
        const bool readsInOrder = rows->readsInOrder();
        rows.reset();
        auto preview = reducer.finish();
        if (!preview) return std::nullopt;
        preview->setColorTag(tag);
        if (orientation > 1) {
            auto turned = imaging::oriented(std::move(*preview), orientation);
            if (!turned) return std::nullopt;
            preview = std::move(*turned);
        }

        Entry entry;
        const PixelFormat fullFormat = opaqueFormat(layout);
        const int fullWidth = swap ? facts->storedHeight : facts->storedWidth;
        const int fullHeight = swap ? facts->storedWidth : facts->storedHeight;
        // The full image keeps the stored resolution, as the file states it.
        if (facts->kind == sourceimage::FileKind::tiff && orientation == 1 && sourceimage::tiffStreamsBands(url)) {
            entry.full = stripReadTiff(url, *facts, layout, tag);
            if (!entry.full) {
                entry.full = std::make_shared<StreamedTiffImage>(url, fullWidth, fullHeight, layout, tag,
                                                                 facts->resolution, flatten);
            }
        } else {
            entry.full = std::make_shared<DeferredFileImage>(url, fullWidth, fullHeight, fullFormat, tag,
                                                             facts->resolution, flatten, stamp,
                                                             readsInOrder && orientation == 1);
        }
        entry.pixelSize = header->pixelSize;
        entry.sourceDPI = header->sourceDPI;
        entry.colorModel = header->colorModel;
        entry.embeddedProfileName = header->embeddedProfileName;
        entry.isNeutral = looksNeutral(*preview);
        entry.preview = std::make_shared<Image>(std::move(*preview));
        entry.stamp = stamp;
        return entry;
    } catch (const std::bad_alloc&) {
        reason = Refusal::tooManyPixels;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool SourceImageCache::looksNeutral(const Image& preview) {
    if (preview.empty()) return false;
    if (preview.format().layout == imaging::ChannelLayout::gray) return true;
    try {
        auto rgb = imaging::convertedImage(preview.view(), PixelFormat::rgb8(), preview.colorTag());
        if (!rgb) return false;
        auto small = imaging::scaledNearest(*rgb, 96, 96);
        if (!small) return false;
        Image pixels = std::move(*small);
        const ColorTag& tag = preview.colorTag();
        if (tag.kind() != ColorTag::Kind::sRGB && tag.kind() != ColorTag::Kind::device) {
            auto context = imaging::LcmsContext::create();
            if (!context) return false;
            auto input = imaging::IccProfile::forTag(context, tag, imaging::ChannelLayout::rgb);
            auto output = imaging::IccProfile::sRGB(context);
            if (!input || !output) return false;
            auto transform = imaging::IccTransform::create(*input, TYPE_RGB_8, *output, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            if (!transform) return false;
            transform->transformRows(pixels.row(0), pixels.row(0), 96, 96, pixels.rowBytes(), pixels.rowBytes());
        }
        for (int y = 0; y < 96; ++y) {
            const std::uint8_t* p = pixels.row(y);
            for (int x = 0; x < 96; ++x, p += 3) {
                const int r = p[0], g = p[1], b = p[2];
                if (std::abs(r - g) > 3 || std::abs(g - b) > 3 || std::abs(r - b) > 3) return false;
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace sheet
