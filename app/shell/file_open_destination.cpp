/*
 * Chooses, by extension, the window that opens a file. The key window's controller is asked first;
 * if it does not take the file, the registered destinations listing the extension follow, with a
 * question when several match. The open functions at the end find or create their window and pass
 * the file to its controller. A shared pointer tells them which controller has just refused, so it
 * is not asked twice.
 */
#include "app/shell/file_open_destination.h"

#include "app/shell/linearization_window_interface.h"
#include "app/shell/recent_documents_service.h"
#include "app/base/sheet_layout_services.h"
#include "app/shell/view_controllers.h"
#include "app/base/vlm_log.h"
#include "platform/prompter.h"

#include <algorithm>
#include <utility>

using namespace base;

namespace shell {

namespace {

// The list is built on first use, so a destination can be registered even during static
// initialisation elsewhere.
std::vector<FileOpenDestination>& destinations() {
    static std::vector<FileOpenDestination> registered;
    return registered;
}

void logRouting(const std::filesystem::path& url, const std::string& outcome) {
    VLMLog::shared().log(VLMLogLevel::info, VLMLogCategory::app,
                         "Opened file " + url.filename().string() + ": " + outcome);
}

// Only a file that was accepted enters the recent documents. The answer is handed back so that
// route() can return it directly.
bool taken(const std::filesystem::path& url, const std::string& where, bool answer) {
    if (answer) RecentDocumentsService::noteShared(url);
    logRouting(url, where + (answer ? " took it" : " did not take it"));
    return answer;
}

// The window controller that has just refused the file being routed (and told the user why): a destination
// that would hand the file to that same controller again answers false, so the user hears of it once.
const void* refusedByKeyWindow = nullptr;

// Marks the refusing controller for the lifetime of this object and then restores the earlier
// mark, so a nested route() leaves the outer one's mark intact.
struct RefusedByKeyWindow {
    explicit RefusedByKeyWindow(const void* controller) : previous(std::exchange(refusedByKeyWindow, controller)) {}
    ~RefusedByKeyWindow() { refusedByKeyWindow = previous; }
    const void* previous;
};

template <typename Controller>
bool refusedAlready(const Controller* controller) {
    // The cast to void yields the address of the whole object. Pointers to two interfaces of one
    // controller can differ, so comparing them directly could miss a match.
    return controller && refusedByKeyWindow && dynamic_cast<const void*>(controller) == refusedByKeyWindow;
}

}  // namespace

const std::vector<FileOpenDestination>& FileOpenDestination::registered() {
    return destinations();
}

void FileOpenDestination::registerDestination(FileOpenDestination destination) {
    auto& list = destinations();
    // The first registration of a name wins; a repeat is dropped, so the question in route() does
    // not list a name twice.
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const FileOpenDestination& entry) { return entry.name == destination.name; });
    if (!known) list.push_back(std::move(destination));
}

void FileOpenDestination::resetRegistered() {
    destinations().clear();
}

// "Scan.TIF" gives "tif", "a.tar.gz" gives "gz", and a name without an extension gives an empty
// key. Only ASCII letters are lowered, whatever the locale, so registered extensions must be lower
// case without the dot.
std::string FileOpenDestination::key(const std::filesystem::path& url) {
    std::string extension = url.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

bool FileOpenDestination::route(const std::filesystem::path& url) {
    const std::string extension = key(url);

    // The window the user is working in comes first when its controller takes the extension.
    const void* refusedBy = nullptr;
    if (auto* opener =
            dynamic_cast<VLMExternalFileOpening*>(ShellWindows::contentViewController(ShellWindows::keyWindow()))) {
        if (opener->acceptedFileExtensions().contains(extension)) {
            if (opener->openExternalFile(url)) return taken(url, "the key window", true);
            // A refusal does not end the routing: another destination may still take the file.
            refusedBy = dynamic_cast<const void*>(opener);
        }
    }
    // Stays in force until route() returns, so it covers the open call below. With no refusal it
    // sets null, which hides any mark of an outer call.
    const RefusedByKeyWindow refused(refusedBy);

    // These point into the registered list, so the list must not change until the chosen
    // destination has been called.
    std::vector<const FileOpenDestination*> matches;
    for (const auto& destination : destinations())
        if (destination.extensions.contains(extension)) matches.push_back(&destination);

    if (matches.empty()) {
        logRouting(url, "no window takes this kind of file");
        return false;
    }
    const FileOpenDestination* chosen = matches.front();
    if (matches.size() > 1) {
        platform::AlertRequest request;
        request.title = "Open \u201C" + url.filename().string() + "\u201D in\u2026";
        request.style = platform::AlertStyle::informational;
        for (const auto* match : matches) request.buttons.push_back(match->name);
        request.buttons.emplace_back("Cancel");
        const int answer = platform::Prompter::current().alert(request).buttonIndex;
        // Buttons follow the order of matches with Cancel last: for two matches, 0 and 1 choose
        // and 2 cancels. A negative index also cancels.
        if (answer < 0 || static_cast<std::size_t>(answer) >= matches.size()) {
            logRouting(url, "the choice was cancelled");
            return false;
        }
        chosen = matches[static_cast<std::size_t>(answer)];
    }
    // A destination without an open function counts as not taking the file.
    const bool answer = chosen->open ? chosen->open(url) : false;
    return taken(url, chosen->name, answer);
}

bool FileOpenDestination::openInPrintLayout(const std::filesystem::path& url) {
    SheetLayoutShellInterface* controller = SheetLayoutShellInterface::showPrintLayoutWindow();
    // A null controller passes this check and gives false on the next line.
    if (refusedAlready(controller)) return false;
    return controller ? controller->openExternalFile(url) : false;
}

bool FileOpenDestination::openInLinearization(const std::filesystem::path& url) {
    LinearizationWindowInterface* controller = nullptr;
    for (QWidget* window : ShellWindows::applicationWindows()) {
        if (auto* found = dynamic_cast<LinearizationWindowInterface*>(ShellWindows::contentViewController(window))) {
            // An existing window is reused and comes forward before the refusal check, so the user
            // sees it even if the file is not passed on.
            ShellWindows::makeKeyAndOrderFront(window);
            controller = found;
            break;
        }
    }
    if (!controller) {
        std::unique_ptr<ViewControllerBase> made = Storyboards::instantiateController(
            LinearizationWindowInterface::storyboardName, LinearizationWindowInterface::storyboardIdentifier);
        // Taken before ownership moves to showWindow(). The pointer is used afterwards, so the
        // controller has to outlive that call.
        auto* linearization = dynamic_cast<LinearizationWindowInterface*>(made.get());
        if (!linearization) return false;
        LinearizationWindowInterface::showWindow(std::move(made));
        controller = linearization;
    }
    if (refusedAlready(controller)) return false;
    return controller->openExternalFile(url);
}

}  // namespace shell
