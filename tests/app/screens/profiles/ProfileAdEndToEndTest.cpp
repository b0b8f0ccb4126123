// The profile advert against the reference service, which draws it.

#include <gtest/gtest.h>

#include <filesystem>

#include "ProfileFixture.h"
#include "app/helpers/FormatHelper.h"
#include "app/screens/profiles/ProfileAdViewController.h"
#include "base/Localization.h"
#include "ui/Alerts.h"

namespace ridenear::app {
namespace {

using namespace testing;

class ProfileAdEndToEndTest : public ProfileFixture {
  protected:
    // The advert of `pid`, opened as the driver status screen opens it:
    // pushed inside a modal navigation container.
    std::shared_ptr<ProfileAdViewController> openAdvert(const std::string& pid) {
        // The advert screen is created and given its pid before it is pushed, so the pid is
        // already set when the screen first appears.
        auto ad = std::make_shared<ProfileAdViewController>();
        ad->setPersonPid(pid);
        // A plain screen is placed first so the advert is pushed as the second screen of the
        // stack, not made the navigation root.
        auto first = std::make_shared<ui::ViewController>();
        auto nav = ui::NavigationController::withRoot(first);
        root()->presentViewController(nav, false);
        driver.settle();
        nav->pushViewController(ad, false);
        driver.settle();
        // This waits until downloading has ended, whether it succeeded or failed, so callers can
        // check the image and the share button at once.
        runUntil([&] { return !ad->isDownloading(); });
        return ad;
    }
    // Lists the files in the album folder the fixture sets up under temp. The error_code form
    // turns a missing folder (nothing saved yet) into an empty list instead of an exception.
    std::vector<std::filesystem::path> savedPictures() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(temp / "Pictures", ec), end; !ec && it != end;
             it.increment(ec)) {
            files.push_back(it->path());
        }
        return files;
    }
};

TEST_F(ProfileAdEndToEndTest, TheAdvertIsFetchedOnceShownAndSharedAsASavedPicture) {
    const std::string key = signInAs("sharer");
    launchAndLoad();
    auto ad = openAdvert(SessionStorage::getPerson()->pid().value_or(""));
    // The address ends in the signed-in person's pid, the same pid the advert was opened with.
    EXPECT_EQ(ad->advertAddress(),
              baseUrl() + "/v2/ProfileAdGenerator/" + *SessionStorage::getPerson()->pid());
    // This is an assert because the checks after it assume the download succeeded.
    ASSERT_TRUE(ad->imageViewProfileAd->image().bitmap() != nullptr);
    EXPECT_EQ(ad->imageViewProfileAd->alpha(), 1.0);
    EXPECT_TRUE(ad->buttonShare->isEnabled());
    EXPECT_TRUE(ad->navigationController()->isNavigationBarHidden());
    EXPECT_TRUE(ad->navigationItem().hidesBackButton());
    EXPECT_EQ(ad->labelTitle->text(), FormatHelper::capitalizeString(base::localized("profile_ad_title")));
    EXPECT_EQ(ad->buttonClose->currentTitle(), base::localized("profile_ad_button_skip"));
    EXPECT_TRUE(ad->imageViewFacebook->isHidden()) << "a 568 points high screen has no room for the icons";
    // Exactly one download after opening; the check after the advert reappears compares against
    // this count.
    EXPECT_EQ(ad->downloads(), 1);

    // Sharing saves the picture and hands its file to the share sheet; a
    // cancelled sheet still counts, without the peek.
    ASSERT_TRUE(driver.tap(*ad->buttonShare));
    // The picture is saved before the sheet is shown, so this waits until something is presented.
    runUntil([&] { return ad->presentedViewController() != nullptr; });
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(ad->presentedViewController());
    ASSERT_TRUE(sheet);
    const auto saved = savedPictures();
    // Only one file exists: the first share saved one picture.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(sheet->activityItems(), std::vector<std::string>{saved.front().string()});
    // This cancels the sheet: the activity type is empty and completed is false.
    sheet->finishByUser("", false);
    driver.settle();
    EXPECT_EQ(lastEvent(), "Social|Share|Profile ad");
    EXPECT_FALSE(app->isShowingPeekAnimation());
    ASSERT_TRUE(driver.tap(*ad->buttonShare));
    runUntil([&] { return ad->presentedViewController() != nullptr; });
    std::dynamic_pointer_cast<ui::ActivityViewController>(ad->presentedViewController())
        ->finishByUser("copy", true);
    EXPECT_TRUE(app->isShowingPeekAnimation()) << "a share peeks";

    // Appearing again does not fetch it again; skipping closes the whole flow.
    auto nav = ad->navigationController();
    // Pushing a screen over the advert and popping it makes the advert disappear and appear again.
    // That must not start a second download.
    nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    driver.settle();
    (void)nav->popViewControllerAnimated(false);
    driver.settle();
    EXPECT_EQ(ad->downloads(), 1);
    ASSERT_TRUE(driver.tap(*ad->buttonClose));
    driver.settle();
    // Close removes the whole modal navigation, not just the advert, so nothing is left presented.
    EXPECT_TRUE(driver.presentedStack().empty());
    (void)key;
}

TEST_F(ProfileAdEndToEndTest, AnAdvertThatCannotBeFetchedLeavesOnlySkip) {
    // A 667-point-high screen at scale 2 has room for the icons, unlike the 568-point screen of
    // the first test.
    ui::Screen::mainScreen().configure({375, 667}, 2);
    signInAs("nobody");
    launchAndLoad();
    // The service does not know this pid, so the fetch fails.
    auto ad = openAdvert("no-such-person");
    EXPECT_FALSE(ad->imageViewProfileAd->image());
    // The image view stays fully opaque even when no image arrived.
    EXPECT_EQ(ad->imageViewProfileAd->alpha(), 1.0);
    EXPECT_FALSE(ad->buttonShare->isEnabled());
    EXPECT_FALSE(ad->imageViewFacebook->isHidden()) << "a 667 points high screen shows the icons";
    EXPECT_TRUE(ui::openAlerts().empty()) << "no alert";
}

}  // namespace
}  // namespace ridenear::app
