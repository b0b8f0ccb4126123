#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/NearbyEntity.h"
#include "app/models/Person.h"
#include "app/models/Shoutout.h"
#include "base/Cancellable.h"

namespace ridenear::app {

class ApiService;
class ApiV2Service;
class PendingDataRequest;

// One item of the nearby list: a driver (Person) or a shoutout or advert
// (Shoutout).
using NearbyItem = std::shared_ptr<NearbyEntity>;

// Receives the joined answer of a refresh.
class PendingDataRequestDelegate {
  public:
    virtual ~PendingDataRequestDelegate() = default;
    // `items` (drivers, then shoutouts and adverts, by distance) and the
    // number of drivers among them on success; none and 0 on failure.
    virtual void didFinishDataRequest(PendingDataRequest& request, bool success,
                                      std::optional<std::vector<NearbyItem>> items, std::uint64_t numDrivers,
                                      float lat, float lon) = 0;
    // The service no longer takes the session key.
    virtual void didReceiveAuthenticationError(PendingDataRequest& request) = 0;
};

// One refresh of the nearby list for one position: the drivers around it
// (version 1) and the shoutouts and adverts around it (version 2) are asked
// for together and handed on joined, once both have answered. Either half
// failing fails the whole.
//
// The request is owned by whoever queued it and holds the handles of its
// two exchanges. Dropping it ends it: both exchanges are cancelled and no
// answer reaches the delegate any more. The delegate is held
// weakly. Main loop only.
class PendingDataRequest : public std::enable_shared_from_this<PendingDataRequest> {
  public:
    // The radius of both searches (the service's unit).
    static constexpr std::int32_t kSearchRadius = 50;

    // All three are required.
    static std::shared_ptr<PendingDataRequest> create(std::shared_ptr<ApiService> api,
                                                      std::shared_ptr<ApiV2Service> apiV2,
                                                      std::weak_ptr<PendingDataRequestDelegate> delegate);
    ~PendingDataRequest();
    PendingDataRequest(const PendingDataRequest&) = delete;
    PendingDataRequest& operator=(const PendingDataRequest&) = delete;

    // Starts both searches at once.
    void runForLat(float lat, float lon);
    // Both halves have answered or failed.
    bool areRequestsFinished() const;
    // Called once both halves are in: hands the joined list (or the
    // failure) to the delegate.
    void combineDataAndRefreshForLat(double lat, double lon);

    // Ends the request at once: what can be cancelled is, and nothing
    // reaches the delegate any more. Dropping the request does the same.
    void cancel();
    bool isCancelled() const { return _cancelled; }

    struct Passkey {
      private:
        friend class PendingDataRequest;
        Passkey() = default;
    };
    PendingDataRequest(Passkey, std::shared_ptr<ApiService> api, std::shared_ptr<ApiV2Service> apiV2,
                       std::weak_ptr<PendingDataRequestDelegate> delegate);

  private:
    void getDriversForLat(float lat, float lon);
    void getShoutoutsForLat(float lat, float lon);
    void finishIfBothAnswered();

    std::shared_ptr<ApiService> _api;
    std::shared_ptr<ApiV2Service> _apiV2;
    std::optional<std::vector<Person>> _pendingDriverList;
    std::optional<std::vector<Shoutout>> _pendingShoutoutList;
    bool _pendingDriverListFailed = false;
    bool _pendingShoutoutListFailed = false;
    std::weak_ptr<PendingDataRequestDelegate> _delegate;
    // The position the request runs for.
    float _lat = 0;
    float _lon = 0;
    bool _combined = false;
    bool _cancelled = false;
    // The handles of the two exchanges.
    std::vector<base::Cancellable> _exchanges;
};

}  // namespace ridenear::app
