/*
 * Writes JSON text straight into a caller-owned string through nested begin/end, key and value
 * calls. A stack records whether each open container already has a member, so commas go in the
 * right places, and a flag set after a key keeps the following value from taking one. Strings are
 * checked for UTF-8 and repaired with U+FFFD where needed, then copied between quotes when no byte
 * needs an escape, or passed through a reused boost::json serializer otherwise. value() walks a
 * boost::json document through the same calls, and serializeJson does that for a whole document.
 * Calls must nest correctly, with a key before each value inside an object.
 */
#include "service/JsonText.h"

#include <boost/json.hpp>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ridenear::service {

namespace json = boost::json;

namespace {

// Whether any byte needs an escape in JSON text: a quote, a backslash or a
// control character. Eight bytes at a time, since nearly every text is
// plain.
bool needsEscape(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    // A word has a zero byte when subtracting 1 from each byte borrows into a high bit the byte
    // did not have.
    auto hasZero = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHigh) != 0; };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // The same test with 0x20 subtracted from each byte flags a byte below 0x20; the two
        // hasZero calls flag a quote or a backslash through XOR, which turns matching bytes into
        // zero.
        bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
        if (control || hasZero(w ^ (kOnes * '"')) || hasZero(w ^ (kOnes * '\\')))
            return true;
    }
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return true;
    }
    return false;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The caller must pass non-empty text; byte(0) is read unchecked.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Second-byte ranges narrower than 0x80..0xBF: after 0xE0 and 0xF0 they reject overlong
        // forms, after 0xED surrogates, after 0xF4 anything above U+10FFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

// Whether the text is well-formed UTF-8; eight ASCII bytes at a time.
bool isUtf8(std::string_view text) {
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if ((w & kHigh) == 0) {
                i += 8;
                continue;
            }
        }
        // A word with any high bit set falls back to checking one sequence at this position, so
        // multi-byte sequences need not align to eight bytes.
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// The text with every byte that is not part of well-formed UTF-8 replaced
// by U+FFFD, so that the answer stays JSON whatever bytes a request brought
// (a method, a path or a form value echoed in a message).
std::string repairedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        // Only the lead byte is replaced before rescanning: "\xE2\x82" followed by "a" becomes two
        // U+FFFD and then "a", since 0x82 cannot start a sequence.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace

// One serializer, reset for every string and number, so that escaping and
// number formatting are exactly boost::json's.
struct JsonText::Formatter {
    json::serializer serializer;

    void append(std::string& out) {
        char buffer[256];
        // The serializer yields its output in chunks; reading until done copies the whole quoted,
        // escaped string.
        while (!serializer.done())
            out.append(serializer.read(buffer, sizeof buffer));
    }
};

JsonText::JsonText(std::string& out) : out_(out), formatter_(std::make_unique<Formatter>()) {}

JsonText::~JsonText() = default;

void JsonText::beforeValue() {
    // A value that follows its key takes no comma.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // At the top level there is no container and no comma. Inside one, every member after the
    // first gets a comma: beginArray, integer(1), integer(2), endArray gives "[1,2]".
    if (!nonEmpty_.empty()) {
        if (nonEmpty_.back())
            out_ += ',';
        nonEmpty_.back() = true;
    }
}

void JsonText::beginObject() {
    beforeValue();
    out_ += '{';
    nonEmpty_.push_back(false);
}

void JsonText::endObject() {
    nonEmpty_.pop_back();
    out_ += '}';
}

void JsonText::beginArray() {
    beforeValue();
    out_ += '[';
    nonEmpty_.push_back(false);
}

void JsonText::endArray() {
    nonEmpty_.pop_back();
    out_ += ']';
}

void JsonText::key(std::string_view name) {
    beforeValue();
    escaped(name);
    out_ += ':';
    afterKey_ = true;
}

void JsonText::plainKey(std::string_view name) {
    // The assert only runs in builds without NDEBUG; callers must pass a name that needs no escape
    // and is valid UTF-8, as it is copied unchecked.
    assert(!needsEscape(name));
    beforeValue();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    afterKey_ = true;
}

void JsonText::escaped(std::string_view text) {
    // The repaired text is valid UTF-8, so the recursion goes one level deep.
    if (!isUtf8(text)) {
        const std::string repaired = repairedUtf8(text);
        escaped(repaired);
        return;
    }
    if (!needsEscape(text)) {
        out_ += '"';
        out_ += text;
        out_ += '"';
        return;
    }
    // The serializer adds the quotes and escapes itself.
    formatter_->serializer.reset(json::string_view(text.data(), text.size()));
    formatter_->append(out_);
}

void JsonText::string(std::string_view text) {
    beforeValue();
    escaped(text);
}

void JsonText::number(double value) {
    beforeValue();
    // JSON has no NaN or infinity, so these become null.
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    // The longest text, that of the smallest subnormal, takes 326 characters.
    char buffer[400];
    // Fixed notation gives the shortest digits that read back as the same double, never an
    // exponent: 0.5 is "0.5", 1e21 is "1000000000000000000000".
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    out_.append(buffer, end);
}

void JsonText::integer(std::int64_t value) {
    beforeValue();
    // The longest int64 text, its minimum with the sign, takes 20 characters.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
}

void JsonText::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonText::null() {
    beforeValue();
    out_ += "null";
}

void JsonText::rawValue(std::string_view json) {
    beforeValue();
    out_ += json;
}

void JsonText::value(const json::value& document) {
    switch (document.kind()) {
        case json::kind::null:
            null();
            break;
        case json::kind::bool_:
            boolean(document.get_bool());
            break;
        case json::kind::int64:
            integer(document.get_int64());
            break;
        // Handled here because integer() takes only int64 and values above its maximum would not
        // fit.
        case json::kind::uint64: {
            beforeValue();
            char buffer[24];
            auto end = std::to_chars(buffer, buffer + sizeof buffer, document.get_uint64()).ptr;
            out_.append(buffer, end);
            break;
        }
        case json::kind::double_:
            number(document.get_double());
            break;
        case json::kind::string: {
            const json::string& text = document.get_string();
            string(std::string_view(text.data(), text.size()));
            break;
        }
        case json::kind::array:
            beginArray();
            for (const auto& element : document.get_array())
                value(element);
            endArray();
            break;
        case json::kind::object:
            beginObject();
            for (const auto& member : document.get_object()) {
                // Object keys go through key(), so they are checked and escaped like any string.
                key(std::string_view(member.key().data(), member.key().size()));
                value(member.value());
            }
            endObject();
            break;
    }
}

std::string serializeJson(const json::value& document) {
    std::string text;
    JsonText out(text);
    out.value(document);
    return text;
}

}  // namespace ridenear::service
