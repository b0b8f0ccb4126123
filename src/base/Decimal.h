#pragma once

// An exact decimal number for money amounts: a whole-number coefficient and
// the count of digits after the decimal point, so "50", "50.00" and "12.345"
// are kept exactly as written and written back as the same text.
//
// Range: up to 18 significant digits and up to 18 digits after the point,
// which covers every amount the app handles. Texts beyond it are refused,
// never rounded.
//
// Its JSON converter is in base/DecimalJson.h.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridenear::base {

class Decimal {
  public:
    static constexpr int kMaxDigits = 18;
    static constexpr int kMaxScale = 18;

    // Zero.
    constexpr Decimal() = default;
    // A whole number.
    constexpr explicit Decimal(std::int64_t whole) : coefficient_(whole) {}

    // "12", "-0.50", "+3.25", "1.5e3", "15E-1" (surrounding blanks are not
    // allowed). Nothing for any other text or one out of range.
    static std::optional<Decimal> fromString(std::string_view text);
    // The nearest decimal of up to 15 significant digits (the shortest text
    // that reads back as `value`); nothing for NaN, infinities or values
    // out of range.
    static std::optional<Decimal> fromDouble(double value);

    // The decimal text with exactly `scale()` digits after the point and no
    // exponent: "50", "50.00", "-0.5", "1500".
    std::string toString() const;
    // The nearest double, for display and arithmetic that need not be exact.
    double toDouble() const;

    std::int64_t coefficient() const { return coefficient_; }
    int scale() const { return scale_; }
    bool isZero() const { return coefficient_ == 0; }
    bool isNegative() const { return coefficient_ < 0; }

    // Numeric comparison: 50 == 50.00.
    friend bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
        return compare(a, b) <=> 0;
    }
    // Same number written the same way ("50" and "50.00" differ).
    bool isIdenticalTo(const Decimal& other) const {
        return coefficient_ == other.coefficient_ && scale_ == other.scale_;
    }

  private:
    constexpr Decimal(std::int64_t coefficient, int scale) : coefficient_(coefficient), scale_(scale) {}
    static int compare(const Decimal& a, const Decimal& b);

    std::int64_t coefficient_ = 0;
    int scale_ = 0;
};

}  // namespace ridenear::base
