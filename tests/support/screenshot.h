// One screenshot per window, kept with the test artefacts so a reviewer can look at what the tests drove.
#pragma once

#include <filesystem>
#include <string>

class QWidget;

namespace testing_support {

// Where screenshots are kept: $PELLOR_TEST_ARTIFACTS, else <build>/test-artifacts/screenshots.
std::filesystem::path screenshotFolder();

// Grabs the widget (shown and exposed by the caller), writes <folder>/<name>.png, reads it back and fails the
// current test (gtest) when the file cannot be written or read, when its size differs, or when the picture is
// blank: fewer than `minimumColours` distinct colours on a 2-pixel grid. Returns the file written.
std::filesystem::path keepScreenshot(QWidget& widget, const std::string& name, int minimumColours = 8);

}  // namespace testing_support
