// Alerts, choice alerts and open/save panels go through one injectable Prompter: Qt dialogs in the
// application, scripted answers in tests. Core code asks the current prompter and never touches Qt.
#pragma once

#include <any>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

enum class AlertStyle { informational, warning, critical };

// A text field of an alert (a name to enter, a grid size): shown under the message, 300 × 24 points, the first
// one focused. An empty label shows the field alone.
struct AlertTextField {
    std::string label;
    std::string placeholder;
    std::string initialText;
};

struct AlertRequest {
    std::string title;                 // message text (bold first line)
    std::string message;               // informative text
    std::vector<std::string> buttons;  // first is the default; empty means one "OK"
    AlertStyle style = AlertStyle::informational;
    std::optional<std::string> suppressionText;  // e.g. "Don't show this again"
    std::optional<std::string> accessoryText;    // a text field shown under the message (read-only details)
    std::vector<AlertTextField> textFields;      // editable fields; their texts come back in the response
};

struct AlertResponse {
    // A constructor rather than an aggregate, so scripted answers stay {button, suppressed} without naming texts.
    AlertResponse(int button = 0, bool suppress = false, std::vector<std::string> typed = {})
        : buttonIndex(button), suppressed(suppress), texts(std::move(typed)) {}

    int buttonIndex = 0;  // index into buttons (0 for the single OK); -1 when dismissed
    bool suppressed = false;
    std::vector<std::string> texts;  // one per AlertRequest::textFields, as typed (whichever button was pressed)
};

struct OpenPanelRequest {
    std::string title;
    std::string message;
    std::vector<std::string> allowedExtensions;  // without dots; empty = any file
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::optional<std::filesystem::path> directory;
    std::string prompt;  // the default button's title; empty: the toolkit's own
};

struct SavePanelRequest {
    std::string title;
    std::string message;
    std::string suggestedName;
    std::vector<std::string> allowedExtensions;
    std::optional<std::filesystem::path> directory;
};

// One paragraph of a print-panel accessory's pane; the heading is set in bold.
struct PrintAccessoryParagraph {
    std::string text;
    bool heading = false;
    friend bool operator==(const PrintAccessoryParagraph&, const PrintAccessoryParagraph&) = default;
};

// One line of the print panel's summary: what is set, and to what.
struct PrintSummaryItem {
    std::string name;
    std::string description;
    friend bool operator==(const PrintSummaryItem&, const PrintSummaryItem&) = default;
};

// A pane an application adds to the print panel: its tab title, its paragraphs and its summary lines.
struct PrintAccessoryPane {
    std::string title;
    std::vector<PrintAccessoryParagraph> paragraphs;
    std::vector<PrintSummaryItem> summaryItems;
};

// The print panel: the printer, the copies and, as `showsPaperSize`, `showsOrientation` and `showsPreview`
// ask, the paper, the orientation and a preview of the page; a tab per accessory pane.
struct PrintPanelRequest {
    std::string ticket;  // the print ticket the panel starts from, in its encoded (JSON) form
    std::string jobTitle;
    std::string defaultButtonTitle = "Print";
    bool showsPaperSize = false;
    bool showsOrientation = false;
    bool showsPreview = false;
    bool windowModal = false;  // modal for the active window only; else for the whole application
    std::vector<PrintAccessoryPane> accessories;
    // What the preview draws, as the print layer hands it to the toolkit (empty: no preview).
    std::any pagePreview;
};

struct PrintPanelResponse {
    bool confirmed = false;
    std::optional<std::string> ticket;  // the confirmed ticket, encoded; absent: the request's ticket unchanged
};

class Prompter;

// The warning a save panel shows for a name it cannot use (see savedFileName): the problem as its text.
AlertRequest unusableFileNameAlert(const std::string& problem);

// An alert with a title, a message, its buttons (empty: one "OK") and a style, through the current prompter.
AlertResponse showAlert(std::string title, std::string message, std::vector<std::string> buttons = {},
                        AlertStyle style = AlertStyle::informational);

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual AlertResponse alert(const AlertRequest& request) = 0;
    // Chosen paths; empty when cancelled.
    virtual std::vector<std::filesystem::path> openPanel(const OpenPanelRequest& request) = 0;
    virtual std::optional<std::filesystem::path> savePanel(const SavePanelRequest& request) = 0;
    // The print panel; the default cancels (prompters that cannot show one).
    virtual PrintPanelResponse printPanel(const PrintPanelRequest& request);

    // The process's prompter. Before one is installed, a ScriptedPrompter-like default answers every alert
    // with its first button and cancels every panel.
    static Prompter& current();
    static void setCurrent(Prompter* prompter);  // nullptr restores the default
};

// Answers from a script, in order, and records every request. An unscripted alert takes button 0 and an
// unscripted panel is cancelled. A scripted save-panel name goes through savedFileName as a typed one would:
// it gets an allowed extension, or, when it cannot be used, the panel's warning is recorded and the panel
// counts as cancelled.
class ScriptedPrompter : public Prompter {
public:
    using Request = std::variant<AlertRequest, OpenPanelRequest, SavePanelRequest, PrintPanelRequest>;

    void pushAlertResponse(AlertResponse response);
    void pushOpenPanelResult(std::vector<std::filesystem::path> paths);
    void pushSavePanelResult(std::optional<std::filesystem::path> path);
    // An unscripted print panel is cancelled.
    void pushPrintPanelResponse(PrintPanelResponse response);

    AlertResponse alert(const AlertRequest& request) override;
    std::vector<std::filesystem::path> openPanel(const OpenPanelRequest& request) override;
    std::optional<std::filesystem::path> savePanel(const SavePanelRequest& request) override;
    PrintPanelResponse printPanel(const PrintPanelRequest& request) override;

    std::vector<Request> requests() const;
    std::vector<AlertRequest> alerts() const;

private:
    mutable std::mutex mutex_;
    std::deque<AlertResponse> alertResponses_;
    std::deque<std::vector<std::filesystem::path>> openResults_;
    std::deque<std::optional<std::filesystem::path>> saveResults_;
    std::deque<PrintPanelResponse> printResponses_;
    std::vector<Request> requests_;
};

// Installs a prompter for the lifetime of this object, then restores the previous one.
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& prompter);
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* previous_;
};

}  // namespace platform
