// The lazy images a sheet page is composed of. A page at 720 pixels per inch is never computed as a whole: the
// composed page is a band source whose rows are made on request, each from the rows of the tiles that cross
// them, and each tile from the rows of its source, through its edits, turn, tone path and Lanczos resampling.
//
// Tiles carry colour as the renderer works on it: sRGB-encoded values in 32-bit floats (gray tiles hold the
// gray value as sRGB encodes it), so no step rounds before the page's own samples are made.
#pragma once

#include "platform/imaging/image.h"

#include <cstdint>
#include <vector>

namespace sheet {

namespace sheetcomposition {

// The image with its colour in the working encoding: gray rows stay gray, colour rows become sRGB, both as
// floats. Gray γ2.2 and sRGB sources are mapped exactly; sources with an embedded profile go through Little
// CMS. Null when the colour cannot be converted (a profile that describes neither gray nor RGB).
imaging::BandSourceRef inWorkingSpace(const imaging::BandSourceRef& image);

// The image as floats of its own channel layout (gray, RGB or straight RGBA); the image itself when it is.
imaging::BandSourceRef asFloat(const imaging::BandSourceRef& image);

// The image turned by quarter turns clockwise (taken modulo 4; 0 is the image itself). The turned pixels are
// made once, on the first request for rows, and kept for the life of the result.
imaging::BandSourceRef quarterTurned(const imaging::BandSourceRef& image, std::int64_t quarterTurns);

// The image resampled to width × height with a Lanczos kernel (a = 4; widened by the reduction when scaling
// down, so a reduction averages instead of aliasing). Rows are computed band by band from the source rows they
// need, identically whatever the bands. Samples are floats of the source's channel layout. Null for a size
// that is not positive.
imaging::BandSourceRef lanczosScaled(const imaging::BandSourceRef& image, int width, int height);

// One tile of a page: its pixels and where its top-left pixel lies in the page's bitmap (rows from the top).
struct PageTile {
    imaging::BandSourceRef image;
    long long column = 0;
    long long row = 0;
};

// A white page of width × height with the tiles drawn over it in order (later over earlier; translucent tiles
// blend). An RGB page gives 16-bit sRGB rows; a gray page gives 16-bit gray γ2.2 rows, each value converted
// exactly from the sRGB encoding. Rows of a band are computed on the imaging thread pool.
imaging::BandSourceRef composedPage(int width, int height, bool rgb, std::vector<PageTile> tiles);

// The gray γ2.2 value (0 … 1) of a gray value in the sRGB encoding, the conversion the gray page applies.
double gamma22FromSRGB(double value);

}  // namespace sheetcomposition

}  // namespace sheet
