/*
 * Builds lazy gray recipes for printing and reads correction curves from text. Both render calls
 * first reduce the image to luminance, then mirror it if asked; the negative is inverted before
 * the curve, the positive goes straight to it. The curve becomes a one-row 16-bit gradient, whose
 * pixels are copied into the table of a colour map. The parser yields percentages, the scale the
 * gradient code divides by 100, so its result can be passed on as the curve. The colour space
 * member decides whether a gradient, and so a curve step, exists.
 */
#include "app/color/digital_negative_renderer.h"

#include "platform/imaging/pixel_conversion.h"
#include "platform/imaging/recipe.h"
#include "platform/numbers.h"
#include "platform/text.h"

#include <cmath>

namespace color {

using imaging::ChannelLayout;
using imaging::PixelFormat;

namespace {

// The first three rows are equal, so each colour channel receives the same weighted sum: pure red
// (1, 0, 0) becomes 0.2126 in all three. The weights add up to 1, which keeps white at 1 and
// leaves a neutral pixel as it was. The fourth row carries alpha through.
const imaging::ColorMatrix lumaMatrix{{0.2126, 0.7152, 0.0722, 0},
                                      {0.2126, 0.7152, 0.0722, 0},
                                      {0.2126, 0.7152, 0.0722, 0},
                                      {0, 0, 0, 1},
                                      {0, 0, 0, 0}};

}  // namespace

DigitalNegativeRenderer::ImageRef DigitalNegativeRenderer::renderNegative(
    const ImageRef& image, bool mirror, const std::optional<std::vector<double>>& curve) const {
    if (!image) return image;
    ImageRef g = luminanceGray(image);
    // No colour operations here, only the mirror flag.
    if (mirror) g = imaging::Recipe::make(g, {}, true);
    g = invert(g);
    // The curve comes after the inversion and so is indexed by the negative's own values: a white
    // source pixel is 0 by now and takes the first entry. Swapping the two steps would read the
    // curve from the other end and invert its result.
    if (curve && !curve->empty()) g = applyCurve(g, *curve);
    return g;
}

DigitalNegativeRenderer::ImageRef DigitalNegativeRenderer::renderPositive(
    const ImageRef& image, bool mirror, const std::optional<std::vector<double>>& curve) const {
    if (!image) return image;
    ImageRef g = luminanceGray(image);
    if (mirror) g = imaging::Recipe::make(g, {}, true);
    // Without an inversion a white pixel takes the last entry, the opposite end from the negative.
    if (curve && !curve->empty()) g = applyCurve(g, *curve);
    return g;
}

DigitalNegativeRenderer::ImageRef DigitalNegativeRenderer::luminanceGray(const ImageRef& image) const {
    if (!image) return image;
    const PixelFormat format = image->format();
    if (format.layout == ChannelLayout::gray) return image;
    // A source with alpha keeps its whole format, since the plain gray layout would drop the
    // alpha; the sample type is kept either way.
    const PixelFormat output = format.hasAlpha() ? format : PixelFormat(ChannelLayout::gray, format.sampleType);
    return imaging::Recipe::make(image, {lumaMatrix}, false, output);
}

DigitalNegativeRenderer::ImageRef DigitalNegativeRenderer::invert(const ImageRef& image) const {
    if (!image) return image;
    return imaging::Recipe::make(image, {imaging::InvertColors{}});
}

std::shared_ptr<const imaging::Image> DigitalNegativeRenderer::curveGradientImage(const std::vector<double>& curve) const {
    // The size becomes an int width below, hence the upper limit.
    if (curve.empty() || !workingColorSpace || curve.size() > 0x7FFFFFFF) return nullptr;
    auto gradient = imaging::Image::create(static_cast<int>(curve.size()), 1, PixelFormat::rgb16(), *workingColorSpace);
    if (!gradient) return nullptr;
    auto* row = gradient->rowAs<std::uint16_t>(0);
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // Entries are percentages, so 50 becomes 0.5. A NaN is replaced before it reaches the
        // quantizer.
        const double v = std::isnan(curve[i]) ? 0.0 : curve[i] / 100;
        const std::uint16_t code = imaging::quantize16(v);
        row[i * 3] = row[i * 3 + 1] = row[i * 3 + 2] = code;
    }
    return std::make_shared<const imaging::Image>(std::move(*gradient));
}

DigitalNegativeRenderer::ImageRef DigitalNegativeRenderer::applyCurve(const ImageRef& image,
                                                                      const std::vector<double>& curve) const {
    if (!image) return image;
    const auto gradient = curveGradientImage(curve);
    if (!gradient) return image;
    // The table is a copy held by the recipe, so the gradient may be released when this call
    // returns. For the curve {0, 50, 100} it has three entries, the middle one standing for
    // luminance 0.5.
    auto entries = std::make_shared<std::vector<std::array<std::uint16_t, 3>>>(static_cast<std::size_t>(gradient->width()));
    const auto* row = gradient->rowAs<std::uint16_t>(0);
    for (std::size_t i = 0; i < entries->size(); ++i) (*entries)[i] = {row[i * 3], row[i * 3 + 1], row[i * 3 + 2]};
    return imaging::Recipe::make(image, {imaging::ColorMap{std::move(entries)}});
}

namespace {

// CR and LF each count as a break, so a CR LF pair produces an extra empty line, which the parser
// skips.
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::u32string_view trimSpacesAndTabs(std::u32string_view line) {
    while (!line.empty() && (line.front() == U' ' || line.front() == U'\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == U' ' || line.back() == U'\t')) line.remove_suffix(1);
    return line;
}

// Runs of whitespace act as one separator and no empty word is produced; a blank line gives an
// empty list.
std::vector<std::string> pieces(std::u32string_view line) {
    std::vector<std::string> out;
    std::u32string current;
    for (char32_t c : line) {
        if (platform::isWhitespaceOrNewline(c)) {
            if (!current.empty()) out.push_back(platform::toUTF8(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) out.push_back(platform::toUTF8(current));
    return out;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

std::optional<std::vector<double>> parseCubeLUTCurve(std::string_view text) {
    const std::u32string characters = platform::toUTF32(text);
    long long size = 0;
    std::vector<double> values;
    std::size_t start = 0;
    // The comparison includes the end so that a last line without a break is still read. After
    // that line start is one past the size, which ends the loop; empty text makes one empty pass.
    while (start <= characters.size()) {
        std::size_t end = start;
        while (end < characters.size() && !isLineBreak(characters[end])) ++end;
        const std::u32string_view line = trimSpacesAndTabs(std::u32string_view(characters).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == U'#') continue;
        const std::string upper = platform::uppercased(platform::toUTF8(line));
        if (startsWith(upper, "LUT_1D_SIZE") || startsWith(upper, "LUT_3D_SIZE")) {
            const auto words = pieces(line);
            if (!words.empty()) {
                const std::string& last = words.back();
                // An optional sign and decimal digits only.
                const bool integral = last.find_first_not_of("+-0123456789") == std::string::npos &&
                                      last.find_first_of("+-", 1) == std::string::npos;
                if (integral) {
                    // A number that fails to parse leaves the earlier size in place.
                    if (const auto value = platform::parseInteger(last)) size = *value;
                }
            }
            continue;
        }
        if (startsWith(upper, "TITLE") || startsWith(upper, "DOMAIN")) continue;
        const auto words = pieces(line);
        if (words.empty()) continue;
        // Only the first word counts: "0.5 0.4 0.3" adds 50. A row whose first word is no number
        // is passed over.
        if (const auto value = platform::parseDouble(words.front())) values.push_back(100 * *value);
    }
    if (size <= 0 || values.empty()) return std::nullopt;
    // Cutting waits until the whole text is read, because a size line may follow the rows. In a 3D
    // table red runs fastest, so the first rows kept are the red axis at the lowest green and
    // blue.
    if (values.size() > static_cast<std::size_t>(size)) values.resize(static_cast<std::size_t>(size));
    return values;
}

}  // namespace color
