// Stand-ins for the commands that are not built yet. Each reads the options its command will read, in the
// same order, so a missing option value already ends as it will, and then says that the command is not
// available. A command's own source file replaces its stand-in here.
#include "helper/cli/commands.h"

#include <initializer_list>

namespace cli {

namespace {

struct OptionRead {
    std::string_view name;
    bool takesValue;
};

constexpr bool value = true;
constexpr bool flag = false;

void notAvailableYet(CommandContext& context, std::string_view word, std::initializer_list<OptionRead> options) {
    for (const OptionRead& read : options) {
        if (read.takesValue) {
            (void)context.option(read.name);
        } else {
            (void)context.flag(read.name);
        }
    }
    context.fail(std::string(word) + " is not available yet");
}

}  // namespace

void runPreset(CommandContext& context) {
    notAvailableYet(context, "preset",
                    {{"out", value},
                     {"name", value},
                     {"group", value},
                     {"points", value},
                     {"install", flag},
                     {"condition", value},
                     {"ledger", value}});
}

void runProbe(CommandContext& context) {
    notAvailableYet(context, "probe", {});
}

void runIdentify(CommandContext& context) {
    notAvailableYet(context, "identify", {{"baseline", value}});
}

void runChart(CommandContext& context) {
    notAvailableYet(context, "chart",
                    {{"out", value}, {"cell-pixels", value}, {"dpi", value}, {"verify", flag}, {"ledger", value}});
}

void runProof(CommandContext& context) {
    notAvailableYet(context, "proof", {{"plugin", flag}, {"install", flag}, {"out", value}, {"name", value}});
}

void runImport(CommandContext& context) {
    notAvailableYet(
        context, "import",
        {{"plugin", flag}, {"install", flag}, {"inspect", flag}, {"out", value}, {"points", value}, {"name", value}});
}

void runCapturePreset(CommandContext& context) {
    notAvailableYet(context, "capture-preset", {{"plugin", flag}, {"install", flag}, {"out", value}});
}

void runNegativePreset(CommandContext& context) {
    notAvailableYet(context, "negative-preset", {{"plugin", flag}, {"install", flag}, {"out", value}});
}

void runMeasure(CommandContext& context) {
    notAvailableYet(
        context, "measure",
        {{"plugin", flag}, {"aim", value}, {"out", value}, {"install", flag}, {"points", value}, {"ledger", value}});
}

void runVerify(CommandContext& context) {
    notAvailableYet(context, "verify", {{"plugin", flag}, {"ledger", value}});
}

void runPreflight(CommandContext& context) {
    notAvailableYet(context, "preflight", {{"plugin", flag}, {"ledger", value}});
}

void runReadRamp(CommandContext& context) {
    notAvailableYet(context, "read-ramp", {{"bands", value}, {"out", value}});
}

void runCondition(CommandContext& context) {
    notAvailableYet(context, "condition",
                    {{"name", value},
                     {"lightroom", value},
                     {"process-version", value},
                     {"template", value},
                     {"resolution", value},
                     {"bit-depth", value},
                     {"color-management", value},
                     {"driver-preset", value},
                     {"printer", value},
                     {"ink", value},
                     {"film", value},
                     {"process", value},
                     {"paper", value},
                     {"chemistry", value},
                     {"exposure-source", value},
                     {"exposure-time", value},
                     {"negative", flag},
                     {"ledger", value}});
}

void runHistory(CommandContext& context) {
    notAvailableYet(context, "history", {{"ledger", value}});
}

}  // namespace cli
