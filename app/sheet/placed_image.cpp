#include "app/sheet/placed_image.h"

PlacedImage PlacedImage::withNewID() const {
    PlacedImage copy = *this;
    copy.id = UUID::random();
    return copy;
}
