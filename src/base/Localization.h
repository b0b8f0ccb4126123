#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ridenear::base {

// The app's texts in one language: `resources/strings/<language>.json`, a
// JSON object of key -> text, or key -> object of plural forms keyed by CLDR
// category ("zero", "one", "two", "few", "many", "other").
class Localization {
  public:
    // Loads the table of `language`; a missing or unreadable table gives an
    // empty one (every lookup then answers its empty default).
    static std::shared_ptr<Localization> load(const std::filesystem::path& stringsDir,
                                              const std::string& language);
    // The first language named by LANGUAGE, LC_ALL, LC_MESSAGES or LANG that
    // is among `available` ("nb_NO.UTF-8" -> "nb", "no" -> "nb"); "en" when
    // none fits.
    static std::string languageFromEnvironment(const std::vector<std::string>& available = {"en", "nb"});

    // The process-wide table (English from the resources until replaced).
    static std::shared_ptr<Localization> current();
    static void setCurrent(std::shared_ptr<Localization> localization);

    const std::string& language() const { return language_; }
    // The text of `key`; empty when the key is unknown.
    std::string text(const std::string& key) const;
    // The plural form of `key` for `count` by the language's plural rules;
    // falls back to "other", then to a plain text under the key, then empty.
    std::string plural(const std::string& key, double count) const;

    ~Localization();

  private:
    struct Impl;
    explicit Localization(std::unique_ptr<Impl> impl);
    std::string language_;
    std::unique_ptr<Impl> impl_;
};

// Fills the placeholders of a text from the tables ("%@", "%d", "%i", "%ld",
// "%lu", "%u", "%s", positional "%1$@", and "%%" for a percent sign) with
// `args` in order. A placeholder without an argument is left out; unknown
// sequences are kept as they are.
std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& args);

// Shorthands on the current table.
std::string localized(const std::string& key);
std::string localizedPlural(const std::string& key, double count);

}  // namespace ridenear::base
