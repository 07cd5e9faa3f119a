// Helpers of the tests of the problem report, the Lightroom plug-in installer and the test-chart library:
// an application whose resources and helper lie in a temporary folder, recording stand-ins for the print
// layout window, its canvas and the file manager, and stub programs.
#pragma once

#include "app/base/application_bundle.h"
#include "app/base/sheet_layout_services.h"
#include "app/base/workspace.h"
#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "support/test_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace desktop_test {

// Makes `path` a file with `text` and the given mode.
inline void writeFile(const std::filesystem::path& path, const std::string& text, mode_t mode = 0644) {
    testing_support::writeText(path, text);
    ::chmod(path.c_str(), mode);
}

// A shell script at `path` (mode 0755).
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body, 0755);
}

// The application's folders in a temporary folder: resources, pellor-lr and the program's own path. The
// roots point there while the object lives (the IsolatedHome made before it resets them afterwards).
class FakeApplication {
public:
    FakeApplication() : folder_("pellor-app"), bundle_(folder_.path() / "PellorDN" / "bin" / "PellorDN") {
        std::filesystem::create_directories(resources());
        auto roots = platform::Roots::current();
        roots.applicationResources = resources();
        roots.helperExecutable = helper();
        platform::Roots::set(roots);
    }
    ~FakeApplication() { platform::Roots::reset(); }

    std::filesystem::path root() const { return folder_.path(); }
    std::filesystem::path resources() const { return folder_.path() / "PellorDN" / "share" / "pellor"; }
    std::filesystem::path helper() const { return folder_.path() / "PellorDN" / "bin" / "pellor-lr"; }

    void makeHelper(bool executable = true) const {
        writeScript(helper(), "echo status=ok\n");
        ::chmod(helper().c_str(), executable ? 0755 : 0644);
    }

private:
    platform::TemporaryDirectory folder_;
    base::ApplicationBundle::ScopedBundlePath bundle_;
};

// Replaces BundleInfo::main() while alive.
class ScopedBundleInfo {
public:
    explicit ScopedBundleInfo(platform::BundleInfo info) : previous_(platform::BundleInfo::main()) {
        platform::BundleInfo::setMain(std::move(info));
    }
    ~ScopedBundleInfo() { platform::BundleInfo::setMain(previous_); }
    ScopedBundleInfo(const ScopedBundleInfo&) = delete;
    ScopedBundleInfo& operator=(const ScopedBundleInfo&) = delete;

private:
    platform::BundleInfo previous_;
};

inline platform::BundleInfo bundleWithBuild(std::optional<std::string> build) {
    auto info = platform::BundleInfo::application();
    info.buildNumber = std::move(build);
    return info;
}

// A file manager that only records.
class RecordingWorkspace : public base::Workspace {
public:
    bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& items) override {
        revealed.push_back(items);
        if (events) events->push_back("reveal " + (items.empty() ? std::string() : items.front().string()));
        return answers;
    }
    bool open(const std::filesystem::path& item) override {
        opened.push_back(item);
        return answers;
    }

    bool answers = true;  // false: no file manager answered

    std::vector<std::vector<std::filesystem::path>> revealed;
    std::vector<std::filesystem::path> opened;
    std::vector<std::string>* events = nullptr;
};

// The sheet canvas and the print layout window, recording what they are asked.
class FakeSheetView : public base::SheetView {
public:
    void addImages(const std::vector<std::filesystem::path>& urls, bool noteRecent) override {
        calls.emplace_back(urls, noteRecent);
    }
    std::vector<std::pair<std::vector<std::filesystem::path>, bool>> calls;
};

class FakeSheetLayoutViewController : public base::SheetLayoutShellInterface {
public:
    bool openExternalFile(const std::filesystem::path& url) override {
        opened.push_back(url);
        return true;
    }
    base::SheetView* sheetView() override { return hasView ? &view : nullptr; }

    FakeSheetView view;
    bool hasView = true;
    std::vector<std::filesystem::path> opened;
};

// Installs a print layout window presenter while alive; counts how often the window was asked for.
class ScopedPrintLayoutWindow {
public:
    explicit ScopedPrintLayoutWindow(base::SheetLayoutShellInterface* controller) : controller_(controller) {
        base::SheetLayoutShellInterface::setShowPrintLayoutWindow([this] {
            ++shown;
            return controller_;
        });
    }
    ~ScopedPrintLayoutWindow() { base::SheetLayoutShellInterface::setShowPrintLayoutWindow({}); }
    ScopedPrintLayoutWindow(const ScopedPrintLayoutWindow&) = delete;
    ScopedPrintLayoutWindow& operator=(const ScopedPrintLayoutWindow&) = delete;

    int shown = 0;

private:
    base::SheetLayoutShellInterface* controller_;
};

}  // namespace desktop_test
