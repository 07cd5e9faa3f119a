// Placed images come back from the job store and from imported archives, and sheet documents from files: reading
// any bytes must fail cleanly with SheetJSONError or give a value that writes and reads back equal. The rules the
// print road applies to a value read this way must not trip either.
#include "app/sheet/sheet_document_json.h"
#include "app/sheet/sheet_renderer.h"
#include "app/sheet/trim_marks.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

using namespace sheet;

namespace {

void exercise(const SheetLayout& layout, const PlacedImage& image) {
    (void)layout.effectiveMirror(image);
    (void)layout.reservedInsets(image, 5);
    (void)layout.renderByteCount();
    (void)image.edits.isNeutral();
    (void)segments(image.markStyle, image.frame, 0, 1);
    (void)SheetRenderer::labelAnchor(image.rotationQuarterTurns, image.frame, image.margins);
    if (image.chartCaption) (void)image.chartCaption->lines(std::chrono::system_clock::time_point{});
    if (image.profile && image.profile->ramps) {
        for (const double gray : {-1.0, 0.0, 0.3, 0.5, 1.0, 2.0}) (void)image.profile->ramps->printLab(gray);
    }
}

template <class T, class Read>
void roundTrip(const T& value, Read read) {
    if (!(read(toJsonText(value)) == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Only reading may fail: a value that was read must write back (an exception escaping is a finding).
    std::optional<PlacedImage> image;
    try {
        image = placedImageFromJsonText(text);
    } catch (const SheetJSONError&) {
    }
    if (image) {
        roundTrip(*image, placedImageFromJsonText);
        exercise(SheetLayout::letterDefault(), *image);
    }

    std::optional<SheetDocument> read;
    try {
        read = sheetDocumentFromJsonText(text);
    } catch (const SheetJSONError&) {
    }
    if (read) {
        const SheetDocument& document = *read;
        roundTrip(document, sheetDocumentFromJsonText);
        std::vector<PageSize> sizes;
        std::vector<MarginInsets> margins;
        for (const PlacedImage& image : document.images) {
            exercise(document.layout, image);
            (void)document.effectiveProcessKind(image);
            (void)document.effectiveCalibrationContext(image);
            sizes.push_back(image.frame.size);
            margins.push_back(image.margins);
        }
        const PageRect& area = document.layout.imageableBounds;
        (void)SheetRenderer::autoArrangeFrames(sizes, margins, area, document.layout.borderInches);
        (void)SheetRenderer::placeAtNaturalSize(sizes, margins, area, document.layout.borderInches);
        if (!sizes.empty()) (void)SheetRenderer::aspectFitRect(sizes.front(), area);
    }
    return 0;
}
