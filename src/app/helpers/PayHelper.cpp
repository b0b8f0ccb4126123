/*
 * Decides where payments are offered and in which currency from an ICU locale id, either given or
 * the current one: the process default unless setLocale stored an override. The country is read
 * from the id's text as written, and the currency comes from the locale library, limited to two
 * codes.
 */
#include "app/helpers/PayHelper.h"

#include <optional>
#include <utility>

#include "base/AmountFormat.h"

namespace ridenear::app {

namespace {

// An ICU locale id ("nb_NO", "da_dk@currency=SEK") without anything after a
// '@', split at '_' or '-'; the country is the part after the language (and
// after a four-letter script), as written.
std::string countryOf(const std::string& localeId) {
    // Examples: "nb_NO" gives "NO", "zh-Hant-TW" gives "TW", "da_dk@currency=SEK" gives "dk", "en"
    // gives "", "es_419" gives "419".
    const std::string id = localeId.substr(0, localeId.find('@'));
    std::size_t start = id.find_first_of("_-");
    if (start == std::string::npos) {
        return {};
    }
    ++start;
    std::size_t end = id.find_first_of("_-", start);
    std::string part = id.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.size() == 4 && end != std::string::npos) {
        // A script ("Latn"); the country follows it.
        const std::size_t next = id.find_first_of("_-", end + 1);
        part = id.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
    }
    return part.size() == 2 || part.size() == 3 ? part : std::string();
}

std::string& localeOverride() {
    // One override for the process; setting it empty falls back to the default locale.
    static std::string locale;
    return locale;
}

std::string currentLocaleId() {
    return localeOverride().empty() ? base::defaultLocaleId() : localeOverride();
}

}  // namespace

std::string PayHelper::getCurrency() {
    return getCurrencyFromLocale(currentLocaleId());
}

std::string PayHelper::getCurrencyFromLocale(const std::string& localeId) {
    // An empty id is passed as "und", so the lookup always gets a locale.
    const std::optional<std::string> code = base::localeCurrencyCode(localeId.empty() ? "und" : localeId);
    if (code && (*code == "NOK" || *code == "DKK")) {
        return *code;
    }
    return "NOK";
}

bool PayHelper::isPayAvailableForMyRegion() {
    return isPayAvailableForRegion(currentLocaleId());
}

bool PayHelper::isPayAvailableForRegion(const std::string& localeId) {
    const std::string country = countryOf(localeId);
    if (country.empty()) {
        // No readable country, as in "en", counts as an allowed region.
        return true;
    }
    // Folds ASCII letters only, so "nO" and "Dk" match.
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string c;
    for (char ch : country) {
        c.push_back(lower(ch));
    }
    return c == "no" || c == "dk";
}

void PayHelper::setLocale(std::string localeId) {
    localeOverride() = std::move(localeId);
}

}  // namespace ridenear::app
