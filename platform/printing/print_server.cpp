#include "platform/printing/print_server.h"

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/thread_signal_stack.h"

#include <cups/ppd.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace printing {

ServerAddress serverAddress() {
    ServerAddress address;
    const char* server = cupsServer();
    if (server && *server && server[0] != '/') {
        address.host = server;
        address.port = ippPort();
    }
    return address;
}

HttpConnection connectToServer(std::chrono::milliseconds timeout, std::string* error) {
    const ServerAddress address = serverAddress();
    const int msec = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    HttpConnection http(httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC,
                                     HTTP_ENCRYPTION_IF_REQUESTED, 1, msec, nullptr));
    if (!http) {
        if (error)
            *error = "cannot reach the print server " + address.host + ":" + std::to_string(address.port) + ": " +
                     cupsLastErrorString();
        return nullptr;
    }
    // Every later wait gives up after the same limit (a null callback means "stop waiting").
    httpSetTimeout(http.get(), static_cast<double>(msec) / 1000.0, nullptr, nullptr);
    return http;
}

namespace {

std::string optionValue(const cups_dest_t& dest, const char* name) {
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? value : "";
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        const std::size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace

namespace {

std::vector<SystemPrinter> printersOf(int count, const cups_dest_t* dests) {
    std::vector<SystemPrinter> printers;
    // A default that is an instance (lpoptions "queue/instance") names its queue.
    std::string defaultQueue;
    for (int i = 0; i < count; ++i)
        if (dests[i].is_default && dests[i].name) defaultQueue = dests[i].name;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        if (dest.instance) continue;
        SystemPrinter printer;
        printer.queueName = dest.name;
        printer.displayName = optionValue(dest, "printer-info");
        if (printer.displayName.empty()) printer.displayName = printer.queueName;
        printer.type = optionValue(dest, "printer-make-and-model");
        const std::string state = optionValue(dest, "printer-state");
        if (state == "4")
            printer.state = 4;
        else if (state == "5")
            printer.state = 5;
        printer.stateReasons = splitCommas(optionValue(dest, "printer-state-reasons"));
        printer.isDefault = printer.queueName == defaultQueue;
        printers.push_back(std::move(printer));
    }
    return printers;
}

// One listing, handed from the thread that asks the server to the caller that waits for it.
struct Listing {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::vector<SystemPrinter>> printers;
    std::string error;
};

// Tells libcups to stop waiting.
int stopWaiting(http_t*, void*) {
    return 0;
}

// How long a listing the caller gave up on may still wait for each answer before it ends.
constexpr int abandonedWaitSeconds = 60;

// The connection the last listing used, kept open for the next one: menus list the printers every time they
// are rebuilt, and a fresh connection (and the server's set-up of it) each time costs as much as the listing.
// A listing takes it out while it runs, so two listings never share it; one that fails closes it.
struct KeptConnection {
    std::mutex mutex;
    ServerAddress address;
    HttpConnection http;
};

KeptConnection& keptConnection() {
    static KeptConnection* const kept = new KeptConnection;  // never destroyed: an abandoned listing may outlive exit
    return *kept;
}

HttpConnection takeKeptConnection(const ServerAddress& address) {
    KeptConnection& kept = keptConnection();
    std::lock_guard lock(kept.mutex);
    if (!kept.http || kept.address.host != address.host || kept.address.port != address.port) return nullptr;
    return std::move(kept.http);
}

void keepConnection(const ServerAddress& address, HttpConnection http) {
    KeptConnection& kept = keptConnection();
    std::lock_guard lock(kept.mutex);
    kept.address = address;
    kept.http = std::move(http);  // a connection kept by a listing running beside this one is closed
}

HttpConnection openListingConnection(const ServerAddress& address, std::chrono::milliseconds timeout,
                                     std::string& error) {
    const int msec = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    HttpConnection http(httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC,
                                     HTTP_ENCRYPTION_IF_REQUESTED, 1, msec, nullptr));
    if (!http) {
        error = "cannot reach the print server " + address.host + ":" + std::to_string(address.port) + ": " +
                cupsLastErrorString();
        return nullptr;
    }
    // libcups polls before every read of a connection with a time limit, and a listing is thousands of small
    // reads: the limit is the caller's wait instead. Each read of this connection still ends after a minute
    // without data (the socket's own limit, then the callback says stop).
    httpSetTimeout(http.get(), 0.0, stopWaiting, nullptr);
    const timeval limit{abandonedWaitSeconds, 0};
    ::setsockopt(httpGetFd(http.get()), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(httpGetFd(http.get()), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return http;
}

// The display names of the offline queues of a listing: those with a printer-info whose state reasons hold
// one starting "offline-report", as the status query of the printer menus judges them.
std::set<std::string> offlineNamesOf(int count, const cups_dest_t* dests) {
    std::set<std::string> offline;
    for (int i = 0; i < count; ++i) {
        const cups_dest_t& dest = dests[i];
        if (dest.instance) continue;
        const std::string info = optionValue(dest, "printer-info");
        if (info.empty()) continue;
        for (const std::string& reason : splitCommas(optionValue(dest, "printer-state-reasons"))) {
            if (reason.rfind("offline-report", 0) == 0) {
                offline.insert(info);
                break;
            }
        }
    }
    return offline;
}

// The offline queues of the last successful listing, by server, with the moment it finished.
struct ListedStatus {
    std::mutex mutex;
    ServerAddress address;
    std::chrono::steady_clock::time_point finished;
    std::optional<std::set<std::string>> offline;
};

ListedStatus& listedStatus() {
    static ListedStatus* const status = new ListedStatus;  // never destroyed: an abandoned listing may outlive exit
    return *status;
}

void noteListedStatus(const ServerAddress& address, std::set<std::string> offline) {
    ListedStatus& status = listedStatus();
    std::lock_guard lock(status.mutex);
    status.address = address;
    status.finished = std::chrono::steady_clock::now();
    status.offline = std::move(offline);
}

// The printers as the server lists them on this connection; absent, with the reason, when the listing failed.
std::optional<std::vector<SystemPrinter>> listOn(const ServerAddress& address, http_t* http, std::string& error) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    std::optional<std::vector<SystemPrinter>> printers;
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
        error = std::string("cannot list the printers: ") + cupsLastErrorString();
    } else {
        printers = printersOf(count, dests);
        noteListedStatus(address, offlineNamesOf(count, dests));
    }
    cupsFreeDests(count, dests);
    return printers;
}

void runListing(const ServerAddress& address, std::chrono::milliseconds timeout, Listing& listing) {
    std::optional<std::vector<SystemPrinter>> printers;
    std::string error;
    // A kept connection the server has since closed fails its listing; a fresh connection then asks again.
    if (HttpConnection kept = takeKeptConnection(address)) {
        printers = listOn(address, kept.get(), error);
        if (printers) keepConnection(address, std::move(kept));
    }
    if (!printers) {
        error.clear();
        if (HttpConnection http = openListingConnection(address, timeout, error)) {
            printers = listOn(address, http.get(), error);
            if (printers) keepConnection(address, std::move(http));
        }
    }
    std::lock_guard lock(listing.mutex);
    listing.printers = std::move(printers);
    listing.error = std::move(error);
    listing.done = true;
    listing.finished.notify_all();
}

}  // namespace

std::optional<std::vector<SystemPrinter>> systemPrinters(std::chrono::milliseconds timeout, std::string* error) {
    // The server as this thread's libcups settings name it; the listing runs on a thread of its own so that the
    // caller waits no longer than `timeout` however the server behaves. A listing given up on finishes alone.
    const ServerAddress address = serverAddress();
    auto listing = std::make_shared<Listing>();
    std::thread worker;
    try {
        worker = std::thread([listing, address, timeout] {
            const auto signalStack = platform::ThreadSignalStack::install("printer list");
            runListing(address, timeout, *listing);
        });
    } catch (const std::system_error& failure) {
        if (error) *error = std::string("cannot list the printers: ") + failure.what();
        return std::nullopt;
    }
    std::unique_lock lock(listing->mutex);
    if (!listing->finished.wait_for(lock, timeout, [&] { return listing->done; })) {
        lock.unlock();
        worker.detach();
        if (error)
            *error = "the print server " + address.host + ":" + std::to_string(address.port) +
                     " did not list its printers within " + std::to_string(timeout.count()) + " ms";
        return std::nullopt;
    }
    lock.unlock();
    worker.join();
    if (!listing->printers && error) *error = listing->error;
    return std::move(listing->printers);
}

std::optional<std::set<std::string>> recentlyListedOfflineNames(std::chrono::milliseconds maximumAge) {
    const ServerAddress address = serverAddress();
    ListedStatus& status = listedStatus();
    std::lock_guard lock(status.mutex);
    if (!status.offline || status.address.host != address.host || status.address.port != address.port) return std::nullopt;
    if (std::chrono::steady_clock::now() - status.finished > maximumAge) return std::nullopt;
    return status.offline;
}

std::optional<SystemPrinter> defaultPrinter(std::chrono::milliseconds timeout) {
    const auto printers = systemPrinters(timeout);
    if (!printers) return std::nullopt;
    for (const SystemPrinter& printer : *printers)
        if (printer.isDefault) return printer;
    return std::nullopt;
}

std::optional<SystemPrinter> printerNamed(std::string_view name, std::chrono::milliseconds timeout) {
    const auto printers = systemPrinters(timeout);
    if (!printers) return std::nullopt;
    for (const SystemPrinter& printer : *printers)
        if (printer.displayName == name) return printer;
    for (const SystemPrinter& printer : *printers)
        if (printer.queueName == name) return printer;
    return std::nullopt;
}

bool isSafeQueueName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

namespace {

// Reads at most `limit` bytes of an open descriptor; absent when the file is larger than maximumPpdBytes,
// gzip-compressed, or unreadable.
std::optional<std::string> readPpdDescriptor(int fd, std::size_t limit) {
    std::string bytes;
    const std::size_t wanted = std::min(limit, maximumPpdBytes);
    char buffer[65536];
    bool more = true;
    while (bytes.size() < wanted) {
        const std::size_t ask = std::min(sizeof buffer, wanted - bytes.size());
        const ssize_t got = ::read(fd, buffer, ask);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) {
            more = false;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // Reading the whole file: one byte past the cap means the file is too large.
    if (more && bytes.size() >= maximumPpdBytes) {
        char extra;
        ssize_t got;
        do got = ::read(fd, &extra, 1);
        while (got < 0 && errno == EINTR);
        if (got != 0) return std::nullopt;
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
        static_cast<unsigned char>(bytes[1]) == 0x8b)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> readPpdFile(const std::filesystem::path& path, std::size_t limit, bool* opened) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    *opened = fd >= 0;
    if (fd < 0) return std::nullopt;
    auto bytes = readPpdDescriptor(fd, limit);
    ::close(fd);
    return bytes;
}

}  // namespace

std::optional<std::string> readQueuePpd(std::string_view queue, std::size_t limit) {
    if (!isSafeQueueName(queue)) return std::nullopt;
    const std::filesystem::path path = platform::Roots::current().cupsPPDFolder / (std::string(queue) + ".ppd");
    bool opened = false;
    auto bytes = readPpdFile(path, limit, &opened);
    if (opened) return bytes;

    // The scheduler hands out the PPD of any of its queues.
    HttpConnection http = connectToServer(defaultServerTimeout);
    if (!http) return std::nullopt;
    char temporary[1024] = "";
    time_t modified = 0;
    // The PPD API is marked deprecated in favour of IPP attributes, but the queue's own PPD text (with its
    // vendor keywords) is only available through it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const http_status_t status =
        cupsGetPPD3(http.get(), std::string(queue).c_str(), &modified, temporary, sizeof temporary);
#pragma GCC diagnostic pop
    if (status != HTTP_STATUS_OK) {
        if (temporary[0]) ::unlink(temporary);
        return std::nullopt;
    }
    bytes = readPpdFile(temporary, limit, &opened);
    ::unlink(temporary);
    return bytes;
}

std::optional<std::vector<std::string>> ppdFolderQueueNames() {
    std::error_code error;
    std::filesystem::directory_iterator it(platform::Roots::current().cupsPPDFolder, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ppd") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    return names;
}

std::string latin1ToUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

std::string decodeUTF8OrLatin1(std::string_view bytes) {
    if (platform::isValidUTF8(bytes)) return std::string(bytes);
    return latin1ToUTF8(bytes);
}

int finderCompare(std::string_view a, std::string_view b) { return platform::localizedStandardCompare(a, b); }

}  // namespace printing
