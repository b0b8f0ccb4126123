#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ridenear::app {

class Person;

// An item of the nearby list: a driver or a shoutout.
class NearbyEntity {
  public:
    virtual ~NearbyEntity() = default;
    // Distance from the searched position, in kilometres.
    virtual float getDistance() const = 0;
    // The person behind the item; null when there is none.
    virtual const Person* getPerson() const = 0;
    virtual const std::optional<std::string>& getText() const = 0;
    // Comments in the item's thread.
    virtual std::int32_t numComments() const = 0;
    virtual void setNumComments(std::int32_t count) = 0;
    virtual const std::optional<std::string>& pid() const = 0;
    virtual void setPid(std::optional<std::string> pid) = 0;

  protected:
    NearbyEntity() = default;
    NearbyEntity(const NearbyEntity&) = default;
    NearbyEntity(NearbyEntity&&) = default;
    NearbyEntity& operator=(const NearbyEntity&) = default;
    NearbyEntity& operator=(NearbyEntity&&) = default;
};

}  // namespace ridenear::app
