/*
 * Turns a sheet document, a layout or a single placed image into JSON and back, and refuses what
 * it cannot carry with an error that holds a reason and a key path. The readers take a value with
 * its path, check its kind and pass its members on with a longer path; required and optional
 * decide what a missing key means. The writers mirror them and check numbers and free text while
 * the tree is built, so encoding comes last. No state is kept between calls. A new field needs a
 * line in its reader and in its writer, under one spelling.
 */
#include "app/sheet/sheet_document_json.h"

#include "platform/numbers.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace sheet {

using platform::Json;
using Reason = SheetJSONError::Reason;

// The message is built before the path is moved: a base is initialised ahead of the members, so
// keyPath is still whole when the base reads it. A detail of "missing" at path p gives "p:
// missing"; an empty path adds no colon and gives "missing" alone.
SheetJSONError::SheetJSONError(Reason reason, std::string keyPath, const std::string& detail)
    : platform::JsonError(keyPath.empty() ? detail : keyPath + ": " + detail),
      reason_(reason),
      keyPath_(std::move(keyPath)) {}

namespace {

// ---- key paths

using platform::json::elementPath;
using platform::json::keyPath;
using platform::json::Refusal;

// Marked noreturn so that a function with a result can end in this call, as readEnum does, without
// a return after it.
[[noreturn]] void fail(Reason reason, const std::string& path, const std::string& detail) {
    throw SheetJSONError(reason, path, detail);
}

// ---- reading

// What a value is, for messages: the platform's words for scalars and objects; a string as the document holds
// it (repaired, unescaped), an array with its length, and a non-finite number named for what it is.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::boolean:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::object:
            return platform::json::describe(value);
        case Json::value_t::number_float: {
            const double v = value.get<double>();
            return std::isfinite(v) ? platform::formatShortest(v) : "a number too large for a double";
        }
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            // At most 40 bytes are quoted, and the cut moves back while it would land inside a
            // UTF-8 character. With 39 letters and then é in bytes 39 and 40, byte 40 is a
            // continuation byte, so the cut goes to 39 and é is dropped whole. A text of 40 bytes
            // or fewer has its cut at the end; the size test comes first so that s[cut] is not
            // read there.
            std::size_t cut = std::min<std::size_t>(s.size(), 40);
            while (cut < s.size() && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
            return "\"" + platform::repairUTF8(std::string_view(s).substr(0, cut)) + (cut < s.size() ? "...\"" : "\"");
        }
        case Json::value_t::array:
            return "an array of " + std::to_string(value.size());
        // Binary and discarded values end here; JSON text has no form for either.
        default:
            return "an unsupported value";
    }
}

// Gives messages one shape, for example "expected a number, found an array of 3".
[[noreturn]] void wrongKind(const std::string& path, std::string_view expected, const Json& found) {
    fail(Reason::wrongKind, path, "expected " + std::string(expected) + ", found " + describe(found));
}

// The lookup gives nothing both for an absent key and for a null, so the key is sought again only
// to choose the words: {"top": null} is "required but null", {} is "missing". Both carry
// missingKey. The result refers into object and must not be used after it is gone.
const Json& requiredMember(const Json& object, const std::string& parent, std::string_view key) {
    const Json* value = platform::json::optional(object, key);
    if (!value) fail(Reason::missingKey, keyPath(parent, key), object.contains(key) ? "required but null" : "missing");
    return *value;
}

// Hands back the value it was given, not a copy, so a caller can check and bind in one line. The
// reference is good only while the caller's value lives.
const Json& readObject(const Json& value, const std::string& path) {
    if (!value.is_object()) wrongKind(path, "an object", value);
    return value;
}

const Json& readArray(const Json& value, const std::string& path) {
    if (!value.is_array()) wrongKind(path, "an array", value);
    return value;
}

double readNumber(const Json& value, const std::string& path) {
    const auto number = platform::json::toNumber(value);
    if (number.refusal == Refusal::wrongType) wrongKind(path, "a number", value);
    // A value that could not be written back would trap the next save.
    if (number.refusal == Refusal::notFinite) wrongKind(path, "a finite number", value);
    return number.value;
}

std::int64_t readInteger(const Json& value, const std::string& path) {
    const auto integer = platform::json::toInteger(value);
    // Tested ahead of the general refusal, which would also catch it: swapped, a whole number past
    // 64 bits would be reported as not being an integer.
    if (integer.refusal == Refusal::outOfRange) wrongKind(path, "an integer within 64 bits", value);
    if (integer.refusal) wrongKind(path, "an integer", value);
    return integer.value;
}

bool readBool(const Json& value, const std::string& path) {
    const auto boolean = platform::json::toBoolean(value);
    if (boolean.refusal) wrongKind(path, "true or false", value);
    return boolean.value;
}

std::string readString(const Json& value, const std::string& path) {
    if (!value.is_string()) wrongKind(path, "a string", value);
    return value.get<std::string>();
}

// Finds the case whose raw value equals the string exactly, so a different capitalisation is
// refused. If none fits, the message lists the accepted raw values in the order of cases, with a
// comma before each but the first. A value that is not a string fails earlier, as wrongKind and
// not as unknownCase.
template <class Enum, std::size_t N>
Enum readEnum(const Json& value, const std::string& path, const std::array<Enum, N>& cases, std::string_view type) {
    const std::string raw = readString(value, path);
    for (const Enum c : cases) {
        if (rawValue(c) == raw) return c;
    }
    std::string names;
    for (const Enum c : cases) names += (names.empty() ? "" : ", ") + std::string(rawValue(c));
    fail(Reason::unknownCase, path, describe(value) + " is not a " + std::string(type) + " (" + names + ")");
}

// Fixes the list and the type name, which leaves the two-argument shape that required and optional
// call.
CorrectionDomain readDomain(const Json& value, const std::string& path) {
    return readEnum(value, path, allCorrectionDomains, "CorrectionDomain");
}

// Two failures are kept apart: a value that is no string is wrongKind, a string that does not
// parse is invalidUUID.
UUID readUUID(const Json& value, const std::string& path) {
    const std::string text = readString(value, path);
    const auto id = UUID::fromString(text);
    if (!id) fail(Reason::invalidUUID, path, describe(value) + " is not a UUID");
    return *id;
}

FileURL readFileURL(const Json& value, const std::string& path) {
    const std::string text = readString(value, path);
    // The URL parser knows nothing of key paths, so its error is replaced by one that has the path
    // and keeps its wording. Other exceptions pass through unchanged.
    try {
        return FileURL::parse(text);
    } catch (const FileURLError& error) {
        fail(Reason::invalidURL, path, error.what());
    }
}

// [a, b]: a point, a size.
std::pair<double, double> readPair(const Json& value, const std::string& path, std::string_view form) {
    // Exactly two elements are accepted: [1, 2, 3] is refused as "an array of 3", not read as its
    // first two.
    if (!value.is_array() || value.size() != 2) wrongKind(path, "two numbers " + std::string(form), value);
    // Braces are evaluated from left to right, so when both elements are bad the first is the one
    // reported.
    return {readNumber(value[0], elementPath(path, 0)), readNumber(value[1], elementPath(path, 1))};
}

PagePoint readPoint(const Json& value, const std::string& path) {
    const auto [x, y] = readPair(value, path, "[x, y]");
    return {x, y};
}

PageSize readSize(const Json& value, const std::string& path) {
    const auto [width, height] = readPair(value, path, "[width, height]");
    return {width, height};
}

// [[1, 2], [3, 4]] gives the origin (1, 2) and a size of 3 by 4. The outer length is checked here
// and the inner ones in readPair, whose errors then name index 0 or 1 of the rectangle.
PageRect readRect(const Json& value, const std::string& path) {
    if (!value.is_array() || value.size() != 2) wrongKind(path, "[[x, y], [width, height]]", value);
    return PageRect(readPoint(value[0], elementPath(path, 0)), readSize(value[1], elementPath(path, 1)));
}

// The caller names T; Read is deduced. Elements are read in order and the first bad one throws,
// which drops the partial list, so a caller gets a whole list or none. An empty array gives an
// empty list.
template <class T, class Read>
std::vector<T> readList(const Json& value, const std::string& path, Read read) {
    const Json& list = readArray(value, path);
    std::vector<T> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(read(list[i], elementPath(path, i)));
    return out;
}

// A required key read with `read`.
template <class Read>
auto required(const Json& object, const std::string& parent, std::string_view key, Read read) {
    // Presence is settled before read runs, so read is not handed a null from here, and its own
    // errors already name the key.
    return read(requiredMember(object, parent, key), keyPath(parent, key));
}

// An optional key: absent or null gives nothing.
template <class Read>
auto optional(const Json& object, const std::string& parent, std::string_view key, Read read)
    -> std::optional<decltype(read(object, parent))> {
    // Only absence and null give nothing. A value of the wrong kind still throws, so a damaged key
    // is not quietly replaced by the fallback a caller adds with value_or. The result type is
    // taken from read(object, parent), which is not run: the two arguments merely supply the
    // types.
    const Json* value = platform::json::optional(object, key);
    if (!value) return std::nullopt;
    return read(*value, keyPath(parent, key));
}

// The numbers go in by position and all four are doubles, so changing the order here would still
// compile and would swap the sides.
MarginInsets readMargins(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    return {required(o, path, "top", readNumber), required(o, path, "left", readNumber),
            required(o, path, "bottom", readNumber), required(o, path, "right", readNumber)};
}

CIELab readLab(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    return CIELab(required(o, path, "L", readNumber), required(o, path, "a", readNumber),
                  required(o, path, "b", readNumber));
}

std::vector<CIELab> readLabs(const Json& value, const std::string& path) {
    return readList<CIELab>(value, path, readLab);
}

std::vector<double> readNumbers(const Json& value, const std::string& path) {
    return readList<double>(value, path, readNumber);
}

std::vector<PagePoint> readPoints(const Json& value, const std::string& path) {
    return readList<PagePoint>(value, path, readPoint);
}

// Once levels are present all five numbers are required: a partly filled object is refused, not
// completed with what a fresh Levels holds.
Levels readLevels(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    Levels levels;
    levels.inputBlack = required(o, path, "inputBlack", readNumber);
    levels.inputWhite = required(o, path, "inputWhite", readNumber);
    levels.gamma = required(o, path, "gamma", readNumber);
    levels.outputBlack = required(o, path, "outputBlack", readNumber);
    levels.outputWhite = required(o, path, "outputWhite", readNumber);
    return levels;
}

// Absent levels and toneCurve stay absent. An empty array is something else: it gives a curve that
// is present with no points, and edits writes it back as an empty array, so the two stay distinct
// over a save.
ImageEdits readEdits(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    ImageEdits edits;
    edits.brightness = required(o, path, "brightness", readNumber);
    edits.contrast = required(o, path, "contrast", readNumber);
    edits.highlights = required(o, path, "highlights", readNumber);
    edits.shadows = required(o, path, "shadows", readNumber);
    edits.levels = optional(o, path, "levels", readLevels);
    edits.toneCurve = optional(o, path, "toneCurve", readPoints);
    return edits;
}

// The two lists stand or fall together: with only one of them the whole profile is refused. Either
// may be an empty array.
SoftProofRamps readRamps(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    return {required(o, path, "measured", readLabs), required(o, path, "target", readLabs)};
}

ProcessKind readProcessKind(const Json& value, const std::string& path) {
    return readEnum(value, path, allProcessKinds, "ProcessKind");
}

// The last four keys get no fallback when absent. A profile without a curveDomain stays one
// without, so code that uses it can tell an unstated domain from a stated one, and profile leaves
// the key out again.
TileProfile readProfile(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    TileProfile profile;
    profile.curve = required(o, path, "curve", readNumbers);
    profile.name = required(o, path, "name", readString);
    profile.processKind = required(o, path, "processKind", readProcessKind);
    profile.ramps = optional(o, path, "ramps", readRamps);
    profile.calibrationContext = optional(o, path, "calibrationContext", readString);
    profile.curveDomain = optional(o, path, "curveDomain", readDomain);
    profile.sourceURL = optional(o, path, "sourceURL", readFileURL);
    return profile;
}

ChartCaption readCaption(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    ChartCaption caption;
    caption.title = required(o, path, "title", readString);
    caption.quadFileName = required(o, path, "quadFileName", readString);
    caption.page = required(o, path, "page", readInteger);
    caption.attribution = required(o, path, "attribution", readString);
    return caption;
}

TrimMarkStyle readMarkStyle(const Json& value, const std::string& path) {
    return readEnum(value, path, allTrimMarkStyles, "TrimMarkStyle");
}

PlacedImage readPlacedImage(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    // Named initialisers must follow the order in which the members are declared. The rest is
    // assigned afterwards, so a failure in any later key throws with the half-filled image still
    // local.
    PlacedImage image{.id = required(o, path, "id", readUUID),
                      .sourceURL = required(o, path, "sourceURL", readFileURL),
                      .frame = required(o, path, "frame", readRect)};
    // No fallback here, because absent differs from false: the image has three states, and the
    // writer leaves the key out again when nothing was set.
    image.mirrorOverride = optional(o, path, "mirrorOverride", readBool);
    // The count is kept as read, not reduced to a single turn: 5 stays 5 and -1 stays -1, also
    // when written back.
    image.rotationQuarterTurns = optional(o, path, "rotationQuarterTurns", readInteger).value_or(0);
    image.edits = required(o, path, "edits", readEdits);
    image.profile = optional(o, path, "profile", readProfile);
    image.margins = optional(o, path, "margins", readMargins).value_or(MarginInsets{});
    image.markStyle = optional(o, path, "markStyle", readMarkStyle).value_or(TrimMarkStyle::none);
    image.chartCaption = optional(o, path, "chartCaption", readCaption);
    return image;
}

SheetLayout readLayout(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    // Makes a two-argument reader out of a list of cases and a type name. The inner lambda holds a
    // reference to the list, so it must be given one that outlives the read, not a temporary.
    const auto enumOf = [](const auto& cases, std::string_view type) {
        return [&cases, type](const Json& v, const std::string& p) { return readEnum(v, p, cases, type); };
    };
    SheetLayout layout;
    layout.paperSize = required(o, path, "paperSize", readSize);
    layout.imageableBounds = required(o, path, "imageableBounds", readRect);
    layout.orientation = required(o, path, "orientation", enumOf(allPaperOrientations, "PaperOrientation"));
    layout.renderMode = required(o, path, "renderMode", enumOf(allSheetRenderModes, "SheetRenderMode"));
    // From here on a fallback in value_or stands in for a missing key, so changing one changes how
    // a text without that key is read. The writer puts these keys out in full, so the fallback
    // becomes explicit at the next save: a text without use16BitOutput is read as true and then
    // written with true. Only colorProfilePath stays absent.
    layout.outputMode = optional(o, path, "outputMode", enumOf(allSheetOutputModes, "SheetOutputMode"))
                            .value_or(SheetOutputMode::negativeFilm);
    layout.borderInches = required(o, path, "borderInches", readNumber);
    layout.showRegistrationMarks = required(o, path, "showRegistrationMarks", readBool);
    layout.showProfileLabels = required(o, path, "showProfileLabels", readBool);
    layout.mirrorDefault = required(o, path, "mirrorDefault", readBool);
    layout.defaultMargins = optional(o, path, "defaultMargins", readMargins).value_or(MarginInsets{});
    layout.defaultMarkStyle = optional(o, path, "defaultMarkStyle", readMarkStyle).value_or(TrimMarkStyle::none);
    layout.pixelColorMode = optional(o, path, "pixelColorMode", enumOf(allPixelColorModes, "PixelColorMode"))
                                .value_or(PixelColorMode::grayGamma22);
    layout.colorProfilePath = optional(o, path, "colorProfilePath", readString);
    layout.colorIntent = optional(o, path, "colorIntent", enumOf(allPellorRenderingIntents, "PellorRenderingIntent"))
                             .value_or(PellorRenderingIntent::relativeColorimetric);
    layout.blackPointCompensation = optional(o, path, "blackPointCompensation", readBool).value_or(true);
    layout.use16BitOutput = optional(o, path, "use16BitOutput", readBool).value_or(true);
    layout.advancedBlackAndWhite = optional(o, path, "advancedBlackAndWhite", readBool).value_or(false);
    layout.ripCalibration = optional(o, path, "ripCalibration", readBool).value_or(false);
    layout.mirrorPositive = optional(o, path, "mirrorPositive", readBool).value_or(false);
    return layout;
}

// Members are read in the order written here and the first refusal ends the read, so a text with
// several problems reports one at a time. Keys that no reader asks for are ignored and, since the
// document has no place for them, are gone from the next text written.
SheetDocument readDocument(const Json& value, const std::string& path) {
    const Json& o = readObject(value, path);
    SheetDocument document;
    document.layout = required(o, path, "layout", readLayout);
    // Binds the element type and its reader, since required calls with a value and a path only.
    document.images = required(o, path, "images", [](const Json& v, const std::string& p) {
        return readList<PlacedImage>(v, p, readPlacedImage);
    });
    document.defaultProfile = optional(o, path, "defaultProfile", readProfile);
    document.defaultProcessKind = required(o, path, "defaultProcessKind", readProcessKind);
    return document;
}

// Only the parse belongs inside the try. SheetJSONError is itself a JsonError, so a reader's error
// caught here would lose its own reason and path and come out as malformedText.
Json parseText(std::string_view text) {
    try {
        return platform::parseJson(text);
    } catch (const platform::JsonError& error) {
        fail(Reason::malformedText, "", std::string("not valid JSON: ") + error.what());
    }
}

// ---- writing

Json number(double value, const std::string& path) {
    // JSON has no spelling for an infinity or a NaN. The refusal is made here because the path is
    // still known; the finished tree no longer tells which field a number came from by itself.
    if (!std::isfinite(value)) fail(Reason::notFinite, path, "cannot write " + platform::formatShortest(value));
    return Json(value);
}

Json pair(double a, double b, const std::string& path) {
    return Json::array({number(a, elementPath(path, 0)), number(b, elementPath(path, 1))});
}

Json rect(const PageRect& r, const std::string& path) {
    return Json::array(
        {pair(r.origin.x, r.origin.y, elementPath(path, 0)), pair(r.size.width, r.size.height, elementPath(path, 1))});
}

// For the fixed names of enum cases, which cannot be refused and so need no path. Free text goes
// through str.
Json text(std::string_view value) {
    return Json(std::string(value));
}

// Text that is not UTF-8 would make a document no reader accepts.
Json str(const std::string& value, const std::string& path) {
    if (!platform::isValidUTF8(value)) fail(Reason::invalidText, path, "cannot write text that is not valid UTF-8");
    return Json(value);
}

Json numbers(const std::vector<double>& values, const std::string& path) {
    Json list = Json::array();
    for (std::size_t i = 0; i < values.size(); ++i) list.push_back(number(values[i], elementPath(path, i)));
    return list;
}

// Each key is spelled twice, as the member's name and in its path. The two must agree, or an error
// would point to a key that the object does not have.
Json margins(const MarginInsets& m, const std::string& path) {
    return Json::object({{"top", number(m.top, keyPath(path, "top"))},
                         {"left", number(m.left, keyPath(path, "left"))},
                         {"bottom", number(m.bottom, keyPath(path, "bottom"))},
                         {"right", number(m.right, keyPath(path, "right"))}});
}

Json labs(const std::vector<CIELab>& values, const std::string& path) {
    Json list = Json::array();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string at = elementPath(path, i);
        list.push_back(Json::object({{"L", number(values[i].L, keyPath(at, "L"))},
                                     {"a", number(values[i].a, keyPath(at, "a"))},
                                     {"b", number(values[i].b, keyPath(at, "b"))}}));
    }
    return list;
}

// The four numbers are written even when zero, because readEdits requires them. Levels and the
// tone curve are added only when present, and left out instead of written as null.
Json edits(const ImageEdits& e, const std::string& path) {
    Json o = Json::object({{"brightness", number(e.brightness, keyPath(path, "brightness"))},
                           {"contrast", number(e.contrast, keyPath(path, "contrast"))},
                           {"highlights", number(e.highlights, keyPath(path, "highlights"))},
                           {"shadows", number(e.shadows, keyPath(path, "shadows"))}});
    if (e.levels) {
        const std::string at = keyPath(path, "levels");
        o["levels"] = Json::object({{"inputBlack", number(e.levels->inputBlack, keyPath(at, "inputBlack"))},
                                    {"inputWhite", number(e.levels->inputWhite, keyPath(at, "inputWhite"))},
                                    {"gamma", number(e.levels->gamma, keyPath(at, "gamma"))},
                                    {"outputBlack", number(e.levels->outputBlack, keyPath(at, "outputBlack"))},
                                    {"outputWhite", number(e.levels->outputWhite, keyPath(at, "outputWhite"))}});
    }
    if (e.toneCurve) {
        const std::string at = keyPath(path, "toneCurve");
        Json points = Json::array();
        for (std::size_t i = 0; i < e.toneCurve->size(); ++i) {
            points.push_back(pair((*e.toneCurve)[i].x, (*e.toneCurve)[i].y, elementPath(at, i)));
        }
        o["toneCurve"] = std::move(points);
    }
    return o;
}

// The path grows as in readProfile, so a bad number in a ramp is reported with the ramp's list,
// its index and the component, whichever direction the profile was going.
Json profile(const TileProfile& p, const std::string& path) {
    Json o = Json::object({{"curve", numbers(p.curve, keyPath(path, "curve"))},
                           {"name", str(p.name, keyPath(path, "name"))},
                           {"processKind", text(rawValue(p.processKind))}});
    if (p.ramps) {
        const std::string at = keyPath(path, "ramps");
        o["ramps"] = Json::object({{"measured", labs(p.ramps->measured, keyPath(at, "measured"))},
                                   {"target", labs(p.ramps->target, keyPath(at, "target"))}});
    }
    if (p.calibrationContext) o["calibrationContext"] = str(*p.calibrationContext, keyPath(path, "calibrationContext"));
    if (p.curveDomain) o["curveDomain"] = text(rawValue(*p.curveDomain));
    if (p.sourceURL) o["sourceURL"] = p.sourceURL->absoluteString();
    return o;
}

// Turns, margins and mark style are written even at their defaults, so reading them back does not
// depend on the fallbacks in readPlacedImage. The override, the profile and the caption appear
// only when set.
Json placedImage(const PlacedImage& image, const std::string& path) {
    Json o = Json::object({{"id", image.id.uuidString()},
                           {"sourceURL", image.sourceURL.absoluteString()},
                           {"frame", rect(image.frame, keyPath(path, "frame"))},
                           {"rotationQuarterTurns", image.rotationQuarterTurns},
                           {"edits", edits(image.edits, keyPath(path, "edits"))},
                           {"margins", margins(image.margins, keyPath(path, "margins"))},
                           {"markStyle", text(rawValue(image.markStyle))}});
    if (image.mirrorOverride) o["mirrorOverride"] = *image.mirrorOverride;
    if (image.profile) o["profile"] = profile(*image.profile, keyPath(path, "profile"));
    if (image.chartCaption) {
        const ChartCaption& c = *image.chartCaption;
        const std::string at = keyPath(path, "chartCaption");
        o["chartCaption"] = Json::object({{"title", str(c.title, keyPath(at, "title"))},
                                          {"quadFileName", str(c.quadFileName, keyPath(at, "quadFileName"))},
                                          {"page", c.page},
                                          {"attribution", str(c.attribution, keyPath(at, "attribution"))}});
    }
    return o;
}

// Flags and enum names cannot fail, so only the measurements, the margins and the profile path are
// given a key path. The keys must stay spelled as in readLayout: a misspelled optional one would
// not be refused on reading but would silently fall back to its default.
Json layout(const SheetLayout& l, const std::string& path) {
    Json o = Json::object({
        {"paperSize", pair(l.paperSize.width, l.paperSize.height, keyPath(path, "paperSize"))},
        {"imageableBounds", rect(l.imageableBounds, keyPath(path, "imageableBounds"))},
        {"orientation", text(rawValue(l.orientation))},
        {"renderMode", text(rawValue(l.renderMode))},
        {"outputMode", text(rawValue(l.outputMode))},
        {"borderInches", number(l.borderInches, keyPath(path, "borderInches"))},
        {"showRegistrationMarks", l.showRegistrationMarks},
        {"showProfileLabels", l.showProfileLabels},
        {"mirrorDefault", l.mirrorDefault},
        {"defaultMargins", margins(l.defaultMargins, keyPath(path, "defaultMargins"))},
        {"defaultMarkStyle", text(rawValue(l.defaultMarkStyle))},
        {"pixelColorMode", text(rawValue(l.pixelColorMode))},
        {"colorIntent", text(rawValue(l.colorIntent))},
        {"blackPointCompensation", l.blackPointCompensation},
        {"use16BitOutput", l.use16BitOutput},
        {"advancedBlackAndWhite", l.advancedBlackAndWhite},
        {"ripCalibration", l.ripCalibration},
        {"mirrorPositive", l.mirrorPositive},
    });
    if (l.colorProfilePath) o["colorProfilePath"] = str(*l.colorProfilePath, keyPath(path, "colorProfilePath"));
    return o;
}

// The images are built before the layout, so if both hold a value that cannot be written, the
// image is the one reported, although the layout is read first in readDocument.
Json document(const SheetDocument& d, const std::string& path) {
    Json images = Json::array();
    const std::string at = keyPath(path, "images");
    for (std::size_t i = 0; i < d.images.size(); ++i) images.push_back(placedImage(d.images[i], elementPath(at, i)));
    Json o = Json::object({{"layout", layout(d.layout, keyPath(path, "layout"))},
                           {"images", std::move(images)},
                           {"defaultProcessKind", text(rawValue(d.defaultProcessKind))}});
    if (d.defaultProfile) o["defaultProfile"] = profile(*d.defaultProfile, keyPath(path, "defaultProfile"));
    return o;
}

// Numbers and texts were checked as the value was built, so encoding cannot fail here.
std::string encoded(const Json& json) {
    return platform::encodeJson(json);
}

}  // namespace

// The empty path makes the given value the root of the paths in errors: an image written alone is
// reported from its own members, within a document from images and its index.
Json toJson(const PlacedImage& image) {
    return placedImage(image, "");
}
Json toJson(const SheetLayout& l) {
    return layout(l, "");
}
Json toJson(const SheetDocument& d) {
    return document(d, "");
}

// The whole tree is built before encoding starts, so a value that is refused throws before there
// is any text to save.
std::string toJsonText(const PlacedImage& image) {
    return encoded(toJson(image));
}
std::string toJsonText(const SheetLayout& l) {
    return encoded(toJson(l));
}
std::string toJsonText(const SheetDocument& d) {
    return encoded(toJson(d));
}

// For JSON that is parsed already. Refusals here concern the content only; malformedText arises in
// parseText alone.
PlacedImage placedImageFromJson(const Json& json) {
    return readPlacedImage(json, "");
}
SheetLayout sheetLayoutFromJson(const Json& json) {
    return readLayout(json, "");
}
SheetDocument sheetDocumentFromJson(const Json& json) {
    return readDocument(json, "");
}

// The parse is complete before the reader starts, so broken syntax near the end refuses the text
// even if all before it is good. The parsed tree lasts to the end of the statement, long enough
// for the references the readers pass along.
PlacedImage placedImageFromJsonText(std::string_view t) {
    return readPlacedImage(parseText(t), "");
}
SheetLayout sheetLayoutFromJsonText(std::string_view t) {
    return readLayout(parseText(t), "");
}
SheetDocument sheetDocumentFromJsonText(std::string_view t) {
    return readDocument(parseText(t), "");
}

}  // namespace sheet
