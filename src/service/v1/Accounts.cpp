/*
 * Answers the version 1 account actions: password and Facebook sign-in, linking a Facebook account
 * to the signed-in user, reading and changing the caller's own profile and picture, and listing
 * languages. Each action reads its form through the shared field readers and checks the input
 * first. It then opens a write transaction on the call's unit of work, writes through its stores
 * and commits last. Sign-ins end by issuing a session key inside that transaction. addAccounts
 * registers each action by name, passing true for those the endpoint treats as read-only.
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

// A username made from a display name: lower-case letters and digits, other
// runs of characters as one '.', at most 24 characters; "member" when too
// little is left.
std::string usernameBase(const std::string& name) {
    // Separators at the start add nothing because base is still empty, and a run of them adds a
    // single dot; for example "  Jean-Luc Picard!" gives "jean.luc.picard".
    std::string base;
    for (char ch : lowerAscii(name)) {
        bool keep = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        if (keep)
            base += ch;
        else if (!base.empty() && base.back() != '.')
            base += '.';
    }
    while (!base.empty() && base.back() == '.')
        base.pop_back();
    if (base.size() > 24)
        base.resize(24);
    // Cutting at 24 can leave a dot at the end (a 23-letter first word plus its separator), so
    // trailing dots are stripped a second time.
    while (!base.empty() && base.back() == '.')
        base.pop_back();
    // Bases shorter than 3 become "member"; for example "Al" gives "al", which is too short.
    return base.size() < 3 ? std::string("member") : base;
}

json::value login(Call& call) {
    const std::string& username = required(call.form, "username");
    const std::string& password = required(call.form, "password");
    // Inputs that are too long get the same answer as a wrong password, and they are refused
    // before the throttle counts them.
    if (username.size() > 256 || password.size() > 1024) {
        throw ApiError{codes::kLoginFailed, "Wrong username or password."};
    }
    // The attempt counts as failed before the password is checked, in the
    // same step as the lock is checked; a right password clears the count
    // below.
    LoginThrottle& throttle = call.ctx.sessions.throttle();
    // The key is lower-cased, so "Bob" and "bob" share one failure count.
    const std::string throttleKey = "login " + lowerAscii(username);
    // attempt yields a value while the name is locked, and minutesText turns that value into the
    // wait shown to the user.
    if (auto locked = throttle.attempt(throttleKey, call.now)) {
        throw ApiError{codes::kLoginThrottled,
                       "Too many failed sign-in attempts. Please try again in " + minutesText(*locked)};
    }
    auto login = call.work.accounts().passwordLogin(username);
    // Unknown names are checked against a made-up hash: both take as long.
    bool ok = call.ctx.sessions.verifyPassword(
        login ? std::optional<std::string>(login->passwordHash) : std::nullopt, password);
    // An unknown name and a wrong password give the same answer.
    if (!ok || !login)
        throw ApiError{codes::kLoginFailed, "Wrong username or password."};
    throttle.clear(throttleKey);
    // The session key is written inside a write transaction; password sign-ins never report a new
    // user.
    auto tx = call.work.transaction(storage::Access::Write);
    std::string key = call.ctx.sessions.issue(call.work.accounts(), login->userId, call.now);
    tx->commit();
    return json::object{{"Key", key}, {"IsNewUser", false}};
}

SocialIdentity requireSocialIdentity(Call& call) {
    const std::string& token = required(call.form, "accesstoken");
    auto identity = call.ctx.social.identify(call.work.social(), token, call.now);
    if (!identity) {
        throw ApiError{
            codes::kFacebookTokenInvalid,
            "Your Facebook sign-in has ended or is not valid. Please sign in with Facebook again."};
    }
    return *identity;
}

json::value loginFacebook(Call& call) {
    // The token is resolved before the transaction opens, so an invalid token writes nothing.
    SocialIdentity who = requireSocialIdentity(call);
    auto tx = call.work.transaction(storage::Access::Write);
    std::optional<std::int64_t> userId;
    storage::PeopleStore& people = call.work.people();
    userId = people.linkedUser(who.accountId);
    bool isNew = !userId;
    if (isNew) {
        // First sign-in with this account: a new user without a password,
        // named after the account. Accounts are never joined to existing
        // users by e-mail address (the stand-in does not prove addresses).
        std::string base = usernameBase(who.name);
        std::string username;
        // Candidates are tried in order until one is free: n=1 gives "ana", n=2..50 give
        // "ana2".."ana50", and from n=51 on, "ana." plus random hex.
        for (int n = 1; username.empty(); ++n) {
            std::string candidate = n == 1    ? base
                                    : n <= 50 ? base + std::to_string(n)
                                              : base + "." + randomHex(3);
            if (!call.work.accounts().userIdByName(candidate))
                username = candidate;
        }
        // The name is split at its last space: "Mary Ann Lee" gives first "Mary Ann" and last
        // "Lee". A single word is all first name, and the empty last name is stored as absent.
        auto space = who.name.rfind(' ');
        std::string first = space == std::string::npos ? who.name : who.name.substr(0, space);
        std::string last = space == std::string::npos ? std::string() : who.name.substr(space + 1);
        userId = people.addSocialUser(randomHex(8), username,
                                      first.empty() ? std::nullopt : std::optional<std::string>(first),
                                      last.empty() ? std::nullopt : std::optional<std::string>(last), who.email,
                                      call.now);
        // The link makes the next sign-in with this account find the user.
        people.link(*userId, who.accountId, call.now);
    }
    std::string key = call.ctx.sessions.issue(call.work.accounts(), *userId, call.now);
    tx->commit();
    return json::object{{"Key", key}, {"IsNewUser", isNew}};
}

json::value connectFacebook(Call& call) {
    requireCaller(call);
    SocialIdentity who = requireSocialIdentity(call);
    auto tx = call.work.transaction(storage::Access::Write);
    // Linking an account the caller already owns is allowed and simply links it again; only
    // another owner is refused.
    if (auto owner = call.work.people().linkedUser(who.accountId); owner && *owner != call.caller->id) {
        throw ApiError{codes::kFacebookAccountTaken, "This Facebook account is already connected to another user."};
    }
    // A user has one linked account: connecting another replaces it.
    call.work.people().link(call.caller->id, who.accountId, call.now);
    tx->commit();
    return nullptr;
}

json::value getUserSelf(Call& call) {
    requireCaller(call);
    return selfPerson(call);
}

json::value getUserProfile(Call& call) {
    requireCaller(call);
    json::object profile;
    // personById runs the callback with the row when it finds one; a false result means the
    // caller's row is gone, which is answered as an ended session.
    if (!call.work.people().personById(call.caller->id, call.caller->id, [&](const storage::Row& row) {
            profile = call.ctx.people.profileJson(row, call.caller, call.now);
        }))
        throw ApiError{codes::kAuthKeyInvalid, "Your session has ended. Please sign in again."};
    profile["IsConnectedToFacebook"] = call.work.people().isLinked(call.caller->id);
    return profile;
}

json::value updateUserProfile(Call& call) {
    requireCaller(call);
    const FormData& f = call.form;
    using storage::FieldValue;
    using storage::ProfileField;
    // Every field is checked and collected before the transaction opens at the end, so one invalid
    // field means nothing is written.
    std::vector<std::pair<ProfileField, FieldValue>> updates;
    // A field not sent changes nothing, and an empty text clears the field by storing an empty
    // FieldValue.
    auto setText = [&](ProfileField field, std::optional<std::string> value) {
        if (!value)
            return;
        updates.emplace_back(field, value->empty() ? FieldValue{} : FieldValue{*value});
    };
    // The username bypasses setText: an empty username is passed to checkUsername instead of
    // clearing the field.
    if (auto username = optionalText(f, "username", 64, "The username")) {
        std::string problem = Service::checkUsername(*username);
        if (!problem.empty())
            throw ApiError{codes::kInvalidInput, problem};
        updates.emplace_back(ProfileField::Username, *username);
    }
    setText(ProfileField::FirstName, optionalText(f, "firstname", 100, "The first name"));
    setText(ProfileField::LastName, optionalText(f, "lastname", 100, "The last name"));
    setText(ProfileField::Description, optionalText(f, "description", 2000, "The description"));
    if (auto email = optionalText(f, "email", 254, "The e-mail address")) {
        auto at = email->find('@');
        bool ok = email->empty() ||
                  (at != std::string::npos && at > 0 && email->find('@', at + 1) == std::string::npos &&
                   email->find('.', at) != std::string::npos && email->back() != '.' &&
                   email->find_first_of(" \t\r\n") == std::string::npos);
        if (!ok)
            throw ApiError{codes::kInvalidInput, "Please enter a valid e-mail address."};
        setText(ProfileField::Email, email);
    }
    if (auto phone = optionalText(f, "phonenumber", 40, "The phone number")) {
        // Only digits, '+', '-', parentheses and spaces are allowed, so "+1 (555) 010" passes.
        if (phone->find_first_not_of("0123456789+-() ") != std::string::npos) {
            throw ApiError{codes::kInvalidInput, "Please enter a valid phone number."};
        }
        setText(ProfileField::PhoneNumber, phone);
    }
    if (auto gender = optionalText(f, "gender", 20, "The gender")) {
        // The gender is stored lower-cased, so "Male" becomes "male"; an empty value clears it.
        std::string g = lowerAscii(*gender);
        if (!g.empty() && g != "male" && g != "female") {
            throw ApiError{codes::kInvalidParameter, "parameter \"gender\" must be male or female"};
        }
        setText(ProfileField::Gender, g);
    }
    // The first ten characters of the formatted time are compared as text with days like
    // "2014-05-17"; same-width texts of this form sort in date order.
    std::string today = formatUtc(call.now).substr(0, 10);
    for (auto [field, column] : {std::pair{"dateofbirth", ProfileField::DateOfBirth},
                                 std::pair{"driverslicensereceivedat", ProfileField::DriversLicenseReceivedAt}}) {
        // The dates are read raw instead of through optionalText; an empty value clears the date.
        const std::string* day = f.field(field);
        if (!day)
            continue;
        if (!day->empty() && !isCalendarDay(*day)) {
            throw ApiError{codes::kInvalidParameter,
                           "parameter \"" + std::string(field) + "\" is not a date like 2014-05-17"};
        }
        if (!day->empty() && *day > today)
            throw ApiError{codes::kInvalidInput, "A date in the future is not allowed."};
        setText(column, *day);
    }
    setText(ProfileField::LocationName, optionalText(f, "locationname", 200, "The place name"));
    if (auto lat = optionalNumber(f, "locationlat", -90, 90))
        updates.emplace_back(ProfileField::LocationLat, *lat);
    if (auto lon = optionalNumber(f, "locationlon", -180, 180))
        updates.emplace_back(ProfileField::LocationLon, *lon);
    for (auto [field, column] : {std::pair{"isdriver", ProfileField::IsDriver},
                                 std::pair{"allowcontactbyemail", ProfileField::AllowContactByEmail},
                                 std::pair{"allowcontactbyphone", ProfileField::AllowContactByPhone}}) {
        if (auto b = optionalBool(f, field))
            updates.emplace_back(column, *b);
    }
    if (const std::string* visibility = f.field("visibility")) {
        if (*visibility != "everyone" && *visibility != "loggedin" && *visibility != "friends") {
            throw ApiError{codes::kInvalidParameter,
                           "parameter \"visibility\" must be everyone, loggedin or friends"};
        }
        updates.emplace_back(ProfileField::Visibility, *visibility);
    }
    if (const std::string* currency = f.field("currency")) {
        // Letters are upper-cased first, so "eur" is stored as "EUR"; "Euro" is refused for having
        // four letters.
        std::string code = *currency;
        for (auto& c : code) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        if (code.size() != 3 || code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
            throw ApiError{codes::kInvalidParameter, "parameter \"currency\" is not a currency code"};
        }
        updates.emplace_back(ProfileField::Currency, code);
    }

    auto tx = call.work.transaction(storage::Access::Write);
    // Uniqueness of the username is known only to the store, so its refusal is turned into the
    // user's message here.
    for (const auto& [field, value] : updates) {
        try {
            call.work.people().set(call.caller->id, field, value);
        } catch (const storage::UsernameTaken&) {
            throw ApiError{codes::kUsernameTaken, "That username is taken. Please choose another one."};
        }
    }
    // The driver index is rebuilt from the updated row, because driver status and location may
    // have changed.
    call.work.drivers().reindex(call.caller->id);
    // The profile is read inside the open transaction, so the answer shows the new values.
    json::value profile = getUserProfile(call);
    tx->commit();
    return profile;
}

json::value updateProfilePicture(Call& call) {
    // The picture is accepted before the transaction; only its name is written to the profile, and
    // the answer is its URL.
    std::string name = acceptPicture(call);
    auto tx = call.work.transaction(storage::Access::Write);
    call.work.people().set(call.caller->id, storage::ProfileField::ProfilePicture, name);
    tx->commit();
    return json::string(call.ctx.people.pictureUrl(name));
}

json::value getLanguages(Call&) {
    json::array out;
    for (const auto& l : People::languages())
        out.push_back(json::object{{"Code", l.code}, {"Name", l.name}});
    return out;
}

}  // namespace

// Actions added with true do not advance the change generation in the endpoint.
void addAccounts(ActionTable& table) {
    table.add("login", &login, true);
    table.add("loginfacebook", &loginFacebook);
    table.add("connectfacebook", &connectFacebook);
    table.add("getuserself", &getUserSelf, true);
    table.add("getuserprofile", &getUserProfile, true);
    table.add("updateuserprofile", &updateUserProfile);
    table.add("updateprofilepicture", &updateProfilePicture);
    table.add("getlanguages", &getLanguages, true);
}

}  // namespace ridenear::service::v1
