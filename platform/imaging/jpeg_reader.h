// One libjpeg decompressor over a byte source, for every reader of JPEG files: the imaging layer's whole-image
// reader and the streaming readers that want scaled decoding or only the header. libjpeg reports errors by
// longjmp; every step that may jump is a small function whose frame holds only trivially destructible locals,
// and the rows it fills are owned by the caller, so a damaged file leaks nothing.
#pragma once

#include "platform/files.h"
#include "platform/imaging/exif.h"
#include "platform/imaging/file_io.h"
#include "platform/imaging/image.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

class JpegDecoder {
public:
    // Reads `input`, which must outlive the decoder, from its start.
    explicit JpegDecoder(detail::InputBytes& input);
    // Opens a file and owns it; ok() is false when it cannot be opened.
    explicit JpegDecoder(const std::filesystem::path& path);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // False when the decompressor could not be set up (no memory, or the file could not be opened).
    bool ok() const { return source_ && created_; }

    // Reads the header with the EXIF (APP1) and ICC (APP2) markers; false when the data is damaged.
    bool readHeader();
    // Starts decoding into `space` at 1/denominator size (1, 2, 4 or 8); false when the data is damaged.
    bool start(J_COLOR_SPACE space, unsigned int denominator = 1);
    // Decodes the next `count` rows into the caller's row buffers; false when fewer came.
    bool readRows(JSAMPROW* rows, JDIMENSION count);

    jpeg_decompress_struct& info() { return info_; }
    const jpeg_decompress_struct& info() const { return info_; }
    // True once the data ran out before the image ended (libjpeg was handed an end marker to finish cleanly).
    bool reachedEnd() const;
    // True once libjpeg warned of corrupt image data (a bad code, a segment cut short, lost sync): it then goes on
    // with made-up samples, which show as gray or smeared areas.
    bool sawCorruptData() const { return errors_.corruptData; }
    // True when starting failed for want of memory: a progressive file keeps every coefficient of the whole image
    // whatever the output scale, and more than `memoryLimit` bytes are not given to one decoder.
    bool neededTooMuchMemory() const;
    // libjpeg's words for the last error.
    std::string message() const;

    // The most memory one decoder may take, all its buffers together: as much as an image file may be.
    static constexpr long memoryLimit = static_cast<long>(platform::maximumImageBytes);

    // The embedded ICC profile (empty when there is none).
    std::vector<std::uint8_t> icc() const;
    // The EXIF facts (orientation, resolution) of the first EXIF marker.
    detail::ExifFacts exif() const;
    // The JFIF density in pixels per inch when it is given in inches or centimetres.
    std::optional<Resolution> jfifResolution() const;

    // What libjpeg's callbacks reach.
    struct Errors {
        jpeg_error_mgr base;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
        bool corruptData;
    };
    struct Source;

private:
    void attach(detail::InputBytes& input);

    std::unique_ptr<detail::InputBytes> ownedInput_;
    jpeg_decompress_struct info_{};
    Errors errors_{};
    Source* source_ = nullptr;
    bool created_ = false;
    JOCTET* icc_ = nullptr;
    unsigned int iccLength_ = 0;
};

}  // namespace imaging
