#include "app/jobs/pellor_store.h"

#include "platform/bundle_info.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_log.h"

#include <cstdio>

using namespace documents;

namespace jobs {

std::atomic<bool> PellorStore::schemaIsNewer_{false};
std::atomic<std::int64_t> PellorStore::newerSchemaVersion_{0};

PellorStore& PellorStore::shared() {
    static PellorStore instance;
    return instance;
}

PellorDatabaseError PellorStore::notConfiguredError() {
    return PellorDatabaseError::executeFailed("-", "PellorStore.configure was not called (or failed)");
}

std::string PellorStore::sourceApp() const {
    const std::lock_guard lock(mutex_);
    return sourceApp_;
}

PellorDatabase& PellorStore::requireDatabase() const {
    PellorDatabase* open = database();
    if (!open) throw notConfiguredError();
    return *open;
}

std::filesystem::path PellorStore::defaultStoreURL() {
    const std::filesystem::path folder = platform::dataHome() / "Pellor";
    platform::createDirectories(folder);
    return folder / "Pellor.sqlite";
}

void PellorStore::configure(const std::string& sourceApp, const std::optional<std::filesystem::path>& url) {
    const std::lock_guard lock(mutex_);
    sourceApp_ = sourceApp;
    if (database()) return;
    const std::filesystem::path path = url ? *url : defaultStoreURL();
    auto opened = std::make_unique<PellorDatabase>(path.string());
    // WAL with NORMAL survives a killed process but may lose the last commits in a power cut; the job history
    // and the print queue must not, so this file is synced at every commit.
    opened->execute("PRAGMA synchronous = FULL");
    migrate(*opened);
    owned_ = std::move(opened);
    database_.store(owned_.get(), std::memory_order_release);
}

void PellorStore::migrate(PellorDatabase& database) {
    const std::int64_t current = database.scalarInteger("PRAGMA user_version").value_or(0);
    const std::int32_t newest = migrations().back().version;
    if (current > newest) {
        schemaIsNewer_ = true;
        newerSchemaVersion_ = current;
        const std::string message = "[PellorStore] store schema v" + std::to_string(current) +
                                    " is newer than this app's v" + std::to_string(newest) +
                                    " — running no migrations and using the tables this build knows. Update this "
                                    "app to use whatever the newer one added.";
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        platform::SystemLog::log(platform::BundleInfo::logSubsystem(), "store", platform::LogLevel::notice, message);
        return;
    }
    schemaIsNewer_ = false;
    newerSchemaVersion_ = 0;
    for (const Migration& migration : migrations()) {
        if (migration.version <= current) continue;
        try {
            database.transaction([&] { apply(migration, database); });
        } catch (const PellorDatabaseError& error) {
            throw PellorDatabaseError::migrationFailed(migration.version, error.description());
        }
    }
}

std::string PellorStore::newerSchemaText(std::int64_t version) {
    return "The job history and print queue were last saved by a newer version of the program (store version " +
           std::to_string(version) + "; this version knows up to " + std::to_string(newestSchemaVersion) +
           "). Jobs are shown and printed with what this version knows; whatever the newer version added is not "
           "used. Update the program to use it.";
}

void PellorStore::apply(const Migration& migration, PellorDatabase& database) {
    for (const std::string& statement : migration.statements) database.execute(statement);
    database.execute("PRAGMA user_version = " + std::to_string(migration.version));
}

const std::vector<PellorStore::Migration>& PellorStore::migrations() {
    // Each CREATE TABLE declares the columns its version introduced; later columns arrive through ALTER TABLE,
    // so a file of any version reaches the same tables. charts refers to models before models exists: SQLite
    // resolves foreign keys when they are used, not when they are declared.
    static const std::vector<Migration> list{
        {1,
         {
             "CREATE TABLE jobs (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    created_at REAL NOT NULL,\n"
             "    source_app TEXT NOT NULL,\n"
             "    job_name TEXT,\n"
             "    client_id INTEGER REFERENCES clients(id) ON DELETE SET NULL,\n"
             "    notes TEXT,\n"
             "    status TEXT NOT NULL DEFAULT 'draft',\n"
             "    queue_order INTEGER,\n"
             "    paper_size TEXT,\n"
             "    media_name TEXT,\n"
             "    quality TEXT,\n"
             "    profile TEXT,\n"
             "    intent TEXT,\n"
             "    vendor_blob BLOB,\n"
             "    blob_verified_at REAL\n"
             ")",
             "CREATE TABLE job_images (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,\n"
             "    file_path TEXT NOT NULL,\n"
             "    content_hash TEXT,\n"
             "    w REAL,\n"
             "    h REAL,\n"
             "    x REAL,\n"
             "    y REAL,\n"
             "    margin_top REAL NOT NULL DEFAULT 0,\n"
             "    margin_right REAL NOT NULL DEFAULT 0,\n"
             "    margin_bottom REAL NOT NULL DEFAULT 0,\n"
             "    margin_left REAL NOT NULL DEFAULT 0,\n"
             "    scale REAL,\n"
             "    mark_style TEXT NOT NULL DEFAULT 'none'\n"
             ")",
             "CREATE TABLE clients (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    name TEXT NOT NULL,\n"
             "    contact TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE TABLE presets (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    name TEXT NOT NULL UNIQUE,\n"
             "    paper_size TEXT,\n"
             "    media_name TEXT,\n"
             "    quality TEXT,\n"
             "    profile TEXT,\n"
             "    intent TEXT,\n"
             "    vendor_blob BLOB\n"
             ")",
             "CREATE INDEX jobs_by_status ON jobs(status, queue_order)",
             "CREATE INDEX jobs_by_created ON jobs(created_at)",
             "CREATE INDEX jobs_by_client ON jobs(client_id)",
             "CREATE INDEX jobs_by_paper ON jobs(paper_size)",
             "CREATE INDEX job_images_by_job ON job_images(job_id)",
             "CREATE INDEX job_images_by_hash ON job_images(content_hash)",
         }},
        {2,
         {
             "ALTER TABLE clients ADD COLUMN first_name TEXT",
             "ALTER TABLE clients ADD COLUMN last_name TEXT",
             "ALTER TABLE clients ADD COLUMN business TEXT",
             "ALTER TABLE clients ADD COLUMN email TEXT",
             "ALTER TABLE clients ADD COLUMN phone TEXT",
             "ALTER TABLE clients ADD COLUMN address TEXT",
         }},
        {3,
         {
             "ALTER TABLE jobs ADD COLUMN failed_reason TEXT",
         }},
        {4,
         {
             "ALTER TABLE jobs ADD COLUMN sheet_thumbnail BLOB",
             "ALTER TABLE job_images ADD COLUMN thumbnail BLOB",
         }},
        {5,
         {
             "ALTER TABLE jobs ADD COLUMN qtr_curve TEXT",
         }},
        {6,
         {
             "CREATE TABLE artifacts (\n"
             "    sha256 TEXT PRIMARY KEY,\n"
             "    kind TEXT NOT NULL,\n"
             "    media_type TEXT NOT NULL,\n"
             "    byte_count INTEGER NOT NULL,\n"
             "    compression TEXT NOT NULL DEFAULT 'none',\n"
             "    bytes BLOB NOT NULL,\n"
             "    created_at REAL NOT NULL,\n"
             "    origin_path TEXT,\n"
             "    ref_count INTEGER NOT NULL DEFAULT 0,\n"
             "    note TEXT\n"
             ")",
             "CREATE INDEX artifacts_by_kind ON artifacts(kind, created_at)",
             "CREATE TABLE print_conditions (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    identity_hash TEXT NOT NULL UNIQUE,\n"
             "    created_at REAL NOT NULL,\n"
             "    source_app TEXT NOT NULL,\n"
             "    display_name TEXT NOT NULL,\n"
             "    printer_model TEXT NOT NULL,\n"
             "    printer_queue TEXT,\n"
             "    driver_name TEXT,\n"
             "    driver_version TEXT NOT NULL,\n"
             "    media_name TEXT NOT NULL,\n"
             "    media_display TEXT,\n"
             "    quality TEXT NOT NULL,\n"
             "    resolution TEXT,\n"
             "    ink_set TEXT,\n"
             "    color_mode TEXT,\n"
             "    custom_media_ref TEXT,\n"
             "    custom_media_artifact TEXT REFERENCES artifacts(sha256),\n"
             "    identity_source TEXT NOT NULL DEFAULT 'user',\n"
             "    vendor_blob BLOB,\n"
             "    os_version TEXT,\n"
             "    qualified_at REAL,\n"
             "    qualification_ref TEXT REFERENCES artifacts(sha256),\n"
             "    retired_at REAL,\n"
             "    merged_into INTEGER REFERENCES print_conditions(id),\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE TABLE charts (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    condition_id INTEGER NOT NULL REFERENCES print_conditions(id) ON DELETE CASCADE,\n"
             "    condition_hash TEXT NOT NULL,\n"
             "    kind TEXT NOT NULL,\n"
             "    mode TEXT NOT NULL DEFAULT 'color',\n"
             "    created_at REAL NOT NULL,\n"
             "    app_version TEXT NOT NULL,\n"
             "    engine_version INTEGER NOT NULL,\n"
             "    generator_version INTEGER NOT NULL,\n"
             "    size_tier TEXT,\n"
             "    patch_count INTEGER NOT NULL,\n"
             "    replicate_policy TEXT,\n"
             "    layout_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    device_values_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    sheet_image_ref TEXT REFERENCES artifacts(sha256),\n"
             "    layout_hash TEXT NOT NULL,\n"
             "    precondition_model_id INTEGER REFERENCES models(id) ON DELETE SET NULL,\n"
             "    parent_chart_id INTEGER REFERENCES charts(id) ON DELETE SET NULL,\n"
             "    printed_job_id INTEGER REFERENCES jobs(id) ON DELETE SET NULL,\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE INDEX charts_by_condition ON charts(condition_id, created_at)",
             "CREATE TABLE measurements (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    chart_id INTEGER NOT NULL REFERENCES charts(id) ON DELETE CASCADE,\n"
             "    condition_hash TEXT NOT NULL,\n"
             "    imported_at REAL NOT NULL,\n"
             "    app_version TEXT NOT NULL,\n"
             "    engine_version INTEGER NOT NULL,\n"
             "    parser_version INTEGER NOT NULL,\n"
             "    source_dialect TEXT NOT NULL,\n"
             "    parser_route TEXT NOT NULL,\n"
             "    raw_text_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    raw_sha256 TEXT NOT NULL,\n"
             "    origin_filename TEXT,\n"
             "    instrument TEXT,\n"
             "    m_condition TEXT NOT NULL DEFAULT 'unknown',\n"
             "    illuminant TEXT,\n"
             "    observer TEXT,\n"
             "    has_spectra INTEGER NOT NULL DEFAULT 0,\n"
             "    spectral_start_nm INTEGER,\n"
             "    spectral_increment_nm INTEGER,\n"
             "    spectral_band_count INTEGER,\n"
             "    spectral_scale TEXT,\n"
             "    spectra_ref TEXT REFERENCES artifacts(sha256),\n"
             "    patch_count INTEGER NOT NULL,\n"
             "    replicate_count INTEGER NOT NULL DEFAULT 1,\n"
             "    join_key TEXT,\n"
             "    join_matched INTEGER,\n"
             "    join_unmatched INTEGER,\n"
             "    averaged_lab_ref TEXT REFERENCES artifacts(sha256),\n"
             "    variance_ref TEXT REFERENCES artifacts(sha256),\n"
             "    qa_status TEXT NOT NULL DEFAULT 'unreviewed',\n"
             "    qa_report_ref TEXT REFERENCES artifacts(sha256),\n"
             "    superseded_by INTEGER REFERENCES measurements(id) ON DELETE SET NULL,\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE INDEX measurements_by_chart ON measurements(chart_id, imported_at)",
             "CREATE UNIQUE INDEX measurements_by_hash ON measurements(chart_id, raw_sha256)",
             "CREATE TABLE models (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    condition_id INTEGER NOT NULL REFERENCES print_conditions(id) ON DELETE CASCADE,\n"
             "    condition_hash TEXT NOT NULL,\n"
             "    kind TEXT NOT NULL,\n"
             "    created_at REAL NOT NULL,\n"
             "    app_version TEXT NOT NULL,\n"
             "    engine_version INTEGER NOT NULL,\n"
             "    fitter TEXT NOT NULL,\n"
             "    fit_params_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    smoothing REAL,\n"
             "    cv_folds INTEGER,\n"
             "    cv_de2000_mean REAL,\n"
             "    cv_de2000_p95 REAL,\n"
             "    cv_de2000_max REAL,\n"
             "    train_de2000_mean REAL,\n"
             "    residual_budget_mean REAL,\n"
             "    residual_budget_max REAL,\n"
             "    internal_grid_dim INTEGER,\n"
             "    internal_grid_ref TEXT REFERENCES artifacts(sha256),\n"
             "    shaper_ref TEXT REFERENCES artifacts(sha256),\n"
             "    b2a_l_curve_ref TEXT REFERENCES artifacts(sha256),\n"
             "    a2b_clut_ref TEXT REFERENCES artifacts(sha256),\n"
             "    gamut_boundary_ref TEXT REFERENCES artifacts(sha256),\n"
             "    input_digest TEXT NOT NULL,\n"
             "    superseded_by INTEGER REFERENCES models(id) ON DELETE SET NULL,\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE INDEX models_by_condition ON models(condition_id, created_at)",
             "CREATE TABLE model_measurements (\n"
             "    model_id INTEGER NOT NULL REFERENCES models(id) ON DELETE CASCADE,\n"
             "    measurement_id INTEGER NOT NULL REFERENCES measurements(id) ON DELETE CASCADE,\n"
             "    role TEXT NOT NULL,\n"
             "    PRIMARY KEY (model_id, measurement_id)\n"
             ")",
             "CREATE TABLE profiles (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    model_id INTEGER NOT NULL REFERENCES models(id) ON DELETE CASCADE,\n"
             "    condition_hash TEXT NOT NULL,\n"
             "    created_at REAL NOT NULL,\n"
             "    app_version TEXT NOT NULL,\n"
             "    engine_version INTEGER NOT NULL,\n"
             "    display_name TEXT NOT NULL,\n"
             "    icc_version TEXT NOT NULL DEFAULT '2.1',\n"
             "    icc_profile_id TEXT NOT NULL,\n"
             "    file_sha256 TEXT NOT NULL,\n"
             "    byte_count INTEGER NOT NULL,\n"
             "    icc_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    file_path TEXT,\n"
             "    installed_at REAL,\n"
             "    intents TEXT NOT NULL,\n"
             "    neutral_policy TEXT NOT NULL,\n"
             "    neutral_pinned INTEGER NOT NULL DEFAULT 0,\n"
             "    neutral_pin_method TEXT,\n"
             "    neutral_pin_blend REAL,\n"
             "    bpc INTEGER NOT NULL DEFAULT 0,\n"
             "    black_point_policy TEXT,\n"
             "    white_point_policy TEXT,\n"
             "    illuminant_set TEXT,\n"
             "    observer TEXT NOT NULL DEFAULT '2',\n"
             "    clut_dim INTEGER NOT NULL DEFAULT 33,\n"
             "    perceptual_source_gamut TEXT,\n"
             "    mode TEXT NOT NULL DEFAULT 'color',\n"
             "    b2a_clut_ref TEXT REFERENCES artifacts(sha256),\n"
             "    verify_measurement_id INTEGER REFERENCES measurements(id) ON DELETE SET NULL,\n"
             "    verify_kl REAL,\n"
             "    verify_kc REAL,\n"
             "    verify_kh REAL,\n"
             "    verify_repeat_baseline REAL,\n"
             "    verify_de2000_mean REAL,\n"
             "    verify_de2000_p95 REAL,\n"
             "    verify_de2000_max REAL,\n"
             "    verify_de_neutral_mean REAL,\n"
             "    verify_de_neutral_max REAL,\n"
             "    verify_de_midchroma_mean REAL,\n"
             "    verify_de_surface_mean REAL,\n"
             "    verify_de_shadow_mean REAL,\n"
             "    superseded_by INTEGER REFERENCES profiles(id) ON DELETE SET NULL,\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE INDEX profiles_by_model ON profiles(model_id, created_at)",
             "CREATE INDEX profiles_by_icc_id ON profiles(icc_profile_id)",
             "CREATE TABLE recipes (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    name TEXT NOT NULL,\n"
             "    version INTEGER NOT NULL DEFAULT 1,\n"
             "    created_at REAL NOT NULL,\n"
             "    app_version TEXT NOT NULL,\n"
             "    source TEXT NOT NULL,\n"
             "    trajectory_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    curve_ref TEXT REFERENCES artifacts(sha256),\n"
             "    base_white_L REAL,\n"
             "    base_white_a REAL,\n"
             "    base_white_b REAL,\n"
             "    source_measurement_id INTEGER REFERENCES measurements(id) ON DELETE SET NULL,\n"
             "    source_condition_hash TEXT,\n"
             "    source_description TEXT,\n"
             "    feasible_against_model_id INTEGER REFERENCES models(id) ON DELETE SET NULL,\n"
             "    feasibility_ref TEXT REFERENCES artifacts(sha256),\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE UNIQUE INDEX recipes_by_name_version ON recipes(name, version)",
             "ALTER TABLE presets ADD COLUMN condition_id INTEGER REFERENCES print_conditions(id)",
             "ALTER TABLE presets ADD COLUMN profile_id INTEGER REFERENCES profiles(id)",
             "ALTER TABLE presets ADD COLUMN profile_icc_id TEXT",
             "ALTER TABLE jobs ADD COLUMN chart_id INTEGER REFERENCES charts(id)",
             "ALTER TABLE jobs ADD COLUMN condition_hash TEXT",
         }},
        {7,
         {
             "CREATE TABLE validations (\n"
             "    id INTEGER PRIMARY KEY,\n"
             "    profile_id INTEGER NOT NULL REFERENCES profiles(id) ON DELETE CASCADE,\n"
             "    chart_id INTEGER REFERENCES charts(id) ON DELETE SET NULL,\n"
             "    measurement_id INTEGER REFERENCES measurements(id) ON DELETE SET NULL,\n"
             "    created_at REAL NOT NULL,\n"
             "    app_version TEXT NOT NULL,\n"
             "    engine_version INTEGER NOT NULL,\n"
             "    chart_identifier TEXT NOT NULL,\n"
             "    chart_descriptor_ref TEXT REFERENCES artifacts(sha256),\n"
             "    m_condition TEXT,\n"
             "    illuminant TEXT,\n"
             "    observer TEXT,\n"
             "    predictor_route TEXT NOT NULL,\n"
             "    frame TEXT NOT NULL,\n"
             "    preset_name TEXT NOT NULL,\n"
             "    preset_average REAL NOT NULL,\n"
             "    preset_p95 REAL NOT NULL,\n"
             "    preset_max REAL NOT NULL,\n"
             "    verdict TEXT NOT NULL,\n"
             "    de2000_mean REAL NOT NULL,\n"
             "    de2000_median REAL NOT NULL,\n"
             "    de2000_p95 REAL NOT NULL,\n"
             "    de2000_max REAL NOT NULL,\n"
             "    white_dl REAL,\n"
             "    white_de REAL,\n"
             "    black_dl REAL,\n"
             "    black_de REAL,\n"
             "    neutral_cast_max REAL,\n"
             "    neutral_cast_degrees REAL,\n"
             "    repeat_floor_mean REAL,\n"
             "    repeat_floor_max REAL,\n"
             "    report_ref TEXT NOT NULL REFERENCES artifacts(sha256),\n"
             "    residuals_ref TEXT REFERENCES artifacts(sha256),\n"
             "    extras_json TEXT,\n"
             "    notes TEXT\n"
             ")",
             "CREATE INDEX validations_by_profile ON validations(profile_id, created_at)",
         }},
        {8,
         {
             "ALTER TABLE jobs ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0",
             "ALTER TABLE jobs ADD COLUMN color_label INTEGER NOT NULL DEFAULT 0",
         }},
        {9,
         {
             "ALTER TABLE job_images ADD COLUMN placement BLOB",
         }},
        {10,
         {
             "ALTER TABLE jobs ADD COLUMN sheet_settings BLOB",
         }},
    };
    return list;
}

}  // namespace jobs
