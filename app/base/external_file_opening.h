// What a window controller implements to take files opened from outside the application (a launch argument, a
// file handed over by a second launch, File ▸ Open…); the shell's file-open routing asks the window the user is
// working in first.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace base {

// Implemented by the window controllers that take files from outside.
class VLMExternalFileOpening {
public:
    virtual ~VLMExternalFileOpening() = default;
    // The lower-case extensions (without the dot) the controller's class takes: one set per class, answered
    // through any of its controllers.
    virtual const std::set<std::string>& acceptedFileExtensions() const = 0;
    // True when the file was taken.
    virtual bool openExternalFile(const std::filesystem::path& url) = 0;
};

}  // namespace base
