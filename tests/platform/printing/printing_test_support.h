// Shared by the printing tests: the private print server that `make test` starts, and a loopback HTTP
// responder that records one request and answers as told.
#pragma once

#include "support/print_server_required.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace printing_test {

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

// A loopback TCP proxy in front of the print server (127.0.0.1:upstreamPort). Its first connection misbehaves
// as told; every later one (the sender asking the queue about its job) is relayed both ways untouched.
class TcpProxy {
public:
    enum class Mode {
        passThrough,
        // Relays the request but its last byte, then closes both sides: the server never has the whole job.
        closeBeforeLastByte,
        // Relays the whole request, waits for the server's answer and closes the client side without it.
        closeAfterLastByte,
        // Relays `holdAfter` bytes of the request, then takes no more (the sender blocks in its write) until
        // release(); then closes both sides. (A killed sender's socket is not seen to close while its unsent
        // bytes wait for room, so the test says when.)
        hold,
    };
    TcpProxy(int upstreamPort, Mode firstConnection, std::size_t holdAfter = 0);
    ~TcpProxy();
    int port() const { return port_; }
    // Request bytes relayed to the server on the first connection so far.
    std::size_t relayed() const { return relayed_; }
    // Ends a held connection.
    void release() { released_ = true; }
    // True once the first connection has been handled to its end.
    bool firstDone() const { return firstDone_; }
    // Connections accepted so far.
    std::size_t accepted() const { return accepted_; }

private:
    void run();
    void serve(int client, Mode mode);
    int upstreamPort_;
    Mode first_;
    std::size_t holdAfter_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> relayed_{0};
    std::atomic<bool> firstDone_{false};
    std::atomic<std::size_t> accepted_{0};
    std::vector<std::thread> connections_;  // used by run's thread only
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// A port on 127.0.0.1 with nothing listening (bound and released).
int unusedPort();

}  // namespace printing_test
