#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "service/core/People.h"
#include "service/storage/Row.h"

// What the service keeps, one interface per concern, behind a unit of work
// (one transaction). SQLite implements them (SqliteStorage.h); the handlers
// reach storage through these interfaces for the concerns listed here.
namespace ridenear::service::storage {

// The username is taken already.
class UsernameTaken : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Accounts and their session keys (stored as hashes).
class AccountStore {
  public:
    virtual ~AccountStore() = default;

    struct PasswordLogin {
        std::int64_t userId;
        std::string passwordHash;
    };
    // The user of a username who has a password (users made through social
    // sign-in have none). Names match without regard to case (ASCII).
    virtual std::optional<PasswordLogin> passwordLogin(const std::string& username) = 0;
    virtual std::optional<std::int64_t> userIdByName(const std::string& username) = 0;
    // Adds a user with a password; throws UsernameTaken.
    virtual std::int64_t addUser(const std::string& pid, const std::string& username,
                                 const std::string& passwordHash, std::int64_t createdAt) = 0;

    virtual void addKey(const std::string& keyHash, std::int64_t userId, std::int64_t createdAt) = 0;
    // The user of a live (not revoked) key.
    virtual std::optional<core::Caller> userOfKey(const std::string& keyHash) = 0;
    // Revokes every live key of the user and lets go of his push devices;
    // returns how many keys were live.
    virtual int revokeKeys(std::int64_t userId, std::int64_t at) = 0;
};

// What a user may change of his own record, one field at a time.
enum class ProfileField {
    Username,
    FirstName,
    LastName,
    Description,
    Email,
    PhoneNumber,
    Gender,
    DateOfBirth,
    DriversLicenseReceivedAt,
    LocationName,
    LocationLat,
    LocationLon,
    IsDriver,
    AllowContactByEmail,
    AllowContactByPhone,
    Visibility,
    Currency,
    ProfilePicture,
    StatusMessage,
};
// A field's new value; none (monostate) clears it.
using FieldValue = std::variant<std::monostate, std::string, double, bool>;

// A change to a user's vehicle: only the fields that are set change; an
// empty text clears its field.
struct VehicleChange {
    std::optional<std::string> make;
    std::optional<std::int64_t> numSeats;
    std::optional<std::string> model;
    std::optional<std::string> description;
    std::optional<std::string> picture;
};

// When a driver is available; both or neither are set.
struct Availability {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
};

// A device to tell of news.
struct DeviceOfUser {
    std::string token;
    std::int64_t userId;
};

// A user who can be told of news, and where he is (his phone's position,
// else his home), if anywhere.
struct Listener {
    std::int64_t userId;
    std::optional<double> lat;
    std::optional<double> lon;
};

// Counts of the users in an area.
struct AreaCounts {
    std::int64_t users = 0;
    // Those who joined after the given time.
    std::int64_t newUsers = 0;
    // Drivers who are not available now.
    std::int64_t inactiveDrivers = 0;
};

// People's own records: profile fields, availability, positions, vehicles,
// favourites and links to social network accounts.
class PeopleStore {
  public:
    virtual ~PeopleStore() = default;
    // Whole person rows (the columns of core::Col, in that order) as the
    // viewer sees them (`viewerId` -1 for nobody signed in: nobody's
    // favourite), each given to `each` while it is read.
    using RowVisitor = std::function<void(const Row&)>;
    // False when there is no such user.
    virtual bool personById(std::int64_t id, std::int64_t viewerId, const RowVisitor& each) = 0;
    virtual bool personByPid(const std::string& pid, std::int64_t viewerId, const RowVisitor& each) = 0;
    // The users of these ids that exist, in no particular order.
    virtual void personsByIds(const std::vector<std::int64_t>& ids, std::int64_t viewerId,
                              const RowVisitor& each) = 0;

    virtual std::optional<std::int64_t> idByPid(const std::string& pid) = 0;
    virtual std::optional<std::string> usernameOf(std::int64_t userId) = 0;
    // Throws UsernameTaken when a username is taken.
    virtual void set(std::int64_t userId, ProfileField field, const FieldValue& value) = 0;

    virtual Availability availability(std::int64_t userId) = 0;
    // With a window the user is a driver from now on; without one he is
    // not available.
    virtual void setAvailability(std::int64_t userId, const Availability& window) = 0;
    // Where the user is now, as his phone reports it.
    virtual void setRealtimePosition(std::int64_t userId, double lat, double lon, std::int64_t at) = 0;

    virtual void updateVehicle(std::int64_t userId, const VehicleChange& change) = 0;

    // Adds `favourite` to the user's favourites (once).
    virtual void addFavourite(std::int64_t userId, std::int64_t favourite, std::int64_t at) = 0;
    virtual void removeFavourite(std::int64_t userId, std::int64_t favourite) = 0;
    // The devices of everyone who has the user among his favourites.
    virtual std::vector<DeviceOfUser> devicesOfFans(std::int64_t userId) = 0;
    // Users with a registered device other than `except`, each once; at
    // most `limit`.
    virtual std::vector<Listener> listeners(std::int64_t except, std::size_t limit) = 0;
    // The users within `radiusKm` of the position (by geodesic distance, by
    // where they are as listeners are), counted at `now`.
    virtual AreaCounts countArea(double lat, double lon, double radiusKm, std::int64_t now,
                                 std::int64_t newSince) = 0;

    // The user linked to a social network account.
    virtual std::optional<std::int64_t> linkedUser(std::int64_t accountId) = 0;
    virtual bool isLinked(std::int64_t userId) = 0;
    // Links the account to the user, replacing the one he had linked.
    virtual void link(std::int64_t userId, std::int64_t accountId, std::int64_t at) = 0;
    // A user without a password, made at his first social sign-in; throws
    // UsernameTaken.
    virtual std::int64_t addSocialUser(const std::string& pid, const std::string& username,
                                       const std::optional<std::string>& firstName,
                                       const std::optional<std::string>& lastName,
                                       const std::optional<std::string>& email, std::int64_t createdAt) = 0;
};

// A driver found near a position.
struct NearbyDriver {
    std::int64_t id;
    std::string pid;
    std::int64_t recordVersion;
    double distanceKm;
};

// Where drivers are: an index of every driver with an availability window,
// and the search for the nearest ones.
class DriverLocator {
  public:
    virtual ~DriverLocator() = default;

    // Recomputes the index entry of one user from his record (position,
    // availability).
    virtual void reindex(std::int64_t userId) = 0;
    // The nearest drivers (at most `limit`) available at `now` within
    // `radiusKm` of the position whom the viewer may see, never the viewer
    // himself; nearest first, by geodesic distance.
    virtual std::vector<NearbyDriver> nearest(double lat, double lon, double radiusKm, std::size_t limit,
                                              const std::optional<core::Caller>& viewer,
                                              std::int64_t now) = 0;
};

// A shoutout as kept.
struct Shoutout {
    std::int64_t id = 0;
    std::string pid;
    std::optional<std::int64_t> userId;  // none for the service's own adverts
    std::string description;
    std::optional<std::string> locationName;
    double lat = 0;
    double lon = 0;
    std::int64_t createdAt = 0;
    std::string kind;  // "text" or "picture"
    std::optional<std::string> picture;
    std::optional<std::string> navigationUrl;
    std::int64_t numComments = 0;
    std::optional<std::int64_t> deletedAt;
};

// A shoutout found near a position.
struct ShoutoutHit {
    std::int64_t id;
    double distanceKm;
};

// Shoutouts (ride requests and adverts) and the search by place.
class ShoutoutStore {
  public:
    virtual ~ShoutoutStore() = default;
    // Deleted ones too (with deletedAt).
    virtual std::optional<Shoutout> byPid(const std::string& pid) = 0;
    virtual std::optional<Shoutout> byId(std::int64_t id) = 0;
    // A text shoutout of a user; its id.
    virtual std::int64_t add(const std::string& pid, std::int64_t userId, const std::string& description,
                             const std::optional<std::string>& locationName, double lat, double lon,
                             std::int64_t createdAt) = 0;
    // Marks it deleted; it is found no more.
    virtual void remove(std::int64_t id, std::int64_t at) = 0;
    // The shoutouts (not deleted) within `radiusKm` of the position by
    // geodesic distance: newest first, of the same instant nearest first,
    // then the later written first; at most `limit`.
    virtual std::vector<ShoutoutHit> search(double lat, double lon, double radiusKm, std::size_t limit) = 0;
};

// A comment thread: a shoutout's or a user's.
struct CommentThread {
    std::optional<std::int64_t> shoutoutId;
    std::optional<std::int64_t> userId;
};

struct Comment {
    std::int64_t id = 0;
    std::string pid;
    std::string threadPid;
    std::int64_t userId = 0;
    std::string message;
    std::int64_t createdAt = 0;
};

// Comments in threads; each thread counts its comments on its shoutout or
// user.
class CommentStore {
  public:
    virtual ~CommentStore() = default;
    // Adds a comment to the thread named by `threadPid` and counts it there.
    virtual std::int64_t add(const std::string& pid, const CommentThread& thread,
                             const std::string& threadPid, std::int64_t userId, const std::string& message,
                             std::int64_t createdAt) = 0;
    virtual std::optional<Comment> byPid(const std::string& pid) = 0;
    // Newest first, at most `limit`.
    virtual std::vector<Comment> forThread(const std::string& threadPid, std::size_t limit) = 0;
    // Everyone who wrote in the thread, each once.
    virtual std::vector<std::int64_t> writers(const std::string& threadPid) = 0;
    // Removes the comment and no longer counts it on its thread.
    virtual void remove(const Comment& comment, const CommentThread& thread) = 0;
};

// Devices registered for push, each to one user.
class PushDeviceStore {
  public:
    virtual ~PushDeviceStore() = default;
    struct Added {
        // Whom the device belonged to before, if anyone.
        std::optional<std::int64_t> previousOwner;
        // The user's devices let go of to stay within his limit.
        std::vector<std::string> dropped;
    };
    // The device belongs to the user who registered it last; beyond
    // `maxPerUser` devices of his, his oldest go.
    virtual Added add(const std::string& token, std::int64_t userId, std::int64_t at,
                      std::size_t maxPerUser) = 0;
    // Unregisters the user's device; false when it was not his.
    virtual bool remove(const std::string& token, std::int64_t userId) = 0;
    virtual std::optional<std::int64_t> owner(const std::string& token) = 0;
    virtual std::vector<std::string> tokensOf(std::int64_t userId) = 0;
    // The device is still the user's and the session key (hash) he opened
    // its stream with is still live.
    virtual bool streamValid(const std::string& keyHash, const std::string& token, std::int64_t userId) = 0;
};

// A price offer made in a conversation.
struct Deal {
    std::string pid;
    std::string amount;  // as written, "150.00"
    std::string currency;
    std::int64_t createdAt = 0;
    std::string state;  // "Offered", "Accepted", "Declined", "Cancelled", "TimedOut"
    std::int64_t stateChangedAt = 0;
    std::int64_t expiresAt = 0;
};

// A payment as a message shows it.
struct PaymentNote {
    std::string reference;
    std::string amount;
    std::string currency;
    std::int64_t createdAt = 0;
    std::int64_t toId = 0;
};

// A message with what it refers to.
struct Message {
    std::int64_t id = 0;
    std::string pid;
    std::string text;
    std::int64_t createdAt = 0;
    std::int64_t fromId = 0;
    std::int64_t toId = 0;
    std::string kind;  // "Text", "Deal" or "Pay"
    // Sender and recipient with the versions of their records; absent when
    // that user is gone.
    std::optional<core::PersonRef> from;
    std::optional<core::PersonRef> to;
    std::optional<Deal> deal;
    std::optional<PaymentNote> payment;
};

// One-to-one messages and the deals offered in them.
class MessageStore {
  public:
    virtual ~MessageStore() = default;
    virtual std::int64_t add(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                             const std::string& text, std::int64_t createdAt, const std::string& kind,
                             std::optional<std::int64_t> dealId, std::optional<std::int64_t> paymentId) = 0;
    virtual std::optional<Message> byId(std::int64_t id) = 0;
    virtual std::optional<Message> byPid(const std::string& pid) = 0;
    virtual void remove(std::int64_t id) = 0;
    // The newest message of each of the user's conversations, newest first;
    // at most `limit`.
    virtual std::vector<Message> inbox(std::int64_t userId, std::size_t limit) = 0;
    // The newest `limit` messages between the two, oldest first.
    virtual std::vector<Message> conversation(std::int64_t a, std::int64_t b, std::size_t limit) = 0;

    // Offers between the two (either way) open past their time are marked
    // timed out as of their expiry.
    virtual void expireDeals(std::int64_t a, std::int64_t b, std::int64_t now) = 0;
    // Cancels the open offers from `fromId` to `toId`.
    virtual void cancelOffers(std::int64_t fromId, std::int64_t toId, std::int64_t now) = 0;
    // A new open offer; its id.
    virtual std::int64_t offer(const std::string& pid, std::int64_t fromId, std::int64_t toId,
                               const std::string& amount, const std::string& currency, std::int64_t now,
                               std::int64_t expiresAt) = 0;
    // The newest open offer from `fromId` to `toId`.
    virtual std::optional<std::int64_t> openOffer(std::int64_t fromId, std::int64_t toId) = 0;
    virtual void settle(std::int64_t dealId, const std::string& state, std::int64_t now) = 0;
};

// A saved payment card: what the processor told of it, and its PIN.
struct Card {
    std::string brand;
    std::string lastFour;
    std::string pinHash;
    std::int64_t pinRetriesLeft = 0;
};

// A card entered once, named by the token the processor gave for it.
struct CardToken {
    std::string brand;
    std::string lastFour;
};

struct Payment {
    std::int64_t id = 0;
    std::string reference;
    std::int64_t fromId = 0;
    std::int64_t toId = 0;
    std::string amount;  // as written, "150.00"
    std::string currency;
    std::int64_t createdAt = 0;
};

// Payment cards, the processor's card tokens and payments made.
class PaymentStore {
  public:
    virtual ~PaymentStore() = default;
    virtual std::optional<Card> card(std::int64_t userId) = 0;
    // Saves the user's card (replacing one he had) with a fresh PIN.
    virtual void saveCard(std::int64_t userId, const CardToken& card, const std::string& pinHash,
                          std::int64_t pinRetries, std::int64_t now) = 0;
    // One wrong PIN less to go.
    virtual void countWrongPin(std::int64_t userId) = 0;
    virtual void resetPinRetries(std::int64_t userId, std::int64_t pinRetries) = 0;

    virtual void addToken(const std::string& token, const CardToken& card, std::int64_t createdAt) = 0;
    // The card of a token not used yet, which is used from now on.
    virtual std::optional<CardToken> takeToken(const std::string& token, std::int64_t now) = 0;

    // A new payment; its id. Throws when the reference is taken.
    virtual std::int64_t add(const Payment& payment) = 0;
    // The payment the payer made with an idempotency key.
    virtual std::optional<Payment> byKey(std::int64_t fromId, const std::string& key) = 0;
    virtual void keepKey(std::int64_t fromId, const std::string& key, std::int64_t paymentId) = 0;
};

// The social-login stand-in's own network: accounts, friends, device
// codes waiting for approval and the access tokens handed out (codes and
// tokens named by their hashes only).
struct SocialAccount {
    std::int64_t id = 0;
    std::string sid;  // public id
    std::string email;
    std::string name;
    std::optional<std::string> passwordHash;  // none for accounts made on the command line
};

struct DeviceCode {
    std::string state;  // "pending", "approved", "denied", "delivered"
    std::int64_t expiresAt = 0;
    std::optional<std::int64_t> accountId;  // once approved
    std::string scope;
};

struct SocialToken {
    std::int64_t expiresAt = 0;
    std::optional<std::int64_t> revokedAt;
    std::string scope;
    SocialAccount account;
};

class SocialStore {
  public:
    virtual ~SocialStore() = default;
    // Accounts; e-mail addresses match without regard to case (ASCII).
    virtual std::optional<SocialAccount> accountByEmail(const std::string& email) = 0;
    // A new account; none when the address has one already.
    virtual std::optional<std::int64_t> addAccount(const std::string& sid, const std::string& email,
                                                   const std::string& name,
                                                   const std::optional<std::string>& passwordHash,
                                                   std::int64_t createdAt) = 0;
    // Makes two accounts friends, both ways, once.
    virtual void befriend(std::int64_t a, std::int64_t b) = 0;
    // An account's friends (public id, name) by name then id; at most `limit`.
    virtual std::vector<std::pair<std::string, std::string>> friends(std::int64_t accountId,
                                                                     std::size_t limit) = 0;

    // Forgets device codes that ended before `before`.
    virtual void forgetCodes(std::int64_t before) = 0;
    // A new pending code; false when the user code is taken.
    virtual bool addCode(const std::string& codeHash, const std::string& userCode, const std::string& scope,
                         std::int64_t createdAt, std::int64_t expiresAt) = 0;
    virtual std::optional<DeviceCode> code(const std::string& codeHash) = 0;
    virtual void markDelivered(const std::string& codeHash) = 0;
    // The scope of the code waiting for approval at `now`.
    virtual std::optional<std::string> pendingScope(const std::string& userCode, std::int64_t now) = 0;
    // Approves (for the account) or denies the code waiting at `now`; false
    // when none waits.
    virtual bool approve(const std::string& userCode, std::int64_t accountId, std::int64_t now) = 0;
    virtual bool deny(const std::string& userCode, std::int64_t now) = 0;

    virtual void addToken(const std::string& tokenHash, std::int64_t accountId, const std::string& scope,
                          std::int64_t createdAt, std::int64_t expiresAt) = 0;
    virtual std::optional<SocialToken> token(const std::string& tokenHash) = 0;
    // Revokes the account's live tokens; how many.
    virtual int revokeTokens(std::int64_t accountId, std::int64_t at) = 0;
};

// Pictures as they were sent (the originals), by the names the service
// gives them. Scaled copies are made from them and kept by each service
// instance for itself.
class PictureBlobs {
  public:
    virtual ~PictureBlobs() = default;
    // Keeps the bytes durably under the name; throws std::runtime_error
    // when it cannot.
    virtual void put(const std::string& name, std::string_view bytes) = 0;
    virtual std::optional<std::string> get(const std::string& name) = 0;
};

// Messages to every service instance that shares the storage (the sender
// too): each instance hears each message once, and one instance's messages
// in the order it published them.
class Broadcast {
  public:
    virtual ~Broadcast() = default;
    // Throws std::runtime_error when the message cannot go out.
    virtual void publish(const std::string& message) = 0;
    // `heard` runs (on a thread of the broadcast's own) for every message
    // published from now on; an empty function stops it, and listen returns
    // only once no call of the one before is running.
    virtual void listen(std::function<void(const std::string&)> heard) = 0;
};

enum class Access { Read, Write };

// A transaction opened inside a unit of work; rolled back unless committed.
class TransactionScope {
  public:
    virtual ~TransactionScope() = default;
    virtual void commit() = 0;
};

// A user as a bulk fill (the demo neighbourhood) writes him, whole.
struct NewUser {
    std::string pid;
    std::string username;
    std::optional<std::string> passwordHash;
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> email;
    std::optional<std::string> phoneNumber;
    std::optional<std::string> description;
    std::optional<std::string> dateOfBirth;
    std::int64_t createdAt = 0;
    bool isDriver = false;
    std::optional<std::string> driversLicenseReceivedAt;
    std::optional<std::string> locationName;
    std::optional<double> locationLat;
    std::optional<double> locationLon;
    std::optional<double> realtimeLat;
    std::optional<double> realtimeLon;
    std::optional<std::int64_t> realtimeAt;
    std::optional<std::string> gender;
    std::string visibility = "everyone";
    std::optional<std::string> statusMessage;
    std::optional<std::int64_t> availableFrom;
    std::optional<std::int64_t> availableTo;
    std::optional<std::string> profilePicture;
    std::optional<std::string> languageCode;
    std::optional<std::string> currency;
    bool allowContactByEmail = false;
    bool allowContactByPhone = false;
};

// Filling an empty storage in bulk.
class Seeding {
  public:
    virtual ~Seeding() = default;
    virtual std::int64_t userCount() = 0;
    // Adds the user (not yet to the driver index); his id.
    virtual std::int64_t addUser(const NewUser& user) = 0;
    // Adds a shoutout as it stands (a user's or the service's own advert)
    // and to the search by place; its id.
    virtual std::int64_t addShoutout(const Shoutout& shoutout) = 0;
};

// One transaction over the stores; rolled back unless committed. A unit
// of work of a request that reads and writes in steps (begun with
// Storage::session) has no transaction of its own: each step opens one with
// transaction(), and what runs outside one is read or written at once.
class UnitOfWork {
  public:
    virtual ~UnitOfWork() = default;
    virtual AccountStore& accounts() = 0;
    virtual PeopleStore& people() = 0;
    virtual DriverLocator& drivers() = 0;
    virtual ShoutoutStore& shoutouts() = 0;
    virtual CommentStore& comments() = 0;
    virtual PushDeviceStore& pushDevices() = 0;
    virtual MessageStore& messages() = 0;
    virtual PaymentStore& payments() = 0;
    virtual SocialStore& social() = 0;
    virtual Seeding& seeding() = 0;
    virtual void commit() = 0;
    // Opens a transaction for a step of a session; not inside another.
    virtual std::unique_ptr<TransactionScope> transaction(Access access) = 0;
};

// Where units of work come from.
class Storage {
  public:
    virtual ~Storage() = default;
    virtual std::unique_ptr<UnitOfWork> begin(Access access) = 0;
    // A unit of work without a transaction of its own (see UnitOfWork).
    virtual std::unique_ptr<UnitOfWork> session() = 0;
};

}  // namespace ridenear::service::storage
