/*
 * Opens the curve ledger for a command and runs its writes as one transaction, turning exceptions
 * into the command's closing error message. openLedger and recordAllOrNothing both pass what they
 * catch through ledgerErrorText, so a locked database reads the same from either.
 */
#include "helper/cli/ledger_opening.h"

#include "helper/ledger/ledger_location.h"
#include "shared/documents/pellor_database.h"

#include <chrono>
#include <exception>

using namespace documents;
using namespace ledger;

namespace cli {

CurveLedger openLedger(CommandContext& context) {
    const std::optional<std::string> given = context.option("ledger");
    const std::string path = given ? *given : LedgerLocation::defaultLedgerPath(context.home).string();
    const CommandContext::Clock clock = context.clock;
    // The clock is captured by value, so the ledger's time source does not refer back to the
    // context.
    const CurveLedger::Clock seconds = [clock] {
        return std::chrono::duration<double>(clock().time_since_epoch()).count();
    };
    try {
        return CurveLedger(path, seconds);
    } catch (const std::exception& error) {
        context.fail("could not open the ledger at " + path + ": " + ledgerErrorText(error));
    }
}

std::string ledgerErrorText(const std::exception& error) {
    const auto* database = dynamic_cast<const PellorDatabaseError*>(&error);
    if (database && (database->message() == "database is locked" || database->message() == "database is busy")) {
        return "another program is writing to the ledger and kept it locked for more than 5 seconds. Try again "
               "when it has finished.";
    }
    return error.what();
}

void recordAllOrNothing(CommandContext& context, CurveLedger& ledger,
                        const std::function<void(std::string& step)>& body) {
    std::string step;
    try {
        // The body updates step by reference as it goes, so after a throw it still holds the words
        // for the step that failed.
        ledger.allOrNothing([&] { body(step); });
    } catch (const std::exception& error) {
        std::string message = step + ledgerErrorText(error);
        // Adds a full stop only where the error text lacks one, so the closing sentence follows
        // cleanly.
        message += message.ends_with('.') ? " " : ". ";
        context.fail(message + std::string(nothingRecorded));
    }
}

}  // namespace cli
