/*
 * Keeps a text snapshot of the measurement and working data on disk, so that a crash report made
 * in a later launch can include it. The record functions update one shared State on a serial queue
 * and rewrite the whole file. loadPreviousSession has to run before the first record of a launch:
 * it takes over the text the last session left and removes the file, which a record would already
 * have overwritten. annotatedForCrash reads the header of such a text to tell its age and to
 * withhold data from an earlier session.
 */
#include "app/base/diagnostic_context.h"

#include "app/base/process_facts.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "shared/documents/app_support_paths.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <system_error>

using namespace documents;

namespace base {

namespace VLMDiagnosticContext {

namespace {

// Holds the parts of the next snapshot and the text left by the last session.
// previousSessionLoaded tells "not looked yet" from "looked and found nothing", which an empty
// previousSessionText alone cannot.
struct State {
    std::optional<std::string> measurementFileName;
    std::optional<std::string> rawMeasurementText;
    std::optional<std::string> workingDataLabel;
    std::optional<std::string> workingDataText;
    std::optional<std::string> previousSessionText;
    bool previousSessionLoaded = false;
};

// Touched only on queue().
State& state() {
    // Allocated once and not deleted, so code that still runs while the process exits finds it
    // alive.
    static State* const instance = new State();
    return *instance;
}

constexpr const char* previousSessionNote =
    "Left by the previous app session and read at this launch. A MetricKit report can come from an older "
    "session: compare its process ID with the Process ID below.";
constexpr const char* noContext = "(no diagnostic context captured)";

std::optional<std::filesystem::path> snapshotURL() {
    const auto folder = AppSupportPaths::appDirectory();
    if (!folder) return std::nullopt;
    return *folder / fileName;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += separator;
        out += lines[i];
    }
    return out;
}

// Stamp::parsing depends on this layout: the labels "Captured: ", "Process ID: " and "Process
// Started: " must match exactly, and the first empty line ends the header. Change both together.
std::string snapshotText(const State& s) {
    const auto start = processStartDate();
    std::string text;
    text += "==== Diagnostic Context Snapshot ====\n";
    text += "Captured: " + DateStamps::formatMillis(std::chrono::system_clock::now()) + "\n";
    text += "Process ID: " + platform::formatInteger(static_cast<long long>(::getpid())) + "\n";
    text += "Process Started: " + (start ? DateStamps::formatMillis(*start) : std::string("(unknown)")) + "\n";
    text += "Measurement File: " + s.measurementFileName.value_or("(none)") + "\n";
    text += "\n";
    text += "---- Raw Measurement Data (full dump) ----\n";
    text += s.rawMeasurementText.value_or("(none)") + "\n";
    text += "\n";
    text += "---- Working Data: " + s.workingDataLabel.value_or("(none)") + " ----\n";
    text += s.workingDataText.value_or("(none)") + "\n";
    return text;
}

// After every record. A write error is dropped: the in-memory state stays as it is.
void writeSnapshot(const State& s) {
    const auto url = snapshotURL();
    if (!url) return;
    platform::tryWriteFileAtomically(*url, snapshotText(s));
}

std::optional<std::string> readSnapshot() {
    const auto url = snapshotURL();
    if (!url) return std::nullopt;
    try {
        std::string text = platform::readFile(*url);
        // An empty or non-UTF-8 file counts as no snapshot, just like a missing one.
        if (text.empty() || !platform::isValidUTF8(text)) return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

bool isStale(const Stamp& stamp, std::optional<DateStamps::Date> crashedProcessStart,
             std::optional<std::int64_t> crashedProcessID) {
    // Different process IDs settle it at once. Equal ones do not, since the system reuses IDs, so
    // the times decide next: captured at 09:00 by a process ID whose crashed process started at
    // 10:00 is stale. With too few facts the snapshot counts as current.
    if (stamp.processID && crashedProcessID && *stamp.processID != *crashedProcessID) return true;
    if (stamp.captured && crashedProcessStart) return *stamp.captured < *crashedProcessStart;
    return false;
}

double secondsBetween(DateStamps::Date from, DateStamps::Date to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string part(long long value, const char* unit) {
    std::string out = platform::formatInteger(value) + " " + unit;
    if (value != 1) out += "s";
    return out;
}

}  // namespace

platform::SerialQueue& queue() {
    static platform::SerialQueue* const instance = new platform::SerialQueue(queueLabel);
    return *instance;
}

std::optional<DateStamps::Date> processStartDate() {
    static const std::optional<DateStamps::Date> start = ProcessFacts::processStartDate();
    // Looked up on the first call and kept, even when the lookup finds nothing, so later snapshots
    // repeat the same answer.
    return start;
}

Stamp Stamp::parsing(std::string_view text) {
    Stamp stamp;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // Stopping at the first empty line keeps measurement data further down from being read as
        // stamps.
        if (line.empty()) break;
        // Lines without a known label are kept too, such as the note that
        // previousSessionContextText puts in front, so the header can be repeated in full.
        stamp.headerLines.emplace_back(line);
        if (line.starts_with("Captured: ")) {
            const auto rest = line.substr(10);
            stamp.captured = DateStamps::parseMillis(rest);
            // A stamp without a zone is taken as local time.
            if (!stamp.captured) stamp.captured = DateStamps::parseLocalMillis(rest);
        } else if (line.starts_with("Process ID: ")) {
            const auto value = platform::parseInteger(line.substr(12));
            stamp.processID = value ? std::optional<std::int64_t>(*value) : std::nullopt;
        } else if (line.starts_with("Process Started: ")) {
            stamp.processStarted = DateStamps::parseMillis(line.substr(17));
        }
        if (end == text.size()) break;
        at = end + 1;
    }
    return stamp;
}

void recordMeasurementFile(const std::optional<std::string>& name,
                           const std::optional<std::vector<std::string>>& rawLines) {
    // Returns only after the state is updated and the write attempted, so a crash right after the
    // call can still find this data on disk.
    queue().sync([&] {
        State& s = state();
        s.measurementFileName = name;
        // No list prints as "(none)" in the snapshot, while an empty list leaves an empty text
        // there.
        s.rawMeasurementText = rawLines ? std::optional<std::string>(joinLines(*rawLines, "\n")) : std::nullopt;
        writeSnapshot(s);
    });
}

void recordWorkingData(const std::string& label, const std::optional<std::vector<CIELab>>& labValues) {
    // Formatting happens before entering the queue, so a long list does not hold up other work on
    // it.
    std::string text = labListText(labValues);
    queue().sync([&] {
        State& s = state();
        s.workingDataLabel = label;
        s.workingDataText = std::move(text);
        writeSnapshot(s);
    });
}

void recordWorkingData(const std::string& label, const std::optional<std::vector<std::vector<double>>>& channels) {
    std::string text = channelsText(channels);
    queue().sync([&] {
        // Uses the same label and text as the Lab overload, so the snapshot shows whichever was
        // recorded last.
        State& s = state();
        s.workingDataLabel = label;
        s.workingDataText = std::move(text);
        writeSnapshot(s);
    });
}

void loadPreviousSession() {
    queue().sync([] {
        State& s = state();
        if (s.previousSessionLoaded) return;
        // Set before reading, so a missing or unreadable file is not tried again later, when the
        // file could be this session's own.
        s.previousSessionLoaded = true;

        const auto text = readSnapshot();
        if (!text) return;
        const Stamp stamp = Stamp::parsing(*text);
        const auto ownStart = processStartDate();
        // An equal process ID may be a reused one, so the start times must agree as well. The
        // one-second margin absorbs the milliseconds cut off in the text. A match leaves the file
        // in place.
        if (stamp.processID && *stamp.processID == static_cast<std::int64_t>(::getpid()) && stamp.processStarted &&
            ownStart && std::fabs(secondsBetween(*stamp.processStarted, *ownStart)) < 1.0)
            return;  // written by this very process

        s.previousSessionText = *text;
        // Data recorded before this call is dropped together with the file, so the next snapshot
        // starts without it.
        s.measurementFileName.reset();
        s.rawMeasurementText.reset();
        s.workingDataLabel.reset();
        s.workingDataText.reset();
        if (const auto url = snapshotURL()) {
            std::error_code ignored;
            // Without the removal, a session that records nothing would leave the same old
            // snapshot for the next launch. A failed removal is ignored.
            std::filesystem::remove(*url, ignored);
        }
    });
}

std::optional<std::string> currentSnapshotText() {
    return queue().sync([] { return readSnapshot(); });
}

std::string previousSessionContextText() {
    return queue().sync([]() -> std::string {
        const State& s = state();
        if (s.previousSessionLoaded) {
            if (s.previousSessionText) return std::string(previousSessionNote) + "\n" + *s.previousSessionText;
            return noContext;
        }
        // Until loadPreviousSession has run, the file is read directly and returned without the
        // note.
        return readSnapshot().value_or(noContext);
    });
}

std::string annotatedForCrash(std::string_view contextText, std::optional<DateStamps::Date> crashTime,
                              std::optional<DateStamps::Date> crashedProcessStart,
                              std::optional<std::int64_t> crashedProcessID) {
    const Stamp stamp = Stamp::parsing(contextText);
    const bool stale = isStale(stamp, crashedProcessStart, crashedProcessID);
    std::vector<std::string> notes;

    // With all facts known the reasons read "written by process 100, the crashed process was 200,
    // started ...". Unknown ones are left out.
    if (stale) {
        std::vector<std::string> reasons;
        if (stamp.processID) reasons.push_back("written by process " + platform::formatInteger(*stamp.processID));
        if (crashedProcessID)
            reasons.push_back("the crashed process was " + platform::formatInteger(*crashedProcessID));
        if (crashedProcessStart) reasons.push_back("started " + DateStamps::formatSeconds(*crashedProcessStart));
        std::string note = "STALE: captured in an earlier session";
        if (!reasons.empty()) note += " (" + joinLines(reasons, ", ") + ")";
        note += ". Its data is left out below.";
        notes.push_back(std::move(note));
    }

    // Independent of the stale note: a snapshot can differ in process ID and also lack a readable
    // time, and then gets both notes.
    if (!stamp.captured) {
        notes.emplace_back("Could not read when this snapshot was captured, so it may be from an earlier session.");
    } else if (crashTime) {
        const double age = secondsBetween(*stamp.captured, *crashTime);
        const std::string suffix = " (crash at " + DateStamps::formatSeconds(*crashTime) + ")";
        // One second of slack allows for crash times in whole seconds: captured at 53.058 and
        // crashed at 53 gives −0.058, reported as an age of "0 seconds" and not as a clock change.
        if (age < -1) {
            notes.push_back("Captured " + durationText(-age) +
                            " after the recorded crash time; the clock may have changed" + suffix + ".");
        } else {
            notes.push_back("Age at crash: " + durationText(age) + suffix + ".");
        }
    }

    std::string result;
    if (!notes.empty()) result = joinLines(notes, "\n") + "\n";
    if (stale) {
        // The header still goes out, so a reader can see which session the withheld data belonged
        // to.
        result += joinLines(stamp.headerLines, "\n");
        result += "\n(data left out: captured in an earlier session)\n";
    } else {
        result += contextText;
    }
    return result;
}

std::string durationText(double seconds) {
    // The negated test also catches NaN, which must not reach the conversion to an integer below.
    if (!(seconds > 0)) return "0 seconds";
    const long long s = static_cast<long long>(std::floor(seconds));
    if (s < 60) return part(s, "second");
    // Shows the two largest units and drops the rest: 3725 seconds gives "1 hour 2 minutes", 90061
    // gives "1 day 1 hour".
    if (s < 3600) return part(s / 60, "minute") + " " + part(s % 60, "second");
    if (s < 86400) return part(s / 3600, "hour") + " " + part((s % 3600) / 60, "minute");
    return part(s / 86400, "day") + " " + part((s % 86400) / 3600, "hour");
}

std::string labListText(const std::optional<std::vector<CIELab>>& labValues) {
    if (!labValues || labValues->empty()) return "(none)";
    std::vector<std::string> lines;
    // Two extra lines for the count and the column headings.
    lines.reserve(labValues->size() + 2);
    lines.push_back("count = " + platform::formatInteger(static_cast<long long>(labValues->size())));
    lines.emplace_back("index\tL\ta\tb");
    for (std::size_t i = 0; i < labValues->size(); ++i) {
        const CIELab& lab = (*labValues)[i];
        lines.push_back(platform::formatInteger(static_cast<long long>(i)) + "\t" + platform::formatFixed(lab.L, 4) +
                        "\t" + platform::formatFixed(lab.a, 4) + "\t" + platform::formatFixed(lab.b, 4));
    }
    return joinLines(lines, "\n");
}

std::string channelsText(const std::optional<std::vector<std::vector<double>>>& channels) {
    if (!channels || channels->empty()) return "(none)";
    std::vector<std::string> lines;
    lines.push_back("channels = " + platform::formatInteger(static_cast<long long>(channels->size())));
    for (std::size_t i = 0; i < channels->size(); ++i) {
        const auto& values = (*channels)[i];
        // Channels are numbered from 0. An empty one keeps its heading, with count = 0, followed
        // by an empty line, so the numbering still matches the input.
        lines.push_back("channel " + platform::formatInteger(static_cast<long long>(i)) +
                        " (count = " + platform::formatInteger(static_cast<long long>(values.size())) + "):");
        std::string joined;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (k > 0) joined += ", ";
            joined += platform::formatFixed(values[k], 4);
        }
        lines.push_back(std::move(joined));
    }
    return joinLines(lines, "\n");
}

void resetForTesting() {
    // Clears memory only: the snapshot file and the remembered process start stay. Since the
    // loaded flag is reset as well, loadPreviousSession can then run again.
    queue().sync([] { state() = State(); });
}

}  // namespace VLMDiagnosticContext

}  // namespace base
