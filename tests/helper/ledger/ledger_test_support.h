// Raw access to ledger files for tests: a plain sqlite3 connection that bypasses the ledger's own code, the
// sqlite3 command-line tool as an independent checker, and a clock that ticks predictably.
#pragma once

#include "platform/tool_runner.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ledger_testing {

class RawSQLite {
public:
    explicit RawSQLite(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.string());
        sqlite3_busy_timeout(handle_, 5000);
    }
    ~RawSQLite() { sqlite3_close_v2(handle_); }
    RawSQLite(const RawSQLite&) = delete;
    RawSQLite& operator=(const RawSQLite&) = delete;

    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : "unknown";
            sqlite3_free(message);
            throw std::runtime_error(text + " in: " + sql);
        }
    }

    // Every row as texts (NULL as nothing).
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(handle_)) + " in: " + sql);
        std::vector<std::vector<std::optional<std::string>>> result;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::optional<std::string>> row;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.push_back(text ? std::optional<std::string>(text) : std::nullopt);
            }
            result.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return result;
    }

    std::optional<std::string> text(const std::string& sql) {
        const auto all = rows(sql);
        if (all.empty() || all.front().empty()) return std::nullopt;
        return all.front().front();
    }

    long long integer(const std::string& sql) { return std::stoll(text(sql).value_or("0")); }

    sqlite3* handle() { return handle_; }

private:
    sqlite3* handle_ = nullptr;
};

// Runs the sqlite3 command-line tool on a file; its standard output, or a test failure.
inline std::string sqliteTool(const std::filesystem::path& path, const std::string& sql) {
    const auto result = platform::runTool({"sqlite3", "-batch", path.string(), sql});
    EXPECT_TRUE(result.succeeded()) << result.error << result.standardError;
    return result.standardOutput;
}

// start, start + 1, start + 2, ...: one second per call, shared by every copy.
inline std::function<double()> tickingClock(double start = 1000.0) {
    auto next = std::make_shared<double>(start);
    return [next] { return (*next)++; };
}

}  // namespace ledger_testing
