#include "service/v2/Resources.h"

#include "service/Crypto.h"

namespace ridenear::service {

// ---- Comments ----------------------------------------------------------------------

json::object ApiV2::Impl::commentJson(Call& call, const Statement& s) {
    json::object o;
    o["Pid"] = s.text(0);
    o["ThreadPid"] = s.text(1);
    o["Message"] = s.text(2);
    o["CreatedAt"] = formatUtc(s.integer(3));
    o["User"] = person(call, s.integer(4));
    return o;
}

ApiV2::Impl::Thread ApiV2::Impl::thread(Call& call, const std::string& threadPid) {
    Thread t;
    auto s = call.c.prepare("SELECT id, deleted_at FROM shoutouts WHERE pid = ?1");
    s.bind(1, threadPid);
    if (s.step()) {
        if (!s.isNull(1))
            refuse(410, v2codes::kGone, "This shoutout has been deleted.");
        t.shoutoutId = s.integer(0);
        return t;
    }
    s.reset();
    t.userId = userIdByPid(call, threadPid);
    if (!t.userId)
        refuse(404, v2codes::kNotFound, "There is no such shoutout or user.");
    // A user's thread is open to those who may see his profile.
    json::value who = person(call, *t.userId);
    if (!who.is_object() || !who.as_object().contains("CreatedAt"))
        refuse(403, v2codes::kForbidden, "This profile is not visible to you.");
    return t;
}

void ApiV2::Impl::countComment(Call& call, const Thread& t, int delta) {
    if (t.shoutoutId) {
        call.c.prepare("UPDATE shoutouts SET num_comments = MAX(0, num_comments + ?1) WHERE id = ?2")
            .bind(1, delta)
            .bind(2, *t.shoutoutId)
            .run();
    } else if (t.userId) {
        call.c.prepare("UPDATE users SET num_comments = MAX(0, num_comments + ?1) WHERE id = ?2")
            .bind(1, delta)
            .bind(2, *t.userId)
            .run();
    }
}

json::value ApiV2::Impl::comments(Call& call) {
    const auto& p = call.path;
    constexpr const char* kSelect = "SELECT pid, thread_pid, message, created_at, user_id, id FROM comments ";
    if (p.size() == 1) {
        allow(call, {"POST"});
        signedIn(call);
        std::string threadPid = trim(field(call.form, "ThreadPid"));
        std::string message = text(call.form, "Message", 2000);
        Transaction tx(call.c);
        Thread t = thread(call, threadPid);
        std::string pid = randomHex(8);
        call.c
            .prepare(
                "INSERT INTO comments (pid, thread_pid, user_id, message, created_at) VALUES (?1, ?2, ?3, "
                "?4, ?5)")
            .bind(1, pid)
            .bind(2, threadPid)
            .bind(3, call.caller->id)
            .bind(4, message)
            .bind(5, call.now)
            .run();
        countComment(call, t, +1);
        tx.commit();
        {
            // The thread's owner and everyone who wrote in it hear of it.
            std::set<std::int64_t> to;
            if (t.userId) {
                to.insert(*t.userId);
            } else {
                auto owner = call.c.prepare("SELECT user_id FROM shoutouts WHERE id = ?1");
                owner.bind(1, *t.shoutoutId);
                if (owner.step() && !owner.isNull(0))
                    to.insert(owner.integer(0));
            }
            auto writers = call.c.prepare("SELECT DISTINCT user_id FROM comments WHERE thread_pid = ?1");
            writers.bind(1, threadPid);
            while (writers.step())
                to.insert(writers.integer(0));
            writers.reset();
            to.erase(call.caller->id);
            std::string ref = (t.userId ? "user/" : "shoutout/") + threadPid;
            std::string alert = shortened(username(call, call.caller->id) + ": " + message);
            for (auto id : to)
                call.pushes.push_back({id, "Comment", ref, alert});
        }
        call.wrote = true;
        call.status = 201;
        auto s = call.c.prepare(std::string(kSelect) + "WHERE pid = ?1");
        s.bind(1, pid);
        s.step();
        return commentJson(call, s);
    }
    if (p.size() == 3 && p[1] == "forthread") {
        allow(call, {"GET", "HEAD"});
        Transaction read(call.c, Transaction::Read);
        thread(call, p[2]);
        json::array out;
        // Newest first, as the app shows them from the bottom up: a long
        // thread answers with its newest 500.
        auto s = call.c.prepare(std::string(kSelect) + "WHERE thread_pid = ?1 ORDER BY id DESC LIMIT 500");
        s.bind(1, p[2]);
        while (s.step())
            out.push_back(commentJson(call, s));
        s.reset();
        read.commit();
        return out;
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    signedIn(call);
    Transaction tx(call.c);
    auto s = call.c.prepare("SELECT id, user_id, thread_pid FROM comments WHERE pid = ?1");
    s.bind(1, p[1]);
    if (!s.step())
        refuse(404, v2codes::kNotFound, "This comment does not exist.");
    std::int64_t id = s.integer(0);
    std::int64_t author = s.integer(1);
    std::string threadPid = s.text(2);
    s.reset();
    if (author != call.caller->id)
        refuse(403, v2codes::kForbidden, "Only the author can delete a comment.");
    call.c.prepare("DELETE FROM comments WHERE id = ?1").bind(1, id).run();
    Thread t;
    auto so = call.c.prepare("SELECT id FROM shoutouts WHERE pid = ?1");
    so.bind(1, threadPid);
    if (so.step())
        t.shoutoutId = so.integer(0);
    else
        t.userId = userIdByPid(call, threadPid);
    so.reset();
    countComment(call, t, -1);
    tx.commit();
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

void ApiV2::Impl::addComments() {
    routes["comments"] = [](Impl& api, Call& call) { return api.comments(call); };
}

}  // namespace ridenear::service
