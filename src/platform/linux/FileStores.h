#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "platform/Preferences.h"
#include "platform/SecureStore.h"

namespace ridenear::platform::native {

// The credential store on Linux: one file per item in a directory that only
// this user may enter (0700), each file readable only by this user (0600),
// replaced atomically. Item keys are letters, digits, '.', '_' and '-'.
class FileSecureStore final : public SecureStore {
  public:
    explicit FileSecureStore(std::filesystem::path dir);

    std::optional<std::string> get(const std::string& key) override;
    bool set(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;

  private:
    std::filesystem::path itemPath(const std::string& key) const;
    std::filesystem::path dir_;
    std::mutex mutex_;
};

// Preferences kept as one JSON object in one file, replaced atomically on
// every flush. A file that cannot be read back (truncated, not JSON, not an
// object) is moved aside under a name with the time in it, logged, and the
// preferences start empty; nothing is silently overwritten.
class FilePreferences final : public Preferences {
  public:
    using Clock = std::function<base::WallTime()>;
    FilePreferences(std::filesystem::path file, Clock clock);

    std::optional<boost::json::value> get(const std::string& key) const override;
    void set(const std::string& key, boost::json::value value) override;
    void remove(const std::string& key) override;
    bool flush() override;

    // Where an unreadable file was moved at start; empty when none was.
    const std::filesystem::path& movedAside() const { return movedAside_; }

  private:
    void load();

    std::filesystem::path file_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, boost::json::value> values_;
    std::filesystem::path movedAside_;
    bool writable_ = true;  // false when an unreadable file could not be moved aside
};

}  // namespace ridenear::platform::native
