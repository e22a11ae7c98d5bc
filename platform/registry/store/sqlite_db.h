// A thin RAII layer over one SQLite connection: prepared statements kept
// for reuse, and errors as exceptions that name what failed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vnx2::registry {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class SqliteDb;

// One use of a prepared statement: binds, steps, and resets it when done.
class Query {
public:
    Query(SqliteDb& db, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int index, int64_t value);
    Query& bind(int index, std::span<const uint8_t> blob);
    Query& bind(int index, const std::string& text);

    // True while there is a row; false at the end.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    int64_t integer(int column);
    std::vector<uint8_t> blob(int column);
    std::string text(int column);
    bool is_null(int column);

private:
    SqliteDb& db_;
    sqlite3_stmt* stmt_;
};

class SqliteDb {
public:
    // Opens (or creates) the file; throws SqliteError.
    explicit SqliteDb(const std::string& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void exec(const char* sql);
    int64_t changes() const;
    [[noreturn]] void fail(int code, const std::string& context) const;

private:
    friend class Query;
    sqlite3_stmt* statement(const char* sql);

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace vnx2::registry
