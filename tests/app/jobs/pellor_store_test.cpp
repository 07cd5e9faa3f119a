/*
 * Tests how a store file is created, upgraded, refused and shared. The golden tables spell out the
 * version 10 schema independently of the migrations, and expectGoldenSchema compares them with
 * what SQLite reports, both for a new file and for files upgraded from versions 1 to 9. Later
 * tests cover newer files, a migration that fails halfway, repeated configuration, and paths or
 * locks that stop the store from working. Many of them change or inspect the file with the sqlite3
 * tool, so the result on disk is seen from outside the store's connection.
 */
#include "app/jobs/pellor_store.h"
#include "app/jobs/media_preset_store.h"
#include "app/jobs/print_job_store.h"
#include "platform/files.h"
#include "platform/system_log.h"
#include "tests/app/jobs/job_test_support.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <tuple>

using namespace documents;
using namespace jobs;

using jobtests::loadFixture;
using jobtests::openStore;
using jobtests::sqliteTool;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// ----- the version 10 schema as the schema tables list it -----

struct GoldenTable {
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;  // an empty name is a table constraint
};

// Columns are compared in order and as exact text, so spacing and DEFAULT clauses count too. A
// column added by a later migration stands at the end of its table, as sheet_settings does in
// jobs.
const std::vector<GoldenTable> goldenTables{
    {"jobs",
     {{"id", "INTEGER PRIMARY KEY"},
      {"created_at", "REAL NOT NULL"},
      {"source_app", "TEXT NOT NULL"},
      {"job_name", "TEXT"},
      {"client_id", "INTEGER REFERENCES clients(id) ON DELETE SET NULL"},
      {"notes", "TEXT"},
      {"status", "TEXT NOT NULL DEFAULT 'draft'"},
      {"queue_order", "INTEGER"},
      {"paper_size", "TEXT"},
      {"media_name", "TEXT"},
      {"quality", "TEXT"},
      {"profile", "TEXT"},
      {"intent", "TEXT"},
      {"vendor_blob", "BLOB"},
      {"blob_verified_at", "REAL"},
      {"failed_reason", "TEXT"},
      {"sheet_thumbnail", "BLOB"},
      {"qtr_curve", "TEXT"},
      {"chart_id", "INTEGER REFERENCES charts(id)"},
      {"condition_hash", "TEXT"},
      {"is_favorite", "INTEGER NOT NULL DEFAULT 0"},
      {"color_label", "INTEGER NOT NULL DEFAULT 0"},
      {"sheet_settings", "BLOB"}}},
    {"job_images",
     {{"id", "INTEGER PRIMARY KEY"},
      {"job_id", "INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE"},
      {"file_path", "TEXT NOT NULL"},
      {"content_hash", "TEXT"},
      {"w", "REAL"},
      {"h", "REAL"},
      {"x", "REAL"},
      {"y", "REAL"},
      {"margin_top", "REAL NOT NULL DEFAULT 0"},
      {"margin_right", "REAL NOT NULL DEFAULT 0"},
      {"margin_bottom", "REAL NOT NULL DEFAULT 0"},
      {"margin_left", "REAL NOT NULL DEFAULT 0"},
      {"scale", "REAL"},
      {"mark_style", "TEXT NOT NULL DEFAULT 'none'"},
      {"thumbnail", "BLOB"},
      {"placement", "BLOB"}}},
    {"clients",
     {{"id", "INTEGER PRIMARY KEY"},
      {"name", "TEXT NOT NULL"},
      {"contact", "TEXT"},
      {"notes", "TEXT"},
      {"first_name", "TEXT"},
      {"last_name", "TEXT"},
      {"business", "TEXT"},
      {"email", "TEXT"},
      {"phone", "TEXT"},
      {"address", "TEXT"}}},
    {"presets",
     {{"id", "INTEGER PRIMARY KEY"},
      {"name", "TEXT NOT NULL UNIQUE"},
      {"paper_size", "TEXT"},
      {"media_name", "TEXT"},
      {"quality", "TEXT"},
      {"profile", "TEXT"},
      {"intent", "TEXT"},
      {"vendor_blob", "BLOB"},
      {"condition_id", "INTEGER REFERENCES print_conditions(id)"},
      {"profile_id", "INTEGER REFERENCES profiles(id)"},
      {"profile_icc_id", "TEXT"}}},
    {"artifacts",
     {{"sha256", "TEXT PRIMARY KEY"},
      {"kind", "TEXT NOT NULL"},
      {"media_type", "TEXT NOT NULL"},
      {"byte_count", "INTEGER NOT NULL"},
      {"compression", "TEXT NOT NULL DEFAULT 'none'"},
      {"bytes", "BLOB NOT NULL"},
      {"created_at", "REAL NOT NULL"},
      {"origin_path", "TEXT"},
      {"ref_count", "INTEGER NOT NULL DEFAULT 0"},
      {"note", "TEXT"}}},
    {"print_conditions",
     {{"id", "INTEGER PRIMARY KEY"},
      {"identity_hash", "TEXT NOT NULL UNIQUE"},
      {"created_at", "REAL NOT NULL"},
      {"source_app", "TEXT NOT NULL"},
      {"display_name", "TEXT NOT NULL"},
      {"printer_model", "TEXT NOT NULL"},
      {"printer_queue", "TEXT"},
      {"driver_name", "TEXT"},
      {"driver_version", "TEXT NOT NULL"},
      {"media_name", "TEXT NOT NULL"},
      {"media_display", "TEXT"},
      {"quality", "TEXT NOT NULL"},
      {"resolution", "TEXT"},
      {"ink_set", "TEXT"},
      {"color_mode", "TEXT"},
      {"custom_media_ref", "TEXT"},
      {"custom_media_artifact", "TEXT REFERENCES artifacts(sha256)"},
      {"identity_source", "TEXT NOT NULL DEFAULT 'user'"},
      {"vendor_blob", "BLOB"},
      {"os_version", "TEXT"},
      {"qualified_at", "REAL"},
      {"qualification_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"retired_at", "REAL"},
      {"merged_into", "INTEGER REFERENCES print_conditions(id)"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
    {"charts",
     {{"id", "INTEGER PRIMARY KEY"},
      {"condition_id", "INTEGER NOT NULL REFERENCES print_conditions(id) ON DELETE CASCADE"},
      {"condition_hash", "TEXT NOT NULL"},
      {"kind", "TEXT NOT NULL"},
      {"mode", "TEXT NOT NULL DEFAULT 'color'"},
      {"created_at", "REAL NOT NULL"},
      {"app_version", "TEXT NOT NULL"},
      {"engine_version", "INTEGER NOT NULL"},
      {"generator_version", "INTEGER NOT NULL"},
      {"size_tier", "TEXT"},
      {"patch_count", "INTEGER NOT NULL"},
      {"replicate_policy", "TEXT"},
      {"layout_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"device_values_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"sheet_image_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"layout_hash", "TEXT NOT NULL"},
      {"precondition_model_id", "INTEGER REFERENCES models(id) ON DELETE SET NULL"},
      {"parent_chart_id", "INTEGER REFERENCES charts(id) ON DELETE SET NULL"},
      {"printed_job_id", "INTEGER REFERENCES jobs(id) ON DELETE SET NULL"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
    {"measurements",
     {{"id", "INTEGER PRIMARY KEY"},
      {"chart_id", "INTEGER NOT NULL REFERENCES charts(id) ON DELETE CASCADE"},
      {"condition_hash", "TEXT NOT NULL"},
      {"imported_at", "REAL NOT NULL"},
      {"app_version", "TEXT NOT NULL"},
      {"engine_version", "INTEGER NOT NULL"},
      {"parser_version", "INTEGER NOT NULL"},
      {"source_dialect", "TEXT NOT NULL"},
      {"parser_route", "TEXT NOT NULL"},
      {"raw_text_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"raw_sha256", "TEXT NOT NULL"},
      {"origin_filename", "TEXT"},
      {"instrument", "TEXT"},
      {"m_condition", "TEXT NOT NULL DEFAULT 'unknown'"},
      {"illuminant", "TEXT"},
      {"observer", "TEXT"},
      {"has_spectra", "INTEGER NOT NULL DEFAULT 0"},
      {"spectral_start_nm", "INTEGER"},
      {"spectral_increment_nm", "INTEGER"},
      {"spectral_band_count", "INTEGER"},
      {"spectral_scale", "TEXT"},
      {"spectra_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"patch_count", "INTEGER NOT NULL"},
      {"replicate_count", "INTEGER NOT NULL DEFAULT 1"},
      {"join_key", "TEXT"},
      {"join_matched", "INTEGER"},
      {"join_unmatched", "INTEGER"},
      {"averaged_lab_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"variance_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"qa_status", "TEXT NOT NULL DEFAULT 'unreviewed'"},
      {"qa_report_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"superseded_by", "INTEGER REFERENCES measurements(id) ON DELETE SET NULL"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
    {"models",
     {{"id", "INTEGER PRIMARY KEY"},
      {"condition_id", "INTEGER NOT NULL REFERENCES print_conditions(id) ON DELETE CASCADE"},
      {"condition_hash", "TEXT NOT NULL"},
      {"kind", "TEXT NOT NULL"},
      {"created_at", "REAL NOT NULL"},
      {"app_version", "TEXT NOT NULL"},
      {"engine_version", "INTEGER NOT NULL"},
      {"fitter", "TEXT NOT NULL"},
      {"fit_params_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"smoothing", "REAL"},
      {"cv_folds", "INTEGER"},
      {"cv_de2000_mean", "REAL"},
      {"cv_de2000_p95", "REAL"},
      {"cv_de2000_max", "REAL"},
      {"train_de2000_mean", "REAL"},
      {"residual_budget_mean", "REAL"},
      {"residual_budget_max", "REAL"},
      {"internal_grid_dim", "INTEGER"},
      {"internal_grid_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"shaper_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"b2a_l_curve_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"a2b_clut_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"gamut_boundary_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"input_digest", "TEXT NOT NULL"},
      {"superseded_by", "INTEGER REFERENCES models(id) ON DELETE SET NULL"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
    {"model_measurements",
     {{"model_id", "INTEGER NOT NULL REFERENCES models(id) ON DELETE CASCADE"},
      {"measurement_id", "INTEGER NOT NULL REFERENCES measurements(id) ON DELETE CASCADE"},
      {"role", "TEXT NOT NULL"},
      {"", "PRIMARY KEY (model_id, measurement_id)"}}},
    {"profiles",
     {{"id", "INTEGER PRIMARY KEY"},
      {"model_id", "INTEGER NOT NULL REFERENCES models(id) ON DELETE CASCADE"},
      {"condition_hash", "TEXT NOT NULL"},
      {"created_at", "REAL NOT NULL"},
      {"app_version", "TEXT NOT NULL"},
      {"engine_version", "INTEGER NOT NULL"},
      {"display_name", "TEXT NOT NULL"},
      {"icc_version", "TEXT NOT NULL DEFAULT '2.1'"},
      {"icc_profile_id", "TEXT NOT NULL"},
      {"file_sha256", "TEXT NOT NULL"},
      {"byte_count", "INTEGER NOT NULL"},
      {"icc_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"file_path", "TEXT"},
      {"installed_at", "REAL"},
      {"intents", "TEXT NOT NULL"},
      {"neutral_policy", "TEXT NOT NULL"},
      {"neutral_pinned", "INTEGER NOT NULL DEFAULT 0"},
      {"neutral_pin_method", "TEXT"},
      {"neutral_pin_blend", "REAL"},
      {"bpc", "INTEGER NOT NULL DEFAULT 0"},
      {"black_point_policy", "TEXT"},
      {"white_point_policy", "TEXT"},
      {"illuminant_set", "TEXT"},
      {"observer", "TEXT NOT NULL DEFAULT '2'"},
      {"clut_dim", "INTEGER NOT NULL DEFAULT 33"},
      {"perceptual_source_gamut", "TEXT"},
      {"mode", "TEXT NOT NULL DEFAULT 'color'"},
      {"b2a_clut_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"verify_measurement_id", "INTEGER REFERENCES measurements(id) ON DELETE SET NULL"},
      {"verify_kl", "REAL"},
      {"verify_kc", "REAL"},
      {"verify_kh", "REAL"},
      {"verify_repeat_baseline", "REAL"},
      {"verify_de2000_mean", "REAL"},
      {"verify_de2000_p95", "REAL"},
      {"verify_de2000_max", "REAL"},
      {"verify_de_neutral_mean", "REAL"},
      {"verify_de_neutral_max", "REAL"},
      {"verify_de_midchroma_mean", "REAL"},
      {"verify_de_surface_mean", "REAL"},
      {"verify_de_shadow_mean", "REAL"},
      {"superseded_by", "INTEGER REFERENCES profiles(id) ON DELETE SET NULL"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
    {"recipes",
     {{"id", "INTEGER PRIMARY KEY"},
      {"name", "TEXT NOT NULL"},
      {"version", "INTEGER NOT NULL DEFAULT 1"},
      {"created_at", "REAL NOT NULL"},
      {"app_version", "TEXT NOT NULL"},
      {"source", "TEXT NOT NULL"},
      {"trajectory_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"curve_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"base_white_L", "REAL"},
      {"base_white_a", "REAL"},
      {"base_white_b", "REAL"},
      {"source_measurement_id", "INTEGER REFERENCES measurements(id) ON DELETE SET NULL"},
      {"source_condition_hash", "TEXT"},
      {"source_description", "TEXT"},
      {"feasible_against_model_id", "INTEGER REFERENCES models(id) ON DELETE SET NULL"},
      {"feasibility_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
    {"validations",
     {{"id", "INTEGER PRIMARY KEY"},
      {"profile_id", "INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE"},
      {"chart_id", "INTEGER REFERENCES charts(id) ON DELETE SET NULL"},
      {"measurement_id", "INTEGER REFERENCES measurements(id) ON DELETE SET NULL"},
      {"created_at", "REAL NOT NULL"},
      {"app_version", "TEXT NOT NULL"},
      {"engine_version", "INTEGER NOT NULL"},
      {"chart_identifier", "TEXT NOT NULL"},
      {"chart_descriptor_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"m_condition", "TEXT"},
      {"illuminant", "TEXT"},
      {"observer", "TEXT"},
      {"predictor_route", "TEXT NOT NULL"},
      {"frame", "TEXT NOT NULL"},
      {"preset_name", "TEXT NOT NULL"},
      {"preset_average", "REAL NOT NULL"},
      {"preset_p95", "REAL NOT NULL"},
      {"preset_max", "REAL NOT NULL"},
      {"verdict", "TEXT NOT NULL"},
      {"de2000_mean", "REAL NOT NULL"},
      {"de2000_median", "REAL NOT NULL"},
      {"de2000_p95", "REAL NOT NULL"},
      {"de2000_max", "REAL NOT NULL"},
      {"white_dl", "REAL"},
      {"white_de", "REAL"},
      {"black_dl", "REAL"},
      {"black_de", "REAL"},
      {"neutral_cast_max", "REAL"},
      {"neutral_cast_degrees", "REAL"},
      {"repeat_floor_mean", "REAL"},
      {"repeat_floor_max", "REAL"},
      {"report_ref", "TEXT NOT NULL REFERENCES artifacts(sha256)"},
      {"residuals_ref", "TEXT REFERENCES artifacts(sha256)"},
      {"extras_json", "TEXT"},
      {"notes", "TEXT"}}},
};

// The columns field holds the key columns in index order joined by a comma and a space, for
// example "status, queue_order"; expectGoldenSchema builds its text in the same form.
struct GoldenIndex {
    std::string name, table, columns;
    bool unique;
};

// Only indexes made by CREATE INDEX belong here. Those that SQLite creates by itself for UNIQUE or
// a text primary key, such as the one on presets.name, are left out by the query.
const std::vector<GoldenIndex> goldenIndexes{
    {"jobs_by_status", "jobs", "status, queue_order", false},
    {"jobs_by_created", "jobs", "created_at", false},
    {"jobs_by_client", "jobs", "client_id", false},
    {"jobs_by_paper", "jobs", "paper_size", false},
    {"job_images_by_job", "job_images", "job_id", false},
    {"job_images_by_hash", "job_images", "content_hash", false},
    {"artifacts_by_kind", "artifacts", "kind, created_at", false},
    {"charts_by_condition", "charts", "condition_id, created_at", false},
    {"measurements_by_chart", "measurements", "chart_id, imported_at", false},
    {"measurements_by_hash", "measurements", "chart_id, raw_sha256", true},
    {"models_by_condition", "models", "condition_id, created_at", false},
    {"profiles_by_model", "profiles", "model_id, created_at", false},
    {"profiles_by_icc_id", "profiles", "icc_profile_id", false},
    {"recipes_by_name_version", "recipes", "name, version", true},
    {"validations_by_profile", "validations", "profile_id, created_at", false},
};

using ForeignKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// The fields are child table, child column, parent table, parent column and delete action. SQLite
// reports "NO ACTION" where the declaration has no ON DELETE clause, as for jobs.chart_id.
const std::vector<ForeignKey> goldenForeignKeys{
    {"jobs", "client_id", "clients", "id", "SET NULL"},
    {"jobs", "chart_id", "charts", "id", "NO ACTION"},
    {"job_images", "job_id", "jobs", "id", "CASCADE"},
    {"presets", "condition_id", "print_conditions", "id", "NO ACTION"},
    {"presets", "profile_id", "profiles", "id", "NO ACTION"},
    {"print_conditions", "custom_media_artifact", "artifacts", "sha256", "NO ACTION"},
    {"print_conditions", "qualification_ref", "artifacts", "sha256", "NO ACTION"},
    {"print_conditions", "merged_into", "print_conditions", "id", "NO ACTION"},
    {"charts", "condition_id", "print_conditions", "id", "CASCADE"},
    {"charts", "layout_ref", "artifacts", "sha256", "NO ACTION"},
    {"charts", "device_values_ref", "artifacts", "sha256", "NO ACTION"},
    {"charts", "sheet_image_ref", "artifacts", "sha256", "NO ACTION"},
    {"charts", "precondition_model_id", "models", "id", "SET NULL"},
    {"charts", "parent_chart_id", "charts", "id", "SET NULL"},
    {"charts", "printed_job_id", "jobs", "id", "SET NULL"},
    {"measurements", "chart_id", "charts", "id", "CASCADE"},
    {"measurements", "raw_text_ref", "artifacts", "sha256", "NO ACTION"},
    {"measurements", "spectra_ref", "artifacts", "sha256", "NO ACTION"},
    {"measurements", "averaged_lab_ref", "artifacts", "sha256", "NO ACTION"},
    {"measurements", "variance_ref", "artifacts", "sha256", "NO ACTION"},
    {"measurements", "qa_report_ref", "artifacts", "sha256", "NO ACTION"},
    {"measurements", "superseded_by", "measurements", "id", "SET NULL"},
    {"models", "condition_id", "print_conditions", "id", "CASCADE"},
    {"models", "fit_params_ref", "artifacts", "sha256", "NO ACTION"},
    {"models", "internal_grid_ref", "artifacts", "sha256", "NO ACTION"},
    {"models", "shaper_ref", "artifacts", "sha256", "NO ACTION"},
    {"models", "b2a_l_curve_ref", "artifacts", "sha256", "NO ACTION"},
    {"models", "a2b_clut_ref", "artifacts", "sha256", "NO ACTION"},
    {"models", "gamut_boundary_ref", "artifacts", "sha256", "NO ACTION"},
    {"models", "superseded_by", "models", "id", "SET NULL"},
    {"model_measurements", "model_id", "models", "id", "CASCADE"},
    {"model_measurements", "measurement_id", "measurements", "id", "CASCADE"},
    {"profiles", "model_id", "models", "id", "CASCADE"},
    {"profiles", "icc_ref", "artifacts", "sha256", "NO ACTION"},
    {"profiles", "b2a_clut_ref", "artifacts", "sha256", "NO ACTION"},
    {"profiles", "verify_measurement_id", "measurements", "id", "SET NULL"},
    {"profiles", "superseded_by", "profiles", "id", "SET NULL"},
    {"recipes", "trajectory_ref", "artifacts", "sha256", "NO ACTION"},
    {"recipes", "curve_ref", "artifacts", "sha256", "NO ACTION"},
    {"recipes", "source_measurement_id", "measurements", "id", "SET NULL"},
    {"recipes", "feasible_against_model_id", "models", "id", "SET NULL"},
    {"recipes", "feasibility_ref", "artifacts", "sha256", "NO ACTION"},
    {"validations", "profile_id", "profiles", "id", "CASCADE"},
    {"validations", "chart_id", "charts", "id", "SET NULL"},
    {"validations", "measurement_id", "measurements", "id", "SET NULL"},
    {"validations", "chart_descriptor_ref", "artifacts", "sha256", "NO ACTION"},
    {"validations", "report_ref", "artifacts", "sha256", "NO ACTION"},
    {"validations", "residuals_ref", "artifacts", "sha256", "NO ACTION"},
};

// The items between the outer parentheses of a CREATE TABLE text, split at top-level commas and trimmed.
std::vector<std::string> tableItems(const std::string& sql) {
    // The first opening and the last closing parenthesis enclose the column list, even when a
    // column has parentheses of its own, as in REFERENCES clients(id).
    const auto open = sql.find('(');
    const auto close = sql.rfind(')');
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
        const char c = sql[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // A comma inside parentheses belongs to its item: "PRIMARY KEY (model_id, measurement_id)"
        // reaches its comma at depth 1 and stays whole.
        if (c == ',' && depth == 0) {
            items.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The last item has no comma after it, so it is still waiting in current.
    items.push_back(current);
    for (auto& item : items) {
        // Line breaks and indentation from the migration text are kept by SQLite and must go
        // before comparing. An item has to contain something other than blanks, since substr
        // throws when first is npos.
        const auto first = item.find_first_not_of(" \n\t");
        const auto last = item.find_last_not_of(" \n\t");
        item = item.substr(first, last - first + 1);
    }
    return items;
}

// Column name and declaration per item of a stored CREATE TABLE; a table constraint keeps an empty name.
std::vector<std::pair<std::string, std::string>> parsedColumns(const std::string& sql) {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const std::string& item : tableItems(sql)) {
        // Only this form of table constraint is recognised; another kind, such as a table-level
        // UNIQUE, would be split like a column. A column such as "id INTEGER PRIMARY KEY" does not
        // match because it starts with its name.
        if (item.starts_with("PRIMARY KEY (")) {
            columns.emplace_back("", item);
            continue;
        }
        // The first space ends the name: "status TEXT NOT NULL DEFAULT 'draft'" becomes "status"
        // and "TEXT NOT NULL DEFAULT 'draft'".
        const auto space = item.find(' ');
        columns.emplace_back(item.substr(0, space), item.substr(space + 1));
    }
    return columns;
}

// Compares version, tables, indexes and foreign keys with the golden lists, then lets SQLite check
// the file itself. The ASSERT lines end only this helper, so a caller goes on with its own checks
// after a mismatch.
void expectGoldenSchema(PellorDatabase& database) {
    EXPECT_EQ(database.scalarInteger("PRAGMA user_version"), PellorStore::newestSchemaVersion);
    const auto tables = database.query("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
    // Equal counts here, together with finding each golden name below, rule out extra tables as
    // well as missing ones.
    ASSERT_EQ(tables.size(), goldenTables.size());
    for (const GoldenTable& golden : goldenTables) {
        const auto row = database.query("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?",
                                        {SQLValue::text(golden.name)});
        ASSERT_EQ(row.size(), 1u) << golden.name;
        EXPECT_EQ(parsedColumns(*row.front().text("sql")), golden.columns) << golden.name;
    }
    // Automatic indexes have a NULL sql column, so this condition leaves just the ones created by
    // name.
    const auto indexes = database.query(
        "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    ASSERT_EQ(indexes.size(), goldenIndexes.size());
    for (const GoldenIndex& golden : goldenIndexes) {
        const auto rows = database.query("PRAGMA index_info(" + golden.name + ")");
        std::string columns;
        for (const auto& row : rows) columns += (columns.empty() ? "" : ", ") + *row.text("name");
        EXPECT_EQ(columns, golden.columns) << golden.name;
        const auto list = database.query("SELECT \"unique\" AS u FROM pragma_index_list(?) WHERE name = ?",
                                         {SQLValue::text(golden.table), SQLValue::text(golden.name)});
        ASSERT_EQ(list.size(), 1u) << golden.name << " is not an index of " << golden.table;
        EXPECT_EQ(list.front().integer("u") == 1, golden.unique) << golden.name;
    }
    std::vector<ForeignKey> keys;
    for (const GoldenTable& table : goldenTables) {
        for (const auto& row : database.query("SELECT * FROM pragma_foreign_key_list(?) ORDER BY seq, id DESC",
                                              {SQLValue::text(table.name)})) {
            // SQLite gives NULL in "to" when a reference omits the parent column. The golden
            // declarations all name it, and they were compared above, so a value is expected here.
            keys.emplace_back(table.name, *row.text("from"), *row.text("table"), *row.text("to"),
                              *row.text("on_delete"));
        }
    }
    // Multisets ignore the order in which SQLite lists the keys but still notice a key that is
    // missing, extra or doubled.
    std::multiset<ForeignKey> found(keys.begin(), keys.end()),
        expected(goldenForeignKeys.begin(), goldenForeignKeys.end());
    EXPECT_EQ(found, expected);
    // An intact file yields the single row "ok", while foreign_key_check returns one row per
    // violation and therefore none here. The second check matters for upgraded files, whose old
    // rows may refer to others.
    EXPECT_EQ(database.query("PRAGMA integrity_check").front().text("integrity_check"), "ok");
    EXPECT_TRUE(database.query("PRAGMA foreign_key_check").empty());
}

// The isolated home keeps a store opened without a path inside the test's own data folder. The
// file member is built from folder, so it must be declared after it; the file does not exist until
// a test creates it.
class PellorStoreTest : public testing::Test {
protected:
    testing_support::IsolatedHome home;
    platform::TemporaryDirectory folder{"pellor-store"};
    std::filesystem::path file = folder.path() / "Pellor.sqlite";
};

}  // namespace

TEST_F(PellorStoreTest, NewFileRunsEveryMigrationToTheVersion10Schema) {
    const auto open = openStore(file);
    expectGoldenSchema(open.database());
    // The flag is read from the class, not from an instance, so it reflects the most recently
    // configured store.
    EXPECT_FALSE(PellorStore::schemaIsNewer());
    // The synchronous and foreign_keys settings belong to a connection, not to the file, so they
    // have to be read through the store's own database; the sqlite3 tool would report its own
    // values.
    EXPECT_EQ(open.database().query("PRAGMA synchronous").front().integer("synchronous"), 2) << "FULL";
    EXPECT_EQ(open.database().query("PRAGMA foreign_keys").front().integer("foreign_keys"), 1);
    EXPECT_EQ(*open.database().query("PRAGMA journal_mode").front().text("journal_mode"), "wal");
    // The literal counts are a second guard: they fail even if a table were added to the
    // migrations and the golden list together.
    EXPECT_EQ(open.database().scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 13);
    EXPECT_EQ(
        open.database().scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"),
        15);
}

TEST_F(PellorStoreTest, MigrationListIsOrderedAndEndsAtVersion10) {
    const auto& migrations = PellorStore::migrations();
    // The checks below index elements 5 and 9 directly, so a shorter list must stop the test here.
    ASSERT_EQ(migrations.size(), 10u);
    EXPECT_EQ(PellorStore::newestSchemaVersion, 10);
    EXPECT_EQ(migrations[9].statements, std::vector<std::string>{"ALTER TABLE jobs ADD COLUMN sheet_settings BLOB"});
    // Position and version are tied: element 0 is version 1 and element 9 is version 10. A gap,
    // duplicate or swapped pair breaks the equation.
    for (std::size_t i = 0; i < migrations.size(); ++i) EXPECT_EQ(migrations[i].version, static_cast<int>(i) + 1);
    // Element 5 is the migration to version 6. Its tenth statement is pinned because the
    // failed-migration test below makes exactly that statement collide, after nine others have
    // already run.
    EXPECT_EQ(migrations[5].statements.size(), 21u);
    EXPECT_EQ(migrations[5].statements[9], "CREATE INDEX models_by_condition ON models(condition_id, created_at)");
}

// Every older file reaches the same schema with its rows intact and new columns at their defaults.
class OlderStoreTest : public PellorStoreTest, public testing::WithParamInterface<int> {};

// Runs once for each older version. A column that the fixture's version already had must keep its
// stored value, and one added later must read as its default, so the expected values switch at the
// version that introduced the column.
TEST_P(OlderStoreTest, UpgradesToVersion10KeepingItsRows) {
    const int version = GetParam();
    loadFixture("store_v" + std::to_string(version) + ".sql", file);
    // Confirms that the fixture really has the old version before the store touches it. It also
    // stops the test when loading failed, because the assertion inside loadFixture cannot. The
    // tool ends its output with a newline.
    ASSERT_EQ(sqliteTool(file, "PRAGMA user_version;"), std::to_string(version) + "\n");
    const auto open = openStore(file);
    expectGoldenSchema(open.database());

    PrintJobStore jobs = open.jobs();
    const auto first = jobs.job(1);
    ASSERT_TRUE(first);
    // The fractions .5 and .25 are exact in binary, so the times can be compared for equality
    // without a tolerance.
    EXPECT_EQ(first->createdAt, 1700000000.5);
    EXPECT_EQ(first->sourceApp, "PellorDN");
    EXPECT_EQ(first->jobName, "portrait + 1 more");
    EXPECT_EQ(first->clientName, "Eva Lindqvist");
    // The version 1 fixture has no client e-mail to keep, so the upgraded column reads as absent
    // there.
    EXPECT_EQ(first->clientEmail, version >= 2 ? std::optional<std::string>("eva@example.com") : std::nullopt);
    EXPECT_EQ(first->status, "done");
    EXPECT_EQ(first->blobVerifiedAt, 1700000100.25);
    EXPECT_EQ(first->imageCount, 2);
    EXPECT_EQ(first->failedReason, std::nullopt);
    // Taking version 5 as an example: the thumbnail and the curve are expected, but the job is no
    // favourite and its colour label is 0, since those two begin with version 8.
    EXPECT_EQ(first->sheetThumbnail.has_value(), version >= 4);
    EXPECT_EQ(first->qtrCurve, version >= 5 ? std::optional<std::string>("Warm") : std::nullopt);
    EXPECT_EQ(first->isFavorite, version >= 8);
    EXPECT_EQ(first->colorLabel, version >= 8 ? 3 : 0);
    EXPECT_EQ(first->sheetSettings, std::nullopt) << "added by version 10, NULL for old rows";

    const auto images = jobs.images(1);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].filePath, "/photos/portrait.tif");
    EXPECT_EQ(images[0].markStyle, "crosshair");
    EXPECT_EQ(images[0].scale, 72);
    EXPECT_EQ(images[0].placement, std::nullopt) << "added by version 9, NULL for old rows";
    EXPECT_EQ(jobs.images(2).front().w, 0) << "a NULL width reads as 0";

    // Job 1 is done, so the queue holds just one other job, and its position 3 must survive the
    // upgrade unchanged instead of being renumbered.
    const auto queue = jobs.queueContents();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().queueOrder, 3);

    MediaPresetStore presets(open.database());
    // The order of the presets is part of the check, because the first one is expected to carry
    // the matte profile.
    const auto all = presets.allPresets();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].profile, "/profiles/matte.icc");
}

// The end of testing::Range is excluded, so this gives versions 1 to 9; version 10 has a test of
// its own below.
INSTANTIATE_TEST_SUITE_P(EveryOlderVersion, OlderStoreTest, testing::Range(1, 10));

TEST_F(PellorStoreTest, Version4RunsOnlyMigrations5To10) {
    // Starting in the middle of the list shows that the stored user_version decides where the
    // migrations begin.
    loadFixture("store_v4.sql", file);
    // Migrations 1 to 4 would fail on a rerun (their tables and columns exist): success means they were skipped.
    const auto open = openStore(file);
    EXPECT_EQ(open.database().scalarInteger("PRAGMA user_version"), 10);
    EXPECT_EQ(open.database().scalarInteger("SELECT COUNT(*) FROM jobs"), 2);
}

// The first store is a temporary that is destroyed within its braces, so it is gone before the
// sqlite3 tool changes the file and before the second store opens it.
TEST_F(PellorStoreTest, Version10RunsNothing) {
    { openStore(file); }
    // Dropping an index that migration 1 creates: a rerun of any migration would bring it back or fail.
    sqliteTool(file, "DROP INDEX jobs_by_paper;");
    const auto open = openStore(file);
    EXPECT_FALSE(PellorStore::schemaIsNewer());
    // The index must still be missing: the store trusts the version number and does not repair a
    // schema that was changed by hand.
    EXPECT_EQ(open.database().scalarInteger("SELECT COUNT(*) FROM sqlite_master WHERE name = 'jobs_by_paper'"), 0);
}

// A file from a newer application must open without being changed or rejected; the user is told
// through standard error and the system log, and the class-wide flag is set.
TEST_F(PellorStoreTest, NewerFileRunsNoMigrationAndSaysSo) {
    { openStore(file); }
    // Only the version number is raised, the tables remain those of version 10, so the store can
    // still work with them.
    sqliteTool(file, "PRAGMA user_version = 12;");
    // Both captures must begin before the store opens, since the message is written while it is
    // being configured.
    platform::SystemLogCapture log;
    testing::internal::CaptureStderr();
    const auto open = openStore(file);
    const std::string stderrText = testing::internal::GetCapturedStderr();
    const std::string line =
        "[PellorStore] store schema v12 is newer than this app's v10 — running no migrations and using the tables "
        "this build knows. Update this app to use whatever the newer one added.";
    // Standard error gets the line with a newline and the log gets it without one. Comparing the
    // whole text also shows that nothing else was printed.
    EXPECT_EQ(stderrText, line + "\n");
    EXPECT_THAT(log.messages(), ElementsAre(line));
    EXPECT_TRUE(PellorStore::schemaIsNewer());
    // The number must stay at 12; writing 10 back would make the newer application run its
    // migrations again on tables that already have them.
    EXPECT_EQ(open.database().scalarInteger("PRAGMA user_version"), 12);
    // The next ordinary file clears the flag.
    openStore(folder.path() / "other.sqlite");
    EXPECT_FALSE(PellorStore::schemaIsNewer());
}

// The version 5 fixture already holds an index with a name that migration 6 wants to create. The
// earlier statements of that migration succeed first, so the test shows that they are undone
// together with the failing one.
TEST_F(PellorStoreTest, FailedMigrationLeavesTheFileAtItsLastCommittedVersion) {
    loadFixture("store_v5_index_taken.sql", file);
    PellorStore store;
    try {
        store.configure("PellorDN", file);
        // FAIL returns from the test without throwing, so a configure that wrongly succeeds cannot
        // slip past the catch block.
        FAIL() << "configure succeeded";
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::migrationFailed);
        // The error names the version that could not be reached, 6, while the file remains at 5.
        EXPECT_EQ(error.version(), 6);
        EXPECT_STREQ(error.what(),
                     "Migration to schema v6 failed: SQLite execute failed (index models_by_condition already exists) "
                     "in: CREATE INDEX models_by_condition ON models(condition_id, created_at)");
    }
    // A store whose configure failed must not hand out a half-migrated database: the pointer is
    // null and requireDatabase throws.
    EXPECT_EQ(store.database(), nullptr);
    EXPECT_THROW(store.requireDatabase(), PellorDatabaseError);
    // The file is read through a separate process, so the answers show what was committed and not
    // what the failed connection may have seen. Both the version and the new tables have to be
    // absent.
    EXPECT_EQ(sqliteTool(file, "PRAGMA user_version;"), "5\n");
    EXPECT_EQ(sqliteTool(file, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('artifacts', 'models');"), "0\n");

    // Once the conflict is gone, a later configure starts again and finishes.
    sqliteTool(file, "DROP INDEX models_by_condition;");
    // The same store object is used again, which shows that a failed configure does not count as
    // the first one; compare the test of a second configure below.
    store.configure("PellorDN", file);
    EXPECT_EQ(store.requireDatabase().scalarInteger("PRAGMA user_version"), 10);
}

// Asking for the database too early must explain the cause. The dash in the message stands where
// other errors show their SQL, since no statement was involved.
TEST_F(PellorStoreTest, RequireDatabaseBeforeConfigureNamesTheMissingConfigure) {
    PellorStore store;
    try {
        store.requireDatabase();
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_STREQ(error.what(), "SQLite execute failed (PellorStore.configure was not called (or failed)) in: -");
    }
    // The request must not create the default folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(home.dataHome() / "Pellor"));
    EXPECT_EQ(store.sourceApp(), "Unknown");
}

// The first successful configure fixes the file for the life of the store. A later call with
// another path keeps the open database, so references handed out earlier remain valid, and changes
// just the application name.
TEST_F(PellorStoreTest, SecondConfigureChangesOnlyTheSourceApp) {
    PellorStore store;
    store.configure("First", file);
    PellorDatabase* first = store.database();
    store.configure("Second", folder.path() / "second.sqlite");
    // The same pointer shows that the database was not closed and opened again.
    EXPECT_EQ(store.database(), first);
    EXPECT_EQ(store.sourceApp(), "Second");
    EXPECT_EQ(store.requireDatabase().path(), file.string());
    // The second path must not even be created, which opening it would have done.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "second.sqlite"));
}

// Without a path the store goes to the data home, which the fixture redirects. Neither the folder
// nor the file exists beforehand, so configure has to create both.
TEST_F(PellorStoreTest, DefaultLocationIsPellorUnderTheDataHome) {
    PellorStore store;
    store.configure("PellorDN");
    const auto expected = home.dataHome() / "Pellor" / "Pellor.sqlite";
    EXPECT_EQ(store.requireDatabase().path(), expected.string());
    EXPECT_TRUE(std::filesystem::is_regular_file(expected));
    EXPECT_EQ(PellorStore::defaultStoreURL(), expected);
}

// Checks that the declared rules take effect on real rows, which needs foreign key enforcement
// switched on for the connection; SQLite would otherwise accept the declarations and ignore them.
TEST_F(PellorStoreTest, SchemaEnforcesCascadesAndUniqueness) {
    const auto open = openStore(file);
    PellorDatabase& database = open.database();
    PrintJobStore jobs = open.jobs();
    auto record = jobtests::sampleRecord();
    // A client name on the record makes insert link the job to a client row, which the next
    // deletion removes.
    record.clientName = "Eva";
    const auto job = jobs.insert(record, jobtests::sampleImages(2));
    database.run("DELETE FROM clients");
    EXPECT_EQ(jobs.job(*job.id)->clientName, std::nullopt);
    // A missing name alone does not prove that the reference was cleared, so the column is read
    // directly. The job itself has to survive the loss of its client.
    EXPECT_TRUE(database.scalarInteger("SELECT client_id IS NULL FROM jobs WHERE id = ?", {*job.id}) == 1);
    // Nothing deletes the two image rows explicitly; the cascade from jobs has to do it.
    database.run("DELETE FROM jobs WHERE id = ?", {*job.id});
    EXPECT_EQ(database.scalarInteger("SELECT COUNT(*) FROM job_images"), 0);

    database.run("INSERT INTO presets (name) VALUES ('Matte')");
    EXPECT_THROW(database.run("INSERT INTO presets (name) VALUES ('Matte')"), PellorDatabaseError);
    // The recipe below refers to artifact 'x' through trajectory_ref, so that row must exist
    // first. Without it the first recipe insert would already fail on the foreign key.
    database.run(
        "INSERT INTO artifacts (sha256, kind, media_type, byte_count, bytes, created_at) "
        "VALUES ('x', 'k', 'm', 0, X'', 0)");
    database.run(
        "INSERT INTO recipes (name, version, created_at, app_version, source, trajectory_ref) "
        "VALUES ('r', 1, 0, '1', 's', 'x')");
    // The pair of name and version repeats, which the unique index recipes_by_name_version
    // forbids. Everything else in the row was accepted a moment ago, so the pair is the reason for
    // the error.
    EXPECT_THROW(database.run("INSERT INTO recipes (name, version, created_at, app_version, source, trajectory_ref) "
                              "VALUES ('r', 1, 0, '1', 's', 'x')"),
                 PellorDatabaseError);
}

// ----- files that cannot serve as the store -----

TEST_F(PellorStoreTest, FileThatIsNotADatabaseFailsWithTheWrapperText) {
    // The text fills 4096 bytes and lacks the header that SQLite expects at the start. An empty
    // file would not do, because SQLite treats it as a new database.
    testing_support::writeText(file, std::string(4096, 'x'));
    PellorStore store;
    try {
        store.configure("PellorDN", file);
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_THAT(error.what(), HasSubstr("file is not a database"));
    }
    EXPECT_EQ(store.database(), nullptr);
    // The content must be untouched: a file that is not a store may be something the user still
    // needs.
    EXPECT_EQ(testing_support::readText(file), std::string(4096, 'x'));
}

TEST_F(PellorStoreTest, ReadOnlyFolderFailsToOpen) {
    // The permission bits do not stop root from writing, so the open would succeed; the next test
    // covers that case by other means.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const auto locked = folder.path() / "locked";
    std::filesystem::create_directory(locked);
    // Mode 0555 allows listing and entering the folder but not creating a file in it, so the
    // failure comes from opening the database.
    chmod(locked.c_str(), 0555);
    PellorStore store;
    try {
        store.configure("PellorDN", locked / "Pellor.sqlite");
        FAIL();
    } catch (const PellorDatabaseError& error) {
        EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::openFailed);
        EXPECT_THAT(error.what(), HasSubstr("SQLite open failed at " + (locked / "Pellor.sqlite").string()));
    }
    // Removing entries from a folder needs write permission on it, so the mode is restored before
    // the temporary folder is cleaned up.
    chmod(locked.c_str(), 0755);
}

TEST_F(PellorStoreTest, PathThatCannotBeAFileFailsToOpen) {
    // Works for root too, which writes into read-only folders: no file can be made below a plain file, and a
    // folder is no database file.
    testing_support::writeText(folder.path() / "plain", "x");
    std::filesystem::create_directory(folder.path() / "folder");
    // The first path runs through a plain file as if it were a folder, and the second names a
    // folder itself. Each gets a fresh store, so the first failure cannot affect the second.
    for (const auto& path : {folder.path() / "plain" / "Pellor.sqlite", folder.path() / "folder"}) {
        PellorStore store;
        try {
            store.configure("PellorDN", path);
            FAIL() << path;
        } catch (const PellorDatabaseError& error) {
            EXPECT_EQ(error.kind(), PellorDatabaseError::Kind::openFailed) << error.what();
            // The colon and space after the path show that a reason from SQLite follows; its
            // wording is not checked.
            EXPECT_THAT(error.what(), HasSubstr("SQLite open failed at " + path.string() + ": ")) << path;
        }
        EXPECT_EQ(store.database(), nullptr);
    }
}

// Two connections to one file compete for the write lock. The insert has to wait for a while, then
// fail with the lock error, and leave nothing behind.
TEST_F(PellorStoreTest, StoreHeldByAnotherWriterTimesOutAndLeavesNoRows) {
    const auto open = openStore(file);
    // This second connection opens the file directly, without a store, and so runs no migrations;
    // they have been finished by open.
    PellorDatabase other(file.string());
    // BEGIN IMMEDIATE takes the write lock at once, while a plain BEGIN would wait until the first
    // write and block nobody here.
    other.execute("BEGIN IMMEDIATE");
    PrintJobStore jobs = open.jobs();
    // The steady clock cannot be set back or forward, so the measured wait stays correct if the
    // system time changes.
    const auto started = std::chrono::steady_clock::now();
    try {
        jobs.insert(jobtests::sampleRecord(), jobtests::sampleImages(4));
        FAIL();
    } catch (const PellorDatabaseError& error) {
        // The failing statement is the insert's own BEGIN IMMEDIATE, so the job gives up before
        // its first row and not between the job and its four images.
        EXPECT_STREQ(error.what(), "SQLite execute failed (database is locked) in: BEGIN IMMEDIATE");
    }
    // An immediate failure would also give the message above; the lower bound shows that the store
    // really waited for the other writer.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
    // The lock is released before counting, so the final check sees the file in its settled state.
    other.execute("ROLLBACK");
    EXPECT_EQ(open.database().scalarInteger("SELECT COUNT(*) FROM jobs"), 0);
}
