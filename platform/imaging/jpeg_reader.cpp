// JPEG reading through libjpeg: gray and colour (YCbCr or RGB) files, the ICC profile of the APP2 markers,
// orientation and resolution (JFIF density, else EXIF). libjpeg reports errors by longjmp; every setjmp sits in
// a small function whose frame holds only trivially destructible locals.
#include "platform/imaging/exif.h"
#include "platform/imaging/image_files_internal.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace imaging::detail {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr) {}

struct Source {
    jpeg_source_mgr base;
    InputBytes* input;
    bool reachedEnd;
    JOCTET buffer[65536];
};

void initSource(j_decompress_ptr) {}

boolean fillBuffer(j_decompress_ptr info) {
    auto* source = reinterpret_cast<Source*>(info->src);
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

void skipData(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<Source*>(info->src);
    if (count <= 0) return;
    while (count > static_cast<long>(source->base.bytes_in_buffer)) {
        count -= static_cast<long>(source->base.bytes_in_buffer);
        fillBuffer(info);
        if (source->reachedEnd) return;
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void termSource(j_decompress_ptr) {}

// ---- Steps that may longjmp

bool create(jpeg_decompress_struct* info, ErrorManager* errors) {
    info->err = jpeg_std_error(&errors->base);
    errors->base.error_exit = onError;
    errors->base.output_message = onMessage;
    if (setjmp(errors->jump)) return false;
    jpeg_create_decompress(info);
    return true;
}

bool readHeader(jpeg_decompress_struct* info, ErrorManager* errors, JOCTET** icc, unsigned int* iccLength) {
    if (setjmp(errors->jump)) return false;
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(info, TRUE);
    if (!jpeg_read_icc_profile(info, icc, iccLength)) {
        *icc = nullptr;
        *iccLength = 0;
    }
    return true;
}

bool decode(jpeg_decompress_struct* info, ErrorManager* errors, JSAMPROW* rows, JDIMENSION height) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(info);
    while (info->output_scanline < height) {
        if (jpeg_read_scanlines(info, rows + info->output_scanline, height - info->output_scanline) == 0) break;
    }
    return info->output_scanline == height;
}

// Owns a decompressor reading from `input`.
class Decompressor {
public:
    explicit Decompressor(InputBytes& input) {
        source_ = static_cast<Source*>(std::calloc(1, sizeof(Source)));
        if (!source_) return;
        created_ = create(&info_, &errors_);
        if (!created_) return;
        source_->input = &input;
        source_->base.init_source = initSource;
        source_->base.fill_input_buffer = fillBuffer;
        source_->base.skip_input_data = skipData;
        source_->base.resync_to_restart = jpeg_resync_to_restart;
        source_->base.term_source = termSource;
        info_.src = &source_->base;
        input.seek(0);
    }
    ~Decompressor() {
        if (created_) jpeg_destroy_decompress(&info_);
        if (icc_) std::free(icc_);
        std::free(source_);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    bool ok() const { return source_ && created_; }
    bool readHeader() { return detail::readHeader(&info_, &errors_, &icc_, &iccLength_); }
    bool decode(JSAMPROW* rows, JDIMENSION height) { return detail::decode(&info_, &errors_, rows, height); }
    jpeg_decompress_struct& info() { return info_; }
    bool reachedEnd() const { return source_->reachedEnd; }
    std::string message() const { return errors_.message[0] ? errors_.message : "the JPEG data is damaged"; }
    std::vector<std::uint8_t> icc() const {
        return icc_ ? std::vector<std::uint8_t>(icc_, icc_ + iccLength_) : std::vector<std::uint8_t>();
    }

    ExifFacts exif() const {
        for (jpeg_saved_marker_ptr marker = info_.marker_list; marker; marker = marker->next) {
            if (marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
                std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
                return parseExif({marker->data + 6, marker->data_length - 6});
            }
        }
        return {};
    }

    std::optional<Resolution> resolution() const {
        if (info_.saw_JFIF_marker && info_.X_density > 0 && info_.Y_density > 0 &&
            (info_.density_unit == 1 || info_.density_unit == 2)) {
            const double scale = info_.density_unit == 2 ? 2.54 : 1.0;
            return Resolution{info_.X_density * scale, info_.Y_density * scale};
        }
        return exif().resolution;
    }

private:
    jpeg_decompress_struct info_{};
    ErrorManager errors_{};
    Source* source_ = nullptr;
    bool created_ = false;
    JOCTET* icc_ = nullptr;
    unsigned int iccLength_ = 0;
};

bool isColor(J_COLOR_SPACE space) { return space == JCS_YCbCr || space == JCS_RGB; }

}  // namespace

ImagingResult<ImageFileInfo> probeJPEG(InputBytes& input, const std::string& name) {
    Decompressor jpeg(input);
    if (!jpeg.ok()) return readError(ImagingErrorCode::outOfMemory, name, "libjpeg could not start");
    if (!jpeg.readHeader()) return readError(ImagingErrorCode::corruptData, name, jpeg.message());
    const auto& info = jpeg.info();
    ImageFileInfo result;
    result.format = ImageFileFormat::jpeg;
    result.orientation = jpeg.exif().orientation.value_or(1);
    const bool swap = result.orientation >= 5;
    result.width = static_cast<int>(swap ? info.image_height : info.image_width);
    result.height = static_cast<int>(swap ? info.image_width : info.image_height);
    result.bitsPerSample = 8;
    result.samplesPerPixel = info.num_components;
    result.hasIccProfile = !jpeg.icc().empty();
    result.colorModel = info.jpeg_color_space == JCS_GRAYSCALE ? "gray"
                        : isColor(info.jpeg_color_space)    ? "rgb"
                                                             : "cmyk";
    result.resolution = jpeg.resolution();
    return result;
}

ImagingResult<Image> readJPEG(InputBytes& input, const std::string& name, const ImageReadOptions& options) {
    Decompressor jpeg(input);
    if (!jpeg.ok()) return readError(ImagingErrorCode::outOfMemory, name, "libjpeg could not start");
    if (!jpeg.readHeader()) return readError(ImagingErrorCode::corruptData, name, jpeg.message());
    auto& info = jpeg.info();
    if (auto status = checkPixelCount(info.image_width, info.image_height, options, name); !status) return status.error();
    ChannelLayout layout;
    if (info.jpeg_color_space == JCS_GRAYSCALE) {
        info.out_color_space = JCS_GRAYSCALE;
        layout = ChannelLayout::gray;
    } else if (isColor(info.jpeg_color_space)) {
        info.out_color_space = JCS_RGB;
        layout = ChannelLayout::rgb;
    } else {
        return readError(ImagingErrorCode::unsupportedFormat, name, "CMYK JPEG images are not supported");
    }
    auto image = Image::create(static_cast<int>(info.image_width), static_cast<int>(info.image_height),
                               PixelFormat(layout, SampleType::u8), colorTagForFile(jpeg.icc(), layout));
    if (!image) return readError(image.error().code, name, image.error().message);
    std::vector<JSAMPROW> rows(info.image_height);
    for (JDIMENSION y = 0; y < info.image_height; ++y) rows[y] = image->row(static_cast<int>(y));
    if (!jpeg.decode(rows.data(), info.image_height)) {
        return readError(ImagingErrorCode::corruptData, name, jpeg.message());
    }
    if (jpeg.reachedEnd()) return readError(ImagingErrorCode::corruptData, name, "the file ends early");
    image->setResolution(jpeg.resolution());
    return finishImage(std::move(*image), jpeg.exif().orientation.value_or(1), options);
}

}  // namespace imaging::detail
