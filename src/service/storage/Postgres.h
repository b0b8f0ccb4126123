#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

// A small wrapper of libpq for the service's PostgreSQL storage: one
// connection, statements with bound parameters only (prepared once per
// connection and kept), rows read as typed values with NULL as an empty
// optional, transactions, and errors that carry PostgreSQL's message and
// SQLSTATE. Parameters are sent as text (binary for bytes); results are read
// as text. libpq's own header stays in Postgres.cpp.
struct pg_conn;
struct pg_result;

namespace ridenear::service::storage {

// An error from PostgreSQL or from talking to it. `sqlstate` is the
// five-character code of the server's error ("23505" for a unique
// violation), empty when the error did not come from the server.
class PgError : public std::runtime_error {
  public:
    PgError(const std::string& message, std::string sqlstate = {}, std::string constraint = {})
        : std::runtime_error(message), sqlstate_(std::move(sqlstate)), constraint_(std::move(constraint)) {}
    const std::string& sqlstate() const { return sqlstate_; }
    // The constraint a violation is about, when the server named one.
    const std::string& constraint() const { return constraint_; }
    bool isUniqueViolation() const { return sqlstate_ == "23505"; }

  private:
    std::string sqlstate_;
    std::string constraint_;
};

// The connection string with its password (in a postgresql:// URI's user
// part or `password=` parameter, or a key=value `password=` setting)
// replaced by "***", for messages and logs.
std::string redactConnectionString(std::string_view connection);

// Bytes sent as a binary parameter (bytea).
struct PgBytes {
    std::string_view data;
};

// One bound parameter: NULL, or a value in PostgreSQL's text form, or bytes.
class PgParam {
  public:
    PgParam(std::nullopt_t) {}
    PgParam(std::int64_t v);
    PgParam(int v) : PgParam(static_cast<std::int64_t>(v)) {}
    PgParam(std::size_t v) : PgParam(static_cast<std::int64_t>(v)) {}
    PgParam(bool v) : value_(v ? "t" : "f") {}
    PgParam(double v);
    PgParam(std::string v) : value_(std::move(v)) {}
    PgParam(std::string_view v) : value_(std::string(v)) {}
    PgParam(const char* v) : value_(std::string(v)) {}
    PgParam(PgBytes v) : value_(std::string(v.data)), binary_(true) {}
    template <class T>
    PgParam(const std::optional<T>& v) {
        if (v)
            *this = PgParam(*v);
    }

    const std::optional<std::string>& value() const { return value_; }
    bool binary() const { return binary_; }

  private:
    std::optional<std::string> value_;
    bool binary_ = false;
};

// The rows (or the count of rows changed) of one statement.
class PgResult {
  public:
    explicit PgResult(pg_result* r) : r_(r) {}
    PgResult(PgResult&& other) noexcept : r_(other.r_) { other.r_ = nullptr; }
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    int rows() const;
    bool empty() const { return rows() == 0; }
    // Rows inserted, updated or deleted.
    std::int64_t affected() const;

    bool isNull(int row, int column) const;
    // These throw PgError on NULL or on a value that is not of the type.
    std::int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    bool boolean(int row, int column) const;
    std::string text(int row, int column) const;
    std::string_view textView(int row, int column) const;
    // A bytea column's bytes.
    std::string bytes(int row, int column) const;

    std::optional<std::int64_t> optInteger(int row, int column) const;
    std::optional<double> optReal(int row, int column) const;
    std::optional<bool> optBoolean(int row, int column) const;
    std::optional<std::string> optText(int row, int column) const;
    std::optional<std::string> optBytes(int row, int column) const;

  private:
    const char* value(int row, int column) const;
    pg_result* r_;
};

// One connection to a PostgreSQL database. Not for more than one thread at a
// time.
class PgConnection {
  public:
    // From a postgresql:// URI (or a key=value connection string); throws
    // PgError with the password redacted from anything it says.
    explicit PgConnection(const std::string& connection);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with its parameters ($1, $2, ...). The statement is
    // prepared on first use and kept for the life of the connection, so
    // statements must be constant text: values only ever go in parameters.
    PgResult exec(std::string_view sql, const std::vector<PgParam>& params = {});
    // Runs SQL without parameters, possibly several statements (schema
    // steps, transaction control); nothing from outside goes in here.
    void execScript(const char* sql);

    // Runs `f` inside a savepoint: when it throws, what it did is undone
    // and the transaction around it goes on (PostgreSQL would otherwise
    // refuse every further statement of the transaction). Outside a
    // transaction it just runs `f`.
    template <class F>
    auto guarded(F&& f) -> decltype(f()) {
        // Outside a transaction a failed statement undoes itself alone.
        if (!inTransaction())
            return f();
        execScript("SAVEPOINT guarded");
        try {
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                execScript("RELEASE SAVEPOINT guarded");
            } else {
                auto result = f();
                execScript("RELEASE SAVEPOINT guarded");
                return result;
            }
        } catch (...) {
            execScript("ROLLBACK TO SAVEPOINT guarded; RELEASE SAVEPOINT guarded");
            throw;
        }
    }

    // The connection's socket, for waiting on a run loop.
    int socket() const;
    // Connected, and outside any transaction: fit to go back to a pool.
    bool reusable() const;
    // Inside a transaction (also one an error has aborted).
    bool inTransaction() const;
    // The redacted connection string, for messages.
    const std::string& description() const { return description_; }
    pg_conn* raw() { return conn_; }

    // Throws a PgError for a result that is not a success (and frees it
    // then; a success stays the caller's).
    void check(pg_result* r, std::string_view what);

  private:
    std::string scrub(std::string message) const;

    pg_conn* conn_ = nullptr;
    std::string description_;
    std::string password_;
    std::unordered_map<std::string, std::string> prepared_;
};

// One transaction; rolled back unless committed. A read-only transaction
// refuses writes.
class PgTransaction {
  public:
    enum Kind { ReadOnly, ReadWrite };
    PgTransaction(PgConnection& c, Kind kind);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void commit();

  private:
    PgConnection& c_;
    bool done_ = false;
};

}  // namespace ridenear::service::storage
