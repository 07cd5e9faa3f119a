// Decoded source images of the pictures placed on a sheet, keyed by file, so each file is decoded once per
// version of the file. An entry holds the full-resolution image as a lazy source (decoded only when it is
// rendered; TIFF files read by strip or tile for the band asked), a preview bounded to `maxPreviewDimension`
// pixels decoded at once by streaming the file through an area reducer, the facts of the file's header, whether
// the picture is neutral gray, and a stamp (size and modification time) that tells when the file changed.
//
// Files: TIFF, PNG, JPEG and layered documents (the flattened image, see psd_reader.h); CMYK and Lab files are
// converted to sRGB through their embedded profile (none: no entry). Alpha: images with transparency are
// flattened onto white, except TIFF and layered documents, whose alpha is dropped and stored colours kept.
//
// `lock` guards only `entries`; files are examined and decoded outside it, so two decodes of one file may run at
// once, and the merge keeps the entry already stored when the stamps are equal. The full image of an entry
// holds no pixels: a render decodes or streams them under a RenderScope, and they go when the render is done.
#pragma once

#include "app/sheet/source_image_decoding.h"
#include "platform/imaging/image.h"
#include "platform/serial_queue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sheet {

class SourceImageCache {
public:
    struct PixelSize {
        double width = 0;
        double height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };

    struct FileStamp {
        std::int64_t size = 0;      // bytes
        std::int64_t modified = 0;  // modification time, nanoseconds since the epoch
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };

    struct HeaderInfo {
        PixelSize pixelSize;                     // display orientation
        std::optional<PixelSize> sourceDPI;      // both from 1 to 20000 pixels per inch, else absent (unknown)
        std::optional<std::string> colorModel;   // "RGB", "Gray", "CMYK", "Lab"
        std::optional<std::string> embeddedProfileName;
    };

    struct Entry {
        imaging::BandSourceRef full;                    // lazy; orientation applied, alpha handled
        std::shared_ptr<const imaging::Image> preview;  // gray or RGB, 8 bits, longer side ≤ maxPreviewDimension
        PixelSize pixelSize;
        std::optional<PixelSize> sourceDPI;
        std::optional<std::string> colorModel;
        std::optional<std::string> embeddedProfileName;
        bool isNeutral = false;
        std::optional<FileStamp> stamp;
    };

    using EntryMap = std::map<std::filesystem::path, Entry>;
    using Completion = std::function<void(const EntryMap&)>;
    // Why a file gives no entry.
    using Refusal = sourceimage::Refusal;
    using RefusalMap = std::map<std::filesystem::path, Refusal>;
    // The entries, and the reason for every requested file that failed to decode and has no entry.
    using ReportingCompletion = std::function<void(const EntryMap&, const RefusalMap&)>;

    explicit SourceImageCache(double maxPreviewDimension = 1600);
    ~SourceImageCache();
    SourceImageCache(const SourceImageCache&) = delete;
    SourceImageCache& operator=(const SourceImageCache&) = delete;

    double maxPreviewDimension() const { return maxPreviewDimension_; }

    // The entry, decoded on the calling thread when missing or stale; nothing when decoding fails (an older
    // entry stays stored). Callable from any thread.
    std::optional<Entry> entry(const std::filesystem::path& url);
    // Makes sure every file has a current entry, decoding on the calling thread and the imaging threads: TIFF
    // files one after another (each decode reads its rows on every imaging thread), other files side by side
    // (each decode streams its file on one thread). Stops early when the render is cancelled.
    void decodeAll(const std::vector<std::filesystem::path>& urls);
    // The stored entry without a staleness test or decoding.
    std::optional<Entry> peek(const std::filesystem::path& url) const;

    // Decodes the missing and changed files on the decode queue, then merges them and calls `completion` on the
    // main queue with every requested file that has an entry. Always completes later, never inline.
    void preload(const std::vector<std::filesystem::path>& urls, Completion completion);
    void preload(const std::vector<std::filesystem::path>& urls, ReportingCompletion completion);
    // Forgets the files' entries, then preloads them.
    void reload(const std::vector<std::filesystem::path>& urls, Completion completion);
    // The files, in order, whose stored entry has a stamp that differs from the file's current one.
    std::vector<std::filesystem::path> changedURLs(const std::vector<std::filesystem::path>& urls) const;

    bool needsDecode(const std::filesystem::path& url) const;
    bool isStale(const std::filesystem::path& url) const;

    static std::optional<FileStamp> fileStamp(const std::filesystem::path& url);
    // The header facts of a file, without decoding pixels.
    static std::optional<HeaderInfo> headerInfo(const std::filesystem::path& url);
    // Nothing when the file cannot be decoded, with the reason in `why`: damaged image data is refused as a whole,
    // never shown with made-up areas.
    static std::optional<Entry> decode(const std::filesystem::path& url, double maxPreviewDimension,
                                       Refusal* why = nullptr);

    // The preview, stretched to 96 × 96 in sRGB, has every pixel's R, G and B within 3 of each other.
    static bool looksNeutral(const imaging::Image& preview);

    // Decodes performed by this process (every call of decode that got past opening the file); for tests.
    static std::uint64_t decodeCount();

    // What the renders of this process did with the files they stream row by row; for tests and benchmarks.
    struct StreamCounts {
        std::uint64_t restarts = 0;      // decoders started again because a band asked for rows already let go
        std::uint64_t mostRowsHeld = 0;  // the most decoded rows one file held at once (since the last reset)
        int openDecoders = 0;            // decoders open now
    };
    static StreamCounts streamCounts();
    // Starts mostRowsHeld afresh.
    static void resetMostRowsHeld();

    // One render's hold on the pixels of the files that are not read by strip (JPEG, PNG, layered documents,
    // TIFFs that cannot be read by strip). While a scope is open on a thread, the full images that entry() and
    // decodeAll() hand out there share one decode per file: every band, placement and copy of the render reads
    // the same pixels. JPEG and PNG files that are not interlaced and need no EXIF orientation are streamed: one
    // decoder per file goes down the picture as the bands ask for rows, and only the rows a band may still ask
    // for are kept. The others are decoded whole. Each image handed out lets go of its rows once all of them have
    // been read, and they are freed when the last one lets go or is destroyed, so nothing decoded outlives the
    // render, finished or cancelled, and a sheet's pictures are not all held at once.
    // A file that gives no entry under the scope is tried once, and logged once with its name. A scope opened
    // on a thread where one is open joins it.
    class RenderScope {
    public:
        RenderScope();
        ~RenderScope();
        RenderScope(const RenderScope&) = delete;
        RenderScope& operator=(const RenderScope&) = delete;

        struct Session;  // the decodes and refusals of the render, shared by nested scopes

    private:
        std::shared_ptr<Session> session_;
        bool outermost_;
    };

    // Waits until the decode queue is idle (tests, shutdown).
    void drainDecodeQueue();

private:
    // `entries` and their lock, shared with work still queued when the cache goes away.
    struct State;

    std::optional<Entry> entry(const std::filesystem::path& url, const std::shared_ptr<RenderScope::Session>& session);

    double maxPreviewDimension_;
    std::shared_ptr<State> state_;
    std::unique_ptr<platform::SerialQueue> decodeQueue_;
};

}  // namespace sheet
