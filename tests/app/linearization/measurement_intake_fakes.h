// Stand-ins for the application shell's services that the measurement intake calls, installed for one test.
#pragma once

#include "app/linearization/measurement_file.h"
#include "app/linearization/measurement_window_router.h"
#include "app/base/recent_documents.h"

#include <filesystem>
#include <memory>
#include <vector>

// Installs itself for its own lifetime. The destructor sets null instead of a previous instance,
// so two must not overlap in one test.
class FakeRecentDocuments : public base::RecentDocuments {
public:
    FakeRecentDocuments() { base::RecentDocuments::setCurrent(this); }
    ~FakeRecentDocuments() override { base::RecentDocuments::setCurrent(nullptr); }
    void noteNewRecentDocument(const std::filesystem::path& url) override { noted.push_back(url); }
    std::vector<std::filesystem::path> noted;
};

// Installed and removed the same way, so a test that declares none can see how the code behaves
// without a router.
class FakeMeasurementWindowRouter : public linearization::MeasurementWindowRouter {
public:
    FakeMeasurementWindowRouter() { MeasurementWindowRouter::setCurrent(this); }
    ~FakeMeasurementWindowRouter() override { MeasurementWindowRouter::setCurrent(nullptr); }
    void openInLinearizationWindow(std::shared_ptr<linearization::MeasurementFile> file) override {
        opened.push_back(std::move(file));
    }
    // Shared ownership keeps each file alive for checks after the call.
    std::vector<std::shared_ptr<linearization::MeasurementFile>> opened;
};
