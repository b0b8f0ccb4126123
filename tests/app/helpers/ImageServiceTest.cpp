/*
 * Tests ImageService in two groups. Address tests set the main screen scale directly and check
 * that buildResizedPath multiplies point sizes by it, then appends w and h (or w alone), joined
 * with "?" or "&" depending on whether the unescaped address already has a query. They also check
 * that escapeAddress leaves valid characters and escapes alone. Load tests use
 * test::PictureServices (scale 2) and a scripted loopback server to check loadResizedImage:
 * placeholders, reuse from memory, completions deferred to the loop, failure codes, absent
 * addresses, and a new load for a view replacing the old one.
 */
#include "app/helpers/ImageService.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/helpers/PictureServices.h"
#include "platform/HttpClient.h"
#include "ui/Application.h"

namespace ridenear::app {
namespace {

using ridenear::test::ScriptedReply;

// Red steps by 20 per pixel, so pattern(3, 2) has reds 0, 20, 40, 60, 80, 100. Tests compare
// decoded rgba with it byte for byte, which holds because the replies are PNG.
platform::DecodedImage pattern(int width, int height) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(i * 20), 7, 9, 255});
    }
    return image;
}

// A PNG reply of the pattern; a 3×2 one is the load tests' default answer for any request without
// an enqueued reply.
ScriptedReply picture(int width, int height) {
    ScriptedReply reply;
    reply.contentType = "image/png";
    reply.body = *platform::native::encodePng(platform::PixelsView::of(pattern(width, height)));
    return reply;
}

// Address building --------------------------------------------------------------------------

class ImageServiceAddressTest : public ::testing::Test {
  protected:
    // Only the fake services are built here, not PictureServices, so each test sets the screen
    // scale itself before building addresses.
    platform::fake::TestServices services;
    ui::TestDriver driver{services.loop()};
};

TEST_F(ImageServiceAddressTest, PixelSizeFollowsTheScreenScale) {
    struct Case {
        double scale;
        std::string path;
        int width;
        int height;
        std::string expected;
    };
    // Scale 3 with 33×20 points gives w=99&h=60. An address that already has "?id=17" gets "&w=…",
    // a relative path is handled the same way, and a zero size still appends w=0&h=0.
    const Case cases[] = {
        {2, "https://pics.example.com/pictures/17.jpg", 60, 60,
         "https://pics.example.com/pictures/17.jpg?w=120&h=120"},
        {2, "pictures/17.jpg", 60, 60, "pictures/17.jpg?w=120&h=120"},
        {2, "https://pics.example.com/picture?id=17", 60, 60,
         "https://pics.example.com/picture?id=17&w=120&h=120"},
        {3, "https://pics.example.com/p.jpg", 33, 20, "https://pics.example.com/p.jpg?w=99&h=60"},
        {1, "https://pics.example.com/p.jpg", 320, 75, "https://pics.example.com/p.jpg?w=320&h=75"},
        {2, "https://pics.example.com/p.jpg", 0, 0, "https://pics.example.com/p.jpg?w=0&h=0"},
    };
    for (const auto& c : cases) {
        ui::Screen::mainScreen().configure({}, c.scale);
        EXPECT_EQ(ImageService::buildResizedPath(c.path, c.width, c.height), c.expected) << c.path;
    }
    // The one-size overload appends only w, here 300 points × 2 = 600.
    ui::Screen::mainScreen().configure({}, 2);
    EXPECT_EQ(ImageService::buildResizedPath("https://pics.example.com/ad.png", 300),
              "https://pics.example.com/ad.png?w=600");
    EXPECT_EQ(ImageService::buildResizedPath("https://pics.example.com/ad?id=4", 300),
              "https://pics.example.com/ad?id=4&w=600");
    ui::Screen::mainScreen().configure({}, 3);
    EXPECT_EQ(ImageService::buildResizedPath("https://pics.example.com/ad.png", 33),
              "https://pics.example.com/ad.png?w=99");
}

TEST_F(ImageServiceAddressTest, EscapingLeavesValidAddressesAlone) {
    // An empty second string means the address must come back unchanged. Existing %XX escapes
    // stay, while a "%" not followed by two hex digits becomes %25, so "a%2.jpg" turns into
    // "a%252.jpg". Spaces become %20, non-ASCII characters are escaped by their UTF-8 bytes, and
    // the listed punctuation is escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"https://cdn.example.com/p/a-b_c.~d/e.jpg?x=1&y=%2F;z=(1)!*'+,$@:", ""},
        {"http://127.0.0.1:8080/v2/ProfileAdGenerator/abc123", ""},
        {"https://cdn.example.com/my%20picture.jpg", ""},
        {"https://cdn.example.com/my picture.jpg", "https://cdn.example.com/my%20picture.jpg"},
        {"https://cdn.example.com/bjørn.jpg", "https://cdn.example.com/bj%C3%B8rn.jpg"},
        {"https://cdn.example.com/100%.jpg", "https://cdn.example.com/100%25.jpg"},
        {"https://cdn.example.com/a%2.jpg", "https://cdn.example.com/a%252.jpg"},
        {"https://cdn.example.com/x%20y z.jpg", "https://cdn.example.com/x%20y%20z.jpg"},
        {"https://cdn.example.com/\"a\"<b>{c}|d\\e^f`g.jpg",
         "https://cdn.example.com/%22a%22%3Cb%3E%7Bc%7D%7Cd%5Ce%5Ef%60g.jpg"},
    };
    for (const auto& [address, escaped] : cases) {
        EXPECT_EQ(ImageService::escapeAddress(address), escaped.empty() ? address : escaped) << address;
    }
    // The query test is made before escaping.
    ui::Screen::mainScreen().configure({}, 2);
    EXPECT_EQ(ImageService::buildResizedPath("https://cdn.example.com/a b.jpg?v=2", 10, 10),
              "https://cdn.example.com/a%20b.jpg?v=2&w=20&h=20");
}

// Loading into views over loopback -----------------------------------------------------------

class ImageServiceLoadTest : public ::testing::Test {
  protected:
    // Every request without an enqueued reply gets the 3×2 picture.
    ImageServiceLoadTest() { fixture.server.setDefaultReply(picture(3, 2)); }

    std::shared_ptr<ui::ImageView> view(double width, double height) {
        return std::make_shared<ui::ImageView>(ui::Rect{0, 0, width, height});
    }
    // Network work runs on the loop, so the 20 second ceiling bounds each wait instead of hanging
    // the run.
    bool runUntil(const std::function<bool()>& done) {
        return fixture.loop->runUntil(done, std::chrono::seconds(20));
    }
    std::string pictureUrl(const std::string& path = "/pictures/17.jpg") { return fixture.server.url(path); }

    // calls counts completion runs, so a missing or doubled completion shows up, not just the last
    // image and error.
    struct Result {
        int calls = 0;
        ui::Image image;
        std::optional<platform::ImageError> error;
    };
    // Captures result by reference, so each Result must stay alive as long as its load might still
    // complete.
    ImageLoadCompletion recordInto(Result& result) {
        return [&result](const ui::Image& image, const std::optional<platform::ImageError>& error) {
            ++result.calls;
            result.image = image;
            result.error = error;
        };
    }

    test::PictureServices fixture;
};

TEST_F(ImageServiceLoadTest, LoadsTheCopyAtTheViewsPixelSizeWithAPlaceholder) {
    // The fractional height is dropped before scaling: 60×40.7 points gives 60×40, then w=120&h=80
    // at scale 2.
    auto imageView = view(60, 40.7);
    ImageService::loadResizedImage(pictureUrl(), imageView);
    // The transparent placeholder is set synchronously, before any reply arrives.
    EXPECT_EQ(imageView->image().name(), "Transparent.png");
    ASSERT_TRUE(runUntil([&] { return imageView->image().bitmap() != nullptr; }));
    ASSERT_EQ(fixture.server.requestCount(), 1u);
    EXPECT_EQ(fixture.server.requests()[0].target, "/pictures/17.jpg?w=120&h=80");
    const ui::Image& shown = imageView->image();
    // The 3×2 pixel bitmap at scale 2 reports 1.5×1 points.
    EXPECT_EQ(shown.scale(), 2);
    EXPECT_EQ(shown.size(), (ui::Size{1.5, 1}));
    EXPECT_EQ(shown.bitmap()->width, 3);
    EXPECT_EQ(shown.bitmap()->rgba, pattern(3, 2).rgba);

    // Another view of that size shows the picture at once, from memory.
    auto second = view(60, 40);
    ImageService::loadResizedImage(pictureUrl(), second);
    ASSERT_TRUE(second->image().bitmap());
    EXPECT_EQ(second->image().bitmap()->rgba, pattern(3, 2).rgba);
    fixture.loop->runUntilIdle();
    EXPECT_EQ(fixture.server.requestCount(), 1u);
}

TEST_F(ImageServiceLoadTest, CompletionsGetThePictureOnTheLoop) {
    auto imageView = view(50, 30);
    imageView->setImage(ui::Image::named("Old.png"));
    Result result;
    // With the boolean argument true, the old image stays until the picture arrives, and only w is
    // sent: 50 × 2 = 100.
    ImageService::loadResizedImage(pictureUrl("/ad"), imageView, true, recordInto(result));
    EXPECT_EQ(imageView->image().name(), "Old.png");  // no placeholder
    EXPECT_EQ(result.calls, 0);
    // The completion has not run synchronously; only running the loop delivers it.
    ASSERT_TRUE(runUntil([&] { return result.calls == 1; }));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.image, imageView->image());
    EXPECT_EQ(fixture.server.requests()[0].target, "/ad?w=100");  // width only: the service keeps the aspect

    // From memory the completion still runs later, on the loop.
    Result again;
    auto other = view(50, 30);
    // A memory hit sets the view's image at once but still defers the completion to the loop, as
    // the counts before and after runUntilIdle show.
    ImageService::loadResizedImage(pictureUrl("/ad"), other, true, recordInto(again));
    EXPECT_TRUE(other->image().bitmap());
    EXPECT_EQ(again.calls, 0);
    fixture.loop->runUntilIdle();
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(fixture.server.requestCount(), 1u);

    Result fixed;
    auto third = view(50, 30);
    // The overload without the boolean sends both sizes, joined with "&" after the existing id
    // query.
    ImageService::loadResizedImage(pictureUrl("/picture?id=17"), third, recordInto(fixed));
    ASSERT_TRUE(runUntil([&] { return fixed.calls == 1; }));
    EXPECT_EQ(fixture.server.requests()[1].target, "/picture?id=17&w=100&h=60");
}

TEST_F(ImageServiceLoadTest, FailuresReachTheCompletionAndLeaveTheViewAsItWas) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        int code;
    };
    // The first half of a 4×4 PNG's bytes, which must fail to decode.
    ScriptedReply corrupt = picture(4, 4);
    corrupt.body = corrupt.body.substr(0, corrupt.body.size() / 2);
    ScriptedReply html;
    html.contentType = "text/html";
    html.body = "<html>moved</html>";
    // A 404 maps to kBadServerResponse, while a cut-off PNG and an HTML page both map to
    // kCannotDecodeContentData.
    const Case cases[] = {
        {"not found", ScriptedReply::json(R"({"error":"gone"})", 404),
         platform::url_error::kBadServerResponse},
        {"cut-off picture", corrupt, platform::url_error::kCannotDecodeContentData},
        {"web page", html, platform::url_error::kCannotDecodeContentData},
    };
    // Each case gets a distinct path, so no earlier result can be served from memory; the enqueued
    // replies are used in order.
    int n = 0;
    for (const auto& c : cases) {
        fixture.server.enqueue(c.reply);
        auto imageView = view(40, 40);
        imageView->setImage(ui::Image::named("Old.png"));
        Result result;
        ImageService::loadResizedImage(pictureUrl("/fail/" + std::to_string(n++)), imageView,
                                       recordInto(result));
        ASSERT_TRUE(runUntil([&] { return result.calls == 1; })) << c.name;
        EXPECT_FALSE(result.image) << c.name;
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name;
        EXPECT_EQ(imageView->image().name(), "Old.png") << c.name;
    }

    // With a placeholder the view keeps showing the placeholder.
    fixture.server.enqueue(ScriptedReply::json("{}", 500));
    auto withPlaceholder = view(40, 40);
    // The placeholder overload marks the view as loading synchronously, and once the 500 reply
    // fails it is no longer loading and still shows the placeholder.
    ImageService::loadResizedImage(pictureUrl("/fail/placeholder"), withPlaceholder,
                                   ui::Image::named("Placeholder.png"));
    EXPECT_TRUE(ImageViewLoader::isLoading(*withPlaceholder));
    ASSERT_TRUE(runUntil([&] { return !ImageViewLoader::isLoading(*withPlaceholder); }));
    EXPECT_EQ(withPlaceholder->image().name(), "Placeholder.png");
}

TEST_F(ImageServiceLoadTest, NoAddressLoadsNothing) {
    auto imageView = view(40, 40);
    imageView->setImage(ui::Image::named("Old.png"));
    Result result;
    // Each overload given no address returns without a request, an image change, a loading mark or
    // a completion, even after the loop drains.
    ImageService::loadResizedImage(std::nullopt, imageView);
    ImageService::loadResizedImage(std::nullopt, imageView, ui::Image::named("Other.png"));
    ImageService::loadResizedImage(std::nullopt, imageView, recordInto(result));
    ImageService::loadResizedImage(std::nullopt, imageView, true, recordInto(result));
    fixture.loop->runUntilIdle();
    EXPECT_EQ(imageView->image().name(), "Old.png");
    EXPECT_EQ(result.calls, 0);
    EXPECT_FALSE(ImageViewLoader::isLoading(*imageView));
    EXPECT_EQ(fixture.server.requestCount(), 0u);
}

TEST_F(ImageServiceLoadTest, AViewNotLaidOutAsksForZeroPixels) {
    Result result;
    // A default-constructed view has a zero frame, so the load still goes out, asking for w=0&h=0
    // instead of being skipped.
    auto unlaid = std::make_shared<ui::ImageView>();
    ImageService::loadResizedImage(pictureUrl(), unlaid, recordInto(result));
    ASSERT_TRUE(runUntil([&] { return result.calls == 1; }));
    EXPECT_EQ(fixture.server.requests()[0].target, "/pictures/17.jpg?w=0&h=0");
}

TEST_F(ImageServiceLoadTest, ANewLoadForAViewReplacesTheOneBefore) {
    ScriptedReply slow = picture(5, 5);
    // The delayed 5×5 reply answers /first, and waitForRequests makes sure it is in flight before
    // /second replaces it. The shown width of 3 proves the default reply to /second won, and the
    // first completion never runs, even after the loop drains.
    slow.delay = std::chrono::milliseconds(200);
    fixture.server.enqueue(slow);
    auto imageView = view(40, 40);
    Result first;
    Result second;
    ImageService::loadResizedImage(pictureUrl("/first"), imageView, recordInto(first));
    ASSERT_TRUE(fixture.server.waitForRequests(1));
    ImageService::loadResizedImage(pictureUrl("/second"), imageView, recordInto(second));
    ASSERT_TRUE(runUntil([&] { return second.calls == 1; }));
    fixture.loop->runUntilIdle();
    EXPECT_EQ(first.calls, 0);
    ASSERT_TRUE(imageView->image().bitmap());
    EXPECT_EQ(imageView->image().bitmap()->width, 3);
    EXPECT_FALSE(ImageViewLoader::isLoading(*imageView));
}

TEST_F(ImageServiceLoadTest, AViewThatWentAwayGetsNothing) {
    ScriptedReply slow = picture(3, 2);
    slow.delay = std::chrono::milliseconds(100);
    fixture.server.enqueue(slow);
    Result result;
    {
        // The view is destroyed while its delayed request is still open; its completion must never
        // run.
        auto imageView = view(40, 40);
        ImageService::loadResizedImage(pictureUrl("/gone"), imageView, recordInto(result));
        ASSERT_TRUE(fixture.server.waitForRequests(1));
    }
    // The next load notices the view is gone and ends its load.
    Result other;
    auto otherView = view(40, 40);
    ImageService::loadResizedImage(pictureUrl("/other"), otherView, recordInto(other));
    ASSERT_TRUE(runUntil([&] { return other.calls == 1; }));
    fixture.loop->runUntilIdle();
    EXPECT_EQ(result.calls, 0);
}

}  // namespace
}  // namespace ridenear::app
