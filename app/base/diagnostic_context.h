// A snapshot of the input data the application is working on, kept in diagnostic-context.txt in the
// application folder. Every record rewrites the whole file before the caller goes on, so after a crash the
// file shows what the process was holding when it died. The next launch puts it into the crash report (with
// notes on its age and on whether it belongs to the crashed process), then takes it over into memory as the
// previous session's context and deletes it.
//
// The state is process-wide and touched only on the context's serial queue; every operation below that
// touches it enters the queue synchronously (from the queue itself it runs inline). annotatedForCrash and
// Stamp::parsing only read their arguments.
#pragma once

#include "app/base/date_stamps.h"
#include "platform/serial_queue.h"
#include "shared/documents/cielab.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

namespace VLMDiagnosticContext {

inline constexpr const char* queueLabel = "com.Rurizozovi.DerovevAzevud.VLMDiagnosticContext";
inline constexpr const char* fileName = "diagnostic-context.txt";

// What a snapshot's header says about when and by whom it was written.
struct Stamp {
    std::optional<DateStamps::Date> captured;
    std::optional<std::int64_t> processID;
    std::optional<DateStamps::Date> processStarted;
    std::vector<std::string> headerLines;  // every line before the first empty one

    // Reads the header: the lines up to the first empty line. Unreadable values stay none.
    static Stamp parsing(std::string_view text);
};

platform::SerialQueue& queue();

// Sets the measurement file and its raw lines (joined by line feeds; none for a none list); keeps the
// working data; rewrites the snapshot.
void recordMeasurementFile(const std::optional<std::string>& name,
                           const std::optional<std::vector<std::string>>& rawLines);
// Sets the working data to a Lab list; keeps the measurement file; rewrites the snapshot.
void recordWorkingData(const std::string& label, const std::optional<std::vector<documents::CIELab>>& labValues);
// Sets the working data to per-channel values; keeps the measurement file; rewrites the snapshot.
void recordWorkingData(const std::string& label, const std::optional<std::vector<std::vector<double>>>& channels);

// Takes over a snapshot left by an earlier session, once per process: keeps its text as the previous
// session's context, clears the in-memory records and deletes the file. A snapshot written by this very
// process stays where it is.
void loadPreviousSession();

// The snapshot file's text as it is now; none when the folder cannot be resolved, the file cannot be read
// as UTF-8, or it is empty.
std::optional<std::string> currentSnapshotText();

// The context a report about an arbitrary earlier crash attaches: after the take-over, the previous
// session's snapshot behind a warning line (or "(no diagnostic context captured)"); before it, the file as
// it is now.
std::string previousSessionContextText();

// The snapshot prepared for a crash report: notes on staleness and age, then either the whole snapshot or
// (when it was written by another process than the crashed one) only its header.
std::string annotatedForCrash(std::string_view contextText, std::optional<DateStamps::Date> crashTime,
                              std::optional<DateStamps::Date> crashedProcessStart,
                              std::optional<std::int64_t> crashedProcessID);

// This process's start, computed once.
std::optional<DateStamps::Date> processStartDate();

// "0 seconds", "1 minute 30 seconds", "2 hours 5 minutes", "3 days 1 hour".
std::string durationText(double seconds);

// Text forms of the working data.
std::string labListText(const std::optional<std::vector<documents::CIELab>>& labValues);
std::string channelsText(const std::optional<std::vector<std::vector<double>>>& channels);

// Back to the start values (tests): no records, no previous session, take-over not yet run.
void resetForTesting();

}  // namespace VLMDiagnosticContext

}  // namespace base
