#pragma once

#include <memory>

#include "base/Cancellable.h"

namespace ridenear::app {

class ApiRequest;

// The handle of one version 1 call: a base::Cancellable (destroying or
// cancelling it cancels the request, whose result callback then never runs;
// `detach()` lets the call run to its end) that also shows the request's
// state (`handle->isRunning()`). It may be moved into a plain
// base::Cancellable where only the cancelling matters.
class [[nodiscard]] ApiRequestHandle : public base::Cancellable {
  public:
    ApiRequestHandle() = default;
    explicit ApiRequestHandle(std::shared_ptr<ApiRequest> request);

    // The request; none for a default-made handle. Include
    // app/api/v1/ApiRequest.h to use it.
    const std::shared_ptr<ApiRequest>& request() const { return request_; }
    ApiRequest* operator->() const { return request_.get(); }

  private:
    std::shared_ptr<ApiRequest> request_;
};

}  // namespace ridenear::app
