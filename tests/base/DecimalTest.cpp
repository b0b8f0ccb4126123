/*
 * Tests the decimal type. fromString reads texts, and toString must write them back; some texts
 * must be refused. The tests also check how values compare, how they convert to and from double,
 * and how DecimalConverter reads JSON numbers or numeric strings and always writes text. Each
 * table-driven test loops over its cases under SCOPED_TRACE, so a failure names its input.
 */
#include "base/Decimal.h"
#include "base/DecimalJson.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <limits>
#include <string>

namespace ridenear::base {
namespace {

// The written form keeps the input's trailing zeros. It drops a plus sign and leading integer
// zeros, puts a zero before a bare point, drops a bare trailing point and applies any exponent, so
// 1.5e3 gives 1500 and 15E-1 gives 1.5. In the last case, trailing zeros past what is kept are
// dropped rather than refused.
TEST(DecimalTest, TextsReadExactlyAndWriteBackAsWritten) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"50", "50"},
        {"50.00", "50.00"},
        {"12.345", "12.345"},
        {"-0.5", "-0.5"},
        {"+3.25", "3.25"},
        {"0", "0"},
        {"0.000", "0.000"},
        {"007.10", "7.10"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1.5e3", "1500"},
        {"15E-1", "1.5"},
        {"0.1", "0.1"},
        {"999999999999999999", "999999999999999999"},
        {"0.000000000000000001", "0.000000000000000001"},
        {"1.50000000000000000000", "1.50000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = Decimal::fromString(c.text);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->toString(), c.written);
    }
}

// Besides broken syntax, surrounding spaces, a comma separator, hex and special words, this list
// holds values past the range. These are 19 integer digits, a nonzero digit one place past the
// smallest accepted fraction, and 12e17, which is 1.2e18 and so above the 18 nines accepted above.
TEST(DecimalTest, RefusesTextsThatAreNotNumbersOrOutOfRange) {
    for (const char* text :
         {"", "-", ".", "abc", "1,5", " 1", "1 ", "1e", "1e+", "0x10", "1.2.3", "NaN", "inf", "1e400",
          "1234567890123456789", "0.0000000000000000001", "12e17", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Decimal::fromString(text).has_value());
    }
}

// Equality goes by value, while isIdenticalTo also tells apart how a value was written, so 50 and
// 50.00 are equal but not identical. Comparison still works at the last fractional digit and
// against a value built from an integer.
TEST(DecimalTest, ComparesByValueNotByWriting) {
    EXPECT_EQ(*Decimal::fromString("50"), *Decimal::fromString("50.00"));
    EXPECT_FALSE(Decimal::fromString("50")->isIdenticalTo(*Decimal::fromString("50.00")));
    EXPECT_LT(*Decimal::fromString("-0.01"), Decimal());
    EXPECT_GT(*Decimal::fromString("0.1"), *Decimal::fromString("0.099999999999999999"));
    EXPECT_LT(*Decimal::fromString("999999999999999999"), Decimal(1000000000000000000));
    EXPECT_EQ(Decimal::fromString("1e3")->toDouble(), 1000.0);
}

TEST(DecimalTest, DoublesGoThroughTheirShortestText) {
    EXPECT_EQ(Decimal::fromDouble(0.1)->toString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(12.34)->toString(), "12.34");
    EXPECT_EQ(Decimal::fromDouble(1e-7)->toString(), "0.0000001");
    EXPECT_EQ(Decimal::fromDouble(123456789012.34)->toString(), "123456789012.34");
    EXPECT_FALSE(Decimal::fromDouble(1e300).has_value());
    EXPECT_FALSE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).has_value());
}

// A case with a null text must be refused with a reason in why; any other case must read as that
// text and write back as a JSON string. The largest signed 64-bit integer is taken, but the
// largest unsigned one is refused.
TEST(DecimalTest, ConverterReadsNumbersAndNumericStringsAndWritesText) {
    struct Case {
        const char* json;
        const char* text;  // null: refused
    };
    const Case cases[] = {
        {"50", "50"},
        {"\"50.00\"", "50.00"},
        {"12.5", "12.5"},
        {"0.1", "0.1"},
        {"19.99", "19.99"},
        {"-7", "-7"},
        {"9223372036854775807", "9223372036854775807"},
        {"18446744073709551615", nullptr},
        {"\"12,50\"", nullptr},
        {"\"\"", nullptr},
        {"true", nullptr},
        {"[1]", nullptr},
        {"{}", nullptr},
        {"1e300", nullptr},
    };
    const DecimalConverter converter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Decimal d;
        std::string why;
        const bool ok = converter.read(boost::json::parse(c.json), d, &why);
        ASSERT_EQ(ok, c.text != nullptr) << why;
        if (ok) {
            EXPECT_EQ(d.toString(), c.text);
            boost::json::value out;
            converter.write(d, out);
            // The converter writes a string even when the input was a JSON number, so 50 comes out
            // as the text 50.
            ASSERT_TRUE(out.is_string());
            EXPECT_EQ(out.get_string(), c.text);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

}  // namespace
}  // namespace ridenear::base
