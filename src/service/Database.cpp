#include "service/Database.h"

#include <sqlite3.h>

namespace ridenear::service {

namespace {

// Each step brings the schema from version i to i + 1. Steps are only ever
// appended; a released step is never edited.
const char* const kMigrations[] = {
    // 1: accounts, profiles, vehicles, favourites and the driver position index.
    R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    pid TEXT NOT NULL UNIQUE,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT,
    first_name TEXT,
    last_name TEXT,
    email TEXT,
    phone_number TEXT,
    description TEXT,
    date_of_birth TEXT,
    created_at INTEGER NOT NULL,
    is_driver INTEGER NOT NULL DEFAULT 0,
    drivers_license_received_at TEXT,
    location_name TEXT,
    location_lat REAL,
    location_lon REAL,
    realtime_lat REAL,
    realtime_lon REAL,
    realtime_at INTEGER,
    gender TEXT,
    visibility TEXT NOT NULL DEFAULT 'everyone',
    status_message TEXT,
    available_from INTEGER,
    available_to INTEGER,
    profile_picture TEXT,
    language_code TEXT,
    currency TEXT,
    allow_contact_by_email INTEGER NOT NULL DEFAULT 0,
    allow_contact_by_phone INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE auth_keys (
    key_hash BLOB PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
) WITHOUT ROWID;
CREATE INDEX auth_keys_user ON auth_keys(user_id);
CREATE TABLE favourites (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    favourite_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, favourite_id)
) WITHOUT ROWID;
CREATE INDEX favourites_favourite ON favourites(favourite_id);
CREATE TABLE vehicles (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    make TEXT,
    model TEXT,
    num_seats INTEGER NOT NULL DEFAULT 0,
    description TEXT,
    picture TEXT
);
-- Drivers who have a position and an availability window: latitude,
-- longitude and the window in seconds since 1970. The tree keeps them as
-- 32-bit floats rounded outwards, so a query finds a superset that is then
-- checked against the exact values in users.
CREATE VIRTUAL TABLE driver_index USING rtree(id, min_lat, max_lat, min_lon, max_lon, min_t, max_t);
)sql",
    // 2: shoutouts and adverts, comment threads, messages with deals,
    // payment cards, payments and push devices.
    R"sql(
ALTER TABLE users ADD COLUMN num_comments INTEGER NOT NULL DEFAULT 0;
CREATE TABLE shoutouts (
    id INTEGER PRIMARY KEY,
    pid TEXT NOT NULL UNIQUE,
    user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    location_name TEXT,
    lat REAL NOT NULL,
    lon REAL NOT NULL,
    created_at INTEGER NOT NULL,
    kind TEXT NOT NULL DEFAULT 'text',
    picture_url TEXT,
    navigation_url TEXT,
    num_comments INTEGER NOT NULL DEFAULT 0,
    deleted_at INTEGER
);
-- Positions of shoutouts that are not deleted.
CREATE VIRTUAL TABLE shoutout_index USING rtree(id, min_lat, max_lat, min_lon, max_lon);
CREATE TABLE comments (
    id INTEGER PRIMARY KEY,
    pid TEXT NOT NULL UNIQUE,
    thread_pid TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    message TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE INDEX comments_thread ON comments(thread_pid, id);
CREATE TABLE deals (
    id INTEGER PRIMARY KEY,
    pid TEXT NOT NULL UNIQUE,
    from_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    to_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    amount TEXT NOT NULL,
    currency TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    state TEXT NOT NULL,
    state_changed_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX deals_pair ON deals(from_id, to_id, state);
CREATE TABLE payments (
    id INTEGER PRIMARY KEY,
    reference TEXT NOT NULL UNIQUE,
    from_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    to_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    amount TEXT NOT NULL,
    currency TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE messages (
    id INTEGER PRIMARY KEY,
    pid TEXT NOT NULL UNIQUE,
    from_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    to_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    text TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    kind TEXT NOT NULL DEFAULT 'Text',
    deal_id INTEGER REFERENCES deals(id),
    payment_id INTEGER REFERENCES payments(id)
);
CREATE INDEX messages_from ON messages(from_id, to_id, id);
CREATE INDEX messages_to ON messages(to_id, from_id, id);
CREATE TABLE payment_cards (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    brand TEXT NOT NULL,
    last_four TEXT NOT NULL,
    pin_hash TEXT NOT NULL,
    pin_retries_left INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
-- Card tokens issued by the card processor stand-in; used once.
CREATE TABLE card_tokens (
    token TEXT PRIMARY KEY,
    brand TEXT NOT NULL,
    last_four TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    used_at INTEGER
) WITHOUT ROWID;
CREATE TABLE push_devices (
    token TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX push_devices_user ON push_devices(user_id);
)sql",
    // 3: the social-login stand-in: its accounts and friends, device codes
    // waiting for approval, access tokens, and the links of accounts to users.
    R"sql(
CREATE TABLE social_accounts (
    id INTEGER PRIMARY KEY,
    sid TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    name TEXT NOT NULL,
    password_hash TEXT,
    created_at INTEGER NOT NULL
);
CREATE TABLE social_friends (
    account_id INTEGER NOT NULL REFERENCES social_accounts(id) ON DELETE CASCADE,
    friend_id INTEGER NOT NULL REFERENCES social_accounts(id) ON DELETE CASCADE,
    PRIMARY KEY (account_id, friend_id)
) WITHOUT ROWID;
CREATE TABLE social_device_codes (
    code_hash BLOB PRIMARY KEY,
    user_code TEXT NOT NULL UNIQUE,
    scope TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    state TEXT NOT NULL DEFAULT 'pending',
    account_id INTEGER REFERENCES social_accounts(id) ON DELETE CASCADE
) WITHOUT ROWID;
CREATE TABLE social_tokens (
    token_hash BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES social_accounts(id) ON DELETE CASCADE,
    scope TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    revoked_at INTEGER
) WITHOUT ROWID;
CREATE INDEX social_tokens_account ON social_tokens(account_id);
CREATE TABLE social_links (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL UNIQUE REFERENCES social_accounts(id) ON DELETE CASCADE,
    linked_at INTEGER NOT NULL
);
)sql",
    // 4: the driver index keeps positions only. With the availability window
    // as two more dimensions of the tree, its nodes were split by time (whose
    // extents in seconds dwarf those of a position in degrees), so every node
    // spanned the whole region and a small circle visited most of the tree.
    // The window is checked on the user rows of the nearest positions, which
    // are read anyway.
    R"sql(
DROP TABLE driver_index;
CREATE VIRTUAL TABLE driver_index USING rtree(id, min_lat, max_lat, min_lon, max_lon);
INSERT INTO driver_index
SELECT id, lat, lat, lon, lon FROM (
    SELECT id,
           CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END AS lat,
           CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END AS lon
    FROM users
    WHERE is_driver != 0 AND available_from IS NOT NULL AND available_to IS NOT NULL
          AND available_to > available_from)
WHERE lat IS NOT NULL AND lon IS NOT NULL;
)sql",
    // 5: what the message lists read instead of searching every message.
    // record_version moves with every change to what a user's person record
    // shows: his row, his vehicle, and the favourites he is on either side
    // of (the service keeps rendered records while it stays the same).
    // conversations holds, for every user and everyone he has written with,
    // the newest message between them.
    R"sql(
ALTER TABLE users ADD COLUMN record_version INTEGER NOT NULL DEFAULT 0;
CREATE TRIGGER users_record_version AFTER UPDATE ON users
WHEN NEW.record_version IS OLD.record_version
BEGIN
    UPDATE users SET record_version = OLD.record_version + 1 WHERE id = NEW.id;
END;
CREATE TRIGGER vehicles_record_version_insert AFTER INSERT ON vehicles
BEGIN
    UPDATE users SET record_version = record_version + 1 WHERE id = NEW.user_id;
END;
CREATE TRIGGER vehicles_record_version_update AFTER UPDATE ON vehicles
BEGIN
    UPDATE users SET record_version = record_version + 1 WHERE id IN (OLD.user_id, NEW.user_id);
END;
CREATE TRIGGER vehicles_record_version_delete AFTER DELETE ON vehicles
BEGIN
    UPDATE users SET record_version = record_version + 1 WHERE id = OLD.user_id;
END;
CREATE TRIGGER favourites_record_version_insert AFTER INSERT ON favourites
BEGIN
    UPDATE users SET record_version = record_version + 1 WHERE id IN (NEW.user_id, NEW.favourite_id);
END;
CREATE TRIGGER favourites_record_version_update AFTER UPDATE ON favourites
BEGIN
    UPDATE users SET record_version = record_version + 1
    WHERE id IN (OLD.user_id, OLD.favourite_id, NEW.user_id, NEW.favourite_id);
END;
CREATE TRIGGER favourites_record_version_delete AFTER DELETE ON favourites
BEGIN
    UPDATE users SET record_version = record_version + 1 WHERE id IN (OLD.user_id, OLD.favourite_id);
END;

CREATE TABLE conversations (
    user_id INTEGER NOT NULL,
    partner_id INTEGER NOT NULL,
    last_id INTEGER NOT NULL,
    PRIMARY KEY (user_id, partner_id)
) WITHOUT ROWID;
CREATE INDEX conversations_newest ON conversations(user_id, last_id);
INSERT INTO conversations (user_id, partner_id, last_id)
SELECT user_id, partner_id, MAX(id) FROM (
    SELECT from_id AS user_id, to_id AS partner_id, id FROM messages
    UNION ALL
    SELECT to_id, from_id, id FROM messages)
GROUP BY user_id, partner_id;
CREATE TRIGGER messages_conversation_insert AFTER INSERT ON messages
BEGIN
    INSERT INTO conversations (user_id, partner_id, last_id)
    VALUES (NEW.from_id, NEW.to_id, NEW.id), (NEW.to_id, NEW.from_id, NEW.id)
    ON CONFLICT (user_id, partner_id) DO UPDATE SET last_id = MAX(last_id, excluded.last_id);
END;
CREATE TRIGGER messages_conversation_update AFTER UPDATE OF id, from_id, to_id ON messages
BEGIN
    SELECT RAISE(ABORT, 'a message keeps its id, sender and recipient');
END;
-- When the newest message between two people goes, the one before it takes
-- its place; with none left, so does their conversation.
CREATE TRIGGER messages_conversation_delete AFTER DELETE ON messages
BEGIN
    UPDATE conversations SET last_id = MAX(
        COALESCE((SELECT MAX(id) FROM messages WHERE from_id = OLD.from_id AND to_id = OLD.to_id), 0),
        COALESCE((SELECT MAX(id) FROM messages WHERE from_id = OLD.to_id AND to_id = OLD.from_id), 0))
    WHERE ((user_id = OLD.from_id AND partner_id = OLD.to_id) OR (user_id = OLD.to_id AND partner_id = OLD.from_id))
          AND last_id = OLD.id;
    DELETE FROM conversations
    WHERE ((user_id = OLD.from_id AND partner_id = OLD.to_id) OR (user_id = OLD.to_id AND partner_id = OLD.from_id))
          AND last_id = 0;
END;
)sql",
    // 6: the area statistics count the people around a position with every
    // refresh of the nearby list. This index holds each user's position (the
    // real-time one when there is one) with what the statistics read, so a
    // band of latitude is read from the index alone instead of every row.
    R"sql(
CREATE INDEX users_position ON users(
    COALESCE(realtime_lat, location_lat), COALESCE(realtime_lon, location_lon),
    created_at, is_driver, available_from, available_to);
)sql",
    // 7: a payment sent with an Idempotency-Key is remembered under the
    // payer and the key, so that the same request sent again (the app's
    // retry after a lost answer) gets the first receipt instead of paying
    // twice.
    R"sql(
CREATE TABLE payment_keys (
    from_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    idempotency_key TEXT NOT NULL,
    payment_id INTEGER NOT NULL REFERENCES payments(id) ON DELETE CASCADE,
    PRIMARY KEY (from_id, idempotency_key)
);
)sql",
    // 8: the driver index holds, next to each driver's position, what the
    // nearby search checks of him (his availability window and whom he
    // shows himself to), ordered by a grid of cells 0.02 degrees on a
    // side, so that a search reads a few pages of neighbours instead of a
    // user row (a page of its own, at a million users) for every driver it
    // checks. driver_index_rows says which users are in it and with what;
    // triggers keep it so on every change of a user row that matters to it,
    // whoever writes it. (Written so that it also runs again over what
    // it made, after an earlier step has run again.)
    R"sql(
DROP TABLE IF EXISTS driver_index;
DROP VIEW IF EXISTS driver_index_rows;
DROP TRIGGER IF EXISTS users_driver_index_insert;
DROP TRIGGER IF EXISTS users_driver_index_update;
DROP TRIGGER IF EXISTS users_driver_index_delete;
CREATE TABLE driver_index (
    cell INTEGER NOT NULL,
    id INTEGER NOT NULL,
    lat REAL NOT NULL,
    lon REAL NOT NULL,
    available_from INTEGER NOT NULL,
    available_to INTEGER NOT NULL,
    visibility TEXT NOT NULL,
    PRIMARY KEY (cell, id)
) WITHOUT ROWID;
CREATE UNIQUE INDEX driver_index_id ON driver_index(id);
CREATE VIEW driver_index_rows AS
SELECT CAST((lat + 90) / 0.02 AS INTEGER) * 20000 + CAST((lon + 180) / 0.02 AS INTEGER) AS cell,
       id, lat, lon, available_from, available_to, visibility
FROM (SELECT id, is_driver, available_from, available_to, visibility,
             CASE WHEN realtime_lat IS NOT NULL THEN realtime_lat ELSE location_lat END AS lat,
             CASE WHEN realtime_lat IS NOT NULL THEN realtime_lon ELSE location_lon END AS lon
      FROM users)
WHERE is_driver != 0 AND available_from IS NOT NULL AND available_to IS NOT NULL
      AND available_to > available_from AND lat IS NOT NULL AND lon IS NOT NULL;
INSERT INTO driver_index SELECT * FROM driver_index_rows;
CREATE TRIGGER users_driver_index_insert AFTER INSERT ON users
WHEN NEW.is_driver != 0
BEGIN
    INSERT INTO driver_index SELECT * FROM driver_index_rows WHERE id = NEW.id;
END;
CREATE TRIGGER users_driver_index_update
AFTER UPDATE OF id, is_driver, available_from, available_to, visibility, location_lat, location_lon,
                realtime_lat, realtime_lon ON users
WHEN NEW.is_driver != 0 OR OLD.is_driver != 0
BEGIN
    DELETE FROM driver_index WHERE id = OLD.id;
    INSERT INTO driver_index SELECT * FROM driver_index_rows WHERE id = NEW.id;
END;
CREATE TRIGGER users_driver_index_delete AFTER DELETE ON users
BEGIN
    DELETE FROM driver_index WHERE id = OLD.id;
END;
)sql",
};

void check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        throw DatabaseError(rc, std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    }
}

}  // namespace

bool DatabaseError::isConstraint() const {
    return (code_ & 0xff) == SQLITE_CONSTRAINT;
}

Statement::~Statement() {
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value), "bind");
    return *this;
}
Statement& Statement::bind(int index, double value) {
    check(db_, sqlite3_bind_double(stmt_, index, value), "bind");
    return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
    check(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "bind");
    return *this;
}
Statement& Statement::bindBlob(int index, const void* data, std::size_t size) {
    check(db_, sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT), "bind");
    return *this;
}
Statement& Statement::bindNull(int index) {
    check(db_, sqlite3_bind_null(stmt_, index), "bind");
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    int extended = sqlite3_extended_errcode(db_);
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    throw DatabaseError(extended, "sqlite: " + message);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}
std::string Statement::text(int column) const {
    auto* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}
std::string_view Statement::textView(int column) const {
    auto* p = sqlite3_column_text(stmt_, column);
    int n = sqlite3_column_bytes(stmt_, column);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string_view();
}
std::optional<std::string> Statement::optText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}
std::optional<double> Statement::optReal(int column) const {
    if (isNull(column))
        return std::nullopt;
    return real(column);
}
std::optional<std::int64_t> Statement::optInteger(int column) const {
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

Connection::Connection(const std::filesystem::path& file, const DatabaseOptions& options) {
    // SQLite's memory statistics (which nothing here reads) take a
    // process-wide lock on every allocation, which the service's threads
    // would contend for. They can only be turned off before SQLite starts;
    // when something else started it first, they simply stay on.
    static const bool statisticsOff = [] {
        return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    }();
    (void)statisticsOff;
    int rc = sqlite3_open_v2(file.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(rc, "cannot open " + file.string() + ": " + message);
    }
    sqlite3_busy_timeout(db_, options.busyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
    // Reads through a memory map and a larger page cache: the nearby query
    // touches many pages, scattered over the users table (about 500 MB at
    // a million users). The map covers as much of the file as SQLite allows
    // (it caps the size, at 2 GB as usually built); pages beyond it are
    // copied in by read calls.
    exec("PRAGMA mmap_size=8589934592");
    exec("PRAGMA cache_size=-16384");
    std::string sync =
        options.synchronous == "NORMAL" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL";
    exec(sync.c_str());
}

Connection::~Connection() {
    for (auto& [sql, stmt] : cache_)
        sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Connection::exec(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError(rc, "sqlite: " + message);
    }
}

Statement Connection::prepare(std::string_view sql) {
    std::string key(sql);
    auto it = cache_.find(key);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        check(db_,
              sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                 &stmt, nullptr),
              "prepare");
        it = cache_.emplace(std::move(key), stmt).first;
    }
    return Statement(db_, it->second);
}

std::int64_t Connection::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}
int Connection::changes() const {
    return sqlite3_changes(db_);
}

// Through the connection's prepared statements: these run on every request.
Transaction::Transaction(Connection& c, Kind kind) : c_(c) {
    c_.prepare(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN").run();
}
Transaction::~Transaction() {
    if (!done_) {
        try {
            c_.prepare("ROLLBACK").run();
        } catch (...) {
        }
    }
}
void Transaction::commit() {
    c_.prepare("COMMIT").run();
    done_ = true;
}

Database::Database(std::filesystem::path file, DatabaseOptions options)
    : file_(std::move(file)), options_(std::move(options)) {
    auto c = std::make_unique<Connection>(file_, options_);
    migrate(*c);
    idle_.push_back(std::move(c));
}

Database::~Database() = default;

int Database::currentSchemaVersion() {
    return static_cast<int>(std::size(kMigrations));
}

void Database::migrate(Connection& c) {
    c.exec("BEGIN IMMEDIATE");
    try {
        int version = 0;
        {
            // Finished before the steps run: a table cannot be dropped
            // while a statement is still reading.
            auto stmt = c.prepare("PRAGMA user_version");
            stmt.step();
            version = static_cast<int>(stmt.integer(0));
        }
        int latest = currentSchemaVersion();
        if (version > latest) {
            throw DatabaseError(
                SQLITE_ERROR, "the data was written by a newer version of ridenear-service (schema " +
                                  std::to_string(version) + ", this program knows " + std::to_string(latest) +
                                  ")");
        }
        for (int v = version; v < latest; ++v) {
            c.exec(kMigrations[v]);
            std::string set = "PRAGMA user_version=" + std::to_string(v + 1);
            c.exec(set.c_str());
        }
        c.exec("COMMIT");
    } catch (...) {
        try {
            c.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

Database::Lease Database::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(c));
        }
    }
    return Lease(*this, std::make_unique<Connection>(file_, options_));
}

Database::Lease::~Lease() {
    if (!c_)
        return;
    std::lock_guard lock(db_->mutex_);
    db_->idle_.push_back(std::move(c_));
}

}  // namespace ridenear::service
