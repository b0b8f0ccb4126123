/*
 * Tests JsonMapping, a table binding JSON keys to struct members through per-field converters and
 * null rules, using Inner and Record as sample types. read builds a value from an object and gives
 * a reason that names the key path. write produces an object holding every key, and readInto
 * updates an existing value only when the whole object is accepted. inherit merges a base table,
 * and DynamicMapping picks a table per object when reading and per value when writing. readArray
 * applies a mapping to each element of an array.
 */
#include "base/JsonMapping.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cmath>
#include <limits>

namespace ridenear::base {
namespace {

// When its key holds null, Count takes 0; Name is optional, so null leaves it empty.
struct Inner {
    std::optional<std::string> name;
    std::int32_t count = 0;

    // Built once on first call in a function-local static, so Record's nested field and Derived's
    // inherit share the same table.
    static const JsonMapping<Inner>& mapping() {
        static const JsonMapping<Inner> m =
            JsonMapping<Inner>().field("Name", &Inner::name).field("Count", &Inner::count, nullAs(0));
        return m;
    }
};

// Each field tests one rule. Fields given nullAs accept null and store that value, the Strict
// fields have no null rule and fail on null, and Inner is read through Inner's own table.
struct Record {
    std::optional<std::string> text;
    bool flag = false;
    bool strictFlag = false;
    std::int32_t number = 0;
    std::int32_t strictNumber = 0;
    float ratio = 0.0f;
    double precise = 0.0;
    std::int64_t big = 0;
    std::optional<Inner> inner;

    static const JsonMapping<Record>& mapping() {
        static const JsonMapping<Record> m =
            JsonMapping<Record>()
                .field("Text", &Record::text)
                .field("Flag", &Record::flag, nullAs(false))
                .field("StrictFlag", &Record::strictFlag)
                .field("Number", &Record::number, nullAs(-1))
                .field("StrictNumber", &Record::strictNumber)
                .field("Ratio", &Record::ratio, nullAs(std::numeric_limits<float>::quiet_NaN()))
                .field("Precise", &Record::precise, nullAs(0.0))
                .field("Big", &Record::big, nullAs(0))
                .field("Inner", &Record::inner, nested(Inner::mapping()));
        return m;
    }
};

// Parses the text and reads a Record; if why is given, it receives the failure reason.
std::optional<Record> readText(std::string_view json, std::string* why = nullptr) {
    return Record::mapping().read(boost::json::parse(json), why);
}

// Keys outside the table are skipped. Absent keys leave members at their initial values, so Ratio
// stays 0 rather than its null value NaN.
TEST(JsonMappingTest, MissingKeysKeepDefaultsAndUnknownKeysAreIgnored) {
    auto r = readText(R"({"Other": [1, 2], "Text": "hi"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "hi");
    EXPECT_FALSE(r->flag);
    EXPECT_EQ(r->number, 0);
    EXPECT_EQ(r->ratio, 0.0f);
    EXPECT_FALSE(r->inner);
}

// A present null stores the nullAs value, so Number becomes -1, and optional fields become empty.
// Fields without nullAs fail with a reason that mentions null.
TEST(JsonMappingTest, NullFollowsTheFieldsRule) {
    auto r = readText(R"({"Text": null, "Flag": null, "Number": null, "Ratio": null, "Inner": null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->text);
    EXPECT_FALSE(r->flag);
    EXPECT_EQ(r->number, -1);
    EXPECT_TRUE(std::isnan(r->ratio));
    EXPECT_FALSE(r->inner);

    for (const char* json : {R"({"StrictFlag": null})", R"({"StrictNumber": null})"}) {
        std::string why;
        EXPECT_FALSE(readText(json, &why)) << json;
        EXPECT_NE(why.find("null is not allowed"), std::string::npos) << why;
    }
}

// Arrays, null, strings, numbers and an array holding an object all fail with the same reason.
TEST(JsonMappingTest, TopLevelValueMustBeAnObject) {
    for (const char* json : {"[]", "null", "\"text\"", "3", "[{\"Text\": \"a\"}]"}) {
        std::string why;
        EXPECT_FALSE(readText(json, &why)) << json;
        EXPECT_EQ(why, "not a JSON object");
    }
}

// Each value of the wrong kind fails the record; the right kinds are taken.
TEST(JsonMappingTest, ValuesOfTheWrongKindFailTheRecord) {
    struct Case {
        const char* json;
        bool builds;
    };
    // Integers must be whole and fit their width. 3.0 and 1e3 are taken, 2.5 is refused, and the
    // int32 and int64 bounds are exact. A float refuses 1e39, which is past float range though a
    // double holds it. Booleans and numbers are not taken from strings or other kinds, and a
    // nested object is checked by its own rules.
    const Case cases[] = {
        {R"({"Text": 5})", false},
        {R"({"Text": ["a"]})", false},
        {R"({"Flag": "true"})", false},
        {R"({"Flag": 1})", false},
        {R"({"Flag": true})", true},
        {R"({"Number": 2147483647})", true},
        {R"({"Number": -2147483648})", true},
        {R"({"Number": 2147483648})", false},
        {R"({"Number": -2147483649})", false},
        {R"({"Number": 18446744073709551615})", false},
        {R"({"Number": 3.0})", true},
        {R"({"Number": 1e3})", true},
        {R"({"Number": 2.5})", false},
        {R"({"Number": 1e300})", false},
        {R"({"Number": "5"})", false},
        {R"({"Number": {}})", false},
        {R"({"Ratio": 59.91})", true},
        {R"({"Ratio": 7})", true},
        {R"({"Ratio": 1e39})", false},
        {R"({"Ratio": -1e39})", false},
        {R"({"Ratio": "1.5"})", false},
        {R"({"Precise": 1e300})", true},
        {R"({"Precise": false})", false},
        {R"({"Big": 9223372036854775807})", true},
        {R"({"Big": 9223372036854775808})", false},
        {R"({"Big": 9.3e18})", false},
        {R"({"Inner": "x"})", false},
        {R"({"Inner": []})", false},
        {R"({"Inner": {"Count": "2"}})", false},
        {R"({"Inner": {"Count": null}})", true},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(readText(c.json, &why).has_value(), c.builds) << c.json << " " << why;
    }
}

// 1e3 lands as the integer 1000, and 59.91 is stored as the float nearest to it.
TEST(JsonMappingTest, ConvertedValues) {
    auto r = readText(R"({"Number": 1e3, "Ratio": 59.91, "Big": -5, "Inner": {"Name": "n", "Count": 4}})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->number, 1000);
    EXPECT_EQ(r->ratio, 59.91f);
    EXPECT_EQ(r->big, -5);
    ASSERT_TRUE(r->inner);
    EXPECT_EQ(r->inner->name, "n");
    EXPECT_EQ(r->inner->count, 4);
}

// The reason starts with the key path joined by dots, and readArray adds the element index in
// brackets. The message then names the expected kind: a number for a string, and a 32-bit whole
// number for 1.5.
TEST(JsonMappingTest, FailureReasonNamesTheKeyPath) {
    std::string why;
    EXPECT_FALSE(readText(R"({"Inner": {"Count": "two"}})", &why));
    EXPECT_EQ(why, "Inner.Count: expected a number");

    const auto list = boost::json::parse(R"([{"Text": "a"}, {"Inner": {"Count": 1.5}}])");
    EXPECT_FALSE(readArray<Record>(Record::mapping(), list, &why));
    EXPECT_EQ(why, "[1].Inner.Count: expected a 32-bit whole number");
}

// write emits every key in table order. Empty optionals and a NaN float become null, and doubles
// appear in the serializer's exponent form, such as 5E-1 for 0.5.
TEST(JsonMappingTest, WritesEveryFieldWithAbsentAsNull) {
    Record r;
    r.flag = true;
    r.number = 7;
    r.ratio = std::numeric_limits<float>::quiet_NaN();
    r.precise = 0.5;
    const auto o = Record::mapping().write(r);
    EXPECT_EQ(boost::json::serialize(o),
              R"({"Text":null,"Flag":true,"StrictFlag":false,"Number":7,"StrictNumber":0,"Ratio":null,)"
              R"("Precise":5E-1,"Big":0,"Inner":null})");

    r.inner = Inner{"n", 2};
    r.text = "t";
    r.ratio = 1.5f;
    // Reading back what write produced must give the same field values.
    const auto back = Record::mapping().read(Record::mapping().write(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "t");
    EXPECT_EQ(back->ratio, 1.5f);
    ASSERT_TRUE(back->inner);
    EXPECT_EQ(back->inner->name, "n");
    EXPECT_EQ(back->inner->count, 2);
}

// readInto changes only the keys present in the object and keeps the other members.
TEST(JsonMappingTest, ReadIntoOverwritesPresentKeysAllOrNothing) {
    Record r;
    r.text = "kept";
    r.number = 3;
    EXPECT_TRUE(Record::mapping().readInto(boost::json::parse(R"({"Number": 4, "Flag": true})"), r));
    EXPECT_EQ(r.text, "kept");
    EXPECT_EQ(r.number, 4);
    EXPECT_TRUE(r.flag);

    // The first key is applied before the second fails; nothing may stick.
    EXPECT_FALSE(Record::mapping().readInto(boost::json::parse(R"({"Number": 5, "StrictFlag": null})"), r));
    // Number still holds 4 from the earlier call, so the failed call left no change behind.
    EXPECT_EQ(r.number, 4);
    // A value that is not an object leaves the record untouched.
    EXPECT_FALSE(Record::mapping().readInto(boost::json::parse("[]"), r));
    EXPECT_EQ(r.text, "kept");
}

// Derived adds Extra and redefines Count without nullAs, so its Count refuses null.
struct Derived : Inner {
    std::optional<std::string> extra;

    static const JsonMapping<Derived>& mapping() {
        static const JsonMapping<Derived> m = JsonMapping<Derived>()
                                                  .inherit(Inner::mapping())
                                                  .field("Extra", &Derived::extra)
                                                  .field("Count", &Derived::count);  // strict here
        return m;
    }
};

TEST(JsonMappingTest, DerivedTableMergesTheBaseTable) {
    // keys keeps the base order. A redefined key stays at its base position instead of appearing
    // twice, and Extra comes after.
    EXPECT_EQ(Derived::mapping().keys(), (std::vector<std::string>{"Name", "Count", "Extra"}));
    auto d = Derived::mapping().read(boost::json::parse(R"({"Name": "n", "Extra": "e", "Count": 2})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->name, "n");
    EXPECT_EQ(d->extra, "e");
    EXPECT_EQ(d->count, 2);
    // The derived row for "Count" replaced the base row and its null default.
    EXPECT_FALSE(Derived::mapping().read(boost::json::parse(R"({"Count": null})")));
    // Redefining Count in Derived leaves Inner's own table unchanged.
    EXPECT_TRUE(Inner::mapping().read(boost::json::parse(R"({"Count": null})")));
}

struct Animal {
    std::optional<std::string> kind;
    std::optional<std::string> sound;
    std::optional<std::string> leash;
};

// dog copies cat's rows and adds Leash, so a cat object skips Leash while a dog reads it. The
// reading chooser checks the Kind key and the writing chooser the kind member. Any other or
// missing kind falls back to cat.
TEST(JsonMappingTest, DynamicMappingChoosesPerObject) {
    static const JsonMapping<Animal> cat =
        JsonMapping<Animal>().field("Kind", &Animal::kind).field("Sound", &Animal::sound);
    static const JsonMapping<Animal> dog = JsonMapping<Animal>(cat).field("Leash", &Animal::leash);
    const DynamicMapping<Animal> animal(
        [](const boost::json::object& o) -> const JsonMapping<Animal>& {
            const auto* kind = o.if_contains("Kind");
            return kind && kind->is_string() && kind->get_string() == "dog" ? dog : cat;
        },
        [](const Animal& a) -> const JsonMapping<Animal>& { return a.kind == "dog" ? dog : cat; });

    const auto list = boost::json::parse(
        R"([{"Kind": "cat", "Sound": "mew", "Leash": "red"}, {"Kind": "dog", "Sound": "woof", "Leash": "red"}])");
    auto animals = readArray<Animal>(animal, list);
    ASSERT_TRUE(animals);
    ASSERT_EQ(animals->size(), 2u);
    EXPECT_FALSE((*animals)[0].leash);
    EXPECT_EQ((*animals)[1].leash, "red");
    // write emits only the chosen table's keys: two for the cat, three for the dog.
    EXPECT_EQ(animal.write((*animals)[0]).size(), 2u);
    EXPECT_EQ(animal.write((*animals)[1]).size(), 3u);

    struct Owner {
        std::optional<Animal> pet;
    };
    // nested also takes a DynamicMapping, so the table is chosen for each nested object.
    const auto owner = JsonMapping<Owner>().field("Pet", &Owner::pet, nested(animal));
    auto o = owner.read(boost::json::parse(R"({"Pet": {"Kind": "dog", "Leash": "blue"}})"));
    ASSERT_TRUE(o && o->pet);
    EXPECT_EQ(o->pet->leash, "blue");
}

// A converter of the caller's own: a whole number sent as a number or as
// its decimal text.
struct NumberOrTextConverter {
    using value_type = std::int32_t;
    // A string must be text that stoi reads entirely, so 4x fails. stoi throws when there are no
    // digits or the value is out of range, and every failure gives the same reason. Any other kind
    // goes to Int32Converter.
    bool read(const boost::json::value& v, std::int32_t& out, std::string* why) const {
        if (const auto* s = v.if_string()) {
            try {
                std::size_t used = 0;
                const int n = std::stoi(std::string(*s), &used);
                // stoi stops at the first character it cannot use, so comparing the count used
                // with the length refuses trailing text.
                if (used == s->size()) {
                    out = n;
                    return true;
                }
            } catch (const std::exception&) {
            }
            if (why) {
                *why = "expected digits";
            }
            return false;
        }
        return Int32Converter().read(v, out, why);
    }
    // Always writes text, so both fields serialize as strings.
    void write(std::int32_t in, boost::json::value& out) const { out = std::to_string(in); }
};

TEST(JsonMappingTest, ConvertersArePluggable) {
    struct Amount {
        std::int32_t value = 0;
        std::optional<std::int32_t> maybe;
    };
    // The converter comes before the null rule. On null, Value takes 0 and the optional Maybe
    // becomes empty.
    const auto m = JsonMapping<Amount>()
                       .field("Value", &Amount::value, NumberOrTextConverter(), nullAs(0))
                       .field("Maybe", &Amount::maybe, NumberOrTextConverter());
    // Value arrives as text and Maybe as a number; the same converter reads both.
    auto a = m.read(boost::json::parse(R"({"Value": "42", "Maybe": 7})"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value, 42);
    EXPECT_EQ(a->maybe, 7);
    EXPECT_EQ(boost::json::serialize(m.write(*a)), R"({"Value":"42","Maybe":"7"})");
    std::string why;
    EXPECT_FALSE(m.read(boost::json::parse(R"({"Maybe": "4x"})"), &why));
    EXPECT_EQ(why, "Maybe: expected digits");
    a = m.read(boost::json::parse(R"({"Value": null, "Maybe": null})"));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->maybe);
}

}  // namespace
}  // namespace ridenear::base
