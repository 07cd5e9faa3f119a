/*
 * Moves pixels between the imaging types and QImage in both directions and carries the colour
 * space along. qImageFormat tells whether a pixel format has a QImage format of the same memory
 * layout. On that answer wrapAsQImage borrows the pixels, toQImage copies or widens them, and
 * renderToQImage renders straight into a QImage's buffer. imageFromQImage goes the other way and
 * copies into a new Image.
 */
#include "platform/qt/qimage_bridge.h"

#include "platform/imaging/band_rendering.h"
#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"

#include <QColorSpace>

#include <cstring>

namespace qt {

using imaging::AlphaMode;
using imaging::ChannelLayout;
using imaging::ColorTag;
using imaging::PixelFormat;
using imaging::SampleType;

namespace {

// An invalid QColorSpace stands for a tag with no counterpart here or a profile Qt cannot read;
// applyColorSpace then leaves the image's colour space alone.
QColorSpace colorSpaceFor(const ColorTag& tag) {
    switch (tag.kind()) {
        case ColorTag::Kind::sRGB: return QColorSpace(QColorSpace::SRgb);
        case ColorTag::Kind::linearSRGB: return QColorSpace(QColorSpace::SRgbLinear);
        case ColorTag::Kind::rommRGB: return QColorSpace(QColorSpace::ProPhotoRgb);
        case ColorTag::Kind::icc: {
            const auto& bytes = tag.iccBytes();
            return QColorSpace::fromIccProfile(
                QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        }
        default: return QColorSpace();
    }
}

void applyColorSpace(QImage& image, const imaging::ImageView& view, const ColorTag& tag) {
    // Qt 6.4 colour spaces describe RGB only.
    if (view.format().layout == ChannelLayout::gray) return;
    const QColorSpace space = colorSpaceFor(tag);
    if (space.isValid()) image.setColorSpace(space);
}

}  // namespace

// A format is returned only if rows can be copied byte for byte. Float gray and 16-bit or float
// RGB without alpha have none, which is what the widening in toQImage is for.
std::optional<QImage::Format> qImageFormat(PixelFormat format) {
    const bool premultiplied = format.isPremultiplied();
    switch (format.layout) {
        case ChannelLayout::gray:
            if (format.sampleType == SampleType::u8) return QImage::Format_Grayscale8;
            if (format.sampleType == SampleType::u16) return QImage::Format_Grayscale16;
            return std::nullopt;
        case ChannelLayout::rgb:
            if (format.sampleType == SampleType::u8) return QImage::Format_RGB888;
            return std::nullopt;
        case ChannelLayout::rgba:
            switch (format.sampleType) {
                case SampleType::u8:
                    return premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
                case SampleType::u16: return premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64;
                case SampleType::f32:
                    return premultiplied ? QImage::Format_RGBA32FPx4_Premultiplied : QImage::Format_RGBA32FPx4;
            }
    }
    return std::nullopt;
}

QImage wrapAsQImage(const imaging::ImageView& view, const ColorTag& tag) {
    const auto format = qImageFormat(view.format());
    // QImage needs 32-bit aligned data and rows when it is given a buffer. A packed 8-bit RGB view
    // 5 pixels wide has rows of 15 bytes and is refused, so callers need toQImage as a fallback.
    if (!format || view.empty() || view.rowBytes() % 4 != 0 ||
        reinterpret_cast<std::uintptr_t>(view.data()) % 4 != 0) {
        return QImage();
    }
    // The image does not own these pixels: the view's memory has to outlive it and the copies that
    // share its data.
    QImage image(view.data(), view.width(), view.height(), static_cast<qsizetype>(view.rowBytes()), *format);
    applyColorSpace(image, view, tag);
    return image;
}

QImage toQImage(const imaging::ImageView& view, const ColorTag& tag) {
    if (view.empty()) return QImage();
    if (const auto format = qImageFormat(view.format())) {
        QImage image(view.width(), view.height(), *format);
        if (image.isNull()) return image;
        const std::size_t bytes = view.packedRowBytes();
        // Copied row by row because the row lengths differ: QImage pads its own to a multiple of 4
        // bytes, so 5 pixels of 8-bit RGB are 15 bytes copied into a row of 16.
        for (int y = 0; y < view.height(); ++y) std::memcpy(image.scanLine(y), view.row(y), bytes);
        applyColorSpace(image, view, tag);
        return image;
    }
    // No direct equivalent: widen to a format Qt has.
    PixelFormat target;
    QImage::Format qtFormat;
    if (view.format().layout == ChannelLayout::gray) {
        target = PixelFormat::gray16();
        qtFormat = QImage::Format_Grayscale16;
    } else if (view.format().sampleType == SampleType::u16) {
        target = PixelFormat::rgba16();
        // The RGBX formats are laid out in memory like RGBA with an opaque fourth channel, so the
        // converter can write them as RGBA while Qt skips blending.
        qtFormat = QImage::Format_RGBX64;
    } else {
        target = PixelFormat::rgbaF();
        qtFormat = QImage::Format_RGBX32FPx4;
    }
    QImage image(view.width(), view.height(), qtFormat);
    if (image.isNull()) return image;
    const imaging::MutableImageView destination(image.bits(), image.width(), image.height(),
                                                static_cast<std::size_t>(image.bytesPerLine()), target);
    imaging::convertPixels(view, destination);
    applyColorSpace(image, view, tag);
    return image;
}

QImage renderToQImage(const imaging::BandSourceRef& source, QImage* reuse) {
    if (!source || source->width() <= 0 || source->height() <= 0) return QImage();
    const PixelFormat format = source->format();
    imaging::BandSourceRef rendered = source;
    std::optional<QImage::Format> qtFormat = qImageFormat(format);
    PixelFormat target = format;
    if (!qtFormat && format.layout == ChannelLayout::rgb && format.sampleType == SampleType::u16) {
        // What toQImage widens 16-bit RGB to, computed in the same pass: the colour as it is, alpha opaque.
        target = PixelFormat::rgba16();
        qtFormat = QImage::Format_RGBX64;
        rendered = imaging::Recipe::make(source, {}, false, target);
    }
    // What is left, such as float RGB, is rendered whole first and then widened by toQImage, at
    // the cost of holding two images for a while.
    if (!qtFormat) {
        auto image = imaging::renderImage(*source);
        if (!image) return QImage();
        return toQImage(image->view(), image->colorTag());
    }
    QImage made;
    // The caller's buffer is taken only when size and format match exactly; otherwise a new image
    // is made and *reuse stays as it was.
    const bool reusable = reuse && !reuse->isNull() && reuse->width() == source->width() &&
                          reuse->height() == source->height() && reuse->format() == *qtFormat;
    if (!reusable) made = QImage(source->width(), source->height(), *qtFormat);
    QImage& image = reusable ? *reuse : made;
    if (image.isNull()) return image;
    // bits() detaches a shared image. Since the result returned from *reuse shares its data, a
    // later call saves the allocation only if earlier results have been released by then.
    const imaging::MutableImageView destination(image.bits(), image.width(), image.height(),
                                                static_cast<std::size_t>(image.bytesPerLine()), target);
    // A failure may come after some bands were written, so a reused buffer can hold a partly new
    // picture even though a null image is returned.
    if (!imaging::renderInBands(*rendered, destination)) return QImage();
    applyColorSpace(image, destination, source->colorTag());
    return image;
}

imaging::ImagingResult<imaging::Image> imageFromQImage(const QImage& source) {
    if (source.isNull()) return imaging::makeError(imaging::ImagingErrorCode::invalidArgument, "the QImage is empty");
    // This shares the pixels with source; a conversion below replaces only the local image, so the
    // caller's stays untouched.
    QImage image = source;
    PixelFormat format;
    switch (image.format()) {
        case QImage::Format_Grayscale8: format = PixelFormat::gray8(); break;
        case QImage::Format_Grayscale16: format = PixelFormat::gray16(); break;
        case QImage::Format_RGB888: format = PixelFormat::rgb8(); break;
        case QImage::Format_RGBA8888: format = PixelFormat::rgba8(); break;
        case QImage::Format_RGBA8888_Premultiplied: format = PixelFormat::rgba8(AlphaMode::premultiplied); break;
        case QImage::Format_RGBA64: format = PixelFormat::rgba16(); break;
        case QImage::Format_RGBA64_Premultiplied: format = PixelFormat::rgba16(AlphaMode::premultiplied); break;
        case QImage::Format_RGBA32FPx4: format = PixelFormat::rgbaF(); break;
        case QImage::Format_RGBA32FPx4_Premultiplied: format = PixelFormat::rgbaF(AlphaMode::premultiplied); break;
        default:
            // Deeper images go through 16 bits per channel, others through 8. RGBX64 can be read
            // as 16-bit RGBA because its fourth channel is opaque. In the 8-bit case an image
            // without alpha becomes three-channel RGB, so the format is chosen by asking the
            // converted image again.
            if (image.depth() > 32) {
                image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
                format = PixelFormat::rgba16();
            } else {
                image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
                format = image.hasAlphaChannel() ? PixelFormat::rgba8() : PixelFormat::rgb8();
            }
            break;
    }
    ColorTag tag;
    // A valid colour space comes back as an ICC tag, even where it began as a named one such as
    // sRGB. Gray without a colour space is taken as gamma 2.2, and colour images without one keep
    // the default tag.
    if (image.colorSpace().isValid()) {
        const QByteArray icc = image.colorSpace().iccProfile();
        if (!icc.isEmpty()) tag = ColorTag::icc(std::vector<std::uint8_t>(icc.begin(), icc.end()));
    } else if (format.layout == ChannelLayout::gray) {
        tag = ColorTag::grayGamma22();
    }
    auto result = imaging::Image::create(image.width(), image.height(), format, tag);
    if (!result) return result;
    const std::size_t bytes = result->view().packedRowBytes();
    // constScanLine reads without detaching; scanLine would first copy the whole image while its
    // data is shared with source.
    for (int y = 0; y < image.height(); ++y) std::memcpy(result->row(y), image.constScanLine(y), bytes);
    return result;
}

}  // namespace qt
