// The one way both programs talk to SQLite: one connection per instance, every use of it serialised, four
// fixed connection settings, statements with bound values, and a transaction wrapper.
//
// Outside input (names, paths, anything a user or a file supplies) travels only as bindings of run, query and
// scalarInteger. execute takes no bindings and is meant for fixed schema and pragma text written in the code.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace documents {

using SQLBlob = std::vector<std::uint8_t>;

// A value bound to a statement parameter or read from a result column.
class SQLValue {
public:
    enum class Kind { integer, real, text, blob, null };

    SQLValue() = default;  // null
    SQLValue(std::nullptr_t) {}
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) SQLValue(T value)
        : value_(static_cast<std::int64_t>(value)) {}
    SQLValue(double value) : value_(value) {}
    SQLValue(std::string value) : value_(std::move(value)) {}
    SQLValue(std::string_view value) : value_(std::string(value)) {}
    SQLValue(const char* value) : value_(std::string(value)) {}
    SQLValue(SQLBlob value) : value_(std::move(value)) {}

    static SQLValue integer(std::int64_t value) { return SQLValue(value); }
    static SQLValue real(double value) { return SQLValue(value); }
    static SQLValue text(std::string value) { return SQLValue(std::move(value)); }
    static SQLValue blob(SQLBlob value) { return SQLValue(std::move(value)); }
    static SQLValue null() { return SQLValue(); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    // The payload when the value is of that kind; absent otherwise (no conversions).
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asReal() const;
    const std::string* asText() const { return std::get_if<std::string>(&value_); }
    const SQLBlob* asBlob() const { return std::get_if<SQLBlob>(&value_); }

    friend bool operator==(const SQLValue&, const SQLValue&) = default;

private:
    struct Null {
        friend bool operator==(const Null&, const Null&) = default;
    };
    // Alternatives in the order of Kind.
    std::variant<std::int64_t, double, std::string, SQLBlob, Null> value_{Null{}};
};

// One result row: column name to value. Two result columns with the same name keep the later column's value.
struct SQLRow {
    std::map<std::string, SQLValue, std::less<>> values;

    // The value when the column holds an integer; absent otherwise (also for a real).
    std::optional<std::int64_t> integer(std::string_view column) const;
    // A real as it is, an integer converted; absent otherwise.
    std::optional<double> doubleValue(std::string_view column) const;
    // Text only; numbers are not converted.
    std::optional<std::string> text(std::string_view column) const;
    std::optional<SQLBlob> blob(std::string_view column) const;
    // True when the row has no such column or it holds null.
    bool isNull(std::string_view column) const;

    friend bool operator==(const SQLRow&, const SQLRow&) = default;
};

// The current row of a statement being stepped, read by column position without copying: what a long read
// uses instead of SQLRow, whose per-row map and copied texts cost more than SQLite's own work. The same values
// as query() would give: no conversions, invalid UTF-8 in a text repaired. Valid only while the callback of
// forEachRow that received it runs; a text it returns lives as long.
class SQLRowView {
public:
    int columnCount() const;
    SQLValue::Kind kind(int column) const;
    // As SQLRow::integer, doubleValue and text, by position; an absent column reads as null.
    std::optional<std::int64_t> integer(int column) const;
    std::optional<double> doubleValue(int column) const;
    std::optional<std::string_view> text(int column) const;
    bool isNull(int column) const { return kind(column) == SQLValue::Kind::null; }

private:
    friend class PellorDatabase;
    explicit SQLRowView(void* statement) : statement_(statement) {}
    void* statement_;                         // the sqlite3_stmt
    mutable std::deque<std::string> repaired_;  // texts that needed their UTF-8 repaired, for this row
};

// Every failure of the wrapper. what() is the full-sentence description.
class PellorDatabaseError : public std::exception {
public:
    enum class Kind { openFailed, executeFailed, prepareFailed, bindFailed, stepFailed, migrationFailed };

    static PellorDatabaseError openFailed(std::string path, std::string message);
    static PellorDatabaseError executeFailed(std::string sql, std::string message);
    static PellorDatabaseError prepareFailed(std::string sql, std::string message);
    static PellorDatabaseError bindFailed(std::string sql, int index, std::string message);
    static PellorDatabaseError stepFailed(std::string sql, std::string message);
    // Raised by the schema-migration code of the programs' stores, never by the wrapper itself.
    static PellorDatabaseError migrationFailed(std::int32_t version, std::string message);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }        // openFailed
    const std::string& sql() const { return sql_; }          // executeFailed, prepareFailed, bindFailed, stepFailed
    int index() const { return index_; }                     // bindFailed: 1-based parameter position
    std::int32_t version() const { return version_; }        // migrationFailed
    const std::string& message() const { return message_; }  // every case
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit PellorDatabaseError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string path_;
    std::string sql_;
    int index_ = 0;
    std::int32_t version_ = 0;
    std::string message_;
    std::string description_;
};

// Owns one connection to one database file. Any thread may call any operation; calls on one instance are
// serialised by a per-instance recursive lock, so work already holding it (a transaction body) re-enters inline.
// Re-entrancy holds per instance only: work on one instance must never wait on another thread's work that
// calls back into the first.
//
// Connection settings for its whole life: busy time-out 5000 ms, WAL journal, foreign keys on, synchronous
// NORMAL. Move-only; destroying an instance closes it. A moved-from instance behaves as a closed one.
class PellorDatabase {
public:
    // Opens (or creates) the file and applies the settings. Throws openFailed when the file cannot be opened,
    // or the executeFailed of the first setting that fails (e.g. a file that is not a database); nothing is
    // left open then.
    explicit PellorDatabase(std::string path);
    ~PellorDatabase();
    PellorDatabase(PellorDatabase&& other) noexcept;
    PellorDatabase& operator=(PellorDatabase&& other) noexcept;
    PellorDatabase(const PellorDatabase&) = delete;
    PellorDatabase& operator=(const PellorDatabase&) = delete;

    // The path given to the constructor (empty for a moved-from instance).
    const std::string& path() const;

    // Runs every statement of fixed SQL text, without bindings.
    void execute(const std::string& sql);
    // Compiles the first statement, binds, steps once, finalizes. A statement yielding rows stops after the first.
    void run(const std::string& sql, const std::vector<SQLValue>& bindings = {});
    // Compiles the first statement, binds, and collects every row in SQLite's order.
    std::vector<SQLRow> query(const std::string& sql, const std::vector<SQLValue>& bindings = {});
    // Compiles the first statement, binds, and hands each row to `visit` as it is stepped, in SQLite's order.
    // Nothing is collected: the caller keeps what it needs. An exception from `visit` ends the walk and passes on.
    void forEachRow(const std::string& sql, const std::vector<SQLValue>& bindings,
                    const std::function<void(const SQLRowView&)>& visit);
    // The integer of a first row that has exactly one column; absent for no rows, more columns or a non-integer.
    std::optional<std::int64_t> scalarInteger(const std::string& sql, const std::vector<SQLValue>& bindings = {});
    // The connection's last inserted row id; 0 when closed.
    std::int64_t lastInsertRowID() noexcept;

    // BEGIN IMMEDIATE, body, COMMIT, holding the lock throughout, so no other thread's call on this instance
    // lands between them. Returns the body's result. When the body throws or COMMIT fails, rolls back (a failing
    // rollback is ignored) and rethrows that error. Transactions do not nest: BEGIN inside a body fails.
    // Statements the body runs are compiled once per text and reused until the transaction ends.
    template <class Body>
    std::invoke_result_t<Body&> transaction(Body&& body) {
        const auto lock = lockConnection();
        return inTransaction("BEGIN IMMEDIATE", body);
    }

    // A read that spans many statements: deferred BEGIN, body, COMMIT, so every statement of the body sees one
    // snapshot of the file, the file's locks are taken once, and writers elsewhere are not held up (with the WAL
    // journal a reader never blocks a writer). Statements are reused as in transaction. Inside a transaction
    // already open on this instance the body simply runs within it, so read operations compose. Failures roll
    // back and rethrow as in transaction.
    template <class Body>
    std::invoke_result_t<Body&> readTransaction(Body&& body) {
        const auto lock = lockConnection();
        if (insideTransaction()) return body();
        return inTransaction("BEGIN", body);
    }

    // Closes the connection once; later calls do nothing.
    void close() noexcept;

    // Statements prepared on the connection and not yet finalized (walks sqlite3_next_stmt). Always 0 between
    // calls: every operation finalizes what it prepared, on failure too; a transaction finalizes the statements
    // it reused when it ends.
    std::size_t openStatementCount();

private:
    struct Connection;

    template <class Body>
    std::invoke_result_t<Body&> inTransaction(const char* begin, Body& body) {
        using Result = std::invoke_result_t<Body&>;
        execute(begin);  // its failure passes unchanged; nothing to roll back
        const StatementReuse reuse(*this);
        try {
            if constexpr (std::is_void_v<Result>) {
                body();
                execute("COMMIT");
            } else {
                Result result = body();
                execute("COMMIT");
                return result;
            }
        } catch (...) {
            rollbackQuietly();
            throw;
        }
    }

    // While one lives, run and query keep their compiled statements for the next call with the same text; its
    // end finalizes them.
    class StatementReuse {
    public:
        explicit StatementReuse(PellorDatabase& database);
        ~StatementReuse();
        StatementReuse(const StatementReuse&) = delete;
        StatementReuse& operator=(const StatementReuse&) = delete;

    private:
        PellorDatabase& database_;
    };

    std::unique_lock<std::recursive_mutex> lockConnection();
    bool insideTransaction();
    void rollbackQuietly() noexcept;

    std::unique_ptr<Connection> connection_;
};

}  // namespace documents
