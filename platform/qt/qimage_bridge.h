// Images of the imaging layer shown in windows: QImage wrappers and copies, and QImages taken back.
#pragma once

#include "platform/imaging/image.h"

#include <QImage>

#include <optional>

namespace qt {

// The QImage format that stores a pixel format's rows as they are, when there is one (gray 8/16, RGB 8,
// RGBA 8/16/float straight or premultiplied).
std::optional<QImage::Format> qImageFormat(imaging::PixelFormat format);

// A QImage over the view's rows, without a copy: the pixels must outlive the QImage and every copy Qt makes
// of it shares them. A null QImage when the view's format has no QImage equivalent (use toQImage).
QImage wrapAsQImage(const imaging::ImageView& view, const imaging::ColorTag& tag = {});

// A deep copy as a QImage, for any format (16-bit RGB becomes RGBX64, float RGB RGBX32FPx4, float gray
// Grayscale16). The colour space is set from the tag where Qt knows it (sRGB, linear sRGB, ROMM, ICC bytes).
QImage toQImage(const imaging::ImageView& view, const imaging::ColorTag& tag = {});

// A lazy image rendered straight into a QImage: the same pixels, format and colour space as toQImage of the
// rendered image, without the intermediate image and its copy. A null QImage when rendering fails.
// When `reuse` holds a QImage of the result's size and format, the pixels are written into it (Qt copies them
// first when another QImage shares them) and it is returned (integer formats; float RGB and float gray, which
// toQImage widens, come back in a new QImage): a preview rendered again and again then keeps its
// memory instead of having fresh pages mapped in for every frame. After a failure its pixels are undefined.
QImage renderToQImage(const imaging::BandSourceRef& source, QImage* reuse = nullptr);

// A QImage as an image of the nearest layout: gray 8/16, RGB 8, RGBA 8/16/float (premultiplied kept), other
// formats converted to RGBA 8-bit or 16-bit. The tag comes from the colour space's ICC profile (sRGB when Qt
// has none).
imaging::ImagingResult<imaging::Image> imageFromQImage(const QImage& image);

}  // namespace qt
