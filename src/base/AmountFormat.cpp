/*
 * Answers locale questions and converts amounts with ICU. Every function finds its locale through
 * localeFor, so an empty id reaches ICU's default locale. The two formatting functions build a
 * fresh ICU number formatter on each call and pass it to format. format hands ICU the amount's
 * decimal text. parseLocalizedAmount asks ICU only for the decimal separator and scans the text
 * itself.
 */
#include "base/AmountFormat.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

namespace ridenear::base {

namespace {

icu::Locale localeFor(std::string_view id) {
    if (id.empty()) {
        return icu::Locale::getDefault();
    }
    // The string copy supplies the terminating null that a string_view lacks.
    return icu::Locale(std::string(id).c_str());
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string format(const icu::number::LocalizedNumberFormatter& formatter, const Decimal& amount) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string text = amount.toString();
    icu::number::FormattedNumber formatted =
        formatter.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    icu::UnicodeString out = formatted.toString(status);
    // Either call may fail, so the status is checked once after both. On failure the plain decimal
    // text, such as "1250.5", is returned instead.
    if (U_FAILURE(status)) {
        return text;
    }
    return toUtf8(out);
}

}  // namespace

std::string defaultLocaleId() {
    return icu::Locale::getDefault().getName();
}

std::string localeCountryCode(std::string_view localeId) {
    return localeFor(localeId).getCountry();
}

std::optional<std::string> localeCurrencyCode(std::string_view localeId) {
    const icu::Locale locale = localeFor(localeId);
    // A locale with no country has no currency to look up, so ICU is not asked.
    if (std::string(locale.getCountry()).empty()) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[8] = {};
    // Eight UChars leave room for a three-letter code and its terminator. A length of eight or
    // more means the code did not fit.
    const int32_t length = ucurr_forLocale(locale.getName(), buffer, 8, &status);
    if (U_FAILURE(status) || length <= 0 || length >= 8) {
        return std::nullopt;
    }
    return toUtf8(icu::UnicodeString(buffer, length));
}

std::string decimalSeparator(std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(localeFor(localeId), status);
    if (U_FAILURE(status)) {
        // Without the locale's symbols, a point is assumed.
        return ".";
    }
    return toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

std::optional<Decimal> parseLocalizedAmount(std::string_view text, std::string_view localeId) {
    const std::string separator = decimalSeparator(localeId);
    std::string plain;
    bool seenSeparator = false;
    // Each digit is copied and the first separator becomes a point. Anything else, including a
    // second separator, ends the parse: in Norwegian "12,5" becomes "12.5", while "1,2,5" gives
    // none.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            plain.push_back(c);
            ++i;
        } else if (!separator.empty() && text.substr(i, separator.size()) == separator && !seenSeparator) {
            // The separator is matched as a whole substring, so a separator of several bytes is
            // consumed in one step.
            seenSeparator = true;
            plain.push_back('.');
            i += separator.size();
        } else {
            return std::nullopt;
        }
    }
    // "12," reads as 12 and ",5" as 0.5, as a number field reads them; a
    // separator alone is no number.
    if (plain.empty() || plain == ".") {
        return std::nullopt;
    }
    if (plain.back() == '.') {
        plain.pop_back();
    }
    if (plain.front() == '.') {
        plain.insert(plain.begin(), '0');
    }
    return Decimal::fromString(plain);
}

std::string formatAmount(const Decimal& amount, const AmountStyle& style, std::string_view localeId) {
    namespace number = icu::number;
    // With the default style, 12.345 gives "12.34" in English because digits are cut toward zero;
    // with roundDown false it gives "12.35". zeroFillTo(1) writes 0.5 as "0.5", not ".5".
    const auto formatter =
        number::NumberFormatter::withLocale(localeFor(localeId))
            .precision(number::Precision::minMaxFraction(style.minFractionDigits, style.maxFractionDigits))
            .roundingMode(style.roundDown ? UNUM_ROUND_DOWN : UNUM_ROUND_HALFUP)
            .grouping(style.grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
            .integerWidth(number::IntegerWidth::zeroFillTo(1));
    return format(formatter, amount);
}

std::string formatCurrencyAmount(const Decimal& amount, std::string_view currencyCode,
                                 std::string_view localeId) {
    namespace number = icu::number;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString code = icu::UnicodeString::fromUTF8(
        icu::StringPiece(currencyCode.data(), static_cast<int32_t>(currencyCode.size())));
    icu::CurrencyUnit unit(code.getTerminatedBuffer(), status);
    // A code that ICU rejects, or one that is not three characters long, falls back to two fixed
    // digits with grouping and half-up rounding, followed by the code. For example, 1250.5 with
    // "XYZW" gives "1,250.50 XYZW" in English.
    if (U_FAILURE(status) || code.length() != 3) {
        return formatAmount(amount, AmountStyle{2, 2, true, false}, localeId) + " " +
               std::string(currencyCode);
    }
    // Precision::currency uses the currency's own number of minor digits, for example two for NOK.
    const auto formatter = number::NumberFormatter::withLocale(localeFor(localeId))
                               .unit(unit)
                               .precision(number::Precision::currency(UCURR_USAGE_STANDARD))
                               .roundingMode(UNUM_ROUND_HALFUP);
    return format(formatter, amount);
}

}  // namespace ridenear::base
