#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/RunLoop.h"
#include "service/storage/Postgres.h"

namespace ridenear::service::storage {

// Messages between service instances through PostgreSQL's LISTEN/NOTIFY:
// a payload published on a channel reaches every instance listening on it
// (this one too). One connection of its own, whose socket the run loop
// watches, so notifications are delivered on the loop as they come. Made,
// used and destroyed on the loop's thread.
class PgNotifier {
  public:
    using Handler = std::function<void(const std::string& payload)>;

    // `connection`: a postgresql:// URI. Throws PgError.
    PgNotifier(const std::string& connection, base::RunLoop& loop);
    ~PgNotifier();
    PgNotifier(const PgNotifier&) = delete;
    PgNotifier& operator=(const PgNotifier&) = delete;

    // Sends `payload` (under 8000 bytes) to the listeners of `channel`, at
    // once. Throws PgError.
    void publish(const std::string& channel, const std::string& payload);
    // From now on, `handler` runs on the loop with each payload published on
    // `channel` (one handler per channel; a second replaces the first).
    void listen(const std::string& channel, Handler handler);
    void unlisten(const std::string& channel);
    // Runs on the loop when the connection is lost; nothing is delivered
    // afterwards.
    void setOnLost(std::function<void(const std::string& why)> onLost) { onLost_ = std::move(onLost); }

  private:
    void onReadable();
    // Delivers what libpq has read already (statements read the
    // notifications that came before their answers).
    void deliver();
    void lost(const std::string& why);

    base::RunLoop& loop_;
    std::unique_ptr<PgConnection> c_;
    base::FdWatch watch_;
    std::map<std::string, Handler> handlers_;
    std::function<void(const std::string&)> onLost_;
    // Cleared when the notifier goes, for deliveries posted to the loop.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ridenear::service::storage
