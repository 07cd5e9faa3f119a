/*
 * Compares every field exactly with its identity value; levels that are present but at their
 * identity still count as neutral.
 */
#include "app/sheet/image_edits.h"

namespace sheet {

bool Levels::isIdentity() const {
    return inputBlack == 0 && inputWhite == 1 && gamma == 1 && outputBlack == 0 && outputWhite == 1;
}

bool ImageEdits::isNeutral() const {
    return brightness == 0 && contrast == 1 && highlights == 0 && shadows == 0 && (!levels || levels->isIdentity()) &&
           (!toneCurve || toneCurve->empty());
}

}  // namespace sheet
