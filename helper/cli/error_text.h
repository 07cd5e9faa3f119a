// The text a person is shown for an error caught by a command: for a file-system failure the system's
// description of its cause ("Permission denied"), the path being named by the line that shows it; for any
// other error its own description.
#pragma once

#include "platform/files.h"

#include <cstring>
#include <exception>
#include <string>

namespace cli {

inline std::string errorText(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const platform::FileError*>(&error))
        return std::strerror(fileError->errorNumber());
    return error.what();
}

}  // namespace cli
