#include "app/color/icc_profile_save.h"

#include "platform/files.h"
#include "platform/prompter.h"

#include <exception>
#include <string_view>

namespace color {

namespace ICCProfileSaving {

namespace {

void showWarning(const std::string& title, const std::string& message) {
    platform::showAlert(title, message, {}, platform::AlertStyle::warning);
}

}  // namespace

std::optional<std::filesystem::path> saveProfile(const std::function<ICCProfileWriter::Bytes()>& build,
                                                 const std::string& suggestedName, const std::string& panelTitle) {
    ICCProfileWriter::Bytes profile;
    try {
        profile = build();
    } catch (const std::exception& error) {
        showWarning(buildFailedTitle, error.what());
        return std::nullopt;
    }
    platform::SavePanelRequest request;
    request.title = panelTitle;
    request.suggestedName = suggestedName;
    request.allowedExtensions = {"icc"};
    const auto target = platform::Prompter::current().savePanel(request);
    if (!target) return std::nullopt;
    try {
        platform::writeFileAtomically(*target,
                                      std::string_view(reinterpret_cast<const char*>(profile.data()), profile.size()));
    } catch (const std::exception& error) {
        showWarning(writeFailedTitle, error.what());
        return std::nullopt;
    }
    return target;
}

}  // namespace ICCProfileSaving

}  // namespace color
