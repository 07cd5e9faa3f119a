// The private print server that the test run starts: tests that print skip outside it and fail inside it
// when it is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testing_support {

// True under the test run (scripts/run-tests.sh), where the server must be there.
inline bool printServerExpected() {
    const char* require = std::getenv("PELLOR_REQUIRE_CUPS");
    return require && std::string(require) == "1";
}

}  // namespace testing_support

// Skips outside the test run; fails inside it, where the server must be there.
#define REQUIRE_PRINT_SERVER()                                                    \
    do {                                                                          \
        if (!std::getenv("CUPS_SERVER") || !std::getenv("PELLOR_CUPS_DIR")) {     \
            if (testing_support::printServerExpected())                           \
                FAIL() << "CUPS_SERVER is not set although the test run sets it"; \
            GTEST_SKIP() << "no private print server (run through make test)";    \
        }                                                                         \
    } while (0)
