// The cache of written person records: what makes a record good, the bound
// on its memory, and the distance cut out of a record and put back.

#include "service/PersonCache.h"

#include <gtest/gtest.h>

#include <limits>

namespace ridenear::service::test {
namespace {

constexpr std::int64_t kEver = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

std::shared_ptr<const PersonRecord> text(std::size_t size, char c = 'x') {
    return std::make_shared<const PersonRecord>(PersonRecord{std::string(size, c)});
}

TEST(PersonCache, ARecordIsGoodOnlyForItsVersionPidViewerAndTimeSpan) {
    PersonCache cache(1 << 20);
    cache.put(7, 1, "p7", 3, 100, 200, text(10, 'a'));
    struct Case {
        const char* what;
        std::int64_t user, viewer;
        const char* pid;
        std::int64_t version, now;
        bool found;
    };
    const Case cases[] = {
        {"same everything", 7, 1, "p7", 3, 150, true},
        {"first second of the span", 7, 1, "p7", 3, 100, true},
        {"span ended", 7, 1, "p7", 3, 200, false},
        {"before the span", 7, 1, "p7", 3, 99, false},
        {"newer version", 7, 1, "p7", 4, 150, false},
        {"another user with the same id", 7, 1, "q7", 3, 150, false},
        {"another viewer", 7, 2, "p7", 3, 150, false},
        {"signed out", 7, PersonCache::kAnonymous, "p7", 3, 150, false},
    };
    for (const auto& c : cases) {
        auto found = cache.find(c.user, c.viewer, c.pid, c.version, c.now);
        EXPECT_EQ(found != nullptr, c.found) << c.what;
        if (found) {
            EXPECT_EQ(found->json, std::string(10, 'a'));
        }
    }
    // Several at once: each answer in the place of its question.
    cache.put(8, 1, "p8", 1, kNever, kEver, text(5, 'c'));
    const PersonCache::Lookup lookups[] = {{8, "p8", 1}, {7, "p7", 4}, {7, "p7", 3}, {9, "p9", 0}};
    std::vector<std::shared_ptr<const PersonRecord>> found;
    cache.findAll(1, 150, lookups, found);
    ASSERT_EQ(found.size(), 4u);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(found[0]->json, "ccccc");
    EXPECT_EQ(found[1], nullptr);
    ASSERT_NE(found[2], nullptr);
    EXPECT_EQ(found[2]->json, std::string(10, 'a'));
    EXPECT_EQ(found[3], nullptr);
    cache.clear();
    cache.put(7, 1, "p7", 3, 100, 200, text(10, 'a'));
    // A newer record replaces the older one for the same user and viewer.
    cache.put(7, 1, "p7", 4, kNever, kEver, text(10, 'b'));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find(7, 1, "p7", 3, 150), nullptr);
    EXPECT_EQ(cache.find(7, 1, "p7", 4, 150)->json, std::string(10, 'b'));
}

TEST(PersonCache, KeepsTheMostRecentlyUsedRecordsWithinItsBytes) {
    PersonCache cache(10'000);
    constexpr int kPut = 14;  // about 13 KB of records
    for (int id = 0; id < kPut; ++id)
        cache.put(id, 1, "p", 0, kNever, kEver, text(800));
    EXPECT_LE(cache.bytes(), 10'000u);
    EXPECT_GE(cache.bytes(), 9'000u);
    EXPECT_EQ(cache.find(0, 1, "p", 0, 0), nullptr);  // the oldest went first
    ASSERT_NE(cache.find(kPut - 1, 1, "p", 0, 0), nullptr);
    // Using a record keeps it: the oldest one kept is used, and as many new
    // ones as would push it out follow; it stays and the others go.
    const int kept = static_cast<int>(cache.size());
    const int oldestKept = kPut - kept;
    ASSERT_NE(cache.find(oldestKept, 1, "p", 0, 0), nullptr);
    ASSERT_EQ(cache.find(oldestKept - 1, 1, "p", 0, 0), nullptr);
    for (int id = kPut; id < kPut + kept - 1; ++id)
        cache.put(id, 1, "p", 0, kNever, kEver, text(800));
    EXPECT_NE(cache.find(oldestKept, 1, "p", 0, 0), nullptr);
    EXPECT_EQ(cache.find(oldestKept + 1, 1, "p", 0, 0), nullptr);
    EXPECT_LE(cache.bytes(), 10'000u);
    // A record larger than the whole cache, an empty span and a cache of no
    // bytes keep nothing.
    cache.put(100, 1, "p", 0, kNever, kEver, text(20'000));
    EXPECT_EQ(cache.find(100, 1, "p", 0, 0), nullptr);
    cache.put(101, 1, "p", 0, 5, 5, text(10));
    EXPECT_EQ(cache.find(101, 1, "p", 0, 5), nullptr);
    PersonCache off(0);
    off.put(1, 1, "p", 0, kNever, kEver, text(1));
    EXPECT_EQ(off.size(), 0u);
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
}

TEST(PersonRecord, TheDistanceIsCutOutAndPutBackInItsPlace) {
    struct Case {
        const char* what;
        std::string written;
        std::string withDistance;  // the record with 12.5 as its distance
    };
    const Case cases[] = {
        {"a full record", R"({"Pid":"p1","FirstName":"Ann","Distance":0.123,"Vehicle":{"Make":"Volvo"}})",
         R"({"Pid":"p1","FirstName":"Ann","Distance":12.5,"Vehicle":{"Make":"Volvo"}})"},
        {"texts that look like the keys stay as they are",
         R"({"Pid":"p1","Description":"\",\"Distance\":1,\"Vehicle\":","Distance":0,"Vehicle":null})",
         R"({"Pid":"p1","Description":"\",\"Distance\":1,\"Vehicle\":","Distance":12.5,"Vehicle":null})"},
        {"a person shown by name only has no distance", R"({"Pid":"p1","Username":"ann"})",
         R"({"Pid":"p1","Username":"ann"})"},
        {"a distance with nothing after it is left alone", R"({"Pid":"p1","Distance":0})",
         R"({"Pid":"p1","Distance":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PersonRecord record = PersonRecord::cut(c.written);
        std::string out = "[";
        record.appendTo(out, "12.5");
        EXPECT_EQ(out, "[" + c.withDistance);
        EXPECT_EQ(record.size("12.5"), c.withDistance.size());
    }
}

}  // namespace
}  // namespace ridenear::service::test
