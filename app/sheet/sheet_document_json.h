// The JSON form of sheet documents, layouts and placed images. The print-job store keeps every placed image of
// a job in this form, and placements also arrive in imported archives, so reading is strict and all or
// nothing: each object's keys are its field names, enumerations are their exact string values, a UUID is the
// canonical text (written upper case), a file URL is "file://" with a percent-encoded absolute path, a size or
// point is [a, b] and a rectangle [[x, y], [width, height]]. Optional fields are left out when absent; a missing
// key and a null are alike on reading, and keys a type does not have are ignored. Numbers must be finite both
// ways.
#pragma once

#include "app/sheet/placed_image.h"
#include "app/sheet/sheet_document.h"
#include "app/sheet/sheet_layout.h"
#include "platform/json.h"

#include <string>
#include <string_view>

namespace sheet {

// Why a value could not be read or written. what() is "<key path>: <reason>", e.g.
// "edits.toneCurve[1]: expected two numbers [x, y], found an array of 1".
class SheetJSONError : public platform::JsonError {
public:
    enum class Reason {
        malformedText,  // not JSON at all
        missingKey,     // a required key is missing or null
        wrongKind,      // a value of the wrong JSON kind, an integer with a fraction or beyond 64 bits, a
                        // number too large for a double, an array of the wrong length
        unknownCase,    // an enumeration string that names no case
        invalidUUID,
        invalidURL,   // not a file URL with an absolute local path
        notFinite,    // writing: NaN or an infinity
        invalidText,  // writing: text that is not valid UTF-8
    };

    SheetJSONError(Reason reason, std::string keyPath, const std::string& detail);
    Reason reason() const { return reason_; }
    // "" for the value itself, else e.g. "profile.ramps.measured[2].L".
    const std::string& keyPath() const { return keyPath_; }

private:
    Reason reason_;
    std::string keyPath_;
};

// Writing throws SheetJSONError (notFinite, invalidText) naming the first value that JSON cannot hold; nothing
// is produced.
platform::Json toJson(const PlacedImage& image);
platform::Json toJson(const SheetLayout& layout);
platform::Json toJson(const SheetDocument& document);
// Compact UTF-8 text of the same.
std::string toJsonText(const PlacedImage& image);
std::string toJsonText(const SheetLayout& layout);
std::string toJsonText(const SheetDocument& document);

// Reading throws SheetJSONError naming the key that failed and why.
PlacedImage placedImageFromJson(const platform::Json& json);
SheetLayout sheetLayoutFromJson(const platform::Json& json);
SheetDocument sheetDocumentFromJson(const platform::Json& json);
PlacedImage placedImageFromJsonText(std::string_view text);
SheetLayout sheetLayoutFromJsonText(std::string_view text);
SheetDocument sheetDocumentFromJsonText(std::string_view text);

}  // namespace sheet
