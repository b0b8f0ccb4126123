#pragma once

#include <cstdint>
#include <memory>

namespace ridenear::service {

class Service;

struct DemoActivityOptions {
    // How long a demo driver "thinks" before he answers a message.
    double replySeconds = 4;
    // The mean time between two posts (a shoutout or a comment) of the demo
    // neighbourhood; 0: no posts, answers only.
    double postSeconds = 120;
    // Shoutouts are posted within this distance of the neighbourhood's centre.
    double postRadiusKm = 2;
    std::uint32_t randomSeed = 0;  // 0: a different neighbourhood life every run
};

// Brings the seeded neighbourhood to life for someone trying the app alone:
// seeded drivers answer messages after a short pause (a price offer with OK
// or NO by a simple rule), and now and then a seeded person posts a
// shoutout near the neighbourhood's centre or comments on one. Seeded people
// are the ones nobody can sign in as (no password and no social account);
// real accounts are never spoken for.
//
// Everything goes through the service's own requests with a key of the
// seeded person's, so pushes, the inbox, counts and rules behave exactly as
// when real people write. Runs on a thread of its own from construction
// until destruction; the keys it made are revoked when it stops.
class DemoActivity {
  public:
    DemoActivity(Service& service, DemoActivityOptions options);
    ~DemoActivity();
    DemoActivity(const DemoActivity&) = delete;
    DemoActivity& operator=(const DemoActivity&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ridenear::service
