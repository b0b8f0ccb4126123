/*
 * Version 1 actions about other users: reading a profile, listing mutual friends, and adding or
 * removing favourites. Each action resolves the caller and the target pid through the shared steps
 * in Fields.cpp, then reads or writes through call.work. Writes run in a write transaction that is
 * committed before the action returns. addPeople registers the actions in the table.
 */
#include <boost/json.hpp>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "service/Crypto.h"
#include "service/Pictures.h"
#include "service/Service.h"
#include "service/Social.h"
#include "service/Text.h"
#include "service/core/Clock.h"
#include "service/core/Drivers.h"
#include "service/core/PersonRow.h"
#include "service/core/Sessions.h"
#include "service/storage/Storage.h"
#include "service/v1/Actions.h"

namespace ridenear::service::v1 {

namespace json = boost::json;
using namespace core;

namespace {

json::value getUser(Call& call) {
    const std::string& pid = required(call.form, "pid");
    optionalCaller(call);
    std::int64_t id = visibleUserId(call, pid);
    json::object person;
    // The profile is read a second time, by id, after visibleUserId found it, this time to build
    // the JSON as the caller sees it.
    if (!call.work.people().personById(id, call.caller ? call.caller->id : -1, [&](const storage::Row& row) {
            person = call.ctx.people.personJson(row, call.caller, call.now, std::nullopt);
        }))
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    return person;
}

json::value getMutualFriends(Call& call) {
    requireCaller(call);
    // The visibility check still runs, so a hidden or unknown pid is refused before the empty
    // answer is given.
    visibleUserId(call, required(call.form, "pid"));
    // Accounts here are not linked to a social network, so nobody has
    // mutual friends.
    return json::array();
}

json::value favouriteUser(Call& call) {
    requireCaller(call);
    std::int64_t id = visibleUserId(call, required(call.form, "pid"));
    // Compared only after the visibility check, so an unknown pid is reported as not found rather
    // than as self.
    if (id == call.caller->id)
        throw ApiError{codes::kFavouriteSelf, "You cannot add yourself to your favourites."};
    auto tx = call.work.transaction(storage::Access::Write);
    call.work.people().addFavourite(call.caller->id, id, call.now);
    tx->commit();
    return nullptr;
}

json::value unfavouriteUser(Call& call) {
    requireCaller(call);
    const std::string& pid = required(call.form, "pid");
    auto tx = call.work.transaction(storage::Access::Write);
    // Only existence is checked, not visibility, so a favourite can still be removed after the
    // profile has become hidden.
    auto id = call.work.people().idByPid(pid);
    if (!id)
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    call.work.people().removeFavourite(call.caller->id, *id);
    tx->commit();
    return nullptr;
}

}  // namespace

void addPeople(ActionTable& table) {
    table.add("getuser", &getUser, true);
    table.add("getmutualfriends", &getMutualFriends, true);
    table.add("favouriteuser", &favouriteUser);
    table.add("unfavouriteuser", &unfavouriteUser);
}

}  // namespace ridenear::service::v1
