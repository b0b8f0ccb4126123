/*
 * Wraps ICU for locale-dependent case mapping, for facts about a locale (its country, currency and
 * decimal separator) and for date and number formatting. Text is converted between UTF-8
 * std::string and ICU's UTF-16 UnicodeString at each boundary. Every function resolves its locale
 * through localeFor, so an empty id uses ICU's default locale. The two formatter classes keep
 * their ICU object in an Impl made by create, which returns null when ICU builds none, and each
 * format call runs under the Impl's mutex.
 */
#include "base/TextFormat.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/ucurr.h>
#include <unicode/unistr.h>

#include <array>
#include <mutex>

namespace ridenear::base {

namespace {

icu::Locale localeFor(std::string_view id) {
    if (id.empty()) {
        return icu::Locale::getDefault();
    }
    // The id is copied into a std::string to get the null-terminated text the constructor takes.
    return icu::Locale(std::string(id).c_str());
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    // Ill-formed UTF-8 is replaced with U+FFFD by ICU rather than rejected.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Maps the header's styles one to one onto ICU's; the final return is reached only for a value
// outside the enum.
icu::DateFormat::EStyle icuStyle(StyleDateFormatter::Style style) {
    switch (style) {
        case StyleDateFormatter::Style::None:
            return icu::DateFormat::kNone;
        case StyleDateFormatter::Style::Short:
            return icu::DateFormat::kShort;
        case StyleDateFormatter::Style::Medium:
            return icu::DateFormat::kMedium;
        case StyleDateFormatter::Style::Long:
            return icu::DateFormat::kLong;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

std::string localeCountryCode(std::string_view localeId) {
    // Empty when the locale has no region part, for example "nb" rather than "nb_NO".
    return localeFor(localeId).getCountry();
}

std::string localeCurrencyCode(std::string_view localeId) {
    const icu::Locale locale = localeFor(localeId);
    // A locale with only a language has no currency, so empty is returned without asking ICU.
    if (std::string(locale.getCountry()).empty()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    // Eight units leave room for a three-letter ISO code and its terminator. Any ICU error, an
    // empty result, or a length that fills the buffer is treated as no currency.
    std::array<UChar, 8> code{};
    const int32_t length =
        ucurr_forLocale(locale.getName(), code.data(), static_cast<int32_t>(code.size()), &status);
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(code.size())) {
        return {};
    }
    return toUtf8(icu::UnicodeString(code.data(), length));
}

std::string localeDecimalSeparator(std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(localeFor(localeId), status);
    if (U_FAILURE(status)) {
        // Falls back to "." when ICU cannot load the locale's symbols.
        return ".";
    }
    return toUtf8(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
}

std::string upperCase(std::string_view text, std::string_view localeId) {
    icu::UnicodeString s = fromUtf8(text);
    // The locale's rules matter: a Turkish locale maps "i" to a dotted capital, and ICU's full
    // mapping can lengthen text, so "ß" becomes "SS".
    s.toUpper(localeFor(localeId));
    return toUtf8(s);
}

std::string upperCaseFirstUnit(std::string_view text, std::string_view localeId) {
    icu::UnicodeString s = fromUtf8(text);
    // Empty input is returned as it was given.
    if (s.isEmpty()) {
        return std::string(text);
    }
    // Only the first UTF-16 unit is upper-cased, and it may grow, so "ßa" becomes "SSa". The rest
    // is appended unchanged.
    icu::UnicodeString first = s.tempSubString(0, 1);
    first.toUpper(localeFor(localeId));
    return toUtf8(first + s.tempSubString(1));
}

struct StyleDateFormatter::Impl {
    std::unique_ptr<icu::DateFormat> format;
    std::mutex mutex;  // ICU date formats keep a calendar that formatting changes
};

StyleDateFormatter::StyleDateFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StyleDateFormatter::~StyleDateFormatter() = default;

// Returns null when ICU gives no format for this pair of styles and this locale, so callers must
// check the result.
std::unique_ptr<StyleDateFormatter> StyleDateFormatter::create(Style date, Style time,
                                                               std::string_view localeId) {
    auto impl = std::make_unique<Impl>();
    impl->format.reset(
        icu::DateFormat::createDateTimeInstance(icuStyle(date), icuStyle(time), localeFor(localeId)));
    if (!impl->format) {
        return nullptr;
    }
    return std::unique_ptr<StyleDateFormatter>(new StyleDateFormatter(std::move(impl)));
}

std::string StyleDateFormatter::format(WallTime t) const {
    // ICU takes the instant as a double count of milliseconds; this counts the milliseconds in the
    // wall time's duration since its clock's epoch.
    const double ms = std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
    icu::UnicodeString out;
    std::lock_guard lock(impl_->mutex);
    impl_->format->format(ms, out);
    return toUtf8(out);
}

struct DecimalFormatter::Impl {
    std::unique_ptr<icu::NumberFormat> format;
    std::mutex mutex;
};

DecimalFormatter::DecimalFormatter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DecimalFormatter::~DecimalFormatter() = default;

// Returns null when ICU reports an error or gives no number format for the locale.
std::unique_ptr<DecimalFormatter> DecimalFormatter::create(int minIntegerDigits, int minFractionDigits,
                                                           int maxFractionDigits, std::string_view localeId) {
    UErrorCode status = U_ZERO_ERROR;
    auto impl = std::make_unique<Impl>();
    impl->format.reset(icu::NumberFormat::createInstance(localeFor(localeId), status));
    if (U_FAILURE(status) || !impl->format) {
        return nullptr;
    }
    // With grouping off, 1234.5 prints as "1234.5", or "1234,5" in a locale that uses a comma,
    // with no thousands separator.
    impl->format->setGroupingUsed(false);
    // With (2, 0, 1) in a locale that uses ".", 5.25 is rounded half up to 5.3 and padded to
    // "05.3", and 7 becomes "07".
    impl->format->setMinimumIntegerDigits(minIntegerDigits);
    impl->format->setMinimumFractionDigits(minFractionDigits);
    impl->format->setMaximumFractionDigits(maxFractionDigits);
    // The rounding mode is set only when ICU returned a DecimalFormat; any other NumberFormat
    // keeps its own rounding.
    if (auto* decimal = dynamic_cast<icu::DecimalFormat*>(impl->format.get())) {
        decimal->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
    }
    return std::unique_ptr<DecimalFormatter>(new DecimalFormatter(std::move(impl)));
}

// Runs under the mutex, the same way StyleDateFormatter::format does.
std::string DecimalFormatter::format(double value) const {
    icu::UnicodeString out;
    std::lock_guard lock(impl_->mutex);
    impl_->format->format(value, out);
    return toUtf8(out);
}

}  // namespace ridenear::base
