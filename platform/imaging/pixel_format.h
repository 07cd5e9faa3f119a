// How pixels are laid out in memory, what colour space their numbers are in, and where they sit on a page.
// Rows run top to bottom (origin top-left, y down); samples are native-endian; colour comes before alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

enum class SampleType : std::uint8_t { u8, u16, f32 };

// Gray has one channel, RGB three, RGBA four (alpha last).
enum class ChannelLayout : std::uint8_t { gray, rgb, rgba };

// How colour relates to alpha in RGBA pixels; other layouts have no alpha and are always straight.
enum class AlphaMode : std::uint8_t { straight, premultiplied };

struct PixelFormat {
    ChannelLayout layout = ChannelLayout::rgba;
    SampleType sampleType = SampleType::u8;
    AlphaMode alpha = AlphaMode::straight;

    constexpr PixelFormat() = default;
    constexpr PixelFormat(ChannelLayout layout_, SampleType type_, AlphaMode alpha_ = AlphaMode::straight)
        : layout(layout_), sampleType(type_), alpha(layout_ == ChannelLayout::rgba ? alpha_ : AlphaMode::straight) {}

    static constexpr PixelFormat gray8() { return {ChannelLayout::gray, SampleType::u8}; }
    static constexpr PixelFormat gray16() { return {ChannelLayout::gray, SampleType::u16}; }
    static constexpr PixelFormat grayF() { return {ChannelLayout::gray, SampleType::f32}; }
    static constexpr PixelFormat rgb8() { return {ChannelLayout::rgb, SampleType::u8}; }
    static constexpr PixelFormat rgb16() { return {ChannelLayout::rgb, SampleType::u16}; }
    static constexpr PixelFormat rgba8(AlphaMode alpha = AlphaMode::straight) {
        return {ChannelLayout::rgba, SampleType::u8, alpha};
    }
    static constexpr PixelFormat rgba16(AlphaMode alpha = AlphaMode::straight) {
        return {ChannelLayout::rgba, SampleType::u16, alpha};
    }
    static constexpr PixelFormat rgbaF(AlphaMode alpha = AlphaMode::straight) {
        return {ChannelLayout::rgba, SampleType::f32, alpha};
    }

    constexpr int channels() const {
        return layout == ChannelLayout::gray ? 1 : layout == ChannelLayout::rgb ? 3 : 4;
    }
    constexpr int bytesPerSample() const {
        return sampleType == SampleType::u8 ? 1 : sampleType == SampleType::u16 ? 2 : 4;
    }
    constexpr int bytesPerPixel() const { return channels() * bytesPerSample(); }
    constexpr bool hasAlpha() const { return layout == ChannelLayout::rgba; }
    constexpr bool isPremultiplied() const { return hasAlpha() && alpha == AlphaMode::premultiplied; }

    friend constexpr bool operator==(const PixelFormat& a, const PixelFormat& b) {
        return a.layout == b.layout && a.sampleType == b.sampleType && a.alpha == b.alpha;
    }
};

// "RGBA 16-bit premultiplied", "gray 8-bit", "RGB float": for messages.
std::string describe(PixelFormat format);

// The largest value of an integer sample type (255, 65535); 1 for float samples.
constexpr double sampleMaximum(SampleType type) {
    return type == SampleType::u8 ? 255.0 : type == SampleType::u16 ? 65535.0 : 1.0;
}

// What the numbers of an image mean. Untagged RGB files read as sRGB and untagged gray files as gray γ2.2;
// `device` marks values meant for a device as they stand (no conversion); `icc` carries an embedded profile.
class ColorTag {
public:
    enum class Kind : std::uint8_t { sRGB, linearSRGB, grayGamma22, rommRGB, device, icc };

    ColorTag() = default;  // sRGB
    static ColorTag sRGB() { return ColorTag(Kind::sRGB); }
    static ColorTag linearSRGB() { return ColorTag(Kind::linearSRGB); }
    static ColorTag grayGamma22() { return ColorTag(Kind::grayGamma22); }
    static ColorTag rommRGB() { return ColorTag(Kind::rommRGB); }
    static ColorTag device() { return ColorTag(Kind::device); }
    static ColorTag icc(std::vector<std::uint8_t> profileBytes);

    Kind kind() const { return kind_; }
    // The profile bytes of an `icc` tag; empty for the others.
    const std::vector<std::uint8_t>& iccBytes() const;

    friend bool operator==(const ColorTag& a, const ColorTag& b);

private:
    explicit ColorTag(Kind kind) : kind_(kind) {}
    Kind kind_ = Kind::sRGB;
    std::shared_ptr<const std::vector<std::uint8_t>> icc_;  // shared: tags are copied freely
};

// Pixels per inch, horizontally and vertically.
struct Resolution {
    double x = 72;
    double y = 72;
    friend bool operator==(const Resolution&, const Resolution&) = default;
};

// A rectangle of whole pixels, origin top-left.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    // The part both rectangles cover (empty when they do not meet).
    PixelRect intersected(const PixelRect& other) const;
    bool contains(const PixelRect& other) const;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace imaging
