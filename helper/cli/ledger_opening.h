// How every ledger-touching command opens the curve ledger (at the --ledger path, else at the default file), and
// how it records rows together with the files they name.
#pragma once

#include "helper/cli/front_end.h"
#include "helper/ledger/curve_ledger.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Takes "--ledger <path>" out of the arguments (a missing path ends the program as every missing option value
// does), opens and migrates the ledger with the context's clock, and returns it. A ledger that cannot be opened
// or migrated ends the program with "error: could not open the ledger at <path>: <why>", status 1, whether or
// not the command is answering the plug-in.
ledger::CurveLedger openLedger(CommandContext& context);

// The reason to print for a failed ledger operation: for a ledger another program kept locked past the busy
// time-out, a sentence saying so and what to do; otherwise the error's own text.
std::string ledgerErrorText(const std::exception& error);

// The sentence a failed command adds when the rows it was recording have been taken back.
inline constexpr std::string_view nothingRecorded = "Nothing was recorded in the ledger.";

// A command's ledger rows together with the files they name, as one ledger transaction: the rows commit only when
// `body` returns, so a file that cannot be written leaves the ledger exactly as it was. The body names the step it
// is at by setting `step` to the words that step's failure message starts with, and fails by throwing a
// std::exception (never through the context): the command then ends with "error: " + step + the error's text +
// a sentence saying that nothing was recorded, status 1.
void recordAllOrNothing(CommandContext& context, ledger::CurveLedger& ledger,
                        const std::function<void(std::string& step)>& body);

}  // namespace cli
