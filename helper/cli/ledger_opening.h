// How every ledger-touching command opens the curve ledger: at the --ledger path, else at the default file.
#pragma once

#include "helper/cli/front_end.h"
#include "helper/ledger/curve_ledger.h"

#include <exception>
#include <string>

namespace cli {

// Takes "--ledger <path>" out of the arguments (a missing path ends the program as every missing option value
// does), opens and migrates the ledger with the context's clock, and returns it. A ledger that cannot be opened
// or migrated ends the program with "error: could not open the ledger at <path>: <why>", status 1, whether or
// not the command is answering the plug-in.
CurveLedger openLedger(CommandContext& context);

// The reason to print for a failed ledger operation: for a ledger another program kept locked past the busy
// time-out, a sentence saying so and what to do; otherwise the error's own text.
std::string ledgerErrorText(const std::exception& error);

}  // namespace cli
