/*
 * Questions to the user go through one process-wide pointer to a prompter, with a built-in
 * fallback that takes the first button and cancels panels while none is installed. The pointer
 * does not own its target, so whoever installs a prompter must keep it alive until it is replaced.
 * The scripted prompter answers from one queue per kind of request and logs what it was asked, all
 * under one mutex.
 */
#include "platform/prompter.h"

#include "platform/save_names.h"

#include <atomic>
#include <utility>

namespace platform {

namespace {

// Answers like an unscripted ScriptedPrompter without keeping the requests.
class DefaultPrompter : public Prompter {
public:
    AlertResponse alert(const AlertRequest&) override { return {}; }
    std::vector<std::filesystem::path> openPanel(const OpenPanelRequest&) override { return {}; }
    std::optional<std::filesystem::path> savePanel(const SavePanelRequest&) override { return std::nullopt; }
};

// Built on first use, so current() can fall back on it even while other static objects are being
// constructed.
DefaultPrompter& defaultPrompter() {
    static DefaultPrompter prompter;
    return prompter;
}

std::atomic<Prompter*> installed{nullptr};

}  // namespace

PrintPanelResponse Prompter::printPanel(const PrintPanelRequest&) {
    return {};
}

Prompter& Prompter::current() {
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread swaps it.
    Prompter* prompter = installed.load();
    return prompter ? *prompter : defaultPrompter();
}

void Prompter::setCurrent(Prompter* prompter) {
    installed.store(prompter);
}

void ScriptedPrompter::pushAlertResponse(AlertResponse response) {
    std::lock_guard lock(mutex_);
    alertResponses_.push_back(response);
}

void ScriptedPrompter::pushOpenPanelResult(std::vector<std::filesystem::path> paths) {
    std::lock_guard lock(mutex_);
    openResults_.push_back(std::move(paths));
}

void ScriptedPrompter::pushSavePanelResult(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    saveResults_.push_back(std::move(path));
}

AlertResponse ScriptedPrompter::alert(const AlertRequest& request) {
    std::lock_guard lock(mutex_);
    // Recorded before the script is looked at, so an unscripted alert shows up in the log too.
    requests_.emplace_back(request);
    if (alertResponses_.empty()) return {};
    AlertResponse response = alertResponses_.front();
    alertResponses_.pop_front();
    return response;
}

std::vector<std::filesystem::path> ScriptedPrompter::openPanel(const OpenPanelRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(request);
    if (openResults_.empty()) return {};
    auto result = std::move(openResults_.front());
    openResults_.pop_front();
    return result;
}

std::optional<std::filesystem::path> ScriptedPrompter::savePanel(const SavePanelRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(request);
    if (saveResults_.empty()) return std::nullopt;
    auto result = std::move(saveResults_.front());
    saveResults_.pop_front();
    // A scripted cancel ends here with its entry already used up, so the next call gets the next
    // answer.
    if (!result) return std::nullopt;
    // The scripted name goes through the rule of every save panel; a name the panel would refuse is told as
    // the panel tells it, and the user is taken to have cancelled then.
    SavedFileName saved = savedFileName(*result, request.allowedExtensions);
    // Logged directly rather than through alert(), which would lock mutex_ a second time and use
    // up a scripted alert answer.
    if (!saved.file) requests_.emplace_back(unusableFileNameAlert(saved.problem));
    return saved.file;
}

void ScriptedPrompter::pushPrintPanelResponse(PrintPanelResponse response) {
    std::lock_guard lock(mutex_);
    printResponses_.push_back(std::move(response));
}

PrintPanelResponse ScriptedPrompter::printPanel(const PrintPanelRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.emplace_back(request);
    if (printResponses_.empty()) return {};
    PrintPanelResponse response = std::move(printResponses_.front());
    printResponses_.pop_front();
    return response;
}

std::vector<ScriptedPrompter::Request> ScriptedPrompter::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Keeps the order of asking and includes the warnings that savePanel logged for unusable names.
std::vector<AlertRequest> ScriptedPrompter::alerts() const {
    std::lock_guard lock(mutex_);
    std::vector<AlertRequest> out;
    for (const auto& request : requests_) {
        if (const auto* alert = std::get_if<AlertRequest>(&request)) out.push_back(*alert);
    }
    return out;
}

// Nested scopes must end in reverse order: with A outside and B inside, B's end brings back A, and
// A's end the prompter before it.
ScopedPrompter::ScopedPrompter(Prompter& prompter) : previous_(installed.load()) {
    Prompter::setCurrent(&prompter);
}

ScopedPrompter::~ScopedPrompter() {
    Prompter::setCurrent(previous_);
}

AlertRequest unusableFileNameAlert(const std::string& problem) {
    AlertRequest request;
    request.title = std::string(unusableFileNameTitle);
    request.message = problem;
    request.style = AlertStyle::warning;
    return request;
}

// The prompter is looked up at each call, so an alert raised while a ScopedPrompter is in force
// goes to that one.
AlertResponse showAlert(std::string title, std::string message, std::vector<std::string> buttons, AlertStyle style) {
    AlertRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.buttons = std::move(buttons);
    request.style = style;
    return Prompter::current().alert(request);
}

}  // namespace platform
