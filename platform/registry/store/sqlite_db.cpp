/*
 * Wraps one SQLite connection and its prepared statements. A Query takes its statement from the
 * connection's cache, is bound, then stepped row by row, and resets the statement when it goes out
 * of scope, so queries must end before their SqliteDb does. A failed open, exec, prepare, bind or
 * step becomes a SqliteError. The connection is opened without SQLite's own mutex, so callers must
 * let only one thread use it at a time.
 */
#include "registry/store/sqlite_db.h"

#include <sqlite3.h>

namespace vnx2::registry {

SqliteDb::SqliteDb(const std::string& path)
{
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // SQLite usually gives a handle even when the open fails, to carry the message. The text is
    // copied before the close frees it, and the close is done here because a throwing constructor
    // runs no destructor.
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(rc, message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
}

SqliteDb::~SqliteDb()
{
    // Finalised first, since sqlite3_close refuses with SQLITE_BUSY while statements remain.
    for (auto& [sql, stmt] : statements_)
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void SqliteDb::exec(const char* sql)
{
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, text);
    }
}

int64_t SqliteDb::changes() const { return sqlite3_changes(db_); }

void SqliteDb::fail(int code, const std::string& context) const
{
    std::string message = sqlite3_errmsg(db_);
    throw SqliteError(code, context.empty() ? message : context + ": " + message);
}

sqlite3_stmt* SqliteDb::statement(const char* sql)
{
    // The key is the SQL text, so two live queries with the same text would share one cursor and
    // must not overlap.
    auto found = statements_.find(sql);
    if (found != statements_.end())
        return found->second;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(rc, "");
    statements_.emplace(sql, stmt);
    return stmt;
}

Query::Query(SqliteDb& db, const char* sql) : db_(db), stmt_(db.statement(sql)) {}

Query::~Query()
{
    // A reset keeps the bindings; without the clear, the next query with this text would inherit
    // them.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int index, int64_t value)
{
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK)
        db_.fail(rc, "");
    return *this;
}

Query& Query::bind(int index, std::span<const uint8_t> blob)
{
    // A zero-length blob must still be a blob, not NULL.
    static const uint8_t empty = 0;
    const void* data = blob.empty() ? &empty : blob.data();
    int rc = sqlite3_bind_blob64(stmt_, index, data, blob.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        db_.fail(rc, "");
    return *this;
}

Query& Query::bind(int index, const std::string& text)
{
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        db_.fail(rc, "");
    return *this;
}

bool Query::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    db_.fail(rc, "");
}

void Query::run()
{
    while (step()) {
    }
}

int64_t Query::integer(int column) { return sqlite3_column_int64(stmt_, column); }

std::vector<uint8_t> Query::blob(int column)
{
    // An empty blob and NULL both give a null pointer here, hence an empty vector; is_null tells
    // them apart.
    auto p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

std::string Query::text(int column)
{
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}

bool Query::is_null(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace vnx2::registry
