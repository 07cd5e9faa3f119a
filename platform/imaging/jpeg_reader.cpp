// JPEG reading through libjpeg: the decoder every JPEG reader shares, and the whole-image reader of gray and
// colour (YCbCr or RGB) files with the ICC profile of the APP2 markers, orientation and resolution (JFIF
// density, else EXIF).
#include "platform/imaging/jpeg_reader.h"

#include "platform/imaging/image_files_internal.h"
#include "platform/imaging/render_cancellation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

namespace imaging {

// The source manager libjpeg pulls bytes through. `base` must stay the first member, because the
// callbacks cast libjpeg's jpeg_source_mgr pointer back to Source. It is allocated zeroed, so the
// byte count starts at 0 and the first read calls fillBuffer. `input` is borrowed and must outlive
// the decoder.
struct JpegDecoder::Source {
    jpeg_source_mgr base;
    detail::InputBytes* input;
    bool reachedEnd;
    JOCTET buffer[65536];
};

namespace {

using ErrorManager = JpegDecoder::Errors;

void onError(j_common_ptr info) {
    // libjpeg requires that error_exit does not return. The text is formatted into Errors before
    // the jump, where message() can still find it, and control lands in the setjmp of the step now
    // running; a libjpeg call that can fail therefore belongs inside such a step.
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces the standard handler, which prints to stderr; the text of a fatal error reaches callers
// through message() instead.
void onMessage(j_common_ptr) {}

// Warnings (level −1) that mean the image data is damaged; the others (an unknown JFIF revision, bytes before a
// marker) leave the picture whole.
void onEmitMessage(j_common_ptr info, int level) {
    // Levels from 0 upwards are trace messages and say nothing about damage.
    if (level >= 0) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    ++errors->base.num_warnings;
    switch (errors->base.msg_code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL: errors->corruptData = true; break;
        default: break;
    }
}

using Source = JpegDecoder::Source;

// Nothing to prepare: attach has already rewound the input, and the empty buffer triggers the
// first fill.
void initSource(j_decompress_ptr) {}

boolean fillBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
    // A failed read (negative) and the end of the input (0) are handled alike. The function
    // returns TRUE in both outcomes, so libjpeg never suspends while waiting for data.
    const long long got = source->input->read(source->buffer, sizeof source->buffer);
    if (got <= 0) {
        // As libjpeg's own sources do: an end-of-image marker, so decoding ends cleanly; the caller sees the flag.
        source->reachedEnd = true;
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->base.next_input_byte = source->buffer;
        source->base.bytes_in_buffer = 2;
        return TRUE;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

// Skips may run past the buffer. With 1000 bytes buffered and 70000 to skip, 69000 remain after
// the first pass and 3464 after a full refill of 65536; the next refill then ends the loop and the
// pointer moves on by 3464.
void skipData(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<Source*>(info->src);
    if (count <= 0) return;
    while (count > static_cast<long>(source->base.bytes_in_buffer)) {
        count -= static_cast<long>(source->base.bytes_in_buffer);
        fillBuffer(info);
        // Without this exit a forged length would go on consuming the two-byte end marker again
        // and again. Returning at once also leaves that marker in the buffer for libjpeg to read.
        if (source->reachedEnd) return;
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr) {}

// ---- Steps that may longjmp

bool create(jpeg_decompress_struct* info, ErrorManager* errors) {
    // jpeg_std_error fills in the whole manager, so the handlers below have to be installed after
    // it.
    info->err = jpeg_std_error(&errors->base);
    errors->base.error_exit = onError;
    errors->base.output_message = onMessage;
    errors->base.emit_message = onEmitMessage;
    // The jump target is set before jpeg_create_decompress, which can already fail. This step and
    // the ones below keep only plain locals, because a longjmp past an object with a destructor is
    // undefined behaviour in C++.
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(info);
    return true;
}

bool readHeaderStep(jpeg_decompress_struct* info, ErrorManager* errors, JOCTET** icc, unsigned int* iccLength) {
    if (setjmp(errors->jump)) return false;
    // libjpeg discards application markers unless asked to keep them before the header is read.
    // APP1 is saved for exif() and APP2 for the ICC profile; 0xFFFF is long enough to keep any
    // marker whole.
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // The profile arrives in malloc'd memory that the destructor frees. A missing profile, or one
    // whose pieces do not fit together, counts as no profile and does not fail the header.
    if (!jpeg_read_icc_profile(info, icc, iccLength)) {
        *icc = nullptr;
        *iccLength = 0;
    }
    return true;
}

bool startStep(jpeg_decompress_struct* info, ErrorManager* errors, J_COLOR_SPACE space, unsigned int denominator) {
    if (setjmp(errors->jump)) return false;
    // jpeg_read_header sets defaults for these fields, so they are chosen after it and before
    // jpeg_start_decompress, which fixes the output size and colour conversion. For a progressive
    // file that call also reads in all the scans.
    info->out_color_space = space;
    info->scale_num = 1;
    info->scale_denom = denominator;
    jpeg_start_decompress(info);
    return true;
}

bool readRowsStep(jpeg_decompress_struct* info, ErrorManager* errors, JSAMPROW* rows, JDIMENSION count) {
    if (setjmp(errors->jump)) return false;
    const JDIMENSION end = info->output_scanline + count;
    JDIMENSION done = 0;
    // jpeg_read_scanlines may deliver fewer rows than asked for. Starting at row 128 with count
    // 64, `end` is 192; if one call gives a single row, the next one asks for 63 and writes from
    // rows + 1. A call that gives none ends the loop, and the step reports failure.
    while (info->output_scanline < end) {
        const JDIMENSION got = jpeg_read_scanlines(info, rows + done, end - info->output_scanline);
        if (got == 0) break;
        done += got;
    }
    return info->output_scanline == end;
}

}  // namespace

JpegDecoder::JpegDecoder(detail::InputBytes& input) {
    attach(input);
}

JpegDecoder::JpegDecoder(const std::filesystem::path& path) {
    auto input = detail::InputBytes::openFile(path);
    if (!input) return;
    // The opened input moves to the heap so that the address kept in source_->input stays valid
    // for the decoder's life. If opening failed, nothing is attached.
    ownedInput_ = std::make_unique<detail::InputBytes>(std::move(*input));
    attach(*ownedInput_);
}

void JpegDecoder::attach(detail::InputBytes& input) {
    source_ = static_cast<Source*>(std::calloc(1, sizeof(Source)));
    if (!source_) return;
    created_ = create(&info_, &errors_);
    if (!created_) return;
    // A forged header must not size gigabytes of coefficient buffers: past the limit libjpeg stops with an error
    // (there is no backing store to spill to) instead of allocating.
    info_.mem->max_memory_to_use = memoryLimit;
    // The source is connected only now, because jpeg_create_decompress clears the structure and
    // would wipe an earlier `src`; the memory manager used above does not exist before that call
    // either.
    source_->input = &input;
    source_->base.init_source = initSource;
    source_->base.fill_input_buffer = fillBuffer;
    source_->base.skip_input_data = skipData;
    source_->base.resync_to_restart = jpeg_resync_to_restart;
    source_->base.term_source = termSource;
    info_.src = &source_->base;
    // fillBuffer reads from the current position, so the input is rewound in case an earlier user
    // moved it.
    input.seek(0);
}

JpegDecoder::~JpegDecoder() {
    // libjpeg releases its own pools, the saved markers among them, but neither the profile it
    // handed over nor the source allocated in attach; both came from the C allocator and need
    // free.
    if (created_) jpeg_destroy_decompress(&info_);
    if (icc_) std::free(icc_);
    std::free(source_);
}

// Comes first: start() depends on the header fields this fills, readRows() on a successful
// start(), and exif(), icc() and jfifResolution() report what was found here.
bool JpegDecoder::readHeader() {
    return readHeaderStep(&info_, &errors_, &icc_, &iccLength_);
}

bool JpegDecoder::start(J_COLOR_SPACE space, unsigned int denominator) {
    return startStep(&info_, &errors_, space, denominator);
}

bool JpegDecoder::readRows(JSAMPROW* rows, JDIMENSION count) {
    return readRowsStep(&info_, &errors_, rows, count);
}

bool JpegDecoder::reachedEnd() const {
    return source_->reachedEnd;
}

bool JpegDecoder::neededTooMuchMemory() const {
    // Warnings and traces set msg_code as well, so the text written by onError is required as
    // evidence of a fatal stop.
    return errors_.message[0] &&
           (errors_.base.msg_code == JERR_NO_BACKING_STORE || errors_.base.msg_code == JERR_OUT_OF_MEMORY);
}

std::string JpegDecoder::message() const {
    // The fallback serves failures without a libjpeg error, such as readRows receiving no rows.
    return errors_.message[0] ? errors_.message : "the JPEG data is damaged";
}

std::vector<std::uint8_t> JpegDecoder::icc() const {
    return icc_ ? std::vector<std::uint8_t>(icc_, icc_ + iccLength_) : std::vector<std::uint8_t>();
}

detail::ExifFacts JpegDecoder::exif() const {
    for (jpeg_saved_marker_ptr marker = info_.marker_list; marker; marker = marker->next) {
        // APP1 is shared with other metadata such as XMP, so the identifier is compared, after the
        // length test that keeps memcmp inside the saved data. parseExif receives what follows
        // those six bytes.
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
            return detail::parseExif({marker->data + 6, marker->data_length - 6});
        }
    }
    return {};
}

std::optional<Resolution> JpegDecoder::jfifResolution() const {
    // Unit 1 means dots per inch and 2 dots per centimetre; any other unit gives only an aspect
    // ratio, so no resolution is reported. For example, 118 dots per centimetre become 118 × 2.54
    // = 299.72 per inch.
    if (!info_.saw_JFIF_marker || (info_.density_unit != 1 && info_.density_unit != 2)) return std::nullopt;
    const double scale = info_.density_unit == 2 ? 2.54 : 1.0;
    return Resolution{info_.X_density * scale, info_.Y_density * scale};
}

}  // namespace imaging

namespace imaging::detail {

namespace {

// The file's resolution: its JFIF density when one is given, else its EXIF resolution.
std::optional<Resolution> resolutionOf(const JpegDecoder& jpeg) {
    const auto& info = jpeg.info();
    if (info.X_density > 0 && info.Y_density > 0) {
        if (auto jfif = jpeg.jfifResolution()) return jfif;
    }
    return jpeg.exif().resolution;
}

bool isColor(J_COLOR_SPACE space) { return space == JCS_YCbCr || space == JCS_RGB; }

}  // namespace

ImagingResult<ImageFileInfo> probeJPEG(InputBytes& input, const std::string& name) {
    JpegDecoder jpeg(input);
    if (!jpeg.ok()) return readError(ImagingErrorCode::outOfMemory, name, "libjpeg could not start");
    if (!jpeg.readHeader()) return readError(ImagingErrorCode::corruptData, name, jpeg.message());
    const auto& info = jpeg.info();
    ImageFileInfo result;
    result.format = ImageFileFormat::jpeg;
    result.orientation = jpeg.exif().orientation.value_or(1);
    // Orientations 5 … 8 exchange rows and columns: a file stored as 4000 × 3000 with orientation
    // 6 is reported as 3000 × 4000.
    const bool swap = result.orientation >= 5;
    result.width = static_cast<int>(swap ? info.image_height : info.image_width);
    result.height = static_cast<int>(swap ? info.image_width : info.image_height);
    result.bitsPerSample = 8;
    result.samplesPerPixel = info.num_components;
    result.hasIccProfile = !jpeg.icc().empty();
    result.colorModel = info.jpeg_color_space == JCS_GRAYSCALE ? "gray"
                        : isColor(info.jpeg_color_space)    ? "rgb"
                                                             : "cmyk";
    result.resolution = resolutionOf(jpeg);
    return result;
}

ImagingResult<Image> readJPEG(InputBytes& input, const std::string& name, const ImageReadOptions& options) {
    JpegDecoder jpeg(input);
    if (!jpeg.ok()) return readError(ImagingErrorCode::outOfMemory, name, "libjpeg could not start");
    if (!jpeg.readHeader()) return readError(ImagingErrorCode::corruptData, name, jpeg.message());
    auto& info = jpeg.info();
    // Checked before the image is created or decoding starts, so a forged header cannot cause a
    // huge allocation; it also makes the int casts below lossless.
    if (auto status = checkPixelCount(info.image_width, info.image_height, options, name); !status) return status.error();
    ChannelLayout layout;
    J_COLOR_SPACE space;
    if (info.jpeg_color_space == JCS_GRAYSCALE) {
        space = JCS_GRAYSCALE;
        layout = ChannelLayout::gray;
    } else if (isColor(info.jpeg_color_space)) {
        space = JCS_RGB;
        layout = ChannelLayout::rgb;
    } else {
        return readError(ImagingErrorCode::unsupportedFormat, name, "CMYK JPEG images are not supported");
    }
    auto image = Image::create(static_cast<int>(info.image_width), static_cast<int>(info.image_height),
                               PixelFormat(layout, SampleType::u8), colorTagForFile(jpeg.icc(), layout));
    if (!image) return readError(image.error().code, name, image.error().message);
    std::vector<JSAMPROW> rows(info.image_height);
    // libjpeg writes straight into the image through these pointers. They come from row() because
    // rows are padded: 5 RGB pixels fill 15 bytes of a 16-byte row.
    for (JDIMENSION y = 0; y < info.image_height; ++y) rows[y] = image->row(static_cast<int>(y));
    if (!jpeg.start(space)) {
        // The memory limit is reported as tooLarge, since the file itself may be intact.
        if (jpeg.neededTooMuchMemory()) {
            return readError(ImagingErrorCode::tooLarge, name,
                             "the progressive image needs more memory to decode than one picture is given");
        }
        return readError(ImagingErrorCode::corruptData, name, jpeg.message());
    }
    // In steps of rows, polling the render's cancellation token between them.
    for (JDIMENSION y = 0; y < info.image_height;) {
        if (auto status = RenderCancellation::check(); !status) return status.error();
        // The last step is shorter: 150 rows are read as 64, 64 and 22.
        const JDIMENSION count = std::min<JDIMENSION>(64, info.image_height - y);
        if (!jpeg.readRows(rows.data() + y, count)) return readError(ImagingErrorCode::corruptData, name, jpeg.message());
        y += count;
    }
    // A truncated file still yields every row, because fillBuffer supplies an end marker and
    // libjpeg makes up the rest; only this flag tells it from a complete picture.
    if (jpeg.reachedEnd()) return readError(ImagingErrorCode::corruptData, name, "the file ends early");
    // libjpeg goes on past corrupt data with made-up samples (gray bands): a damaged picture, not this one.
    if (jpeg.sawCorruptData()) return readError(ImagingErrorCode::corruptData, name, "the image data is damaged");
    image->setResolution(resolutionOf(jpeg));
    return finishImage(std::move(*image), jpeg.exif().orientation.value_or(1), options);
}

}  // namespace imaging::detail
