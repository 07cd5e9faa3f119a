/*
 * Gives the commands their shared surroundings: arguments, output, dates, usage text and a few
 * helpers. A CommandContext is built from the raw arguments, and commands then take options and
 * flags out of it until just positional arguments remain. The ways to end early, fail, failFor and
 * emitForPlugin, write their text first and then throw an ExitRequest carrying the status, so
 * control leaves the command at once. Dates go through the context's clock, which lets a caller
 * decide what day it is.
 */
#include "helper/cli/front_end.h"

#include "helper/ledger/adobe_camera_raw.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/numbers.h"
#include "platform/text.h"


#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <ostream>
#include <system_error>

using namespace ledger;

namespace cli {

namespace {

// Joins the lines with line feeds between them and none at the end; the caller that prints the
// text adds the last one.
std::string buildUsage() {
    const std::string pointsDefault = platform::formatInteger(AdobeCameraRaw::maxControlPoints);
    const std::string_view lines[] = {
        "pellor-lr — Lightroom closed-loop linearization helper",
        "",
        "  pellor-lr preset <file.pdx> [options]",
        "      Turn a saved process file into a Lightroom develop preset.",
        "      --out <folder>     where to write it (default: beside the .pdx)",
        "      --name <name>      preset name shown in Lightroom (default: from the file)",
        "      --group <group>    preset group in the panel (default: PellorDN)",
        "",  // line 8, the control-point limit, is built below
        "      --install          write into Lightroom's user presets folder instead",
        "      --condition <code> record the curve against a condition in the ledger",
        "",
        "  pellor-lr probe <folder>",
        "      Write everything the Phase 0 curve experiment needs: the probe presets,",
        "      a stepped ramp to apply them to, and instructions.",
        "",
        "  pellor-lr read-ramp <rendered.tif> [--out values.txt] [--bands 256]",
        "      Read the values back out of a rendered probe ramp, so the export can go",
        "      straight into `identify` without anybody picking pixels by hand.",
        "",
        "  pellor-lr identify <probe-name> <rendered.txt>",
        "      Score the interpolation models against a real Lightroom render.",
        "      <rendered.txt> holds one number per line: the value that came back for",
        "      each of the 256 input levels, in 0-255 or 0-65535.",
        "",
        "  pellor-lr chart <condition-code> [options]",
        "      Write a calibration chart for a condition: the sheet, its patch map, the",
        "      develop preset to print it through, and instructions.",
        "      --out <folder>     where to write them (default: the current folder)",
        "      --verify           the small verification wedge instead",
        "      --cell-pixels <n>  size of one cell (default 50)",
        "      --dpi <n>          resolution written into the file (default 180)",
        "",
        "  pellor-lr measure <chart-export> <measurement-file> [options]",
        "      Solve the next correction from a measured sheet.",
        "      --aim lightness|density   what the print should do (default lightness)",
        "      --out <folder>            where to write the new preset",
        "      --install                 write it into Lightroom's presets folder",
        "      --points <n>              control-point limit",
        "",
        "  pellor-lr import <file.pdx> [options]",
        "      The plugin's conversion: one PellorDN process file in, three presets",
        "      out — the print correction (inversion composed in for a negative",
        "      process), its matching soft proof, and the standing uncorrected",
        "      negative, which rides along so the plain inversion is always there.",
        "      --install        write into Lightroom's presets folder",
        "      --out <folder>   write somewhere else instead",
        "      --name <base>    base name for the preset pair (default: the process",
        "                       name, minus any measurement-file suffix)",
        "      --inspect        read and convert but WRITE NOTHING — report what would",
        "                       be installed. The import dialog's first pass.",
        "",
        "  pellor-lr negative-preset [--install] [--out <folder>]",
        "      Install the uncorrected negative: a straight inversion with no",
        "      correction curve, tied to no process file. Flip is separate and manual",
        "      (Photo > Flip Horizontal) — Lightroom keeps flip outside develop",
        "      settings, so no preset can flip a photo.",
        "",
        "  pellor-lr capture-preset [--install]",
        "      Install the pinned raw rendering for photographed step-wedge targets.",
        "",
        "  pellor-lr proof <file.pdx> [--install] [--out <folder>] [--name <name>]",
        "      Turn a process file's measured ramps into a soft-proof preset: black and",
        "      white conversion plus three channel curves that recolor the image with",
        "      the process's real paper white, maximum black and ink color — the same",
        "      blend PellorDN shows, as a preset.",
        "",
        "  pellor-lr verify <chart-export> <measurement-file>",
        "      Score a measured verification wedge PASS / WARN / FAIL against the",
        "      tolerances for its process. Exits non-zero for anything but a pass.",
        "",
        "  pellor-lr preflight",
        "      Report whether the helper, the ledger and Lightroom's preset folder are",
        "      all where they should be. Used by the plugin before it offers anything.",
        "",
        "  pellor-lr condition --name <name> [settings]",
        "      Record a print condition and report its code.",
        "      Lightroom side:  --lightroom --process-version --template --resolution",
        "                       --bit-depth --color-management --driver-preset",
        "      Physical side:   --printer --ink --film --process --paper --chemistry",
        "                       --exposure-source --exposure-time",
        "      --negative       the process prints from a film negative; the first",
        "                       chart's tone curve is then the pure inversion",
        "",
        "  pellor-lr history [<code>]",
        "      With no code, list the conditions on record. With one, show the curve",
        "      history for that condition.",
        "",
        "  Any command that touches the ledger takes --ledger <path> to use a database",
        "  other than the default. Adding --plugin to any command emits one key=value",
        "  pair per line instead of prose — the format the Lightroom plugin reads.",
    };
    // Points at the empty placeholder in the list above. Adding or removing a line before it means
    // changing this index too, otherwise the limit would overwrite another line and the
    // placeholder would show as a blank.
    constexpr std::size_t pointsLine = 7;  // line 8, counted from 0
    std::string text;
    for (std::size_t index = 0; index < std::size(lines); ++index) {
        if (index > 0) text += '\n';
        if (index == pointsLine) {
            text += "      --points <n>       control-point limit (default: " + pointsDefault + ")";
        } else {
            text += lines[index];
        }
    }
    return text;
}

// The width counts digits only and the sign comes on top: 5 at width 2 gives "05", -5 gives "-05",
// and 123 stays "123" because nothing is cut.
std::string zeroPadded(long long value, std::size_t width) {
    std::string digits = platform::formatInteger(value < 0 ? -value : value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for callers.
const std::string& usage() {
    static const std::string text = buildUsage();
    return text;
}

// MARK: - Context

CommandContext::CommandContext(std::vector<std::string> argv, std::ostream& out, std::ostream& err)
    : home(platform::homeDirectory()), clock([] { return std::chrono::system_clock::now(); }), out_(&out), err_(&err) {
    // The first entry is the program's path and the rest become the arguments. An entirely empty
    // list leaves both members empty instead of reading past the start.
    if (!argv.empty()) {
        programPath = std::move(argv.front());
        arguments.assign(std::make_move_iterator(argv.begin() + 1), std::make_move_iterator(argv.end()));
    }
    std::error_code error;
    // The overload with an error code does not throw when the current folder cannot be determined;
    // cwd is then an empty path.
    cwd = std::filesystem::current_path(error);
}

// Finds the first occurrence of the name and takes it out together with its value. From "K7 --dpi
// 240", asking for "dpi" returns "240" and leaves "K7". A repeated option stays behind in the
// arguments, and an absent one gives an empty result.
std::optional<std::string> CommandContext::option(std::string_view name) {
    const std::string spelled = "--" + std::string(name);
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it != spelled) continue;
        // fail throws, so the lines below can count on a following argument. That argument is
        // taken as the value whatever it looks like, even if it starts with two dashes.
        if (std::next(it) == arguments.end()) fail(spelled + " needs a value");
        // Moved out before the erase, which destroys both entries and invalidates the iterator.
        std::string value = std::move(*std::next(it));
        arguments.erase(it, it + 2);
        return value;
    }
    return std::nullopt;
}

// Removes the first match only, so that it is not later mistaken for a positional argument.
bool CommandContext::flag(std::string_view name) {
    const std::string spelled = "--" + std::string(name);
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (*it == spelled) {
            arguments.erase(it);
            return true;
        }
    }
    return false;
}

void CommandContext::say(std::string_view text) const {
    out() << text << '\n';
}

// Flushes before throwing, so the message is out even before runProgram flushes the streams.
// Leaving by exception rather than exiting the process lets the caller's locals, such as an open
// ledger, be destroyed on the way.
void CommandContext::fail(std::string_view message) const {
    err() << "error: " << message << '\n';
    err().flush();
    throw ExitRequest(1);
}

// For the plug-in, a failure is a report on standard output with status 0, so the outcome has to
// be read from the report and not from the exit status.
void CommandContext::failFor(bool plugin, std::string_view message) const {
    // Does not return, so the report below is written for the plug-in alone.
    if (!plugin) fail(message);
    out() << PluginReport::failure(message) << '\n';
    throw ExitRequest(0);
}

// Ends the command as well as reporting: nothing after this call runs, so any work still to be
// done has to come before it.
void CommandContext::emitForPlugin(const PluginReport::Report& report) const {
    out() << PluginReport::encode(report) << '\n';
    throw ExitRequest(0);
}

// Reads the context's clock, unlike the free function today, which asks the system clock directly.
// Commands that should follow a replaced clock need this one.
std::string CommandContext::today() const {
    return localDay(clock());
}

// MARK: - Small helpers

std::string localDay(std::chrono::system_clock::time_point moment) {
    // localtime_r is not required to look at $TZ again; tzset makes a changed zone count.
    ::tzset();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm parts{};
    // A moment that cannot be converted gives an empty string rather than a made-up date.
    if (!::localtime_r(&seconds, &parts)) return {};
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions; the day already starts
    // at 1. A tm of 124, 2 and 5 becomes "2024-03-05".
    return zeroPadded(parts.tm_year + 1900LL, 4) + "-" + zeroPadded(parts.tm_mon + 1LL, 2) + "-" +
           zeroPadded(parts.tm_mday, 2);
}

std::string today() {
    return localDay(std::chrono::system_clock::now());
}

// Fills each line with as many words as fit, measured in user-perceived characters. At width 10,
// "one two three" gives "one two" (7), because adding a space and "three" would make 13. Text that
// is empty or all spaces gives no lines.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t lineLength = 0;
    std::size_t start = 0;
    // The last word sets start one past the text's size, which ends the loop. Text ending in a
    // space makes one more pass with an empty word, which is skipped.
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        // Runs of spaces yield empty words, so they collapse into the single space added between
        // words.
        if (word.empty()) continue;
        const std::size_t wordLength = platform::graphemeCount(word);
        if (line.empty()) {
            // Taken without a width check: a word longer than the width gets a line to itself and
            // is not split.
            line = word;
            lineLength = wordLength;
        } else if (lineLength + 1 + wordLength <= width) {
            line += ' ';
            line += word;
            lineLength += 1 + wordLength;
        } else {
            lines.push_back(std::move(line));
            // Assigning anew is what makes the string usable again after it was moved into the
            // list.
            line = word;
            lineLength = wordLength;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Tries the candidates in their listed order and takes the first that can be read, naming it after
// the file without its extension, so "sRGB.icc" is reported as "sRGB". Only file errors move on to
// the next candidate; any other exception reaches the caller.
std::optional<EmbeddableProfile> embeddableSRGBProfile() {
    for (const auto& candidate : platform::Roots::current().sRGBProfileCandidates) {
        try {
            return EmbeddableProfile{platform::readFile(candidate), candidate.stem().string()};
        } catch (const platform::FileError&) {
            // Missing or unreadable: try the next one.
        }
    }
    // No readable candidate is an ordinary result, which the chart command answers by writing an
    // untagged file.
    return std::nullopt;
}

}  // namespace cli
