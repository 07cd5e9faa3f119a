/*
 * Finds out which printers are offline by speaking IPP itself: it assembles the request bytes,
 * posts them over a libcups HTTP connection, splits the reply into attribute groups and reduces
 * those to a set of display names. A failure on the way gives an absent result, which stays
 * distinct from an answer with nothing offline. The cache runs its query on a detached thread, one
 * at a time, and stores the answer under its mutex. Refreshing needs a cache owned by a
 * shared_ptr, because the thread reaches it through a weak pointer.
 */
#include "platform/printing/printer_status.h"

#include "platform/printing/print_server.h"
#include "platform/serial_queue.h"
#include "platform/text.h"
#include "platform/thread_signal_stack.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace printing {

namespace CUPSPrinterQuery {

namespace {
// High byte first, so 18 becomes 00 12. Only the low 16 bits are written, so a text may have at
// most 65535 bytes.
void appendLength(Bytes& out, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}
void appendText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}
}  // namespace

// An empty name still gets its two length bytes: tag 0x44, no name and the 21 bytes of
// printer-state-reasons give 44 00 00 00 15 and then the text, 26 bytes in all.
Bytes attribute(std::uint8_t tag, std::string_view name, std::string_view value) {
    Bytes out{tag};
    appendLength(out, name.size());
    appendText(out, name);
    appendLength(out, value.size());
    appendText(out, value);
    return out;
}

Bytes requestIDBytes(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

Bytes requestBody() {
    Bytes body{0x02, 0x00, 0x40, 0x02};
    const Bytes id = requestIDBytes(1);
    body.insert(body.end(), id.begin(), id.end());
    body.push_back(0x01);
    // The order matters: IPP wants the charset first and the language second, and the part with
    // the empty name is a further value of the attribute just before it, so requested-attributes
    // ends up with two values.
    for (const Bytes& part :
         {attribute(0x47, "attributes-charset", "utf-8"), attribute(0x48, "attributes-natural-language", "en"),
          attribute(0x44, "requested-attributes", "printer-info"), attribute(0x44, "", "printer-state-reasons")})
        body.insert(body.end(), part.begin(), part.end());
    body.push_back(0x03);
    return body;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
    Clock::time_point at;
};

// Called by libcups whenever a wait of the connection runs out: keep waiting until the deadline.
int keepWaiting(http_t*, void* data) {
    return Clock::now() < static_cast<Deadline*>(data)->at ? 1 : 0;
}

}  // namespace

std::optional<Bytes> fetchPrinters(double timeout) {
    // The negated comparison catches NaN as well as zero and negative limits.
    if (!(timeout > 0) || !std::isfinite(timeout)) timeout = 2;
    // Declared before the connection, so it outlives it: the timeout callback is given this
    // object's address.
    Deadline deadline{Clock::now() +
                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout + 0.5))};
    const ServerAddress address = serverAddress();
    const int connectMs = static_cast<int>(timeout * 1000);
    HttpConnection http(httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                     std::max(1, connectMs), nullptr));
    if (!http) return std::nullopt;
    // Short waits, each renewed by keepWaiting until the overall deadline.
    httpSetTimeout(http.get(), 0.1, keepWaiting, &deadline);

    const Bytes body = requestBody();
    httpClearFields(http.get());
    httpSetField(http.get(), HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http.get(), body.size());
    if (httpPost(http.get(), "/") != 0) return std::nullopt;
    if (httpWrite2(http.get(), reinterpret_cast<const char*>(body.data()), body.size()) !=
        static_cast<ssize_t>(body.size()))
        return std::nullopt;
    if (httpFlushWrite(http.get()) < 0) return std::nullopt;

    http_status_t status;
    do {
        if (Clock::now() >= deadline.at) return std::nullopt;
        // Each wait gets only the time left, so repeated 100 Continue answers cannot stretch the
        // total; a remainder that rounds down to 0 becomes 1 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
        if (!httpWait(http.get(), static_cast<int>(std::max<long long>(1, left)))) return std::nullopt;
        status = httpUpdate(http.get());
    } while (status == HTTP_STATUS_CONTINUE);
    if (status != HTTP_STATUS_OK) {
        httpFlush(http.get());
        return std::nullopt;
    }
    Bytes reply;
    char buffer[8192];
    while (true) {
        if (Clock::now() >= deadline.at) return std::nullopt;
        const ssize_t got = httpRead2(http.get(), buffer, sizeof buffer);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        reply.insert(reply.end(), buffer, buffer + got);
    }
    return reply;
}

std::optional<std::vector<AttributeGroup>> attributeGroups(const Bytes& reply) {
    if (reply.size() < 9) return std::nullopt;
    if (reply[2] != 0) return std::nullopt;
    std::vector<AttributeGroup> groups;
    AttributeGroup current;
    std::string lastName;
    std::size_t at = 8;
    // Fails when the two-byte length or the text runs past the end. Text that is not UTF-8 comes
    // out empty, but the position still moves past it, so the next attribute is read from the
    // right place.
    auto readText = [&](std::string& out) {
        if (reply.size() - at < 2) return false;
        const std::size_t length = (std::size_t{reply[at]} << 8) | reply[at + 1];
        at += 2;
        if (reply.size() - at < length) return false;
        const std::string_view bytes(reinterpret_cast<const char*>(reply.data() + at), length);
        out = platform::isValidUTF8(bytes) ? std::string(bytes) : std::string();
        at += length;
        return true;
    };
    while (at < reply.size()) {
        const std::uint8_t tag = reply[at];
        if (tag == 0x03) break;
        // A tag up to 0x0F starts a new group. The finished one is stored unless empty, and the
        // name is forgotten so that a nameless value cannot join an attribute of the previous
        // group.
        if (tag <= 0x0F) {
            if (!current.empty()) groups.push_back(std::move(current));
            current = {};
            lastName.clear();
            ++at;
            continue;
        }
        ++at;
        std::string name, value;
        // A cut-off reply ends the walk here, and the attributes read before it are kept.
        if (!readText(name) || !readText(value)) break;
        // A nameless value belongs to the last named attribute, so a printer with two state
        // reasons gets both in one list.
        if (!name.empty()) lastName = name;
        if (lastName.empty()) continue;
        current[lastName].push_back(std::move(value));
    }
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::set<std::string> offlineNames(const std::vector<AttributeGroup>& groups) {
    std::set<std::string> offline;
    for (const AttributeGroup& group : groups) {
        const auto info = group.find("printer-info");
        if (info == group.end() || info->second.empty()) continue;
        const auto reasons = group.find("printer-state-reasons");
        if (reasons == group.end()) continue;
        for (const std::string& reason : reasons->second) {
            // A prefix test, so offline-report-error counts as well as offline-report; one match
            // settles the queue.
            if (reason.rfind("offline-report", 0) == 0) {
                offline.insert(info->second.front());
                break;
            }
        }
    }
    return offline;
}

std::optional<std::set<std::string>> offlinePrinterNames(double timeout) {
    const auto body = fetchPrinters(timeout);
    if (!body) return std::nullopt;
    const auto groups = attributeGroups(*body);
    if (!groups) return std::nullopt;
    return offlineNames(*groups);
}

}  // namespace CUPSPrinterQuery

PrinterStatusCache::PrinterStatusCache(Query query) : query_(std::move(query)) {}

PrinterStatusCache& PrinterStatusCache::shared() {
    // Kept for the life of the process; a refresh still running at exit holds its own reference.
    static const std::shared_ptr<PrinterStatusCache> instance =
        make([]() -> std::optional<std::set<std::string>> {
            // A menu lists the printers just before it refreshes their status: that listing already says which
            // queues are offline, so the refresh asks the server again only when no listing is that recent.
            if (auto listed = recentlyListedOfflineNames(std::chrono::seconds(1))) return listed;
            return CUPSPrinterQuery::offlinePrinterNames(2.0);
        });
    return *instance;
}

std::shared_ptr<PrinterStatusCache> PrinterStatusCache::make(Query query) {
    return std::make_shared<PrinterStatusCache>(std::move(query));
}

PrinterStatusCache::Snapshot PrinterStatusCache::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

bool PrinterStatusCache::isRefreshing() const {
    std::lock_guard guard(lock_);
    return isRefreshing_;
}

void PrinterStatusCache::refresh(std::function<void()> completion) {
    Snapshot before;
    {
        // Test and set share one lock, so two callers cannot both start a thread.
        std::lock_guard guard(lock_);
        if (isRefreshing_) return;
        isRefreshing_ = true;
        before = snapshot_;
    }
    // The thread gets its own copy of the query and only a weak reference, so a slow query does
    // not keep the cache alive.
    std::weak_ptr<PrinterStatusCache> weak = weak_from_this();
    Query query = query_;
    std::thread([weak, query = std::move(query), before, completion = std::move(completion)] {
        const auto signalStack = platform::ThreadSignalStack::install("printer status");
        const auto offline = query();
        const auto cache = weak.lock();
        if (!cache) return;
        bool changed = false;
        {
            std::lock_guard guard(cache->lock_);
            // Cleared before the failure check, or one failed query would block every later
            // refresh.
            cache->isRefreshing_ = false;
            if (!offline) return;
            // The first answer counts as a change even when it is empty: an unpopulated cache that
            // gets an empty set runs the completion, and a second empty set does not.
            changed = !before.isPopulated || *offline != before.offlineDisplayNames;
            cache->snapshot_ = Snapshot{*offline, true};
        }
        if (changed && completion) platform::MainQueue::async(completion);
    }).detach();
}

}  // namespace printing
