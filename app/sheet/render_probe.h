// A cheap check of a finished page. A page that failed to render completely comes out with solid black
// stretches (bands never drawn, or a render that stopped part way down); printing it wastes a sheet of
// expensive paper. The probe samples rows of the bitmap, each box-averaged into a strip of at most 64 pixels
// of linear-light gray at 8 bits, and reports which fraction is solid black and where that stretch lies; for
// an image area it measures which fraction of rows is flat.
//
// Also here: the memory log of the print road, `SheetRenderProbe::logMemory`.
#pragma once

#include "platform/imaging/image.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sheet {

// A rectangle of a bitmap in pixels, y counted from the top.
struct ProbeRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct SheetRenderProbe {
    double blackRowFraction = 0;        // fraction of the sampled rows that are entirely black
    std::optional<int> firstBlackRow;   // first sampled black row, from the top (row 0)
    std::optional<int> lastBlackRow;
    int height = 0;                     // rows of the probed bitmap

    SheetRenderProbe() = default;
    // Samples every (H ÷ max(1, sampleRows))-th row from row 0 (at least every row).
    SheetRenderProbe(const imaging::ImageView& image, int sampleRows);

    // Page 1 of PDF data rasterised `width` pixels wide on white (gray γ2.2, 8 bits) and probed on every row;
    // nothing for data that is not a PDF, a page without a media box or a size that does not fit.
    static std::optional<SheetRenderProbe> fromPDFData(std::span<const std::uint8_t> pdfData, int width);
    // The raster fromPDFData probes: width × round(media height × width ÷ media width) pixels.
    static std::optional<imaging::Image> rasterizedPDFPage(std::span<const std::uint8_t> pdfData, int width);

    // Fraction of the sampled rows of `area` (clipped to the bitmap) whose strip values differ by at most 1.
    // 0 when the clipped area is narrower or lower than 2 pixels, or nothing was sampled.
    static double flatRowFraction(const imaging::ImageView& image, int sampleRows, const ProbeRect& area);
    // The counts behind that fraction, so areas can be pooled: sampled rows, and how many of them are flat.
    struct FlatRowCount {
        long long flat = 0;
        long long sampled = 0;
    };
    static FlatRowCount flatRowCount(const imaging::ImageView& image, int sampleRows, const ProbeRect& area);

    // "BLACK 5.0% of rows, from row 7524 to 7887 of 7920" (with " — reaches the bottom edge (truncated render)"
    // when the last black row is within 2 rows of the bottom) above 2 % black, else "black 0.0% — clean".
    std::string summary() const;

    // The process's physical footprint in MiB (remainder dropped), −1 when it cannot be read; raises the peak
    // and logs "memory: <tag> — <c> MiB (peak <p> MiB)" on the export log at info level.
    static long long logMemory(std::string_view tag);
    // The highest footprint logMemory has seen since the last reset; starts at 0.
    static std::atomic<long long> peakMemoryMiB;
    // Sets the peak to the current footprint (the start of a render); −1 when the footprint cannot be read.
    static void resetPeakMemory();
    // The same with the footprint given (nothing: it could not be read).
    static void resetPeakMemory(std::optional<std::uint64_t> footprintBytes);
};

}  // namespace sheet
