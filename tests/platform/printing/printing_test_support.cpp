#include "printing_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace printing_test {

LoopbackResponder::LoopbackResponder(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
        throw std::runtime_error("bind");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

LoopbackResponder::~LoopbackResponder() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LoopbackResponder::received() const {
    std::lock_guard guard(mutex_);
    return received_;
}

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
                if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 15));
                wanted = end + 4 + length;
            }
            if (wanted != std::string::npos && data.size() >= wanted) break;
        }
        {
            std::lock_guard guard(mutex_);
            received_ = data;
        }
        if (reply_.empty()) {
            while (!stopping_) ::usleep(20000);
        } else {
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

std::string httpResponse(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace printing_test
