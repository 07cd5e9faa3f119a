// The save panel of the image windows: a file panel with a "Format:" pop-up in an accessory view. Choosing a
// format while the panel runs retypes it (its allowed file types follow the format). The application shows a
// Qt file dialog (QtImageSavePanel); tests install a scripted panel. Main thread only.
#pragma once

#include "platform/prompter.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace library {

struct PanelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

struct FormatSavePanelRequest {
    platform::SavePanelRequest panel;  // name field and the allowed file types of the first selected format
    std::vector<std::string> formats;  // the pop-up's items
    int selectedFormat = 0;
    // The accessory: its size, the label's and the pop-up's frames (points, origin top-left).
    int accessoryWidth = 0;
    int accessoryHeight = 0;
    PanelRect labelFrame;
    PanelRect popUpFrame;
    // The allowed file types of a format, applied while the panel runs.
    std::function<std::vector<std::string>(int format)> allowedExtensions;
};

struct FormatSavePanelResult {
    std::filesystem::path url;
    int format = 0;  // the selected pop-up item when the user confirmed
};

class FormatSavePanel {
public:
    virtual ~FormatSavePanel() = default;
    // None when cancelled.
    virtual std::optional<FormatSavePanelResult> run(const FormatSavePanelRequest& request) = 0;

    // The process's panel; before one is installed, every panel is cancelled.
    static FormatSavePanel& current();
    static void setCurrent(FormatSavePanel* panel);  // nullptr restores the default
};

// Installs a panel for the lifetime of this object, then restores the previous one.
class ScopedFormatSavePanel {
public:
    explicit ScopedFormatSavePanel(FormatSavePanel& panel);
    ~ScopedFormatSavePanel();
    ScopedFormatSavePanel(const ScopedFormatSavePanel&) = delete;
    ScopedFormatSavePanel& operator=(const ScopedFormatSavePanel&) = delete;

private:
    FormatSavePanel* previous_;
};

// Answers from a script in order; an unscripted panel is cancelled. An answer chooses its format in the running
// panel as a user would (the panel is retyped) and then confirms; the request and the allowed file types at the
// moment of confirmation are recorded.
class ScriptedFormatSavePanel : public FormatSavePanel {
public:
    void pushResult(std::optional<FormatSavePanelResult> result);
    std::optional<FormatSavePanelResult> run(const FormatSavePanelRequest& request) override;

    std::vector<FormatSavePanelRequest> requests;
    std::vector<std::vector<std::string>> confirmedExtensions;

private:
    std::deque<std::optional<FormatSavePanelResult>> results_;
};

// The application's panel: Qt's own file dialog (so it can hold the accessory) with the "Format:" row under it.
class QtImageSavePanel : public FormatSavePanel {
public:
    explicit QtImageSavePanel(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<FormatSavePanelResult> run(const FormatSavePanelRequest& request) override;

    // The dialog run() shows; the caller owns it. The pop-up is the child named "formatPopUp".
    static QFileDialog* makeDialog(const FormatSavePanelRequest& request, QWidget* parent);

private:
    QWidget* parent_;
};

}  // namespace library
