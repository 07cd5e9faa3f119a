/*
 * Filters a stored JSON value into a list of distinct absolute paths, giving an empty list for a
 * missing or non-array value.
 */
#include "app/base/recent_document_list.h"

#include <algorithm>

namespace base {

std::vector<std::filesystem::path> recentDocumentList(const std::optional<platform::Json>& stored,
                                                      std::size_t maximumCount) {
    std::vector<std::filesystem::path> urls;
    if (!stored || !stored->is_array()) return urls;
    for (const auto& entry : *stored) {
        // Counts the paths kept, so skipped entries do not use up the limit.
        if (urls.size() >= maximumCount) break;
        if (!entry.is_string()) continue;
        std::filesystem::path url(entry.get<std::string>());
        if (url.is_absolute() && std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    }
    return urls;
}

}  // namespace base
