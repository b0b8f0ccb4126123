#pragma once

#include <functional>

#include "base/Cancellable.h"

namespace ridenear::app {

// Work the app does off the main loop that is neither picture work nor an
// exchange with the service (the typing of a text letter by letter): it
// runs on a worker thread of its own and hands its results to the main
// loop itself.
class BackgroundWork {
  public:
    BackgroundWork() = delete;

    // Starts `work` on a worker thread with the flag that the returned
    // handle raises when it is cancelled or dropped; the work checks it
    // between its steps. Cancelling waits for the worker to end, so the
    // work must stop soon after the flag went up. A detached handle lets
    // the work run to its end on its own.
    [[nodiscard]] static base::Cancellable run(std::function<void(const base::CancellationFlag&)> work);
};

}  // namespace ridenear::app
