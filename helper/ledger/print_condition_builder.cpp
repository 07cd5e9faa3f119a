/*
 * Turns loosely filled-in settings into an ordered field list plus a list of what is absent. The
 * build step walks a fixed table pairing each slot with its key, label and source, copies the
 * non-blank ones, then checks the collected keys against the required ones. The slots are only
 * read, so a builder can be adjusted and built again.
 */
#include "helper/ledger/print_condition_builder.h"

#include "helper/ledger/adobe_camera_raw.h"
#include "platform/text.h"

#include <algorithm>

namespace ledger {

const std::vector<PrintConditionBuilder::RequiredSlot>& PrintConditionBuilder::requiredSlots() {
    // Each key must be spelled as in the table inside build, because the match is on text: a key
    // with no counterpart there would be reported missing every time. The views point at string
    // literals, so copies handed out in a Result stay valid.
    static const std::vector<RequiredSlot> slots = {
        {"process", "the alt-process being printed decides the tolerances the loop is judged against"},
        {"printer", "a correction linearizes one printer; another printer is another condition"},
        {"filmStock", "film carries its own density range, and a new batch is a new condition"},
        {"driverPreset", "the driver settings are the largest single variable in the printing path"},
    };
    return slots;
}

PrintConditionBuilder::PrintConditionBuilder() : processVersion(AdobeCameraRaw::defaultProcessVersion) {}

PrintConditionBuilder::Result PrintConditionBuilder::build(const std::string& name) const {
    using Source = PrintCondition::FieldSource;
    struct Slot {
        const std::optional<std::string>& value;
        std::string_view key;
        std::string_view label;
        Source source;
    };
    // Wraps the plain string so that it can sit in the table beside the optional slots; blank text
    // still drops the field.
    const std::optional<std::string> processVersionSlot = processVersion;
    // Row order becomes field order, and so the order of the lines that are hashed. Moving a row
    // or renaming a key changes the code for unchanged settings; rewording a label does not.
    const Slot slots[] = {
        {lightroomVersion, "lightroomVersion", "Lightroom version", Source::machineRead},
        {processVersionSlot, "processVersion", "Process version", Source::machineRead},
        {chartIdentity, "chartIdentity", "Chart file", Source::machineRead},
        {correctionPresetIdentity, "correctionPreset", "Correction preset", Source::machineRead},
        {printTemplateName, "printTemplate", "Print template", Source::userDeclared},
        {printResolution, "printResolution", "Print resolution", Source::userDeclared},
        {printBitDepth, "printBitDepth", "Print bit depth", Source::userDeclared},
        {printColorManagement, "printColorManagement", "Color management", Source::userDeclared},
        {driverPresetName, "driverPreset", "Driver preset", Source::userDeclared},
        {printer, "printer", "Printer", Source::userDeclared},
        {ink, "ink", "Ink", Source::userDeclared},
        {filmStock, "filmStock", "Film", Source::userDeclared},
        {process, "process", "Process", Source::userDeclared},
        {paper, "paper", "Paper", Source::userDeclared},
        {chemistry, "chemistry", "Chemistry", Source::userDeclared},
        {exposureSource, "exposureSource", "Exposure source", Source::userDeclared},
        {exposureTime, "exposureTime", "Exposure time", Source::userDeclared},
    };

    std::vector<PrintCondition::Field> fields;
    for (const Slot& slot : slots) {
        if (!slot.value || platform::trimWhitespaceAndNewlines(*slot.value).empty()) continue;
        // The value is recorded untrimmed: spaces the user typed are part of what was declared.
        fields.push_back({std::string(slot.key), std::string(slot.label), *slot.value, slot.source});
    }

    std::vector<RequiredSlot> missing;
    for (const RequiredSlot& required : requiredSlots()) {
        // Searches the collected fields, not the slots, so a printer entered as two spaces counts
        // as missing.
        const bool present = std::any_of(fields.begin(), fields.end(),
                                         [&](const PrintCondition::Field& field) { return field.key == required.key; });
        if (!present) missing.push_back(required);
    }
    return {PrintCondition(name, std::move(fields)), std::move(missing)};
}

}  // namespace ledger
