// A thin owner of an SQLite connection and its statements. Every value goes
// in as a bound parameter: no SQL is ever built from a path, a name or a
// time. Failures are Error (kOutput for writing, kInput for reading).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace zrsp_archive {

class Database {
public:
    // Opens (or, when `create`, creates) the database file.
    Database(const std::string& path, bool create);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // SQL without parameters: schema statements, pragmas, BEGIN/COMMIT.
    void Execute(const char* sql);
    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void Fail(const std::string& what) const;

private:
    sqlite3* db_ = nullptr;
    std::string path_;
};

class Statement {
public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQLite.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, const std::optional<int64_t>& value);
    Statement& Bind(int index, const std::optional<std::string>& text);
    // True while a row is there; false when done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    void Reset();

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    std::optional<int64_t> OptionalInt(int column) const;
    std::string Text(int column) const;

private:
    Database& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN ... COMMIT, rolled back when left by an exception.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    void Commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace zrsp_archive
