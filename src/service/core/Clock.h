#pragma once

#include <atomic>
#include <cstdint>

namespace ridenear::service::core {

// The system clock in whole seconds since 1970.
std::int64_t systemSeconds();

// The service's clock: the system clock, moved forward only through the
// test clock address (which exists only when the service is run for tests).
class Clock {
  public:
    std::int64_t now() const { return systemSeconds() + offset_.load(); }
    void advance(std::int64_t seconds) { offset_ += seconds; }

  private:
    std::atomic<std::int64_t> offset_{0};
};

// Counts the writes made through this process, so that an answer kept for
// callers asking the same question never outlives a change.
class Changes {
  public:
    std::uint64_t current() const { return generation_.load(); }
    void bump() { ++generation_; }

  private:
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace ridenear::service::core
