#pragma once

#include <optional>
#include <string>

namespace ridenear::app {

// The card-entry field kit: what the user types into the card number,
// expiry and security-code fields, checked and formatted as the card
// brands print them. The texts hold card data: they are never logged.

enum class CardType { Unknown, Visa, MasterCard, AmericanExpress, Discover, JCB, DinersClub };

// The brand from the number's leading digits (34, 37 American Express;
// 4 Visa; 51-55 and 2221-2720 MasterCard; 6011, 622126-622925, 644-649, 65
// Discover; 3528-3589 JCB; 300-305, 36, 38, 39 Diners Club).
CardType cardTypeOfDigits(const std::string& digits);
// Digits of a number of this brand: 15 American Express, 14 Diners Club, 16 else.
int cardNumberLength(CardType type);
// Digits of a complete security code: 4 American Express, 3 else.
int cardCvcLength(CardType type);

class CardNumber {
  public:
    // The digits of `text` (blanks and dashes dropped); none when it holds
    // anything else.
    static std::optional<CardNumber> parse(const std::string& text);
    const std::string& digits() const { return digits_; }
    CardType type() const { return cardTypeOfDigits(digits_); }
    int validLength() const { return cardNumberLength(type()); }
    // No longer than its brand's numbers.
    bool isPartiallyValid() const;
    bool hasValidLength() const { return static_cast<int>(digits_.size()) == validLength(); }
    bool isValidLuhn() const;
    bool isValid() const { return hasValidLength() && isValidLuhn(); }
    // Grouped as the brand prints it (4-6-5 for American Express, 4-6-4 for
    // Diners Club, 4-4-4-4 else); with `trailingSeparator` a blank follows a
    // completed group that is not the last.
    std::string formatted(bool trailingSeparator = false) const;
    // Wipes the digits (the number is no longer needed once tokenised).
    void clear();

  private:
    std::string digits_;
};

class CardExpiry {
  public:
    // "MM/YY" as typed: digits with an optional "/" after the month. None
    // for anything else.
    static std::optional<CardExpiry> parse(const std::string& text);
    const std::string& month() const { return month_; }
    const std::string& year() const { return year_; }
    int monthValue() const;
    // The year with four digits (20YY for two).
    int fullYear() const;
    // A month that can still become 01-12 and a year of at most 4 digits.
    bool isPartiallyValid() const;
    // Two month digits and two or four year digits.
    bool hasValidLength() const;
    // Valid length, month 1-12, not before `currentYear`/`currentMonth`.
    bool isValidDate(int currentYear, int currentMonth) const;
    // "MM/YY"; with `trailingSeparator` "MM/" right after the second month digit.
    std::string formatted(bool trailingSeparator = false) const;

  private:
    std::string month_;
    std::string year_;
};

class CardCvc {
  public:
    static std::optional<CardCvc> parse(const std::string& text);
    const std::string& digits() const { return digits_; }
    bool isPartiallyValid(CardType type) const;
    bool isValid(CardType type) const;
    void clear();

  private:
    std::string digits_;
};

}  // namespace ridenear::app
