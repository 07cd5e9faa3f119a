// `preflight`: whether this program can do its work here. It names the version and the path it was started
// from, opens the curve ledger, and looks for Lightroom's user presets folder. The plug-in runs it before it
// offers anything; a person gets the same in five lines.
#include "helper/cli/commands.h"
#include "helper/ledger/adobe_camera_raw.h"
#include "helper/ledger/curve_ledger.h"
#include "helper/ledger/ledger_location.h"
#include "platform/numbers.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

using namespace ledger;

namespace cli {

void runPreflight(CommandContext& context) {
    const bool plugin = context.flag("plugin");
    // Read here rather than through the common opening, so that the path can be reported when opening fails.
    const std::optional<std::string> ledgerOption = context.option("ledger");
    const std::string ledgerPath =
        ledgerOption ? *ledgerOption : LedgerLocation::defaultLedgerPath(context.home).string();

    using PluginReport::Key;
    PluginReport::Report report{
        {Key::status, "ok"},
        {Key::helperVersion, std::string(toolVersion)},
        {Key::helperPath, context.programPath.empty() ? std::string("pellor-lr") : context.programPath},
        {Key::ledgerPath, ledgerPath},
    };

    // Links are followed: a link whose target is gone is no folder to install into.
    const std::filesystem::path presetsFolder = AdobeCameraRaw::userPresetsFolder(context.home);
    std::error_code ignored;
    const bool presetsFolderExists = std::filesystem::exists(presetsFolder, ignored);
    report[Key::presetFolderExists] = presetsFolderExists ? "true" : "false";
    report[Key::presetFolderPath] = presetsFolder.string();

    const CommandContext::Clock clock = context.clock;
    const CurveLedger::Clock seconds = [clock] {
        return std::chrono::duration<double>(clock().time_since_epoch()).count();
    };
    try {
        CurveLedger ledger(ledgerPath, seconds);
        const std::size_t count = ledger.allConditions().size();
        std::string summary = "Helper " + std::string(toolVersion) + " is working. " +
                              platform::formatInteger(static_cast<long long>(count)) + " condition" +
                              (count == 1 ? "" : "s") + " on record. ";
        summary += presetsFolderExists ? "Lightroom's preset folder was found."
                                       : "Lightroom's preset folder was NOT found at " + presetsFolder.string() +
                                             " \u2014 presets cannot be installed until Camera Raw has been run at "
                                             "least once.";
        report[Key::report] = summary;
    } catch (const std::exception& error) {
        report[Key::status] = "error";
        report[Key::error] = "The curve ledger at " + ledgerPath + " could not be opened: " + error.what();
    }

    if (plugin) context.emitForPlugin(report);

    context.say("pellor-lr " + std::string(toolVersion));
    context.say("  ledger         " + ledgerPath);
    context.say("  preset folder  " + presetsFolder.string() + (presetsFolderExists ? " (found)" : " (NOT FOUND)"));
    context.say("");
    const bool ok = report[Key::status] == "ok";
    context.say(ok ? report[Key::report] : report[Key::error]);
    if (!ok) throw ExitRequest(1);
}

}  // namespace cli
