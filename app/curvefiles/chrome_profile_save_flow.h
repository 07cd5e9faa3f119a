// Saving a chrome profile for the RIP: a file name that meets the RIP's name rule, the binding to a queue or a
// printer and the print resolution (the panel accessory, PellorRIPSaveOptions), the head check before writing,
// the write itself (atomic: a failed save leaves an earlier file whole), the RIP's lint of the written file,
// the optional installation into the chosen queue and the copy kept in the profile library.
//
// Main thread only: the panels and alerts are modal and the tools run synchronously.
#pragma once

#include "app/curvefiles/chrome_profile_save_accessory.h"
#include "app/curvefiles/pellor_rip_tools.h"

#include "shared/documents/chrome_profile.h"

#include "platform/prompter.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace curvefiles {

// The save panel that carries the accessory. The application installs one that shows the accessory's view
// inside its file dialog; the default asks the process's Prompter for a plain save panel and leaves the
// accessory's choices as they are.
class PellorRIPSavePanel {
public:
    virtual ~PellorRIPSavePanel() = default;
    // The chosen file, or none when the panel was cancelled. The accessory is the same object in every panel of
    // one save, so the user's choices survive a rejected name.
    virtual std::optional<std::filesystem::path> run(const platform::SavePanelRequest& request,
                                                     PellorRIPSaveOptions& accessory) = 0;

    static PellorRIPSavePanel& current();
    static void setCurrent(PellorRIPSavePanel* panel);  // nullptr restores the default
};

// Installs a save panel for the lifetime of this object, then restores the previous one.
class ScopedPellorRIPSavePanel {
public:
    explicit ScopedPellorRIPSavePanel(PellorRIPSavePanel& panel);
    ~ScopedPellorRIPSavePanel();
    ScopedPellorRIPSavePanel(const ScopedPellorRIPSavePanel&) = delete;
    ScopedPellorRIPSavePanel& operator=(const ScopedPellorRIPSavePanel&) = delete;

private:
    PellorRIPSavePanel* previous_;
};

namespace PellorRIPProfileSaver {

struct Request {
    documents::PellorChromeProfile profile;
    std::string suggestedName;            // shown reduced to the name rule
    std::string panelTitle;               // what the panel saves
    std::vector<std::string> inkCodes;    // decide which queues and heads fit
    bool requiresPrinter = false;         // offer "no printer" only when nothing else can be offered
    bool copyToLibrary = false;           // also keep the profile in the profile library
    std::optional<std::filesystem::path> directoryURL;  // where the panel opens; none: the panel's own choice
};

struct Outcome {
    std::filesystem::path url;
    PellorRIPSaveTarget target;
    std::optional<std::string> resolution;
    bool installed = false;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline constexpr const char* panelMessage =
    "PellorChrome Profile for PellorRIP. The name is the profile's identity: a letter first, then letters, "
    "digits, - or _, at most 40 characters.";
inline constexpr const char* invalidNameTitle = "Invalid Profile Name";
inline constexpr const char* refuseTitle = "PellorRIP would refuse this profile";
inline constexpr const char* saveAnywayButton = "Save Anyway";
inline constexpr const char* cancelButton = "Cancel";
inline constexpr const char* couldNotSaveTitle = "Could Not Save Profile";
inline constexpr const char* lintRefusedTitle = "The PellorRIP driver refused the saved profile";
inline constexpr const char* notInstalledNote = "\n\nThe file was saved but not installed.";

// The invalid-name alert's informative text.
std::string invalidNameText(const std::string& name, const std::string& suggestion);

// Runs the flow; none when the user cancelled, refused to save over the head problems, or writing failed.
std::optional<Outcome> save(const Request& request);
// The distinct ink codes of the profile's RIP inputs in first-seen order (inputs by name, codes by name within
// an input); empty without RIP inputs.
std::vector<std::string> inkCodes(const documents::PellorChromeProfile& profile);
// Stores the saved profile in the library under the saved file's name, unless it was saved there already or
// the request does not ask for it.
void copyToLibraryIfRequested(const documents::PellorChromeProfile& profile, const Request& request,
                              const std::filesystem::path& savedURL);

}  // namespace PellorRIPProfileSaver

}  // namespace curvefiles
