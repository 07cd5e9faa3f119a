// What the print-queue worker needs from the world outside the store: sending a rendered sheet to the
// printer, the CUPS job listing, the colour-matching settings of a ticket, and keeping the machine awake while
// the queue runs. Each is an interface with its production form here; tests put fakes in their place.
#pragma once

#include "app/sheet/sheet_enumerations.h"
#include "platform/imaging/image.h"
#include "platform/printing/print_submission.h"
#include "platform/printing/print_ticket.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// ----- sending a sheet -----

struct SheetSpoolRequest {
    std::shared_ptr<const imaging::Image> sheet;  // the whole page at the paper size
    printing::PrintTicket ticket;                 // margins 0, scale 1, centred, clipped
    std::string title;                            // the job's display name
    sheet::PixelColorMode pixelColorMode = sheet::PixelColorMode::grayGamma22;
};

// Why a sheet did not reach the print server: what happened, the sentence for the user and its short cause.
struct SpoolFailure {
    // A failure on this side (the page was not built or not sent), told by its sentence alone.
    SpoolFailure(std::string message) : message(std::move(message)) {}  // NOLINT: a text is such a failure
    SpoolFailure(printing::SubmitFailure kind, std::string message, std::string detail)
        : kind(kind), message(std::move(message)), detail(std::move(detail)) {}

    printing::SubmitFailure kind = printing::SubmitFailure::notSent;
    std::string message;
    std::string detail;  // the server and its error, what broke the connection, or the server's own text
};

// Sends one rendered sheet as one page. Runs on the worker's queue, never on the main thread.
class SheetSpooler {
public:
    virtual ~SheetSpooler() = default;
    // Nothing when the whole page reached the print server; otherwise why it did not.
    virtual std::optional<SpoolFailure> spool(const SheetSpoolRequest& request) = 0;
};

// One PDF page at the ticket's paper size carrying the sheet at its own bit depth: the sheet's print view (the
// unmanaged one for device-RGB sheets) drawn by a print operation without panels, on the calling thread. The
// page is built completely in a page folder first (a page that cannot be built never reaches the server), then
// sent as a single Print-Job request (printing::sendPdfJob). The server makes a job only once the whole document has
// arrived, so a process killed while sending leaves no job behind (a Create-Job whose document never arrives would stay
// listed for many minutes). A page the server took but did not confirm is found on the queue by its submission token.
// Application-managed sheets are tagged sRGB (their values are final); unmanaged sheets go as device values.
class CupsSheetSpooler : public SheetSpooler {
public:
    CupsSheetSpooler() = default;
    // With limits of its own instead of the process-wide ones.
    explicit CupsSheetSpooler(printing::SubmitLimits limits) : limits_(limits) {}
    std::optional<SpoolFailure> spool(const SheetSpoolRequest& request) override;

    // Where the sheet goes on the page as the user sees it (the whole page), origin top-left, in points.
    static printing::PointRect pageRect(const printing::PrintTicket& ticket);

private:
    std::optional<printing::SubmitLimits> limits_;
};

// ----- the CUPS job listing -----

// The identifiers "lpstat -o" lists: the first word of each non-empty line, when it contains "-".
std::set<std::string> parseJobListing(std::string_view output);

// Lists the print server's unfinished jobs.
class PrinterJobLister {
public:
    virtual ~PrinterJobLister() = default;
    // Empty when the listing cannot be taken.
    virtual std::set<std::string> printerJobIDs() = 0;
};

// Runs `<lpstat> -o` with an argument list (no shell). A tool that cannot start, does not finish within the
// time limit (it is then killed) or prints text that is not UTF-8 gives an empty listing.
class LpstatJobLister : public PrinterJobLister {
public:
    explicit LpstatJobLister(std::filesystem::path lpstat = "/usr/bin/lpstat",
                             std::chrono::milliseconds timeout = std::chrono::seconds(10))
        : lpstat_(std::move(lpstat)), timeout_(timeout) {}
    std::set<std::string> printerJobIDs() override;

private:
    std::filesystem::path lpstat_;
    std::chrono::milliseconds timeout_;
};

// ----- colour matching -----

// Writes the ticket's colour-matching mode for its printer's driver (the media presets' rule).
class ColorMatchingPolicy {
public:
    virtual ~ColorMatchingPolicy() = default;
    virtual void applyColorMatchingMode(printing::PrintTicket& ticket, bool applicationManaged,
                                        bool monochrome) const = 0;
};

// ----- staying awake -----

// Held while the queue runs; ending it (destroying it) lets the machine idle-sleep again.
class IdleSleepActivity {
public:
    virtual ~IdleSleepActivity() = default;
};

class IdleSleepInhibitor {
public:
    virtual ~IdleSleepInhibitor() = default;
    virtual std::unique_ptr<IdleSleepActivity> begin(const std::string& reason) = 0;
};

// Holds `systemd-inhibit --what=idle --mode=block … cat` with a pipe as cat's input; closing the pipe ends
// both. Without the tool (or when it cannot take the inhibitor, e.g. with no system bus) nothing is held.
class SystemdIdleSleepInhibitor : public IdleSleepInhibitor {
public:
    explicit SystemdIdleSleepInhibitor(std::filesystem::path tool = "systemd-inhibit") : tool_(std::move(tool)) {}
    std::unique_ptr<IdleSleepActivity> begin(const std::string& reason) override;

private:
    std::filesystem::path tool_;
};
