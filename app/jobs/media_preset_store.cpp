/*
 * Keeps presets in the presets table, using the name as the key that decides between update and
 * insert. save wraps upsert in a transaction of its own, while a caller that already has one open
 * calls upsert directly. Reading goes the other way, turning a row into a MediaPreset column by
 * column, with NULL standing for an absent field in both directions.
 */
#include "app/jobs/media_preset_store.h"

using namespace documents;

namespace jobs {

namespace {

// Absent becomes NULL and empty text stays empty text, so the two remain distinct after a round
// trip.
SQLValue optionalText(const std::optional<std::string>& text) {
    return text ? SQLValue::text(*text) : SQLValue::null();
}

}  // namespace

MediaPreset::MediaPreset(std::optional<std::int64_t> id_, std::string name_, std::optional<std::string> paperSize_,
                         std::optional<std::string> mediaName_, std::optional<std::string> quality_,
                         std::optional<std::string> profile_, std::optional<std::string> intent_,
                         std::optional<SQLBlob> vendorBlob_)
    : id(id_),
      name(std::move(name_)),
      paperSize(std::move(paperSize_)),
      mediaName(std::move(mediaName_)),
      quality(std::move(quality_)),
      profile(std::move(profile_)),
      intent(std::move(intent_)),
      vendorBlob(std::move(vendorBlob_)) {}

MediaPreset::MediaPreset(const SQLRow& row)
    : id(row.integer("id")),
      name(row.text("name").value_or("")),
      paperSize(row.text("paper_size")),
      mediaName(row.text("media_name")),
      quality(row.text("quality")),
      profile(row.text("profile")),
      intent(row.text("intent")),
      vendorBlob(row.blob("vendor_blob")) {}

std::vector<MediaPreset> MediaPresetStore::allPresets() {
    std::vector<MediaPreset> presets;
    // Names that differ just in ASCII case tie here, and SQL leaves the order between them open.
    for (const SQLRow& row : database_.query("SELECT * FROM presets ORDER BY name COLLATE NOCASE")) {
        presets.emplace_back(row);
    }
    return presets;
}

std::optional<MediaPreset> MediaPresetStore::preset(const std::string& name) {
    const auto rows = database_.query("SELECT * FROM presets WHERE name = ?", {SQLValue::text(name)});
    if (rows.empty()) return std::nullopt;
    return MediaPreset(rows.front());
}

MediaPreset MediaPresetStore::save(const MediaPreset& preset) {
    MediaPreset saved = preset;
    // The id is set after the transaction has returned, so a failed save throws and hands back no
    // preset.
    saved.id = database_.transaction([&] { return upsert(preset); });
    return saved;
}

std::int64_t MediaPresetStore::upsert(const MediaPreset& preset) {
    const SQLValue blob = preset.vendorBlob ? SQLValue::blob(*preset.vendorBlob) : SQLValue::null();
    const auto rows = database_.query("SELECT id FROM presets WHERE name = ?", {SQLValue::text(preset.name)});
    if (!rows.empty()) {
        if (const auto id = rows.front().integer("id")) {
            // Replaces, not merges: a field absent from the preset is written as NULL, clearing a
            // stored value. The id is bound last because its placeholder stands last.
            database_.run(
                "UPDATE presets\n"
                "SET paper_size = ?, media_name = ?, quality = ?, profile = ?, intent = ?, vendor_blob = ?\n"
                "WHERE id = ?",
                {optionalText(preset.paperSize), optionalText(preset.mediaName), optionalText(preset.quality),
                 optionalText(preset.profile), optionalText(preset.intent), blob, SQLValue::integer(*id)});
            return *id;
        }
    }
    database_.run(
        "INSERT INTO presets (name, paper_size, media_name, quality, profile, intent, vendor_blob)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {SQLValue::text(preset.name), optionalText(preset.paperSize), optionalText(preset.mediaName),
         optionalText(preset.quality), optionalText(preset.profile), optionalText(preset.intent), blob});
    // Read straight after the insert, since another insert on the same connection would change it.
    return database_.lastInsertRowID();
}

void MediaPresetStore::deletePreset(const std::string& name) {
    database_.run("DELETE FROM presets WHERE name = ?", {SQLValue::text(name)});
}

}  // namespace jobs
