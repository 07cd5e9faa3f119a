// The three PPD line parsers, over texts written here.
#include "app/print_layout/ppd_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace print_layout::PPDFacts;
using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

// Checks the color mode, bit depth and media type parsers on PPD text held in strings, with no
// printer or file involved. Most tests are tables of a text and its expected result, and each
// comparison covers the whole result, so a field filled in by mistake fails as much as a missing
// one. The small helpers build those expected values. The last test feeds one text to all three
// parsers, converted by this function to each kind of line end.
std::string withLineEnds(const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += end;
        else
            out += c;
    }
    return out;
}

// The arguments follow the field order of PPDColorModes, because the return fills the fields by
// position. An empty pair of braces in a table row means that the mode is absent.
PPDColorModes modes(std::optional<std::string> blackAndWhite, std::optional<std::string> defaultChoice,
                    std::optional<std::string> calibration, bool curveSet, Strings choices) {
    return {std::move(blackAndWhite), std::move(defaultChoice), std::move(calibration), curveSet, std::move(choices)};
}

// Off comes before on: the text below offers False as Off and True as On.
PPDBitDepthOption::VendorSwitch hiBitDepth{"HiBitDepth", "False", "True"};

// A complete option block that ends with a newline, so other PPD lines can be joined before or
// after it.
const std::string hiBitDepthOption =
    "*OpenUI *HiBitDepth/16-Bit Output: PickOne\n"
    "*DefaultHiBitDepth: False\n"
    "*HiBitDepth False/Off: \"\"\n"
    "*HiBitDepth True/On: \"\"\n"
    "*CloseUI: *HiBitDepth\n";

}  // namespace

TEST(PPDColorModesParser, ReadsChoicesDefaultAndTheSpecialModes) {
    struct Case {
        const char* name;
        std::string text;
        PPDColorModes expected;
    };
    // The first black-and-white choice wins, found by a keyword starting with ABW in any letter
    // case or by a translation such as "Advanced B&W Photo". Calibration also keeps its first
    // match, but never the choice already taken as black-and-white. So ABWCAL alone fills the
    // first role, while after ABW1 it is free to be the calibration choice. Without a slash there
    // is no translation, which is why a bare "Advanced B&W" counts as neither.
    const std::vector<Case> cases{
        {"one gray choice",
         "*DefaultColorModel: Gray\n*ColorModel Gray/Grayscale: \"<</cupsColorSpace 0>>setpagedevice\"\n",
         modes({}, "Gray", {}, false, {"Gray"})},
        {"black-and-white by keyword, then by translation: the earlier wins",
         "*ColorModel ABWMono/Monochrome: \"\"\n*ColorModel Mono2/Advanced B&W Photo: \"\"\n",
         modes("ABWMono", {}, {}, false, {"ABWMono", "Mono2"})},
        {"black-and-white by translation, then by keyword: the earlier wins",
         "*ColorModel Mono2/Advanced B&W Photo: \"\"\n*ColorModel ABWMono/Monochrome: \"\"\n",
         modes("Mono2", {}, {}, false, {"Mono2", "ABWMono"})},
        {"advanced black, any case, non-ASCII text around it", "*ColorModel Noir/ÉDITION ADVANCED BLACK: \"\"\n",
         modes("Noir", {}, {}, false, {"Noir"})},
        {"a lower-case keyword prefix still counts", "*ColorModel abwGray/Gray: \"\"\n",
         modes("abwGray", {}, {}, false, {"abwGray"})},
        {"calibration: the first one stays",
         "*ColorModel QTCAL/Calibration: \"\"\n*ColorModel Calibrated/Calibrated Printing: \"\"\n",
         modes({}, {}, "QTCAL", false, {"QTCAL", "Calibrated"})},
        {"calibration by translation", "*ColorModel Linear/Calibrate the printer: \"\"\n",
         modes({}, {}, "Linear", false, {"Linear"})},
        {"a black-and-white choice is not also the calibration choice",
         "*ColorModel ABWCAL/Advanced: \"\"\n*ColorModel QTCAL/Calibration: \"\"\n",
         modes("ABWCAL", {}, "QTCAL", false, {"ABWCAL", "QTCAL"})},
        {"a second black-and-white choice may be the calibration choice",
         "*ColorModel ABW1/x: \"\"\n*ColorModel ABWCAL/x: \"\"\n",
         modes("ABW1", {}, "ABWCAL", false, {"ABW1", "ABWCAL"})},
        {"without a slash: the trimmed option, no translation",
         "*ColorModel \t Plain  : \"\"\n*ColorModel Advanced B&W: \"\"\n",
         modes({}, {}, {}, false, {"Plain", "Advanced B&W"})},
        {"lines without a colon or with nothing after the keyword add nothing; an empty option is an empty choice",
         "*ColorModel Gray/Grayscale \"\"\n*ColorModel \n*ColorModel\n*ColorModel :\n", modes({}, {}, {}, false, {""})},
        {"a choice listed twice is kept once", "*ColorModel RGB/Color: \"\"\n*ColorModel RGB/Colour: \"\"\n",
         modes({}, {}, {}, false, {"RGB"})},
        {"the last default wins, trimmed", "*DefaultColorModel: Gray\n*DefaultColorModel: \t RGB  \n",
         modes({}, "RGB", {}, false, {})},
        {"the curve-set option, whatever its translation",
         "*OpenUI *PellorCurveSet/Anything at all: PickOne\n*CloseUI: *PellorCurveSet\n", modes({}, {}, {}, true, {})},
        {"keywords are case-sensitive and must start the line",
         " *ColorModel Gray/Grayscale: \"\"\n*colormodel Gray/Grayscale: \"\"\n*ColorModelX Gray/G: \"\"\n"
         "*OpenUI *pellorCurveSet: PickOne\n\t*DefaultColorModel: Gray\n",
         modes({}, {}, {}, false, {})},
        {"empty text", "", modes({}, {}, {}, false, {})},
    };
    // Repeated lines are treated differently: a choice listed twice keeps its first place, while
    // the last DefaultColorModel replaces those before it. The default is reported even if no such
    // choice is listed.
    for (const Case& c : cases) EXPECT_EQ(parseColorModes(c.text), c.expected) << c.name;
}

TEST(PPDBitDepthParser, FindsTheVendorSwitchAndTheColorModelPair) {
    struct Case {
        const char* name;
        std::string text;
        // Empty braces mean no option at all, as opposed to an option with empty parts.
        std::optional<PPDBitDepthOption> expected;
    };
    // A result with only the switch; the ColorModel pair stays empty.
    const auto vendorOnly = [](PPDBitDepthOption::VendorSwitch s) { return PPDBitDepthOption{s, {}, {}}; };
    // Takes the 16-bit choice first and its lower-depth partner second, the opposite of the order
    // inside a VendorSwitch.
    const auto pair = [](std::string on, std::string off) { return PPDBitDepthOption{{}, on, off}; };
    // The mark "cupsBitsPerColor 16" makes this a 16-bit choice, and it counts only after the
    // colon. The 16 in the name does not decide it, but it does help to find the partner.
    const std::string qtrip16 = "*ColorModel QTRIP16/16-bit: \"<</cupsBitsPerColor 16>>setpagedevice\"\n";
    // Only the first option whose translation names 16 bits is read, up to its CloseUI or the end
    // of the text. It has to offer both an off and an on choice, so a lone True gives nothing even
    // if a later option is complete. "16 levels" does not qualify, while "Bit depth 16" does. For
    // the pair, QTRIP16 looks for QTRIP8, then QTRIP, then the default choice, which has to be
    // listed and must not be 16-bit itself.
    const std::vector<Case> cases{
        {"the vendor switch", hiBitDepthOption, vendorOnly(hiBitDepth)},
        {"a single choice gives no switch",
         "*OpenUI *HiBitDepth/16-Bit Output: PickOne\n*HiBitDepth True/On: \"\"\n*CloseUI: *HiBitDepth\n",
         {}},
        {"a first choice naming both on and off is both: no switch",
         "*OpenUI *Depth/16 bit: PickOne\n*Depth Toggle/On or Off: \"\"\n*Depth True/On: \"\"\n*CloseUI: *Depth\n",
         {}},
        {"a second 16-bit option after the first's CloseUI is never read",
         "*OpenUI *HiBitDepth/16-Bit Output: PickOne\n*HiBitDepth True/On: \"\"\n*CloseUI: *HiBitDepth\n"
         "*OpenUI *Deep/16 Bit Deep: PickOne\n*Deep False/Off: \"\"\n*Deep True/On: \"\"\n*CloseUI: *Deep\n",
         {}},
        {"options whose translation does not name 16 bits are passed over",
         "*OpenUI *Levels/16 levels: PickOne\n*Levels A/On: \"\"\n*Levels B/Off: \"\"\n*CloseUI: *Levels\n" +
             hiBitDepthOption,
         vendorOnly(hiBitDepth)},
        {"an option without CloseUI runs to the end of the text",
         "*OpenUI *HiBitDepth/16-Bit Output: PickOne\n*HiBitDepth False/Off: \"\"\n*HiBitDepth True/On: \"\"\n",
         vendorOnly(hiBitDepth)},
        {"choice lines without a slash are their own translation; other lines are skipped",
         "*OpenUI *Bits/16-BIT: PickOne\n*DefaultBits: Off\n*Bits Off: \"\"\n*Bits no colon\n*Bits On: \"\"\n"
         "*CloseUI: *Bits\n",
         vendorOnly({"Bits", "Off", "On"})},
        {"digits count as words: 8 is off, 16 is on",
         "*OpenUI *Precision/Bit depth 16: PickOne\n*Precision P8/Eight: \"\"\n*Precision P16/Sixteen: \"\"\n"
         "*CloseUI: *Precision\n",
         vendorOnly({"Precision", "P8", "P16"})},
        {"16-bit ColorModel with its 8-bit partner", qtrip16 + "*ColorModel QTRIP8/8-bit: \"\"\n",
         pair("QTRIP16", "QTRIP8")},
        {"16-bit ColorModel with the name less its 16", "*ColorModel QTRIP/8-bit: \"\"\n" + qtrip16,
         pair("QTRIP16", "QTRIP")},
        {"the 8 partner is preferred to the bare name",
         "*ColorModel QTRIP/8-bit: \"\"\n*ColorModel QTRIP8/8-bit: \"\"\n" + qtrip16, pair("QTRIP16", "QTRIP8")},
        {"else the listed non-16-bit default", "*DefaultColorModel: Gray\n*ColorModel Gray/Gray: \"\"\n" + qtrip16,
         pair("QTRIP16", "Gray")},
        {"a default that is not listed gives no pair", "*DefaultColorModel: Gray\n" + qtrip16, {}},
        {"a partner that is itself 16-bit does not pair",
         qtrip16 + "*ColorModel QTRIP8/x: \"<</cupsBitsPerColor 16>>setpagedevice\"\n",
         {}},
        {"the 16-bit mark counts only after the colon",
         "*ColorModel Q16/cupsBitsPerColor 16: \"\"\n*ColorModel Q8/x: \"\"\n",
         {}},
        {"the mark is case-sensitive", "*ColorModel Q16/x: \"cupsbitspercolor 16\"\n*ColorModel Q8/x: \"\"\n", {}},
        {"switch and pair together", hiBitDepthOption + qtrip16 + "*ColorModel QTRIP8/8-bit: \"\"\n",
         PPDBitDepthOption{hiBitDepth, "QTRIP16", "QTRIP8"}},
        {"empty text", "", {}},
    };
    // The switch and the pair are found independently, so a text with both fills in all the parts,
    // and one without either gives std::nullopt.
    for (const Case& c : cases) EXPECT_EQ(parseBitDepthOption(c.text), c.expected) << c.name;
}

TEST(PPDMediaTypeParser, MapsChoicesToTranslations) {
    struct Case {
        const char* name;
        std::string text;
        MediaTypeNames expected;
    };
    // Unlike a color choice, a media type needs a slash and text on both sides of it, since a name
    // without a translation has nothing to show. Trimming includes the wide space U+3000. A
    // repeated keyword takes the later translation, so Matte ends up as "New".
    const std::vector<Case> cases{
        {"a translated choice",
         "*MediaType Matte/Matte Paper: \"<</MediaType(Matte)>>setpagedevice\"\n",
         {{"Matte", "Matte Paper"}}},
        {"without a slash or a colon the line is ignored",
         "*MediaType Matte: \"\"\n*MediaType Gloss/Glossy \"\"\n*MediaType Film/Film: \"\"\n",
         {{"Film", "Film"}}},
        {"both parts trimmed, wide spaces too; an empty part is ignored",
         "*MediaType \tVelvet /\u3000Velvet Fine Art\u3000: \"\"\n*MediaType /Nothing: \"\"\n*MediaType X/ : \"\"\n",
         {{"Velvet", "Velvet Fine Art"}}},
        {"a later line replaces an earlier one",
         "*MediaType Matte/Old: \"\"\n*MediaType Matte/New: \"\"\n",
         {{"Matte", "New"}}},
        {"other keywords", "*DefaultMediaType: Matte\n*MediaTypeX Matte/Matte Paper: \"\"\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseMediaTypeNames(c.text), c.expected) << c.name;
}

// Every line end a PPD may have gives the same facts; a CR LF file is not one long line.
TEST(PPDLineEnds, LineFeedCarriageReturnAndBothReadAlike) {
    // Holds something for each parser, plus an empty line. The curve-set option has no CloseUI,
    // yet the 16-bit option after it still has to be found.
    const std::string text =
        "*PPD-Adobe: \"4.3\"\n\n*DefaultColorModel: Gray\n*ColorModel Gray/Grayscale: \"\"\n"
        "*ColorModel QTCAL/Calibration: \"\"\n"
        "*ColorModel QTRIP16/16: \"<</cupsBitsPerColor 16>>setpagedevice\"\n"
        "*ColorModel QTRIP8/8: \"\"\n*OpenUI *PellorCurveSet/Curves: PickOne\n" +
        hiBitDepthOption + "*MediaType Matte/Matte Paper: \"\"\n";
    const PPDColorModes expectedModes = modes({}, "Gray", "QTCAL", true, {"Gray", "QTCAL", "QTRIP16", "QTRIP8"});
    // The default, Gray, is listed and could serve as the partner, but QTRIP8 is preferred because
    // it matches QTRIP16 by name.
    const PPDBitDepthOption expectedDepth{hiBitDepth, "QTRIP16", "QTRIP8"};
    // The last form turns each newline into a run of line ends, so empty lines appear between all
    // the others, even inside the option block. They must not end the block or add choices.
    for (const std::string end : {"\n", "\r\n", "\r", "\r\r\n\n"}) {
        const std::string converted = withLineEnds(text, end);
        EXPECT_EQ(parseColorModes(converted), expectedModes);
        EXPECT_EQ(parseBitDepthOption(converted), expectedDepth);
        EXPECT_EQ(parseMediaTypeNames(converted), (MediaTypeNames{{"Matte", "Matte Paper"}}));
    }
    // A line end without the last line's end, and NUL bytes inside lines, change nothing around them.
    EXPECT_EQ(parseMediaTypeNames("*MediaType Matte/Matte Paper: \"\""), (MediaTypeNames{{"Matte", "Matte Paper"}}));
    // The s suffix keeps the NUL bytes in the text. The one inside the first keyword stays part of
    // it, and the one in the last value does not stop D from being read, although that line has no
    // line end.
    EXPECT_EQ(parseMediaTypeNames("*MediaType A\0B/C: \"\"\r\n*MediaType D/E: \"\0\""s),
              (MediaTypeNames{{"A\0B"s, "C"}, {"D", "E"}}));
}
