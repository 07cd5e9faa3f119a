/*
 * Writes a one-page PDF as a stream of bytes to a sink, without holding the compressed page in
 * memory. The writer's constructor sends the file header, each addImage converts, deflates and
 * sends one image band by band, and finish sends the page objects and the cross-reference table,
 * so the calls must come in that order. All bytes pass through one counting writer, whose running
 * total gives object offsets and stream lengths. A failure sticks and ends the page. The functions
 * at the end put the sink on a new file and send that file to a print queue.
 */
#include "platform/printing/pdf_page.h"

#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/parallel.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/numbers.h"
#include "platform/printing/page_canvas.h"
#include "platform/printing/print_server.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace printing {

namespace {

// Formats a PDF number with at most four decimals: 595.276 gives "595.2760" and then "595.276",
// while 612 gives "612.0000", then "612." and then "612".
std::string num(double v) {
    std::string text = platform::formatFixed(v, 4);
    // Trim the fraction's trailing zeros: PDF readers do not care, but the text stays short.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative value such as -0.00001 is formatted as "-0.0000" and trimmed to "-0", which
    // becomes a plain zero.
    if (text == "-0") text = "0";
    return text;
}

// Counts what goes to the sink so the cross-reference table gets exact offsets.
class CountingWriter {
public:
    explicit CountingWriter(const PdfSink& sink) : sink_(sink) {}
    // A failure latches: after the sink has refused once, nothing more is handed to it. Callers
    // can therefore ignore the result of a run of puts and test failed() once at the end.
    bool put(std::string_view bytes) {
        if (failed_) return false;
        if (!sink_(bytes)) failed_ = true;
        written_ += bytes.size();
        return !failed_;
    }
    std::size_t written() const { return written_; }
    bool failed() const { return failed_; }

private:
    // Held by reference, so the sink must outlive this writer and stay at the same address.
    const PdfSink& sink_;
    std::size_t written_ = 0;
    bool failed_ = false;
};

// Turns one band of source rows into PDF samples (big-endian, no alpha).
class SampleConverter {
public:
    explicit SampleConverter(imaging::PixelFormat format) : format_(format) {}
    int outChannels() const { return format_.layout == imaging::ChannelLayout::gray ? 1 : 3; }
    int bitsPerComponent() const { return format_.sampleType == imaging::SampleType::u8 ? 8 : 16; }
    // The size of a row after conversion, not of the source row: 100 RGBA pixels of 16 bits come
    // out as 100 × 3 × 2 = 600 bytes, because alpha is dropped.
    std::size_t outRowBytes(int width) const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(outChannels()) *
               static_cast<std::size_t>(bitsPerComponent() / 8);
    }

    // Pixels with alpha are laid over white, since the PDF samples carry no transparency. Layouts
    // with alpha are read as four channels with alpha last. The caller provides outRowBytes(width)
    // bytes at `out`.
    void convertRow(const std::uint8_t* in, int width, std::uint8_t* out) const {
        const int channels = format_.channels();
        const bool alpha = format_.hasAlpha();
        const bool premultiplied = format_.isPremultiplied();
        switch (format_.sampleType) {
            case imaging::SampleType::u8: {
                if (!alpha) {
                    std::memcpy(out, in, static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
                    return;
                }
                for (int x = 0; x < width; ++x, in += 4) {
                    const unsigned a = in[3];
                    for (int c = 0; c < 3; ++c) {
                        // Premultiplied colour only needs the white that shows through: 100 at
                        // alpha 200 gives 100 + 55 = 155, and the cap covers a colour larger than
                        // its alpha allows. Straight colour is weighted first: (100 × 200 + 255 ×
                        // 55 + 127) / 255 = 133, where the 127 rounds to nearest.
                        const unsigned v = premultiplied ? std::min(255u, in[c] + (255u - a))
                                                         : (in[c] * a + 255u * (255u - a) + 127u) / 255u;
                        *out++ = static_cast<std::uint8_t>(v);
                    }
                }
                return;
            }
            case imaging::SampleType::u16: {
                const auto* s = reinterpret_cast<const std::uint16_t*>(in);
                if (!alpha) {
                    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
                    for (std::size_t i = 0; i < n; ++i) {
                        // Shifting takes the high byte first whatever the byte order of the
                        // machine: 0x1234 is written as 12 34.
                        out[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
                        out[2 * i + 1] = static_cast<std::uint8_t>(s[i]);
                    }
                    return;
                }
                for (int x = 0; x < width; ++x, s += 4) {
                    // The 64-bit type matters: two 16-bit samples would be multiplied as int, and
                    // 65535 × 65535 overflows that.
                    const std::uint64_t a = s[3];
                    for (int c = 0; c < 3; ++c) {
                        const std::uint64_t v = premultiplied ? std::min<std::uint64_t>(65535, s[c] + (65535 - a))
                                                              : (s[c] * a + 65535 * (65535 - a) + 32767) / 65535;
                        *out++ = static_cast<std::uint8_t>(v >> 8);
                        *out++ = static_cast<std::uint8_t>(v);
                    }
                }
                return;
            }
            case imaging::SampleType::f32: {
                const auto* f = reinterpret_cast<const float*>(in);
                // NaN and both infinities become 0, so the rounding below gets a number from 0 to
                // 1. An alpha that is not finite therefore counts as fully transparent and prints
                // white.
                auto clamp01 = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
                for (int x = 0; x < width; ++x, f += channels) {
                    const float a = alpha ? clamp01(f[3]) : 1.0f;
                    for (int c = 0; c < outChannels(); ++c) {
                        float v = clamp01(f[c]);
                        if (alpha) v = premultiplied ? std::min(1.0f, v + (1.0f - a)) : v * a + (1.0f - a);
                        // Float samples are written as 16 bits: 0.5 × 65535 = 32767.5 rounds to
                        // 32768 and goes out as 80 00.
                        const auto q = static_cast<std::uint16_t>(std::lround(v * 65535.0f));
                        *out++ = static_cast<std::uint8_t>(q >> 8);
                        *out++ = static_cast<std::uint8_t>(q);
                    }
                }
                return;
            }
        }
    }

private:
    imaging::PixelFormat format_;
};

// Deflates one stream's bytes, handed over band by band, into one zlib stream whose chunks the imaging threads
// compress at once. Each chunk is a raw deflate run primed with the 32 KiB of data before it (what a decoder's
// window holds there, so the ratio stays that of one stream) and ended on a byte boundary by a sync flush, so the
// runs join in order; the zlib header goes first, and finish() closes the stream with an empty final block and the
// Adler-32 of all the bytes, combined from the chunks' own. The chunks are cut the same whatever the thread count,
// so the page's bytes do not depend on it; at most one wave of compressed chunks is held beside the band.
class ChunkedDeflater {
public:
    // A wave of 16 MiB holds up to 32 chunks of 512 KiB. Each chunk is longer than the window
    // unless it ends a band, and its length fits the 32-bit counts zlib takes.
    static constexpr std::size_t chunkBytes = std::size_t{512} << 10;
    static constexpr std::size_t waveBytes = std::size_t{16} << 20;
    static constexpr std::size_t window = std::size_t{32} << 10;

    ChunkedDeflater(int level, CountingWriter& out) : level_(level), out_(out) {}

    // False for a level zlib refuses.
    bool valid() const {
        // Tries the level on a throwaway stream. The negative window size asks for raw deflate
        // without zlib's own header and trailer, as add() does for the chunks.
        z_stream z{};
        if (deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        deflateEnd(&z);
        return true;
    }

    // Compresses and writes `size` bytes that follow those added before. Returns the error text, or nothing.
    std::optional<std::string> add(const std::uint8_t* data, std::size_t size) {
        if (!started_) {
            started_ = true;
            // CMF: deflate with a 32 KiB window; FLG: the level's class, and check bits making the pair a multiple of 31.
            const int levelClass = level_ == Z_DEFAULT_COMPRESSION ? 2 : level_ < 2 ? 0 : level_ < 6 ? 1 : level_ == 6 ? 2 : 3;
            // For level 6 the class is 2 and the pair starts as 0x7880 = 30848, which leaves 3
            // when divided by 31. Adding 28 (0x1C) makes it divisible, so the bytes are 78 9C.
            const unsigned header = 0x7800u | static_cast<unsigned>(levelClass) << 6;
            const unsigned char bytes[2] = {0x78, static_cast<unsigned char>((header | (31 - header % 31) % 31) & 0xff)};
            if (!out_.put(std::string_view(reinterpret_cast<const char*>(bytes), 2))) return "The page could not be written.";
        }
        // A band of 20 MiB is handled as a wave of 16 MiB with 32 chunks and one of 4 MiB with 8.
        // Each wave is compressed in parallel and written out before the next starts, which bounds
        // the memory held.
        for (std::size_t wave = 0; wave < size; wave += waveBytes) {
            const std::size_t waveSize = std::min(waveBytes, size - wave);
            const int chunks = static_cast<int>((waveSize + chunkBytes - 1) / chunkBytes);
            // The buffers only grow in number and are used again by later waves and bands, so
            // their storage need not be allocated anew each time.
            if (outputs_.size() < static_cast<std::size_t>(chunks)) outputs_.resize(static_cast<std::size_t>(chunks));
            std::vector<uLong> checks(static_cast<std::size_t>(chunks));
            std::atomic<bool> failed{false};
            // Tasks share no stream: each range has its own z_stream and dictionary, and writes
            // only the outputs_ and checks entries of its own chunks. That is why only the failure
            // flag is atomic.
            imaging::parallelForRanges(chunks, 1, chunks, [&](int begin, int end) {
                z_stream z{};
                if (deflateInit2(&z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
                    failed = true;
                    return;
                }
                std::vector<std::uint8_t> dictionary;
                for (int index = begin; index < end && !failed; ++index) {
                    const std::size_t at = wave + static_cast<std::size_t>(index) * chunkBytes;
                    const std::size_t length = std::min(chunkBytes, size - at);
                    // The order matters: the reset clears the history of the chunk before, and the
                    // dictionary must be set before the first deflate call of the new run.
                    // Resetting one stream also avoids a new allocation of zlib's state per chunk.
                    if (deflateReset(&z) != Z_OK || !prime(z, data, at, dictionary)) {
                        failed = true;
                        break;
                    }
                    std::vector<std::uint8_t>& output = outputs_[static_cast<std::size_t>(index)];
                    // An estimate with some room for the flush marker; the loop below copes when
                    // it is too small.
                    output.resize(deflateBound(&z, static_cast<uLong>(length)) + 16);
                    z.next_in = const_cast<Bytef*>(data + at);
                    z.avail_in = static_cast<uInt>(length);
                    std::size_t produced = 0;
                    int rc = Z_OK;
                    // A sync flush that fills the buffer is not done: it goes on in a larger one.
                    for (;;) {
                        // Recomputed on each pass because growing the vector can move its storage.
                        // `produced` marks where the output goes on.
                        z.next_out = output.data() + produced;
                        z.avail_out = static_cast<uInt>(output.size() - produced);
                        rc = deflate(&z, Z_SYNC_FLUSH);
                        produced = output.size() - z.avail_out;
                        // Space left over in the buffer means the flush is complete. A buffer
                        // filled to the last byte may hide pending output, so the call is repeated
                        // with more room.
                        if (rc != Z_OK || z.avail_out != 0) break;
                        output.resize(output.size() * 2);
                    }
                    if (rc != Z_OK || z.avail_in != 0) {
                        failed = true;
                        break;
                    }
                    output.resize(produced);
                    // Each chunk's checksum starts from 1, Adler-32's initial value, as if the
                    // chunk stood alone. adler32_combine below relies on that.
                    checks[static_cast<std::size_t>(index)] = adler32(1, data + at, static_cast<uInt>(length));
                }
                deflateEnd(&z);
            });
            // Tested before any chunk of this wave is written, so a wave with a failed chunk adds
            // nothing to the stream.
            if (failed) return "The page could not be compressed.";
            for (int index = 0; index < chunks; ++index) {
                const auto& output = outputs_[static_cast<std::size_t>(index)];
                const std::size_t at = wave + static_cast<std::size_t>(index) * chunkBytes;
                // Combining depends on order and needs the length of the second part, so this runs
                // on the calling thread in chunk order, together with the writes.
                adler_ = adler32_combine(adler_, checks[static_cast<std::size_t>(index)],
                                         static_cast<z_off_t>(std::min(chunkBytes, size - at)));
                if (!out_.put(std::string_view(reinterpret_cast<const char*>(output.data()), output.size())))
                    return "The page could not be written.";
            }
        }
        // The last window of this band primes the first chunk of the next.
        const std::size_t keep = std::min(size, window);
        // A short band does not fill the window by itself, so older bytes stay in front of it.
        // With a full 32 KiB tail and a band of 10 KiB, the tail grows to 42 KiB and then loses
        // its oldest 10 KiB. A longer band replaces the tail altogether.
        if (keep < window) {
            tail_.insert(tail_.end(), data, data + keep);
            if (tail_.size() > window) tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(window));
        } else {
            tail_.assign(data + size - keep, data + size);
        }
        return std::nullopt;
    }

    // Ends the stream: an empty final block (fixed codes: 03 00) and the big-endian Adler-32.
    std::optional<std::string> finish() {
        // Adding nothing still writes the zlib header when no data came before, so even an empty
        // stream is well formed.
        if (auto failure = add(nullptr, 0)) return failure;
        const unsigned char bytes[6] = {0x03,
                                        0x00,
                                        static_cast<unsigned char>(adler_ >> 24),
                                        static_cast<unsigned char>(adler_ >> 16),
                                        static_cast<unsigned char>(adler_ >> 8),
                                        static_cast<unsigned char>(adler_)};
        if (!out_.put(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes)))
            return "The page could not be written.";
        return std::nullopt;
    }

private:
    // Sets the window before the chunk at `at` as its dictionary: the band's own bytes, led by the earlier bands'
    // tail when the chunk starts within a window of the band's start.
    bool prime(z_stream& z, const std::uint8_t* data, std::size_t at, std::vector<std::uint8_t>& scratch) const {
        const std::uint8_t* start = nullptr;
        std::size_t length = 0;
        // Chunks start at multiples of 512 KiB in the band, so only the first chunk of a band
        // takes the other branch. There `at` is 0 and the dictionary is just the tail of the
        // earlier bands.
        if (at >= window) {
            start = data + at - window;
            length = window;
        } else {
            const std::size_t fromTail = std::min(tail_.size(), window - at);
            scratch.assign(tail_.end() - static_cast<std::ptrdiff_t>(fromTail), tail_.end());
            scratch.insert(scratch.end(), data, data + at);
            start = scratch.data();
            length = scratch.size();
        }
        // The first chunk of the whole stream has nothing before it and goes without a dictionary.
        return length == 0 || deflateSetDictionary(&z, start, static_cast<uInt>(length)) == Z_OK;
    }

    int level_;
    CountingWriter& out_;
    bool started_ = false;
    // This call returns 1, the checksum of no bytes, from which the chunks' checksums are
    // combined.
    uLong adler_ = adler32(0, nullptr, 0);
    // The last bytes added so far, at most one window of them.
    std::vector<std::uint8_t> tail_;
    std::vector<std::vector<std::uint8_t>> outputs_;
};

// Hands the source's rows to `sink` band by band: rows stored in place (a crop of a stored image) without a
// copy, any other source rendered into a band buffer. The render's cancellation is polled before every band.
imaging::ImagingStatus bandsOf(const imaging::BandSource& source, const imaging::BandSink& sink,
                               std::optional<int> bandRows) {
    const auto* stored = dynamic_cast<const StoredRows*>(&source);
    if (!stored) return imaging::renderInBands(source, sink, bandRows);
    const imaging::ImageView view = stored->storedView();
    if (view.empty()) return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "the image is empty");
    // A requested band height wins over the one derived from the byte limit, and either is held
    // between 1 and the image height. With 256 rows asked for and a height of 1000, the bands
    // start at 0, 256, 512 and 768, and the last has 232 rows.
    const int rows = std::clamp(
        bandRows && *bandRows > 0 ? *bandRows : imaging::bandRowsForByteLimit(view.packedRowBytes()), 1, view.height());
    for (int y = 0; y < view.height(); y += rows) {
        if (imaging::RenderCancellation::currentIsCancelled())
            return imaging::makeError(imaging::ImagingErrorCode::cancelled, "the render was cancelled");
        const int n = std::min(rows, view.height() - y);
        if (auto status = sink(y, view.subview({0, y, view.width(), n})); !status) return status;
    }
    return imaging::success();
}

// The portrait page's user-space rectangle of a rectangle seen on the page (origin top-left, y down), as
// "x y w h". A landscape page is shown turned 90° clockwise: a point (X, Y) seen from the top left lies at
// x = Y, y = X.
std::string userSpaceRect(const PointRect& r, double paperHeight, PageOrientation orientation) {
    // On paper 842 points high, the rectangle x 10, y 20, 100 × 50 becomes "10 772 100 50" in
    // portrait, as 842 − 20 − 50 = 772. In landscape it becomes "20 10 50 100": the axes swap and
    // no flip is needed.
    if (orientation == PageOrientation::portrait)
        return num(r.x) + " " + num(paperHeight - r.y - r.height) + " " + num(r.width) + " " + num(r.height);
    return num(r.y) + " " + num(r.x) + " " + num(r.height) + " " + num(r.width);
}

// Image space (unit square, first row at the top) to the portrait page's user space.
std::string imageMatrix(const PointRect& r, double paperHeight, PageOrientation orientation) {
    // For the same rectangle, portrait gives "100 0 0 50 10 772" and landscape "0 100 -50 0 70
    // 10". In the landscape case the image's top left corner (0, 1) maps to x = −50 + 70 = 20, y =
    // 10, which is the point seen at X 10, Y 20.
    if (orientation == PageOrientation::portrait)
        return num(r.width) + " 0 0 " + num(r.height) + " " + num(r.x) + " " + num(paperHeight - r.y - r.height);
    return "0 " + num(r.width) + " " + num(-r.height) + " 0 " + num(r.y + r.height) + " " + num(r.x);
}

// Guards the page text: a NaN or an infinity would be formatted as a word, which is no PDF number.
bool finiteRect(const PointRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Objects 1 … 4 are the catalog, the page tree, the page and its content, written last; images and their
// lengths and profiles are numbered from 5 on as they come.
constexpr int kCatalog = 1, kPages = 2, kPage = 3, kContent = 4, kFirstFree = 5;

}  // namespace

struct PdfPageWriter::State {
    State(PdfSink sink_, const PdfPageLayout& layout_) : sink(std::move(sink_)), out(sink), layout(layout_) {}

    // Must be called right before the object's bytes, since it notes the current position as the
    // object's offset. Numbers may come in any order: beginning object 5 first makes room for 1 to
    // 4, whose entries are filled in when finish() writes them.
    bool beginObject(int number) {
        if (offsets.size() < static_cast<std::size_t>(number)) offsets.resize(static_cast<std::size_t>(number));
        offsets[static_cast<std::size_t>(number - 1)] = out.written();
        return out.put(std::to_string(number) + " 0 obj\n");
    }

    // Declared before `out`, which keeps a reference to it. The state lives on the heap, so that
    // reference holds even if the pointer to the state changes hands.
    PdfSink sink;
    CountingWriter out;
    PdfPageLayout layout;
    // Byte offset of object n at index n − 1.
    std::vector<std::size_t> offsets;
    int nextObject = kFirstFree;
    std::string drawing;   // the content stream's image drawings
    std::string xobjects;  // the page's /XObject entries
    int images = 0;
    // Profiles already written, by the identity of their bytes (tags share them).
    std::vector<std::pair<const std::vector<std::uint8_t>*, int>> profiles;
    bool finished = false;
};

// A constructor cannot return the failure, so it stays in error_, and both addImage and finish
// give it back before doing anything else. The checks come before the header, so a bad layout
// sends no bytes.
PdfPageWriter::PdfPageWriter(PdfSink sink, const PdfPageLayout& layout)
    : state_(std::make_unique<State>(std::move(sink), layout)) {
    for (double v : {layout.paperWidth, layout.paperHeight}) {
        if (!std::isfinite(v)) {
            error_ = "The page size or image position is not a number.";
            return;
        }
    }
    if (layout.clipRect && !finiteRect(*layout.clipRect)) {
        error_ = "The page size or image position is not a number.";
        return;
    }
    if (!(layout.paperWidth > 0) || !(layout.paperHeight > 0)) {
        error_ = "The paper size is not positive.";
        return;
    }
    // The comment line of bytes above 127 marks the file as binary for programs that look at its
    // start.
    if (!state_->out.put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n")) error_ = "The page could not be written.";
}

PdfPageWriter::~PdfPageWriter() = default;

int PdfPageWriter::imageCount() const {
    return state_->images;
}

std::optional<std::string> PdfPageWriter::addImage(const imaging::BandSource& source, const PointRect& rect,
                                                   bool interpolate) {
    // Every failure below is also stored in error_. Part of an object may already have reached the
    // sink by then, so the page cannot be continued.
    if (error_) return error_;
    State& st = *state_;
    if (st.finished) return error_ = "The page is already finished.";
    const int width = source.width();
    const int height = source.height();
    if (width <= 0 || height <= 0) return error_ = "The page image is empty.";
    if (!finiteRect(rect)) return error_ = "The page size or image position is not a number.";
    if (!(rect.width > 0) || !(rect.height > 0)) return error_ = "The image rectangle is empty.";

    const SampleConverter converter(source.format());
    const imaging::ColorTag tag = source.colorTag();
    // A tag that names a profile but carries no bytes falls back to the device colour space.
    const bool icc = tag.kind() == imaging::ColorTag::Kind::icc && !tag.iccBytes().empty();
    CountingWriter& out = st.out;

    // The image and its length first, then a profile it is the first to use (object order is free in a PDF).
    const int imageObject = st.nextObject++;
    // The compressed length is not known when the image's dictionary is written, so the dictionary
    // refers to this second object, which follows once the stream has ended.
    const int lengthObject = st.nextObject++;
    std::string colorSpace = converter.outChannels() == 1 ? "/DeviceGray" : "/DeviceRGB";
    if (icc) {
        const auto& profile = tag.iccBytes();
        // Zero stands for "not written yet"; real numbers for images and profiles start at 5.
        int profileObject = 0;
        for (const auto& [bytes, number] : st.profiles)
            if (bytes == &profile) profileObject = number;
        if (profileObject == 0) {
            profileObject = st.nextObject++;
            st.profiles.emplace_back(&profile, profileObject);
            // The profile is written in full before the image object begins, because objects
            // cannot be nested. Images that share the profile then refer to this one copy.
            st.beginObject(profileObject);
            out.put("<< /N " + std::to_string(converter.outChannels()) + " /Alternate " + colorSpace + " /Length " +
                    std::to_string(profile.size()) + " >>\nstream\n");
            out.put(std::string_view(reinterpret_cast<const char*>(profile.data()), profile.size()));
            out.put("\nendstream\nendobj\n");
        }
        colorSpace = "[/ICCBased " + std::to_string(profileObject) + " 0 R]";
    }
    st.beginObject(imageObject);
    out.put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
            " /ColorSpace " + colorSpace + " /BitsPerComponent " + std::to_string(converter.bitsPerComponent()) +
            " /Interpolate " + (interpolate ? "true" : "false") + " /Filter /FlateDecode /Length " +
            std::to_string(lengthObject) + " 0 R >>\nstream\n");
    // Covers all the puts since the method began, before any effort goes into rendering and
    // compressing.
    if (out.failed()) return error_ = "The page could not be written.";

    ChunkedDeflater deflater(st.layout.compressionLevel, out);
    if (!deflater.valid()) return error_ = "The page could not be compressed.";
    // Taken after the dictionary and the stream keyword, so the difference at the end counts the
    // compressed bytes alone, without the line break before endstream.
    const std::size_t streamStart = out.written();
    const std::size_t rowBytes = converter.outRowBytes(width);
    std::vector<std::uint8_t> converted;
    std::optional<std::string> failure;

    const imaging::ImagingStatus rendered = bandsOf(
        source,
        [&](int, const imaging::ImageView& band) -> imaging::ImagingStatus {
            // Sized anew for each band, since the last one can be shorter. The rows go to separate
            // parts of the buffer, so they can be converted in parallel, but the deflater then
            // gets the bands one after another in order.
            converted.resize(rowBytes * static_cast<std::size_t>(band.height()));
            imaging::parallelForRows(band.height(), imaging::rowsPerTask(rowBytes), [&](int begin, int end) {
                for (int y = begin; y < end; ++y)
                    converter.convertRow(band.row(y), width, converted.data() + rowBytes * static_cast<std::size_t>(y));
            });
            // The text is kept in `failure` and also returned as an error status. The status stops
            // the rendering, and the kept text takes precedence over the status's message
            // afterwards.
            if (auto error = deflater.add(converted.data(), converted.size())) {
                failure = std::move(error);
                return imaging::makeError(imaging::ImagingErrorCode::fileError, *failure);
            }
            return imaging::success();
        },
        st.layout.bandRows);
    if (!failure && !rendered) failure = rendered.error().message;
    // Only a stream that got all its rows is closed with the checksum.
    if (!failure) failure = deflater.finish();
    if (failure) return error_ = failure;
    const std::size_t streamLength = out.written() - streamStart;

    out.put("\nendstream\nendobj\n");
    st.beginObject(lengthObject);
    out.put(std::to_string(streamLength) + "\nendobj\n");
    if (out.failed()) return error_ = "The page could not be written.";

    // The count goes up only here, after the image is complete, so names run /Im0, /Im1 and so on,
    // and imageCount() leaves out failed images.
    const std::string name = "/Im" + std::to_string(st.images++);
    st.xobjects += " " + name + " " + std::to_string(imageObject) + " 0 R";
    // Each drawing is wrapped in its own q and Q. Without them, the matrix of the second image
    // would be multiplied onto that of the first.
    st.drawing += "q\n" + imageMatrix(rect, st.layout.paperHeight, st.layout.orientation) + " cm\n" + name + " Do\nQ\n";
    return std::nullopt;
}

std::optional<std::string> PdfPageWriter::finish() {
    if (error_) return error_;
    State& st = *state_;
    if (st.finished) return error_ = "The page is already finished.";
    // Set before the first byte, so a second finish or a later addImage is refused whether or not
    // this one succeeds.
    st.finished = true;
    CountingWriter& out = st.out;
    const PdfPageLayout& layout = st.layout;
    const double pw = layout.paperWidth, ph = layout.paperHeight;

    // The clip goes through the same turn as the images in landscape. Without a clip rectangle,
    // the whole page is used.
    const std::string clip =
        layout.clipRect ? userSpaceRect(*layout.clipRect, ph, layout.orientation) : "0 0 " + num(pw) + " " + num(ph);
    // "re W n" makes the rectangle the clip without painting it. The drawings follow inside the
    // same q and Q, so the clip applies to all of them.
    const std::string content = "q\n" + clip + " re W n\n" + st.drawing + "Q\n";
    st.beginObject(kContent);
    out.put("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n");
    st.beginObject(kPage);
    // The page box stays portrait in both orientations, and landscape only adds the rotation. That
    // is why the rectangles above are swapped for landscape. The object numbers written into these
    // texts must match the constants kCatalog to kContent.
    out.put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(pw) + " " + num(ph) + "]" +
            (layout.orientation == PageOrientation::landscape ? " /Rotate 90" : "") + " /Resources << /XObject <<" +
            st.xobjects + " >> >> /Contents 4 0 R >>\nendobj\n");
    st.beginObject(kPages);
    out.put("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    st.beginObject(kCatalog);
    out.put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

    // One image without a profile uses 5 and 6, so nextObject is 7 and there are 6 objects. The
    // table then has 7 entries, the first being the free entry 0.
    const int objectCount = st.nextObject - 1;
    const std::size_t xref = out.written();
    std::string table = "xref\n0 " + std::to_string(objectCount + 1) + "\n0000000000 65535 f \n";
    // No offset is left unset here: each number handed out belongs to an object that was begun, as
    // a failed addImage would have ended the page earlier.
    for (std::size_t offset : st.offsets) {
        char line[24];
        // An entry is 20 bytes long, including the blank before the line break, because readers
        // find entries by multiplying. Ten digits, five digits, the letter, three blanks and the
        // line break add up to that.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        table += line;
    }
    table += "trailer\n<< /Size " + std::to_string(objectCount + 1) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    out.put(table);
    if (out.failed()) return error_ = "The page could not be written.";
    return std::nullopt;
}

std::optional<std::string> PdfPageWriter::write(const imaging::BandSource& source, const PdfPageLayout& layout,
                                                const PdfSink& sink) {
    // These checks repeat the writer's own, but run before the writer is made. Its constructor
    // sends the header, so a bad image rectangle would otherwise leave a few bytes in the sink.
    if (source.width() <= 0 || source.height() <= 0) return "The page image is empty.";
    const PointRect& r = layout.imageRect;
    for (double v : {layout.paperWidth, layout.paperHeight, r.x, r.y, r.width, r.height})
        if (!std::isfinite(v)) return "The page size or image position is not a number.";
    if (!(layout.paperWidth > 0) || !(layout.paperHeight > 0)) return "The paper size is not positive.";
    if (!(r.width > 0) || !(r.height > 0)) return "The image rectangle is empty.";
    PdfPageWriter writer(sink, layout);
    if (auto failure = writer.addImage(source, r)) return failure;
    return writer.finish();
}

std::optional<std::string> writePdfFile(const std::filesystem::path& file, const PdfPageLayout& layout,
                                        const PdfPageDrawing& draw) {
    const std::string folder = file.parent_path().string();
    // O_EXCL makes the call fail if the file already exists, so nothing is overwritten, and mode
    // 0600 keeps the page readable by its owner only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "The page cannot be made in " + folder + ": " + std::strerror(errno);
    int writeError = 0;
    std::optional<std::string> failure;
    {
        PdfPageWriter writer(
            [&](std::string_view bytes) {
                // Keeps the system's error number, which the sink's plain true or false could not
                // pass on through the writer.
                writeError = platform::writeAll(fd, bytes);
                return writeError == 0;
            },
            layout);
        failure = writer.error();
        // An empty `draw` is allowed and gives a page without images.
        if (!failure && draw) failure = draw(writer);
        // Also catches a drawing that ignored a failed addImage: the writer remembers the failure
        // and finish() returns it.
        if (!failure) failure = writer.finish();
    }
    // Some write errors show up only when the file is closed, so the result counts, but it does
    // not replace an earlier write error.
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (writeError == 0) writeError = closeError;
    // The system's reason comes before the writer's general text, which says only that the page
    // could not be written.
    if (writeError != 0) return "The page cannot be written in " + folder + ": " + std::strerror(writeError);
    return failure;
}

std::optional<std::string> writePdfFile(const imaging::BandSource& source, const PdfPageLayout& layout,
                                        const std::filesystem::path& file) {
    // Checked before the file is created, so an image that cannot be placed leaves no file behind.
    // The paper size is left to the writer's constructor.
    if (source.width() <= 0 || source.height() <= 0) return "The page image is empty.";
    const PointRect& r = layout.imageRect;
    for (double v : {r.x, r.y, r.width, r.height})
        if (!std::isfinite(v)) return "The page size or image position is not a number.";
    if (!(r.width > 0) || !(r.height > 0)) return "The image rectangle is empty.";
    return writePdfFile(file, layout, [&](PdfPageWriter& writer) { return writer.addImage(source, r); });
}

std::vector<std::pair<std::string, std::string>> ticketJobOptions(const PrintTicket& ticket) {
    // The ticket's own settings come first, followed by the paper and the copies. Nothing is
    // merged, so a key already among the settings appears twice.
    std::vector<std::pair<std::string, std::string>> options(ticket.printSettings.begin(),
                                                             ticket.printSettings.end());
    if (!ticket.paper.keyword.empty()) options.emplace_back("media", ticket.paper.keyword);
    // A ticket with 0 or fewer copies still asks for one.
    options.emplace_back("copies", std::to_string(std::max(1, ticket.copies)));
    return options;
}

SubmitResult submitDrawnPage(const PrintTicket& ticket, std::string_view title, const PdfPageDrawing& draw,
                             bool unmanaged, const std::optional<PointRect>& clipRect, const SubmitLimits& limits) {
    SubmitResult result;
    result.failure = SubmitFailure::notSent;  // until the page goes to the server
    if (!isSafeQueueName(ticket.printer.queue)) {
        result.error = "The print queue name \"" + ticket.printer.queue + "\" is not valid.";
        return result;
    }

    // Build the whole page first: a page that cannot be made opens no job.
    std::optional<PageFolder> folder;
    try {
        folder.emplace();
    } catch (const std::exception& e) {
        result.error = std::string("No folder to build the page in: ") + e.what();
        return result;
    }
    // imageRect is left at its default, because the drawing passes a rectangle with each image it
    // adds.
    PdfPageLayout layout;
    layout.paperWidth = ticket.paper.width;
    layout.paperHeight = ticket.paper.height;
    layout.orientation = ticket.orientation;
    layout.clipRect = clipRect;
    PdfJob job;
    job.queue = ticket.printer.queue;
    job.title = std::string(title);
    job.document = folder->path() / "page.pdf";
    if (auto failure = writePdfFile(job.document, layout, draw)) {
        result.error = std::move(*failure);
        return result;
    }
    job.options = ticketJobOptions(ticket);
    if (unmanaged) job.options.emplace_back("cm-calibration", "true");
    // The server's result replaces the local one, so the notSent set above stands only for the
    // failures before this point.
    return sendPdfJob(job, limits);
}

SubmitResult submitPage(const PrintTicket& ticket, std::string_view title, const imaging::BandSource& source,
                        const PointRect& imageRect, bool unmanaged) {
    // The lambda may capture by reference, since the drawing runs while submitDrawnPage builds the
    // file, before this call returns.
    return submitDrawnPage(
        ticket, title, [&](PdfPageWriter& writer) { return writer.addImage(source, imageRect); }, unmanaged);
}

}  // namespace printing
