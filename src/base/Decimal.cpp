#include "base/Decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ridenear::base {

namespace {

__extension__ typedef __int128 Wide;

// 10^0 to 10^18, indexed by a scale difference, which stays in 0..18 because no scale passes
// kMaxScale.
constexpr std::array<std::int64_t, 19> kPowersOfTen = [] {
    std::array<std::int64_t, 19> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) {
        p[i] = p[i - 1] * 10;
    }
    return p;
}();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<Decimal> Decimal::fromString(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    int fractionDigits = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            sawDigit = true;
            // Leading zeros carry no value; they only cost room.
            if (!(digits.empty() && c == '0')) {
                digits += c;
            }
            if (sawPoint) {
                ++fractionDigits;
                // The 400 caps only bound the loop and keep the exponent arithmetic small; the
                // real 18-digit limits are applied once the exponent is known.
                if (fractionDigits > 400) {
                    return std::nullopt;
                }
            }
            if (digits.size() > 400) {
                return std::nullopt;
            }
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) {
        return std::nullopt;
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i == text.size() || !isDigit(text[i])) {
            return std::nullopt;
        }
        for (; i < text.size() && isDigit(text[i]); ++i) {
            exponent = exponent * 10 + (text[i] - '0');
            if (exponent > 400) {
                return std::nullopt;
            }
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    // Digits after the point once the exponent shifts them: "1.5e3" gives 1 - 3 = -2, so "15"
    // becomes "1500" with scale 0; "15E-1" gives 0 - (-1) = 1, so 1.5.
    long scale = fractionDigits - exponent;
    if (scale < 0) {
        // A zero such as "0e5" has no digits to pad and just ends with scale 0.
        if (!digits.empty()) {
            if (digits.size() + static_cast<std::size_t>(-scale) > kMaxDigits) {
                return std::nullopt;
            }
            digits.append(static_cast<std::size_t>(-scale), '0');
        }
        scale = 0;
    }
    // Trailing zeros after the point that do not fit are dropped; the value
    // stays the same.
    while (scale > 0 && !digits.empty() && digits.back() == '0' &&
           (scale > kMaxScale || digits.size() > static_cast<std::size_t>(kMaxDigits))) {
        digits.pop_back();
        --scale;
    }
    // An all-zero text like "0.000" keeps its scale (3 here) so it prints back the same, capped at
    // 18 instead of refused.
    if (digits.empty()) {
        scale = std::min<long>(scale, kMaxScale);
    }
    if (scale > kMaxScale || digits.size() > static_cast<std::size_t>(kMaxDigits)) {
        return std::nullopt;
    }
    // At most 18 digits remain, so this stays below 9.22e18; the sign comes last, so "-0.50" gives
    // -50 with scale 2.
    std::int64_t coefficient = 0;
    for (char c : digits) {
        coefficient = coefficient * 10 + (c - '0');
    }
    return Decimal(negative ? -coefficient : coefficient, static_cast<int>(scale));
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    std::array<char, 64> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    if (result.ec != std::errc()) {
        return std::nullopt;
    }
    // to_chars may write exponent form such as "1e-30"; fromString accepts it, but that value
    // needs scale 30 and is refused.
    return fromString(std::string_view(buf.data(), static_cast<std::size_t>(result.ptr - buf.data())));
}

std::string Decimal::toString() const {
    // The magnitude as unsigned, so that the smallest int64 is safe too.
    const std::uint64_t magnitude = coefficient_ < 0 ? 0 - static_cast<std::uint64_t>(coefficient_)
                                                     : static_cast<std::uint64_t>(coefficient_);
    std::string digits = std::to_string(magnitude);
    // Pads so a digit precedes the point: magnitude 50 with scale 2 becomes "050", then "0.50",
    // then "-0.50" when negative.
    if (digits.size() <= static_cast<std::size_t>(scale_)) {
        digits.insert(0, static_cast<std::size_t>(scale_) + 1 - digits.size(), '0');
    }
    if (scale_ > 0) {
        digits.insert(digits.size() - static_cast<std::size_t>(scale_), 1, '.');
    }
    if (coefficient_ < 0) {
        digits.insert(0, 1, '-');
    }
    return digits;
}

double Decimal::toDouble() const {
    const std::string text = toString();
    return std::strtod(text.c_str(), nullptr);
}

int Decimal::compare(const Decimal& a, const Decimal& b) {
    const int scale = std::max(a.scale_, b.scale_);
    const Wide x =
        static_cast<Wide>(a.coefficient_) * kPowersOfTen[static_cast<std::size_t>(scale - a.scale_)];
    const Wide y =
        static_cast<Wide>(b.coefficient_) * kPowersOfTen[static_cast<std::size_t>(scale - b.scale_)];
    return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace ridenear::base
