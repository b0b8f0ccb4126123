#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "service/Form.h"
#include "service/core/People.h"

namespace ridenear::service {
class Connection;
class JsonText;
class PictureStore;
class PushRelay;
class SocialStandIn;
struct ServiceOptions;
namespace storage {
class UnitOfWork;
}
namespace core {
class Clock;
class Drivers;
class Sessions;
}  // namespace core
}  // namespace ridenear::service

// The version 1 actions: POST /v1/?ACTION with a form body, answered in an
// envelope. One file per resource group registers its actions in the table.
namespace ridenear::service::v1 {

// An error answered in the envelope.
struct ApiError {
    int code;
    std::string message;
};

// What the actions work with.
struct Context {
    const ServiceOptions& options;
    core::Clock& clock;
    core::People& people;
    core::Sessions& sessions;
    core::Drivers& drivers;
    PictureStore& pictures;
    SocialStandIn& social;
    PushRelay& push;
};

// One action being answered.
struct Call {
    Context& ctx;
    const FormData& form;
    // The stores, in the session of this request (it opens transactions
    // step by step).
    storage::UnitOfWork& work;
    std::int64_t now;
    std::optional<core::Caller> caller;
};

// An action answers with a document, or writes its answer's JSON text
// directly where the answer is large and asked for often.
using DocumentAction = boost::json::value (*)(Call&);
using TextAction = void (*)(Call&, JsonText&);

class ActionTable {
  public:
    struct Entry {
        std::variant<DocumentAction, TextAction> run;
        // Read-only actions leave the answers kept for repeated questions.
        bool readOnly = false;
    };
    void add(std::string_view name, DocumentAction action, bool readOnly = false) {
        entries_[name] = {action, readOnly};
    }
    void add(std::string_view name, TextAction action, bool readOnly = false) {
        entries_[name] = {action, readOnly};
    }
    const Entry* find(std::string_view name) const {
        auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : &it->second;
    }

  private:
    std::unordered_map<std::string_view, Entry> entries_;
};

// The resource groups.
void addAccounts(ActionTable& table);  // sign-in, own profile and pictures, languages
void addPeople(ActionTable& table);    // other users, favourites
void addDrivers(ActionTable& table);   // nearby drivers, availability, position
void addVehicles(ActionTable& table);

// ---- Reading form fields ---------------------------------------------------

const std::string& required(const FormData& form, std::string_view name);
// A free text of the user: absent when not sent; too long texts are refused
// with a message for the user.
std::optional<std::string> optionalText(const FormData& form, std::string_view name, std::size_t maxChars,
                                        const char* label);
double numberField(const FormData& form, std::string_view name, double min, double max);
std::optional<double> optionalNumber(const FormData& form, std::string_view name, double min, double max);
std::int64_t integerField(const FormData& form, std::string_view name, std::int64_t min, std::int64_t max);
bool boolField(const FormData& form, std::string_view name);
std::optional<bool> optionalBool(const FormData& form, std::string_view name);
std::optional<std::int64_t> optionalUtc(const FormData& form, std::string_view name);
std::string lowerAscii(std::string s);

// ---- Shared steps ----------------------------------------------------------

// The user of the "authkey" field, or throws.
core::Caller requireCaller(Call& call);
// The same when a key is sent; nobody when not.
void optionalCaller(Call& call);
// Finds a user by pid that the caller may see, or throws.
std::int64_t visibleUserId(Call& call, const std::string& pid);
// The caller's own person record.
boost::json::object selfPerson(Call& call);
// Checks and stores the uploaded picture of the "file" part; its name.
std::string acceptPicture(Call& call);

}  // namespace ridenear::service::v1
