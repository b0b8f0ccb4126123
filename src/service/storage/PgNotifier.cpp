/*
 * Delivers PostgreSQL notifications on a run loop, over one connection that both sends NOTIFY and
 * LISTENs. The loop's watch on the socket calls onReadable, which reads input and hands each
 * pending notification to its channel's handler; a lost connection cancels the watch and is
 * reported to onLost_. The shared alive_ flag tells posted tasks and running handlers that the
 * notifier was destroyed.
 */
#include "service/storage/PgNotifier.h"

#include <libpq-fe.h>

namespace ridenear::service::storage {

namespace {

// A channel name as an SQL identifier (LISTEN takes no parameters).
std::string quotedChannel(PgConnection& c, const std::string& channel) {
    char* quoted = PQescapeIdentifier(c.raw(), channel.data(), channel.size());
    if (!quoted)
        throw PgError(std::string("postgresql: bad channel name: ") + PQerrorMessage(c.raw()));
    std::string out(quoted);
    PQfreemem(quoted);
    return out;
}

}  // namespace

PgNotifier::PgNotifier(const std::string& connection, base::RunLoop& loop)
    : loop_(loop), c_(std::make_unique<PgConnection>(connection)) {
    watch_ = loop_.watchFd(c_->socket(), base::kFdRead, [this](unsigned) { onReadable(); });
}

PgNotifier::~PgNotifier() {
    *alive_ = false;
    watch_.cancel();
}

void PgNotifier::publish(const std::string& channel, const std::string& payload) {
    c_->exec("SELECT pg_notify($1, $2)", {channel, payload});
    // Our own notification (and others) may have been read with the answer.
    loop_.post([this, alive = alive_] {
        if (*alive)
            deliver();
    });
}

void PgNotifier::listen(const std::string& channel, Handler handler) {
    std::string sql = "LISTEN " + quotedChannel(*c_, channel);
    c_->execScript(sql.c_str());
    handlers_[channel] = std::move(handler);
    loop_.post([this, alive = alive_] {
        if (*alive)
            deliver();
    });
}

void PgNotifier::unlisten(const std::string& channel) {
    std::string sql = "UNLISTEN " + quotedChannel(*c_, channel);
    c_->execScript(sql.c_str());
    handlers_.erase(channel);
}

void PgNotifier::onReadable() {
    if (!PQconsumeInput(c_->raw()) || PQstatus(c_->raw()) != CONNECTION_OK) {
        lost(PQerrorMessage(c_->raw()));
        return;
    }
    deliver();
}

void PgNotifier::deliver() {
    while (PGnotify* n = PQnotifies(c_->raw())) {
        std::string channel = n->relname;
        std::string payload = n->extra;
        PQfreemem(n);
        auto it = handlers_.find(channel);
        if (it == handlers_.end())
            continue;
        // The handler may unlisten, or destroy the notifier.
        Handler handler = it->second;
        auto alive = alive_;
        handler(payload);
        if (!*alive)
            return;
    }
}

void PgNotifier::lost(const std::string& why) {
    watch_.cancel();
    std::string message = why;
    // Trailing newlines and spaces of libpq's error text are removed before it goes into the
    // report.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (onLost_)
        onLost_("postgresql: the notification connection was lost: " + message);
}

}  // namespace ridenear::service::storage
