/*
 * Supplies save panels with a choice of format, through a replaceable factory.
 * FormatSavePanel::make asks the installed factory first and falls back to a panel that forwards
 * to the current Prompter. The factory is shared by the whole process under a mutex; a scoped
 * installer puts it in place and restores the previous one on destruction. The scripted variant
 * plays back queued answers and records what each run saw, through state shared by its owner, its
 * factory and its panels.
 */
#include "platform/format_save_panel.h"

#include "platform/save_names.h"

#include <deque>
#include <utility>

namespace platform {

namespace {

// Asks the current Prompter for a plain save panel: there is no pop-up, so the preselected format is the one.
class PrompterFormatSavePanel : public FormatSavePanel {
public:
    explicit PrompterFormatSavePanel(const FormatSavePanelRequest& request)
        : request_(request.panel), selected_(request.selectedFormat) {}

    std::optional<std::filesystem::path> runModal() override {
        // The prompter's panel applies the allowed extensions itself.
        return Prompter::current().savePanel(request_);
    }
    std::size_t selectedFormat() const override { return selected_; }
    void setAllowedExtensions(std::vector<std::string> extensions) override {
        // Takes effect for a later runModal, which passes the stored request on.
        request_.allowedExtensions = std::move(extensions);
    }
    std::vector<std::string> allowedExtensions() const override { return request_.allowedExtensions; }

private:
    SavePanelRequest request_;
    std::size_t selected_;
};

std::mutex factoryMutex;

FormatSavePanel::Factory& installedFactory() {
    // A local static is built on first use, so the factory can be installed even while other
    // globals are still being initialised.
    static FormatSavePanel::Factory factory;
    return factory;
}

}  // namespace

std::unique_ptr<FormatSavePanel> FormatSavePanel::make(const FormatSavePanelRequest& request) {
    Factory factory;
    {
        // The factory is copied under the lock and called after it is released, so a factory that
        // itself calls setFactory does not deadlock.
        std::lock_guard lock(factoryMutex);
        factory = installedFactory();
    }
    if (factory) {
        // A factory may decline a request by returning null; the Prompter panel then serves it.
        if (auto panel = factory(request)) return panel;
    }
    return std::make_unique<PrompterFormatSavePanel>(request);
}

void FormatSavePanel::setFactory(Factory factory) {
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(factory);
}

ScopedFormatSavePanelFactory::ScopedFormatSavePanelFactory(FormatSavePanel::Factory factory) {
    std::lock_guard lock(factoryMutex);
    // Nested scopes must end in reverse order of creation, as locals do, or an older factory is
    // restored over a newer one.
    previous_ = std::exchange(installedFactory(), std::move(factory));
}

ScopedFormatSavePanelFactory::~ScopedFormatSavePanelFactory() {
    std::lock_guard lock(factoryMutex);
    installedFactory() = std::move(previous_);
}

// Held by shared_ptr, so a factory or panel that outlives the ScriptedFormatSavePanels object
// still has valid state. The mutex guards both containers.
struct ScriptedFormatSavePanels::State {
    mutable std::mutex mutex;
    std::deque<Script> scripts;
    std::vector<Record> records;
};

class ScriptedFormatSavePanels::Panel : public FormatSavePanel {
public:
    Panel(std::shared_ptr<State> state, const FormatSavePanelRequest& request)
        : state_(std::move(state)), request_(request), selected_(request.selectedFormat),
          allowed_(request.panel.allowedExtensions) {}

    std::optional<std::filesystem::path> runModal() override {
        // Scripts are consumed in the order panels run, not the order they are made. With none
        // queued, a default-constructed Script is used.
        Script script;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->scripts.empty()) {
                script = std::move(state_->scripts.front());
                state_->scripts.pop_front();
            }
        }
        Record record{request_, {}, {}, 0};
        for (std::size_t pick : script.picks) {
            if (pick >= request_.formats.size()) continue;  // a pop-up offers no such item
            // Set before the notification, so code reacting to the change already sees the new
            // format through selectedFormat().
            selected_ = pick;
            formatDidChange(pick);
            // Captures the extensions as the change handling left them. With three formats, picks
            // 1, 5, 2 give two entries, and format 2 is selected at close.
            record.allowedAfterPicks.push_back(allowed_);
        }
        // Runs without the lock, so the callback may call push() or records().
        if (script.whileRunning) script.whileRunning();
        record.allowedAtClose = allowed_;
        record.selectedAtClose = selected_;
        {
            std::lock_guard lock(state_->mutex);
            // Recorded before the file name is looked at, so runs that end without a file or with
            // an unusable name are kept too.
            state_->records.push_back(std::move(record));
        }
        if (!script.file) return std::nullopt;
        // Checked against the extensions in force at close, not those of the original request. An
        // unusable name raises an alert, and the run returns no file.
        SavedFileName saved = savedFileName(*script.file, allowed_);
        if (!saved.file) Prompter::current().alert(unusableFileNameAlert(saved.problem));
        return saved.file;
    }
    std::size_t selectedFormat() const override { return selected_; }
    void setAllowedExtensions(std::vector<std::string> extensions) override { allowed_ = std::move(extensions); }
    std::vector<std::string> allowedExtensions() const override { return allowed_; }

private:
    std::shared_ptr<State> state_;
    FormatSavePanelRequest request_;
    std::size_t selected_;
    std::vector<std::string> allowed_;
};

ScriptedFormatSavePanels::ScriptedFormatSavePanels() : state_(std::make_shared<State>()) {}

void ScriptedFormatSavePanels::push(Script script) {
    std::lock_guard lock(state_->mutex);
    state_->scripts.push_back(std::move(script));
}

FormatSavePanel::Factory ScriptedFormatSavePanels::factory() {
    // Captures the shared state rather than `this`, so the factory does not depend on this
    // object's lifetime.
    return [state = state_](const FormatSavePanelRequest& request) -> std::unique_ptr<FormatSavePanel> {
        return std::make_unique<Panel>(state, request);
    };
}

std::vector<ScriptedFormatSavePanels::Record> ScriptedFormatSavePanels::records() const {
    // Returns a copy made under the lock, which later runs do not alter.
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

}  // namespace platform
