/*
 * Drives seeded accounts through the service's own request handler. A background thread polls the
 * messages table every 250 ms and has seeded drivers answer new messages from non-seeded accounts
 * after replySeconds. At random intervals it also makes a seeded person post a shoutout or a
 * comment near a centre point. start reads the starting watermark and the centre, then launches
 * the thread; stop signals and joins the thread, then revokes every key it created. keys, waiting
 * and givenUp are touched only by that thread, and by stop after the join; the mutex guards just
 * the stopping flag.
 */
#include "service/DemoActivity.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "service/Crypto.h"
#include "service/Database.h"
#include "service/HttpServer.h"
#include "service/Service.h"

namespace ridenear::service {
namespace {

using Clock = std::chrono::steady_clock;

// Seeded people: nobody can sign in as them (no password, no social
// account). `u` names the users row.
#define SEEDED(u) "(" u ".password_hash IS NULL AND NOT EXISTS (SELECT 1 FROM social_links l WHERE l.user_id = " u ".id))"

// Canned chat replies a seeded driver sends when the writer has no open price offer to him; one is
// picked at random for each answer.
const char* const kReplies[] = {
    "Hi! I'm around here for the next hour or so.",
    "Sure, where are you headed?",
    "Sounds good. Make me an offer with the price button and we'll settle it.",
    "I can pick you up in about ten minutes.",
    "I'm driving that way later this evening, happy to take you along.",
    "Hello! Yes, I still have a free seat.",
};
// Sent instead of a random reply when the newest unanswered message has kind "Pay".
const char* const kThanks = "Thank you, received! See you soon.";

// Texts of new shoutouts, posted at a random point near the centre.
const char* const kShoutouts[] = {
    "Anyone driving to the airport around six tomorrow morning?",
    "Need a lift to the city centre, I can share the fuel.",
    "Going to the ski jump on Saturday, two seats wanted.",
    "Looking for a ride to IKEA this afternoon, happy to pay.",
    "Heading to the train station with a big suitcase, who can help?",
    "Anyone going north along the E6 tonight?",
    "Need a ride home from the concert around eleven.",
};
// Texts of comments added to one of the recent shoutouts near the centre.
const char* const kComments[] = {
    "I might be going that way, send me a message.",
    "What time exactly?",
    "I can take you if you're still looking.",
    "Same here, let's share a car!",
    "My car has room for a suitcase too.",
};

// Picks a uniformly random entry; N comes from the array type, so the range 0..N-1 always matches
// the list.
template <std::size_t N>
const char* pick(const char* const (&list)[N], std::mt19937& random) {
    return list[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// Builds the x-www-form-urlencoded body for send: fields are joined by '&', and name and value by
// '='. Letters, digits and "-_.~" stay as they are, and every other byte becomes %XX in upper-case
// hex, so "a b" becomes "a%20b" (a space is never written as '+').
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        for (const std::string* part : {&name, &value}) {
            for (unsigned char c : *part) {
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                    out += static_cast<char>(c);
                } else {
                    out += '%';
                    // High nibble first, then low nibble: byte 0x2F gives "%2F".
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            if (part == &name)
                out += '=';
        }
    }
    return out;
}

// The whole units of a decimal amount as the service stores it ("120.50").
long long wholeUnits(const std::string& amount) {
    // Reads the leading digits and stops at the first other character, so "120.50" gives 120 and
    // "abc" gives 0; it also stops once past one billion, which keeps the number from growing
    // further.
    long long units = 0;
    for (char c : amount) {
        if (c < '0' || c > '9')
            break;
        units = units * 10 + (c - '0');
        if (units > 1'000'000'000)
            break;
    }
    return units;
}

// The rule a demo driver accepts a price by: at least 100 in the Nordic
// crowns, at least 10 in any other currency.
bool acceptable(const std::string& amount, const std::string& currency) {
    // Example: "120.50" NOK gives 120 >= 100 and is accepted; "9.99" EUR gives 9 < 10 and is
    // refused.
    const bool crowns = currency == "NOK" || currency == "SEK" || currency == "DKK";
    return wholeUnits(amount) >= (crowns ? 100 : 10);
}

}  // namespace

struct DemoActivity::Impl {
    Service& service;
    DemoActivityOptions options;
    std::mt19937 random;
    std::int64_t watermark = 0;  // messages up to this one were there before we started
    double centreLat = 0, centreLon = 0;
    std::optional<std::string> centreName;
    bool haveCentre = false;
    std::map<std::int64_t, std::string> keys;  // seeded user -> his key for this run
    // Conversations (driver, writer) waiting for an answer, and since when.
    std::map<std::pair<std::int64_t, std::int64_t>, Clock::time_point> waiting;
    // Conversations whose answer was refused, up to which message: not tried again.
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> givenUp;
    // Set to time_point::max when posting is off, so the check in run never fires.
    Clock::time_point nextPost;

    // Guards only stopping; wake lets stop cut short the 250 ms wait in run.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    // A zero seed draws one from random_device, so runs differ; a fixed seed repeats the same
    // sequence of choices.
    Impl(Service& s, DemoActivityOptions o)
        : service(s), options(o), random(o.randomSeed ? o.randomSeed : std::random_device{}()) {}

    void start() {
        auto c = service.database().acquire();
        {
            // answerMessages ignores messages with an id up to the watermark, so history from
            // before start is never answered; an empty table gives 0.
            auto s = c->prepare("SELECT coalesce(max(id), 0) FROM messages");
            if (s.step())
                watermark = s.integer(0);
        }
        // The centre: the demo account's home, else the middle of the seeded homes.
        {
            auto s = c->prepare(
                "SELECT location_lat, location_lon, location_name FROM users WHERE username = 'demo' "
                "AND location_lat IS NOT NULL AND location_lon IS NOT NULL");
            if (s.step()) {
                centreLat = s.real(0);
                centreLon = s.real(1);
                centreName = s.optText(2);
                haveCentre = true;
            }
        }
        // Without a centre post() does nothing, but answers still run.
        if (!haveCentre) {
            auto s = c->prepare("SELECT avg(location_lat), avg(location_lon), count(*) FROM users u WHERE " SEEDED(
                "u") " AND location_lat IS NOT NULL AND location_lon IS NOT NULL");
            // avg over zero rows is NULL, so the count keeps a NULL from being read as a position.
            if (s.step() && s.integer(2) > 0) {
                centreLat = s.real(0);
                centreLon = s.real(1);
                haveCentre = true;
            }
        }
        scheduleNextPost();
        // The thread is started last, after the centre and the first post time are set, because
        // run reads them without the lock.
        thread = std::thread([this] { run(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            // Set under the mutex so the wait predicate in run cannot miss it between its check
            // and its sleep.
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        // Keys are revoked only after the join, so the keys map no longer changes. All of them are
        // revoked in one write transaction, and any failure is only logged because this runs from
        // the destructor.
        try {
            auto c = service.database().acquire();
            Transaction tx(*c);
            for (const auto& [user, key] : keys) {
                std::string hash = hashAuthKey(key);
                c->prepare("UPDATE auth_keys SET revoked_at = ?1 WHERE key_hash = ?2")
                    .bind(1, static_cast<std::int64_t>(std::time(nullptr)))
                    .bindBlob(2, hash.data(), hash.size())
                    .run();
            }
            tx.commit();
        } catch (const std::exception& e) {
            std::cerr << "demo activity: could not revoke its keys: " << e.what() << std::endl;
        }
    }

    void scheduleNextPost() {
        if (options.postSeconds <= 0) {
            nextPost = Clock::time_point::max();
            return;
        }
        // Exponential waits space the posts like a Poisson process with mean postSeconds (120 s by
        // default); waits under 1 s are raised to 1 s.
        double wait = std::exponential_distribution<double>(1.0 / options.postSeconds)(random);
        wait = std::max(wait, 1.0);
        nextPost = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(wait * 1000));
    }

    void run() {
        std::unique_lock lock(mutex);
        // Each round answers due messages, posts once nextPost has passed, then sleeps up to 250
        // ms; the lock is released during the work so stop can set stopping meanwhile.
        while (!stopping) {
            lock.unlock();
            try {
                answerMessages();
                if (Clock::now() >= nextPost) {
                    post();
                    scheduleNextPost();
                }
            } catch (const std::exception& e) {
                // The service may be busy or its disk full; the neighbourhood
                // simply stays quiet this round.
                std::cerr << "demo activity: " << e.what() << std::endl;
            }
            lock.lock();
            wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; });
        }
    }

    // Makes one key per seeded user per run, stores only its hash in auth_keys and keeps the plain
    // key for send. The returned reference points into a std::map, whose elements stay in place
    // when others are added.
    const std::string& keyFor(std::int64_t userId) {
        auto it = keys.find(userId);
        if (it != keys.end())
            return it->second;
        std::string key = newAuthKey();
        std::string hash = hashAuthKey(key);
        auto c = service.database().acquire();
        c->prepare("INSERT INTO auth_keys (key_hash, user_id, created_at) VALUES (?1, ?2, ?3)")
            .bindBlob(1, hash.data(), hash.size())
            .bind(2, userId)
            .bind(3, static_cast<std::int64_t>(std::time(nullptr)))
            .run();
        return keys.emplace(userId, std::move(key)).first->second;
    }

    // Sends one request as the seeded user; the status of the answer.
    int send(std::int64_t userId, const char* path,
             const std::vector<std::pair<std::string, std::string>>& fields) {
        // The request looks like a signed-in client's form post, so the service applies its normal
        // checks and side effects; only the status code is used.
        HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.contentType = "application/x-www-form-urlencoded";
        request.authorization = "Token token=\"" + keyFor(userId) + "\"";
        request.authorizationSent = true;
        request.body = formEncode(fields);
        request.peer = "demo-activity";
        return service.handle(request).status;
    }

    void answerMessages() {
        struct Pending {
            std::int64_t messageId;
            std::string writerPid;
            std::string kind;
        };
        // Keyed by (driver, writer); rows come in id order and each overwrites the last, so the
        // entry holds the newest unanswered message of that conversation.
        std::map<std::pair<std::int64_t, std::int64_t>, Pending> pending;
        {
            auto c = service.database().acquire();
            // Only messages after the watermark, sent to a seeded driver by someone who is not
            // seeded, and not yet followed by a reply from that driver to that writer.
            auto s = c->prepare(
                "SELECT m.id, m.to_id, m.from_id, f.pid, m.kind FROM messages m "
                "JOIN users d ON d.id = m.to_id JOIN users f ON f.id = m.from_id "
                "WHERE m.id > ?1 AND d.is_driver = 1 AND " SEEDED("d") " AND NOT " SEEDED("f") " "
                "AND NOT EXISTS (SELECT 1 FROM messages r WHERE r.from_id = m.to_id AND r.to_id = m.from_id "
                "AND r.id > m.id) ORDER BY m.id");
            s.bind(1, watermark);
            while (s.step()) {
                pending[{s.integer(1), s.integer(2)}] = Pending{s.integer(0), s.text(3), s.text(4)};
            }
        }
        const auto now = Clock::now();
        // Conversations answered meanwhile (or deleted) wait no more.
        for (auto it = waiting.begin(); it != waiting.end();) {
            // A conversation missing from pending was answered or removed, so its timer is
            // dropped.
            it = pending.count(it->first) ? std::next(it) : waiting.erase(it);
        }
        for (const auto& [pair, message] : pending) {
            auto given = givenUp.find(pair);
            // A refused conversation is tried again only once the writer sends a newer message.
            if (given != givenUp.end() && given->second >= message.messageId)
                continue;
            // emplace keeps an existing entry, so the timer counts from when the conversation was
            // first seen pending; with replySeconds 4, the answer goes out on the first round at
            // least 4 s later.
            const auto since = waiting.emplace(pair, now).first;
            if (now - since->second < std::chrono::duration<double>(options.replySeconds))
                continue;
            // Erased before sending, so a later unanswered message starts a fresh timer.
            waiting.erase(since);
            const auto [driver, writer] = pair;
            std::string text = answerTo(driver, writer, message.kind);
            int status = send(driver, "/v2/messages", {{"ToUserId", message.writerPid}, {"Text", text}});
            // Any status other than 201 marks the conversation as given up at this message id.
            if (status != 201) {
                givenUp[pair] = message.messageId;
                std::cerr << "demo activity: an answer was refused with " << status << std::endl;
            }
        }
    }

    std::string answerTo(std::int64_t driver, std::int64_t writer, const std::string& kind) {
        auto c = service.database().acquire();
        // The newest deal this writer offered this driver that is still in state Offered decides
        // the answer: "OK" or "NO" by acceptable. Without one, the message kind picks the text.
        auto s = c->prepare(
            "SELECT amount, currency FROM deals WHERE from_id = ?1 AND to_id = ?2 AND state = 'Offered' "
            "ORDER BY id DESC LIMIT 1");
        s.bind(1, writer).bind(2, driver);
        if (s.step())
            return acceptable(s.text(0), s.text(1)) ? "OK" : "NO";
        if (kind == "Pay")
            return kThanks;
        return pick(kReplies, random);
    }

    // A random seeded person, or 0 when there is none.
    std::int64_t randomSeededPerson(Connection& c, bool driversOnly) {
        // The SQL text is built from fixed pieces only; the random offset is bound.
        std::string where = std::string("WHERE ") + SEEDED("u") + (driversOnly ? " AND u.is_driver = 1" : "");
        auto count = c.prepare("SELECT count(*) FROM users u " + where);
        // Returns 0 when there is nobody. An offset drawn uniformly from 0..n-1 over rows ordered
        // by id gives each seeded person an equal chance; with n = 5 the offset is 0..4.
        if (!count.step() || count.integer(0) == 0)
            return 0;
        const auto n = count.integer(0);
        auto s = c.prepare("SELECT u.id FROM users u " + where + " ORDER BY u.id LIMIT 1 OFFSET ?1");
        s.bind(1, std::uniform_int_distribution<std::int64_t>(0, n - 1)(random));
        return s.step() ? s.integer(0) : 0;
    }

    void post() {
        if (!haveCentre)
            return;
        std::int64_t poster = 0;
        std::optional<std::string> threadPid;
        {
            auto c = service.database().acquire();
            poster = randomSeededPerson(*c, false);
            if (poster == 0)
                return;
            // Half of the posts try to be comments; if no recent shoutout lies in the box, a new
            // shoutout is posted instead.
            if (std::bernoulli_distribution(0.5)(random)) {
                // A comment on one of the newest shoutouts near the centre, or on a driver's thread.
                const double box = 0.1;  // about 10 km north to south
                auto s = c->prepare(
                    "SELECT pid FROM shoutouts WHERE deleted_at IS NULL AND kind = 'text' "
                    "AND (user_id IS NULL OR user_id <> ?1) AND lat BETWEEN ?2 AND ?3 AND lon BETWEEN ?4 AND ?5 "
                    "ORDER BY id DESC LIMIT 10");
                // A degree of longitude shrinks with cos(latitude): at 60° the cosine is 0.5, so
                // the box spans ±0.2° of longitude. The cosine is floored at 0.1 near the poles.
                const double lonBox = box / std::max(0.1, std::cos(centreLat * M_PI / 180));
                s.bind(1, poster).bind(2, centreLat - box).bind(3, centreLat + box);
                s.bind(4, centreLon - lonBox).bind(5, centreLon + lonBox);
                std::vector<std::string> recent;
                while (s.step())
                    recent.push_back(s.text(0));
                if (!recent.empty()) {
                    threadPid = recent[std::uniform_int_distribution<std::size_t>(0, recent.size() - 1)(random)];
                }
            }
        }
        int status = 0;
        if (threadPid) {
            status = send(poster, "/v2/comments", {{"ThreadPid", *threadPid}, {"Message", pick(kComments, random)}});
        } else {
            // A point spread evenly over the disc around the centre.
            const double r = options.postRadiusKm * std::sqrt(std::uniform_real_distribution<double>(0, 1)(random));
            const double bearing = std::uniform_real_distribution<double>(0, 2 * M_PI)(random);
            const double lat = centreLat + r * std::cos(bearing) / 111.32;
            const double lon =
                centreLon + r * std::sin(bearing) / (111.32 * std::max(0.1, std::cos(centreLat * M_PI / 180)));
            std::vector<std::pair<std::string, std::string>> fields = {
                {"Description", pick(kShoutouts, random)},
                {"LocationLat", std::to_string(lat)},
                {"LocationLon", std::to_string(lon)},
            };
            // LocationName is sent only when the demo account's home had a non-empty name.
            if (centreName && !centreName->empty())
                fields.emplace_back("LocationName", *centreName);
            status = send(poster, "/v2/shoutouts", fields);
        }
        // Refusals are only logged; nothing is retried for this post.
        if (status != 201)
            std::cerr << "demo activity: a post was refused with " << status << std::endl;
    }
};

// Construction starts the thread at once; destruction stops it and revokes the keys.
DemoActivity::DemoActivity(Service& service, DemoActivityOptions options)
    : impl_(std::make_unique<Impl>(service, options)) {
    impl_->start();
}

DemoActivity::~DemoActivity() {
    impl_->stop();
}

}  // namespace ridenear::service
