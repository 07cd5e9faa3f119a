/*
 * Checks that a print ticket survives the trip through its JSON text and that decoding refuses
 * text that departs from that form. One filled-in ticket feeds both tests: the first encodes and
 * decodes it and compares the whole value, the second spoils one part of its JSON at a time and
 * expects no ticket back.
 */
#include "platform/printing/print_ticket.h"

#include <gtest/gtest.h>

#include <functional>

using printing::PrintTicket;

namespace {

// The four margins and the two paginations all differ, so swapping two of them on the way through
// JSON breaks the equality check.
PrintTicket sample() {
    PrintTicket t;
    t.printer = {"studio", "Studio Printer", "Pellor Test Printer"};
    // The inner rectangle follows from the sheet: 595.28 - 2 * 18 = 559.28 and 841.89 - 2 * 36 =
    // 769.89.
    t.paper = {"A4", "A4", 595.28, 841.89, {18, 36, 559.28, 769.89}};
    t.orientation = printing::PageOrientation::landscape;
    t.margins = {10, 12, 14, 16};
    t.scaling = 0.5;
    t.centeredHorizontally = true;
    t.horizontalPagination = printing::Pagination::fit;
    t.verticalPagination = printing::Pagination::clip;
    t.copies = 2;
    t.printSettings = {{"ColorModel", "Gray"}, {"MediaType", "Matte"}};
    // Text, integer, boolean and fraction, so the round trip covers four kinds of value.
    t.attributes = {{"note", "x"}, {"count", 3}, {"flag", true}, {"ratio", 0.25}};
    return t;
}

}  // namespace

TEST(PrintTicket, RoundTripsThroughItsJson) {
    const PrintTicket t = sample();
    const std::string json = t.encoded();
    EXPECT_NE(json.find("\"format\":\"velmora-print-ticket\""), std::string::npos);
    EXPECT_NE(json.find("\"version\":1"), std::string::npos);
    const auto back = PrintTicket::decode(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, t);
}

TEST(PrintTicket, RefusesAnythingButItsOwnExactForm) {
    const platform::Json good = sample().toJson();
    const std::vector<std::pair<std::string, std::function<void(platform::Json&)>>> cases{
        {"other version", [](platform::Json& j) { j["version"] = 2; }},
        {"version as text", [](platform::Json& j) { j["version"] = "1"; }},
        {"other format", [](platform::Json& j) { j["format"] = "something-else"; }},
        {"copies 1.5", [](platform::Json& j) { j["copies"] = 1.5; }},
        {"copies 0", [](platform::Json& j) { j["copies"] = 0; }},
        {"paper width as text", [](platform::Json& j) { j["paper"]["width"] = "595"; }},
        {"orientation unknown", [](platform::Json& j) { j["orientation"] = "sideways"; }},
        {"pagination unknown", [](platform::Json& j) { j["pagination"]["vertical"] = "shrink"; }},
        {"setting as number", [](platform::Json& j) { j["printSettings"]["Copies"] = 2; }},
        {"attribute as array", [](platform::Json& j) { j["attributes"]["list"] = platform::Json::array({1}); }},
        {"centring as number", [](platform::Json& j) { j["centeredVertically"] = 1; }},
        {"printer missing", [](platform::Json& j) { j.erase("printer"); }},
        {"root an array", [](platform::Json& j) { j = platform::Json::array(); }},
    };
    for (const auto& [name, change] : cases) {
        // A fresh copy per case, so a refusal comes from this one change and not from an earlier
        // one.
        platform::Json j = good;
        change(j);
        EXPECT_FALSE(PrintTicket::decode(j.dump())) << name;
    }
    EXPECT_FALSE(PrintTicket::decode("{not json"));
    EXPECT_FALSE(PrintTicket::decode(""));

    // Over 1 MiB is refused before parsing, even when it is a good ticket padded with blanks.
    std::string padded = good.dump();
    // Trailing blanks are valid JSON, so only the size can be the reason to refuse.
    padded.append(PrintTicket::maximumBytes, ' ');
    EXPECT_FALSE(PrintTicket::decode(padded));
    // The unpadded ticket has to pass, otherwise the refusals above would prove nothing.
    EXPECT_TRUE(PrintTicket::decode(good.dump()));
}
