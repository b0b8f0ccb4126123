// The cache of written person records: what makes a record good, and the
// bound on its memory.

#include "service/PersonCache.h"

#include <gtest/gtest.h>

#include <limits>

namespace ridenear::service::test {
namespace {

constexpr std::int64_t kEver = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min();

std::shared_ptr<const std::string> text(std::size_t size, char c = 'x') {
    return std::make_shared<const std::string>(size, c);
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
            EXPECT_EQ(*found, std::string(10, 'a'));
        }
    }
    // Several at once: each answer in the place of its question.
    cache.put(8, 1, "p8", 1, kNever, kEver, text(5, 'c'));
    const PersonCache::Lookup lookups[] = {{8, "p8", 1}, {7, "p7", 4}, {7, "p7", 3}, {9, "p9", 0}};
    std::vector<std::shared_ptr<const std::string>> found;
    cache.findAll(1, 150, lookups, found);
    ASSERT_EQ(found.size(), 4u);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(*found[0], "ccccc");
    EXPECT_EQ(found[1], nullptr);
    ASSERT_NE(found[2], nullptr);
    EXPECT_EQ(*found[2], std::string(10, 'a'));
    EXPECT_EQ(found[3], nullptr);
    cache.clear();
    cache.put(7, 1, "p7", 3, 100, 200, text(10, 'a'));
    // A newer record replaces the older one for the same user and viewer.
    cache.put(7, 1, "p7", 4, kNever, kEver, text(10, 'b'));
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.find(7, 1, "p7", 3, 150), nullptr);
    EXPECT_EQ(*cache.find(7, 1, "p7", 4, 150), std::string(10, 'b'));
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

}  // namespace
}  // namespace ridenear::service::test
