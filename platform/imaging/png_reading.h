// What every libpng reader of the program shares, so that reading a PNG costs what its pixels cost and not what
// its file carries.
//
// Once libpng has decoded the last row of a picture it goes on, inside that same row call, to inflate whatever
// image data the file still holds, only to see that the compressed stream ends: a few megabytes of file can hold
// gigabytes of it, which would cost a picture of a few pixels the better part of a minute. A reader therefore
// asks, at the top of its read callback, whether every row is in its buffers; when they are, it stops the
// decoder instead of feeding it (png_error, after noting the stop) and takes the rows as read. Data after the
// rows is neither inflated nor checked.
//
// Text chunks are inflated as they are read too (each up to libpng's chunk limit, up to a thousand of them), and
// no reader uses them: readers skip them unread.
//
// libpng allocates an ancillary chunk (eXIf among them) at the length the file claims, before it finds the file
// short: a few bytes can claim a gigabyte. Readers are therefore made with `pngLimitedMalloc`, which refuses a
// request larger than the file plus a row of the widest image we read (the library then skips the chunk or fails
// the file). Its memory pointer is the address of the reader's pointer to its input, which may be set later.
#pragma once

#include "platform/imaging/file_io.h"

#include <png.h>

namespace imaging {

png_voidp pngLimitedMalloc(png_structp png, png_alloc_size_t size);
void pngLimitedFree(png_structp png, png_voidp pointer);

// Whether libpng has decoded every row: for a picture read whole, the last row of the last pass has been
// combined into the caller's buffer, so any further input would only serve the check of the stream's end.
// False while the header and the rows are being read. `info` is the reader's info structure.
inline bool pngRowsComplete(png_const_structrp png, png_const_inforp info) {
    const png_uint_32 height = png_get_image_height(png, info);
    if (height == 0) return false;  // the header is not read yet
    // libpng counts rows within a pass and passes up to 7 (the count after Adam7's last); a picture that is not
    // interlaced has one pass, whose row count reaches the height only after its last row.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return png_get_current_pass_number(png) >= 7;
    return png_get_current_row_number(png) >= height;
}

// Tells a new reader to skip text chunks (tEXt, zTXt, iTXt) without inflating or keeping them.
inline void skipPngText(png_structrp png) {
    // libpng takes the names five bytes apiece, each ended by a zero.
    static constexpr png_byte text[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, text, 3);
}

}  // namespace imaging
