// What every libpng reader of the program shares about reading rows. Once libpng has decoded the last row of a
// picture it goes on, inside that same row call, to inflate whatever image data the file still holds, only to
// see that the compressed stream ends: a few megabytes of file can hold gigabytes of it, which would cost a
// picture of a few pixels the better part of a minute. A reader therefore asks, at the top of its read
// callback, whether every row is in its buffers; when they are, it stops the decoder instead of feeding it
// (png_error, after noting the stop) and takes the rows as read. The cost of a picture is then bounded by its
// pixel count, not by the data it carries; data after the rows is neither inflated nor checked.
#pragma once

#include <png.h>

namespace imaging {

// Whether libpng has decoded every row: for a picture read whole, the last row of the last pass has been
// combined into the caller's buffer, so any further input would only serve the check of the stream's end.
// False while the header and the rows are being read. `info` is the reader's info structure, its header read.
inline bool pngRowsComplete(png_const_structrp png, png_const_inforp info) {
    // libpng counts rows within a pass and passes up to 7 (the count after Adam7's last); a picture that is not
    // interlaced has one pass, whose row count reaches the height only after its last row.
    const png_uint_32 height = png_get_image_height(png, info);
    if (height == 0) return false;  // the header is not read yet
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return png_get_current_pass_number(png) >= 7;
    return png_get_current_row_number(png) >= height;
}

}  // namespace imaging
