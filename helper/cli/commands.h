// The fourteen command words of pellor-lr and the program's start-up: usage, help and dispatch.
#pragma once

#include "helper/cli/front_end.h"

#include <array>
#include <string_view>

namespace cli {

// A command's entry. It reads its options and positional arguments from the context, ends through
// fail/failFor/emitForPlugin when it fails or reports to the plug-in, and returning means success.
using CommandEntry = void (*)(CommandContext&);

void runPreset(CommandContext& context);
void runProbe(CommandContext& context);
void runIdentify(CommandContext& context);
void runChart(CommandContext& context);
void runProof(CommandContext& context);
void runImport(CommandContext& context);
void runCapturePreset(CommandContext& context);
void runNegativePreset(CommandContext& context);
void runMeasure(CommandContext& context);
void runVerify(CommandContext& context);
void runPreflight(CommandContext& context);
void runReadRamp(CommandContext& context);
void runCondition(CommandContext& context);
void runHistory(CommandContext& context);

struct Command {
    std::string_view word;
    CommandEntry entry;
};

// The command words in the order in which they are tested; matching is exact and case-sensitive.
const std::array<Command, 14>& commandTable();

// The program from its arguments to its exit status: takes the command word off the arguments and runs its
// command; "-h", "--help" and "help" print the usage (status 0); a missing or unknown word prints the usage
// (status 2). An ExitRequest ends the run with its status once the streams are flushed. Any other exception
// that escapes a command ends it with "error: " and its text on standard error, status 1.
int runProgram(CommandContext& context);

}  // namespace cli
