// Tile previews of the sheet canvas: each image as the source, the negative, the corrected negative or the
// simulated print, made from the decoded preview (never the full-resolution source), kept per image until one
// of the inputs it was made from changes.
#include "app/sheet/sheet_canvas.h"

#include "app/color/color_engines.h"
#include "app/color/digital_negative_renderer.h"
#include "app/color/gradient_map_filter.h"
#include "app/base/correction_domain.h"
#include "app/sheet/image_edit_transfer.h"
#include "app/sheet/sheet_renderer.h"

#include "platform/files.h"
#include "platform/imaging/band_rendering.h"
#include "platform/imaging/recipe.h"

#include <atomic>
#include <cstdio>
#include <span>

using namespace color;
using namespace documents;

namespace sheet {

using namespace base;

namespace {

std::atomic<std::uint64_t> renderedPreviews{0};

// Both absent counts as equal.
template <typename T>
bool sameOptional(const std::optional<T>& a, const std::optional<T>& b) {
    return a == b;
}

}  // namespace

std::uint64_t SheetCanvas::previewRenderCount() {
    return renderedPreviews.load();
}

std::optional<std::string> SheetCanvas::softProofKey() const {
    const SheetLayout& layout = document_.layout;
    if (previewMode != SheetPreviewMode::finalSoftProof || !layout.isRGBPositivePrint() ||
        layout.pixelColorMode != PixelColorMode::appManagedRGB || !layout.colorProfilePath)
        return std::nullopt;
    return *layout.colorProfilePath + "|" + std::string(rawValue(layout.colorIntent)) + "|" +
           (layout.blackPointCompensation ? "true" : "false") + "|" + (softProofGamutCheck ? "true" : "false");
}

std::optional<imaging::Image> SheetCanvas::softProofImage(const imaging::BandSourceRef& picture) {
    const std::optional<std::string> key = softProofKey();
    const SheetLayout& layout = document_.layout;
    if (!key || !layout.colorProfilePath) return std::nullopt;
    if (!softProofEngine_ || softProofEngine_->cacheKey() != *key) {
        softProofEngine_.reset();
        // A failed set-up is neither retried nor reported again until the key changes.
        if (softProofFailedKey_ == key) return std::nullopt;
        // Only a regular file under the document cap: a path from an imported job could name a FIFO or a device.
        if (const auto bytes = platform::readFileBytes(*layout.colorProfilePath)) {
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                     bytes->size());
            softProofEngine_ = PellorSoftProofEngine::make(data, *key, static_cast<std::uint8_t>(layout.colorIntent),
                                                           layout.blackPointCompensation, softProofGamutCheck);
        }
        if (!softProofEngine_) {
            softProofFailedKey_ = key;
            // Straight to standard output, flushed at once: the line is for whoever started the program.
            std::printf("[SheetView] soft proof engine unavailable for profile: %s\n",
                        layout.colorProfilePath->c_str());
            std::fflush(stdout);
            return std::nullopt;
        }
        softProofFailedKey_.reset();
    }
    if (!picture || picture->width() <= 0 || picture->height() <= 0) return std::nullopt;
    return softProofEngine_->apply(*picture);
}

std::shared_ptr<const imaging::Image> SheetCanvas::previewImage(const PlacedImage& image,
                                                                const SourceImageCache::Entry& entry) {
    const SheetLayout& layout = document_.layout;
    const bool mirror = layout.effectiveMirror(image);
    const bool positiveOutput = layout.isPositiveOutput();

    if (previewMode == SheetPreviewMode::original && image.edits.isNeutral() && image.rotationQuarterTurns == 0 &&
        !(mirror && positiveOutput))
        return entry.preview;

    const std::optional<TileProfile> profile = document_.effectiveProfile(image);
    const ProcessKind kind = document_.effectiveProcessKind(image);
    const std::optional<std::string> key = softProofKey();

    if (const auto cached = editedPreviewCache.find(image.id); cached != editedPreviewCache.end()) {
        const PreviewCacheEntry& c = cached->second;
        if (c.edits == image.edits && c.mode == previewMode && sameOptional(c.profile, profile) &&
            c.rotation == image.rotationQuarterTurns && c.kind == kind && sameOptional(c.colorKey, key))
            return c.image;
    }

    if (!entry.preview) return entry.preview;
    imaging::BandSourceRef base = ImageEditsTransfer::apply(image.edits, entry.preview);
    base = SheetRenderer::rotated(base, image.rotationQuarterTurns);
    if (!negativeRenderer_) negativeRenderer_ = std::make_unique<DigitalNegativeRenderer>();
    if (!proofFilter_) proofFilter_ = std::make_unique<HMGradientMapFilter>();

    imaging::BandSourceRef picture = base;
    std::optional<imaging::Image> proofed;
    const auto render = [&](const std::optional<std::vector<double>>& curve) {
        imaging::BandSourceRef made = kind == ProcessKind::positive
                                          ? negativeRenderer_->renderPositive(base, mirror, curve)
                                          : negativeRenderer_->renderNegative(base, mirror, curve);
        if (made) picture = made;
    };
    switch (previewMode) {
    case SheetPreviewMode::original:
        if (mirror && positiveOutput && base && base->width() > 0 && base->height() > 0)
            picture = imaging::Recipe::make(base, {}, true);
        break;
    case SheetPreviewMode::negative:
        render(std::nullopt);
        break;
    case SheetPreviewMode::correctedNegative: {
        std::optional<std::vector<double>> curve;
        if (profile) {
            // An absent domain counts as negative.
            const CorrectionDomain domain = profile->curveDomain.value_or(CorrectionDomain::negative);
            const bool flip = kind == ProcessKind::negative ? domain == CorrectionDomain::positive
                                                            : domain == CorrectionDomain::negative;
            curve = flip ? CorrectionCurveOrientation::flipped(profile->curve) : profile->curve;
        }
        render(curve);
        break;
    }
    case SheetPreviewMode::finalSoftProof:
        if (key) proofed = softProofImage(base);
        if (!proofed && profile && profile->ramps) {
            const std::vector<CIELab> ramp = profile->ramps->printRamp();
            if (!ramp.empty()) {
                // The print ramp runs light to dark; the map places its colours darkest first, as every other
                // soft proof of a ramp does.
                proofFilter_->outputImage = nullptr;
                proofFilter_->applyLabRamp(ramp, base);
                if (proofFilter_->outputImage) picture = proofFilter_->outputImage;
            }
        }
        break;
    }

    std::shared_ptr<const imaging::Image> finished;
    if (proofed) {
        finished = std::make_shared<const imaging::Image>(std::move(*proofed));
    } else if (picture && picture->width() > 0 && picture->height() > 0) {
        auto rendered = imaging::renderImage(*picture);
        if (rendered) finished = std::make_shared<const imaging::Image>(std::move(*rendered));
    }
    // A failed render shows the source's own preview for this pass and is tried again on the next.
    if (!finished) return entry.preview;
    ++renderedPreviews;
    editedPreviewCache[image.id] =
        PreviewCacheEntry{image.edits, previewMode, profile, image.rotationQuarterTurns, kind, key, finished};
    return finished;
}

}  // namespace sheet
