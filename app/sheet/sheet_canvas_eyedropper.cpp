// The eyedropper's readout: the source pixel under the pointer, found through the tile's fitted picture with the
// preview's mirroring and turn undone, read from samplers kept per source so a move costs a hit test, two map
// lookups and one byte read; RGB readouts add Lab through a probe kept per profile key.
#include "app/sheet/sheet_canvas.h"

#include "app/color/color_engines.h"
#include "app/sheet/image_edit_transfer.h"
#include "app/sheet/image_samplers.h"
#include "app/sheet/sheet_renderer.h"

#include "platform/files.h"
#include "platform/numbers.h"

#include <cmath>
#include <span>

using namespace color;
using namespace documents;

namespace sheet {

namespace {

// printf's "%+.Nf": a sign in front of every value.
std::string signedFixed(double value, int decimals) {
    std::string text = platform::formatFixed(value, decimals);
    if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
    return text;
}

double chroma(const CIELab& lab) {
    return std::sqrt(lab.a * lab.a + lab.b * lab.b);
}

// The sampler of the source kept in `samplers`, made from the preview when missing; a sampler that cannot be
// made is not kept, so it is tried again on the next readout.
template <class Sampler>
const Sampler* samplerFor(std::map<std::filesystem::path, std::shared_ptr<const Sampler>>& samplers,
                          const std::filesystem::path& url, const SourceImageCache::Entry& entry) {
    if (const auto found = samplers.find(url); found != samplers.end()) return found->second.get();
    if (!entry.preview) return nullptr;
    std::shared_ptr<const Sampler> made = Sampler::make(*entry.preview);
    if (!made) return nullptr;
    return samplers.emplace(url, std::move(made)).first->second.get();
}

}  // namespace

std::string SheetCanvas::labProbeKey() const {
    const SheetLayout& layout = document_.layout;
    return layout.colorProfilePath.value_or("-") + "|" + std::string(rawValue(layout.colorIntent)) + "|" +
           (layout.blackPointCompensation ? "true" : "false");
}

std::optional<std::string> SheetCanvas::eyedropperReadout(PagePoint viewPoint) {
    const PagePoint point = sheetTransform().invert(viewPoint);
    const std::optional<std::size_t> index = hitTest(point);
    if (!index || !cache) return std::nullopt;
    const PlacedImage& image = document_.images[*index];
    const std::filesystem::path& url = image.sourceURL.path();
    const std::optional<SourceImageCache::Entry> entry = cache->peek(url);
    if (!entry) return std::nullopt;

    PageSize size{entry->pixelSize.width, entry->pixelSize.height};
    if (image.rotationQuarterTurns % 2 != 0) std::swap(size.width, size.height);
    const PageRect& frame = image.frame;
    const PageRect content =
        SheetRenderer::aspectFitRect(size, PageRect(frame.minX(), frame.minY(), frame.width(), frame.height()));
    const double width = content.width(), height = content.height();
    if (!(width > 0) || !(height > 0) || point.x < content.minX() || point.x > content.maxX() ||
        point.y < content.minY() || point.y > content.maxY())
        return std::nullopt;

    // The position in the picture as shown, then in the source before the preview mirrored and turned it.
    double u = (point.x - content.minX()) / width;
    const double v = (point.y - content.minY()) / height;
    const SheetLayout& layout = document_.layout;
    const bool mirroredPreview =
        previewMode == SheetPreviewMode::negative || previewMode == SheetPreviewMode::correctedNegative ||
        (previewMode == SheetPreviewMode::original && layout.isPositiveOutput());
    if (mirroredPreview && layout.effectiveMirror(image)) u = 1 - u;
    double x = u, y = v;
    switch (((image.rotationQuarterTurns % 4) + 4) % 4) {
    case 1: x = 1 - v; y = u; break;
    case 2: x = 1 - u; y = 1 - v; break;
    case 3: x = v; y = 1 - u; break;
    default: break;
    }

    if (layout.isRGBPositivePrint())
        if (const RGBSampler* sampler = samplerFor(rgbSamplers, url, *entry))
            if (const auto pixel = sampler->valueAtUnit(x, y)) return rgbReadout(pixel->red, pixel->green, pixel->blue);

    const GraySampler* sampler = samplerFor(graySamplers, url, *entry);
    const std::optional<double> gray = sampler ? sampler->valueAtUnit(x, y) : std::nullopt;
    if (!gray) return std::nullopt;
    std::string text = "K: " + platform::formatFixed((1 - *gray) * 100, 1) + "%";
    if (const std::optional<TileProfile> profile = document_.effectiveProfile(image); profile && profile->ramps)
        if (const auto lab = profile->ramps->printLab(ImageEditsTransfer::editedValue(image.edits, *gray)))
            text += "\nL: " + platform::formatFixed(lab->L, 2) + "\na: " + platform::formatFixed(lab->a, 2) +
                    "\nb: " + platform::formatFixed(lab->b, 2);
    return text;
}

std::string SheetCanvas::rgbReadout(int red, int green, int blue) {
    const SheetLayout& layout = document_.layout;
    LabProbeInputs inputs{layout.colorProfilePath, layout.colorIntent, layout.blackPointCompensation};
    if (!labProbeInputs_ || *labProbeInputs_ != inputs) {
        const std::string key = labProbeKey();
        if (!labProbe_ || labProbe_->cacheKey() != key) {
            // Only a regular file under the document cap: a path from an imported job could name a FIFO or a device.
            const std::optional<std::string> bytes =
                layout.colorProfilePath ? platform::readFileBytes(*layout.colorProfilePath) : std::nullopt;
            std::optional<std::span<const std::uint8_t>> data;
            if (bytes) data.emplace(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
            labProbe_ = PellorLabProbe::make(data, key, static_cast<std::uint8_t>(layout.colorIntent),
                                             layout.blackPointCompensation);
            rgbReadoutTexts_.clear();
        }
        // Without a probe the key is tried again at the next readout.
        if (labProbe_) {
            labProbeInputs_ = std::move(inputs);
        } else {
            labProbeInputs_.reset();
        }
    }
    const auto value = static_cast<std::uint32_t>(((red & 0xff) << 16) | ((green & 0xff) << 8) | (blue & 0xff));
    const bool inRange = red >= 0 && red <= 255 && green >= 0 && green <= 255 && blue >= 0 && blue <= 255;
    if (inRange)
        if (const auto known = rgbReadoutTexts_.find(value); known != rgbReadoutTexts_.end()) return known->second;
    std::string text = "RGB: " + platform::formatInteger(red) + ", " + platform::formatInteger(green) + ", " +
                       platform::formatInteger(blue);
    if (!labProbe_) return text;
    const CIELab lab = labProbe_->lab(red, green, blue);
    const double c = chroma(lab);
    text += "\nLab: " + platform::formatFixed(lab.L, 1) + "  " + signedFixed(lab.a, 1) + "  " + signedFixed(lab.b, 1) +
            "   C* " + platform::formatFixed(c, 1);
    if (const std::optional<CIELab> printed = labProbe_->printedLab(red, green, blue)) {
        const double cp = chroma(*printed);
        text += "\nPrint: " + platform::formatFixed(printed->L, 1) + "  " + signedFixed(printed->a, 1) + "  " +
                signedFixed(printed->b, 1) + "   C* " + platform::formatFixed(cp, 1) + "\nΔC* " +
                signedFixed(cp - c, 1);
    }
    if (inRange) {
        if (rgbReadoutTexts_.size() >= rgbReadoutTextLimit) rgbReadoutTexts_.clear();
        rgbReadoutTexts_.emplace(value, text);
    }
    return text;
}

}  // namespace sheet
