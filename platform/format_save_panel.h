// A save panel with a format pop-up under the file browser ("Format:" and the list of formats a file can be
// written in). It is made, configured, run modally once and then read, so a caller can keep the running panel
// and change its allowed file types when the user picks another format. The application installs a factory
// that makes the Qt form (platform/qt/qt_format_save_panel.h); before that, panels go through the process's
// Prompter as a plain save panel whose format stays the one preselected. Tests install ScriptedFormatSavePanels.
// Main thread only.
#pragma once

#include "platform/prompter.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A frame inside the accessory, in points, origin top-left.
struct AccessoryFrame {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const AccessoryFrame&, const AccessoryFrame&) = default;
};

// The accessory below the file browser: its size and the frames of the label and the pop-up. The default
// suits format titles such as "16-bit TIFF"; panels with short titles use a narrower one.
struct FormatAccessoryLayout {
    int width = 256;
    int height = 38;
    AccessoryFrame label{8, 9, 80, 20};
    AccessoryFrame popUp{96, 6, 150, 25};
    friend bool operator==(const FormatAccessoryLayout&, const FormatAccessoryLayout&) = default;
};

struct FormatSavePanelRequest {
    // Title, message, proposed name, the file types allowed when the panel opens, the folder it opens in.
    SavePanelRequest panel;
    std::string formatLabel = "Format:";
    std::vector<std::string> formats;  // the pop-up's item titles, in order
    std::size_t selectedFormat = 0;    // the item selected when the panel opens
    FormatAccessoryLayout accessory;
};

class FormatSavePanel {
public:
    // Called on the main thread, while the panel runs, after the user picked the item with this index.
    using FormatChanged = std::function<void(std::size_t index)>;
    using Factory = std::function<std::unique_ptr<FormatSavePanel>(const FormatSavePanelRequest&)>;

    virtual ~FormatSavePanel() = default;

    // Runs the panel modally: the chosen file, or none when cancelled. The typed name becomes the file as
    // savedFileName (platform/save_names.h) says, with the extensions allowed when the panel closes.
    virtual std::optional<std::filesystem::path> runModal() = 0;
    // The pop-up's selected item (after runModal: the one chosen).
    virtual std::size_t selectedFormat() const = 0;
    // The file types (without dots) the panel offers and appends, first one by default; also while it runs.
    virtual void setAllowedExtensions(std::vector<std::string> extensions) = 0;
    virtual std::vector<std::string> allowedExtensions() const = 0;

    void setFormatChanged(FormatChanged formatChanged) { formatChanged_ = std::move(formatChanged); }

    // A new panel from the installed factory.
    static std::unique_ptr<FormatSavePanel> make(const FormatSavePanelRequest& request);
    // Installs the factory; an empty one restores the Prompter-based default.
    static void setFactory(Factory factory);

protected:
    // Forms call this after their selection changed.
    void formatDidChange(std::size_t index) {
        if (formatChanged_) formatChanged_(index);
    }

private:
    FormatChanged formatChanged_;
};

// Installs a factory for the lifetime of this object, then restores the previous one.
class ScopedFormatSavePanelFactory {
public:
    explicit ScopedFormatSavePanelFactory(FormatSavePanel::Factory factory);
    ~ScopedFormatSavePanelFactory();
    ScopedFormatSavePanelFactory(const ScopedFormatSavePanelFactory&) = delete;
    ScopedFormatSavePanelFactory& operator=(const ScopedFormatSavePanelFactory&) = delete;

private:
    FormatSavePanel::Factory previous_;
};

// The test double: each panel made takes the next script in order (an unscripted panel is cancelled), picks the
// script's formats one after another as a user would (each pick calls the format-changed callback), then
// answers with the script's file. Every panel run is recorded.
class ScriptedFormatSavePanels {
public:
    struct Script {
        std::vector<std::size_t> picks;             // formats picked while the panel runs, in order
        std::optional<std::filesystem::path> file;  // none: cancelled
        // Runs while the panel is modal, after the picks (e.g. to look at the caller's state then).
        std::function<void()> whileRunning;
    };

    struct Record {
        FormatSavePanelRequest request;
        // The allowed types after each pick, then as they were when the panel closed.
        std::vector<std::vector<std::string>> allowedAfterPicks;
        std::vector<std::string> allowedAtClose;
        std::size_t selectedAtClose = 0;
    };

    ScriptedFormatSavePanels();
    void push(Script script);
    // A factory that makes the scripted panels (it shares this object's state; install it with
    // ScopedFormatSavePanelFactory).
    FormatSavePanel::Factory factory();
    std::vector<Record> records() const;

private:
    struct State;
    class Panel;
    std::shared_ptr<State> state_;
};

}  // namespace platform
