/*
 * Turns an argument list into one command call and one exit status. dispatch takes off the leading
 * word and looks it up in the table; the command then consumes the remaining arguments from the
 * same context. Success is a plain return and failure an exception, and runProgram maps both to a
 * status, flushing output last.
 */
#include "helper/cli/commands.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <ostream>

namespace cli {

namespace {

constexpr int usageStatus = 2;

// The context may write to streams other than the standard ones, so both kinds are flushed, and
// C's stdout along with them.
void flushStreams(const CommandContext& context) {
    context.out().flush();
    context.err().flush();
    std::cout.flush();
    std::fflush(stdout);
}

int dispatch(CommandContext& context) {
    if (context.arguments.empty()) {
        context.out() << usage() << '\n';
        return usageStatus;
    }
    const std::string word = context.arguments.front();
    // Removed so that a command finds its own first positional argument at the front.
    context.arguments.erase(context.arguments.begin());

    for (const Command& command : commandTable()) {
        if (command.word == word) {
            command.entry(context);
            return 0;
        }
    }
    context.out() << usage() << '\n';
    // The help words are not in the table, so they arrive here like unknown ones and differ just
    // in status.
    return word == "-h" || word == "--help" || word == "help" ? 0 : usageStatus;
}

}  // namespace

const std::array<Command, 14>& commandTable() {
    static constexpr std::array<Command, 14> table = {{
        {"preset", runPreset},
        {"probe", runProbe},
        {"identify", runIdentify},
        {"chart", runChart},
        {"proof", runProof},
        {"import", runImport},
        {"capture-preset", runCapturePreset},
        {"negative-preset", runNegativePreset},
        {"measure", runMeasure},
        {"verify", runVerify},
        {"preflight", runPreflight},
        {"read-ramp", runReadRamp},
        {"condition", runCondition},
        {"history", runHistory},
    }};
    return table;
}

int runProgram(CommandContext& context) {
    int status = 0;
    try {
        status = dispatch(context);
    } catch (const ExitRequest& exit) {
        status = exit.status();
    } catch (const std::exception& error) {
        // A command's own failures end through fail; this is the last guard, so the user still sees a reason.
        context.err() << "error: " << error.what() << '\n';
        status = 1;
    }
    flushStreams(context);
    return status;
}

}  // namespace cli
