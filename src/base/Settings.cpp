/*
 * Loads a flat JSON object of settings into a map of text values, recording where each value came
 * from, and adds environment overrides to the same map under an "env:" prefix. Every getter goes
 * through find, which tries the override named by environmentName before the plain key, then
 * parses the text into the requested type. Text that does not parse throws SettingsError through
 * fail, naming the value's origin. set writes into the override slot, so a value set later wins
 * over both the file and the environment for that key.
 */
#include "base/Settings.h"

#include <boost/json.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "fmt/format.h"

// The process environment as a null-terminated array of "NAME=value" strings, which
// processEnvironment reads directly.
extern char** environ;

namespace ridenear::base {

namespace json = boost::json;

Settings::Environment Settings::processEnvironment() {
    Environment result;
    // Stops at the terminating null entry; the check on environ itself covers a process that has
    // no environment array.
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        // Only variables with the RIDENEAR_ prefix are kept. The entry is split at its first '=',
        // so a value may itself contain '=', and an entry with no '=' is skipped.
        if (eq != std::string_view::npos && text.starts_with("RIDENEAR_")) {
            result.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
        }
    }
    return result;
}

// Dots and dashes become underscores, letters are upper-cased, and an underscore goes before an
// upper-case letter that follows a lower-case one. For example "service.baseUrl" gives SERVICE,
// then '_' for the dot, then BASE, then '_' because 'U' follows 'e', then URL:
// RIDENEAR_SERVICE_BASE_URL.
std::string Settings::environmentName(const std::string& key) {
    std::string name = "RIDENEAR_";
    // Starting from '.' means a capital first letter never gets an underscore of its own.
    char previous = '.';
    for (char c : key) {
        if (c == '.' || c == '-') {
            name += '_';
        } else {
            if (std::isupper(static_cast<unsigned char>(c)) &&
                std::islower(static_cast<unsigned char>(previous))) {
                name += '_';
            }
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        previous = c;
    }
    return name;
}

// A file that cannot be opened counts as empty. The environment overrides are still added, and
// file_ still records the path.
Settings Settings::load(const std::filesystem::path& file, const Environment& environment) {
    Settings settings;
    settings.file_ = file;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        boost::system::error_code ec;
        json::value root = json::parse(text.str(), ec);
        // A parse error and a top level that is not an object both throw; the parser's message is
        // used when there is one.
        if (ec || !root.is_object()) {
            throw SettingsError(fmt::format("{}: not a JSON object ({})", file.string(),
                                            ec ? ec.message() : "top level is not an object"));
        }
        for (const auto& [key, value] : root.as_object()) {
            Value v;
            v.origin = file.string();
            if (value.is_string()) {
                v.text = std::string(value.as_string());
            } else if (value.is_number() || value.is_bool()) {
                v.text = json::serialize(value);
            } else if (value.is_null()) {
                continue;
            } else {
                // Arrays and objects are rejected rather than flattened.
                throw SettingsError(fmt::format("{}: key \"{}\" must be a string, a number or a boolean",
                                                file.string(), key));
            }
            settings.values_[std::string(key)] = std::move(v);
        }
    }
    // Environment overrides: any key of the file, and any key asked for later.
    for (const auto& [name, value] : environment) {
        // Stored under "env:" plus the full variable name, the same form find builds from
        // environmentName. A name in a supplied map without the RIDENEAR_ prefix can therefore
        // never be found.
        settings.values_["env:" + name] = Value{value, "environment variable " + name};
    }
    return settings;
}

// The returned pointer points into values_ and is not owned by the caller.
const Settings::Value* Settings::find(const std::string& key) const {
    auto env = values_.find("env:" + environmentName(key));
    if (env != values_.end()) {
        return &env->second;
    }
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

// Always throws. The message names where the value came from (the file path, the environment
// variable or the setting) and quotes the text that was found.
void Settings::fail(const std::string& key, const Value& value, const char* expected) const {
    throw SettingsError(
        fmt::format("{}: key \"{}\" must be {} (found \"{}\")", value.origin, key, expected, value.text));
}

bool Settings::has(const std::string& key) const {
    return find(key) != nullptr;
}

// Uses the same slot as an environment override, so it replaces any environment value and shadows
// the file's value for this key; the origin then names the key.
void Settings::set(const std::string& key, const std::string& value) {
    values_["env:" + environmentName(key)] = Value{value, "setting " + key};
}

std::optional<std::string> Settings::findString(const std::string& key) const {
    const Value* v = find(key);
    if (!v) {
        return std::nullopt;
    }
    return v->text;
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    return findString(key).value_or(fallback);
}

long long Settings::getInt(const std::string& key, long long fallback) const {
    const Value* v = find(key);
    if (!v) {
        return fallback;
    }
    long long result = 0;
    const char* end = v->text.data() + v->text.size();
    auto [ptr, ec] = std::from_chars(v->text.data(), end, result);
    // from_chars must consume the whole text: "12" gives 12, while "12.5", " 12" and "+12" fail. A
    // value outside the range of long long fails through its error code.
    if (ec != std::errc() || ptr != end) {
        fail(key, *v, "a whole number");
    }
    return result;
}

double Settings::getDouble(const std::string& key, double fallback) const {
    const Value* v = find(key);
    if (!v) {
        return fallback;
    }
    double result = 0;
    const char* end = v->text.data() + v->text.size();
    auto [ptr, ec] = std::from_chars(v->text.data(), end, result);
    // Besides unparsed text and out-of-range values, infinities and NaN are rejected, so "inf" and
    // "nan" throw even though from_chars accepts them.
    if (ec != std::errc() || ptr != end || !std::isfinite(result)) {
        fail(key, *v, "a number");
    }
    return result;
}

bool Settings::getBool(const std::string& key, bool fallback) const {
    const Value* v = find(key);
    if (!v) {
        return fallback;
    }
    // Only these exact lower-case spellings count; "True" or "on" throw.
    if (v->text == "true" || v->text == "1" || v->text == "yes") {
        return true;
    }
    if (v->text == "false" || v->text == "0" || v->text == "no") {
        return false;
    }
    fail(key, *v, "true or false");
}

// has is checked first, so an unset key returns the fallback rather than the zero passed to
// getDouble.
Seconds Settings::getSeconds(const std::string& key, Seconds fallback) const {
    if (!has(key)) {
        return fallback;
    }
    // Text that is not a number throws here, before the sign check. Zero is accepted; only
    // negative values fail.
    double seconds = getDouble(key, 0);
    if (seconds < 0) {
        fail(key, *find(key), "a number of seconds, not negative");
    }
    return Seconds(seconds);
}

}  // namespace ridenear::base
