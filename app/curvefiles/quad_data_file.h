// QuadToneRIP .quad curve files: one transfer curve of 256 sixteen-bit values per ink of the printer.
//
// The text, line by line ("\n" separated, no carriage returns):
//   "## QuadToneRIP K,C,M,Y"            header: one of the known ink orders, joined by ","
//   "# any note"                        note lines (at most 251 are taken)
//   "# K Curve" + 256 value lines       one channel per ink of the header, in header order
//
// QuadDataFile is the in-memory form of one file: the reader (parse), the writer (quadText), the resolver
// that fits named curves to a known order or to a printer's inks, and the saving and installation through
// QuadToneRIP's installer tool. Objects belong to the main thread (they present alerts and panels).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace curvefiles {

// Where QuadToneRIP lives here. The driver has no Linux build of its own, so its fixed folders come from the
// platform roots (tests point them at temporary folders) and the rest from settings.
struct QuadToneRIPLocations {
    std::filesystem::path driverFolder;    // <roots Library/Printers>/QTR: the driver is installed when a folder
    std::filesystem::path curveFolders;    // <driverFolder>/quadtone: one curve folder per print queue
    std::filesystem::path installer;       // the roots' installer tool (<driverFolder>/bin/quadinstall)
    std::filesystem::path ppdFolder;       // the roots' CUPS PPD folder
    std::filesystem::path profilesFolder;  // setting "QuadToneRIPProfilesFolder"
    std::string downloadPage;              // setting "QuadToneRIPDownloadPage"
    std::chrono::milliseconds installerTimeout{std::chrono::seconds(120)};  // "QuadToneRIPInstallerTimeout" (s)

    static constexpr const char* profilesFolderKey = "QuadToneRIPProfilesFolder";
    static constexpr const char* downloadPageKey = "QuadToneRIPDownloadPage";
    static constexpr const char* installerTimeoutKey = "QuadToneRIPInstallerTimeout";
    static constexpr const char* defaultProfilesFolder = "/Applications/QuadToneRIP/Profiles";
    static constexpr const char* defaultDownloadPage = "https://www.quadtonerip.com/html/QTRdownload.html";

    // From the current roots and the standard settings.
    static QuadToneRIPLocations current();
};

class QuadDataFile {
public:
    using Curve = std::vector<double>;
    using Curves = std::vector<Curve>;

    // Why a set of curves cannot be written (or printed on a given printer). Nothing is written then.
    struct WriteProblem {
        enum class Case {
            missingCurves,
            shortCurve,
            inkWouldBeDropped,
            unknownInkList,
            inkNotOnPrinter,
            noInkChannels
        };
        Case kind = Case::noInkChannels;
        long long listed = 0;                  // missingCurves, inkWouldBeDropped
        long long found = 0;                   // missingCurves
        std::string channel;                   // shortCurve
        long long values = 0;                  // shortCurve
        long long curves = 0;                  // inkWouldBeDropped
        long long withInk = 0;                 // inkWouldBeDropped
        std::vector<std::string> names;        // unknownInkList
        std::vector<std::string> inks;         // inkNotOnPrinter
        std::vector<std::string> printerInks;  // inkNotOnPrinter

        static WriteProblem missingCurves(long long listed, long long found);
        static WriteProblem shortCurve(std::string channel, long long values);
        static WriteProblem inkWouldBeDropped(long long curves, long long listed, long long withInk);
        static WriteProblem unknownInkList(std::vector<std::string> names);
        static WriteProblem inkNotOnPrinter(std::vector<std::string> inks, std::vector<std::string> printerInks);
        static WriteProblem noInkChannels();

        std::string title() const;
        std::string message() const;
        std::string recoverySuggestion() const;
        friend bool operator==(const WriteProblem&, const WriteProblem&) = default;
    };

    // What the installer's output says about one curve.
    struct CurveInstallOutcome {
        enum class Case { skipped, stopped, installed, notListed };
        Case kind = Case::notListed;
        std::string reason;  // skipped and stopped only

        static CurveInstallOutcome skipped(std::string reason) { return {Case::skipped, std::move(reason)}; }
        static CurveInstallOutcome stopped(std::string reason) { return {Case::stopped, std::move(reason)}; }
        static CurveInstallOutcome installed() { return {Case::installed, {}}; }
        static CurveInstallOutcome notListed() { return {Case::notListed, {}}; }
        friend bool operator==(const CurveInstallOutcome&, const CurveInstallOutcome&) = default;
    };

    // The written text and how many values had to be capped (not a number, or 65536 and above).
    struct WrittenText {
        std::string text;
        std::size_t cappedCount = 0;
        friend bool operator==(const WrittenText&, const WrittenText&) = default;
    };
    using TextResult = std::variant<WrittenText, WriteProblem>;

    // An ink order to write and its channels in that order.
    struct ResolvedInkOrder {
        std::vector<std::string> inkOrder;
        Curves channels;
        friend bool operator==(const ResolvedInkOrder&, const ResolvedInkOrder&) = default;
    };
    using InkOrderResult = std::variant<ResolvedInkOrder, WriteProblem>;

    struct InstallerReport {
        std::vector<std::string> mismatchMessages;  // "Inks mismatch in <name>\n<details>\n"
        std::vector<std::string> confirmedNames;    // listed and not mismatched, in listed order
        friend bool operator==(const InstallerReport&, const InstallerReport&) = default;
    };

    // Posted on the default notification centre after a curve was installed; the object is the curve name
    // (std::string, without ".quad").
    static constexpr const char* didInstallQuadCurveNotification = "com.Rurizozovi.didInstallQuadCurve";
    static constexpr std::size_t curveLength = 256;
    static constexpr std::size_t maximumNoteLines = 251;
    static constexpr const char* headerPrefix = "## QuadToneRIP ";
    // Shown with every refused curve name.
    static constexpr const char* curveNameRuleText =
        "Curve names must be fewer than 40 characters, start with a letter, and only contain letters, numbers, "
        "underscores or dashes.";

    QuadDataFile();
    virtual ~QuadDataFile();
    QuadDataFile(const QuadDataFile&) = default;
    QuadDataFile& operator=(const QuadDataFile&) = default;

    // ---- stored state ----
    std::vector<std::string> rawQuadData;                 // the file's lines as the caller split them
    std::deque<std::string> quadCurveCopy;                // working copy; reading consumes it from the front
    std::string quadHeaders;                              // unused
    std::optional<std::string> quadNotes{std::string()};  // "# " removed; absent: the writer writes one empty line
    std::optional<Curves> inputQuadCurveArray;            // channels as read
    std::optional<Curves> outputQuadCurveArray;           // channels to write (the reader sets it to the input)
    int numInks = 0;
    bool isQuad = false;               // unused
    std::string fileName;              // display name, set by the caller
    std::vector<std::string> inkList;  // channel header lines as read, in channel order
    std::string printerInfo;           // the header line as read
    bool autoInstall = false;          // saving offers the curve folders and installs the saved curve
    std::function<void(const std::filesystem::path&)> onQuadSaved;  // after a save through the panel

    // ---- reading ----
    // True when the first line of rawQuadData is the header of a known ink order, exactly.
    virtual bool hasKnownHeader() const;
    // Inks of the matched order (0 without a known header).
    virtual int headerInkCount() const;
    // Consumes the header and note lines of quadCurveCopy, sets quadNotes, returns the header line. None when
    // the file ends among the notes (no channel follows).
    virtual std::optional<std::string> readNotes();
    // Consumes one channel (header line + 256 values) and appends its header line to inkList. None when fewer
    // than 257 lines are left or the first value is not a number; later non-numbers read as 0.
    virtual std::optional<Curve> readChannel();
    virtual std::optional<Curves> readChannels();
    // Reads the lines (callers pass rawQuadData). A file without a known header is left unread; a truncated
    // file is rejected as a whole: every field keeps its value and the curve arrays stay as they were.
    virtual void parse(const std::vector<std::string>& lines);
    // Convenience for text already decoded: rawQuadData = quadLines(text), then parse(rawQuadData).
    void parseText(std::string_view text);

    // ---- writing ----
    // The .quad text for `channels` with this object's header line, notes and channel header lines, or the
    // problem that stops it. Changes nothing; logs the number of capped values when there are any.
    virtual TextResult quadText(const Curves& channels) const;

    // ---- saving and installing (main thread) ----
    // Asks for a file name, writes the text there (atomically) and, for a file in a printer's curve folder
    // with autoInstall set, installs it. Every failure ends in one alert.
    // The panel is titled `panelTitle` (what is saved) and shows the curve-name rule.
    virtual void saveWithPanel(const std::string& text, const std::optional<std::string>& suggestedName = {},
                               const std::string& panelTitle = {});
    // Writes name + ".quad" for `curves` into a printer's curve folder and installs it; the file's path when
    // the curve was installed.
    virtual std::optional<std::filesystem::path> install(const Curves& curves, const std::string& name,
                                                         const std::filesystem::path& folder);

    // ---- static helpers ----
    // The eight ink orders a .quad header may name, in the order they are tried (shared with chrome profiles).
    static const std::vector<std::vector<std::string>>& knownInkOrders();
    // K, C, M, Y, LC, LM, LK, LLK.
    static const std::vector<std::string>& defaultInkOrder();
    // Text with every "\r" removed, split at "\n" (a final "\n" gives a final empty line).
    static std::vector<std::string> quadLines(std::string_view text);
    // Display name of a channel from its header line: "# LLK curve" -> "LLK"; a line with nothing left is kept.
    static std::string channelName(std::string_view header);
    // The inks of any "## QuadToneRIP" line; extra blanks before the list and text after it are allowed.
    static std::optional<std::vector<std::string>> inkOrder(std::string_view headerLine);
    // A value as written: not a number and negatives 0, 65535 and above 65535, else truncated toward zero.
    static std::uint16_t quadValue(double value);
    // At least one value converts to non-zero.
    static bool hasInk(const Curve& channel);
    // "# " + ink + " Curve" for each ink.
    static std::vector<std::string> channelHeaders(const std::vector<std::string>& inkOrder);
    // Which order and channels to write for curves named by channel header lines, optionally for a printer's
    // ink list.
    static InkOrderResult resolveInkOrder(const std::vector<std::string>& headers, const Curves& curves,
                                          const std::optional<std::vector<std::string>>& printerInks);
    // One warning alert for the problem; from another thread it is queued to the main thread.
    static void presentWriteProblem(const WriteProblem& problem);

    // ---- QuadToneRIP ----
    // Letters, digits, "_" and "-", starting with a letter, at most 39 characters.
    static bool isValidCurveName(std::string_view name);
    // A name that passes the curve-name rule made from any name: each character the rule does not allow becomes
    // "_", a name that does not start with a letter gets "Curve_" before it, and it is cut to 39 characters.
    static std::string validCurveName(std::string_view name);
    // The printer name with every "Quad" removed.
    static std::string modelForPrinter(std::string_view printer);
    // The ink list of a print queue's PPD (read as ISO Latin 1); none for an unreadable PPD or a printer name
    // that is not one plain file name.
    static std::optional<std::vector<std::string>> ppdInks(std::string_view printer);
    // The ink list of the first "*%Inks" line of a PPD text: 4 to 10 names, or an alias.
    static std::optional<std::vector<std::string>> ppdInkList(std::string_view ppdText);
    static bool isQuadToneRIPInstalled();
    // Runs the installer for a model and returns what it printed (UTF-8; invalid bytes replaced). A tool that
    // cannot be started gives the reason as its output.
    static std::string runInstaller(const std::string& model);
    static InstallerReport installerReport(const std::vector<std::string>& lines);
    static CurveInstallOutcome installOutcome(const std::string& name, std::string_view output);
    // Installs the curves of a printer's folder and reports in one alert; true when the named curve (without
    // a name: every listed curve, at least one) was installed.
    static bool installCurves(const std::string& printer, const std::optional<std::string>& curveName);
};

}  // namespace curvefiles
