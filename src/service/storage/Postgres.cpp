/*
 * Wraps libpq for the stores: a connection prepares each distinct SQL text once, binds parameters,
 * and turns any failed result into a PgError carrying the SQLSTATE and constraint name. PgResult
 * owns a libpq result and converts its text-format values, throwing on a wrong index, NULL or
 * unparsable text; the opt* forms return nullopt for NULL. PgTransaction issues BEGIN on
 * construction and ROLLBACK on destruction unless commit ran. Passwords are kept out of what is
 * shown: connection strings are redacted for descriptions, and error messages have the password
 * itself replaced.
 */
#include "service/storage/Postgres.h"

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace ridenear::service::storage {

namespace {

// Written in place of every hidden password, both in redacted connection strings and in scrubbed
// messages.
constexpr std::string_view kHidden = "***";

// substr clamps to the length of s, so a string shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Replaces [begin, end) of `s` by kHidden when it is not empty.
void hide(std::string& s, std::size_t begin, std::size_t end) {
    if (end > begin)
        s.replace(begin, end - begin, kHidden);
}

std::string redactUri(std::string s, std::size_t schemeEnd) {
    // The user part ends at the first '@' before the first '/' (as libpq
    // reads it); a password follows the first ':' in it.
    std::size_t slash = s.find('/', schemeEnd);
    std::size_t at = s.find('@', schemeEnd);
    // An '@' after the first '/' is in the path or query, not the user part, so it is left alone.
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        // With no ':' before the '@' there is a user but no password, and nothing is hidden.
        std::size_t colon = s.find(':', schemeEnd);
        if (colon != std::string::npos && colon < at)
            hide(s, colon + 1, at);
    }
    // password=... among the parameters after '?'.
    std::size_t query = s.find('?', schemeEnd);
    // Walks the query items: query is first the '?' and then each '&', and every item runs to the
    // next '&' or the end.
    while (query != std::string::npos) {
        std::size_t begin = query + 1;
        std::size_t end = s.find('&', begin);
        std::string_view item =
            std::string_view(s).substr(begin, end == std::string::npos ? end : end - begin);
        if (startsWith(item, "password=")) {
            // Nine is the length of "password=", so only the value is hidden and the key stays
            // visible.
            std::size_t valueBegin = begin + 9;
            std::size_t valueEnd = end == std::string::npos ? s.size() : end;
            hide(s, valueBegin, valueEnd);
            // The replacement changed the length of s, so the old position of the next '&' is no
            // longer valid and is found again.
            end = s.find('&', valueBegin);
        }
        query = end;
    }
    return s;
}

// Example: "host=h password = 'a b' user=u" becomes "host=h password = *** user=u"; the quotes are
// hidden along with the value.
std::string redactKeywords(std::string s) {
    // password = value | password = 'quoted \' value'
    std::size_t pos = 0;
    while ((pos = s.find("password", pos)) != std::string::npos) {
        // Requiring whitespace or the start before the word keeps keys such as "mypassword" from
        // matching.
        bool wordStart = pos == 0 || s[pos - 1] == ' ' || s[pos - 1] == '\t' || s[pos - 1] == '\n';
        // Eight is the length of "password"; spaces and tabs may stand between the key and '='.
        std::size_t i = pos + 8;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        // Not followed by '=' (for instance "passwords"), so it is not a key: skip past the word
        // and search on.
        if (!wordStart || i >= s.size() || s[i] != '=') {
            pos += 8;
            continue;
        }
        ++i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::size_t begin = i;
        if (i < s.size() && s[i] == '\'') {
            ++i;
            while (i < s.size() && s[i] != '\'') {
                // A backslash escapes the next character, so an escaped quote does not end the
                // value.
                if (s[i] == '\\' && i + 1 < s.size())
                    ++i;
                ++i;
            }
            // Includes the closing quote in what is hidden; an unclosed quote hides to the end of
            // the string.
            if (i < s.size())
                ++i;
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n')
                ++i;
        }
        hide(s, begin, i);
        // Resumes after the inserted text, or at begin for an empty value; begin is past the word
        // either way, so the loop always advances.
        pos = begin + (i > begin ? kHidden.size() : 0);
    }
    return s;
}

// The password a connection string gives, as libpq reads it.
std::string passwordOf(const std::string& connection) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &error);
    PQfreemem(error);
    std::string password;
    if (options) {
        // libpq ends the option array with an entry whose keyword is null.
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (std::strcmp(o->keyword, "password") == 0 && o->val)
                password = o->val;
        }
        PQconninfoFree(options);
    }
    // Empty when the string cannot be parsed or gives no password, in which case scrub hides
    // nothing.
    return password;
}

// libpq messages end in a newline, which would otherwise land in the middle of composed error
// texts.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

std::string redactConnectionString(std::string_view connection) {
    std::string s(connection);
    // Both URI schemes libpq accepts; anything else is read as keyword=value pairs.
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (startsWith(s, scheme))
            return redactUri(std::move(s), scheme.size());
    }
    return redactKeywords(std::move(s));
}

// ---- Parameters ------------------------------------------------------------------

PgParam::PgParam(std::int64_t v) : value_(std::to_string(v)) {}

PgParam::PgParam(double v) {
    // The shortest text that reads back as the same double.
    char buffer[64];
    // to_chars without a format gives the shortest round-tripping text; if it fails, the
    // parameter's text is empty.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    value_ = std::string(buffer, ec == std::errc() ? end : buffer);
}

// ---- Results ---------------------------------------------------------------------

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    // The self-move check matters: without it the result would be cleared and then kept as a
    // dangling pointer.
    if (this != &other) {
        PQclear(r_);
        r_ = other.r_;
        other.r_ = nullptr;
    }
    return *this;
}

PgResult::~PgResult() {
    PQclear(r_);
}

int PgResult::rows() const {
    // A moved-from result has no rows rather than failing.
    return r_ ? PQntuples(r_) : 0;
}

std::int64_t PgResult::affected() const {
    // PQcmdTuples gives an empty string for commands without a count, which from_chars leaves as
    // 0.
    const char* n = r_ ? PQcmdTuples(r_) : "";
    std::int64_t v = 0;
    std::from_chars(n, n + std::strlen(n), v);
    return v;
}

bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(r_, row, column) != 0;
}

const char* PgResult::value(int row, int column) const {
    // Checked here so that a wrong index or a NULL surfaces as a PgError naming the column, rather
    // than as an empty or invalid value.
    if (row < 0 || row >= rows() || column < 0 || column >= PQnfields(r_))
        throw PgError("no column " + std::to_string(column) + " in row " + std::to_string(row));
    if (isNull(row, column))
        throw PgError(std::string("column ") + PQfname(r_, column) + " is NULL");
    return PQgetvalue(r_, row, column);
}

std::int64_t PgResult::integer(int row, int column) const {
    const char* s = value(row, column);
    std::size_t n = std::strlen(s);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s, s + n, v);
    // The whole text must parse: "12abc" throws although from_chars alone would stop at 12.
    if (ec != std::errc() || end != s + n)
        throw PgError(std::string("column ") + PQfname(r_, column) + " is not an integer");
    return v;
}

double PgResult::real(int row, int column) const {
    const char* s = value(row, column);
    std::size_t n = std::strlen(s);
    double v = 0;
    // from_chars reads "inf" and "nan" but not PostgreSQL's spelling.
    if (std::strcmp(s, "Infinity") == 0)
        return HUGE_VAL;
    if (std::strcmp(s, "-Infinity") == 0)
        return -HUGE_VAL;
    auto [end, ec] = std::from_chars(s, s + n, v);
    if (ec != std::errc() || end != s + n)
        throw PgError(std::string("column ") + PQfname(r_, column) + " is not a number");
    return v;
}

bool PgResult::boolean(int row, int column) const {
    const char* s = value(row, column);
    // Results come in text format, where PostgreSQL spells booleans as "t" and "f".
    if (std::strcmp(s, "t") == 0)
        return true;
    if (std::strcmp(s, "f") == 0)
        return false;
    throw PgError(std::string("column ") + PQfname(r_, column) + " is not a boolean");
}

std::string PgResult::text(int row, int column) const {
    return std::string(textView(row, column));
}

std::string_view PgResult::textView(int row, int column) const {
    const char* s = value(row, column);
    // The length comes from libpq rather than strlen, so text with embedded zero bytes is kept
    // whole.
    return std::string_view(s, static_cast<std::size_t>(PQgetlength(r_, row, column)));
}

std::string PgResult::bytes(int row, int column) const {
    const char* s = value(row, column);
    std::size_t n = 0;
    // Text-format bytea arrives escaped; the unescaped copy is owned by libpq's allocator, so it
    // is copied and then freed with PQfreemem.
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(s), &n);
    if (!raw)
        throw PgError(std::string("column ") + PQfname(r_, column) + " is not bytea");
    std::string out(reinterpret_cast<const char*>(raw), n);
    PQfreemem(raw);
    return out;
}

std::optional<std::int64_t> PgResult::optInteger(int row, int column) const {
    // NULL is tested first because value() throws on NULL.
    if (isNull(row, column))
        return std::nullopt;
    return integer(row, column);
}
std::optional<double> PgResult::optReal(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    return real(row, column);
}
std::optional<bool> PgResult::optBoolean(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    return boolean(row, column);
}
std::optional<std::string> PgResult::optText(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    return text(row, column);
}
std::optional<std::string> PgResult::optBytes(int row, int column) const {
    if (isNull(row, column))
        return std::nullopt;
    return bytes(row, column);
}

// ---- Connection ------------------------------------------------------------------

PgConnection::PgConnection(const std::string& connection)
    : description_(redactConnectionString(connection)), password_(passwordOf(connection)) {
    // description_ and password_ are already set here, so the failure messages below can use them.
    conn_ = PQconnectdb(connection.c_str());
    // A null connection object means libpq could not allocate one, not that the server refused.
    if (!conn_)
        throw PgError("cannot connect to " + description_ + ": out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::string message = scrub(trimmed(PQerrorMessage(conn_)));
        PQfinish(conn_);
        conn_ = nullptr;
        // 08001 is the SQLSTATE for being unable to connect, so callers classify this like a
        // server-reported failure.
        throw PgError("cannot connect to " + description_ + ": " + message, "08001");
    }
    // Notices ("relation exists, skipping") are not printed on stderr.
    // Errors are told apart by SQLSTATE, never by their words, which
    // follow the server's lc_messages (a setting only a superuser may
    // change).
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
    if (conn_)
        PQfinish(conn_);
}

std::string PgConnection::scrub(std::string message) const {
    // libpq does not repeat a password in its messages, but the text
    // around it (a URI it could not read) might: never let it through.
    if (!password_.empty()) {
        // Every occurrence is replaced; the empty check matters because find("") would match at
        // once at position 0.
        for (std::size_t pos; (pos = message.find(password_)) != std::string::npos;)
            message.replace(pos, password_.size(), kHidden);
    }
    return message;
}

void PgConnection::check(pg_result* r, std::string_view what) {
    // A null result is treated as a fatal error, and the connection's own message is used instead.
    ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return;
    std::string message;
    std::string sqlstate;
    std::string constraint;
    if (r) {
        const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        const char* name = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
        message = primary ? primary : trimmed(PQresultErrorMessage(r));
        sqlstate = state ? state : "";
        constraint = name ? name : "";
        // On failure check clears the result itself; on success the caller still owns it and must
        // clear it or wrap it in PgResult.
        PQclear(r);
    }
    if (message.empty())
        message = trimmed(PQerrorMessage(conn_));
    // With no SQLSTATE from the server and a broken connection, 08006 (connection failure) lets
    // callers tell lost connections apart.
    if (sqlstate.empty() && PQstatus(conn_) == CONNECTION_BAD)
        sqlstate = "08006";  // connection failure
    throw PgError(std::string("postgresql: ") + std::string(what) + ": " + scrub(message) +
                      (sqlstate.empty() ? "" : " (SQLSTATE " + sqlstate + ")"),
                  sqlstate, constraint);
}

PgResult PgConnection::exec(std::string_view sql, const std::vector<PgParam>& params) {
    // Prepared statements belong to this connection, so the cache maps SQL text to names per
    // connection: the first distinct text gets "s1", the second "s2".
    std::string key(sql);
    auto it = prepared_.find(key);
    if (it == prepared_.end()) {
        // (Appended rather than "s" + ..., which GCC 12's optimiser wrongly
        // reports as an overlapping copy.)
        std::string name = std::to_string(prepared_.size() + 1);
        name.insert(name.begin(), 's');
        pg_result* r = PQprepare(conn_, name.c_str(), key.c_str(), 0, nullptr);
        // A failed prepare throws before caching, so the same SQL is prepared again on the next
        // call.
        check(r, "prepare");
        PQclear(r);
        it = prepared_.emplace(std::move(key), std::move(name)).first;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    values.reserve(params.size());
    lengths.reserve(params.size());
    formats.reserve(params.size());
    for (const auto& p : params) {
        // A parameter without a value is sent as SQL NULL; lengths matter only for binary
        // parameters.
        values.push_back(p.value() ? p.value()->data() : nullptr);
        lengths.push_back(p.value() ? static_cast<int>(p.value()->size()) : 0);
        formats.push_back(p.binary() ? 1 : 0);
    }
    // The final 0 asks for text-format results, which every PgResult converter assumes.
    pg_result* r = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(params.size()), values.data(),
                                  lengths.data(), formats.data(), 0);
    check(r, "statement");
    // Ownership of the result passes to PgResult, which clears it.
    return PgResult(r);
}

void PgConnection::execScript(const char* sql) {
    // Unlike exec, the text is neither prepared nor parameterised, so it suits fixed commands such
    // as BEGIN and COMMIT.
    pg_result* r = PQexec(conn_, sql);
    check(r, "statement");
    PQclear(r);
}

int PgConnection::socket() const {
    return PQsocket(conn_);
}

bool PgConnection::inTransaction() const {
    auto status = PQtransactionStatus(conn_);
    // An aborted transaction still counts as in progress until it is rolled back.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

bool PgConnection::reusable() const {
    // A connection still in a transaction, or broken, does not pass, so it is not put back in a
    // pool as it is.
    return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

// ---- Transactions ----------------------------------------------------------------

PgTransaction::PgTransaction(PgConnection& c, Kind kind) : c_(c) {
    // Every step on this connection until commit or destruction runs inside this transaction.
    c_.execScript(kind == ReadOnly ? "BEGIN READ ONLY" : "BEGIN");
}

PgTransaction::~PgTransaction() {
    if (!done_) {
        // Errors are swallowed because a destructor must not throw, and it may run during
        // unwinding from another PgError.
        try {
            c_.execScript("ROLLBACK");
        } catch (...) {
        }
    }
}

void PgTransaction::commit() {
    // Set before COMMIT so that, even if it throws, the destructor does not send a ROLLBACK
    // afterwards.
    done_ = true;
    // COMMIT of a transaction that an error has aborted succeeds as a
    // ROLLBACK: that must not pass for a commit.
    pg_result* r = PQexec(c_.raw(), "COMMIT");
    // Errors in COMMIT itself throw here, and check clears the result when it does.
    c_.check(r, "commit");
    bool rolledBack = std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0;
    PQclear(r);
    // 25P02 is the SQLSTATE for a failed transaction, so callers see a commit that did not happen
    // as an error.
    if (rolledBack)
        throw PgError("postgresql: commit: the transaction was rolled back after an earlier error", "25P02");
}

}  // namespace ridenear::service::storage
