/*
 * Runs the open panels through the current prompter and turns what comes back into a path, an
 * image or decoded text. The image path goes through chooseImageURL() first, so chooseImageFile()
 * only adds the reading; a cancelled panel ends either of them with none.
 */
#include "app/base/file_open_panels.h"

#include "app/base/recent_documents.h"
#include "platform/text_encodings.h"
#include "platform/bundle_info.h"
#include "platform/imaging/image_files.h"
#include "platform/prompter.h"
#include "platform/system_log.h"

#include <cstdint>

namespace base {

namespace FileOpenPanels {

namespace {

void logNotice(const std::string& message) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default",
                             platform::LogLevel::notice, message);
}

}  // namespace

std::optional<std::filesystem::path> chooseFileToOpen(std::string_view type) {
    platform::OpenPanelRequest request;
    request.title = "Choose a " + std::string(type) + " file to open";
    request.allowedExtensions = {std::string(type)};
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const auto chosen = platform::Prompter::current().openPanel(request);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::optional<std::filesystem::path> chooseImageURL() {
    platform::OpenPanelRequest request;
    request.title = "Open an image file";
    request.allowedExtensions = {"jpg", "jpeg", "tif", "tiff"};
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    const auto chosen = platform::Prompter::current().openPanel(request);
    if (chosen.empty()) return std::nullopt;
    // Noted before any attempt to decode, so a folder or a damaged file is passed on as well.
    RecentDocuments::note(chosen.front());
    return chosen.front();
}

std::optional<ChosenImage> chooseImageFile() {
    std::optional<std::filesystem::path> chosen = chooseImageURL();
    if (!chosen) return std::nullopt;
    ChosenImage result;
    result.url = std::move(*chosen);
    auto image = imaging::readImageFile(result.url);
    // A failed read still returns the result with its url: none means the panel was cancelled, a
    // result without an image means the file did not decode.
    if (image) {
        result.image = std::move(image).value();
    } else {
        logNotice("Could not read image " + result.url.string() + ": " + image.error().message);
    }
    return result;
}

std::optional<std::string> decodeTextFileData(std::string_view bytes) {
    if (auto text = platform::TextEncoding::fromUTF8(bytes)) return text;
    std::size_t windowsControlRange = 0;  // 0x80 … 0x9F: accented letters in Mac OS Roman
    std::size_t upperLetters = 0;         // 0xE0 and above: accented lower-case letters in the Windows encodings
    for (char byte : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
        // and never be counted.
        const auto value = static_cast<std::uint8_t>(byte);
        if (value >= 0x80 && value <= 0x9F) ++windowsControlRange;
        if (value >= 0xE0) ++upperLetters;
    }
    // For "caf" plus 0xE9 the counts are 1 upper and 0 control, so Windows-1252 gives "café"; for
    // "caf" plus 0x8E they are 0 and 1, so Mac OS Roman gives the same word. A tie goes to the
    // Windows side.
    if (upperLetters >= windowsControlRange) {
        if (auto text = platform::TextEncoding::fromWindows1252(bytes)) return text;
        return platform::TextEncoding::fromLatin1(bytes);
    }
    return platform::TextEncoding::fromMacOSRoman(bytes);
}

void showCannotOpenAlert(std::string_view kind, std::string_view message) {
    (void)platform::showAlert("Can't open " + std::string(kind) + " File", std::string(message), {"OK"});
}

}  // namespace FileOpenPanels

}  // namespace base
