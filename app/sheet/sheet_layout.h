// The page settings of a sheet, and the rules every part of the print road applies to them alike.
#pragma once

#include "app/sheet/page_geometry.h"
#include "app/sheet/placed_image.h"
#include "app/sheet/sheet_enumerations.h"

#include <cstdint>
#include <optional>
#include <string>

namespace sheet {

// A default-made layout is the layout of a new sheet (letterDefault).
struct SheetLayout {
    PageSize paperSize{612, 792};                // points, as laid out in the current orientation
    PageRect imageableBounds{18, 18, 576, 756};  // points, page coordinates: the printable area
    PaperOrientation orientation = PaperOrientation::portrait;
    SheetRenderMode renderMode = SheetRenderMode::negative;
    SheetOutputMode outputMode = SheetOutputMode::negativeFilm;
    double borderInches = 0;  // border line drawn around each image; 0 draws none
    bool showRegistrationMarks = false;
    bool showProfileLabels = false;
    bool mirrorDefault = true;      // images are mirrored in the negative mode unless they override it
    MarginInsets defaultMargins{};  // what newly placed images receive
    TrimMarkStyle defaultMarkStyle = TrimMarkStyle::none;
    PixelColorMode pixelColorMode = PixelColorMode::grayGamma22;
    std::optional<std::string> colorProfilePath{};  // ICC output profile of the application's own conversion
    PellorRenderingIntent colorIntent = PellorRenderingIntent::relativeColorimetric;
    bool blackPointCompensation = true;
    bool use16BitOutput = true;
    bool advancedBlackAndWhite = false;  // print through the driver's Advanced B&W photo mode
    bool ripCalibration = false;         // print unmanaged in the RIP's calibration mode, with no curve
    bool mirrorPositive = false;         // images are mirrored in the positive modes unless they override it

    // US Letter portrait with a quarter-inch printable inset, printing digital negatives in 16-bit Gray
    // Gamma 2.2, mirrored.
    static SheetLayout letterDefault() { return SheetLayout{}; }

    // The sheet prints positives (through the RIP or the driver).
    bool isPositiveOutput() const;
    // The sheet prints RGB pixels: a positive whose colour path is not Grayscale, whether it goes to the driver
    // or through a RIP (which takes tagged or converted RGB as any driver does; its keys still go with the job).
    bool isRGBPositivePrint() const;
    // The colour path the page is printed through. A digital negative is a single-channel gray image: the
    // printer- and application-managed paths the sheet keeps for its positives do not reach it. Raw device
    // values (test charts) print raw in every output mode.
    PixelColorMode printedPixelColorMode() const;
    // The printer profile the page is converted through, when it is.
    std::optional<std::string> printedColorProfilePath() const;
    // Whether an image is mirrored: never for unmanaged device RGB (calibration targets), else the image's own
    // choice, else the layout's choice for its output mode.
    bool effectiveMirror(const PlacedImage& image) const;
    // Room to keep free beyond the image's frame on each side: its margins plus room for crosshair marks, at
    // least `minimum` and the border band, grown on the label side when labels are shown (the label sits outside
    // the border) and at the bottom for a chart caption (below the margin, the border and a label under the
    // picture), so that nothing the overlay draws is pushed off the paper. Margins that are no number count 0.
    MarginInsets reservedInsets(const PlacedImage& image, double minimum) const;
    // Bytes of a one-channel raster of the page at 720 pixels per inch (two per sample for 16-bit output). A
    // side that is not a positive number of pixels gives 0; a count beyond 64 bits gives the largest value.
    std::int64_t renderByteCount() const;

    bool operator==(const SheetLayout&) const = default;
};

}  // namespace sheet
