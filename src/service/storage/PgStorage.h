/*
 * Declares the PostgreSQL-backed stores, the unit of work that bundles them, and the storage that
 * hands out units of work from a pool of connections. Each store keeps only a reference to a
 * PgConnection and issues its statements on it, so the stores themselves hold no state between
 * calls. PgUnitOfWork owns one connection taken from PgStorage, optionally a transaction on it,
 * and one store of each kind, and callers reach the stores through the UnitOfWork accessors.
 * PgStorage guards its idle connections with a mutex because several units of work may begin or
 * end at once. PgPictureBlobs holds the storage itself and works through units of work of its own.
 */
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/storage/Postgres.h"
#include "service/storage/Storage.h"

// The storage interfaces on PostgreSQL with PostGIS, for several service
// instances sharing one database. Behaves as the SQLite implementation does
// (the conformance suite in the tests holds both to it).
namespace ridenear::service::storage {

// Account logins, user names and API keys by hash; revokeKeys returns a count, so callers learn
// how many keys were revoked at `at`.
class PgAccounts : public AccountStore {
  public:
    explicit PgAccounts(PgConnection& c) : c_(c) {}
    std::optional<PasswordLogin> passwordLogin(const std::string& username) override;
    std::optional<std::int64_t> userIdByName(const std::string& username) override;
    std::int64_t addUser(const std::string& pid, const std::string& username, const std::string& passwordHash,
                         std::int64_t createdAt) override;
    void addKey(const std::string& keyHash, std::int64_t userId, std::int64_t createdAt) override;
    std::optional<core::Caller> userOfKey(const std::string& keyHash) override;
    int revokeKeys(std::int64_t userId, std::int64_t at) override;

  private:
    // Borrowed, not owned: the connection must outlive the store, and every statement runs in
    // whatever transaction that connection is in.
    PgConnection& c_;
};

// Profiles, availability, positions, vehicles, favourites, listeners and account links; the
// row-returning lookups hand each row to a RowVisitor instead of building a result, and the bool
// ones report whether a row was found.
class PgPeople : public PeopleStore {
  public:
    explicit PgPeople(PgConnection& c) : c_(c) {}
    bool personById(std::int64_t id, std::int64_t viewerId, const RowVisitor& each) override;
    bool personByPid(const std::string& pid, std::int64_t viewerId, const RowVisitor& each) override;
    void personsByIds(const std::vector<std::int64_t>& ids, std::int64_t viewerId,
                      const RowVisitor& each) override;
    std::optional<std::int64_t> idByPid(const std::string& pid) override;
    std::optional<std::string> usernameOf(std::int64_t userId) override;
    void set(std::int64_t userId, ProfileField field, const FieldValue& value) override;
    Availability availability(std::int64_t userId) override;
    void setAvailability(std::int64_t userId, const Availability& window) override;
    void setRealtimePosition(std::int64_t userId, double lat, double lon, std::int64_t at) override;
    void updateVehicle(std::int64_t userId, const VehicleChange& change) override;
    void addFavourite(std::int64_t userId, std::int64_t favourite, std::int64_t at) override;
    void removeFavourite(std::int64_t userId, std::int64_t favourite) override;
    std::vector<DeviceOfUser> devicesOfFans(std::int64_t userId) override;
    std::vector<Listener> listeners(std::int64_t except, std::size_t limit) override;
    // The users' positions in the GiST index, then measured exactly.
    AreaCounts countArea(double lat, double lon, double radiusKm, std::int64_t now,
                         std::int64_t newSince) override;
    std::optional<std::int64_t> linkedUser(std::int64_t accountId) override;
    bool isLinked(std::int64_t userId) override;
    void link(std::int64_t userId, std::int64_t accountId, std::int64_t at) override;
    std::int64_t addSocialUser(const std::string& pid, const std::string& username,
                               const std::optional<std::string>& firstName,
                               const std::optional<std::string>& lastName,
                               const std::optional<std::string>& email, std::int64_t createdAt) override;

  private:
    // Borrowed like every store's connection, so people calls join the unit of work's transaction.
    PgConnection& c_;
};

// Drivers in a GiST index of geography points: the server walks it nearest
// first (KNN by `<->`, a spherical distance) within the circle, leaving out
// at once whom the viewer may not see or who is not available; the rows are
// then measured exactly on the ellipsoid, and more are read only while one
// not yet read could still be among the nearest.
class PgDriverLocator : public DriverLocator {
  public:
    // Only the connection is kept; the index itself lives in the database, which reindex(userId)
    // updates for one user.
    explicit PgDriverLocator(PgConnection& c) : c_(c) {}
    void reindex(std::int64_t userId) override;
    std::vector<NearbyDriver> nearest(double lat, double lon, double radiusKm, std::size_t limit,
                                      const std::optional<core::Caller>& viewer, std::int64_t now) override;

  private:
    // Nearest-driver queries share the unit of work's connection, so they see its uncommitted
    // writes.
    PgConnection& c_;
};

// Shoutouts, with a GiST index of the positions of those not deleted.
class PgShoutouts : public ShoutoutStore {
  public:
    // Removal takes a time `at`, so removed shoutouts can be marked rather than erased; search
    // returns at most `limit` hits within radiusKm.
    explicit PgShoutouts(PgConnection& c) : c_(c) {}
    std::optional<Shoutout> byPid(const std::string& pid) override;
    std::optional<Shoutout> byId(std::int64_t id) override;
    std::int64_t add(const std::string& pid, std::int64_t userId, const std::string& description,
                     const std::optional<std::string>& locationName, double lat, double lon,
                     std::int64_t createdAt) override;
    void remove(std::int64_t id, std::int64_t at) override;
    std::vector<ShoutoutHit> search(double lat, double lon, double radiusKm, std::size_t limit) override;

  private:
    PgConnection& c_;
};

// Comments on threads identified by pid; add and remove both take the CommentThread, which the
// private count helper also takes.
class PgComments : public CommentStore {
  public:
    explicit PgComments(PgConnection& c) : c_(c) {}
    std::int64_t add(const std::string& pid, const CommentThread& thread, const std::string& threadPid,
                     std::int64_t userId, const std::string& message, std::int64_t createdAt) override;
    std::optional<Comment> byPid(const std::string& pid) override;
    std::vector<Comment> forThread(const std::string& threadPid, std::size_t limit) override;
    std::vector<std::int64_t> writers(const std::string& threadPid) override;
    void remove(const Comment& comment, const CommentThread& thread) override;

  private:
    // Takes a signed delta, so a single helper can serve both an increase and a decrease.
    void count(const CommentThread& thread, int delta);
    PgConnection& c_;
};

// Push tokens per user; add is bounded by maxPerUser and reports through Added, and streamValid
// checks a key hash, token and user together.
class PgPushDevices : public PushDeviceStore {
  public:
    explicit PgPushDevices(PgConnection& c) : c_(c) {}
    Added add(const std::string& token, std::int64_t userId, std::int64_t at,
              std::size_t maxPerUser) override;
    bool remove(const std::string& token, std::int64_t userId) override;
    std::optional<std::int64_t> owner(const std::string& token) override;
    std::vector<std::string> tokensOf(std::int64_t userId) override;
    bool streamValid(const std::string& keyHash, const std::string& token, std::int64_t userId) override;

  private:
    PgConnection& c_;
};

// Direct messages plus offers and deals between two users; expireDeals, cancelOffers and settle
// take the current time so state changes are stamped by the caller.
class PgMessages : public MessageStore {
  public:
    explicit PgMessages(PgConnection& c) : c_(c) {}
    std::int64_t add(const std::string& pid, std::int64_t fromId, std::int64_t toId, const std::string& text,
                     std::int64_t createdAt, const std::string& kind, std::optional<std::int64_t> dealId,
                     std::optional<std::int64_t> paymentId) override;
    std::optional<Message> byId(std::int64_t id) override;
    std::optional<Message> byPid(const std::string& pid) override;
    void remove(std::int64_t id) override;
    std::vector<Message> inbox(std::int64_t userId, std::size_t limit) override;
    std::vector<Message> conversation(std::int64_t a, std::int64_t b, std::size_t limit) override;
    void expireDeals(std::int64_t a, std::int64_t b, std::int64_t now) override;
    void cancelOffers(std::int64_t fromId, std::int64_t toId, std::int64_t now) override;
    std::int64_t offer(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                       const std::string& amount, const std::string& currency, std::int64_t now,
                       std::int64_t expiresAt) override;
    std::optional<std::int64_t> openOffer(std::int64_t fromId, std::int64_t toId) override;
    void settle(std::int64_t dealId, const std::string& state, std::int64_t now) override;

  private:
    PgConnection& c_;
};

// Saved cards with PIN retry counting, one-time card tokens taken by time, and payments looked up
// by a per-sender key so a repeated key can return the earlier payment.
class PgPayments : public PaymentStore {
  public:
    explicit PgPayments(PgConnection& c) : c_(c) {}
    std::optional<Card> card(std::int64_t userId) override;
    void saveCard(std::int64_t userId, const CardToken& card, const std::string& pinHash,
                  std::int64_t pinRetries, std::int64_t now) override;
    void countWrongPin(std::int64_t userId) override;
    void resetPinRetries(std::int64_t userId, std::int64_t pinRetries) override;
    void addToken(const std::string& token, const CardToken& card, std::int64_t createdAt) override;
    std::optional<CardToken> takeToken(const std::string& token, std::int64_t now) override;
    std::int64_t add(const Payment& payment) override;
    std::optional<Payment> byKey(std::int64_t fromId, const std::string& key) override;
    void keepKey(std::int64_t fromId, const std::string& key, std::int64_t paymentId) override;

  private:
    PgConnection& c_;
};

// Social accounts and friendships, device codes kept by hash and approved or denied by user code,
// and access tokens kept by hash; addAccount and addCode can fail without throwing.
class PgSocial : public SocialStore {
  public:
    explicit PgSocial(PgConnection& c) : c_(c) {}
    std::optional<SocialAccount> accountByEmail(const std::string& email) override;
    std::optional<std::int64_t> addAccount(const std::string& sid, const std::string& email,
                                           const std::string& name,
                                           const std::optional<std::string>& passwordHash,
                                           std::int64_t createdAt) override;
    void befriend(std::int64_t a, std::int64_t b) override;
    std::vector<std::pair<std::string, std::string>> friends(std::int64_t accountId,
                                                             std::size_t limit) override;
    void forgetCodes(std::int64_t before) override;
    bool addCode(const std::string& codeHash, const std::string& userCode, const std::string& scope,
                 std::int64_t createdAt, std::int64_t expiresAt) override;
    std::optional<DeviceCode> code(const std::string& codeHash) override;
    void markDelivered(const std::string& codeHash) override;
    std::optional<std::string> pendingScope(const std::string& userCode, std::int64_t now) override;
    bool approve(const std::string& userCode, std::int64_t accountId, std::int64_t now) override;
    bool deny(const std::string& userCode, std::int64_t now) override;
    void addToken(const std::string& tokenHash, std::int64_t accountId, const std::string& scope,
                  std::int64_t createdAt, std::int64_t expiresAt) override;
    std::optional<SocialToken> token(const std::string& tokenHash) override;
    int revokeTokens(std::int64_t accountId, std::int64_t at) override;

  private:
    PgConnection& c_;
};

// Bulk data for setting up a database: userCount lets a caller see whether users already exist
// before adding more.
class PgSeeding : public Seeding {
  public:
    explicit PgSeeding(PgConnection& c) : c_(c) {}
    std::int64_t userCount() override;
    std::int64_t addUser(const NewUser& user) override;
    std::int64_t addShoutout(const Shoutout& shoutout) override;

  private:
    PgConnection& c_;
};

// Needed because PgUnitOfWork refers to PgStorage before the class is defined below.
class PgStorage;

// A unit of work on one connection of the storage's pool, in one
// transaction (read-only for Access::Read); or, as a session, in none of
// its own, each step opening one with transaction().
class PgUnitOfWork : public UnitOfWork {
  public:
    // `access` none: a session.
    PgUnitOfWork(PgStorage& storage, std::optional<Access> access);
    // Whatever it does with the connection, tx_ is destroyed before c_ because members are
    // destroyed in reverse order of declaration.
    ~PgUnitOfWork() override;

    AccountStore& accounts() override { return accounts_; }
    PeopleStore& people() override { return people_; }
    DriverLocator& drivers() override { return drivers_; }
    ShoutoutStore& shoutouts() override { return shoutouts_; }
    CommentStore& comments() override { return comments_; }
    PushDeviceStore& pushDevices() override { return pushDevices_; }
    MessageStore& messages() override { return messages_; }
    PaymentStore& payments() override { return payments_; }
    SocialStore& social() override { return social_; }
    Seeding& seeding() override { return seeding_; }
    // Only meaningful when the unit was begun with an access, that is, when tx_ is set.
    void commit() override;
    // For sessions: each call yields a scope with its own transaction on this unit's single
    // connection.
    std::unique_ptr<TransactionScope> transaction(Access access) override;
    // For what is not behind the stores yet.
    PgConnection& connection() { return *c_; }

  private:
    PgStorage& storage_;
    // Owned by the unit while it lives; c_ is declared before the stores, so it is already set
    // when stores bound to *c_ are constructed.
    std::unique_ptr<PgConnection> c_;
    // Empty for a session; otherwise the transaction the constructor opens with the given access.
    std::optional<PgTransaction> tx_;
    // The stores come after c_ and tx_ in declaration order, so they are destroyed first and never
    // outlive the connection they refer to.
    PgAccounts accounts_;
    PgPeople people_;
    PgDriverLocator drivers_;
    PgShoutouts shoutouts_;
    PgComments comments_;
    PgPushDevices pushDevices_;
    PgMessages messages_;
    PgPayments payments_;
    PgSocial social_;
    PgSeeding seeding_;
};

// Units of work on a pool of connections to one database, whose schema is
// brought up to date when the storage is made.
class PgStorage : public Storage {
  public:
    // `connection`: a postgresql:// URI; its password is never shown.
    explicit PgStorage(std::string connection);
    ~PgStorage() override;
    // A unit of work in one transaction of the given access.
    std::unique_ptr<UnitOfWork> begin(Access access) override;
    // A unit of work with no transaction of its own; see transaction().
    std::unique_ptr<UnitOfWork> session() override;

  private:
    // Lets PgUnitOfWork take and give back connections through acquire and release.
    friend class PgUnitOfWork;
    // Makes a new connection from connection_.
    std::unique_ptr<PgConnection> open();
    std::unique_ptr<PgConnection> acquire();
    void release(std::unique_ptr<PgConnection> c);

    // Kept whole, password included, so open() can connect again; only redacted forms of it may be
    // shown.
    std::string connection_;
    // Guards idle_, which units of work on several threads take from and return to.
    std::mutex mutex_;
    // Connections given back by release and waiting for the next acquire; they are owned here
    // until taken.
    std::vector<std::unique_ptr<PgConnection>> idle_;
};

// Pictures as they were sent, in the shared database (see the pictures
// table in PgSchema.cpp for why bytea), each kept or read in a transaction
// of its own. Only names a picture store chooses are read or written.
class PgPictureBlobs : public PictureBlobs {
  public:
    // Holding the storage by shared_ptr keeps its pool alive as long as this blob store.
    explicit PgPictureBlobs(std::shared_ptr<PgStorage> storage) : storage_(std::move(storage)) {}
    void put(const std::string& name, std::string_view bytes) override;
    std::optional<std::string> get(const std::string& name) override;

  private:
    // Shared with other holders of the storage, so the pool is closed only when the last of them
    // goes.
    std::shared_ptr<PgStorage> storage_;
};

}  // namespace ridenear::service::storage
