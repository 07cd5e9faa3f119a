// Internal: the per-format readers behind image_files.h.
#pragma once

#include "platform/imaging/file_io.h"
#include "platform/imaging/image_files.h"

#include <vector>

namespace imaging::detail {

ImagingResult<ImageFileInfo> probeTIFF(InputBytes& input, const std::string& name);
ImagingResult<Image> readTIFF(InputBytes& input, const std::string& name, const ImageReadOptions& options);
// The TIFF as a lazy image whose rows are read when rendered (see openImageFile and openLazyTIFF).
ImagingResult<BandSourceRef> openTIFFSource(InputBytes input, const std::string& name, const ImageReadOptions& options,
                                            bool lazyOnly);
ImagingResult<ImageFileInfo> probePNG(InputBytes& input, const std::string& name);
ImagingResult<Image> readPNG(InputBytes& input, const std::string& name, const ImageReadOptions& options);
ImagingResult<ImageFileInfo> probeJPEG(InputBytes& input, const std::string& name);
ImagingResult<Image> readJPEG(InputBytes& input, const std::string& name, const ImageReadOptions& options);

// Checks the pixel cap before anything is allocated.
ImagingStatus checkPixelCount(std::uint64_t width, std::uint64_t height, const ImageReadOptions& options,
                              const std::string& name);

// The colour tag of pixels read from a file: its embedded profile when that describes pixels of `layout`
// (gray or RGB), else sRGB for colour and gray γ2.2 for gray.
ColorTag colorTagForFile(std::vector<std::uint8_t> icc, ChannelLayout layout);

// Applies the orientation (when asked) and the tag; the last step of every reader.
ImagingResult<Image> finishImage(Image image, int orientation, const ImageReadOptions& options);

}  // namespace imaging::detail
