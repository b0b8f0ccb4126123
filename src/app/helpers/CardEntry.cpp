/*
 * Parses, classifies, checks and formats what is typed into the card number, expiry and
 * security-code fields. Each parse keeps only digits; number text may also carry blanks or dashes,
 * which are dropped. The brand is worked out afresh from the number's leading digits on each call,
 * and it sets the number's full length, its grouping and the security code's length. The expiry
 * keeps its month and year digits apart, so partial input can be checked while typing. Number and
 * code digits are overwritten before their memory is released.
 */
#include "app/helpers/CardEntry.h"
#include <algorithm>
#include <vector>

namespace ridenear::app {

namespace {

// The first n digits as an int, or -1 when fewer are typed. -1 lies outside every range tested
// below, so a short number matches no prefix rule: "4111" with n=6 gives -1.
int prefix(const std::string& digits, std::size_t n) {
    if (digits.size() < n) {
        return -1;
    }
    return std::stoi(digits.substr(0, n));
}

bool between(int value, int low, int high) {
    return value >= low && value <= high;
}

// Empty text gives an empty string, not none. A single character other than a digit (or a blank or
// dash with allowBlanks) rejects the whole text.
std::optional<std::string> digitsOf(const std::string& text, bool allowBlanks) {
    std::string out;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            out.push_back(c);
        } else if (!(allowBlanks && (c == ' ' || c == '-'))) {
            return std::nullopt;
        }
    }
    return out;
}

// The zeros are written through a volatile pointer so the stores cannot be optimised away; only
// then is the buffer emptied and its release requested.
void wipe(std::string& s) {
    for (char& c : s) {
        volatile char* p = &c;
        *p = 0;
    }
    s.clear();
    s.shrink_to_fit();
}

}  // namespace

// The tests run in this order and the first match wins. "6221260000" has p6 622126, so it is
// Discover. "35" alone is too short for p4, so it matches nothing and gives Unknown.
CardType cardTypeOfDigits(const std::string& d) {
    const int p2 = prefix(d, 2);
    const int p3 = prefix(d, 3);
    const int p4 = prefix(d, 4);
    const int p6 = prefix(d, 6);
    if (p2 == 34 || p2 == 37) {
        return CardType::AmericanExpress;
    }
    if (!d.empty() && d[0] == '4') {
        return CardType::Visa;
    }
    if (between(p2, 51, 55) || between(p4, 2221, 2720)) {
        return CardType::MasterCard;
    }
    if (p4 == 6011 || p2 == 65 || between(p3, 644, 649) || between(p6, 622126, 622925)) {
        return CardType::Discover;
    }
    if (between(p4, 3528, 3589)) {
        return CardType::JCB;
    }
    if (between(p3, 300, 305) || p2 == 36 || p2 == 38 || p2 == 39) {
        return CardType::DinersClub;
    }
    return CardType::Unknown;
}

int cardNumberLength(CardType type) {
    switch (type) {
        case CardType::AmericanExpress:
            return 15;
        case CardType::DinersClub:
            return 14;
        default:
            return 16;
    }
}

int cardCvcLength(CardType type) {
    return type == CardType::AmericanExpress ? 4 : 3;
}

std::optional<CardNumber> CardNumber::parse(const std::string& text) {
    auto digits = digitsOf(text, true);
    if (!digits) {
        return std::nullopt;
    }
    CardNumber n;
    n.digits_ = std::move(*digits);
    return n;
}

// Only the length is compared; an Unknown brand allows up to 16 digits.
bool CardNumber::isPartiallyValid() const {
    return static_cast<int>(digits_.size()) <= validLength();
}

// Starting from the rightmost digit, every second digit is doubled, and 9 is taken off when the
// result is over 9; the total must end in 0. For example, "79927398713" sums to 70, so it passes.
bool CardNumber::isValidLuhn() const {
    if (digits_.empty()) {
        return false;
    }
    int sum = 0;
    bool twice = false;
    for (auto it = digits_.rbegin(); it != digits_.rend(); ++it) {
        int v = *it - '0';
        if (twice) {
            v *= 2;
            if (v > 9) {
                v -= 9;
            }
        }
        sum += v;
        twice = !twice;
    }
    return sum % 10 == 0;
}

std::string CardNumber::formatted(bool trailingSeparator) const {
    const CardType t = type();
    const std::vector<int> groups = t == CardType::AmericanExpress ? std::vector<int>{4, 6, 5}
                                    : t == CardType::DinersClub    ? std::vector<int>{4, 6, 4}
                                                                   : std::vector<int>{4, 4, 4, 4};
    std::string out;
    std::size_t at = 0;
    // The loop stops early once the typed digits run out, so a partial number fills only its first
    // groups.
    for (std::size_t g = 0; g < groups.size() && at < digits_.size(); ++g) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(groups[g]), digits_.size() - at);
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += digits_.substr(at, n);
        at += n;
        // A blank is added only when the digits end exactly at a full group that has another group
        // after it. "4111" gives "4111 ", but 16 complete Visa digits get no trailing blank.
        if (trailingSeparator && n == static_cast<std::size_t>(groups[g]) && at == digits_.size() &&
            g + 1 < groups.size()) {
            out.push_back(' ');
        }
    }
    // Digits beyond the brand's groups, as in a 17-digit Visa, run on directly after the last
    // group with no blank.
    out += digits_.substr(std::min(at, digits_.size()));
    return out;
}

void CardNumber::clear() {
    wipe(digits_);
}

// The text is split at the first slash; a second slash, or any non-digit in either part, rejects
// it. "12/" gives month "12" and an empty year, and "1225" gives "12" and "25".
std::optional<CardExpiry> CardExpiry::parse(const std::string& text) {
    CardExpiry e;
    const std::size_t slash = text.find('/');
    std::string monthPart = slash == std::string::npos ? text : text.substr(0, slash);
    std::string yearPart = slash == std::string::npos ? "" : text.substr(slash + 1);
    auto month = digitsOf(monthPart, false);
    auto year = digitsOf(yearPart, false);
    if (!month || !year || (slash != std::string::npos && yearPart.find('/') != std::string::npos)) {
        return std::nullopt;
    }
    // Digits typed without the slash run on into the year.
    if (month->size() > 2) {
        *year = month->substr(2) + *year;
        month->resize(2);
    }
    e.month_ = *month;
    e.year_ = *year;
    return e;
}

int CardExpiry::monthValue() const {
    return month_.empty() ? 0 : std::stoi(month_);
}

// A year of one or two digits counts in the 2000s ("5" gives 2005); three or four digits are taken
// as written.
int CardExpiry::fullYear() const {
    if (year_.empty()) {
        return 0;
    }
    const int y = std::stoi(year_);
    return year_.size() <= 2 ? 2000 + y : y;
}

// This check runs while typing. A first month digit above 1 can never become 01-12, and a year may
// not start before the month has two digits. "1" passes, while "13" and "1/2" fail.
bool CardExpiry::isPartiallyValid() const {
    if (month_.size() == 1 && month_[0] > '1') {
        return false;
    }
    if (month_.size() == 2 && !between(monthValue(), 1, 12)) {
        return false;
    }
    if (month_.size() < 2 && !year_.empty()) {
        return false;
    }
    return year_.size() <= 4;
}

bool CardExpiry::hasValidLength() const {
    return month_.size() == 2 && (year_.size() == 2 || year_.size() == 4);
}

bool CardExpiry::isValidDate(int currentYear, int currentMonth) const {
    if (!hasValidLength() || !between(monthValue(), 1, 12)) {
        return false;
    }
    const int y = fullYear();
    // A card stays valid through its whole expiry month: in year Y at currentMonth 6, month 06 of
    // year Y passes and 05 fails.
    return y > currentYear || (y == currentYear && monthValue() >= currentMonth);
}

std::string CardExpiry::formatted(bool trailingSeparator) const {
    if (!year_.empty()) {
        return month_ + "/" + year_;
    }
    // A lone month digit such as "1" is returned unchanged.
    return trailingSeparator && month_.size() == 2 ? month_ + "/" : month_;
}

std::optional<CardCvc> CardCvc::parse(const std::string& text) {
    auto digits = digitsOf(text, false);
    if (!digits) {
        return std::nullopt;
    }
    CardCvc c;
    c.digits_ = std::move(*digits);
    return c;
}

// The type is the card number's brand, passed in by the caller; the code itself carries none.
bool CardCvc::isPartiallyValid(CardType type) const {
    return static_cast<int>(digits_.size()) <= cardCvcLength(type);
}

bool CardCvc::isValid(CardType type) const {
    return static_cast<int>(digits_.size()) == cardCvcLength(type);
}

void CardCvc::clear() {
    wipe(digits_);
}

}  // namespace ridenear::app
