#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/RunLoop.h"

namespace ridenear::base {

// A setting with a malformed value; the message names the file (or the
// environment variable) and the key.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The settings of a run: a JSON object in `config.json` in the config
// directory (keys such as "service.baseUrl"), each overridable by an
// environment variable named RIDENEAR_ and the key in upper case with words
// split by underscores ("service.baseUrl" -> RIDENEAR_SERVICE_BASE_URL).
// Secrets (keys, ids) come from here, never from the source.
class Settings {
  public:
    using Environment = std::map<std::string, std::string>;

    Settings() = default;

    // A missing file gives no settings; a file that is not a JSON object
    // throws SettingsError naming the file.
    static Settings load(const std::filesystem::path& file,
                         const Environment& environment = processEnvironment());
    static Environment processEnvironment();
    static std::string environmentName(const std::string& key);

    // Typed getters: the value of the key, or `fallback` when it is not set.
    // A value of the wrong type throws SettingsError naming file and key.
    std::string getString(const std::string& key, const std::string& fallback = {}) const;
    std::optional<std::string> findString(const std::string& key) const;
    long long getInt(const std::string& key, long long fallback) const;
    double getDouble(const std::string& key, double fallback) const;
    bool getBool(const std::string& key, bool fallback) const;
    Seconds getSeconds(const std::string& key, Seconds fallback) const;

    // For tests and command-line options: sets a value as text, as if from
    // the environment.
    void set(const std::string& key, const std::string& value);
    bool has(const std::string& key) const;
    const std::filesystem::path& file() const { return file_; }

  private:
    struct Value {
        std::string text;    // as written (JSON numbers and booleans are turned into text)
        std::string origin;  // the config file or the environment variable
    };
    const Value* find(const std::string& key) const;
    [[noreturn]] void fail(const std::string& key, const Value& value, const char* expected) const;

    std::filesystem::path file_;
    std::map<std::string, Value> values_;
};

}  // namespace ridenear::base
