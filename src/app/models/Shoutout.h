#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"
#include "app/models/NearbyEntity.h"
#include "app/models/Person.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// The details of an advert shown in the nearby list.
class Ad : public MappedModel<Ad> {
  public:
    static const base::JsonMapping<Ad>& jsonMapping();

    const std::optional<std::string>& pictureUrl() const { return pictureUrl_; }
    void setPictureUrl(std::optional<std::string> v) { pictureUrl_ = std::move(v); }
    // Where the advert leads when tapped.
    const std::optional<std::string>& navigationUrl() const { return navigationUrl_; }
    void setNavigationUrl(std::optional<std::string> v) { navigationUrl_ = std::move(v); }

  private:
    std::optional<std::string> pictureUrl_;
    std::optional<std::string> navigationUrl_;
};

// A posted ride request with a place, or an advert travelling as one.
class Shoutout : public MappedModel<Shoutout>, public NearbyEntity {
  public:
    // The plain shoutout: every key but the advert details.
    static const base::JsonMapping<Shoutout>& jsonMapping();
    // A shoutout with its advert details under "Details".
    static const base::JsonMapping<Shoutout>& advertMapping();
    // Per JSON object: the advert mapping when "ShoutoutType" is "picture"
    // in any case, the plain one otherwise.
    static const base::DynamicMapping<Shoutout>& dynamicMapping();
    // The form fields of a new shoutout: Description, LocationName,
    // LocationLat, LocationLon.
    static const base::JsonMapping<Shoutout>& requestMapping();

    const std::optional<std::string>& pid() const override { return pid_; }
    void setPid(std::optional<std::string> v) override { pid_ = std::move(v); }
    const std::optional<std::string>& description() const { return description_; }
    void setDescription(std::optional<std::string> v) { description_ = std::move(v); }
    const std::optional<std::string>& locationName() const { return locationName_; }
    void setLocationName(std::optional<std::string> v) { locationName_ = std::move(v); }
    double locationLat() const { return locationLat_; }
    void setLocationLat(double v) { locationLat_ = v; }
    double locationLon() const { return locationLon_; }
    void setLocationLon(double v) { locationLon_ = v; }
    const std::optional<base::WallTime>& createdAt() const { return createdAt_; }
    void setCreatedAt(std::optional<base::WallTime> v) { createdAt_ = std::move(v); }
    // Kilometres from the searched position, as the service reports it.
    double distance() const { return distance_; }
    void setDistance(double v) { distance_ = v; }
    // The author.
    const std::optional<Person>& user() const { return user_; }
    void setUser(std::optional<Person> v) { user_ = std::move(v); }
    std::int32_t numComments() const override { return numComments_; }
    void setNumComments(std::int32_t v) override { numComments_ = v; }
    const std::optional<std::string>& shoutoutType() const { return shoutoutType_; }
    void setShoutoutType(std::optional<std::string> v) { shoutoutType_ = std::move(v); }
    // Present only for adverts.
    const std::optional<Ad>& ad() const { return ad_; }
    void setAd(std::optional<Ad> v) { ad_ = std::move(v); }

    float getDistance() const override { return static_cast<float>(distance_); }
    const Person* getPerson() const override { return user_ ? &*user_ : nullptr; }
    const std::optional<std::string>& getText() const override { return description_; }
    // An advert is a shoutout that came with advert details, whatever its type says.
    bool isAd() const { return ad_.has_value(); }

  private:
    std::optional<std::string> pid_;
    std::optional<std::string> description_;
    std::optional<std::string> locationName_;
    double locationLat_ = 0.0;
    double locationLon_ = 0.0;
    std::optional<base::WallTime> createdAt_;
    double distance_ = 0.0;
    std::optional<Person> user_;
    std::int32_t numComments_ = 0;
    std::optional<std::string> shoutoutType_;
    std::optional<Ad> ad_;
};

}  // namespace ridenear::app
