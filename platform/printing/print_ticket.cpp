/*
 * Converts a PrintTicket to JSON and back. Writing builds one nested object in which enumerations
 * appear as words. Reading checks size, format and version before anything else, then fills a
 * fresh ticket piece by piece, so a caller gets a complete ticket or none. Keys and words are
 * spelled out separately in each direction, so a change to one side needs the same change on the
 * other.
 */
#include "platform/printing/print_ticket.h"

#include <cmath>

namespace printing {

namespace {

using platform::Json;
namespace pj = platform::json;

// These words are the ones paginationFrom accepts. Pagination::automatic breaks out of the switch,
// so the return after it serves that case and gives the function a value on every path.
const char* paginationName(Pagination p) {
    switch (p) {
        case Pagination::fit:
            return "fit";
        case Pagination::clip:
            return "clip";
        case Pagination::automatic:
            break;
    }
    return "auto";
}

// The match is exact, case included. The JsonError for any other word is caught in decode, which
// then returns no ticket.
Pagination paginationFrom(const std::string& text) {
    if (text == "auto") return Pagination::automatic;
    if (text == "fit") return Pagination::fit;
    if (text == "clip") return Pagination::clip;
    throw platform::JsonError("unknown pagination \"" + text + "\"");
}

Json rectJson(const PointRect& r) {
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// The values are listed in the member order of PointRect; all four are doubles, so a swapped pair
// would still compile.
PointRect rectFrom(const Json& j, std::string_view what) {
    pj::asObject(j, what);
    return {pj::get<double>(j, "x"), pj::get<double>(j, "y"), pj::get<double>(j, "width"),
            pj::get<double>(j, "height")};
}

}  // namespace

Json PrintTicket::toJson() const {
    // Starting from Json::object() writes an empty map as {} and not as null, which matters
    // because decode reads this key as an object.
    Json settings = Json::object();
    for (const auto& [key, value] : printSettings) settings[key] = value;
    Json attrs = Json::object();
    for (const auto& [key, value] : attributes) attrs[key] = value;
    // A braced list made up of pairs that start with a string becomes a JSON object, so each
    // nested level here is an object and not an array.
    return {
        {"format", std::string(format)},
        {"version", version},
        {"printer", {{"queue", printer.queue}, {"displayName", printer.displayName}, {"type", printer.type}}},
        {"paper",
         {{"keyword", paper.keyword},
          {"localizedName", paper.localizedName},
          {"width", paper.width},
          {"height", paper.height},
          {"imageable", rectJson(paper.imageable)}}},
        {"orientation", orientation == PageOrientation::landscape ? "landscape" : "portrait"},
        {"margins",
         {{"top", margins.top}, {"left", margins.left}, {"bottom", margins.bottom}, {"right", margins.right}}},
        {"scaling", scaling},
        {"centeredHorizontally", centeredHorizontally},
        {"centeredVertically", centeredVertically},
        {"pagination",
         {{"horizontal", paginationName(horizontalPagination)}, {"vertical", paginationName(verticalPagination)}}},
        {"copies", copies},
        {"printSettings", settings},
        {"attributes", attrs},
    };
}

std::string PrintTicket::encoded() const {
    return platform::encodeJson(toJson());
}

std::optional<PrintTicket> PrintTicket::decode(std::string_view text) {
    // Tested before parsing, so oversized text costs no parsing work. Text of exactly maximumBytes
    // (1048576) is still accepted.
    if (text.size() > maximumBytes) return std::nullopt;
    try {
        const Json root = platform::parseJson(text);
        pj::asObject(root, "ticket");
        // Format and version must match exactly before any other key is read, since the rest of
        // the layout is only known for this version.
        if (pj::get<std::string>(root, "format") != format) return std::nullopt;
        if (pj::get<long long>(root, "version") != version) return std::nullopt;
        PrintTicket t;
        const Json& printer = pj::asObject(pj::required(root, "printer"), "printer");
        t.printer = {pj::get<std::string>(printer, "queue"), pj::get<std::string>(printer, "displayName"),
                     pj::get<std::string>(printer, "type")};
        const Json& paper = pj::asObject(pj::required(root, "paper"), "paper");
        t.paper.keyword = pj::get<std::string>(paper, "keyword");
        t.paper.localizedName = pj::get<std::string>(paper, "localizedName");
        t.paper.width = pj::get<double>(paper, "width");
        t.paper.height = pj::get<double>(paper, "height");
        t.paper.imageable = rectFrom(pj::required(paper, "imageable"), "imageable");
        const std::string orientation = pj::get<std::string>(root, "orientation");
        if (orientation == "portrait")
            t.orientation = PageOrientation::portrait;
        else if (orientation == "landscape")
            t.orientation = PageOrientation::landscape;
        else
            return std::nullopt;
        const Json& margins = pj::asObject(pj::required(root, "margins"), "margins");
        // Order matters: top, left, bottom, right, as TicketMargins declares them.
        t.margins = {pj::get<double>(margins, "top"), pj::get<double>(margins, "left"),
                     pj::get<double>(margins, "bottom"), pj::get<double>(margins, "right")};
        t.scaling = pj::get<double>(root, "scaling");
        t.centeredHorizontally = pj::get<bool>(root, "centeredHorizontally");
        t.centeredVertically = pj::get<bool>(root, "centeredVertically");
        const Json& pagination = pj::asObject(pj::required(root, "pagination"), "pagination");
        t.horizontalPagination = paginationFrom(pj::get<std::string>(pagination, "horizontal"));
        t.verticalPagination = paginationFrom(pj::get<std::string>(pagination, "vertical"));
        t.copies = pj::get<int>(root, "copies");
        // A count of zero or less rejects the whole ticket; it is not raised to 1.
        if (t.copies < 1) return std::nullopt;
        for (const auto& [key, value] : pj::asObject(pj::required(root, "printSettings"), "printSettings").items())
            t.printSettings[key] = pj::asString(value, key);
        for (const auto& [key, value] : pj::asObject(pj::required(root, "attributes"), "attributes").items()) {
            // Null, arrays and objects are turned away here. An accepted value keeps its JSON
            // type, so the number 300 and the string "300" stay different attributes.
            if (!(value.is_string() || value.is_number() || value.is_boolean())) return std::nullopt;
            if (value.is_number_float() && !std::isfinite(value.get<double>())) return std::nullopt;
            t.attributes[key] = value;
        }
        for (double v : {t.paper.width, t.paper.height, t.scaling})
            if (!std::isfinite(v)) return std::nullopt;
        return t;
    } catch (const platform::JsonError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace printing
