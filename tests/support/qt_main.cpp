// Test main for window tests: a QApplication (offscreen under CTest) and the main queue bound to its loop.
#include "support/qt_test_run.h"

int main(int argc, char** argv) {
    return testing_support::runQtTests(argc, argv);
}
