/*
 * The version 2 comments resource: POST /comments writes a comment into a thread, GET
 * /comments/forthread/PID lists a thread, and DELETE /comments/PID removes one. A thread PID names
 * either a shoutout or a user; thread() resolves it, checks that it may be used, and returns a
 * CommentThread with shoutoutId or userId set. Writes set call.wrote and queue notifications on
 * call.pushes, which the dispatcher sends after the answer is built.
 */
#include "service/v2/Resources.h"

#include "service/Crypto.h"

namespace ridenear::service {

// ---- Comments ----------------------------------------------------------------------

json::object ApiV2::Impl::commentJson(Call& call, const storage::Comment& comment) {
    json::object o;
    o["Pid"] = comment.pid;
    o["ThreadPid"] = comment.threadPid;
    o["Message"] = comment.message;
    o["CreatedAt"] = formatUtc(comment.createdAt);
    o["User"] = person(call, comment.userId);
    return o;
}

storage::CommentThread ApiV2::Impl::thread(Call& call, const std::string& threadPid) {
    storage::CommentThread t;
    // Shoutouts are tried first, so a PID that matched both a shoutout and a user would be taken
    // as the shoutout.
    if (auto shoutout = call.work.shoutouts().byPid(threadPid)) {
        if (shoutout->deletedAt)
            refuse(410, v2codes::kGone, "This shoutout has been deleted.");
        t.shoutoutId = shoutout->id;
        return t;
    }
    t.userId = userIdByPid(call, threadPid);
    if (!t.userId)
        refuse(404, v2codes::kNotFound, "There is no such shoutout or user.");
    // A user's thread is open to those who may see his profile.
    json::value who = person(call, *t.userId);
    // Visibility is judged from the person JSON: a value that is not an object, or has no
    // CreatedAt, is taken as hidden from this caller.
    if (!who.is_object() || !who.as_object().contains("CreatedAt"))
        refuse(403, v2codes::kForbidden, "This profile is not visible to you.");
    return t;
}

json::value ApiV2::Impl::comments(Call& call) {
    const auto& p = call.path;
    if (p.size() == 1) {
        allow(call, {"POST"});
        signedIn(call);
        std::string threadPid = trim(field(call.form, "ThreadPid"));
        std::string message = text(call.form, "Message", 2000);
        auto tx = call.work.transaction(storage::Access::Write);
        // Resolved inside the write transaction, so the thread checks and the insert see the same
        // state.
        storage::CommentThread t = thread(call, threadPid);
        std::string pid = randomHex(8);
        call.work.comments().add(pid, t, threadPid, call.caller->id, message, call.now);
        tx->commit();
        {
            // The thread's owner and everyone who wrote in it hear of it.
            std::set<std::int64_t> to;
            std::optional<std::int64_t> owner = t.userId;
            if (t.shoutoutId) {
                if (auto shoutout = call.work.shoutouts().byId(*t.shoutoutId))
                    owner = shoutout->userId;
            }
            if (owner)
                to.insert(*owner);
            // Writers are read after the commit, so they include the caller; the set removes
            // duplicates and the erase below drops the caller.
            for (std::int64_t writer : call.work.comments().writers(threadPid))
                to.insert(writer);
            to.erase(call.caller->id);
            // For a user thread with PID P the reference is "user/P"; for a shoutout thread it is
            // "shoutout/P".
            std::string ref = (t.userId ? "user/" : "shoutout/") + threadPid;
            std::string alert = shortened(username(call, call.caller->id) + ": " + message);
            for (auto id : to)
                call.pushes.push_back({id, "Comment", ref, alert});
        }
        call.wrote = true;
        call.status = 201;
        // Read back after the commit; the dereference relies on the row just written.
        return commentJson(call, *call.work.comments().byPid(pid));
    }
    if (p.size() == 3 && p[1] == "forthread") {
        allow(call, {"GET", "HEAD"});
        auto read = call.work.transaction(storage::Access::Read);
        // Called only for its checks, so a deleted shoutout answers 410 and a hidden profile 403
        // before anything is listed.
        thread(call, p[2]);
        json::array out;
        // Newest first, as the app shows them from the bottom up: a long
        // thread answers with its newest 500.
        for (const auto& comment : call.work.comments().forThread(p[2], 500))
            out.push_back(commentJson(call, comment));
        read->commit();
        return out;
    }
    if (p.size() != 2)
        refuse(404, v2codes::kNotFound, "There is nothing at this address.");
    allow(call, {"DELETE"});
    signedIn(call);
    auto tx = call.work.transaction(storage::Access::Write);
    auto comment = call.work.comments().byPid(p[1]);
    if (!comment)
        refuse(404, v2codes::kNotFound, "This comment does not exist.");
    // Only the author may delete; the owner of the thread gets 403 like anyone else.
    if (comment->userId != call.caller->id)
        refuse(403, v2codes::kForbidden, "Only the author can delete a comment.");
    // The thread it counts on (a deleted shoutout's too).
    storage::CommentThread t;
    // byPid is not filtered on deletion here, so a comment under a deleted shoutout can still be
    // removed against that shoutout.
    if (auto shoutout = call.work.shoutouts().byPid(comment->threadPid))
        t.shoutoutId = shoutout->id;
    else
        t.userId = userIdByPid(call, comment->threadPid);
    call.work.comments().remove(*comment, t);
    tx->commit();
    call.wrote = true;
    call.status = 204;
    return nullptr;
}

void ApiV2::Impl::addComments() {
    routes["comments"] = [](Impl& api, Call& call) { return api.comments(call); };
}

}  // namespace ridenear::service
