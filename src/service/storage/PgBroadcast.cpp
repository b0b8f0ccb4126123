/*
 * Carries messages between processes through PostgreSQL LISTEN/NOTIFY on one channel. Publishing
 * runs on the caller's thread over its own connection. A thread started by the constructor polls a
 * wake pipe and the listening socket, and hands each payload to the handler set by listen. A byte
 * on the pipe stops that thread.
 */
#include "service/storage/PgBroadcast.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "service/storage/Postgres.h"

namespace ridenear::service::storage {

PgBroadcast::PgBroadcast(const std::string& connection, std::string channel)
    : connection_(connection), channel_(std::move(channel)) {
    publisher_ = std::make_unique<PgConnection>(connection_);
    listener_ = connectListener();
    // The pipe must exist before the thread starts, since run polls its read end from its first
    // pass.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    thread_ = std::thread([this] { run(); });
}

PgBroadcast::~PgBroadcast() {
    // Any readable byte on the pipe makes run return, so the join below does not wait for a
    // notification to arrive.
    char stop = 1;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::unique_ptr<PgConnection> PgBroadcast::connectListener() {
    auto c = std::make_unique<PgConnection>(connection_);
    char* quoted = PQescapeIdentifier(c->raw(), channel_.data(), channel_.size());
    if (!quoted)
        throw PgError("postgresql: bad channel name");
    std::string sql = std::string("LISTEN ") + quoted;
    PQfreemem(quoted);
    c->execScript(sql.c_str());
    return c;
}

void PgBroadcast::publish(const std::string& message) {
    std::lock_guard lock(publishMutex_);
    // A connection that cannot be reused is replaced before sending, so one broken connection does
    // not make every later publish fail.
    if (!publisher_ || !publisher_->reusable())
        publisher_ = std::make_unique<PgConnection>(connection_);
    publisher_->exec("SELECT pg_notify($1, $2)", {channel_, message});
}

void PgBroadcast::listen(std::function<void(const std::string&)> heard) {
    // Waits for a call of the handler before to end.
    std::lock_guard lock(heardMutex_);
    heard_ = std::move(heard);
}

void PgBroadcast::run() {
    for (;;) {
        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_ ? listener_->socket() : -1, POLLIN, 0}};
        // Without a connection, a second goes by before the next try.
        int ready = ::poll(fds, 2, listener_ ? -1 : 1000);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents)
            return;  // stopped
        if (!listener_) {
            try {
                listener_ = connectListener();
            } catch (const PgError&) {
            }
            continue;
        }
        if (!fds[1].revents)
            continue;
        // A failed read or a bad status drops the listener; the next pass then polls with a
        // one-second timeout and tries to reconnect.
        if (!PQconsumeInput(listener_->raw()) || PQstatus(listener_->raw()) != CONNECTION_OK) {
            listener_.reset();
            continue;
        }
        while (PGnotify* n = PQnotifies(listener_->raw())) {
            std::string message = n->extra;
            PQfreemem(n);
            std::lock_guard lock(heardMutex_);
            if (heard_)
                heard_(message);
        }
    }
}

}  // namespace ridenear::service::storage
