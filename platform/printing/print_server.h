// The print server: the CUPS scheduler named by CUPS_SERVER (tests export a private one), reached through
// libcups with a time limit on every call. Destinations, queue PPD files and the Finder-like name order of
// printer menus live here.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace printing {

// Default time limit of one call to the server.
inline constexpr std::chrono::milliseconds defaultServerTimeout{5000};

// Host and port of the server: CUPS_SERVER (through libcups), else 127.0.0.1:631. A domain-socket server
// name (a path) is reached at the loopback address instead.
struct ServerAddress {
    std::string host = "127.0.0.1";
    int port = 631;
};
ServerAddress serverAddress();

// A connection to the server; closed on destruction.
struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpConnection = std::unique_ptr<http_t, HttpCloser>;

// Connects with `timeout` for the connect and for every later wait of the connection. On failure returns
// null and sets `error` to libcups' text.
HttpConnection connectToServer(std::chrono::milliseconds timeout, std::string* error = nullptr);

// One print queue as the server lists it.
struct SystemPrinter {
    std::string queueName;    // printer-name
    std::string displayName;  // printer-info, else the queue name
    std::string type;         // printer-make-and-model (may be empty)
    int state = 3;            // printer-state: 3 idle, 4 processing, 5 stopped
    std::vector<std::string> stateReasons;
    // The destination the client library names as the default: the user's own choice (lpoptions, LPDEST),
    // else the server's default queue. At most one queue of a listing has it.
    bool isDefault = false;
    friend bool operator==(const SystemPrinter&, const SystemPrinter&) = default;
};

// Every queue of the server, in the server's order (lpoptions instances left out). Absent when the server
// cannot be reached; `error` then names the reason.
std::optional<std::vector<SystemPrinter>> systemPrinters(std::chrono::milliseconds timeout = defaultServerTimeout,
                                                         std::string* error = nullptr);
// The display names (printer-info) of the queues whose state reasons report them offline ("offline-report…"),
// as the last successful listing of the server serverAddress() names gave them, when that listing finished at
// most `maximumAge` ago; else absent. A status refresh right after a menu's listing needs no request (and no
// connection) of its own.
std::optional<std::set<std::string>> recentlyListedOfflineNames(std::chrono::milliseconds maximumAge);
// The default destination's queue; absent when there is none (or no server).
std::optional<SystemPrinter> defaultPrinter(std::chrono::milliseconds timeout = defaultServerTimeout);
// The printer with that display name, else the one with that queue name; absent when none (or no server).
std::optional<SystemPrinter> printerNamed(std::string_view name,
                                          std::chrono::milliseconds timeout = defaultServerTimeout);

// A queue name used as a file name in a system folder: exactly one non-empty path component
// (no "/", not "." or "..", no NUL).
bool isSafeQueueName(std::string_view name);

// Largest PPD read; larger files are refused.
inline constexpr std::size_t maximumPpdBytes = std::size_t{32} * 1024 * 1024;

// The bytes of a queue's PPD: `<roots PPD folder>/<queue>.ppd`, or, when that file cannot be opened (system
// PPDs are readable by root and lp only), the same queue's PPD fetched from the server. At most `limit`
// bytes are returned (the head of the file); a file over maximumPpdBytes, gzip data or an unsafe queue name
// gives none.
std::optional<std::string> readQueuePpd(std::string_view queue, std::size_t limit = maximumPpdBytes);

// The queue names of the roots PPD folder's "*.ppd" files in listing order; absent when the folder cannot
// be listed.
std::optional<std::vector<std::string>> ppdFolderQueueNames();

// ISO Latin 1 bytes as UTF-8.
std::string latin1ToUTF8(std::string_view bytes);
// UTF-8 when the bytes are valid UTF-8, else ISO Latin 1 (which decodes any bytes).
std::string decodeUTF8OrLatin1(std::string_view bytes);

// The order the file manager gives names: localized, case-insensitive, digits compared by value
// ("Printer 9" before "Printer 10"). Returns <0, 0 or >0; ties fall back to the bytes.
int finderCompare(std::string_view a, std::string_view b);

}  // namespace printing
