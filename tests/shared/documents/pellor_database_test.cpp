/*
 * Exercises a SQLite wrapper against real database files, covering its errors, value conversions,
 * statement lifetimes, transactions, threading and ownership. Each test works in a temporary
 * folder of its own and drives the wrapper through its public calls. Failures are caught as error
 * objects, so their kind, message and SQL can be compared exactly. A raw C API connection and the
 * sqlite3 command-line tool look at the same file from outside, which shows what was really
 * committed and lets tests hold competing locks. Many tests also require the open statement count
 * to return to zero once a call or transaction has ended.
 */
#include "shared/documents/pellor_database.h"

#include "platform/files.h"
#include "platform/tool_runner.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace documents;

namespace {

namespace fs = std::filesystem;
using Kind = PellorDatabaseError::Kind;

// Thrown by callbacks to stand for a caller's own failure. It is a type apart from
// PellorDatabaseError, so EXPECT_THROW can tell the body's error coming back unchanged from an
// error raised by the wrapper.
struct BodyError : std::runtime_error {
    BodyError() : std::runtime_error("body failed") {}
};

// Runs the work and hands back the wrapper's error; a missing error fails the test.
PellorDatabaseError errorOf(const std::function<void()>& work) {
    // Only PellorDatabaseError is caught here. Any other exception leaves the helper and fails the
    // test by itself, or ends the process if the helper runs on a plain std::thread.
    try {
        work();
    } catch (const PellorDatabaseError& error) {
        return error;
    }
    ADD_FAILURE() << "no PellorDatabaseError was thrown";
    return PellorDatabaseError::migrationFailed(-1, "no error");
}

// A second, independent connection on the same file, through the C API.
class RawConnection {
public:
    // The flags leave out SQLITE_OPEN_CREATE, so the file must already exist: open it through the
    // wrapper first.
    explicit RawConnection(const fs::path& path) {
        if (sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("raw open failed");
    }
    ~RawConnection() { sqlite3_close_v2(handle_); }
    // The object owns the handle, and a copy would close the same connection twice.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    // Runs all statements in the string. This connection sets no busy time-out, so a lock held
    // elsewhere makes the call throw at once instead of waiting; the tests rely on that to notice
    // blocking.
    void exec(const char* sql) {
        if (sqlite3_exec(handle_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("raw exec failed: ") + sqlite3_errmsg(handle_));
    }
    // SQLite cannot bind a table name as a parameter, so it is pasted into the SQL text. Pass only
    // fixed names written in the test.
    long long count(const char* table) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT count(*) FROM ") + table;
        sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr);
        sqlite3_step(statement);
        const long long rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3* handle_ = nullptr;
};

// Runs the SQL in a separate process, so the answer comes from the file and not from state inside
// this one. The output keeps its final newline, which is why callers compare with "wal\n" or
// "ok\n".
std::string sqliteCLI(const fs::path& database, const std::string& sql) {
    // A tool that fails is a non-fatal failure: the caller still gets whatever was printed, and
    // the tool's error text goes into the test log.
    const auto result = platform::runTool({"sqlite3", database.string(), sql});
    EXPECT_TRUE(result.succeeded()) << result.error << result.standardError;
    return result.standardOutput;
}

class PellorDatabaseTest : public testing::Test {
protected:
    // Must stay declared before path_, whose initializer reads it; members are initialized in
    // declaration order. GoogleTest builds a new fixture for each test, so no database file is
    // shared between tests.
    platform::TemporaryDirectory folder_{"pellor-db"};
    const fs::path path_ = folder_.path() / "test.sqlite";
};

TEST_F(PellorDatabaseTest, OpensWithTheAgreedConnectionSettings) {
    PellorDatabase db(path_.string());
    EXPECT_EQ(db.path(), path_.string());
    // These three settings belong to a connection and not to the file, so they can only be read
    // back through db itself. The time-out is in milliseconds.
    EXPECT_EQ(db.scalarInteger("PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(db.scalarInteger("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(db.scalarInteger("PRAGMA synchronous"), 1) << "NORMAL";
    db.execute("CREATE TABLE t(x)");
    // The WAL journal mode is recorded in the database file, so another process sees it as well.
    EXPECT_EQ(sqliteCLI(path_, "PRAGMA journal_mode"), "wal\n");
}

TEST_F(PellorDatabaseTest, ErrorDescriptions) {
    const fs::path missing = folder_.path() / "missing/x.sqlite";
    const fs::path notADatabase = folder_.path() / "notes.txt";
    const std::string notes(600, 'n');
    testing_support::writeText(notADatabase, notes);
    PellorDatabase db(path_.string());
    PellorDatabase closed((folder_.path() / "closed.sqlite").string());
    closed.close();

    // The lambdas hold references and run later in the loop, so db and closed must outlive the
    // table. A comment or empty string compiles to no statement while SQLite reports success,
    // hence the odd text "not an error". In the last case the smallest 64-bit integer is written
    // as a subtraction because its digits alone would overflow into a real; abs of it has no
    // 64-bit result and fails while stepping.
    const struct {
        const char* name;
        std::function<void()> work;
        Kind kind;
        std::string description;
    } cases[] = {
        {"missing folder", [&] { PellorDatabase opened(missing.string()); }, Kind::openFailed,
         "SQLite open failed at " + missing.string() + ": unable to open database file"},
        {"text file", [&] { PellorDatabase opened(notADatabase.string()); }, Kind::executeFailed,
         "SQLite execute failed (file is not a database) in: PRAGMA journal_mode = WAL"},
        {"comment only, run", [&] { db.run("-- only a comment"); }, Kind::prepareFailed,
         "SQLite prepare failed (not an error) in: -- only a comment"},
        {"comment only, query", [&] { db.query("-- only a comment"); }, Kind::prepareFailed,
         "SQLite prepare failed (not an error) in: -- only a comment"},
        {"empty, scalar", [&] { db.scalarInteger(""); }, Kind::prepareFailed,
         "SQLite prepare failed (not an error) in: "},
        {"syntax", [&] { db.query("SELEC 1"); }, Kind::prepareFailed,
         "SQLite prepare failed (near \"SELEC\": syntax error) in: SELEC 1"},
        {"binding too many",
         [&] {
             // Bindings count from 1. The value 1 fills the only parameter, so the error names
             // index 2.
             db.run("SELECT ?", {1, 2});
         },
         Kind::bindFailed, "SQLite bind 2 failed (column index out of range) in: SELECT ?"},
        {"execute", [&] { db.execute("CREATE TABLE a(x); DROP TABLE nope"); }, Kind::executeFailed,
         "SQLite execute failed (no such table: nope) in: CREATE TABLE a(x); DROP TABLE nope"},
        {"nested transaction", [&] { db.transaction([&] { db.transaction([] {}); }); }, Kind::executeFailed,
         "SQLite execute failed (cannot start a transaction within a transaction) in: BEGIN IMMEDIATE"},
        {"closed, query", [&] { closed.query("SELECT 1"); }, Kind::executeFailed,
         "SQLite execute failed (database is closed) in: SELECT 1"},
        {"closed, run", [&] { closed.run("SELECT ?", {1}); }, Kind::executeFailed,
         "SQLite execute failed (database is closed) in: SELECT ?"},
        {"closed, execute", [&] { closed.execute("SELECT 1"); }, Kind::executeFailed,
         "SQLite execute failed (database is closed) in: SELECT 1"},
        {"closed, scalar", [&] { closed.scalarInteger("SELECT 1"); }, Kind::executeFailed,
         "SQLite execute failed (database is closed) in: SELECT 1"},
        {"closed, transaction", [&] { closed.transaction([] {}); }, Kind::executeFailed,
         "SQLite execute failed (database is closed) in: BEGIN IMMEDIATE"},
        {"step", [&] { db.query("SELECT abs(-9223372036854775807 - 1)"); }, Kind::stepFailed,
         "SQLite step failed (integer overflow) in: SELECT abs(-9223372036854775807 - 1)"},
    };
    // All cases share db, so each must leave it usable for the next. The nested transaction case
    // depends on the outer transaction being rolled back when the inner error passes through it.
    for (const auto& c : cases) {
        const PellorDatabaseError error = errorOf(c.work);
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.description(), c.description) << c.name;
        EXPECT_STREQ(error.what(), c.description.c_str()) << c.name;
        // A failed call must finalize whatever it prepared, so the count is checked after every
        // case.
        EXPECT_EQ(db.openStatementCount(), 0u) << c.name;
    }

    const auto open = errorOf([&] { PellorDatabase opened(missing.string()); });
    EXPECT_EQ(open.path(), missing.string());
    EXPECT_EQ(open.message(), "unable to open database file");
    // The first two values fit the two parameters and the third has nowhere to go, so the index is
    // 3.
    const auto bind = errorOf([&] { db.query("SELECT ?, ?", {1, 2, 3}); });
    EXPECT_EQ(bind.index(), 3) << "names the extra binding";
    EXPECT_EQ(bind.sql(), "SELECT ?, ?");
    EXPECT_EQ(bind.message(), "column index out of range");

    // Built directly through the factory, since no test here runs a migration. The version number
    // becomes part of the text, as "v7".
    const auto migration = PellorDatabaseError::migrationFailed(7, "column missing");
    EXPECT_EQ(migration.kind(), Kind::migrationFailed);
    EXPECT_EQ(migration.version(), 7);
    EXPECT_STREQ(migration.what(), "Migration to schema v7 failed: column missing");

    EXPECT_EQ(testing_support::readText(notADatabase), notes) << "a file that is not a database is left alone";
    EXPECT_FALSE(fs::exists(folder_.path() / "missing")) << "no folder is made for a database";
    // On a closed instance this returns 0 and does not throw, unlike the query and execute calls
    // above.
    EXPECT_EQ(closed.lastInsertRowID(), 0);
    closed.close();  // a second close does nothing
}

TEST_F(PellorDatabaseTest, ExecuteRunsEveryStatementRunAndQueryOnlyTheFirst) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 2);
    // Only the text up to the first semicolon runs: the two rows become three, not four.
    db.run("INSERT INTO t VALUES (3); INSERT INTO t VALUES (4)");
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 3);
    // The DELETE after the semicolon must be ignored too, which the unchanged count of 3 confirms
    // below.
    const auto rows = db.query("SELECT x FROM t ORDER BY x; DELETE FROM t");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].integer("x"), 3);
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 3);
    // run steps once: a SELECT with rows succeeds and returns nothing.
    db.run("SELECT x FROM t");
    EXPECT_EQ(db.openStatementCount(), 0u);
}

// Every storage class survives a bind and a read, with no conversion on the way.
TEST_F(PellorDatabaseTest, ValuesRoundTripWithTheirStorageClass) {
    PellorDatabase db(path_.string());
    // The value column has no declared type, so SQLite stores what is bound as it is. A type such
    // as TEXT or INTEGER would bring an affinity that can convert values on insert and hide what
    // the wrapper bound.
    db.execute("CREATE TABLE v(id INTEGER PRIMARY KEY, value)");
    // The integers are the two ends of the 64-bit range. The length 12 for the text with a zero
    // byte is 6 + 1 + 5; without it, std::string would stop at the zero and hold only "before".
    const std::vector<std::pair<SQLValue, const char*>> cases{
        {SQLValue::integer(std::numeric_limits<std::int64_t>::min()), "integer"},
        {SQLValue::integer(std::numeric_limits<std::int64_t>::max()), "integer"},
        {SQLValue::real(-0.1), "real"},
        {SQLValue::real(1e300), "real"},
        {SQLValue::text(""), "text"},
        {SQLValue::text("Ilford Multigrade – Pt/Pd ✓"), "text"},
        {SQLValue::text(std::string("before\0after", 12)), "text"},  // a zero byte is kept with what follows
        {SQLValue::blob({0, 1, 0, 255}), "blob"},
        {SQLValue::blob({}), "blob"},  // zero-length blob, not NULL
        {SQLValue::null(), "null"},
    };
    for (const auto& [value, storage] : cases) {
        // Empties the table so that the query below finds exactly the row of this case.
        db.run("DELETE FROM v");
        db.run("INSERT INTO v(value) VALUES (?)", {value});
        // typeof reports the class SQLite really stored. The cast to BLOB makes length count
        // bytes: on a text it counts characters and stops at a zero byte, giving 6 instead of 12
        // for "before\0after".
        const auto rows =
            db.query("SELECT value, typeof(value) AS storage, length(CAST(value AS BLOB)) AS bytes FROM v");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].values.at("value"), value) << storage;
        EXPECT_EQ(rows[0].text("storage"), storage);
        // Only text values have their byte count checked; for other classes asText gives null and
        // the block is skipped.
        if (const std::string* text = value.asText()) {
            EXPECT_EQ(rows[0].integer("bytes"), static_cast<std::int64_t>(text->size())) << "the whole text is stored";
        }
    }
}

TEST_F(PellorDatabaseTest, InvalidUTF8IsRepairedOnRead) {
    PellorDatabase db(path_.string());
    // The bytes are 'a', FF, 'b', C3. FF can never occur in UTF-8, and C3 opens a two-byte
    // sequence that the end of the text cuts short.
    const auto rows = db.query("SELECT CAST(X'61FF62C3' AS TEXT) AS t");
    ASSERT_EQ(rows.size(), 1u);
    // Each bad byte becomes one U+FFFD, encoded EF BF BD, and the valid letters stay. The literal
    // is split because "\xBDb" would be read as one longer hex escape, b being a hex digit.
    EXPECT_EQ(rows[0].text("t"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST_F(PellorDatabaseTest, RowAccessorsDoNotConvert) {
    PellorDatabase db(path_.string());
    // One column per storage class, each then read through accessors of its own and of other
    // types. A mismatch yields nullopt, so the text '7' is not read as a number.
    const auto rows = db.query("SELECT 7 AS i, 2.5 AS r, '7' AS t, X'0102' AS b, NULL AS n");
    ASSERT_EQ(rows.size(), 1u);
    const SQLRow& row = rows[0];
    EXPECT_EQ(row.integer("i"), 7);
    EXPECT_EQ(row.integer("r"), std::nullopt);
    EXPECT_EQ(row.integer("t"), std::nullopt);
    EXPECT_EQ(row.doubleValue("r"), 2.5);
    // The one widening allowed: an integer can be read as a double. The reverse is refused above,
    // where 2.5 read as an integer gives nullopt.
    EXPECT_EQ(row.doubleValue("i"), 7.0);
    EXPECT_EQ(row.doubleValue("t"), std::nullopt);
    EXPECT_EQ(row.text("t"), "7");
    EXPECT_EQ(row.text("i"), std::nullopt);
    EXPECT_EQ(row.blob("b"), (SQLBlob{1, 2}));
    EXPECT_EQ(row.blob("t"), std::nullopt);
    for (const char* column : {"i", "r", "t", "b"}) EXPECT_FALSE(row.isNull(column)) << column;
    EXPECT_TRUE(row.isNull("n"));
    // A column that is not in the row also counts as null, so isNull alone cannot tell a missing
    // column from a stored NULL.
    EXPECT_TRUE(row.isNull("absent"));
    EXPECT_EQ(row.integer("absent"), std::nullopt);
    EXPECT_EQ(row.text("absent"), std::nullopt);
    EXPECT_EQ(row.blob("absent"), std::nullopt);
    EXPECT_EQ(row.doubleValue("absent"), std::nullopt);
}

// forEachRow reads what query reads, by position and in place: every storage class, repaired UTF-8 (kept for the
// row), a text with a zero byte, absent columns, rows in order; a failure of the callback or of a step passes on
// and leaves no statement behind.
TEST_F(PellorDatabaseTest, ForEachRowSeesWhatQueryReturns) {
    PellorDatabase db(path_.string());
    // Only k has a type; the other columns keep the storage class of what is inserted. k selects
    // and orders the rows, so query and forEachRow walk them in the same order.
    db.execute("CREATE TABLE t(k INTEGER, i, r, t, b, n)");
    db.run("INSERT INTO t VALUES (1, 7, 2.5, '7', X'0102', NULL)");
    db.run("INSERT INTO t VALUES (2, -3, 1e300, CAST(X'61FF62C3' AS TEXT), X'', NULL)");
    // The text is bound and not written in the SQL, because a zero byte would end the statement
    // text early.
    db.run("INSERT INTO t VALUES (3, 0, -0.5, ?, NULL, NULL)", {std::string("before\0after", 12)});
    const std::string sql = "SELECT i, r, t, b, n FROM t WHERE k >= ? ORDER BY k";
    const std::vector<SQLRow> rows = db.query(sql, {1});
    // Maps positions to names: the view is read by column index, the rows from query by name. The
    // order must match the SELECT list.
    const std::vector<std::string> names = {"i", "r", "t", "b", "n"};

    std::size_t seen = 0;
    db.forEachRow(sql, {1}, [&](const SQLRowView& view) {
        // Guards the index on the next line. Inside a lambda a failed ASSERT leaves only this
        // callback, so iteration goes on and later rows are still delivered.
        ASSERT_LT(seen, rows.size());
        const SQLRow& row = rows[seen++];
        ASSERT_EQ(view.columnCount(), 5);
        for (int column = 0; column < 5; ++column) {
            const std::string& name = names[static_cast<std::size_t>(column)];
            EXPECT_EQ(view.kind(column), row.values.at(name).kind()) << name;
            EXPECT_EQ(view.integer(column), row.integer(name)) << name;
            EXPECT_EQ(view.doubleValue(column), row.doubleValue(name)) << name;
            EXPECT_EQ(view.text(column), row.text(name)) << name;
            EXPECT_EQ(view.isNull(column), row.isNull(name)) << name;
        }
        // Past the last column and before the first: absent, read as null.
        for (int column : {-1, 5}) {
            EXPECT_TRUE(view.isNull(column));
            EXPECT_EQ(view.integer(column), std::nullopt);
            EXPECT_EQ(view.text(column), std::nullopt);
        }
    });
    // Without this the comparisons in the callback would pass unnoticed if the callback were never
    // called.
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(rows[1].text("t"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    // The callback throws on the second of three rows. A count of exactly 2 shows that the third
    // row is not delivered after the exception.
    int calls = 0;
    EXPECT_THROW(db.forEachRow(sql, {1}, [&](const SQLRowView&) { if (++calls == 2) throw BodyError(); }),
                 BodyError);
    EXPECT_EQ(calls, 2);
    // This statement compiles but overflows when stepped, while the next one names a missing table
    // and fails before any row, so the two kinds differ.
    EXPECT_EQ(errorOf([&] { db.forEachRow("SELECT abs(-9223372036854775807 - 1)", {}, [](const SQLRowView&) {}); })
                  .kind(),
              Kind::stepFailed);
    EXPECT_EQ(errorOf([&] { db.forEachRow("SELECT * FROM missing", {}, [](const SQLRowView&) {}); }).kind(),
              Kind::prepareFailed);
    EXPECT_EQ(db.openStatementCount(), 0u);
}

TEST_F(PellorDatabaseTest, ColumnsAreKeyedBySQLiteNames) {
    PellorDatabase db(path_.string());
    // An expression without an alias is named by its own text, so the first column is found under
    // "1 + 1".
    const auto rows = db.query("SELECT 1 + 1, 'x' AS label, 1 AS dup, 2 AS dup");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("1 + 1"), 2);
    EXPECT_EQ(rows[0].text("label"), "x");
    EXPECT_EQ(rows[0].integer("dup"), 2) << "the later column wins";
    // Four columns are selected, but both dup columns share one key, which leaves three entries.
    EXPECT_EQ(rows[0].values.size(), 3u);
}

TEST_F(PellorDatabaseTest, QueryReturnsRowsInOrderAndUnboundParametersAreNull) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x)");
    // Stores 0, 1, 4, 9 and 16. With x >= 4 in descending order the rows are 16, 9 and 4.
    for (int i = 0; i < 5; ++i) db.run("INSERT INTO t VALUES (?)", {i * i});
    const auto rows = db.query("SELECT x FROM t WHERE x >= ? ORDER BY x DESC", {SQLValue::integer(4)});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].integer("x"), 16);
    EXPECT_EQ(rows[2].integer("x"), 4);
    EXPECT_TRUE(db.query("SELECT x FROM t WHERE x > 100").empty());

    // Too few bindings are accepted, unlike too many: the second parameter keeps SQLite's default
    // of NULL.
    const auto unbound = db.query("SELECT ? AS first, ? AS second", {"given"});
    ASSERT_EQ(unbound.size(), 1u);
    EXPECT_EQ(unbound[0].text("first"), "given");
    EXPECT_TRUE(unbound[0].isNull("second"));
    // isNull is also true for a missing column, so this confirms that the NULL column is really in
    // the row.
    EXPECT_TRUE(unbound[0].values.contains("second"));
}

TEST_F(PellorDatabaseTest, ScalarInteger) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2), (3);");
    // A result needs a first row with exactly one column of integer class. No row, two columns, a
    // NULL, or a value of another class such as 2.0 or '3' gives nullopt. With several rows the
    // first one counts, so descending order gives 3.
    const struct {
        const char* sql;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"SELECT count(*) FROM t", 3},  {"SELECT x FROM t ORDER BY x DESC", 3},
        {"PRAGMA user_version", 0},     {"SELECT x FROM t WHERE x > 10", std::nullopt},
        {"SELECT 1, 2", std::nullopt},  {"SELECT 2.0", std::nullopt},
        {"SELECT NULL", std::nullopt},  {"SELECT '3'", std::nullopt},
        {"SELECT X'03'", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(db.scalarInteger(c.sql), c.expected) << c.sql;
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t WHERE x > ?", {1}), 2);
}

TEST_F(PellorDatabaseTest, ConstraintViolationsLeaveTheConnectionUsable) {
    PellorDatabase db(path_.string());
    // The REFERENCES clause is only enforced because the wrapper turns foreign_keys on for its
    // connection; SQLite's usual default is off.
    db.execute(
        "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
        "CREATE TABLE child(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL REFERENCES parent(id));"
        "INSERT INTO parent VALUES (1);");
    // Parent 1 already exists, parent 2 does not, and nullptr binds as NULL: one case each for the
    // unique, foreign key and not-null rules.
    const struct {
        const char* sql;
        std::vector<SQLValue> bindings;
        const char* message;
    } cases[] = {
        {"INSERT INTO parent VALUES (?)", {1}, "UNIQUE constraint failed: parent.id"},
        {"INSERT INTO child(parent) VALUES (?)", {2}, "FOREIGN KEY constraint failed"},
        {"INSERT INTO child(parent) VALUES (?)", {nullptr}, "NOT NULL constraint failed: child.parent"},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { db.run(c.sql, c.bindings); });
        EXPECT_EQ(error.kind(), Kind::stepFailed) << c.sql;
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(error.description(), std::string("SQLite step failed (") + c.message + ") in: " + c.sql);
        EXPECT_EQ(db.openStatementCount(), 0u);
    }
    // The same violation through execute is reported as executeFailed and not stepFailed, with
    // SQLite's message unchanged.
    const auto fromExecute = errorOf([&] { db.execute("INSERT INTO parent VALUES (1)"); });
    EXPECT_EQ(fromExecute.kind(), Kind::executeFailed);
    EXPECT_EQ(fromExecute.message(), "UNIQUE constraint failed: parent.id");

    // A valid insert after all the failures shows that the connection still works and that none of
    // the rejected child rows was kept.
    db.run("INSERT INTO child(parent) VALUES (?)", {1});
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM child"), 1);
}

TEST_F(PellorDatabaseTest, NoStatementOutlivesItsCall) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x UNIQUE)");
    // The order matters, since the entries build on each other's rows. The first insert of 1
    // succeeds and makes the second break the UNIQUE rule; likewise the first transaction stores
    // 2, so the same transaction fails the next time.
    const std::vector<std::function<void()>> operations{
        [&] { db.run("INSERT INTO t VALUES (?)", {1}); },
        [&] { db.run("INSERT INTO t VALUES (?)", {1}); },  // step fails
        [&] {
            db.run("INSERT INTO t VALUES (?)", {1, 2});
        },                                                  // bind fails
        [&] { db.run("INSERT INTO nowhere VALUES (1)"); },  // prepare fails
        [&] { db.query("SELECT x FROM t"); },
        [&] { db.query("SELECT x FROM t", {1}); },
        [&] { db.scalarInteger("SELECT count(*) FROM t"); },
        [&] { db.execute("SELECT 1; SELECT 2"); },
        [&] { db.execute("SELECT 1; SELECT nothing"); },
        [&] { db.transaction([&] { db.run("INSERT INTO t VALUES (2)"); }); },
        [&] { db.transaction([&] { db.run("INSERT INTO t VALUES (2)"); }); },  // body fails
        [&] { db.readTransaction([&] { return db.query("SELECT x FROM t WHERE x = ?", {1}).size(); }); },
        [&] {
            db.readTransaction([&] {
                db.query("SELECT x FROM t WHERE x = ?", {1});
                db.query("SELECT x FROM t WHERE x = ?", {1, 2});  // bind fails on the reused statement
            });
        },
    };
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // Several operations are meant to fail, and which error they raise is checked in other
        // tests. Here only the statement count afterwards matters.
        try {
            operations[i]();
        } catch (const PellorDatabaseError&) {
        }
        EXPECT_EQ(db.openStatementCount(), 0u) << "after operation " << i;
    }
}

TEST_F(PellorDatabaseTest, TransactionCommitsAndReturnsTheBodysResult) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    // The body's return value becomes the result of transaction, here the row id that is read
    // before the commit.
    const std::int64_t id = db.transaction([&] {
        db.run("INSERT INTO t(name) VALUES (?)", {"first"});
        return db.lastInsertRowID();
    });
    EXPECT_EQ(id, 1);
    const auto name = db.transaction([&] { return db.query("SELECT name FROM t WHERE id = ?", {id})[0].text("name"); });
    EXPECT_EQ(name, "first");
    auto owned = db.transaction([&] { return std::make_unique<int>(5); });  // move-only results pass through
    EXPECT_EQ(*owned, 5);
    // A separate connection cannot see uncommitted rows, so this count shows that the commit took
    // place and not just that db sees its own write.
    RawConnection other(path_);
    EXPECT_EQ(other.count("t"), 1) << "committed and visible to another connection";
}

// Inside a transaction each statement text is compiled once and reused with fresh bindings; the transaction's
// end finalizes them, whether it commits or fails.
TEST_F(PellorDatabaseTest, TransactionsReuseTheirStatementsAndFinalizeThemAtTheEnd) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    db.transaction([&] {
        // Fifty calls use the same SQL text with new bindings, so they share one compiled
        // statement and the count inside the body stays at 1.
        for (int i = 1; i <= 50; ++i) db.run("INSERT INTO t(name) VALUES (?)", {"n" + std::to_string(i)});
        EXPECT_EQ(db.openStatementCount(), 1u);
    });
    EXPECT_EQ(db.openStatementCount(), 0u);

    const auto names = db.readTransaction([&] {
        std::vector<std::string> read;
        // Reads ids 50, 43, 36, 29, 22, 15, 8 and 1 through one kept statement. A binding left
        // over from an earlier call would show as a repeated name.
        for (std::int64_t id = 50; id >= 1; id -= 7)
            read.push_back(db.query("SELECT name FROM t WHERE id = ?", {id}).at(0).text("name").value_or("?"));
        // A bind that fails leaves the kept statement usable: its old bindings are gone, not reapplied.
        EXPECT_EQ(errorOf([&] { db.query("SELECT name FROM t WHERE id = ?", {1, 2}); }).kind(), Kind::bindFailed);
        // The failed call before this had already offered 1 as its first value. Were that binding
        // still in place, the query would find "n1" instead of no rows.
        EXPECT_TRUE(db.query("SELECT name FROM t WHERE id = ?").empty()) << "an unbound parameter is null";
        EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 50);
        // Two distinct SQL texts have succeeded in this body, the select by id and the count, so
        // two statements are kept.
        EXPECT_EQ(db.openStatementCount(), 2u);
        return read;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"n50", "n43", "n36", "n29", "n22", "n15", "n8", "n1"}));
    EXPECT_EQ(db.openStatementCount(), 0u);

    EXPECT_THROW(db.readTransaction([&] {
        db.query("SELECT name FROM t WHERE id = ?", {1});
        throw BodyError();
    }),
                 BodyError);
    EXPECT_EQ(db.openStatementCount(), 0u);
    // BEGIN IMMEDIATE fails inside an open transaction, so an empty transaction that succeeds
    // shows the previous one was ended.
    db.transaction([] {});  // no transaction was left open
}

// A read transaction sees one snapshot for its whole body, and does not hold up a writer on another connection.
TEST_F(PellorDatabaseTest, ReadTransactionSeesOneSnapshotAndLetsWritersIn) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x)");
    db.run("INSERT INTO t VALUES (1)");
    RawConnection writer(path_);
    const auto counts = db.readTransaction([&] {
        // A plain BEGIN takes its snapshot at the first read. This count must therefore come
        // before the writer's commit; otherwise both counts would be 2.
        const auto before = db.scalarInteger("SELECT count(*) FROM t");
        writer.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (2); COMMIT");  // would fail if the reader blocked it
        const auto after = db.scalarInteger("SELECT count(*) FROM t");
        return std::pair(before, after);
    });
    // The writer commits its row between the two counts, yet both give 1, because they read from
    // the same snapshot.
    EXPECT_EQ(counts, std::pair(std::optional<std::int64_t>(1), std::optional<std::int64_t>(1)));
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 2) << "the next read sees the writer's row";

    // A writer holding its transaction open does not stop a read transaction either.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (3)");
    // The count is 2 and not 3: the writer's third row is not committed yet, and in WAL mode
    // readers go on with the last committed state.
    EXPECT_EQ(db.readTransaction([&] { return db.scalarInteger("SELECT count(*) FROM t"); }), 2);
    writer.exec("COMMIT");
}

// Read transactions compose: inside any transaction on the instance the body runs within it.
TEST_F(PellorDatabaseTest, ReadTransactionRunsInsideAnOpenTransaction) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x)");
    db.transaction([&] {
        db.run("INSERT INTO t VALUES (1)");
        // Two read transactions nested in a write transaction. SQLite would refuse a second BEGIN,
        // so they must join the open transaction, and they see its uncommitted row.
        EXPECT_EQ(db.readTransaction([&] {
            return db.readTransaction([&] { return db.scalarInteger("SELECT count(*) FROM t"); });
        }),
                  1)
            << "sees the enclosing transaction's own insert";
    });
    // The other nesting is refused: a transaction inside a read transaction still issues its own
    // BEGIN IMMEDIATE.
    EXPECT_EQ(errorOf([&] { db.readTransaction([&] { db.transaction([] {}); }); }).description(),
              "SQLite execute failed (cannot start a transaction within a transaction) in: BEGIN IMMEDIATE");
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 1);
    PellorDatabase closed(path_.string());
    closed.close();
    EXPECT_EQ(errorOf([&] { closed.readTransaction([] {}); }).description(),
              "SQLite execute failed (database is closed) in: BEGIN");
}

// The body's own error comes back, the file is as before, and a rollback that itself fails changes neither.
TEST_F(PellorDatabaseTest, FailedBodyRollsBackAndRethrowsItsOwnError) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x); INSERT INTO t VALUES ('kept');");
    // Each step runs in the body just before the throw. An explicit ROLLBACK or a close ends the
    // transaction early, so the wrapper's own rollback has nothing left to undo. The closing case
    // must stay last, because db cannot be used after it.
    const struct {
        const char* name;
        std::function<void()> beforeThrowing;
    } cases[] = {
        {"plain", [] {}},
        {"rollback fails: no transaction", [&] { db.execute("ROLLBACK"); }},
        {"rollback fails: closed", [&] { db.close(); }},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(db.transaction([&] {
            db.run("INSERT INTO t VALUES (?)", {"lost"});
            db.run("UPDATE t SET x = 'changed' WHERE x = 'kept'");
            c.beforeThrowing();
            throw BodyError();
        }),
                     BodyError)
            << c.name;
        // The count from outside must be 1, the original row: the insert of "lost" is gone in
        // every case.
        RawConnection other(path_);
        EXPECT_EQ(other.count("t"), 1) << c.name;
    }
    PellorDatabase reopened(path_.string());
    // The count cannot show whether the UPDATE was undone, so the value itself is read after
    // reopening the file.
    EXPECT_EQ(reopened.query("SELECT x FROM t")[0].text("x"), "kept");
}

TEST_F(PellorDatabaseTest, FailedCommitRollsBackAndThrowsTheCommitError) {
    PellorDatabase db(path_.string());
    // The deferred foreign key is only checked at COMMIT, so the insert of 42 succeeds and the
    // commit is the step that fails.
    db.execute(
        "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
        "CREATE TABLE child(parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    const auto error = errorOf([&] { db.transaction([&] { db.run("INSERT INTO child VALUES (?)", {42}); }); });
    EXPECT_EQ(error.kind(), Kind::executeFailed);
    EXPECT_EQ(error.description(), "SQLite execute failed (FOREIGN KEY constraint failed) in: COMMIT");
    // After such a failed COMMIT, SQLite keeps the transaction open. The wrapper must roll it
    // back, or this count would still see the row and the next BEGIN would fail.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM child"), 0);
    db.transaction([&] { db.run("INSERT INTO parent VALUES (1)"); });  // no transaction was left open
}

TEST_F(PellorDatabaseTest, NestedTransactionFailsAndOnlyTheCallerDecides) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(x)");
    // Let pass: the outer transaction rolls back.
    EXPECT_THROW(db.transaction([&] {
        // The inner BEGIN fails before its body runs, and its error leaves the outer body too, so
        // row 1 is rolled back and the count is 0.
        db.run("INSERT INTO t VALUES (1)");
        db.transaction([&] { db.run("INSERT INTO t VALUES (2)"); });
    }),
                 PellorDatabaseError);
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 0);
    // Caught: the inner BEGIN rolled nothing back, and the outer transaction commits.
    db.transaction([&] {
        db.run("INSERT INTO t VALUES (1)");
        // The error stops here and never reaches the outer transaction, so rows 1 and 3 are both
        // committed and the count is 2.
        EXPECT_THROW(db.transaction([] {}), PellorDatabaseError);
        db.run("INSERT INTO t VALUES (3)");
    });
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 2);
}

TEST_F(PellorDatabaseTest, ConcurrentRunsFromEightThreads) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(thread INTEGER, n INTEGER, UNIQUE(thread, n))");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int thread = 0; thread < 8; ++thread) {
        // The loop variable is captured by value, since each thread needs its own number; a shared
        // reference would change while the threads run.
        threads.emplace_back([&, thread] {
            for (int n = 0; n < 1000; ++n) {
                // An exception leaving a std::thread ends the whole process, so failures are
                // counted here and asserted after the join.
                try {
                    db.run("INSERT INTO t VALUES (?, ?)", {thread, n});
                } catch (const PellorDatabaseError&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 1000 inserts each. The UNIQUE pair makes a repeated insert fail, so the total
    // cannot be reached with duplicates.
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t"), 8000);
    EXPECT_EQ(db.openStatementCount(), 0u);
    EXPECT_EQ(sqliteCLI(path_, "PRAGMA integrity_check"), "ok\n");
}

// Two plug-in runs may create one file at the same moment. Turning a new file to WAL needs it alone for an instant,
// and SQLite refuses a connection that arrives then without waiting: every one of the eight must still open, each
// time, and find the file in WAL.
TEST_F(PellorDatabaseTest, ConnectionsOpeningOneNewFileAtOnceAllOpen) {
    for (int round = 0; round < 60; ++round) {
        // Each round needs a new name, because the switch to WAL only happens the first time a
        // file is opened.
        const fs::path path = folder_.path() / ("new-" + std::to_string(round) + ".sqlite");
        // A starting gate: each thread adds itself and spins until all eight have arrived, so that
        // the opens fall as close together as possible.
        std::atomic<int> ready{0};
        std::atomic<int> opened{0};
        // Sized in advance with one slot per thread. Each thread writes only its own slot, so no
        // lock is needed, and the slots are read after the join.
        std::vector<std::string> failures(8);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread) {
            threads.emplace_back([&, thread] {
                ++ready;
                while (ready.load() < 8) std::this_thread::yield();
                try {
                    PellorDatabase db(path.string());
                    if (db.query("PRAGMA journal_mode").at(0).text("journal_mode") == "wal") ++opened;
                } catch (const PellorDatabaseError& error) {
                    failures[static_cast<std::size_t>(thread)] = error.description();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(opened.load(), 8) << "round " << round;
        EXPECT_THAT(failures, testing::Each(testing::IsEmpty())) << "round " << round;
    }
}

// While other threads insert on the same instance, a transaction body sees only its own insert, and calls into
// the instance from the body run inline instead of waiting for themselves.
TEST_F(PellorDatabaseTest, TransactionBodyIsNotInterleavedWithOtherThreads) {
    PellorDatabase db(path_.string());
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, owner TEXT)");
    std::atomic<bool> stop{false};
    std::vector<std::thread> inserters;
    for (int i = 0; i < 3; ++i) {
        inserters.emplace_back([&] {
            while (!stop) db.run("INSERT INTO t(owner) VALUES ('other')");
        });
    }
    int mismatches = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string owner = "body " + std::to_string(round);
        // If another thread's insert came between this insert and the read of the last row id, the
        // id would name a row owned by 'other' and the comparison would be false.
        const bool own = db.transaction([&] {
            db.run("INSERT INTO t(owner) VALUES (?)", {owner});
            // Gives the inserting threads a chance to step in at the worst moment, between the
            // insert and the id lookup.
            std::this_thread::yield();
            const std::int64_t id = db.lastInsertRowID();
            return db.query("SELECT owner FROM t WHERE id = ?", {id}).at(0).text("owner") == owner;
        });
        if (!own) ++mismatches;
    }
    // Must be set before the joins, since the inserting threads loop until they see it.
    stop = true;
    for (auto& thread : inserters) thread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(db.scalarInteger("SELECT count(*) FROM t WHERE owner LIKE 'body %'"), 300);
}

// Another connection holds the write lock: ours waits out the 5 s busy time-out, then fails with SQLite's message.
// Two instances wait side by side, one in run, one starting a transaction.
TEST_F(PellorDatabaseTest, SlowBusyTimeoutThenDatabaseIsLocked) {
    PellorDatabase first(path_.string());
    first.execute("CREATE TABLE t(x)");
    // Both instances are opened before the lock is taken, so only the two calls under test have to
    // wait.
    PellorDatabase second(path_.string());
    RawConnection holder(path_);
    // BEGIN IMMEDIATE takes the write lock straight away, without writing anything.
    holder.exec("BEGIN IMMEDIATE");

    const auto start = std::chrono::steady_clock::now();
    // Holds a value until the thread assigns the real error. It is read only after the join, which
    // makes the write visible here without a lock.
    PellorDatabaseError beginError = PellorDatabaseError::migrationFailed(-1, "none");
    std::thread other([&] { beginError = errorOf([&] { second.transaction([] {}); }); });
    const auto runError = errorOf([&] { first.run("INSERT INTO t VALUES (1)"); });
    other.join();
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(runError.description(), "SQLite step failed (database is locked) in: INSERT INTO t VALUES (1)");
    EXPECT_EQ(beginError.description(), "SQLite execute failed (database is locked) in: BEGIN IMMEDIATE");
    // Slightly under the 5000 ms time-out to allow for timing differences. A call that failed at
    // once would stay far below it.
    EXPECT_GE(waited, std::chrono::milliseconds(4900));

    holder.exec("ROLLBACK");
    first.run("INSERT INTO t VALUES (1)");
    // The count of 1 comes from the insert after the lock was released; the insert that timed out
    // left nothing behind.
    EXPECT_EQ(second.scalarInteger("SELECT count(*) FROM t"), 1);
}

TEST_F(PellorDatabaseTest, MoveOnlyAndClosedOnDestruction) {
    // SQLite keeps this log beside the database while connections are open and normally removes it
    // when the last one closes, so its presence shows whether the connection is still alive.
    const fs::path wal = path_.string() + "-wal";
    // Declared outside the block so that the connection can outlive both local instances.
    std::optional<PellorDatabase> holder;
    {
        PellorDatabase db(path_.string());
        db.execute("CREATE TABLE t(x)");
        PellorDatabase moved(std::move(db));
        moved.run("INSERT INTO t VALUES (1)");
        EXPECT_EQ(moved.path(), path_.string());
        // A moved-from instance acts closed.
        EXPECT_EQ(errorOf([&] { db.query("SELECT 1"); }).description(),
                  "SQLite execute failed (database is closed) in: SELECT 1");
        EXPECT_EQ(db.lastInsertRowID(), 0);
        EXPECT_EQ(db.path(), "");
        // Closing the moved-from instance must not touch the connection that moved now owns; the
        // log still being there confirms it.
        db.close();
        EXPECT_TRUE(fs::exists(wal));
        holder.emplace(std::move(moved));
    }
    EXPECT_TRUE(fs::exists(wal)) << "still open in its new owner";
    EXPECT_EQ(holder->scalarInteger("SELECT count(*) FROM t"), 1);

    // Assigning over an open instance closes its old connection; the last close checkpoints and removes the log.
    const fs::path otherPath = folder_.path() / "other.sqlite";
    *holder = PellorDatabase(otherPath.string());
    EXPECT_FALSE(fs::exists(wal));
    EXPECT_EQ(holder->path(), otherPath.string());
    // Destroying the instance closes its connection as well, with no call to close: the log goes
    // and the database file stays.
    holder.reset();
    EXPECT_FALSE(fs::exists(otherPath.string() + "-wal"));
    EXPECT_TRUE(fs::exists(otherPath));
}

// Debian's SQLite reads names starting "file:" as URIs; a relative file of that name must still be a plain file.
TEST_F(PellorDatabaseTest, RelativePathThatLooksLikeAURIIsAPlainFile) {
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process. It is changed so that the relative name
    // lands in the temporary folder, and restored once the database is closed.
    fs::current_path(folder_.path());
    {
        PellorDatabase db("file:ledger.sqlite?mode=memory");
        db.execute("CREATE TABLE t(x)");
    }
    fs::current_path(previous);
    // Read as a URI, mode=memory would give an in-memory database and no file at all. The whole
    // string, question mark included, must be the file name.
    EXPECT_TRUE(fs::is_regular_file(folder_.path() / "file:ledger.sqlite?mode=memory"));
    EXPECT_FALSE(fs::exists(folder_.path() / "file:ledger.sqlite"));
}

}  // namespace
