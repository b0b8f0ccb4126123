/*
 * Provides two file-backed stores. FileSecureStore keeps each item in its own file with mode 0600
 * inside a private directory, named by a key restricted to letters, digits, '.', '_' and '-'.
 * FilePreferences reads one JSON object into memory at construction, serves get, set and remove
 * from that map under a mutex, and writes the whole map back only on flush. A preferences file
 * that cannot be read or parsed is renamed aside with a UTC timestamp. If that rename fails, flush
 * refuses to write.
 */
#include "platform/linux/FileStores.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>

#include "base/Log.h"
#include "platform/linux/AtomicFile.h"

namespace ridenear::platform::native {

namespace json = boost::json;

namespace {

// Keys become file names directly, so "." and "..", and any '/' (by the character check), are
// refused to keep items inside dir_. Example: "a.b-c_1" passes, while "a/b" fails.
bool isValidKey(const std::string& key) {
    if (key.empty() || key == "." || key == "..") {
        return false;
    }
    for (char c : key) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

}  // namespace

FileSecureStore::FileSecureStore(std::filesystem::path dir) : dir_(std::move(dir)) {}

std::filesystem::path FileSecureStore::itemPath(const std::string& key) const {
    return dir_ / key;
}

std::optional<std::string> FileSecureStore::get(const std::string& key) {
    if (!isValidKey(key)) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    std::string content;
    std::string error;
    // A failed read with an empty error is taken as an absent item, and nothing is logged.
    if (!readWholeFile(itemPath(key), content, error)) {
        if (!error.empty()) {
            base::logf("Error: secure store: {}", error);
        }
        return std::nullopt;
    }
    return content;
}

bool FileSecureStore::set(const std::string& key, const std::string& value) {
    if (!isValidKey(key)) {
        base::logf("Error: secure store: invalid item name \"{}\"", key);
        return false;
    }
    std::lock_guard lock(mutex_);
    // The directory step runs before every write, and any error it returns stops the write.
    std::string error = ensurePrivateDirectory(dir_);
    if (error.empty()) {
        error = writeFileAtomically(itemPath(key), value, 0600);
    }
    if (!error.empty()) {
        // The message names the file, never the value.
        base::logf("Error: secure store: {}", error);
        return false;
    }
    return true;
}

bool FileSecureStore::remove(const std::string& key) {
    if (!isValidKey(key)) {
        // An invalid key can name no stored item, so removing it counts as success.
        return true;
    }
    std::lock_guard lock(mutex_);
    const auto path = itemPath(key);
    // An item that is already gone counts as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        base::logf("Error: secure store: cannot remove {}: {}", path.string(), std::strerror(errno));
        return false;
    }
    return true;
}

FilePreferences::FilePreferences(std::filesystem::path file, Clock clock)
    : file_(std::move(file)), clock_(std::move(clock)) {
    load();
}

void FilePreferences::load() {
    removeStaleTemporaries(file_);
    std::string content;
    std::string error;
    // A failed read with no error message means there is no file yet, so the store starts empty
    // and stays writable.
    if (!readWholeFile(file_, content, error) && error.empty()) {
        return;  // no preferences yet
    }
    if (error.empty()) {
        boost::system::error_code ec;
        json::value root = json::parse(content, ec);
        if (!ec && root.is_object()) {
            for (const auto& [key, value] : root.as_object()) {
                // emplace would keep an entry already present; values_ is still empty here because
                // load runs only from the constructor.
                values_.emplace(std::string(key), value);
            }
            return;
        }
        error = ec ? ec.message() : "the top level is not an object";
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock_());
    // The stamp is UTC to the second; a second failure within the same second gets "-2" appended,
    // then "-3".
    const auto stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", fmt::gmtime(seconds));
    std::filesystem::path aside = file_;
    aside += ".unreadable-" + stamp;
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = file_;
        aside += fmt::format(".unreadable-{}-{}", stamp, n);
    }
    std::error_code ec;
    // Renaming keeps the unreadable content for inspection and frees the path for the next flush.
    std::filesystem::rename(file_, aside, ec);
    if (ec) {
        // The bad file is still at file_, so flush refuses rather than overwrite it.
        writable_ = false;
        base::logf(
            "Error: preferences {} cannot be read ({}) nor moved aside ({}); changes will not be saved",
            file_.string(), error, ec.message());
        return;
    }
    movedAside_ = aside;
    base::logf("Error: preferences {} cannot be read ({}); moved aside to {}, starting with defaults",
               file_.string(), error, aside.string());
}

std::optional<json::value> FilePreferences::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    // Returns a copy, so callers cannot change the stored map through it.
    return it->second;
}

void FilePreferences::set(const std::string& key, json::value value) {
    std::lock_guard lock(mutex_);
    // The change stays in memory until flush; nothing is written here.
    values_[key] = std::move(value);
}

void FilePreferences::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

bool FilePreferences::flush() {
    std::lock_guard lock(mutex_);
    if (!writable_) {
        base::logf("Error: preferences {} not saved: the unreadable file is still in its place",
                   file_.string());
        return false;
    }
    json::object root;
    // The object is rebuilt from the whole map each time, so removed keys also disappear from the
    // file.
    for (const auto& [key, value] : values_) {
        root[key] = value;
    }
    std::string error = ensurePrivateDirectory(file_.parent_path());
    if (error.empty()) {
        // Written atomically with mode 0600, so a crash leaves either the old file or the new one.
        error = writeFileAtomically(file_, json::serialize(root), 0600);
    }
    if (!error.empty()) {
        base::logf("Error: preferences not saved: {}", error);
        return false;
    }
    return true;
}

}  // namespace ridenear::platform::native
