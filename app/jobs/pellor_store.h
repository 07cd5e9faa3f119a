// The application's own store: one SQLite file holding print jobs, their images, clients and media presets.
// PellorStore finds (or is given) the file, opens it, brings its schema up to the newest version this build
// knows and hands the open database to the stores built on it. Those stores keep no connection of their own.
#pragma once

#include "shared/documents/pellor_database.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jobs {

class PellorStore {
public:
    // One schema step: its statements run in order, then user_version becomes `version`, all in one transaction.
    struct Migration {
        std::int32_t version = 0;
        std::vector<std::string> statements;
    };

    // The process-wide instance the application configures once at start-up.
    static PellorStore& shared();

    // An independent, unconfigured instance (tools and tests that need a store of their own).
    PellorStore() = default;
    PellorStore(const PellorStore&) = delete;
    PellorStore& operator=(const PellorStore&) = delete;

    // Records `sourceApp` (always), then, when no database is open yet, opens the file at `url` (default:
    // defaultStoreURL()) and migrates it. Throws the PellorDatabaseError of opening or migrating (a failed
    // migration as migrationFailed), or the FileError of creating the default folder; after a failure no
    // database is kept and a later call starts again. A call after a successful one changes only sourceApp.
    void configure(const std::string& sourceApp, const std::optional<std::filesystem::path>& url = std::nullopt);

    // The open database; throws executeFailed("-", "PellorStore.configure was not called (or failed)") before a
    // successful configure. Safe from any thread: the pointer is published once and never changes afterwards.
    documents::PellorDatabase& requireDatabase() const;
    // The open database, or null before a successful configure.
    documents::PellorDatabase* database() const { return database_.load(std::memory_order_acquire); }

    std::string sourceApp() const;

    // $XDG_DATA_HOME/Pellor/Pellor.sqlite, creating the folder. Throws platform::FileError.
    static std::filesystem::path defaultStoreURL();

    // Whether the last migration run met a file newer than this build (it then ran nothing).
    static bool schemaIsNewer() { return schemaIsNewer_.load(); }
    // The schema version of that newer file (0 when the last run met none).
    static std::int64_t newerSchemaVersion() { return newerSchemaVersion_.load(); }
    // What the user is told, once, about such a file: the title and the text of an alert.
    static constexpr const char* newerSchemaTitle = "The print-job store is from a newer version";
    static std::string newerSchemaText(std::int64_t version);

    static const std::vector<Migration>& migrations();
    static constexpr std::int32_t newestSchemaVersion = 10;

    // The error of using the database before configure succeeded.
    static documents::PellorDatabaseError notConfiguredError();

private:
    static void migrate(documents::PellorDatabase& database);
    static void apply(const Migration& migration, documents::PellorDatabase& database);

    mutable std::mutex mutex_;
    std::string sourceApp_ = "Unknown";
    std::unique_ptr<documents::PellorDatabase> owned_;
    std::atomic<documents::PellorDatabase*> database_{nullptr};
    static std::atomic<bool> schemaIsNewer_;
    static std::atomic<std::int64_t> newerSchemaVersion_;
};

}  // namespace jobs
