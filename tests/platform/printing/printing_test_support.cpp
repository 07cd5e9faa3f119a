/*
 * Small loopback servers for the printing tests: one gives every client the same fixed reply and
 * records the request, the other relays to a real server and can break off the first connection at
 * a chosen point. Each listens on a port picked by the system, which is known when its constructor
 * returns, and accepts on a thread of its own. The loops poll in slices of 50 ms so that they
 * notice the stop flag. The destructors set that flag, join the thread and only then close the
 * listener, because the thread uses it until it ends.
 */
#include "printing_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <optional>
#include <stdexcept>

namespace printing_test {

LoopbackResponder::LoopbackResponder(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    // The port stays 0, which lets the system choose a free one; getsockname below reads back
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and port are ready. The socket already listens, so a client
    // may connect before the thread gets to accept.
    thread_ = std::thread([this] { run(); });
}

LoopbackResponder::~LoopbackResponder() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

// A copy taken under the lock. It is filled before the reply goes out, so a client that has its
// reply finds its whole request here.
std::string LoopbackResponder::received() const {
    std::lock_guard guard(mutex_);
    return received_;
}

// Serves one connection at a time; a second client waits in the listen queue until the first is
// done.
void LoopbackResponder::run() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        {
            std::lock_guard guard(mutex_);
            received_.clear();
        }
        // Read the headers, then Content-Length bytes of body.
        std::string data;
        // npos means that the headers are not complete yet.
        std::size_t wanted = std::string::npos;
        while (!stopping_) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
            const std::size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                std::size_t length = 0;
                const std::size_t at = data.find("Content-Length:");
                // 15 is the length of "Content-Length:"; stoul skips the blank after it and stops
                // at the line end. The name is matched in exactly this spelling and only within
                // the headers. If the blank line starts at 120 and the length is 75, the request
                // is complete at 120 + 4 + 75 = 199 bytes. Without the header the body counts as
                // empty.
                if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 15));
                wanted = end + 4 + length;
            }
            if (wanted != std::string::npos && data.size() >= wanted) break;
        }
        {
            std::lock_guard guard(mutex_);
            received_ = data;
        }
        // An empty reply means silence: the connection stays open, unanswered, until the
        // destructor sets the stop flag.
        if (reply_.empty()) {
            while (!stopping_) ::usleep(20000);
        } else {
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

// Every status but 200 gets the words "Not Found". "Connection: close" matches the responder,
// which closes the socket after one reply.
std::string httpResponse(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

namespace {

// Throws on failure, unlike connectLoopback, since it runs on the test's own thread. The caller
// owns the returned socket.
int listenOnLoopback(int* port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return listener;
}

// Gives -1 instead of throwing: it is called on a connection's thread, where an uncaught exception
// would end the whole program.
int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
// closed peer into an error result, where SIGPIPE would otherwise kill the test process.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The length of the whole HTTP request once its headers are in: headers plus Content-Length.
std::optional<std::size_t> requestLength(const std::string& head) {
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    std::size_t length = 0;
    const std::size_t at = head.find("Content-Length:");
    if (at != std::string::npos && at < end) length = std::stoul(head.substr(at + 15));
    return end + 4 + length;
}

}  // namespace

TcpProxy::TcpProxy(int upstreamPort, Mode firstConnection, std::size_t holdAfter)
    : upstreamPort_(upstreamPort), first_(firstConnection), holdAfter_(holdAfter) {
    listener_ = listenOnLoopback(&port_);
    // Returns once the thread runs: a test that forks right after would otherwise fork while the new thread
    // still holds the allocator's locks in its start-up, and the child would hang on its first larger free.
    std::promise<void> running;
    std::future<void> started = running.get_future();
    // A promise can only be moved, and set_value changes it, hence the move into the capture and
    // the mutable lambda.
    thread_ = std::thread([this, running = std::move(running)]() mutable {
        running.set_value();
        run();
    });
    started.wait();
}

TcpProxy::~TcpProxy() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

void TcpProxy::run() {
    bool first = true;
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        // Each connection on a thread of its own: a client may hold one open while it opens another.
        const Mode mode = first ? first_ : Mode::passThrough;
        // mode and first are captured by value, because first changes right after the thread
        // starts. firstDone_ is set only after serve has returned and both of its sockets are
        // closed.
        connections_.emplace_back([this, client, mode, first] {
            serve(client, mode);
            if (first) firstDone_ = true;
        });
        first = false;
    }
    // The connection threads use this object's members, so they must end before run does. Each
    // sees the stop flag after at most one poll slice.
    for (std::thread& connection : connections_) connection.join();
}

// Relays both ways until a side closes or the mode ends it. The hold mode stops reading after
// holdAfter_ bytes, closeBeforeLastByte leaves out the request's last byte, and closeAfterLastByte
// delivers the whole request but keeps the answer from the client.
void TcpProxy::serve(int client, Mode mode) {
    const int upstream = connectLoopback(upstreamPort_);
    if (upstream < 0) {
        ::close(client);
        return;
    }
    std::string head;  // the request's start, until its length is known
    std::optional<std::size_t> total;
    // Request bytes already passed to the server; the modes measure their cut-off points by it.
    std::size_t sent = 0;
    std::string answer;
    bool clientOpen = true;
    const auto finish = [&] {
        ::close(client);
        ::close(upstream);
    };
    while (!stopping_) {
        const bool holding = mode == Mode::hold && sent >= holdAfter_;
        // A relayed connection may carry request after request (keep-alive): it is read until it closes.
        const bool requestDone = mode != Mode::passThrough && total && sent >= *total;
        // Unread client data would make poll return at once, again and again, so POLLIN is left
        // out while nothing may be read. POLLRDHUP still reports that the client has hung up.
        pollfd fds[2] = {{client, static_cast<short>(holding || requestDone ? POLLRDHUP : POLLIN | POLLRDHUP), 0},
                         {upstream, POLLIN, 0}};
        // A release ends the held connection; the rest of the request is never relayed.
        if (holding && released_) break;
        if (::poll(fds, 2, 50) <= 0) continue;
        if (holding && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR))) break;
        if (!holding && clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[65536];
            std::size_t want = sizeof buffer;
            // Not holding means sent is below holdAfter_, so this stays above 0: with 1000 to pass
            // and 400 sent, at most 600 are read.
            if (mode == Mode::hold) want = std::min(want, holdAfter_ - sent);
            // With a total of 200 and 150 sent, at most 49 are read, which leaves the last byte
            // unread. The check after forwarding then ends the connection at 199.
            if (mode == Mode::closeBeforeLastByte && total) want = std::min(want, *total - 1 - sent);
            if (mode != Mode::passThrough && total && sent >= *total) want = 0;
            // Until the request's length is known, one byte at a time, so that no mode overshoots.
            if (mode != Mode::passThrough && !total) want = 1;
            if (want > 0) {
                const ssize_t n = ::recv(client, buffer, want, 0);
                if (n <= 0) {
                    clientOpen = false;
                    if (mode == Mode::passThrough) break;
                } else {
                    if (!total) {
                        head.append(buffer, static_cast<std::size_t>(n));
                        total = requestLength(head);
                    }
                    if (!sendAll(upstream, buffer, static_cast<std::size_t>(n))) break;
                    sent += static_cast<std::size_t>(n);
                    // Updated after the server's socket has taken the bytes. Pass-through
                    // connections leave it alone, so later ones do not overwrite the first one's
                    // count.
                    if (mode != Mode::passThrough) relayed_ = sent;
                    if (mode == Mode::closeBeforeLastByte && total && sent + 1 >= *total) break;
                }
            }
        }
        // A hang-up or error also goes through recv, which first hands over data still waiting and
        // then reports the end.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            // After the whole request, the server's answer (not an interim "100 Continue") is what this proxy
            // loses.
            if (mode == Mode::closeAfterLastByte && total && sent >= *total) {
                answer.append(buffer, static_cast<std::size_t>(n));
                static const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
                while (answer.starts_with(interim)) answer.erase(0, interim.size());
                // The status code follows the 9 characters of "HTTP/1.1 ", so 12 bytes are needed
                // to judge it. An interim answer may arrive in pieces, so the bytes are collected
                // until a final status shows; then the connection closes and the client has
                // received nothing of it.
                if (answer.size() >= 12 && answer.compare(9, 3, "100") != 0) break;
                continue;
            }
            if (!sendAll(client, buffer, static_cast<std::size_t>(n))) break;
        }
        // Once the client has closed there is nobody to relay for, except in closeAfterLastByte,
        // which still waits for the server to answer.
        if (!clientOpen && mode != Mode::closeAfterLastByte) break;
    }
    finish();
}

// Takes a port from the system and gives it back at once, so connections to it are refused as long
// as nothing else binds it.
int unusedPort() {
    int port = 0;
    const int listener = listenOnLoopback(&port);
    ::close(listener);
    return port;
}

}  // namespace printing_test
