/*
 * Maps shoutouts and their adverts to and from the service's JSON. A plain shoutout and an advert
 * share one key list; the advert table adds a "Details" object read as an ad. The dynamic mapping
 * picks between the two tables per object when reading and per record when writing. The request
 * table holds only the four keys a new shoutout sends.
 */
#include "app/models/Shoutout.h"

#include "app/models/DateTransformer.h"
#include "app/models/ModelMapping.h"
#include "app/models/ModelText.h"

namespace ridenear::app {

// fromJson, updateFromJson and toJson of the records defined here.
template class MappedModel<Ad>;
template class MappedModel<Shoutout>;

const base::JsonMapping<Ad>& Ad::jsonMapping() {
    static const base::JsonMapping<Ad> mapping = base::JsonMapping<Ad>()
                                                     .field("PictureUrl", &Ad::pictureUrl_)
                                                     .field("NavigationUrl", &Ad::navigationUrl_);
    return mapping;
}

const base::JsonMapping<Shoutout>& Shoutout::jsonMapping() {
    static const base::JsonMapping<Shoutout> mapping =
        base::JsonMapping<Shoutout>()
            .field("Pid", &Shoutout::pid_)
            .field("Description", &Shoutout::description_)
            .field("LocationName", &Shoutout::locationName_)
            .field("LocationLat", &Shoutout::locationLat_, base::nullAs(0.0))
            .field("LocationLon", &Shoutout::locationLon_, base::nullAs(0.0))
            .field("CreatedAt", &Shoutout::createdAt_, DataParser::dateTransformer())
            .field("Distance", &Shoutout::distance_, base::nullAs(0.0))
            .field("NumComments", &Shoutout::numComments_, base::nullAs(0))
            .field("ShoutoutType", &Shoutout::shoutoutType_)
            .field("User", &Shoutout::user_, base::nested(Person::nestedMapping()));
    return mapping;
}

// A copy of the plain table plus "Details", so an advert carries every shoutout key as well as its
// picture and link.
const base::JsonMapping<Shoutout>& Shoutout::advertMapping() {
    static const base::JsonMapping<Shoutout> mapping =
        base::JsonMapping<Shoutout>(jsonMapping())
            .field("Details", &Shoutout::ad_, base::nested(Ad::jsonMapping()));
    return mapping;
}

const base::DynamicMapping<Shoutout>& Shoutout::dynamicMapping() {
    static const base::DynamicMapping<Shoutout> mapping(
        [](const boost::json::object& o) -> const base::JsonMapping<Shoutout>& {
            // A missing or non-string "ShoutoutType" reads as a plain shoutout; the match ignores
            // ASCII case, so "Picture" and "PICTURE" both choose the advert table.
            const auto* type = o.if_contains("ShoutoutType");
            if (type != nullptr && type->is_string() &&
                equalsIgnoringAsciiCase(std::string_view(type->get_string()), "picture")) {
                return advertMapping();
            }
            return jsonMapping();
        },
        [](const Shoutout& s) -> const base::JsonMapping<Shoutout>& {
            // Writing goes by the record's isAd, not by its stored type text.
            return s.isAd() ? advertMapping() : jsonMapping();
        });
    return mapping;
}

}  // namespace ridenear::app

namespace ridenear::app {

// No pid, time, distance, comment count, type or user is sent, and the coordinates have no null
// default.
const base::JsonMapping<Shoutout>& Shoutout::requestMapping() {
    static const base::JsonMapping<Shoutout> mapping = base::JsonMapping<Shoutout>()
                                                           .field("Description", &Shoutout::description_)
                                                           .field("LocationName", &Shoutout::locationName_)
                                                           .field("LocationLat", &Shoutout::locationLat_)
                                                           .field("LocationLon", &Shoutout::locationLon_);
    return mapping;
}

}  // namespace ridenear::app
