// Two small vocabulary types of the print road: the kind of paper surface an ink set is made for, and a printer
// family with the printer models it covers.
#pragma once

#include "platform/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

// Compared and hashed by case (std::hash of the enumeration). Stored by number (ink-component records code it into
// their files): the values never change.
enum class MediaType { Gloss = 0, Matte = 1, Gravure = 2, DTPGravure = 3 };

// The case with that number; nothing for any other number.
std::optional<MediaType> mediaTypeFromRawValue(long long value);
int rawValue(MediaType value);

// JSON: the number alone.
platform::Json mediaTypeToJson(MediaType value);
// Throws platform::JsonError naming `what` for a value that is not a whole number or has no case.
MediaType mediaTypeFromJson(const platform::Json& value, std::string_view what);

// A printer family and the printer models it covers. Owned by the main thread.
class PrinterModelNames {
public:
    PrinterModelNames(std::string name, std::vector<std::string> supportedPrinters)
        : name(std::move(name)), supportedPrinters(std::move(supportedPrinters)) {}

    std::string name;
    std::vector<std::string> supportedPrinters;
};

}  // namespace sheet
