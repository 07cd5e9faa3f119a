// Internal: libtiff opened with per-file error handlers, over our byte input or an output descriptor.
#pragma once

#include "platform/imaging/file_io.h"

#include <tiffio.h>

#include <string>

namespace imaging::detail {

// Messages libtiff reported for one file.
struct TiffMessages {
    std::string firstError;
};

// Owns a TIFF*; closes it on destruction.
class TiffFile {
public:
    TiffFile() = default;
    explicit TiffFile(TIFF* tif) : tif_(tif) {}
    TiffFile(TiffFile&& other) noexcept : tif_(other.tif_) { other.tif_ = nullptr; }
    TiffFile& operator=(TiffFile&&) = delete;
    TiffFile(const TiffFile&) = delete;
    ~TiffFile() { close(); }
    TIFF* get() const { return tif_; }
    explicit operator bool() const { return tif_ != nullptr; }
    void close() {
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
    }

private:
    TIFF* tif_ = nullptr;
};

// Opens for reading; no single libtiff allocation may exceed `allocationLimit` bytes (0: no limit).
TiffFile openTiffForReading(InputBytes& input, const std::string& name, TiffMessages& messages,
                            tmsize_t allocationLimit);
// Opens a descriptor for writing (mode "w" or "w8"); the descriptor stays open after TIFFClose.
TiffFile openTiffForWriting(int fd, const std::string& name, const char* mode, TiffMessages& messages);

}  // namespace imaging::detail
