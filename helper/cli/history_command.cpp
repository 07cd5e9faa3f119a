// `history`: the conditions on record, or, given a code, one condition with the whole history of its curve
// versions and the footer its next chart will carry.
#include "helper/cli/commands.h"
#include "helper/cli/condition_report.h"
#include "helper/cli/ledger_opening.h"
#include "platform/numbers.h"

#include <exception>
#include <optional>

using namespace ledger;

namespace cli {

namespace {

std::string_view originText(CurveStateRecord::Origin origin) {
    switch (origin) {
        case CurveStateRecord::Origin::identity:
            return "started from no correction";
        case CurveStateRecord::Origin::imported:
            return "brought in from outside the loop — never measured under this condition";
        case CurveStateRecord::Origin::refined:
            return "solved from a measured chart";
    }
    return "";
}

// A condition's code, name and the version of its latest curve, as listed.
struct ListedCondition {
    std::string code;
    std::string name;
    std::string curve;
};

void listConditions(CommandContext& context, CurveLedger& ledger) {
    std::vector<ListedCondition> listed;
    try {
        // The whole listing is one statement: one snapshot of the ledger, each condition beside its latest
        // state. An unreadable state is shown as no curve; the list itself is still worth having.
        for (CurveLedger::ConditionWithLatestState& entry : ledger.allConditionsWithLatestStates()) {
            const std::string curve = entry.latestVersion && !entry.latestUnreadable
                                          ? "curve v" + platform::formatInteger(*entry.latestVersion)
                                          : "no curve yet";
            listed.push_back({std::move(entry.condition.code), std::move(entry.condition.name), curve});
        }
    } catch (const std::exception& error) {
        context.fail("could not read the ledger: " + ledgerErrorText(error));
    }
    if (listed.empty()) {
        context.say("nothing on record yet. Start with: pellor-lr condition --name \"…\"");
        return;
    }
    const auto count = static_cast<long long>(listed.size());
    context.say(platform::formatInteger(count) + " condition" + (count == 1 ? "" : "s") + " on record:");
    context.say("");
    for (const ListedCondition& row : listed) context.say("  " + row.code + "  " + paddedOrCut(row.name, 32) + " " + row.curve);
}

void showCondition(CommandContext& context, CurveLedger& ledger, const std::string& typed) {
    CurveLedger::FooterLookup found;
    try {
        found = ledger.lookup(typed);
    } catch (const std::exception& error) {
        context.fail("could not read the ledger: " + ledgerErrorText(error));
    }
    switch (found.kind) {
        case CurveLedger::FooterLookup::Kind::unreadable:
            context.fail("\"" + typed + "\" is not " + platform::formatInteger(ConditionCode::length) +
                         " characters, so it is not a condition code");
        case CurveLedger::FooterLookup::Kind::unknown:
            context.fail("no condition with code " + found.code + " is on record on this machine");
        case CurveLedger::FooterLookup::Kind::known:
            break;
    }

    const ConditionRecord& record = *found.condition;
    context.say("condition " + record.code + " — " + record.name);
    context.say("");
    for (const auto& field : record.condition.fields()) context.say(fieldLine(field));
    context.say("");
    if (!found.latest) {
        context.say("no curve history yet.");
        return;
    }

    std::vector<CurveStateRecord> states;
    try {
        states = ledger.lineage(found.latest->id);
    } catch (const std::exception&) {
        states.clear();  // a damaged ancestor leaves the history empty, not the command failed
    }
    context.say("curve history, oldest first:");
    context.say("");
    for (const CurveStateRecord& state : states) {
        context.say("  v" + platform::formatInteger(state.version) + "  " +
                    platform::formatInteger(static_cast<long long>(state.points.count())) + " control points  " +
                    std::string(originText(state.origin)));
        if (state.note && !state.note->empty()) context.say("        " + *state.note);
    }
    context.say("");
    context.say("  chart footer for the next print:");
    context.say("    " + record.condition.footer(found.latest->version, context.today()));
}

}  // namespace

void runHistory(CommandContext& context) {
    CurveLedger ledger = openLedger(context);
    if (context.arguments.empty()) {
        listConditions(context, ledger);
    } else {
        showCondition(context, ledger, context.arguments.front());
    }
}

}  // namespace cli
