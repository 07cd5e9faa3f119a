// The recent-documents list as the settings hold it: a JSON array of absolute paths, newest first. Plain C++,
// so what a settings file holds can be read without a toolkit.
#pragma once

#include "platform/json.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace base {

// The listed files in stored order: texts that are absolute paths, each once, at most `maximumCount`; anything
// else in the value (or a value that is not an array) is passed over.
std::vector<std::filesystem::path> recentDocumentList(const std::optional<platform::Json>& stored,
                                                      std::size_t maximumCount);

}  // namespace base
