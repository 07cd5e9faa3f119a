#include "app/sheet/print_vocabulary.h"

namespace sheet {

std::optional<MediaType> mediaTypeFromRawValue(long long value) {
    switch (value) {
        case 0:
            return MediaType::Gloss;
        case 1:
            return MediaType::Matte;
        case 2:
            return MediaType::Gravure;
        case 3:
            return MediaType::DTPGravure;
        default:
            return std::nullopt;
    }
}

int rawValue(MediaType value) {
    return static_cast<int>(value);
}

platform::Json mediaTypeToJson(MediaType value) {
    return platform::Json(rawValue(value));
}

MediaType mediaTypeFromJson(const platform::Json& value, std::string_view what) {
    const long long number = platform::json::asInteger(value, what);
    if (const auto type = mediaTypeFromRawValue(number)) return *type;
    throw platform::JsonError(std::string(what) + ": " + std::to_string(number) + " is not a media type");
}

}  // namespace sheet
