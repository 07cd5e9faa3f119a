// Collects a print condition's settings one slot at a time and turns them into a PrintCondition with a fixed
// field order, whatever order the slots were filled in, so the same settings always give the same code. It
// also names the settings a condition should not lack, and why each one matters.
#pragma once

#include "helper/ledger/print_condition.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledger {

struct PrintConditionBuilder {
    struct RequiredSlot {
        std::string_view key;
        std::string_view why;

        friend bool operator==(const RequiredSlot&, const RequiredSlot&) = default;
    };

    struct Result {
        PrintCondition condition;
        std::vector<RequiredSlot> missing;
    };

    // The four settings every condition should record, in the order they are reported missing.
    static const std::vector<RequiredSlot>& requiredSlots();

    // Slots in field order. Every slot is optional except the process version, which starts at the raw
    // converter's default.
    std::optional<std::string> lightroomVersion;
    std::string processVersion;
    std::optional<std::string> chartIdentity;
    std::optional<std::string> correctionPresetIdentity;
    std::optional<std::string> printTemplateName;
    std::optional<std::string> printResolution;
    std::optional<std::string> printBitDepth;
    std::optional<std::string> printColorManagement;
    std::optional<std::string> driverPresetName;
    std::optional<std::string> printer;
    std::optional<std::string> ink;
    std::optional<std::string> filmStock;
    std::optional<std::string> process;
    std::optional<std::string> paper;
    std::optional<std::string> chemistry;
    std::optional<std::string> exposureSource;
    std::optional<std::string> exposureTime;

    PrintConditionBuilder();

    // A field per slot whose value is not blank (white space and line breaks do not count), with the value
    // exactly as given; the name as given. Missing required settings are listed, never refused.
    Result build(const std::string& name) const;
};

}  // namespace ledger
