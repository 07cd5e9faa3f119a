// The client a print job may be linked to: one clients row, shared by every job that points at it. The
// derived display name and blank test decide what the store writes as the client's name and whether an
// archived job carries a client at all.
#pragma once

#include "shared/documents/pellor_database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace jobs {

struct ClientRecord {
    std::optional<std::int64_t> id{};
    std::string name{};
    std::optional<std::string> firstName{};
    std::optional<std::string> lastName{};
    std::optional<std::string> business{};
    std::optional<std::string> email{};
    std::optional<std::string> phone{};
    std::optional<std::string> address{};
    std::optional<std::string> contact{};
    std::optional<std::string> notes{};

    ClientRecord() = default;
    ClientRecord(std::optional<std::int64_t> id_, std::string name_, std::optional<std::string> firstName_,
                 std::optional<std::string> lastName_, std::optional<std::string> business_,
                 std::optional<std::string> email_, std::optional<std::string> phone_,
                 std::optional<std::string> address_, std::optional<std::string> contact_,
                 std::optional<std::string> notes_);
    // A clients row; a missing, NULL or non-text column reads as absent (the name as empty text).
    explicit ClientRecord(const documents::SQLRow& row);

    // The business when it is not blank; else "first last" (each part and the whole trimmed) when that is not
    // empty; else the stored name unchanged. Trimming removes spaces, tabs and the other Unicode space
    // separators.
    std::string displayName() const;
    // True when none of the name parts or contact details holds more than white space and the name is blank
    // too. The contact and notes fields do not count.
    bool isBlank() const;

    bool operator==(const ClientRecord&) const = default;
};

}  // namespace jobs
