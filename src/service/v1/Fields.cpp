/*
 * Reads and checks the fields of a version 1 form and holds steps that many actions share. Each
 * reader throws an ApiError on a missing or unreadable value, so an action can call them in a row
 * and stop at the first bad field. The optional readers return an empty optional only when the
 * field is absent, and check it fully when it is present. The shared steps resolve the caller from
 * the authkey field into call.caller, check that a profile may be seen, and accept an uploaded
 * picture.
 */
#include <boost/json.hpp>

#include "service/Pictures.h"
#include "service/Service.h"
#include "service/Text.h"
#include "service/core/PersonRow.h"
#include "service/core/Sessions.h"
#include "service/storage/Storage.h"
#include "service/v1/Actions.h"

namespace ridenear::service::v1 {

namespace json = boost::json;
using namespace core;

// Changes only A to Z; every byte of a multi-byte UTF-8 character is left as it is.
std::string lowerAscii(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

namespace {

void checkClean(std::string_view name, const std::string& value) {
    if (!isCleanUtf8(value)) {
        throw ApiError{codes::kInvalidParameter,
                       "parameter \"" + std::string(name) + "\" is not clean UTF-8 text"};
    }
}

}  // namespace

// The reference points into the form, so it stays valid only as long as the form does; a field
// sent empty is returned as an empty string, not treated as missing.
const std::string& required(const FormData& form, std::string_view name) {
    const std::string* v = form.field(name);
    if (!v)
        throw ApiError{codes::kMissingParameter, "missing parameter \"" + std::string(name) + "\""};
    return *v;
}

std::optional<std::string> optionalText(const FormData& form, std::string_view name, std::size_t maxChars,
                                        const char* label) {
    const std::string* v = form.field(name);
    if (!v)
        return std::nullopt;
    // Cleanliness is checked before length, so broken UTF-8 gets invalid-parameter rather than
    // too-long.
    checkClean(name, *v);
    // Counts characters, not bytes: each byte that is not a UTF-8 continuation byte (10xxxxxx)
    // starts one, so "é" (0xC3 0xA9) counts once and a limit of 100 admits 100 such letters in 200
    // bytes.
    std::size_t chars = 0;
    for (unsigned char c : *v)
        chars += (c & 0xC0) != 0x80;
    if (chars > maxChars) {
        throw ApiError{codes::kInvalidInput, std::string(label) + " is too long (at most " +
                                                 std::to_string(maxChars) + " characters)."};
    }
    return *v;
}

double numberField(const FormData& form, std::string_view name, double min, double max) {
    const std::string& text = required(form, name);
    auto v = parseNumber(text);
    if (!v)
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is not a number"};
    // Both bounds are inclusive: with min 0 and max 99, both 0 and 99 pass and 100 is refused.
    if (*v < min || *v > max) {
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is out of range"};
    }
    return *v;
}

std::optional<double> optionalNumber(const FormData& form, std::string_view name, double min, double max) {
    // A present field gets the same full checks as a required one; only absence yields an empty
    // optional.
    if (!form.field(name))
        return std::nullopt;
    return numberField(form, name, min, max);
}

std::int64_t integerField(const FormData& form, std::string_view name, std::int64_t min, std::int64_t max) {
    const std::string& text = required(form, name);
    auto v = parseInteger(text);
    if (!v)
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is not an integer"};
    if (*v < min || *v > max) {
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is out of range"};
    }
    return *v;
}

bool boolField(const FormData& form, std::string_view name) {
    auto v = parseBool(required(form, name));
    if (!v)
        throw ApiError{codes::kInvalidParameter, "parameter \"" + std::string(name) + "\" is not 1 or 0"};
    return *v;
}

std::optional<bool> optionalBool(const FormData& form, std::string_view name) {
    if (!form.field(name))
        return std::nullopt;
    return boolField(form, name);
}

std::optional<std::int64_t> optionalUtc(const FormData& form, std::string_view name) {
    const std::string* v = form.field(name);
    if (!v)
        return std::nullopt;
    auto t = parseUtc(*v);
    if (!t) {
        throw ApiError{codes::kInvalidParameter,
                       "parameter \"" + std::string(name) + "\" is not a date like 2014-05-17T08:30:00Z"};
    }
    return t;
}

// ---- Shared steps ----------------------------------------------------------

Caller requireCaller(Call& call) {
    const std::string* key = call.form.field("authkey");
    std::optional<core::Caller> caller = key ? call.ctx.sessions.lookup(call.work.accounts(), *key) : std::nullopt;
    // A missing authkey gets the same answer as an unknown one.
    if (!caller)
        throw ApiError{codes::kAuthKeyInvalid, "Your session has ended. Please sign in again."};
    // Stored on the call so later steps, such as visibleUserId and selfPerson, see the signed-in
    // user.
    call.caller = caller;
    return *caller;
}

void optionalCaller(Call& call) {
    const std::string* key = call.form.field("authkey");
    // An empty authkey counts as signed out, but a non-empty one that does not resolve throws
    // instead of falling back to signed out.
    if (key && !key->empty())
        requireCaller(call);
}

std::int64_t visibleUserId(Call& call, const std::string& pid) {
    std::int64_t id = 0;
    bool visible = false;
    // Signed-out callers are passed as viewer -1; the callback only records id and visibility, and
    // the returned bool tells whether a row was found.
    if (!call.work.people().personByPid(pid, call.caller ? call.caller->id : -1, [&](const storage::Row& row) {
            id = row.integer(cId);
            visible = core::People::visibleTo(row, call.caller);
        }))
        throw ApiError{codes::kUserNotFound, "This user does not exist."};
    // Not found and not visible are distinct codes, and the hidden-profile message depends on
    // whether anyone is signed in.
    if (!visible) {
        throw ApiError{codes::kNotVisible, call.caller ? "This profile is visible only to the user's friends."
                                                       : "Sign in to see this profile."};
    }
    return id;
}

// Needs call.caller set, as after requireCaller; a caller whose row is gone is told his session
// ended.
json::object selfPerson(Call& call) {
    json::object person;
    if (!call.work.people().personById(call.caller->id, call.caller->id, [&](const storage::Row& row) {
            person = call.ctx.people.personJson(row, call.caller, call.now, std::nullopt);
        }))
        throw ApiError{codes::kAuthKeyInvalid, "Your session has ended. Please sign in again."};
    return person;
}

std::string acceptPicture(Call& call) {
    requireCaller(call);
    const UploadedFile* file = call.form.file("file");
    if (!file)
        throw ApiError{codes::kMissingParameter, "missing file part \"file\""};
    // The size is checked before any decoding; the MB figure uses integer division, so a limit of
    // 5242880 bytes reads as 5 MB.
    if (file->data.size() > call.ctx.options.maxPictureBytes) {
        throw ApiError{codes::kPictureRejected,
                       "The picture is too large (at most " +
                           std::to_string(call.ctx.options.maxPictureBytes / (1024 * 1024)) + " MB)."};
    }
    auto info = inspectPicture(file->data);
    if (!info)
        throw ApiError{codes::kPictureRejected,
                       "The picture could not be read. Please send a JPEG or PNG picture."};
    // Returns the stored name, which callers save and turn into a URL.
    return call.ctx.pictures.store(file->data, *info);
}

}  // namespace ridenear::service::v1
