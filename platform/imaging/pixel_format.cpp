/*
 * Writes a format out as text, holds and compares colour tags, and does rectangle arithmetic in 64
 * bits, so that x + width cannot overflow int.
 */
#include "platform/imaging/pixel_format.h"

#include <algorithm>

namespace imaging {

std::string describe(PixelFormat format) {
    std::string text = format.layout == ChannelLayout::gray ? "gray" : format.layout == ChannelLayout::rgb ? "RGB" : "RGBA";
    text += format.sampleType == SampleType::u8 ? " 8-bit" : format.sampleType == SampleType::u16 ? " 16-bit" : " float";
    if (format.isPremultiplied()) text += " premultiplied";
    return text;
}

ColorTag ColorTag::icc(std::vector<std::uint8_t> profileBytes) {
    ColorTag tag(Kind::icc);
    tag.icc_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(profileBytes));
    return tag;
}

const std::vector<std::uint8_t>& ColorTag::iccBytes() const {
    // A shared empty vector gives tags without a profile something to return by reference.
    static const std::vector<std::uint8_t> none;
    return icc_ ? *icc_ : none;
}

bool operator==(const ColorTag& a, const ColorTag& b) {
    if (a.kind_ != b.kind_) return false;
    // Copies of one tag share the pointer, so the byte comparison runs only for ICC tags whose
    // pointers differ.
    return a.kind_ != ColorTag::Kind::icc || a.icc_ == b.icc_ || a.iccBytes() == b.iccBytes();
}

PixelRect PixelRect::intersected(const PixelRect& other) const {
    if (empty() || other.empty()) return {};
    const long long left = std::max<long long>(x, other.x);
    const long long top = std::max<long long>(y, other.y);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, static_cast<long long>(other.x) + other.width);
    const long long bottom =
        std::min<long long>(static_cast<long long>(y) + height, static_cast<long long>(other.y) + other.height);
    // Rectangles that only touch give the empty result: 0 to 10 and 10 to 20 leave a width of 0.
    if (right <= left || bottom <= top) return {};
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

bool PixelRect::contains(const PixelRect& other) const {
    // An empty rectangle counts as contained wherever it lies, and in an empty rectangle too.
    if (other.empty()) return true;
    return other.x >= x && other.y >= y &&
           static_cast<long long>(other.x) + other.width <= static_cast<long long>(x) + width &&
           static_cast<long long>(other.y) + other.height <= static_cast<long long>(y) + height;
}

}  // namespace imaging
