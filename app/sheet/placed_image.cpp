/*
 * Duplicates a placement by copying it whole, then replacing its id.
 */
#include "app/sheet/placed_image.h"

namespace sheet {

PlacedImage PlacedImage::withNewID() const {
    PlacedImage copy = *this;
    copy.id = UUID::random();
    return copy;
}

}  // namespace sheet
