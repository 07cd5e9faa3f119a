// Media presets: a named snapshot of the driver state (paper, media type, quality, colour choice and the whole
// print ticket) in the store's presets table. Names are unique as SQLite compares them (byte for byte), so
// "Matte" and "matte" are two presets; listing sorts without regard to ASCII case.
#pragma once

#include "shared/documents/pellor_database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jobs {

struct MediaPreset {
    std::optional<std::int64_t> id{};  // absent for a preset never saved
    std::string name{};
    std::optional<std::string> paperSize{};
    std::optional<std::string> mediaName{};
    std::optional<std::string> quality{};
    std::optional<std::string> profile{};  // "Printer Managed", "No Color Management" or an ICC profile path
    std::optional<std::string> intent{};   // a rendering intent's raw value, only with a profile path
    std::optional<documents::SQLBlob> vendorBlob{};  // the print ticket's JSON text

    MediaPreset() = default;
    MediaPreset(std::optional<std::int64_t> id_, std::string name_, std::optional<std::string> paperSize_,
                std::optional<std::string> mediaName_, std::optional<std::string> quality_,
                std::optional<std::string> profile_, std::optional<std::string> intent_,
                std::optional<documents::SQLBlob> vendorBlob_);
    // Each column only from its own storage class, else the default; extra columns are ignored. Never throws.
    explicit MediaPreset(const documents::SQLRow& row);

    bool operator==(const MediaPreset&) const = default;
};

// No cache: every operation is one pass of SQL. Failures are the database's errors, unchanged.
class MediaPresetStore {
public:
    explicit MediaPresetStore(documents::PellorDatabase& database) : database_(database) {}

    std::vector<MediaPreset> allPresets();
    std::optional<MediaPreset> preset(const std::string& name);
    // upsert in one transaction; the preset with the row id it now has.
    MediaPreset save(const MediaPreset& preset);
    // Inside the caller's transaction: replaces the values of the preset of that name (keeping its row id and
    // stored name) or inserts it. Returns the row id; the preset's own id is ignored.
    std::int64_t upsert(const MediaPreset& preset);
    // Deleting a name that is not stored is no error.
    void deletePreset(const std::string& name);

private:
    documents::PellorDatabase& database_;
};

}  // namespace jobs
