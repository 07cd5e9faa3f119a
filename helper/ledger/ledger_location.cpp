/*
 * Asks AppSupportPaths for the folder first, so home matters only when that gives nothing; the
 * creation error is dropped so that a path comes back either way.
 */
#include "helper/ledger/ledger_location.h"

#include "shared/documents/app_support_paths.h"

#include <system_error>

using namespace documents;

namespace ledger {

namespace LedgerLocation {

std::filesystem::path defaultLedgerPath(const std::filesystem::path& home) {
    if (const auto folder = AppSupportPaths::brandDirectory()) {
        std::error_code ignored;
        std::filesystem::create_directories(*folder, ignored);
        return *folder / fileName;
    }
    return home / "Library/Application Support" / fileName;
}

}  // namespace LedgerLocation

}  // namespace ledger
