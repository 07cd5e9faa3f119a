#pragma once
// The body of a window-test main: a QApplication (offscreen unless QT_QPA_PLATFORM names another platform), the
// main queue bound to its loop, then every test. Returns the tests' status.

namespace testing_support {

int runQtTests(int argc, char** argv);

}  // namespace testing_support
