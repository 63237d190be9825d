/*
 * Wraps an SQLite connection, its prepared statements and its transactions in owning objects that
 * turn SQLite's status codes into exceptions. A Statement is bound, then stepped and read row by
 * row, or run to its end and reset for the next use. Statement and Transaction keep a reference to
 * their Database, so it must outlive them.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

#include "zrsp/recording_types.h"

namespace zrsp_archive {

namespace rec = zrsp::recording;

Database::Database(const std::string& path, bool create) : path_(path) {
    // Without `create`, a missing file is an error and no empty database is made. NOMUTEX means
    // that two threads must not use the connection at once.
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which holds the message and must be closed; the
        // text is copied first.
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw rec::Error(create ? rec::ErrorKind::kOutput : rec::ErrorKind::kInput,
                         "cannot open the catalogue " + path + ": " + message);
    }
    // Waits up to 10 seconds for another connection's lock before failing.
    sqlite3_busy_timeout(db_, 10000);
    // This setting belongs to the connection, not the file, so each open repeats it.
    Execute("PRAGMA foreign_keys = ON");
}

Database::~Database() { sqlite3_close(db_); }

// Reads the connection's latest error, so call it before any other SQLite call.
void Database::Fail(const std::string& what) const {
    throw rec::Error(rec::ErrorKind::kOutput,
                     "catalogue " + path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

void Database::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "failed";
        sqlite3_free(message);
        throw rec::Error(rec::ErrorKind::kOutput, "catalogue " + path_ + ": " + text);
    }
}

Statement::Statement(Database& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK)
        db.Fail("cannot prepare a query");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before Step.
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        db_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<int64_t>& value) {
    if (value) return Bind(index, *value);
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.Fail("cannot bind a value");
    return *this;
}

Statement& Statement::Bind(int index, const std::optional<std::string>& text) {
    if (text) return Bind(index, *text);
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.Fail("cannot bind a value");
    return *this;
}

bool Statement::Step() {
    const int status = sqlite3_step(stmt_);
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    db_.Fail("query failed");
}

void Statement::Run() {
    while (Step()) {
    }
    Reset();
}

// sqlite3_reset alone keeps the old bindings; clearing them makes a parameter that is not bound
// again NULL.
void Statement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
// NULL reads as 0 here; OptionalInt tells the two apart.
int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }
std::optional<int64_t> Statement::OptionalInt(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Int(column);
}
std::string Statement::Text(int column) const {
    // The text is fetched before its byte count, so the count is that of the UTF-8 form. NULL
    // becomes an empty string.
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
}

// IMMEDIATE takes the write lock now, so waiting for another writer happens here and not midway.
Transaction::Transaction(Database& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // Bypasses Execute, which could throw from a destructor.
    if (!done_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    db_.Execute("COMMIT");
    // Set only once COMMIT has succeeded; if it throws, the destructor rolls back.
    done_ = true;
}

}  // namespace zrsp_archive
