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
    void assignProfileToSelection(const std::optional<TileProfile>& profile,
                                  const std::optional<UUID>& imageID) override {
        FakeController::assignProfileToSelection(profile, imageID);
        assignments.emplace_back(profile, imageID);
        if (!imageID) return;
        for (PlacedImage& image : view.sheet.images) {
            if (image.id == *imageID) image.profile = profile;
        }
    }

    // Adds an image with that profile (none: the sheet's default applies) and answers its identity.
    UUID addImage(std::optional<TileProfile> profile = std::nullopt) {
        PlacedImage image{UUID::random(), FileURL("/photos/print.tif")};
        image.profile = std::move(profile);
        view.sheet.images.push_back(image);
        return image.id;
    }

    std::vector<std::pair<std::optional<TileProfile>, std::optional<UUID>>> assignments;
};

class RecordingRecentDocuments : public base::RecentDocuments {
public:
    RecordingRecentDocuments() { base::RecentDocuments::setCurrent(this); }
    ~RecordingRecentDocuments() override { base::RecentDocuments::setCurrent(nullptr); }
    void noteNewRecentDocument(const std::filesystem::path& url) override { noted.push_back(url); }
    std::vector<std::filesystem::path> noted;
};

}  // namespace curvefiles_test
