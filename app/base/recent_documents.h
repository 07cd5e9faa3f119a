// The application's recent-documents list, as the file-loading code sees it: one call that notes a file.
// The application shell implements it (the File menu's "Open Recent") and installs its implementation at
// start-up; until then, and in programs without such a list, noting a file does nothing.
#pragma once

#include <filesystem>

namespace base {

class RecentDocuments {
public:
    virtual ~RecentDocuments() = default;

    // Adds the file to the front of the list (a file already listed moves to the front).
    virtual void noteNewRecentDocument(const std::filesystem::path& url) = 0;

    // The installed list; none before start-up installs one.
    static RecentDocuments* current();
    // Installs the list (nullptr removes it). The caller keeps ownership and must remove it before destroying it.
    static void setCurrent(RecentDocuments* documents);
    // Notes the file in the installed list; does nothing when none is installed.
    static void note(const std::filesystem::path& url);
};

}  // namespace base
