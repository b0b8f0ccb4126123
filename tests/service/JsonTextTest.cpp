// The direct JSON writer must write what boost::json writes for the same
// document, so that answers written either way read the same; only its
// numbers with a fraction differ: plain decimal, never an exponent.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "service/JsonText.h"
#include "service/Text.h"

namespace ridenear::service {
namespace {

namespace json = boost::json;
using namespace std::string_literals;

// Writes a document with JsonText the way the service writes its records.
void write(JsonText& out, const json::value& v) {
    switch (v.kind()) {
        case json::kind::null:
            out.null();
            break;
        case json::kind::bool_:
            out.boolean(v.get_bool());
            break;
        case json::kind::int64:
            out.integer(v.get_int64());
            break;
        case json::kind::uint64:
            FAIL() << "not written by the service";
            break;
        case json::kind::double_:
            out.number(v.get_double());
            break;
        case json::kind::string:
            out.string(std::string_view(v.get_string().data(), v.get_string().size()));
            break;
        case json::kind::array:
            out.beginArray();
            for (const auto& e : v.get_array())
                write(out, e);
            out.endArray();
            break;
        case json::kind::object:
            out.beginObject();
            for (const auto& [k, e] : v.get_object()) {
                out.key(std::string_view(k.data(), k.size()));
                write(out, e);
            }
            out.endObject();
            break;
    }
}

TEST(ServiceJsonText, WritesWhatBoostJsonWrites) {
    const std::string texts[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        "tab\tnewline\nreturn\rbell\aback\bfeed\f",
        "nul \0 unit \x1f del \x7f"s,
        "Kåsa ✓ 😀",
    };
    const std::int64_t integers[] = {0, 3, -42, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()};

    json::object record;
    for (std::size_t i = 0; i < std::size(texts); ++i)
        record["text" + std::to_string(i)] = json::string(texts[i]);
    for (std::size_t i = 0; i < std::size(integers); ++i)
        record["integer" + std::to_string(i)] = integers[i];
    for (const auto& t : texts)
        record[t] = true;  // texts as keys
    record["no"] = false;
    record["nothing"] = nullptr;
    record["empty object"] = json::object();
    record["empty list"] = json::array();
    record["nested"] = json::object{{"list", json::array{1, "two", nullptr, json::array{}, json::object{}}},
                                    {"inner", json::object{{"a", -2}}}};
    json::value document = json::array{record, json::array{record, 7}, nullptr, "last"};

    std::string text;
    JsonText out(text);
    write(out, document);
    EXPECT_EQ(text, json::serialize(document));
    // A whole document at once.
    EXPECT_EQ(serializeJson(document), json::serialize(document));
    EXPECT_EQ(serializeJson(json::value(std::uint64_t{18446744073709551615u})), "18446744073709551615");

    // Texts are scanned several bytes at a time: every character that needs
    // an escape is found wherever it stands, among plain and non-ASCII bytes.
    for (std::string filler : {"a", "\xC3\xA5"}) {
        for (char special : {'"', '\\', '\0', '\x01', '\n', '\x1f'}) {
            for (std::size_t at = 0; at < 18; ++at) {
                std::string t;
                while (t.size() < 18)
                    t += filler;
                t.insert(at, 1, special);
                // Put inside a two-byte character, it leaves two stray
                // bytes, which are written as U+FFFD each.
                std::string expected = t;
                if (filler.size() == 2 && at % 2 == 1)
                    expected.replace(at - 1, 3, "\xEF\xBF\xBD"s + special + "\xEF\xBF\xBD");
                std::string one;
                JsonText single(one);
                single.string(t);
                ASSERT_EQ(one, json::serialize(json::string(expected))) << int(special) << " at " << at;
            }
        }
    }

    // Raw values go in as they are, with the separators around them.
    std::string withRaw;
    JsonText raw(withRaw);
    raw.beginObject();
    raw.key("result");
    raw.rawValue(R"([{"a":1}])");
    raw.key("errorCode");
    raw.integer(0);
    raw.endObject();
    EXPECT_EQ(withRaw, R"({"result":[{"a":1}],"errorCode":0})");
}

// Whatever bytes a request brought (a method or a path echoed in a message),
// the answer is JSON that a strict reader takes: bytes that are not
// well-formed UTF-8 are written as U+FFFD, one for each.
TEST(ServiceJsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"\xC3 \xFF"
         " broken bytes",
         r + " " + r + " broken bytes"},
        {"cut short \xE2\x9C", "cut short " + r + r},
        {"overlong \xC0\xAF slash", "overlong " + r + r + " slash"},
        {"surrogate \xED\xA0\x80", "surrogate " + r + r + r},
        {"beyond U+10FFFF \xF4\x90\x80\x80", "beyond U+10FFFF " + r + r + r + r},
        {"lone continuation \x80 among plain text", "lone continuation " + r + " among plain text"},
        {"method 0J\xB8J", "method 0J" + r + "J"},
        {"good ones stay: Kåsa ✓ 😀 \xF4\x8F\xBF\xBF", "good ones stay: Kåsa ✓ 😀 \xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        const std::string written = serializeJson(json::object{{"Message", c.text}, {c.text, 1}});
        boost::system::error_code ec;
        const json::value read = json::parse(written, ec);
        ASSERT_FALSE(ec) << written;
        EXPECT_EQ(read.at("Message").as_string(), c.written);
        EXPECT_TRUE(read.as_object().contains(c.written)) << written;
    }
}

// Numbers with a fraction: the shortest text that reads back as the same
// double, written out without an exponent, as a person reading the answer
// (and a peer comparing texts) expects.
TEST(ServiceJsonText, NumbersArePlainDecimalThatReadsBackTheSame) {
    struct Case {
        double value;
        const char* text;  // nullptr: only checked to read back the same
    };
    const Case cases[] = {
        {59.9139, "59.9139"},
        {0.452, "0.452"},
        {6.007140466613343e1, "60.07140466613343"},
        {-1.5, "-1.5"},
        {1e-5, "0.00001"},
        {static_cast<double>(1e-5f), "0.000009999999747378752"},
        {1e-7, "0.0000001"},
        {1.0, "1"},
        {0.0, "0"},
        {123456789.125, "123456789.125"},
        {1e21, "1000000000000000000000"},
        {1e300, nullptr},
        {std::numeric_limits<double>::denorm_min(), nullptr},
        {std::numeric_limits<double>::max(), nullptr},
        {-std::numeric_limits<double>::min(), nullptr},
    };
    for (const auto& c : cases) {
        std::string text;
        JsonText(text).number(c.value);
        SCOPED_TRACE(text);
        if (c.text != nullptr) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
        // The same inside a document written at once.
        EXPECT_EQ(serializeJson(json::object{{"N", c.value}}), "{\"N\":" + text + "}");
    }
    // What cannot be a JSON number is null.
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::string text;
        JsonText(text).number(odd);
        EXPECT_EQ(text, "null");
    }
}

TEST(ServiceText, FormatsInstantsAsTheCLibraryDoes) {
    auto byLibrary = [](std::int64_t seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(buf);
    };
    const std::int64_t year1000 = -30610224000;
    const std::int64_t year10000 = 253402300800;
    const std::int64_t cases[] = {0,
                                  -1,
                                  1,
                                  86399,
                                  86400,
                                  -86400,
                                  -86401,
                                  951782400,   // 2000-02-29
                                  1400315400,  // 2014-05-17T08:30:00Z
                                  4107542399,  // 2100-02-28T23:59:59Z
                                  year1000 - 1,
                                  year1000,
                                  year1000 + 1,
                                  year10000 - 1,
                                  year10000,
                                  -62135596800};  // year 1
    for (std::int64_t c : cases)
        EXPECT_EQ(formatUtc(c), byLibrary(c)) << c;
    for (std::int64_t s = -5000000000; s < 5000000000; s += 7777777)
        ASSERT_EQ(formatUtc(s), byLibrary(s)) << s;
}

}  // namespace
}  // namespace ridenear::service
