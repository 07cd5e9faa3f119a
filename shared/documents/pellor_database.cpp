#include "shared/documents/pellor_database.h"

#include "platform/text.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace documents {

namespace {

std::string codeText(int code) {
    return "code " + std::to_string(code);
}

// On every path out of run and query, failures included: finalizes a statement of its own, or resets a reused
// one (kept by the connection) and clears its bindings for the next call.
struct Finalizer {
    bool reused = false;
    void operator()(sqlite3_stmt* statement) const {
        if (!reused) {
            sqlite3_finalize(statement);
            return;
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

}  // namespace

// ----- SQLValue and SQLRow -----

std::optional<std::int64_t> SQLValue::asInteger() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) return *value;
    return std::nullopt;
}

std::optional<double> SQLValue::asReal() const {
    if (const auto* value = std::get_if<double>(&value_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> SQLRow::integer(std::string_view column) const {
    const auto found = values.find(column);
    if (found == values.end()) return std::nullopt;
    return found->second.asInteger();
}

std::optional<double> SQLRow::doubleValue(std::string_view column) const {
    const auto found = values.find(column);
    if (found == values.end()) return std::nullopt;
    if (auto real = found->second.asReal()) return real;
    if (auto integer = found->second.asInteger()) return static_cast<double>(*integer);
    return std::nullopt;
}

std::optional<std::string> SQLRow::text(std::string_view column) const {
    const auto found = values.find(column);
    if (found == values.end() || !found->second.asText()) return std::nullopt;
    return *found->second.asText();
}

std::optional<SQLBlob> SQLRow::blob(std::string_view column) const {
    const auto found = values.find(column);
    if (found == values.end() || !found->second.asBlob()) return std::nullopt;
    return *found->second.asBlob();
}

bool SQLRow::isNull(std::string_view column) const {
    const auto found = values.find(column);
    return found == values.end() || found->second.isNull();
}

// ----- PellorDatabaseError -----

PellorDatabaseError PellorDatabaseError::openFailed(std::string path, std::string message) {
    PellorDatabaseError error(Kind::openFailed);
    error.description_ = "SQLite open failed at " + path + ": " + message;
    error.path_ = std::move(path);
    error.message_ = std::move(message);
    return error;
}

PellorDatabaseError PellorDatabaseError::executeFailed(std::string sql, std::string message) {
    PellorDatabaseError error(Kind::executeFailed);
    error.description_ = "SQLite execute failed (" + message + ") in: " + sql;
    error.sql_ = std::move(sql);
    error.message_ = std::move(message);
    return error;
}

PellorDatabaseError PellorDatabaseError::prepareFailed(std::string sql, std::string message) {
    PellorDatabaseError error(Kind::prepareFailed);
    error.description_ = "SQLite prepare failed (" + message + ") in: " + sql;
    error.sql_ = std::move(sql);
    error.message_ = std::move(message);
    return error;
}

PellorDatabaseError PellorDatabaseError::bindFailed(std::string sql, int index, std::string message) {
    PellorDatabaseError error(Kind::bindFailed);
    error.description_ = "SQLite bind " + std::to_string(index) + " failed (" + message + ") in: " + sql;
    error.sql_ = std::move(sql);
    error.index_ = index;
    error.message_ = std::move(message);
    return error;
}

PellorDatabaseError PellorDatabaseError::stepFailed(std::string sql, std::string message) {
    PellorDatabaseError error(Kind::stepFailed);
    error.description_ = "SQLite step failed (" + message + ") in: " + sql;
    error.sql_ = std::move(sql);
    error.message_ = std::move(message);
    return error;
}

PellorDatabaseError PellorDatabaseError::migrationFailed(std::int32_t version, std::string message) {
    PellorDatabaseError error(Kind::migrationFailed);
    error.description_ = "Migration to schema v" + std::to_string(version) + " failed: " + message;
    error.version_ = version;
    error.message_ = std::move(message);
    return error;
}

// ----- PellorDatabase -----

struct PellorDatabase::Connection {
    std::string path;
    sqlite3* handle = nullptr;
    std::recursive_mutex mutex;
    // Statements kept for reuse while a transaction is open (reuseDepth > 0), by their text.
    std::map<std::string, sqlite3_stmt*, std::less<>> reusable;
    int reuseDepth = 0;

    ~Connection() {
        finalizeReusable();
        if (handle) sqlite3_close_v2(handle);
    }

    void finalizeReusable() noexcept {
        for (auto& [sql, statement] : reusable) sqlite3_finalize(statement);
        reusable.clear();
    }

    // The compiled first statement of the text: a kept one while reuse is on, else a fresh one.
    Statement compile(const std::string& sql) {
        if (reuseDepth > 0) {
            if (const auto found = reusable.find(sql); found != reusable.end())
                return Statement(found->second, Finalizer{true});
        }
        sqlite3_stmt* compiled = nullptr;
        const int result = sqlite3_prepare_v2(handle, sql.c_str(), -1, &compiled, nullptr);
        Statement statement(compiled);
        // Text without a statement (empty, only comments) compiles to nothing with result OK ("not an error").
        if (result != SQLITE_OK || !compiled) throw PellorDatabaseError::prepareFailed(sql, sqlite3_errmsg(handle));
        if (reuseDepth > 0) {
            reusable.emplace(sql, compiled);
            statement.get_deleter().reused = true;
        }
        return statement;
    }

    // Compiles the first statement of the text and binds the values to parameters 1, 2, ...
    Statement prepare(const std::string& sql, const std::vector<SQLValue>& bindings) {
        Statement statement = compile(sql);
        sqlite3_stmt* compiled = statement.get();
        int index = 0;
        for (const SQLValue& binding : bindings) {
            ++index;
            int bound = SQLITE_OK;
            switch (binding.kind()) {
                case SQLValue::Kind::integer:
                    bound = sqlite3_bind_int64(compiled, index, *binding.asInteger());
                    break;
                case SQLValue::Kind::real:
                    bound = sqlite3_bind_double(compiled, index, *binding.asReal());
                    break;
                case SQLValue::Kind::text: {
                    // Bound with its byte length, so text holding a zero byte is stored whole.
                    const std::string& text = *binding.asText();
                    bound =
                        sqlite3_bind_text64(compiled, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                case SQLValue::Kind::blob: {
                    const SQLBlob& blob = *binding.asBlob();
                    // An empty buffer is a zero-length blob, not NULL.
                    bound = blob.empty()
                                ? sqlite3_bind_zeroblob(compiled, index, 0)
                                : sqlite3_bind_blob64(compiled, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
                    break;
                }
                case SQLValue::Kind::null:
                    bound = sqlite3_bind_null(compiled, index);
                    break;
            }
            // The message is read before unwinding finalizes the statement.
            if (bound != SQLITE_OK) throw PellorDatabaseError::bindFailed(sql, index, sqlite3_errmsg(handle));
        }
        return statement;
    }
};

namespace {

SQLValue columnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return SQLValue::integer(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return SQLValue::real(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            // The pointer first, then its byte count: the whole text, zero bytes included. Invalid UTF-8 is
            // repaired.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (!text) return SQLValue::null();
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            return SQLValue::text(platform::repairUTF8(std::string_view(text, size)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            const int size = sqlite3_column_bytes(statement, column);
            if (!bytes || size <= 0) return SQLValue::blob({});
            return SQLValue::blob(SQLBlob(bytes, bytes + size));
        }
        default:
            return SQLValue::null();
    }
}

// Plain ASCII is valid UTF-8; the long texts the programs store (numbers in JSON) are checked at this speed.
bool isASCII(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        seen |= word;
    }
    for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
    return (seen & 0x8080808080808080ULL) == 0;
}

sqlite3_stmt* statementOf(void* statement) {
    return static_cast<sqlite3_stmt*>(statement);
}

}  // namespace

// ----- SQLRowView -----

int SQLRowView::columnCount() const {
    return sqlite3_data_count(statementOf(statement_));
}

SQLValue::Kind SQLRowView::kind(int column) const {
    if (column < 0 || column >= columnCount()) return SQLValue::Kind::null;
    switch (sqlite3_column_type(statementOf(statement_), column)) {
        case SQLITE_INTEGER:
            return SQLValue::Kind::integer;
        case SQLITE_FLOAT:
            return SQLValue::Kind::real;
        case SQLITE_TEXT:
            return SQLValue::Kind::text;
        case SQLITE_BLOB:
            return SQLValue::Kind::blob;
        default:
            return SQLValue::Kind::null;
    }
}

std::optional<std::int64_t> SQLRowView::integer(int column) const {
    if (kind(column) != SQLValue::Kind::integer) return std::nullopt;
    return sqlite3_column_int64(statementOf(statement_), column);
}

std::optional<double> SQLRowView::doubleValue(int column) const {
    switch (kind(column)) {
        case SQLValue::Kind::real:
            return sqlite3_column_double(statementOf(statement_), column);
        case SQLValue::Kind::integer:
            return static_cast<double>(sqlite3_column_int64(statementOf(statement_), column));
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> SQLRowView::text(int column) const {
    if (kind(column) != SQLValue::Kind::text) return std::nullopt;
    sqlite3_stmt* statement = statementOf(statement_);
    // As columnValue: the pointer first, then its byte count; a text SQLite cannot give reads as null.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!bytes) return std::nullopt;
    const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    if (isASCII(text) || platform::isValidUTF8(text)) return text;
    return repaired_.emplace_back(platform::repairUTF8(text));
}

namespace {

// With URI filenames compiled in (Debian's SQLite is), a relative path beginning "file:" would be read as a URI
// with query options. "./" keeps it a plain file name.
std::string plainFileName(const std::string& path) {
    return path.starts_with("file:") ? "./" + path : path;
}

// How long a statement waits for another connection's lock before it fails.
constexpr std::chrono::milliseconds busyTimeout(5000);

// The open connection for a statement operation; a closed (or moved-from) instance fails the same way for all.
template <class ConnectionPointer>
auto& openConnection(const ConnectionPointer& connection, const std::string& sql) {
    if (!connection || !connection->handle) throw PellorDatabaseError::executeFailed(sql, "database is closed");
    return *connection;
}

}  // namespace

PellorDatabase::PellorDatabase(std::string path) : connection_(std::make_unique<Connection>()) {
    connection_->path = std::move(path);
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2(plainFileName(connection_->path).c_str(), &opened,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK || !opened) {
        std::string message = opened ? sqlite3_errmsg(opened) : codeText(result);
        sqlite3_close_v2(opened);
        throw PellorDatabaseError::openFailed(connection_->path, std::move(message));
    }
    connection_->handle = opened;
    // On a failure the half-built instance's connection is closed by the Connection's destructor.
    execute("PRAGMA busy_timeout = " + std::to_string(busyTimeout.count()));
    // Turning a file to WAL needs it alone for a moment. When another process opens or leaves the same file at that
    // instant, SQLite answers "database is locked" at once rather than waiting through the busy timeout, so the
    // switch waits out such answers itself, for as long as the busy timeout would have.
    const auto giveUpAt = std::chrono::steady_clock::now() + busyTimeout;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
        try {
            execute("PRAGMA journal_mode = WAL");
            break;
        } catch (const PellorDatabaseError&) {
            const int code = sqlite3_errcode(connection_->handle) & 0xff;
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= giveUpAt) throw;
        }
        std::this_thread::sleep_for(pause);
    }
    execute("PRAGMA foreign_keys = ON");
    execute("PRAGMA synchronous = NORMAL");
}

PellorDatabase::~PellorDatabase() {
    close();
}

PellorDatabase::PellorDatabase(PellorDatabase&& other) noexcept = default;

PellorDatabase& PellorDatabase::operator=(PellorDatabase&& other) noexcept {
    if (this != &other) {
        close();
        connection_ = std::move(other.connection_);
    }
    return *this;
}

const std::string& PellorDatabase::path() const {
    static const std::string none;
    return connection_ ? connection_->path : none;
}

std::unique_lock<std::recursive_mutex> PellorDatabase::lockConnection() {
    if (!connection_) return {};
    return std::unique_lock(connection_->mutex);
}

void PellorDatabase::execute(const std::string& sql) {
    const auto lock = lockConnection();
    sqlite3* handle = openConnection(connection_, sql).handle;
    char* errorMessage = nullptr;
    const int result = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &errorMessage);
    if (result == SQLITE_OK) return;
    std::string message = errorMessage ? std::string(errorMessage) : codeText(result);
    sqlite3_free(errorMessage);
    throw PellorDatabaseError::executeFailed(sql, std::move(message));
}

void PellorDatabase::run(const std::string& sql, const std::vector<SQLValue>& bindings) {
    const auto lock = lockConnection();
    sqlite3* handle = openConnection(connection_, sql).handle;
    const Statement statement = connection_->prepare(sql, bindings);
    const int result = sqlite3_step(statement.get());
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        throw PellorDatabaseError::stepFailed(sql, sqlite3_errmsg(handle));  // read before the finalize
}

std::vector<SQLRow> PellorDatabase::query(const std::string& sql, const std::vector<SQLValue>& bindings) {
    const auto lock = lockConnection();
    sqlite3* handle = openConnection(connection_, sql).handle;
    const Statement statement = connection_->prepare(sql, bindings);

    const int columnCount = sqlite3_column_count(statement.get());
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(columnCount));
    for (int column = 0; column < columnCount; ++column) {
        const char* name = sqlite3_column_name(statement.get(), column);
        names.emplace_back(name ? std::string(name) : "column" + std::to_string(column));
    }

    std::vector<SQLRow> rows;
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
        SQLRow row;
        for (int column = 0; column < columnCount; ++column)
            row.values.insert_or_assign(names[static_cast<std::size_t>(column)], columnValue(statement.get(), column));
        rows.push_back(std::move(row));
    }
    if (result != SQLITE_DONE) throw PellorDatabaseError::stepFailed(sql, sqlite3_errmsg(handle));
    return rows;
}

void PellorDatabase::forEachRow(const std::string& sql, const std::vector<SQLValue>& bindings,
                                const std::function<void(const SQLRowView&)>& visit) {
    const auto lock = lockConnection();
    sqlite3* handle = openConnection(connection_, sql).handle;
    const Statement statement = connection_->prepare(sql, bindings);
    SQLRowView row(statement.get());
    int result;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
        row.repaired_.clear();
        visit(row);
    }
    if (result != SQLITE_DONE) throw PellorDatabaseError::stepFailed(sql, sqlite3_errmsg(handle));
}

std::optional<std::int64_t> PellorDatabase::scalarInteger(const std::string& sql,
                                                          const std::vector<SQLValue>& bindings) {
    const std::vector<SQLRow> rows = query(sql, bindings);
    if (rows.empty() || rows.front().values.size() != 1) return std::nullopt;
    return rows.front().values.begin()->second.asInteger();
}

std::int64_t PellorDatabase::lastInsertRowID() noexcept {
    const auto lock = lockConnection();
    if (!connection_ || !connection_->handle) return 0;
    return sqlite3_last_insert_rowid(connection_->handle);
}

void PellorDatabase::close() noexcept {
    const auto lock = lockConnection();
    if (!connection_ || !connection_->handle) return;
    connection_->finalizeReusable();
    sqlite3_close_v2(connection_->handle);
    connection_->handle = nullptr;
}

std::size_t PellorDatabase::openStatementCount() {
    const auto lock = lockConnection();
    if (!connection_ || !connection_->handle) return 0;
    std::size_t count = 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(connection_->handle, nullptr); statement;
         statement = sqlite3_next_stmt(connection_->handle, statement)) {
        ++count;
    }
    return count;
}

PellorDatabase::StatementReuse::StatementReuse(PellorDatabase& database) : database_(database) {
    if (database_.connection_) ++database_.connection_->reuseDepth;
}

PellorDatabase::StatementReuse::~StatementReuse() {
    if (!database_.connection_) return;
    if (--database_.connection_->reuseDepth == 0) database_.connection_->finalizeReusable();
}

bool PellorDatabase::insideTransaction() {
    return connection_ && connection_->handle && sqlite3_get_autocommit(connection_->handle) == 0;
}

void PellorDatabase::rollbackQuietly() noexcept {
    try {
        execute("ROLLBACK");
    } catch (...) {
        // The error that caused the rollback is the one the caller needs; a failed rollback must not replace it.
    }
}

}  // namespace documents
