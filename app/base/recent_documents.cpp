/*
 * Keeps the installed list in one process-wide atomic pointer, which note() loads once into a
 * local so that the null check and the call use the same object.
 */
#include "app/base/recent_documents.h"

#include <atomic>

namespace base {

namespace {
std::atomic<RecentDocuments*> installedRecentDocuments{nullptr};
}  // namespace

RecentDocuments* RecentDocuments::current() {
    return installedRecentDocuments.load();
}

void RecentDocuments::setCurrent(RecentDocuments* documents) {
    installedRecentDocuments.store(documents);
}

void RecentDocuments::note(const std::filesystem::path& url) {
    if (RecentDocuments* documents = current()) documents->noteNewRecentDocument(url);
}

}  // namespace base
