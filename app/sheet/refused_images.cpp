#include "app/sheet/refused_images.h"

#include "platform/text.h"

#include <cctype>

namespace sheet {

using sourceimage::Refusal;

std::string refusalReason(Refusal reason) {
    switch (reason) {
        case Refusal::unreadable: return "the file could not be opened";
        case Refusal::empty: return "the file is empty";
        case Refusal::notAnImage: return "it is not an image the print layout can read (TIFF, PNG, JPEG or PSD)";
        case Refusal::damaged: return "the image data is damaged or incomplete";
        case Refusal::tooLarge: return "the file is larger than the 1 GB an image file may have";
        case Refusal::tooManyPixels: return "the picture has more pixels than can be placed";
        case Refusal::unsupportedColorModel:
            return "its color model is not supported (gray or RGB; CMYK and Lab only with an embedded profile)";
    }
    return "the file could not be opened";
}

std::string displayFileName(const std::filesystem::path& file) {
    std::u32string shown;
    for (char32_t c : platform::toUTF32(file.filename().native())) {
        if (c < 0x20) {
            shown.push_back(0x2400 + c);  // the control pictures: ␀ … ␟, ␊ for a newline
        } else if (c == 0x7F) {
            shown.push_back(0x2421);  // ␡
        } else if ((c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
                   (c >= 0x2066 && c <= 0x2069)) {
            // Other line breaks and the direction overrides, which could make a name read as another.
            shown.push_back(0xFFFD);
        } else {
            shown.push_back(c);
        }
    }
    return platform::toUTF8(shown);
}

platform::AlertRequest refusedImagesAlert(const std::vector<RefusedImage>& refused) {
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::warning;
    alert.buttons = {"OK"};
    if (refused.size() == 1) {
        alert.title = "The image \u201C" + displayFileName(refused.front().file) + "\u201D could not be added.";
        // The phrase as a sentence of its own (every phrase starts with an ASCII letter).
        std::string reason = refusalReason(refused.front().reason);
        reason.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(reason.front())));
        alert.message = reason + ".";
        return alert;
    }
    alert.title = std::to_string(refused.size()) + " images could not be added.";
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < refused.size() && i < maximumRefusedImagesListed; ++i) {
        lines.push_back(displayFileName(refused[i].file) + ": " + refusalReason(refused[i].reason) + ".");
    }
    if (refused.size() > maximumRefusedImagesListed) {
        lines.push_back("and " + std::to_string(refused.size() - maximumRefusedImagesListed) + " more.");
    }
    alert.message = platform::joined(lines, "\n");
    return alert;
}

}  // namespace sheet
