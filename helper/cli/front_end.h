// What every pellor-lr command shares: its run context (arguments, streams, folders, clock), the ways a
// command ends, option parsing, the usage text, the quiet-standard-output wrapper, and small prose helpers.
//
// A command never calls exit(): fail, failFor and emitForPlugin throw ExitRequest, which runProgram catches
// after flushing the streams. That keeps every command runnable in-process, with its output captured.
#pragma once

#include "helper/cli/plugin_report.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The program's version, reported by preflight.
inline constexpr std::string_view toolVersion = "0.1";

// Shown by the preset texts that concern flipping a negative for printing.
inline constexpr std::string_view flipIsManual =
    "Flip is a separate manual step: Photo > Flip Horizontal. Lightroom keeps flip outside develop settings, "
    "so no preset can flip or unflip a photo — and a flip stays with the photo when presets change, so "
    "flip back when you return to proofing.";
inline constexpr std::string_view flipIsManualShort =
    "Flip for printing by hand: Photo > Flip Horizontal — no preset can flip.";

// The usage text, without a newline after its last line.
const std::string& usage();

// Ends the program with a status. Deliberately not a std::exception, so that a command's
// `catch (const std::exception&)` around its own work never swallows it; never catch (...) without rethrowing.
class ExitRequest {
public:
    explicit ExitRequest(int status) : status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

// Everything a command reads from its process. The program fills it from argv and the real streams; tests
// fill it with string streams, a fixed clock and temporary folders.
class CommandContext {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // `argv` as the process got it: the program path first, then the arguments.
    CommandContext(std::vector<std::string> argv, std::ostream& out, std::ostream& err);

    // The program path as started (argv[0]; empty when the process got none). Preflight reports it.
    std::string programPath;
    // The arguments without the program path; after dispatch also without the command word. option and
    // flag remove what they consume, so what is left are the command's positional arguments, in order.
    std::vector<std::string> arguments;
    std::filesystem::path home;  // the user's home folder
    std::filesystem::path cwd;   // the working folder at start
    Clock clock;                 // the current time

    std::ostream& out() const { return *out_; }
    std::ostream& err() const { return *err_; }

    // Pulls "--name <value>" out of the arguments: the first exact "--name" and the argument after it,
    // whatever that holds. None when "--name" does not occur. When "--name" is the last argument the
    // program ends with "error: --name needs a value" (status 1), in plug-in mode too.
    std::optional<std::string> option(std::string_view name);
    // Pulls the first exact "--name" out of the arguments; false when there is none.
    bool flag(std::string_view name);

    // Prints the text and a newline on standard output.
    void say(std::string_view text) const;
    // "error: " + message on standard error, status 1.
    [[noreturn]] void fail(std::string_view message) const;
    // In plug-in mode the failure report on standard output, status 0; otherwise as fail.
    [[noreturn]] void failFor(bool plugin, std::string_view message) const;
    // The encoded report on standard output, status 0.
    [[noreturn]] void emitForPlugin(const PluginReport::Report& report) const;

    // Runs `body` and returns what it returns. When it throws a std::exception, the command ends as fail would,
    // with `failure` followed by the exception's text; an ExitRequest passes on untouched.
    template <typename Body>
    decltype(auto) attempt(std::string_view failure, Body&& body) const {
        return attemptFor(false, failure, std::forward<Body>(body));
    }
    // The same, ending as failFor(plugin, ...) would.
    template <typename Body>
    decltype(auto) attemptFor(bool plugin, std::string_view failure, Body&& body) const {
        try {
            return std::forward<Body>(body)();
        } catch (const std::exception& error) {
            failFor(plugin, std::string(failure) + error.what());
        }
    }

    // The context's current date, "yyyy-MM-dd" in the local time zone.
    std::string today() const;

private:
    std::ostream* out_;
    std::ostream* err_;
};

// Runs a lookup that gives an optional record. A lookup that throws a std::exception gives none: a record that
// cannot be read counts as one that is not there.
template <typename Lookup>
auto lookUp(Lookup&& lookup) -> decltype(lookup()) {
    try {
        return std::forward<Lookup>(lookup)();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The date of a moment as "yyyy-MM-dd" in the local time zone ($TZ is read afresh on every call).
std::string localDay(std::chrono::system_clock::time_point moment);
// The current date as "yyyy-MM-dd" in the local time zone.
std::string today();

// Greedy word wrap at spaces only (line breaks stay inside words), lengths counted in user-perceived
// characters. A word longer than the width stands alone on its line, unbroken.
std::vector<std::string> wrapped(std::string_view text, std::size_t width = 76);

// The system sRGB profile for embedding in chart and probe TIFF files: the first candidate of the roots
// object that can be read, with its file name without the extension.
struct EmbeddableProfile {
    std::string data;
    std::string name;
};
std::optional<EmbeddableProfile> embeddableSRGBProfile();

}  // namespace cli
