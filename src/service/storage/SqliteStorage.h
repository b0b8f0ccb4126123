/*
 * Binds each storage interface to SQLite. Every store class holds only a reference to one
 * Connection and keeps no state of its own, so all stores of a unit of work read and write through
 * the same connection and whatever transaction is open on it. SqliteUnitOfWork takes a connection
 * from the Database as a lease, opens a transaction on it unless it is a session, and builds one
 * of each store over it. SqliteStorage makes a fresh unit of work for every call of begin or
 * session. A store is usable only while the unit of work that owns its connection is alive.
 */
#pragma once

#include <memory>
#include <optional>

#include "service/Database.h"
#include "service/storage/Storage.h"

namespace ridenear::service::storage {

// Its only member is c_, so constructing one costs nothing, and two instances over the same
// connection behave alike; each call runs inside whatever transaction the owning unit of work has
// open at the time.
class SqliteAccounts : public AccountStore {
  public:
    // Explicit, so a Connection never turns into a store by implicit conversion where a store
    // reference is expected.
    explicit SqliteAccounts(Connection& c) : c_(c) {}
    std::optional<PasswordLogin> passwordLogin(const std::string& username) override;
    std::optional<std::int64_t> userIdByName(const std::string& username) override;
    std::int64_t addUser(const std::string& pid, const std::string& username, const std::string& passwordHash,
                         std::int64_t createdAt) override;
    void addKey(const std::string& keyHash, std::int64_t userId, std::int64_t createdAt) override;
    std::optional<core::Caller> userOfKey(const std::string& keyHash) override;
    int revokeKeys(std::int64_t userId, std::int64_t at) override;

  private:
    // Borrowed, not owned: the connection belongs to the lease held by SqliteUnitOfWork, which
    // must outlive this store; the same holds for the c_ of every store class here.
    Connection& c_;
};

// Like the other stores, it holds nothing but the borrowed connection, so the visitor-based person
// lookups and the plain getters all see the same transaction state.
class SqlitePeople : public PeopleStore {
  public:
    explicit SqlitePeople(Connection& c) : c_(c) {}
    bool personById(std::int64_t id, std::int64_t viewerId, const RowVisitor& each) override;
    bool personByPid(const std::string& pid, std::int64_t viewerId, const RowVisitor& each) override;
    void personsByIds(const std::vector<std::int64_t>& ids, std::int64_t viewerId, const RowVisitor& each) override;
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
    AreaCounts countArea(double lat, double lon, double radiusKm, std::int64_t now, std::int64_t newSince) override;
    std::optional<std::int64_t> linkedUser(std::int64_t accountId) override;
    bool isLinked(std::int64_t userId) override;
    void link(std::int64_t userId, std::int64_t accountId, std::int64_t at) override;
    std::int64_t addSocialUser(const std::string& pid, const std::string& username,
                               const std::optional<std::string>& firstName,
                               const std::optional<std::string>& lastName, const std::optional<std::string>& email,
                               std::int64_t createdAt) override;

  private:
    Connection& c_;
};

// Drivers in an R*Tree of their positions: candidates come from the index
// alone and are ranked by a quick spherical distance within 0.6% of the
// geodesic one; only those that can be among the nearest are then checked
// against their user row (position, window, visibility) and measured
// exactly. The search starts with a small circle and widens it until the
// nearest drivers are known to be inside, so a dense neighbourhood costs no
// more than a sparse one.
class SqliteDriverLocator : public DriverLocator {
  public:
    // Takes the connection of the unit of work it belongs to, as drivers() hands it out; the index
    // it maintains is read and written through that same connection.
    explicit SqliteDriverLocator(Connection& c) : c_(c) {}
    void reindex(std::int64_t userId) override;
    std::vector<NearbyDriver> nearest(double lat, double lon, double radiusKm, std::size_t limit,
                                      const std::optional<core::Caller>& viewer, std::int64_t now) override;

  private:
    Connection& c_;
};

// Shoutouts with an R*Tree of the positions of those not deleted.
class SqliteShoutouts : public ShoutoutStore {
  public:
    explicit SqliteShoutouts(Connection& c) : c_(c) {}
    std::optional<Shoutout> byPid(const std::string& pid) override;
    std::optional<Shoutout> byId(std::int64_t id) override;
    std::int64_t add(const std::string& pid, std::int64_t userId, const std::string& description,
                     const std::optional<std::string>& locationName, double lat, double lon,
                     std::int64_t createdAt) override;
    void remove(std::int64_t id, std::int64_t at) override;
    std::vector<ShoutoutHit> search(double lat, double lon, double radiusKm, std::size_t limit) override;

  private:
    Connection& c_;
};

// The private count helper takes a signed delta on a CommentThread; remove is given the thread as
// well as the comment because the count lives on the thread's shoutout or user, not on the
// comment.
class SqliteComments : public CommentStore {
  public:
    explicit SqliteComments(Connection& c) : c_(c) {}
    std::int64_t add(const std::string& pid, const CommentThread& thread, const std::string& threadPid,
                     std::int64_t userId, const std::string& message, std::int64_t createdAt) override;
    std::optional<Comment> byPid(const std::string& pid) override;
    std::vector<Comment> forThread(const std::string& threadPid, std::size_t limit) override;
    std::vector<std::int64_t> writers(const std::string& threadPid) override;
    void remove(const Comment& comment, const CommentThread& thread) override;

  private:
    // Private, so only members of this class can change a thread's kept count; `delta` is an int,
    // so it can move the count either way.
    void count(const CommentThread& thread, int delta);
    Connection& c_;
};

// Every operation keys on the device token; add takes the per-user limit as an argument, so the
// limit is set by the caller, not by this store.
class SqlitePushDevices : public PushDeviceStore {
  public:
    explicit SqlitePushDevices(Connection& c) : c_(c) {}
    Added add(const std::string& token, std::int64_t userId, std::int64_t at,
              std::size_t maxPerUser) override;
    bool remove(const std::string& token, std::int64_t userId) override;
    std::optional<std::int64_t> owner(const std::string& token) override;
    std::vector<std::string> tokensOf(std::int64_t userId) override;
    bool streamValid(const std::string& keyHash, const std::string& token, std::int64_t userId) override;

  private:
    Connection& c_;
};

// Deals are reached through the same connection as messages, so a message and the deal it refers
// to are written in one transaction when the unit of work has one open.
class SqliteMessages : public MessageStore {
  public:
    explicit SqliteMessages(Connection& c) : c_(c) {}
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
    std::int64_t offer(const std::string& pid, std::int64_t fromId, std::int64_t toId, const std::string& amount,
                       const std::string& currency, std::int64_t now, std::int64_t expiresAt) override;
    std::optional<std::int64_t> openOffer(std::int64_t fromId, std::int64_t toId) override;
    void settle(std::int64_t dealId, const std::string& state, std::int64_t now) override;

  private:
    Connection& c_;
};

class SqlitePayments : public PaymentStore {
  public:
    explicit SqlitePayments(Connection& c) : c_(c) {}
    std::optional<Card> card(std::int64_t userId) override;
    void saveCard(std::int64_t userId, const CardToken& card, const std::string& pinHash, std::int64_t pinRetries,
                  std::int64_t now) override;
    void countWrongPin(std::int64_t userId) override;
    void resetPinRetries(std::int64_t userId, std::int64_t pinRetries) override;
    void addToken(const std::string& token, const CardToken& card, std::int64_t createdAt) override;
    std::optional<CardToken> takeToken(const std::string& token, std::int64_t now) override;
    std::int64_t add(const Payment& payment) override;
    std::optional<Payment> byKey(std::int64_t fromId, const std::string& key) override;
    void keepKey(std::int64_t fromId, const std::string& key, std::int64_t paymentId) override;

  private:
    Connection& c_;
};

class SqliteSocial : public SocialStore {
  public:
    explicit SqliteSocial(Connection& c) : c_(c) {}
    std::optional<SocialAccount> accountByEmail(const std::string& email) override;
    std::optional<std::int64_t> addAccount(const std::string& sid, const std::string& email, const std::string& name,
                                           const std::optional<std::string>& passwordHash,
                                           std::int64_t createdAt) override;
    void befriend(std::int64_t a, std::int64_t b) override;
    std::vector<std::pair<std::string, std::string>> friends(std::int64_t accountId, std::size_t limit) override;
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
    Connection& c_;
};

// Users it adds reach the driver index only through DriverLocator::reindex, which is available
// from drivers() of the same unit of work over the same connection.
class SqliteSeeding : public Seeding {
  public:
    explicit SqliteSeeding(Connection& c) : c_(c) {}
    std::int64_t userCount() override;
    std::int64_t addUser(const NewUser& user) override;
    std::int64_t addShoutout(const Shoutout& shoutout) override;

  private:
    Connection& c_;
};

// A unit of work on a connection of its own from the pool.
class SqliteUnitOfWork : public UnitOfWork {
  public:
    // In one transaction.
    SqliteUnitOfWork(Database& db, Access access);
    // A session (transactions step by step).
    explicit SqliteUnitOfWork(Database& db);
    // Members are destroyed in reverse of declaration: the stores first, then tx_, then lease_.
    // Any transaction object therefore ends before the connection it ran on is given up.
    ~SqliteUnitOfWork() override;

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
    // Ends the unit of work's own transaction; for a session, each step commits through the
    // TransactionScope returned by transaction() instead.
    void commit() override;
    std::unique_ptr<TransactionScope> transaction(Access access) override;

  private:
    // With `access`, in a transaction of its own.
    SqliteUnitOfWork(Database& db, std::optional<Access> access);

    // Declared first, so it is initialised before c_ binds to the leased connection and is
    // destroyed last, after everything that refers to that connection.
    std::unique_ptr<Database::Lease> lease_;
    // Bound once in the constructor and handed to every store below; it must stay declared after
    // lease_ and before the stores, because members are initialised in declaration order.
    Connection& c_;
    // Sits between c_ and the stores, so it is destroyed after the stores and before the lease
    // lets go of the connection.
    std::unique_ptr<Transaction> tx_;
    // Each store is constructed with c_ in the initialiser list. Moving any store above c_ would
    // hand it a reference that is not yet bound.
    SqliteAccounts accounts_;
    SqlitePeople people_;
    SqliteDriverLocator drivers_;
    SqliteShoutouts shoutouts_;
    SqliteComments comments_;
    SqlitePushDevices pushDevices_;
    SqliteMessages messages_;
    SqlitePayments payments_;
    SqliteSocial social_;
    SqliteSeeding seeding_;
};

class SqliteStorage : public Storage {
  public:
    // Keeps only a reference; the Database must outlive this object and every unit of work it
    // makes, since each of them leases its connection from it.
    explicit SqliteStorage(Database& db) : db_(db) {}
    // Each call makes a new unit of work, so separate requests get connections and transactions of
    // their own rather than sharing one.
    std::unique_ptr<UnitOfWork> begin(Access access) override {
        return std::make_unique<SqliteUnitOfWork>(db_, access);
    }
    // Uses the public one-argument constructor, so no transaction is opened up front; the caller
    // opens one per step with transaction().
    std::unique_ptr<UnitOfWork> session() override { return std::make_unique<SqliteUnitOfWork>(db_); }

  private:
    Database& db_;
};

}  // namespace ridenear::service::storage
