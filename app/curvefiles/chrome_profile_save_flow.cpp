/*
 * Carries one save of a chrome profile from the first panel to the library copy. The save gathers
 * the installed queues into one accessory object, repeats the panel until the name is acceptable,
 * then binds the profile to the chosen target and asks about any problems before writing. Noting
 * the recent document, linting, installing and copying come only after a successful write, so an
 * early return touches none of them. The panel itself is found through a static pointer that the
 * scoped class swaps and puts back.
 */
#include "app/curvefiles/chrome_profile_save_flow.h"

#include "app/curvefiles/library_copy.h"

#include "app/base/recent_documents.h"
#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "platform/text.h"

#include <algorithm>
#include <system_error>

using namespace documents;

namespace curvefiles {

namespace {

namespace fs = std::filesystem;

class PrompterSavePanel : public PellorRIPSavePanel {
public:
    std::optional<fs::path> run(const platform::SavePanelRequest& request, PellorRIPSaveOptions&) override {
        return platform::Prompter::current().savePanel(request);
    }
};

// Returns a reference to the static pointer, so callers both read and assign through it. Null
// means that no panel is installed.
PellorRIPSavePanel*& installedPanel() {
    static PellorRIPSavePanel* panel = nullptr;
    return panel;
}

void logSaveFailure(const std::string& reason) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default",
                             platform::LogLevel::error, "PellorChromeProfile save failed: " + reason);
}

using platform::showAlert;

}  // namespace

PellorRIPSavePanel& PellorRIPSavePanel::current() {
    // Built on first use and kept until the process ends, so the returned reference stays valid
    // after this call.
    static PrompterSavePanel fallback;
    PellorRIPSavePanel* panel = installedPanel();
    return panel ? *panel : fallback;
}

void PellorRIPSavePanel::setCurrent(PellorRIPSavePanel* panel) {
    installedPanel() = panel;
}

// The initializer runs before the body, so previous_ holds the old pointer before setCurrent
// replaces it. Only pointers are kept: the panel must outlive this object, and nested scopes must
// end in reverse order to restore the right one.
ScopedPellorRIPSavePanel::ScopedPellorRIPSavePanel(PellorRIPSavePanel& panel) : previous_(installedPanel()) {
    PellorRIPSavePanel::setCurrent(&panel);
}

ScopedPellorRIPSavePanel::~ScopedPellorRIPSavePanel() {
    PellorRIPSavePanel::setCurrent(previous_);
}

namespace PellorRIPProfileSaver {

std::string invalidNameText(const std::string& name, const std::string& suggestion) {
    return "\u201c" + name +
           "\u201d is not a PellorRIP profile name. Names start with a letter, then letters, digits, underscores or "
           "dashes, at most 40 characters, no accents or spaces.\n\nSuggested: " +
           suggestion;
}

std::optional<Outcome> save(const Request& request) {
    std::vector<PellorRIPQueue> queues;
    std::error_code error;
    // symlink_status does not follow a link, so a root that is a link counts as present even when
    // its target is missing. The error_code form does not throw on a failed lookup, which just
    // leaves the queue list empty.
    if (fs::exists(fs::symlink_status(PellorRIPQueue::defaultCurvesRoot(), error))) {
        queues = PellorRIPQueue::installedQueues();
    }
    PellorRIPSaveOptions accessory(queues, request.inkCodes, !request.requiresPrinter);
    std::string suggestion = PellorChromeProfile::sanitizedName(request.suggestedName);

    fs::path url;
    std::string name;
    // Ends with a valid name, or returns when the panel is cancelled or gives an empty path.
    for (;;) {
        platform::SavePanelRequest panel;
        panel.title = request.panelTitle;
        panel.message = panelMessage;
        panel.suggestedName = suggestion + ".pcp";  // the name field shows the file that will be written
        panel.allowedExtensions = {"pcp"};
        panel.directory = request.directoryURL;
        const auto chosen = PellorRIPSavePanel::current().run(panel, accessory);
        if (!chosen || chosen->empty()) return std::nullopt;
        url = *chosen;
        // The panel only hands out names with the profile extension.
        if (platform::lowercased(url.extension().string()) != ".pcp") url += ".pcp";
        // The stem drops only the last extension: choosing "Matte.v2" makes "Matte.v2.pcp" above,
        // and the name tested is "Matte.v2".
        name = url.stem().string();
        if (PellorChromeProfile::isValidPellorRIPName(name)) break;
        // The next panel starts from what the user typed, reduced to the name rule, not from the
        // first suggestion.
        suggestion = PellorChromeProfile::sanitizedName(name);
        showAlert(invalidNameTitle, invalidNameText(name, suggestion), {"OK"}, platform::AlertStyle::critical);
    }

    // Read after the loop, because each panel run may change the accessory's choices.
    const PellorRIPSaveTarget target = accessory.selectedTarget();
    const std::optional<std::string> resolution = accessory.selectedResolution();

    PellorChromeProfile profile = request.profile;
    profile.rename(name);
    // These stay empty when the target is neither a queue nor a printer; setDevice and the head
    // check still receive them that way.
    std::optional<std::vector<std::string>> headCodes;
    std::optional<std::string> driver;
    std::optional<std::int64_t> channels;
    if (target.kind == PellorRIPSaveTarget::Case::queue) {
        headCodes = target.queue.inkCodes;
        driver = target.queue.driver;
        channels = target.queue.channels;
    } else if (target.kind == PellorRIPSaveTarget::Case::printer) {
        headCodes = target.head.codes;
        driver = target.head.driver;
        channels = target.head.channels;
    }
    profile.setDevice(driver, channels, headCodes);
    profile.setPrintResolution(resolution);

    // Checked after renaming and binding, so the answer is about the profile that will be written,
    // against the same head values it was bound to.
    const auto problems = profile.pellorRIPProblems(headCodes, driver, channels);
    if (!problems.empty()) {
        std::string text;
        for (const std::string& problem : problems) text += (text.empty() ? "" : "\n") + problem;
        const auto answer =
            showAlert(refuseTitle, text, {saveAnywayButton, cancelButton}, platform::AlertStyle::warning);
        // Button 0 is the first in the list above, Save Anyway. Any other answer ends the save
        // before a file is written.
        if (answer.buttonIndex != 0) return std::nullopt;
    }

    const auto bytes = PellorChromeProfileLibrary::encode(profile);
    // Stays false both when encoding gives nothing and when the write throws, so both end in the
    // one alert below; only the thrown write has a reason to log.
    bool written = false;
    if (bytes) {
        try {
            platform::writeFileAtomically(url, *bytes);
            written = true;
        } catch (const std::exception& failure) {
            logSaveFailure(failure.what());
        }
    }
    if (!written) {
        showAlert(couldNotSaveTitle, "The file could not be written to " + url.string() + ".", {"OK"},
                  platform::AlertStyle::critical);
        return std::nullopt;
    }

    // From here the file is on disk, and no later step returns none: a refused lint or a skipped
    // installation shows only in the outcome's installed flag.
    base::RecentDocuments::note(url);

    bool installed = false;
    const auto lint = PellorRIPTools::lint(url, driver);
    // Only a refusal blocks installation; any other lint result falls through to the install test.
    if (lint.kind == PellorRIPTools::LintResult::Case::refused) {
        showAlert(lintRefusedTitle, lint.message + notInstalledNote, {"OK"}, platform::AlertStyle::warning);
    } else if (accessory.installEnabled() && accessory.installOn() && target.kind == PellorRIPSaveTarget::Case::queue) {
        installed = installAndReport(url, target.queue);
    }

    // Also reached after a refused lint, so the library copy does not depend on the lint or on the
    // installation.
    copyToLibraryIfRequested(profile, request, url);
    return Outcome{url, target, resolution, installed};
}

std::vector<std::string> inkCodes(const PellorChromeProfile& profile) {
    std::vector<std::string> codes;
    const auto inputs = profile.pellorRIPInputs();
    if (!inputs) return codes;
    for (const auto& [inputName, curves] : *inputs) {
        for (const auto& [code, curve] : curves) {
            // The search before each append keeps first-seen order: inputs with codes C, K and
            // then K, M give C, K, M.
            if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
        }
    }
    return codes;
}

// Encodes the profile again instead of reading the saved file back, so the caller must pass the
// renamed and bound profile, not the one in the request.
void copyToLibraryIfRequested(const PellorChromeProfile& profile, const Request& request, const fs::path& savedURL) {
    if (!request.copyToLibrary) return;
    // Under the saved file's final name; a copy that cannot be made is told.
    if (const auto bytes = PellorChromeProfileLibrary::encode(profile)) (void)storeSavedFileInLibrary(savedURL, *bytes);
}

}  // namespace PellorRIPProfileSaver

}  // namespace curvefiles
