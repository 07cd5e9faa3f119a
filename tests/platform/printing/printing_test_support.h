// Shared by the printing tests: the private print server that `make test` starts, and a loopback HTTP
// responder that records one request and answers as told.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace printing_test {

inline bool serverExpected() {
    const char* require = std::getenv("PELLOR_REQUIRE_CUPS");
    return require && std::string(require) == "1";
}

// Skips outside `make test`; fails inside it, where the server must be there.
#define REQUIRE_PRINT_SERVER()                                                                                  \
    do {                                                                                                        \
        if (!std::getenv("CUPS_SERVER") || !std::getenv("PELLOR_CUPS_DIR")) {                                   \
            if (printing_test::serverExpected()) FAIL() << "CUPS_SERVER is not set although make test sets it"; \
            GTEST_SKIP() << "no private print server (run through make test)";                                  \
        }                                                                                                       \
    } while (0)

// Accepts connections on 127.0.0.1 (a free port) and answers each with `reply` (a whole HTTP response);
// an empty reply keeps the connection open without a word until the responder stops.
class LoopbackResponder {
public:
    explicit LoopbackResponder(std::string reply);
    ~LoopbackResponder();
    int port() const { return port_; }
    // Everything received on the last connection (headers and body).
    std::string received() const;

private:
    void run();
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

std::string httpResponse(int status, const std::string& body);

}  // namespace printing_test
