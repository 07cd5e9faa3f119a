/*
 * Turns a path into an unparsed QuadDataFile in three steps: read the bytes, decode them to text,
 * split the text into lines. A failure in either of the first two goes through one helper, which
 * logs the exact reason, shows a general alert and yields null. The caller must check for null and
 * run the parse itself.
 */
#include "app/curvefiles/quad_file_loading.h"

#include "app/base/file_open_panels.h"
#include "app/base/recent_documents.h"
#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/system_log.h"

using namespace base;

namespace curvefiles {

namespace {

void logNotice(const std::string& message) {
    platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "default",
                             platform::LogLevel::notice, message);
}

std::unique_ptr<QuadDataFile> cannotOpen(const std::filesystem::path& path, const std::string& reason) {
    logNotice("[QuadDataFile] " + reason);
    FileOpenPanels::showCannotOpenAlert(
        "Quad", "Could not read \u201C" + path.filename().string() +
                    "\u201D. Make sure the file is still there, then try again.");
    return nullptr;
}

}  // namespace

std::unique_ptr<QuadDataFile> openQuadFile(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = platform::readFile(path, platform::maximumDocumentBytes);
    } catch (const std::exception& error) {
        return cannotOpen(path, error.what());
    }
    const auto text = FileOpenPanels::decodeTextFileData(bytes);
    if (!text) return cannotOpen(path, "no text encoding fits the bytes of " + path.string());

    auto file = std::make_unique<QuadDataFile>();
    // Carriage returns are dropped, not taken as line ends: CR LF files read like LF files.
    file->rawQuadData = QuadDataFile::quadLines(*text);
    file->fileName = path.filename().string();
    // Noted only once the text has been decoded, so a file that failed to open does not enter the
    // recent documents here.
    RecentDocuments::note(path);
    return file;
}

}  // namespace curvefiles
