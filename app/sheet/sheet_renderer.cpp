/*
 * Turns a sheet document into a finished page bitmap. renderFinalSheet is the entry: it sends
 * device RGB sheets to the calibration renderer and composes the others with composeSheet, which
 * has renderTile develop each picture and lanczosFit size and place it. The composed page then
 * goes through the colour engine or the exporter, which receive drawOverlay as a callback when the
 * document has marks or text. Failures come back as null or empty results, with a reason in
 * lastFailure only for printer profile problems, and lastProbe holds the measurements of the
 * latest bitmap.
 */
#include "app/sheet/sheet_renderer.h"

#include "app/color/color_engines.h"
#include "app/base/correction_domain.h"
#include "app/sheet/export_log.h"
#include "app/sheet/image_edit_transfer.h"
#include "app/sheet/sheet_composition.h"
#include "platform/files.h"
#include "platform/imaging/recipe.h"
#include "platform/imaging/render_cancellation.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>

using namespace color;

namespace sheet {

using namespace base;

namespace {

using imaging::BandSourceRef;
using imaging::Image;

constexpr int kProbeSampleRows = 240;
// Both limits are fractions of rows and are exceeded only strictly: a page at exactly 0.02, or 2%,
// logs no error.
constexpr double kPartlyBlack = 0.02;
constexpr double kFlatRowLimit = 0.02;
// Page pixel coordinates beyond this are treated as invalid rather than converted.
constexpr double kCoordinateLimit = 1e15;

// Rounds to the nearest integer, halves away from zero.
std::optional<long long> wholePixel(double value) {
    // 2.5 becomes 3 and -2.5 becomes -3. NaN and infinity pass through the rounding and are
    // refused by the next test, which also keeps the cast inside the range of long long.
    const double rounded = std::round(value);
    if (!std::isfinite(rounded) || std::abs(rounded) > kCoordinateLimit) return std::nullopt;
    return static_cast<long long>(rounded);
}

bool isFinite(const PageRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// The calibration sheet of `document`, or nothing: no renderer, no pixels, an empty bitmap or a failure.
std::optional<Image> renderCalibration(CalibrationSheetRendering* calibration, const SheetDocument& document,
                                       double dpi) {
    // Only the success of the size calculation matters here: a page that rounds to less than one
    // pixel on a side never reaches the calibration renderer.
    if (!calibration || !SheetRenderer::pagePixelSize(document.layout.paperSize, dpi)) return std::nullopt;
    try {
        auto bitmap = calibration->renderCalibrationSheet(document, dpi);
        if (!bitmap || bitmap->empty()) return std::nullopt;
        return bitmap;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// How a reason names the printer profile: by its file name (the path when it has none).
std::string profileFileName(const std::string& path) {
    // A path that ends in a separator has an empty file name, and the whole path is shown instead.
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

// Reads four bytes, highest first, without a bounds check, so the caller must know that at + 4
// lies within the data. The cast to unsigned char keeps a byte such as 0xFF from being
// sign-extended over the bytes already read. The bytes 00 00 02 0C give 524.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// What an ICC header's device class is called in a reason.
std::string deviceClassWord(std::string_view signature) {
    if (signature == "scnr") return "input";
    if (signature == "mntr") return "display";
    if (signature == "prtr") return "printer";
    if (signature == "link") return "device link";
    if (signature == "spac") return "color space";
    if (signature == "abst") return "abstract";
    if (signature == "nmcl") return "named color";
    // An unlisted class is quoted as it stands, so the reason still shows what the file contains.
    return "\"" + std::string(signature) + "\"";
}

std::string trimmedSignature(std::string_view signature) {
    // ICC signatures fill four bytes and pad short names with spaces, so "Lab " reads "Lab". One
    // made only of spaces or zero bytes would leave a hole in the message and becomes "unnamed".
    std::string text(signature);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text.empty() ? "unnamed" : text;
}

// Why the bytes of a printer profile cannot serve an RGB print, judged from the header and the tag table alone:
// not an ICC profile, a profile of another colour space, or a file shorter than its header or its tags say.
std::optional<std::string> printerProfileProblem(const std::string& name, std::string_view bytes) {
    constexpr std::size_t headerBytes = 128;
    // The ICC marker "acsp" occupies bytes 36 to 39, so 40 bytes are the least that can be tested.
    // Anything shorter is reported as no ICC profile, not as one cut short.
    if (bytes.size() < 40 || bytes.substr(36, 4) != "acsp") {
        return name + ": not an RGB printer profile (not an ICC profile)";
    }
    const auto cutShort = [&](std::uint64_t needed) {
        return name + ": the profile is cut short (" + std::to_string(bytes.size()) + " of " + std::to_string(needed) +
               " bytes)";
    };
    // The first four header bytes hold the profile's own length. For a file below 128 bytes the
    // message names the larger of that length and 128, so a declared 0 still reads "of 128 bytes".
    const std::uint64_t declared = bigEndian32(bytes, 0);
    if (bytes.size() < headerBytes) return cutShort(std::max<std::uint64_t>(declared, headerBytes));
    if (declared > bytes.size()) return cutShort(declared);
    const std::string_view deviceClass = bytes.substr(12, 4);
    const std::string_view space = bytes.substr(16, 4);
    // The colour space decides, as it does for the colour engine: an RGB profile of another class still converts.
    if (space != "RGB ") {
        return name + ": not an RGB printer profile (color space " + trimmedSignature(space) + ", device class " +
               deviceClassWord(deviceClass) + ")";
    }
    // Every tag must lie within the file: a profile cut short whose header was left whole says so here.
    if (bytes.size() >= headerBytes + 4) {
        // The count comes from the file and may be any 32-bit number; in 64 bits, twelve times the
        // largest is about 51.5 billion and does not wrap. Three tags end the table at 128 + 4 +
        // 36 = 168. The tableEnd test must stay ahead of the loop, because it keeps the entry
        // reads within the data.
        const std::uint64_t count = bigEndian32(bytes, headerBytes);
        const std::uint64_t tableEnd = headerBytes + 4 + 12 * count;
        if (tableEnd > bytes.size()) return cutShort(tableEnd);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::size_t entry = static_cast<std::size_t>(headerBytes + 4 + 12 * i);
            // A tag entry holds its signature, then the offset and the size of its data. Widening
            // the offset first makes the sum 64-bit: 0xFFFFFFF0 plus 0x20 would wrap to 16 in 32
            // bits and pass the test below.
            const std::uint64_t end = std::uint64_t{bigEndian32(bytes, entry + 4)} + bigEndian32(bytes, entry + 8);
            if (end > bytes.size()) return cutShort(end);
        }
    }
    return std::nullopt;
}

}  // namespace

// Both pointers may be null. Without a cache renderTile yields no tiles, and without a calibration
// renderer a device RGB sheet yields no bitmap.
SheetRenderer::SheetRenderer(std::shared_ptr<SourceImageCache> cache_, SourceDetail sourceDetail_,
                             std::shared_ptr<CalibrationSheetRendering> calibration)
    : cache(std::move(cache_)), sourceDetail(sourceDetail_), calibration_(std::move(calibration)) {
    negativeRenderer.workingColorSpace = imaging::ColorTag::sRGB();
}

std::optional<PageSize> SheetRenderer::pagePixelSize(const PageSize& paper, double dpi) {
    // A point is 1/72 inch, so 612 by 792 points at 300 dpi give 2550 by 3300 pixels.
    const double s = dpi / 72;
    const double width = std::round(paper.width * s);
    const double height = std::round(paper.height * s);
    // The negated comparisons also refuse NaN, which a plain "less than 1" would let through. The
    // upper bound is what makes the casts to int in composeSheet valid.
    if (!(width >= 1) || !(height >= 1) || width > INT_MAX || height > INT_MAX) return std::nullopt;
    return PageSize{width, height};
}

// This must stay in step with drawOverlay. renderFinalSheet passes no drawing callback when the
// answer is false, so a new kind of mark that is not listed here would be missing from a sheet
// that has no other marks.
bool SheetRenderer::hasOverlay(const SheetDocument& document) {
    const SheetLayout& layout = document.layout;
    if (layout.borderInches > 0 || layout.showRegistrationMarks || layout.showProfileLabels) return true;
    for (const PlacedImage& image : document.images) {
        if (image.chartCaption || image.markStyle != TrimMarkStyle::none) return true;
    }
    return false;
}

BandSourceRef SheetRenderer::rotated(const BandSourceRef& image, std::int64_t quarterTurns) {
    return sheetcomposition::quarterTurned(image, quarterTurns);
}

// Looks up the source, turns it, brings it into the working space, applies the image's edits and
// then takes one of three exits: RGB positive, gray positive or process print. The edits come
// before the luminance and the correction curve, so both see the edited picture. Null means that
// this image has no tile, and composeSheet leaves it out while the rest of the page goes on.
BandSourceRef SheetRenderer::renderTile(const PlacedImage& image, const SheetDocument& document) const {
    if (!cache) return nullptr;
    const auto entry = cache->entry(image.sourceURL.path());
    if (!entry) return nullptr;
    BandSourceRef source = sourceDetail == SourceDetail::full ? entry->full : BandSourceRef(entry->preview);
    if (!source || source->width() <= 0 || source->height() <= 0) return nullptr;

    // Turning commutes with the colour and tone steps; turning first keeps the turned copy (the one whole-tile
    // buffer a render holds) in the source's own samples rather than in floats.
    source = rotated(source, image.rotationQuarterTurns);
    source = sheetcomposition::inWorkingSpace(source);
    if (!source) return nullptr;
    source = ImageEditsTransfer::apply(image.edits, source);

    const SheetLayout& layout = document.layout;
    const bool mirror = layout.effectiveMirror(image);
    // RGB prints leave before the profile is looked up, so no correction curve reaches them here.
    if (layout.isRGBPositivePrint()) return mirror ? imaging::Recipe::make(source, {}, true) : source;
    if (layout.isPositiveOutput()) {
        // Gray positives through the RIP carry their correction in the RIP's curve, never here.
        BandSourceRef gray = negativeRenderer.luminanceGray(source);
        return mirror ? imaging::Recipe::make(gray, {}, true) : gray;
    }

    const ProcessKind process = document.effectiveProcessKind(image);
    const auto profile = document.effectiveProfile(image);
    std::optional<std::vector<double>> curve;
    // A curve of fewer than two values describes no correction (a single value would flatten the picture).
    if (profile && profile->curve.size() >= 2) {
        // A profile that does not say which domain its curve was built for counts as negative. The
        // curve is used as stored when curve and process are both positive or both not; otherwise
        // it is flipped, as for a negative curve in a positive process.
        const CorrectionDomain builtFor = profile->curveDomain.value_or(CorrectionDomain::negative);
        const bool matches = (builtFor == CorrectionDomain::positive) == (process == ProcessKind::positive);
        curve = matches ? profile->curve : CorrectionCurveOrientation::flipped(profile->curve);
    }
    return process == ProcessKind::positive ? negativeRenderer.renderPositive(source, mirror, curve)
                                            : negativeRenderer.renderNegative(source, mirror, curve);
}

std::optional<SheetRenderer::FittedTile> SheetRenderer::lanczosFit(const BandSourceRef& tile, const PageRect& rect) {
    if (!tile || !isFinite(rect)) return std::nullopt;
    const double tileWidth = tile->width();
    const double tileHeight = tile->height();
    if (!(tileWidth > 0) || !(tileHeight > 0) || !(rect.width() > 0) || !(rect.height() > 0)) return std::nullopt;

    // The smaller ratio keeps the proportions and fits both sides: a 3000 by 2000 tile in a 1500
    // by 1500 rectangle gets 0.5 and becomes 1500 by 1000.
    const double f = std::min(rect.width() / tileWidth, rect.height() / tileHeight);
    BandSourceRef scaled = tile;
    // A tile that already fits to within 0.01% skips the resampling and keeps its samples; on a
    // 10000 pixel side the size is then off by one pixel at most.
    if (std::abs(f - 1) > 0.0001) {
        // The scaled tile covers whole pixels: its sides are the scaled sides rounded, at least one pixel.
        const double width = std::max(1.0, std::round(tileWidth * f));
        const double height = std::max(1.0, std::round(tileHeight * f));
        // A very long, thin tile can exceed int on one side, so the bounds are tested before the
        // casts.
        if (!(width <= INT_MAX) || !(height <= INT_MAX)) return std::nullopt;
        scaled = sheetcomposition::lanczosScaled(tile, static_cast<int>(width), static_cast<int>(height));
    }
    if (!scaled || scaled->width() <= 0 || scaled->height() <= 0) return std::nullopt;
    // The space left over is split evenly, then rounded to a whole pixel so the tile is not
    // resampled a second time for a fraction. A tile of 100 pixels in a width of 101 starting at 0
    // lands at 1. Here y still counts up from the bottom of the page.
    const auto x = wholePixel(rect.minX() + (rect.width() - scaled->width()) * 0.5);
    const auto y = wholePixel(rect.minY() + (rect.height() - scaled->height()) * 0.5);
    if (!x || !y) return std::nullopt;
    return FittedTile{scaled, *x, *y};
}

BandSourceRef SheetRenderer::composeSheet(const SheetDocument& document, double dpi) const {
    const auto size = pagePixelSize(document.layout.paperSize, dpi);
    if (!size) return nullptr;
    const int width = static_cast<int>(size->width);
    const int height = static_cast<int>(size->height);
    const double s = dpi / 72;
    // The page's tiles share one decode of each file, held by the page and gone with it.
    const SourceImageCache::RenderScope decodeOnce;

    // The sources are decoded first, on every imaging thread; the loop below then finds them in the cache.
    if (cache) {
        std::vector<std::filesystem::path> sources;
        for (const PlacedImage& image : document.images) {
            const auto path = image.sourceURL.path();
            // A file placed several times is listed once, at its first use.
            if (std::find(sources.begin(), sources.end(), path) == sources.end()) sources.push_back(path);
        }
        cache->decodeAll(sources);
    }
    std::vector<sheetcomposition::PageTile> tiles;
    for (const PlacedImage& image : document.images) {
        // Checked before each tile, so a cancelled render stops without developing the remaining
        // images.
        if (imaging::RenderCancellation::currentIsCancelled()) return nullptr;
        const PageRect& frame = image.frame;
        const PageRect pixels(frame.origin.x * s, frame.origin.y * s, frame.size.width * s, frame.size.height * s);
        // An unusable frame drops its own image only; the other images are still composed.
        if (!isFinite(pixels) || !(pixels.width() > 0) || !(pixels.height() > 0)) continue;
        BandSourceRef tile = renderTile(image, document);
        if (!tile) continue;
        const auto fitted = lanczosFit(tile, pixels);
        if (!fitted) continue;
        // Turns the tile's bottom edge, counted up, into its top row, counted down: on a page of
        // 3300 rows, a tile 1000 rows high at y 300 starts at row 2000.
        const long long top = static_cast<long long>(height) - fitted->y - fitted->image->height();
        tiles.push_back({fitted->image, fitted->x, top});
    }
    return sheetcomposition::composedPage(width, height, document.layout.isRGBPositivePrint(), std::move(tiles));
}

void SheetRenderer::checkFlatRows(const imaging::ImageView& bitmap, const SheetDocument& document, std::string_view tag,
                                  double dpi) {
    // Rows are counted inside each image's own frame: across the union of several frames the white gutters
    // between them are flat rows of an intact page.
    const double s = dpi / 72;
    bool anyFrame = false;
    SheetRenderProbe::FlatRowCount total;
    for (const PlacedImage& image : document.images) {
        const PageRect& f = image.frame;
        if (!isFinite(f)) continue;
        const PageRect frame(f.minX(), f.minY(), f.width(), f.height());
        anyFrame = true;
        // Frames count up in points and bitmap rows count down. At 300 dpi on 3300 rows, a frame
        // whose upper edge is at 720 points starts at row 300.
        const ProbeRect rows{frame.minX() * s, bitmap.height() - frame.maxY() * s, frame.width() * s,
                             frame.height() * s};
        const auto count = SheetRenderProbe::flatRowCount(bitmap, kProbeSampleRows, rows);
        // Summing the counts before dividing weighs each frame by its sampled rows, so a tiny flat
        // picture does not count as much as a large one.
        total.flat += count.flat;
        total.sampled += count.sampled;
    }
    if (!anyFrame) return;
    // With no sampled rows the share is taken as 0, which avoids dividing zero by zero.
    const double flat = total.sampled == 0 ? 0 : static_cast<double>(total.flat) / static_cast<double>(total.sampled);
    const std::string prefix = "renderFinalSheet: " + std::string(tag) + " — ";
    if (flat > kFlatRowLimit) {
        exportLog(platform::LogLevel::error,
                  prefix + platform::formatFixed(flat * 100, 1) +
                      "% of rows INSIDE THE IMAGE AREA are completely flat. "
                      "Part of the page did not render; printing it would waste the sheet.");
    } else {
        exportLog(platform::LogLevel::info,
                  prefix + "image area intact (" + platform::formatFixed(flat * 100, 1) + "% flat rows)");
    }
}

std::optional<Image> SheetRenderer::renderFinalSheet(SheetDocument document, int bitsPerComponent,
                                                     const std::optional<std::string>& annotation,
                                                     const Progress& progress, double dpi) {
    // The page, its overlay and their lookups of the sources make one render: a file is decoded or refused once.
    const SourceImageCache::RenderScope decodeOnce;
    const auto report = [&](const char* message, double fraction) {
        if (progress) progress(message, fraction);
    };
    const SheetLayout& layout = document.layout;
    // Cleared first, so a reason from an earlier render cannot be taken for this one's. An empty
    // result with no reason is still possible, for example after a cancellation.
    lastFailure.reset();

    // This branch ends the render before the bit depth is tested and uses neither the annotation
    // nor the overlay.
    if (layout.pixelColorMode == PixelColorMode::unmanagedDeviceRGB) {
        report("Rendering calibration sheet…", 0.1);
        std::optional<Image> bitmap = renderCalibration(calibration_.get(), document, dpi);
        lastProbe.reset();
        // The probe only measures and logs: a partly black calibration sheet is still returned to
        // the caller.
        if (bitmap) lastProbe = SheetRenderProbe(bitmap->view(), kProbeSampleRows);
        if (lastProbe && lastProbe->blackRowFraction > kPartlyBlack) {
            exportLog(platform::LogLevel::error,
                      "renderFinalSheet: CALIBRATION SHEET IS PARTLY BLACK — " + lastProbe->summary());
        }
        report("Done", 1.0);
        return bitmap;
    }

    lastProbe.reset();
    report("Compositing…", 0.02);
    if (bitsPerComponent != 8 && bitsPerComponent != 16) return std::nullopt;
    // The chosen printer profile is read before anything is composed: a page is printed through it or not at
    // all, never as plain sRGB in its place.
    std::string profile;
    // All three conditions are needed. Application-managed RGB without a chosen profile goes
    // through the exporter's RGB rendering further down.
    const bool managed = layout.isRGBPositivePrint() && layout.pixelColorMode == PixelColorMode::appManagedRGB &&
                         layout.colorProfilePath.has_value();
    if (managed) {
        const std::string name = profileFileName(*layout.colorProfilePath);
        try {
            profile = platform::readFile(*layout.colorProfilePath);
        } catch (const platform::FileError& error) {
            // An oversized file gets its own message. The shift by 20 divides by 1048576, so a
            // limit of 67108864 bytes would read 64 MB.
            lastFailure = error.errorNumber() == EFBIG
                              ? name + ": the profile is larger than " +
                                    std::to_string(platform::maximumFileBytes >> 20) + " MB"
                              : name + ": the profile cannot be read (" + error.reason() + ")";
            return std::nullopt;
        } catch (const std::exception& error) {
            lastFailure = name + ": the profile cannot be read (" + error.what() + ")";
            return std::nullopt;
        }
        // The assignment is intended: a problem is stored as the reason and ends the render, while
        // an empty result leaves lastFailure clear.
        if ((lastFailure = printerProfileProblem(name, profile))) return std::nullopt;
    }
    try {
        SheetRenderProbe::resetPeakMemory();
        SheetRenderProbe::logMemory("render start");
        const BandSourceRef page = composeSheet(document, dpi);
        if (!page) return std::nullopt;
        SheetRenderProbe::logMemory("sheet CIImage composed");

        const bool overlay = hasOverlay(document);
        std::optional<Image> bitmap;
        if (layout.isRGBPositivePrint()) {
            report("Rendering color…", 0.1);
            if (managed) {
                // The span only points into profile, which is declared outside the try block and
                // so outlives every use of it.
                const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(profile.data()),
                                                         profile.size());
                const imaging::ColorTag printerSpace = imaging::ColorTag::icc({data.begin(), data.end()});
                PellorColorEngine::DrawFunction draw;
                // Without an overlay the callback stays empty. It captures locals by reference, so
                // it may only be called while this function runs. The pixels arrive as a bare
                // view, which is why the printer's colour tag is handed over separately.
                if (overlay) {
                    draw = [&](const imaging::MutableImageView& pixels) {
                        drawOverlay(pixels, printerSpace, document, annotation, dpi, progress);
                    };
                }
                const auto intent = static_cast<std::uint8_t>(layout.colorIntent);
                bitmap = PellorColorEngine::renderManagedRGB(*page, bitsPerComponent, data, intent,
                                                             layout.blackPointCompensation, draw);
                // A missing bitmap has several possible causes. Building the engine again singles
                // one out: if the render was not cancelled and no engine can be built from these
                // bytes and settings, the profile is named as the reason. Otherwise lastFailure
                // stays empty.
                if (!bitmap && !RenderCancellation::currentIsCancelled() &&
                    !PellorColorEngine::make(data, intent, layout.blackPointCompensation)) {
                    lastFailure = profileFileName(*layout.colorProfilePath) +
                                  ": not an RGB printer profile (no color transform can be built from it)";
                }
            } else {
                NegativeExporter::Overlay draw;
                if (overlay) {
                    draw = [&](Image& pixels) {
                        drawOverlay(pixels.mutableView(), pixels.colorTag(), document, annotation, dpi, progress);
                    };
                }
                bitmap = exporter.renderRGBImage(*page, bitsPerComponent, draw);
            }
            report("Rendering color…", 0.9);
        } else {
            NegativeExporter::Overlay draw;
            if (overlay) {
                draw = [&](Image& pixels) {
                    drawOverlay(pixels.mutableView(), pixels.colorTag(), document, annotation, dpi, progress);
                };
            }
            // Progress from 0 to 1 is mapped onto 0.05 to 0.90, so half done reports 0.475. That
            // leaves room for the overlay's own report at 0.92 and the final 1.0.
            bitmap = exporter.renderGrayImage(
                *page, bitsPerComponent, [&](double done) { report("Rendering sheet…", 0.05 + 0.85 * done); }, draw);
        }
        if (!bitmap) return std::nullopt;
        // A bitmap can come back although the render was cancelled meanwhile; it is dropped before
        // it is measured or logged.
        if (RenderCancellation::currentIsCancelled()) return std::nullopt;

        SheetRenderProbe::logMemory("render complete");
        // These measurements replace lastProbe and feed the log. Neither flat nor black rows
        // withhold the bitmap, so a caller that wants to refuse such a page has to look at
        // lastProbe.
        lastProbe = SheetRenderProbe(bitmap->view(), kProbeSampleRows);
        checkFlatRows(bitmap->view(), document, "render", dpi);

        // Held as long long because the product below can exceed int: 60000 by 40000 is 2.4
        // billion. The division cuts off the rest, so 2550 by 3300 is logged as 8 Mpx.
        const long long width = bitmap->width();
        const long long height = bitmap->height();
        exportLog(platform::LogLevel::info,
                  "renderFinalSheet: " + platform::formatInteger(width) + "x" + platform::formatInteger(height) + " (" +
                      platform::formatInteger(width * height / 1'000'000) + " Mpx, " +
                      platform::formatInteger(bitsPerComponent) + "-bit" +
                      (overlay ? ", overlays drawn in place" : "") + ") — " + lastProbe->summary());
        if (lastProbe->blackRowFraction > kPartlyBlack) {
            exportLog(platform::LogLevel::error, "renderFinalSheet: PAGE IS PARTLY BLACK — " + lastProbe->summary());
        }
        report("Done", 1.0);
        return bitmap;
    } catch (const std::exception&) {
        // Nothing escapes a render: a failure is a page that did not come out.
        lastProbe.reset();
        return std::nullopt;
    }
}

}  // namespace sheet
