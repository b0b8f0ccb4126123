/*
 * Reads one language's strings file into a map of plain texts and a map of plural forms, and pairs
 * them with ICU's plural rules for that language. A process-wide table sits behind a mutex and is
 * loaded lazily in English on first use unless `setCurrent` replaced it. Lookups never fail:
 * unknown keys give empty strings. `fillPlaceholders` swaps printf-style placeholders for
 * ready-made argument strings, and the two free shorthands go through the current table on each
 * call.
 */
#include "base/Localization.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <boost/json.hpp>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/Log.h"
#include "base/Paths.h"

namespace ridenear::base {

namespace json = boost::json;

// `rules` is null when ICU gave no rules for the language; `plural` then always picks "other".
struct Localization::Impl {
    std::map<std::string, std::string> texts;
    std::map<std::string, std::map<std::string, std::string>> plurals;
    std::unique_ptr<icu::PluralRules> rules;
};

Localization::Localization(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Localization::~Localization() = default;

std::shared_ptr<Localization> Localization::load(const std::filesystem::path& stringsDir,
                                                 const std::string& language) {
    auto impl = std::make_unique<Impl>();
    const auto file = stringsDir / (language + ".json");
    std::ifstream in(file, std::ios::binary);
    // A missing file is skipped without a log entry, which leaves both maps empty. Only a parse
    // failure or a non-object root is logged. Values that are neither strings nor objects, and
    // non-string plural forms, are dropped.
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        boost::system::error_code ec;
        json::value root = json::parse(text.str(), ec);
        if (ec || !root.is_object()) {
            logf("Error: unreadable strings table {}", file.string());
        } else {
            for (const auto& [key, value] : root.as_object()) {
                if (value.is_string()) {
                    impl->texts.emplace(key, value.as_string());
                } else if (value.is_object()) {
                    auto& forms = impl->plurals[std::string(key)];
                    for (const auto& [category, form] : value.as_object()) {
                        if (form.is_string()) {
                            forms.emplace(category, form.as_string());
                        }
                    }
                }
            }
        }
    }
    // Plural rules are fetched even when no file was read. On an ICU failure the pointer is
    // cleared so that `plural` never uses half-made rules.
    UErrorCode status = U_ZERO_ERROR;
    impl->rules.reset(icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status)) {
        impl->rules.reset();
    }
    // The constructor is private, so `std::make_shared` cannot reach it and plain `new` is used
    // instead.
    std::shared_ptr<Localization> result(new Localization(std::move(impl)));
    result->language_ = language;
    return result;
}

std::string Localization::languageFromEnvironment(const std::vector<std::string>& available) {
    auto normalise = [](std::string tag) {
        // Keeps the part before the first '_', '.', '@' or '-' and lowercases it; "NN_NO" becomes
        // "nn" and then "nb".
        tag = tag.substr(0, tag.find_first_of("_.@-"));
        for (auto& c : tag) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (tag == "no" || tag == "nn") {
            tag = "nb";  // Norwegian without a written form named: Bokmål
        }
        return tag;
    };
    std::vector<std::string> wanted;
    // Every colon-separated entry of LANGUAGE is tried first, in order, and then at most one of
    // the other three variables.
    if (const char* languages = std::getenv("LANGUAGE")) {
        std::stringstream list(languages);
        for (std::string item; std::getline(list, item, ':');) {
            wanted.push_back(item);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            wanted.emplace_back(value);
            break;  // the first one set decides, as the C library does
        }
    }
    for (const auto& item : wanted) {
        const std::string tag = normalise(item);
        for (const auto& a : available) {
            if (tag == a) {
                return a;
            }
        }
    }
    return "en";
}

namespace {
std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<Localization>& currentTable() {
    static std::shared_ptr<Localization> table;
    return table;
}
}  // namespace

// The returned shared_ptr keeps its table alive even if `setCurrent` swaps in another one while
// the caller still holds it.
std::shared_ptr<Localization> Localization::current() {
    std::lock_guard lock(currentMutex());
    auto& table = currentTable();
    if (!table) {
        table = load(resourceDir() / "strings", "en");
    }
    return table;
}

void Localization::setCurrent(std::shared_ptr<Localization> localization) {
    std::lock_guard lock(currentMutex());
    currentTable() = std::move(localization);
}

std::string Localization::text(const std::string& key) const {
    auto it = impl_->texts.find(key);
    return it == impl_->texts.end() ? std::string() : it->second;
}

// Example: with forms {"one","other"} and English rules, count 1 selects "one" and count 2 selects
// "other". A key without a plural object falls back to `text`.
std::string Localization::plural(const std::string& key, double count) const {
    auto forms = impl_->plurals.find(key);
    if (forms == impl_->plurals.end()) {
        return text(key);
    }
    std::string category = "other";
    if (impl_->rules) {
        icu::UnicodeString chosen = impl_->rules->select(count);
        category.clear();
        chosen.toUTF8String(category);
    }
    auto form = forms->second.find(category);
    if (form == forms->second.end()) {
        form = forms->second.find("other");
    }
    return form == forms->second.end() ? std::string() : form->second;
}

// Example: "%2$@ of %1$@" with {"a","b"} gives "b of a". Positional placeholders do not advance
// `next`, so plain ones keep taking arguments in their own order.
std::string fillPlaceholders(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // Optional position "N$".
        std::size_t position = 0;
        std::size_t k = j;
        while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) {
            position = position * 10 + static_cast<std::size_t>(format[k] - '0');
            ++k;
        }
        // "%0$d", or digits without '$', leave `j` right after '%'. The digit there is no
        // conversion, so the '%' is kept and the rest is copied as text.
        if (k < format.size() && format[k] == '$' && position > 0) {
            j = k + 1;
        } else {
            position = 0;
        }
        // Any run of 'l', 'h' and 'z' modifiers is skipped, so "%ld" and "%zu" read like "%d" and
        // "%u".
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'z')) {
            ++j;
        }
        if (j < format.size() && std::string_view("@dius").find(format[j]) != std::string_view::npos) {
            const std::size_t index = position > 0 ? position - 1 : next++;
            if (index < args.size()) {
                out += args[index];
            }
            i = j;
            continue;
        }
        // Only the '%' is emitted here; `i` is not advanced, so the following characters are
        // copied by later iterations.
        out += format[i];
    }
    return out;
}

std::string localized(const std::string& key) {
    return Localization::current()->text(key);
}

std::string localizedPlural(const std::string& key, double count) {
    return Localization::current()->plural(key, count);
}

}  // namespace ridenear::base
