// The recording print layout window of the domain tests, extended for correction profiles: profile assignments
// are recorded and applied to the named image, and the recent-documents list records what it is told.
#pragma once

#include "print_layout_fakes.h"

#include "app/base/recent_documents.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace curvefiles_test {

class ProfileController : public FakeController {
public:
    void assignProfileToSelection(const std::optional<sheet::TileProfile>& profile,
                                  const std::optional<sheet::UUID>& imageID) override {
        FakeController::assignProfileToSelection(profile, imageID);
        assignments.emplace_back(profile, imageID);
        if (!imageID) return;
        for (sheet::PlacedImage& image : view.sheet.images) {
            if (image.id == *imageID) image.profile = profile;
        }
    }

    // Adds an image with that profile (none: the sheet's default applies) and answers its identity.
    sheet::UUID addImage(std::optional<sheet::TileProfile> profile = std::nullopt) {
        sheet::PlacedImage image{sheet::UUID::random(), sheet::FileURL("/photos/print.tif")};
        image.profile = std::move(profile);
        view.sheet.images.push_back(image);
        return image.id;
    }

    std::vector<std::pair<std::optional<sheet::TileProfile>, std::optional<sheet::UUID>>> assignments;
};

class RecordingRecentDocuments : public RecentDocuments {
public:
    RecordingRecentDocuments() { RecentDocuments::setCurrent(this); }
    ~RecordingRecentDocuments() override { RecentDocuments::setCurrent(nullptr); }
    void noteNewRecentDocument(const std::filesystem::path& url) override { noted.push_back(url); }
    std::vector<std::filesystem::path> noted;
};

}  // namespace curvefiles_test
