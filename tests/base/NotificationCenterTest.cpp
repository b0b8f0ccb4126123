/*
 * Tests NotificationCenter, which calls observers registered by name with each posted
 * notification, on a ManualRunLoop that the tests drive by hand. An observer lives as long as the
 * token addObserver returns, and resetting or destroying that token removes it. The tests cover
 * delivery order, removal and addition during delivery, posts from other threads that wait for the
 * loop, and a token outliving the centre.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/ManualRunLoop.h"
#include "base/NotificationCenter.h"

namespace ridenear::base {
namespace {

class NotificationCenterTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    std::shared_ptr<NotificationCenter> center = NotificationCenter::create(loop);
};

// A post on the loop thread calls matching observers at once, in the order they were added.
// Observers of other names are not called.
TEST_F(NotificationCenterTest, DeliversByNameInRegistrationOrderAtOnceOnTheLoopThread) {
    std::vector<std::string> calls;
    auto a = center->addObserver("didLogOut", [&](const auto&) { calls.push_back("a"); });
    auto b = center->addObserver("didLogOut", [&](const auto&) { calls.push_back("b"); });
    auto other = center->addObserver("didReceiveShoutout", [&](const auto&) { calls.push_back("other"); });
    center->post("didLogOut");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

// a's callback drops b's token, so b must not run even though it was registered when delivery
// began. The scoped token removes its observer at the end of its block.
TEST_F(NotificationCenterTest, RemovedObserversAreNotCalledEvenMidDelivery) {
    int bCalls = 0;
    NotificationCenter::Token b;
    auto a = center->addObserver("n", [&](const auto&) { b.reset(); });
    b = center->addObserver("n", [&](const auto&) { ++bCalls; });
    EXPECT_EQ(center->observerCount("n"), 2u);
    center->post("n");
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(center->observerCount("n"), 1u);
    {
        auto scoped = center->addObserver("n", [&](const auto&) { ++bCalls; });
    }
    center->post("n");
    EXPECT_EQ(bCalls, 0);
}

// The first delivery adds an observer, which is called only from the second post onward.
TEST_F(NotificationCenterTest, ObserverAddedDuringDeliveryWaitsForTheNextPost) {
    int late = 0;
    NotificationCenter::Token added;
    auto a = center->addObserver("n", [&](const auto&) {
        if (!added)
            added = center->addObserver("n", [&](const auto&) { ++late; });
    });
    center->post("n");
    EXPECT_EQ(late, 0);
    center->post("n");
    EXPECT_EQ(late, 1);
}

// A post from another thread is queued. Nothing runs until runUntilIdle, and then the observer
// runs on the loop thread with the posted values.
TEST_F(NotificationCenterTest, PostsFromOtherThreadsAreDeliveredOnTheLoopWithTheirValues) {
    double height = 0;
    bool onLoop = false;
    auto token = center->addObserver("keyboardWillShow", [&](const NotificationCenter::Notification& n) {
        onLoop = loop->isOnLoopThread();
        height = n.values.at("height");
    });
    std::thread poster([&] { center->post({"keyboardWillShow", {{"height", 216}}}); });
    poster.join();
    EXPECT_EQ(height, 0);
    loop->runUntilIdle();
    EXPECT_TRUE(onLoop);
    EXPECT_EQ(height, 216);
}

// Dropping the token after the centre is gone must not touch the destroyed centre.
TEST_F(NotificationCenterTest, TokenOutlivingTheCentreIsHarmless) {
    auto token = center->addObserver("n", [](const auto&) {});
    center.reset();
    token.reset();
    SUCCEED();
}

}  // namespace
}  // namespace ridenear::base
