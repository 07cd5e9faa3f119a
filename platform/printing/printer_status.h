// Which queues are offline, asked of the print server with one CUPS-Get-Printers request and kept in a
// shared cache. The query runs off the main thread with a short limit; a failed query keeps the last answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace printing {

namespace CUPSPrinterQuery {

using Bytes = std::vector<std::uint8_t>;
// One attribute group of a reply: attribute name -> its values as text.
using AttributeGroup = std::map<std::string, std::vector<std::string>>;

// tag, name length (2 bytes), name, value length (2 bytes), value.
Bytes attribute(std::uint8_t tag, std::string_view name, std::string_view value);
// The request id, most significant byte first.
Bytes requestIDBytes(std::uint32_t id);
// The CUPS-Get-Printers request asking for printer-info and printer-state-reasons.
Bytes requestBody();

// Posts the request to the server (serverAddress()) and returns the reply body of a 200 answer; absent on
// any failure or when no answer came within timeout + 0.5 s.
std::optional<Bytes> fetchPrinters(double timeout);
// The attribute groups of a reply; absent for a reply under 9 bytes or with a status of 0x0100 or above.
std::optional<std::vector<AttributeGroup>> attributeGroups(const Bytes& reply);
// The display names (printer-info) of the offline queues of a reply.
std::set<std::string> offlineNames(const std::vector<AttributeGroup>& groups);
// fetchPrinters + attributeGroups + offlineNames.
std::optional<std::set<std::string>> offlinePrinterNames(double timeout);

}  // namespace CUPSPrinterQuery

class PrinterStatusCache : public std::enable_shared_from_this<PrinterStatusCache> {
public:
    struct Snapshot {
        std::set<std::string> offlineDisplayNames;
        bool isPopulated = false;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    // Answers a query: the offline display names, or absent when the server could not be asked.
    using Query = std::function<std::optional<std::set<std::string>>()>;

    // The process-wide cache, asking the real server with a 2-second limit.
    static PrinterStatusCache& shared();
    // A cache with its own query (tests).
    static std::shared_ptr<PrinterStatusCache> make(Query query);

    Snapshot snapshot() const;
    bool isRefreshing() const;
    // Starts a refresh unless one is under way (then the completion is dropped). The completion runs on the
    // main queue, and only when the offline set changed or was filled for the first time.
    void refresh(std::function<void()> completion);

    explicit PrinterStatusCache(Query query);

private:
    Query query_;
    mutable std::mutex lock_;
    Snapshot snapshot_;
    bool isRefreshing_ = false;
};

}  // namespace printing
