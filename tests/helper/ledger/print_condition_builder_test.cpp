// The builder fixes which settings a condition records and in which order, and so its code.
#include "helper/ledger/print_condition_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ledger;

namespace {

// Reduces a condition to its field keys in recorded order, so that one comparison covers both
// presence and order.
std::vector<std::string> keys(const PrintCondition& condition) {
    std::vector<std::string> result;
    for (const auto& field : condition.fields()) result.push_back(field.key);
    return result;
}

// Does the same for the required slots that were left empty. They are reported beside the
// condition and do not stop it from being built.
std::vector<std::string> missingKeys(const PrintConditionBuilder::Result& result) {
    std::vector<std::string> keys;
    for (const auto& missing : result.missing) keys.emplace_back(missing.key);
    return keys;
}

// The builder starts with process version 11.0 already filled in, and that default takes part in
// the code. Changing it would give a different code to each condition that relies on it.
TEST(PrintConditionBuilder, ANewBuilderRecordsOnlyTheProcessVersion) {
    const auto result = PrintConditionBuilder().build("Anything");
    ASSERT_EQ(result.condition.fields().size(), 1u);
    const auto& only = result.condition.fields().front();
    EXPECT_EQ(only.key, "processVersion");
    EXPECT_EQ(only.label, "Process version");
    EXPECT_EQ(only.value, "11.0");
    EXPECT_EQ(only.source, PrintCondition::FieldSource::machineRead);
    EXPECT_EQ(result.condition.name(), "Anything");
    // The order is that of the required slots, which differs from field order: process comes first
    // here, while among the fields it comes after the printer.
    EXPECT_EQ(missingKeys(result), (std::vector<std::string>{"process", "printer", "filmStock", "driverPreset"}));
    // A condition made directly from the single field processVersion=11.0 has the same code, so
    // the builder adds nothing hidden to the identity.
    EXPECT_EQ(result.condition.code(), "1GPXKFPG");
}

TEST(PrintConditionBuilder, EverySlotBecomesItsFieldInSlotOrder) {
    PrintConditionBuilder builder;
    // Filled back to front: the order of the fields must not follow.
    builder.exposureTime = "t";
    builder.exposureSource = "s";
    builder.chemistry = "c";
    builder.paper = "p";
    builder.process = "pr";
    builder.filmStock = "f";
    builder.ink = "i";
    builder.printer = "pt";
    // Some slots are recorded under a shorter key than their member name: this one becomes
    // driverPreset, printTemplateName becomes printTemplate and correctionPresetIdentity becomes
    // correctionPreset. The key goes into the code, so a renamed key changes codes as much as a
    // changed value does.
    builder.driverPresetName = "d";
    builder.printColorManagement = "cm";
    builder.printBitDepth = "16";
    builder.printResolution = "720";
    builder.printTemplateName = "tpl";
    builder.correctionPresetIdentity = "cp";
    builder.chartIdentity = "ch";
    builder.processVersion = "15.4";
    builder.lightroomVersion = "13.1";
    const auto result = builder.build("Full");

    struct Expected {
        const char* key;
        const char* label;
        PrintCondition::FieldSource source;
    };
    using S = PrintCondition::FieldSource;
    // The first four entries count as read by software and the other thirteen as declared by the
    // user, which is where the counts 4 and 13 below come from.
    const std::vector<Expected> expected = {
        {"lightroomVersion", "Lightroom version", S::machineRead},
        {"processVersion", "Process version", S::machineRead},
        {"chartIdentity", "Chart file", S::machineRead},
        {"correctionPreset", "Correction preset", S::machineRead},
        {"printTemplate", "Print template", S::userDeclared},
        {"printResolution", "Print resolution", S::userDeclared},
        {"printBitDepth", "Print bit depth", S::userDeclared},
        {"printColorManagement", "Color management", S::userDeclared},
        {"driverPreset", "Driver preset", S::userDeclared},
        {"printer", "Printer", S::userDeclared},
        {"ink", "Ink", S::userDeclared},
        {"filmStock", "Film", S::userDeclared},
        {"process", "Process", S::userDeclared},
        {"paper", "Paper", S::userDeclared},
        {"chemistry", "Chemistry", S::userDeclared},
        {"exposureSource", "Exposure source", S::userDeclared},
        {"exposureTime", "Exposure time", S::userDeclared},
    };
    const auto& fields = result.condition.fields();
    // Stops the test on a length mismatch, because the loop indexes both lists together.
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fields[i].key, expected[i].key);
        EXPECT_EQ(fields[i].label, expected[i].label);
        EXPECT_EQ(fields[i].source, expected[i].source) << expected[i].key;
    }
    EXPECT_TRUE(result.missing.empty());
    EXPECT_EQ(result.condition.verifiability(), (PrintCondition::Verifiability{4, 13}));
}

TEST(PrintConditionBuilder, PrinterAndProcessGiveTheDocumentedCode) {
    PrintConditionBuilder builder;
    builder.process = "platinum";
    builder.printer = "Studio 1";
    const auto result = builder.build("Platinum on Arches");
    // The process was assigned before the printer, yet the printer is recorded first. The code
    // depends on this: the same three settings in another order hash to another code.
    EXPECT_EQ(keys(result.condition), (std::vector<std::string>{"processVersion", "printer", "process"}));
    EXPECT_EQ(result.condition.code(), "MVXGHWNE");
    EXPECT_EQ(missingKeys(result), (std::vector<std::string>{"filmStock", "driverPreset"}));
    // Index 1 is driverPreset, once process and printer have dropped out of the list.
    EXPECT_EQ(result.missing[1].why, "the driver settings are the largest single variable in the printing path");

    // Spaces around a value are part of what was declared.
    builder.printer = " Studio 1";
    EXPECT_EQ(builder.build("x").condition.code(), "W4CXPE2N");
    EXPECT_EQ(builder.build("x").condition.fields()[1].value, " Studio 1");
}

TEST(PrintConditionBuilder, BlankValuesAreNotRecorded) {
    // Blank covers more than ASCII: the last two entries are a no-break space with an em space,
    // and a line separator. A blank processVersion also removes the default 11.0, so the condition
    // ends up with no fields at all, and a blank printer still counts as missing.
    for (const std::string blank : {"", "   ", "\n\t", "\u00A0\u2003", "\u2028"}) {
        PrintConditionBuilder builder;
        builder.processVersion = blank;
        builder.printer = blank;
        builder.driverPresetName = blank;
        const auto result = builder.build("Blank");
        // PrintToString escapes the value, since the plain text would be invisible in a failure
        // message.
        EXPECT_TRUE(result.condition.fields().empty()) << testing::PrintToString(blank);
        EXPECT_EQ(missingKeys(result), (std::vector<std::string>{"process", "printer", "filmStock", "driverPreset"}));
    }
    // Zero-width space is not white space: it is recorded.
    PrintConditionBuilder builder;
    builder.ink = "\u200B";
    EXPECT_EQ(keys(builder.build("z").condition), (std::vector<std::string>{"processVersion", "ink"}));
}

TEST(PrintConditionBuilder, RequiredSlotsExplainThemselves) {
    // The reasons are text shown to a user, so they are pinned word for word. The sequence matches
    // the one in which build reports missing slots.
    const auto& required = PrintConditionBuilder::requiredSlots();
    ASSERT_EQ(required.size(), 4u);
    EXPECT_EQ(required[0].key, "process");
    EXPECT_EQ(required[0].why, "the alt-process being printed decides the tolerances the loop is judged against");
    EXPECT_EQ(required[1].why, "a correction linearizes one printer; another printer is another condition");
    EXPECT_EQ(required[2].why, "film carries its own density range, and a new batch is a new condition");
}

}  // namespace
