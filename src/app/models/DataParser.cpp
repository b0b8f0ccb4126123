/*
 * Parses and formats the service's three date forms with three formatters, each built on first use
 * and kept for the life of the process. parseDateString picks a formatter by the text's length in
 * UTF-16 units, and the format methods write either the UTC instant or the local calendar day.
 */
#include "app/models/DataParser.h"

#include <cstdio>
#include <cstdlib>

namespace ridenear::app {

namespace {

// Aborts the process when a formatter cannot be built, so callers never receive a null formatter.
const base::DateFormatter& makeOnce(std::unique_ptr<base::DateFormatter>& slot, const char* pattern,
                                    const char* locale, const char* zone) {
    slot = base::DateFormatter::create(pattern, locale, zone);
    if (!slot) {
        // Only a broken ICU installation gets here: the patterns and zones are fixed.
        std::fprintf(stderr, "DataParser: no date formatter for \"%s\"\n", pattern);
        std::abort();
    }
    return *slot;
}

// Length in UTF-16 code units, as the service's clients count characters.
// Text that is not UTF-8 counts as no known length.
std::optional<std::size_t> utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        // The lead byte decides the sequence length: 0xxxxxxx is 1 byte, 110xxxxx is 2, 1110xxxx
        // is 3 and 11110xxx is 4; a stray continuation byte fails the whole text.
        if (c < 0x80) {
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
        } else {
            return std::nullopt;
        }
        // A sequence cut short by the end of the text also means no known length.
        if (i + len > s.size()) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return std::nullopt;
            }
        }
        // Four-byte sequences lie outside the Basic Multilingual Plane and take a surrogate pair.
        // For example, "é" (2 bytes) counts 1 and a 4-byte emoji counts 2.
        n += len == 4 ? 2 : 1;
        i += len;
    }
    return n;
}

}  // namespace

const base::DateFormatter& DataParser::getDateFormatterUtc() {
    static std::unique_ptr<base::DateFormatter> slot;
    // Each function-local static is initialised once, on the first call; slot owns the formatter
    // and f refers to it.
    static const base::DateFormatter& f = makeOnce(slot, "yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", "UTC");
    return f;
}

const base::DateFormatter& DataParser::getDateFormatterLocal() {
    static std::unique_ptr<base::DateFormatter> slot;
    static const base::DateFormatter& f = makeOnce(slot, "yyyy-MM-dd'T'HH:mm:ss", "", "");
    return f;
}

const base::DateFormatter& DataParser::getDateFormatterShortAndLocalTime() {
    static std::unique_ptr<base::DateFormatter> slot;
    static const base::DateFormatter& f = makeOnce(slot, "yyyy-MM-dd", "", "");
    return f;
}

std::optional<base::WallTime> DataParser::parseDateString(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    const auto length = utf16Length(*text);
    if (!length) {
        return std::nullopt;
    }
    // For example, "2014-05-17" is 10 units long and gets the local day; "2014-05-17T08:30:00Z" is
    // 20 and gets the UTC form. A 19-unit text of any other shape fails in the local formatter and
    // is not retried with another.
    switch (*length) {
        case 10:
            return getDateFormatterShortAndLocalTime().parse(*text);
        case 19:
            return getDateFormatterLocal().parse(*text);
        default:
            return getDateFormatterUtc().parse(*text);
    }
}

std::string DataParser::formatDateTime(base::WallTime date) {
    return getDateFormatterUtc().format(date);
}

std::string DataParser::formatDate(base::WallTime date) {
    return getDateFormatterShortAndLocalTime().format(date);
}

}  // namespace ridenear::app
