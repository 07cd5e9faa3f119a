#include "helper/cli/ledger_opening.h"

#include "helper/ledger/ledger_location.h"

#include <chrono>
#include <exception>

namespace cli {

CurveLedger openLedger(CommandContext& context) {
    const std::optional<std::string> given = context.option("ledger");
    const std::string path = given ? *given : LedgerLocation::defaultLedgerPath(context.home).string();
    const CommandContext::Clock clock = context.clock;
    const CurveLedger::Clock seconds = [clock] {
        return std::chrono::duration<double>(clock().time_since_epoch()).count();
    };
    try {
        return CurveLedger(path, seconds);
    } catch (const std::exception& error) {
        context.fail("could not open the ledger at " + path + ": " + error.what());
    }
}

}  // namespace cli
