// Print settings as a value: the printer, the paper, the page set-up and the CUPS option map, kept as
// versioned JSON ("format" "velmora-print-ticket", "version" 1) and decoded strictly.
#pragma once

#include "platform/json.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace printing {

struct PointRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PointRect&, const PointRect&) = default;
};

struct TicketPrinter {
    std::string queue;
    std::string displayName;
    std::string type;
    friend bool operator==(const TicketPrinter&, const TicketPrinter&) = default;
};

struct TicketPaper {
    std::string keyword;        // the PPD / IPP media keyword, e.g. "A4"
    std::string localizedName;  // e.g. "A4"
    double width = 0;           // points, portrait
    double height = 0;
    PointRect imageable;  // points, portrait, origin bottom-left as the PPD gives it
    friend bool operator==(const TicketPaper&, const TicketPaper&) = default;
};

struct TicketMargins {
    double top = 0, left = 0, bottom = 0, right = 0;
    friend bool operator==(const TicketMargins&, const TicketMargins&) = default;
};

enum class PageOrientation { portrait, landscape };
enum class Pagination { automatic, fit, clip };

// A JSON scalar: string, number or boolean.
using TicketAttribute = platform::Json;

struct PrintTicket {
    static constexpr std::string_view format = "velmora-print-ticket";
    static constexpr int version = 1;
    static constexpr std::size_t maximumBytes = std::size_t{1} << 20;

    TicketPrinter printer;
    TicketPaper paper;
    PageOrientation orientation = PageOrientation::portrait;
    TicketMargins margins;
    double scaling = 1.0;
    bool centeredHorizontally = false;
    bool centeredVertically = false;
    Pagination horizontalPagination = Pagination::automatic;
    Pagination verticalPagination = Pagination::automatic;
    int copies = 1;
    std::map<std::string, std::string> printSettings;   // CUPS options: ColorModel, Resolution, ...
    std::map<std::string, TicketAttribute> attributes;  // scalars only

    platform::Json toJson() const;
    std::string encoded() const;  // compact JSON text
    // None for text over maximumBytes, malformed JSON, another format or version, a key of the wrong type,
    // an unknown enumeration value or a non-scalar attribute.
    static std::optional<PrintTicket> decode(std::string_view text);

    friend bool operator==(const PrintTicket&, const PrintTicket&) = default;
};

}  // namespace printing
