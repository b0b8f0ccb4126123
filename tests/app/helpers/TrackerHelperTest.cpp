/*
 * Tests TrackerHelper against the fake services' recording analytics. Category numbers map to
 * texts, and unknown numbers fall back to "Other". Events record their category, action and
 * optional label along with the current screen name. Nothing is recorded once the analytics
 * service is removed.
 */
#include <gtest/gtest.h>

#include "app/helpers/TrackerHelper.h"
#include "platform/fake/TestServices.h"

namespace ridenear::app {
namespace {

using Hit = platform::fake::RecordingAnalytics::Hit;

TEST(TrackerHelperTest, CategoriesHaveTheirTexts) {
    // Numbers 0 to 6 have their own texts, and numbers outside that range, like -1 and 99, share
    // "Other".
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "Login"},  {1, "Communication"}, {2, "Core functionality"},
        {3, "Social"}, {4, "Build profile"}, {5, "Advertising"},
        {6, "Other"},  {-1, "Other"},        {99, "Other"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(TrackerHelper::categoryText(number), text) << number;
    }
}

TEST(TrackerHelperTest, EventsCarryCategoryActionAndLabel) {
    platform::fake::TestServices services;
    TrackerHelper::trackScreenView("Chat");
    TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Call from link", "Message");
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Take screenshot");
    const auto hits = services.analytics().hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].kind, Hit::Kind::AppView);
    EXPECT_EQ(hits[1].category, "Communication");
    EXPECT_EQ(hits[1].action, "Call from link");
    EXPECT_EQ(hits[1].label, "Message");
    EXPECT_EQ(hits[1].value, std::nullopt);
    // The event carries the screen named by the earlier trackScreenView call.
    EXPECT_EQ(hits[1].screenName, "Chat");
    EXPECT_EQ(hits[2].label, std::nullopt);
}

TEST(TrackerHelperTest, WithoutATrackerReportsAreDropped) {
    platform::fake::TestServices services;
    // With the service removed and reinstalled, the calls below reach no tracker, and the recorder
    // kept by the fixture stays empty.
    services.services().analytics = nullptr;
    services.reinstall();
    TrackerHelper::trackScreenView("Chat");
    TrackerHelper::trackEvent(TrackerEventCategory::Login, "Log out");
    EXPECT_TRUE(services.analytics().hits().empty());
}

}  // namespace
}  // namespace ridenear::app
