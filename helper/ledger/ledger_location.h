// Where the curve ledger lives when no --ledger path is given: one file in the program's own folder under the
// user's data folder (Application Support on the Mac), shared by every command.
#pragma once

#include <filesystem>
#include <string_view>

namespace ledger {

namespace LedgerLocation {

inline constexpr std::string_view fileName = "PellorLightroom-ledger.sqlite";

// The program's folder (created with its parents when missing; a failure to create it is left for the open to
// report) joined with the file name. When the data folder cannot be located at all: the home folder's
// "Library/Application Support/PellorLightroom-ledger.sqlite", for which no folder is created.
std::filesystem::path defaultLedgerPath(const std::filesystem::path& home);

}  // namespace LedgerLocation

}  // namespace ledger
