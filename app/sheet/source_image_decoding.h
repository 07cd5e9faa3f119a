// Internal to the source-image cache: reading the header facts of an image file and streaming its stored rows
// (before orientation) to a sink, one row at a time, through libtiff, libpng, libjpeg (with its DCT scaling
// when only a reduced picture is wanted) and the layered-document reader. Layouts the streaming readers do not
// handle are read whole through the imaging layer's readers and then handed out row by row. Every stream polls
// the calling thread's render cancellation token every few rows and stops (fails) once it is cancelled.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sheet {

namespace sourceimage {

enum class FileKind { tiff, png, jpeg, psd };

// Why a file gives no picture, as the user is told.
enum class Refusal {
    unreadable,             // it cannot be opened as a regular file (gone, no permission, a folder, a pipe)
    empty,                  // it holds no bytes
    notAnImage,             // it is not a TIFF, PNG, JPEG or layered document
    damaged,                // its header or image data is damaged or truncated
    tooLarge,               // above the image file cap (platform::maximumImageBytes)
    tooManyPixels,          // more pixels than a picture may have
    unsupportedColorModel,  // a colour model or sample layout that cannot be shown (CMYK or Lab without a profile)
};

// How the samples of one streamed row are laid out: gray or RGB, optionally followed by alpha, 8 or 16 bits
// (native-endian).
struct RowLayout {
    int colorChannels = 3;
    bool alpha = false;
    bool premultiplied = false;
    int bits = 8;
    int samples() const { return colorChannels + (alpha ? 1 : 0); }
    std::size_t rowBytes(int width) const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(samples() * bits / 8);
    }
    friend bool operator==(const RowLayout&, const RowLayout&) = default;
};

struct FileFacts {
    FileKind kind = FileKind::tiff;
    int storedWidth = 0;
    int storedHeight = 0;
    int orientation = 1;  // 1 … 8
    std::optional<imaging::Resolution> resolution;
    std::vector<std::uint8_t> icc;
    std::string colorModel;  // "Gray", "RGB", "CMYK", "Lab"
    bool hasAlpha = false;
    int bits = 8;  // bits of the decoded samples: 8, or 16 for deeper files
};

// The facts of a file's header; nothing for files that are not a readable image, with the reason in `why`.
// Files above platform::maximumImageBytes are refused before any of them is read.
std::optional<FileFacts> readFacts(const std::filesystem::path& path, Refusal* why = nullptr);

// Receives rows in order (y from 0); returning false stops the stream (which then fails).
using RowSink = std::function<bool(int y, const std::uint8_t* row)>;

// The stored rows of one file, streamed once.
class RowStream {
public:
    virtual ~RowStream() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    const RowLayout& layout() const { return layout_; }
    // The colour space of the rows: the embedded profile, or nothing for sRGB and gray γ2.2.
    const std::vector<std::uint8_t>& rowProfile() const { return rowProfile_; }
    // Streams every row; false when the file is damaged (a decoder warning about corrupt data included) or the
    // sink stopped.
    virtual bool run(const RowSink& sink) = 0;
    // Streams every row as contiguous ranges [begin, end) whose starts are multiples of `alignment`, each range's
    // rows in order to the sink `sinkFor(begin, end)` gives. Streams that can read parts of their file on their
    // own (TIFF strips and tiles) run the ranges side by side on the imaging threads; others run one range, the
    // whole image, on the calling thread. False when the file is damaged or a sink stopped.
    using RangeSinks = std::function<RowSink(int begin, int end)>;
    virtual bool runRanges(int /*alignment*/, const RangeSinks& sinkFor) { return run(sinkFor(0, height_)); }
    // True for streams that decode their file in stored order without holding its pixels (JPEG, PNG that is not
    // interlaced): a render can then read such a file band by band through readNext, keeping only the rows its
    // bands still need, instead of decoding it whole.
    virtual bool readsInOrder() const { return false; }
    // Streams the next `count` rows, from where the last call stopped (row 0 first); false when the file is
    // damaged, the sink stopped, the stream was cancelled or does not read in order. Not mixed with run().
    virtual bool readNext(int /*count*/, const RowSink& /*sink*/) { return false; }
    // The rows readNext has streamed so far.
    int rowsRead() const { return next_; }

protected:
    int width_ = 0;
    int height_ = 0;
    RowLayout layout_;
    std::vector<std::uint8_t> rowProfile_;
    int next_ = 0;  // the next row readNext streams
};

// Opens the rows of a file. JPEG files are decoded at 1/2, 1/4 or 1/8 size when the result still has at least
// minimumWidth × minimumHeight pixels (0 × 0: full size). Nothing when the file cannot be decoded (damaged, too
// large, CMYK or Lab without a profile), with the reason in `why`. A stream whose run() fails met damaged data
// (or was cancelled).
std::unique_ptr<RowStream> openRows(const std::filesystem::path& path, const FileFacts& facts, int minimumWidth = 0,
                                    int minimumHeight = 0, Refusal* why = nullptr);

// Sees every openRows call before the file is opened: the file and the smallest size asked (0 × 0: the full
// image). For the tests and benchmarks that count how often a file is decoded; one observer at a time, none
// unless set. Called on whichever thread decodes.
using OpenRowsObserver = std::function<void(const std::filesystem::path& path, int minimumWidth, int minimumHeight)>;
// Sets the observer for the lifetime of the object, then removes it.
class ObservedOpens {
public:
    explicit ObservedOpens(OpenRowsObserver observer);
    ~ObservedOpens();
    ObservedOpens(const ObservedOpens&) = delete;
    ObservedOpens& operator=(const ObservedOpens&) = delete;
};

// Band access to a TIFF whose rows can be read by strip or tile: rows y0 ..< y0 + count of the stored image.
bool tiffStreamsBands(const std::filesystem::path& path);
bool readTiffRows(const std::filesystem::path& path, int y0, int count, const RowSink& sink, RowLayout* layout);

// The description of an ICC profile, or nothing.
std::optional<std::string> profileDescription(std::span<const std::uint8_t> icc);

}  // namespace sourceimage

}  // namespace sheet
