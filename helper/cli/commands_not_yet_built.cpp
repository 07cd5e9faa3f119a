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

void runVerify(CommandContext& context) {
    notAvailableYet(context, "verify", {{"plugin", flag}, {"ledger", value}});
}

void runPreflight(CommandContext& context) {
    notAvailableYet(context, "preflight", {{"plugin", flag}, {"ledger", value}});
}

}  // namespace cli
