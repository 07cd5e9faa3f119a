// Settings of the sheet canvas that the print layout window chooses: ruler units, zoom and what each tile
// previews.
#pragma once

namespace sheet {

// Units of the rulers, the grid and the snapping steps.
enum class SheetUnits { imperial, metric };

// How large the page is shown: fitted to the view, at its printed size on this display, or one pixel of the
// 720 ppi render per device pixel.
enum class SheetZoomMode { fit, printSize, actualPixels };

// What each tile shows. The raw values 0 to 3 are the segments of the window's preview control, in order.
enum class SheetPreviewMode { original = 0, negative = 1, correctedNegative = 2, finalSoftProof = 3 };

}  // namespace sheet
