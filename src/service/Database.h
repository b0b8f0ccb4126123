#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "service/storage/Row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ridenear::service {

class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    // A UNIQUE, NOT NULL or foreign key rule refused the write.
    bool isConstraint() const;

  private:
    int code_;
};

// A prepared statement borrowed from its connection's cache; reset and
// cleared when it goes away. Every value from outside is bound, never pasted
// into the SQL text.
class Statement final : public storage::Row {
  public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bindBlob(int index, const void* data, std::size_t size);
    Statement& bindNull(int index);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bindNull(index);
    }

    // Runs to the next row: true when a row is there, false when done.
    bool step();
    // Makes the statement ready to run again (bindings are kept).
    void reset();
    // Runs a statement that returns no rows.
    void run() {
        while (step()) {
        }
    }

    // Columns are numbered from 0.
    bool isNull(int column) const override;
    std::int64_t integer(int column) const override;
    double real(int column) const override;
    std::string text(int column) const;
    // The text without a copy; valid until the statement steps or resets.
    std::string_view textView(int column) const override;
    std::optional<std::string> optText(int column) const;
    std::optional<double> optReal(int column) const;
    std::optional<std::int64_t> optInteger(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

struct DatabaseOptions {
    // "FULL": every acknowledged write survives a power cut; "NORMAL": it
    // survives a crash of the process only.
    std::string synchronous = "FULL";
    int busyTimeoutMs = 10000;
};

// One SQLite connection; used by one thread at a time.
class Connection {
  public:
    Connection(const std::filesystem::path& file, const DatabaseOptions& options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void exec(const char* sql);
    Statement prepare(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE ... COMMIT (a write), or BEGIN ... COMMIT (a consistent
// read that takes the file's locks once); rolls back unless committed.
class Transaction {
  public:
    enum Kind { Write, Read };
    explicit Transaction(Connection& c, Kind kind = Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

  private:
    Connection& c_;
    bool done_ = false;
};

// The database file with its schema, and a pool of connections to it (WAL
// lets readers run beside the one writer).
class Database {
  public:
    // Opens (or creates) the file and brings its schema up to date. Throws
    // DatabaseError when the file is unusable or newer than this program.
    explicit Database(std::filesystem::path file, DatabaseOptions options = {});
    ~Database();

    class Lease {
      public:
        Lease(Database& db, std::unique_ptr<Connection> c) : db_(&db), c_(std::move(c)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        ~Lease();
        Connection& operator*() { return *c_; }
        Connection* operator->() { return c_.get(); }

      private:
        Database* db_;
        std::unique_ptr<Connection> c_;
    };
    Lease acquire();

    static int currentSchemaVersion();

  private:
    void migrate(Connection& c);

    std::filesystem::path file_;
    DatabaseOptions options_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace ridenear::service
