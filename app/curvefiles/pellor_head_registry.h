// The print heads the RIP drives: driver id, printer name and each ink-channel configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace curvefiles {

namespace PellorHeadRegistry {

struct Head {
    std::string driver;
    std::string printer;
    long long channels = 0;
    std::vector<std::string> codes;
    friend bool operator==(const Head&, const Head&) = default;
};

struct Row {
    std::string_view driver;
    std::string_view printer;
    std::vector<std::string_view> entries;  // "channels:code,code,..."
};

// Driver ids of test heads begin with this; they are never offered to the user.
inline constexpr std::string_view testHeadPrefix = "escp2-pellor";

const std::vector<Row>& table();
std::vector<Head> heads();
std::vector<Head> headsForDriver(std::string_view driver);
// At most one head per driver (its first configuration holding every code), test heads left out.
std::vector<Head> compatibleHeads(const std::vector<std::string>& codes);
// The codes (in order, repeats kept) not among `available`, joined with ", ".
std::string missingCodes(const std::vector<std::string>& codes, const std::vector<std::string>& available);

}  // namespace PellorHeadRegistry

}  // namespace curvefiles
