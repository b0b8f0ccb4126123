#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/storage/Storage.h"

namespace ridenear::service::storage {

class PgConnection;

// Messages between the service instances that share a PostgreSQL
// database, through LISTEN/NOTIFY on one channel: a connection for
// publishing (one NOTIFY per message, in its own transaction, so equal
// messages are not folded into one) and a listening connection served by a
// thread of its own. PostgreSQL delivers each notification once to every
// listening session, in the order of the commits, so one instance's
// messages arrive in the order it published them. A message is at most
// 7999 bytes (PostgreSQL's limit). Should the listening connection be
// lost, the thread connects again each second; what was published
// meanwhile is not heard.
class PgBroadcast : public Broadcast {
  public:
    // `connection`: a postgresql:// URI. Throws PgError when it cannot
    // connect.
    explicit PgBroadcast(const std::string& connection, std::string channel = "ridenear_broadcast");
    ~PgBroadcast() override;
    PgBroadcast(const PgBroadcast&) = delete;
    PgBroadcast& operator=(const PgBroadcast&) = delete;

    void publish(const std::string& message) override;
    void listen(std::function<void(const std::string&)> heard) override;

  private:
    void run();
    std::unique_ptr<PgConnection> connectListener();

    const std::string connection_;
    const std::string channel_;
    std::mutex publishMutex_;  // guards publisher_
    std::unique_ptr<PgConnection> publisher_;
    std::mutex heardMutex_;  // held while `heard_` runs or changes
    std::function<void(const std::string&)> heard_;
    std::unique_ptr<PgConnection> listener_;  // the thread's
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace ridenear::service::storage
