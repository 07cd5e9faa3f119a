// Rendering a source band by band. Large pages are never computed as a whole: each band of rows is rendered,
// handed on (to a file writer, a colour transform, a sink) and its memory reused, and the render's
// cancellation token is polled before every band.
#pragma once

#include "platform/imaging/image.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace imaging {

// 64 MiB: the default working set of one band.
inline constexpr std::size_t defaultBandBytes = std::size_t{64} * 1024 * 1024;

// max(minimumRows, byteLimit ÷ rowBytes) rows (integer division), at most INT_MAX.
int bandRowsForByteLimit(std::size_t rowBytes, std::size_t byteLimit = defaultBandBytes, int minimumRows = 1);

// Receives each band in order: its first row and a view of its rows (valid during the call only).
using BandSink = std::function<ImagingStatus(int y0, const ImageView& band)>;
// Runs on each band right after it was rendered into its place in the target (e.g. a colour transform).
using BandFinisher = std::function<ImagingStatus(int y0, const MutableImageView& band)>;

// Renders the whole source band by band into one reused band buffer and hands each band to `sink`. Bands are
// `bandRows` high (default: 64 MiB of the source's rows). A stored Image is handed on in place, without a copy.
// Fails with `cancelled` when the current thread's token is cancelled before a band, or with the first error
// of the source or the sink.
ImagingStatus renderInBands(const BandSource& source, const BandSink& sink, std::optional<int> bandRows = {});

// Renders the source into `target` (the source's size and format) band by band, calling `afterBand` on each
// finished band.
ImagingStatus renderInBands(const BandSource& source, const MutableImageView& target, std::optional<int> bandRows = {},
                            const BandFinisher& afterBand = {});

// The whole source as a new image (tagged and resolved like the source), rendered in bands.
ImagingResult<Image> renderImage(const BandSource& source, std::optional<int> bandRows = {});

}  // namespace imaging
