// A profiles folder in a temporary home, filled by the application's own writers: chrome profiles through the
// profile library, process files and ink components through their records, toning profiles from fixtures.
#pragma once

#include "app/curvefiles/vlm_ink_component.h"
#include "app/library/profile_library_model.h"

#include "shared/documents/app_support_paths.h"
#include "shared/documents/chrome_profile_library.h"
#include "shared/documents/process_file.h"

#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace library_test {

namespace fs = std::filesystem;

// A preset of kind quad gets the correction curve as well and no quadCurves; a test that wants
// curves sets them on the result. A printer of std::nullopt and an empty one are stored as
// different values.
inline documents::PellorChromeProfile tonerPreset(
    const std::string& profileName, std::optional<std::string> printer,
    documents::PellorChromeProfile::Kind kind = documents::PellorChromeProfile::Kind::correction) {
    documents::PellorChromeProfile profile;
    profile.profileName = profileName;
    profile.printer = std::move(printer);
    profile.kind = kind;
    profile.correctionCurve = std::vector<double>{0, 30, 60, 100};
    profile.softProofLab = {{96, 0, 2}, {50, 1, 4}, {12, 0.5, 1}};
    return profile;
}

// Notes, printer, paper and source file stay unset, and the details test relies on that for its
// empty detail line and the hint shown in place of notes.
inline documents::PDXProcessFile processFile() {
    documents::PDXProcessFile process;
    process.version = 2;
    process.correctionCurveType = "negative";
    process.originalMeasurements = {{96, 0, 0}, {10, 0, 0}};
    return process;
}

inline curvefiles::VLMInkComponent inkComponent(std::size_t curves) {
    curvefiles::VLMInkComponent component;
    for (std::size_t i = 0; i < curves; ++i) {
        // The first curve is named K and the later ones LK, so a count of 3 gives K, LK, LK. The
        // ramp has two rows whatever the count, even for 0.
        component.inkList.push_back(i == 0 ? "K" : "LK");
        component.quad.push_back({0, 20000, 65535});
    }
    component.lab = {{95, 0, 1}, {40, 0, 2}};
    return component;
}

// The temporary home and its profiles folder.
class LibraryHome {
public:
    // Asking for the profiles directory has to happen inside the temporary home, otherwise the
    // tests would write into the real one.
    LibraryHome() : folder_(*documents::AppSupportPaths::profilesDirectory()) {}

    const fs::path& folder() const { return folder_; }
    const testing_support::IsolatedHome& home() const { return home_; }

    fs::path preset(const std::string& fileName, const documents::PellorChromeProfile& profile) const {
        const fs::path file = folder_ / fileName;
        // EXPECT and not ASSERT, because the fatal macros need a function that returns void.
        EXPECT_TRUE(documents::PellorChromeProfileLibrary::write(profile, file)) << file;
        return file;
    }
    fs::path process(const std::string& fileName, const documents::PDXProcessFile& process = processFile()) const {
        return text(fileName, process.encodedDocument());
    }
    fs::path component(const std::string& fileName,
                       const curvefiles::VLMInkComponent& component = inkComponent(1)) const {
        return text(fileName, component.encodedDocument());
    }
    fs::path toning(const std::string& fileName, const std::string& fixture = "six_ink.vlm") const {
        return text(fileName, testing_support::readText(testing_support::fixture("app/library/" + fixture)));
    }
    fs::path text(const std::string& fileName, const std::string& bytes) const {
        const fs::path file = folder_ / fileName;
        // An existing file of that name is replaced, which the reload tests use to change a
        // profile in place. The name may include a subfolder, which the caller makes first.
        platform::writeFileAtomically(file, bytes);
        return file;
    }

    // The folder's file names, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder_)) names.push_back(item.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted to make them
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    testing_support::IsolatedHome home_;  // first: the folder lies inside it
    fs::path folder_;
};

// The rows as text: group titles as "# <title>", entries by display name.
inline std::vector<std::string> rowTitles(const library::ProfileLibraryModel& model) {
    std::vector<std::string> titles;
    for (const library::Row& row : model.rows()) titles.push_back((row.isGroup() ? "# " : "") + row.title());
    return titles;
}

// The row of the entry with this display name; -1 when none.
inline int rowNamed(const library::ProfileLibraryModel& model, const std::string& name) {
    // Headers are skipped, so a group title cannot match; with equal names the first row wins. The
    // -1 can go straight into entryAt(), which gives null for it.
    for (std::size_t i = 0; i < model.rows().size(); ++i)
        if (!model.rows()[i].isGroup() && model.rows()[i].title() == name) return static_cast<int>(i);
    return -1;
}

}  // namespace library_test
