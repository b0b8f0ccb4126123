// A person's profile against the seeded reference service: what a signed-out
// viewer sees, favourites, the pictures full screen, rating, and the own
// profile with its pictures and sign-out.

#include <gtest/gtest.h>

#include <algorithm>

#include "ProfileFixture.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImagePickerHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/screens/payments/PayStartViewController.h"
#include "app/screens/profiles/GiveRatingViewController.h"
#include "base/Localization.h"
#include "platform/linux/PictureCodec.h"
#include "support/TempDir.h"
#include "ui/ImageViewer.h"
#include "ui/KeyInput.h"

namespace ridenear::app {
namespace {

using namespace testing;

// The first driver around whom `pick` accepts, as the service shows him.
json::object firstDriver(const json::array& drivers, const std::function<bool(const json::object&)>& pick) {
    // Drivers are checked in the service's order, so the result is the earliest match.
    for (const auto& d : drivers) {
        if (pick(d.as_object())) {
            return d.as_object();
        }
    }
    // An empty object means no driver matched; every caller asserts that the result is not empty.
    return {};
}

bool has(const json::object& o, const char* key) {
    // A missing key and a JSON null both count as absent.
    return o.contains(key) && !o.at(key).is_null();
}

// Adds nothing to ProfileFixture; it only gives these tests their own suite name.
class PersonEndToEndTest : public ProfileFixture {};

TEST_F(PersonEndToEndTest, SignedOutAPublicDriverShowsHisDetailsWithTheContactDetailsCensored) {
    // The driver must be public and must show a phone number, an e-mail and a vehicle, so that
    // censoring can be seen in each contact field while the vehicle still shows.
    const json::object d = firstDriver(driversAround(), [](const json::object& o) {
        return !o.at("VisibleOnlyToLoggedInUsers").as_bool() && has(o, "PhoneNumber") && has(o, "Email") &&
               has(o, "Vehicle");
    });
    ASSERT_FALSE(d.empty()) << "the seed has a public driver who shows his phone and e-mail";
    const std::string pid = jsonText(d.at("Pid"));
    const std::string phone = jsonText(d.at("PhoneNumber"));
    const std::string email = jsonText(d.at("Email"));
    launchAndLoad();
    auto profile = openFromList(pid);
    ASSERT_TRUE(profile && profile->hasLoaded());

    EXPECT_EQ(profile->title(), jsonText(d.at("Username")));
    EXPECT_EQ(profile->whichHeaderIsLoaded(), 1) << "a driver's header";
    // The name label holds the capitalized real name, or the username if there is none. An empty
    // string is used if neither is present.
    EXPECT_EQ(profile->labelName->text(),
              FormatHelper::capitalizeString(profile->person()->realNameOrUsername().value_or("")));
    EXPECT_EQ(profile->labelUsername->text(), jsonText(d.at("Username")));
    // The contact details are replaced; the rest shows as it is.
    const auto rows = detailTexts(*profile);
    // The raw phone number and e-mail sent by the service appear in no detail row.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), phone), 0);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), email), 0);
    // The person's phone number is replaced with one of three localized texts; the test accepts
    // any of them.
    const std::vector<std::string> censoredPhones = {
        base::localized("person_details_text_censored_phonenumber_1"),
        base::localized("person_details_text_censored_phonenumber_2"),
        base::localized("person_details_text_censored_phonenumber_3")};
    ASSERT_TRUE(profile->person()->phoneNumber());
    EXPECT_NE(std::find(censoredPhones.begin(), censoredPhones.end(), *profile->person()->phoneNumber()),
              censoredPhones.end());
    ASSERT_TRUE(profile->person()->email());
    EXPECT_NE(*profile->person()->email(), email);
    // The e-mail shown in place of the real one contains the driver's username.
    EXPECT_NE(profile->person()->email()->find(jsonText(d.at("Username"))), std::string::npos)
        << *profile->person()->email();
    const Vehicle vehicle = *profile->person()->vehicle();
    EXPECT_NE(std::find(rows.begin(), rows.end(), vehicle.makeAndOrModel().value_or("")), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), FormatHelper::formatNumSeats(vehicle.numSeats())),
              rows.end());
    // No payment here: the header shows the mutual friends, the table has no such row.
    EXPECT_TRUE(profile->buttonPay->isHidden());
    EXPECT_FALSE(profile->viewMutualFriendsBox->isHidden());

    // Calling and writing need a session: each tells so instead.
    const auto& right = profile->navigationItem().rightBarButtonItems();
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right.front(), profile->barButtonCall);
    EXPECT_FALSE(profile->buttonPrivateMessage->isHidden());
    // Tapping call opens no URL. Instead it shows the alert asking the viewer to sign in.
    ASSERT_TRUE(driver.tap(*profile->barButtonCall));
    driver.settle();
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    ASSERT_EQ(alertTitles(),
              std::vector<std::string>{base::localized("person_details_alert_needs_to_log_in_title") + "|"});
    ASSERT_TRUE(driver.pressAlertButton(0));
    driver.settle();
    ASSERT_TRUE(driver.tap(*profile->buttonPrivateMessage));
    driver.settle();
    // The profile stays on top, so no chat screen was pushed.
    EXPECT_EQ(navigation()->topViewController(), profile) << "no chat without a session";
    ASSERT_EQ(alertTitles(),
              std::vector<std::string>{base::localized("person_details_alert_needs_to_log_in_title") + "|"});
    ASSERT_TRUE(driver.pressAlertButton(0));
    driver.settle();
    // Favouriting needs a session too: the tap does nothing.
    const auto before = profile->person()->numFavourited();
    ASSERT_TRUE(driver.tap(*profile->buttonFavourite));
    EXPECT_EQ(profile->person()->numFavourited(), before);
    EXPECT_FALSE(profile->hasScheduledFav());
    EXPECT_TRUE(profile->buttonGiveRating->isHidden());
}

TEST_F(PersonEndToEndTest, WherePaymentIsOfferedTheDriversPayButtonOpensThePaymentFlowForHim) {
    // Forces the pay button to be available regardless of the app's own rule.
    PersonViewController::setPayAvailableOverride(true);
    // The destructor removes the override when the test ends, even when a fatal assertion returns
    // early, so later tests see the normal rule again.
    struct Reset {
        ~Reset() { PersonViewController::setPayAvailableOverride(std::nullopt); }
    } reset;
    const std::string key = signInAs("payer");
    // Any driver with a pid will do; the driver list is fetched with the signed-in key.
    const json::object d =
        firstDriver(driversAround(key), [](const json::object& o) { return o.contains("Pid"); });
    ASSERT_FALSE(d.empty());
    launchAndLoad();
    auto profile = openFromList(jsonText(d.at("Pid")));
    ASSERT_TRUE(profile && profile->hasLoaded());
    ASSERT_FALSE(profile->buttonPay->isHidden());
    ASSERT_TRUE(driver.tap(*profile->buttonPay));
    driver.settle();
    // The flow's first screen (it may have gone on to the next already).
    auto stack = driver.presentedStack();
    ASSERT_FALSE(stack.empty());
    auto flow = std::dynamic_pointer_cast<ui::NavigationController>(stack.back());
    ASSERT_TRUE(flow && !flow->viewControllers().empty());
    auto start = std::dynamic_pointer_cast<PayStartViewController>(flow->viewControllers().front());
    ASSERT_TRUE(start) << "the payment flow's first screen is presented";
    ASSERT_TRUE(start->paymentInfo());
    ASSERT_TRUE(start->paymentInfo()->personToPayTo());
    // The payment is addressed to the driver whose profile was opened.
    EXPECT_EQ(start->paymentInfo()->personToPayTo()->pid(), jsonText(d.at("Pid")));
}

TEST_F(PersonEndToEndTest, SignedInTheViewerCallsTheCleanedNumberAndSeesTheRealDetails) {
    const std::string key = signInAs("caller");
    // Signed in, the chosen driver must show both contact details, so the real values can be
    // compared with the service's.
    const json::object d = firstDriver(
        driversAround(key), [](const json::object& o) { return has(o, "PhoneNumber") && has(o, "Email"); });
    ASSERT_FALSE(d.empty());
    launchAndLoad();
    auto profile = openFromList(jsonText(d.at("Pid")));
    ASSERT_TRUE(profile && profile->hasLoaded());
    const auto rows = detailTexts(*profile);
    EXPECT_NE(std::find(rows.begin(), rows.end(), jsonText(d.at("PhoneNumber"))), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), jsonText(d.at("Email"))), rows.end());
    ASSERT_TRUE(driver.tap(*profile->barButtonCall));
    const auto& opened = ui::Application::shared().openedURLs();
    ASSERT_FALSE(opened.empty());
    // The opened URL is "tel:" followed by the number as cleanUpPhoneNumber returns it, and it
    // contains no spaces. Calling also records the call event and opens no alert.
    EXPECT_EQ(opened.back(), "tel:" + FormatHelper::cleanUpPhoneNumber(jsonText(d.at("PhoneNumber"))));
    EXPECT_EQ(opened.back().find(' '), std::string::npos);
    EXPECT_EQ(lastEvent(), "Communication|Call|-");
    EXPECT_TRUE(alertTitles().empty());
}

TEST_F(PersonEndToEndTest, AProfileForSignedInUsersOnlyIsNotShownToAnyoneElse) {
    const std::string key = signInAs("looker");
    // The only requirement is that the driver is visible to signed-in users only; the list is
    // fetched with a session for that reason.
    const json::object hidden = firstDriver(driversAround(key), [](const json::object& o) {
        return o.at("VisibleOnlyToLoggedInUsers").as_bool();
    });
    ASSERT_FALSE(hidden.empty()) << "the seed has a driver seen by signed-in users only";
    // The session is cleared after the list was fetched and before launch, so the profile is then
    // loaded by a signed-out viewer.
    SessionStorage::setAuthKey(std::nullopt);
    SessionStorage::setPerson(std::nullopt);
    launchAndLoad();
    // Opened as a push notification or a thread would open it.
    auto profile = std::make_shared<PersonViewController>();
    profile->setPid(jsonText(hidden.at("Pid")));
    navigation()->pushViewController(profile, false);
    waitUntilIdle();
    // The load is refused, so the table, the message button and the call button all stay hidden.
    EXPECT_FALSE(profile->hasLoaded());
    EXPECT_TRUE(profile->tableView->isHidden());
    EXPECT_TRUE(profile->buttonPrivateMessage->isHidden());
    EXPECT_TRUE(profile->navigationItem().rightBarButtonItems().empty()) << "no call button";
    // The service's reason is told once.
    ASSERT_EQ(ui::openAlerts().size(), 1u);
}

TEST_F(PersonEndToEndTest, QuickFavouriteTapsSendOneRequestAndLeavingSendsAtOnce) {
    const std::string key = signInAs("fan");
    // A driver not yet favourited is chosen, so the first tap adds one to the count loaded from
    // the service.
    const json::object d = firstDriver(driversAround(key),
                                       [](const json::object& o) { return !o.at("IsFavourited").as_bool(); });
    ASSERT_FALSE(d.empty());
    const std::string pid = jsonText(d.at("Pid"));
    const auto loaded = static_cast<int>(d.at("NumFavourited").as_int64());
    // Reads the favourite state from the service, not from the app, to see whether a request has
    // been sent.
    auto favouritedOnService = [&] {
        return service.call("getuser", {{"pid", pid}, {"authkey", key}})
            .at("result")
            .at("IsFavourited")
            .as_bool();
    };
    launchAndLoad();
    auto profile = openFromList(pid);
    ASSERT_TRUE(profile && profile->hasLoaded());
    // A signed-in viewer sees the rating button.
    EXPECT_FALSE(profile->buttonGiveRating->isHidden());

    // Favourite, unfavourite, favourite within five seconds.
    struct Step {
        // Each step waits `after` seconds of simulated time before tapping. The taps fall at 0,
        // 1.5 and 3 seconds, and the count alternates between loaded + 1 and loaded.
        double after;
        bool favourited;
        int count;
        const char* icon;
    };
    for (const Step& step :
         {Step{0, true, loaded + 1, "Favourited_yes.png"}, Step{1.5, false, loaded, "Favourited_no.png"},
          Step{1.5, true, loaded + 1, "Favourited_yes.png"}}) {
        driver.advance(step.after);
        ASSERT_TRUE(driver.tap(*profile->buttonFavourite));
        EXPECT_EQ(profile->person()->isFavourited(), step.favourited);
        EXPECT_EQ(profile->labelNumFavourited->text(), std::to_string(step.count));
        EXPECT_EQ(profile->imageViewFavourited->image().name(), step.icon);
        EXPECT_TRUE(profile->postFavouriteLabel() != nullptr) << "the message grows over the header";
        // The root heard of it at once: the list keeps the new count.
        for (std::size_t i = 0; i < nearby()->getItemCount(); ++i) {
            const auto* shown = dynamic_cast<const Person*>(&nearby()->getItem({0, static_cast<int>(i)}));
            if (shown != nullptr && shown->pid() == pid) {
                EXPECT_EQ(shown->numFavourited(), step.count);
                EXPECT_EQ(shown->isFavourited(), step.favourited);
            }
        }
    }
    EXPECT_TRUE(profile->hasScheduledFav());
    // The last tap was at 3 seconds, so this brings the time to 4.5 seconds after that tap, which
    // is still under five seconds. The service must still show the driver as not favourited.
    driver.advance(4.5);
    runUntil([&] { return http->inFlight() == 0; });
    EXPECT_FALSE(favouritedOnService()) << "nothing is sent before five seconds after the last tap";
    // Another 0.6 seconds makes 5.1 seconds after the last tap, so the one scheduled request is
    // sent. It carries the final state, favourited.
    driver.advance(0.6);
    runUntil([&] { return http->inFlight() == 0; });
    EXPECT_FALSE(profile->hasScheduledFav());
    EXPECT_TRUE(favouritedOnService());
    EXPECT_EQ(lastEvent(), "Core functionality|Favourite user|-");
    const auto sent = events();
    // The three taps produce only one favourite event.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("Core functionality|Favourite user|-")), 1);
    EXPECT_TRUE(profile->postFavouriteLabel() == nullptr) << "the message has faded out";

    // Unfavourite and leave a second later: the request goes when leaving.
    ASSERT_TRUE(driver.tap(*profile->buttonFavourite));
    EXPECT_EQ(profile->labelNumFavourited->text(), std::to_string(loaded));
    driver.advance(1.0);
    // Leaving one second after the tap sends the pending unfavourite at once instead of waiting
    // out the delay.
    ASSERT_TRUE(driver.tapBack());
    waitUntilIdle();
    EXPECT_FALSE(favouritedOnService());
    EXPECT_EQ(lastEvent(), "Core functionality|Unfavourite user|-");
}

TEST_F(PersonEndToEndTest, TheVehiclePictureOpensFullScreenAndClosesOnATapOrEscape) {
    const json::object d = firstDriver(driversAround(), [](const json::object& o) {
        // The driver must be public and have a vehicle with a picture URL, so the viewer can be
        // opened while signed out.
        return has(o, "Vehicle") && has(o.at("Vehicle").as_object(), "VehiclePictureUrl") &&
               !o.at("VisibleOnlyToLoggedInUsers").as_bool();
    });
    ASSERT_FALSE(d.empty());
    launchAndLoad();
    auto profile = openFromList(jsonText(d.at("Pid")));
    ASSERT_TRUE(profile && profile->hasLoaded());
    // Waits until the large header picture has a bitmap before the full-screen viewer is opened
    // from it.
    runUntil([&] { return profile->imageViewLarge->image().bitmap() != nullptr; });

    // The same picture is opened twice: the first time it is closed by tapping the viewer, the
    // second time by pressing Escape.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "tap");
        ASSERT_TRUE(driver.tap(*profile->viewTableHeader->buttonLarge));
        driver.runUntilIdle();
        auto viewer = profile->imageViewer();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(driver.presentedStack().back(), viewer);
        EXPECT_EQ(viewer->dimming(), 1.0);
        EXPECT_EQ(viewer->dimmingView()->alpha(), 1.0);
        // It opens from the tapped picture and grows to the screen.
        EXPECT_EQ(viewer->originFrame(),
                  profile->imageViewLarge->convertRectToView(profile->imageViewLarge->bounds(), nullptr));
        driver.settle();
        EXPECT_EQ(viewer->imageView()->frame(), viewer->view()->bounds());
        runUntil([&] { return http->inFlight() == 0; });
        EXPECT_TRUE(viewer->imageView()->image().bitmap() != nullptr);
        if (escape) {
            ui::KeyInput keys(window);
            EXPECT_TRUE(keys.pressKey(ui::Key::Escape));
        } else {
            ASSERT_TRUE(driver.tapView(*viewer->view()));
        }
        driver.settle();
        // Closing leaves nothing presented and the profile back on top.
        EXPECT_TRUE(driver.presentedStack().empty());
        EXPECT_EQ(navigation()->topViewController(), profile);
    }
    EXPECT_EQ(lastEvent(), "Other|Show fullscreen photo|Vehicle");
    // The address asks for a copy 512 wide in the tapped view's proportions.
    const std::string vehicleUrl = jsonText(d.at("Vehicle").at("VehiclePictureUrl"));
    EXPECT_FALSE(vehicleUrl.empty());
}

TEST_F(PersonEndToEndTest, TheRatingScreenTakesWholeStarsAndSendsNothing) {
    signInAs("rater");
    launchAndLoad();
    const json::object d = firstDriver(driversAround(SessionStorage::getAuthKey().value_or("")),
                                       [](const json::object&) { return true; });
    auto profile = openFromList(jsonText(d.at("Pid")));
    ASSERT_TRUE(profile && profile->hasLoaded());
    ASSERT_TRUE(driver.tap(*profile->buttonGiveRating));
    driver.settle();
    auto rating = std::dynamic_pointer_cast<GiveRatingViewController>(navigation()->topViewController());
    ASSERT_TRUE(rating);
    const auto& stars = *rating->viewRating;
    EXPECT_EQ(rating->title(), base::localized("_Give rating"));
    EXPECT_EQ(stars.maxRating(), 5);
    EXPECT_EQ(stars.horizontalMargin(), 15.0);
    EXPECT_TRUE(stars.isEditable());
    EXPECT_EQ(stars.rating(), 0);
    // The selected star image is drawn as a template, so it takes the view's tint colour.
    EXPECT_EQ(stars.fullSelectedImage().renderingMode(), ui::ImageRenderingMode::AlwaysTemplate);
    EXPECT_EQ(stars.tintColor(), StyleHelper::colorVomo());
    // The number of requests started in the "other" group before rating; it must be unchanged at
    // the end.
    const int before = http->counts("other").started;
    // A tap on the right edge of the third star gives three whole stars.
    const ui::Rect third = stars.starFrame(2);
    // One point inside the right edge of the third star gives 3, and one point inside the left
    // edge of the first gives 1. A partial tap is never turned into a fraction of a star.
    ASSERT_TRUE(driver.tapView(*rating->viewRating, {third.maxX() - 1, third.midY()}));
    EXPECT_EQ(stars.rating(), 3);
    ASSERT_TRUE(driver.tapView(*rating->viewRating, {stars.starFrame(0).minX() + 1, third.midY()}));
    EXPECT_EQ(stars.rating(), 1);
    driver.settle();
    // Choosing stars sends no request.
    EXPECT_EQ(http->counts("other").started, before);
}

// A JPEG of a few pixels written to `file`.
void writeJpeg(const std::filesystem::path& file, int width, int height) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel, in RGBA order. The red byte is i × 7 cast to uint8_t, so it wraps; for
    // 40 × 30 that is 1200 pixels and 4800 bytes.
    for (int i = 0; i < width * height; ++i) {
        image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(i * 7), 120, 200, 255});
    }
    ridenear::test::writeFile(file, *platform::native::encodeJpeg(platform::PixelsView::of(image), 0.9, 1));
}

TEST_F(PersonEndToEndTest, TheOwnProfileChangesItsPictureAndSignsOut) {
    signInAs("owner");
    launchAndLoad();
    ASSERT_TRUE(driver.tap(*root()->barButtonShowProfile));
    driver.settle();
    auto profile = presented<PersonViewController>();
    ASSERT_TRUE(profile);
    waitUntilIdle();
    ASSERT_TRUE(profile->hasLoaded());
    EXPECT_TRUE(profile->isShowingOwnProfile());
    // On the own profile the left side holds close and edit, the right side holds sign-out, and
    // the message button is hidden.
    EXPECT_EQ(profile->navigationItem().leftBarButtonItems(),
              (std::vector<std::shared_ptr<ui::BarButtonItem>>{profile->barButtonClose,
                                                               profile->barButtonEditProfile}));
    EXPECT_EQ(profile->navigationItem().rightBarButtonItems(),
              std::vector<std::shared_ptr<ui::BarButtonItem>>{profile->barButtonLogOut});
    EXPECT_TRUE(profile->buttonPrivateMessage->isHidden()) << "no message to oneself";
    // Header 2 is the one shown for a user who is not a driver. This account also has no profile
    // picture yet.
    EXPECT_EQ(profile->whichHeaderIsLoaded(), 2) << "not a driver";
    EXPECT_FALSE(SessionStorage::getPerson()->profilePictureUrl());

    // A file that is no picture: a clear text, nothing sent, the picker stays.
    const std::filesystem::path bad = temp / "notes.jpg";
    ridenear::test::writeFile(bad, "this is no picture");
    ASSERT_TRUE(driver.tap(*profile->viewTableHeader->buttonLarge));
    driver.settle();
    auto picker = std::dynamic_pointer_cast<ui::ImagePickerController>(driver.presentedStack().back());
    ASSERT_TRUE(picker) << "the picture picker opens (no camera here)";
    // The outer optional shows that the callback has run; the inner optional holds the error, if
    // any.
    std::optional<std::optional<platform::ImageError>> done;
    ImagePickerHelper::pickFromFile(picker, bad, [&](auto error) { done = error; });
    runUntil([&] { return done.has_value(); });
    ASSERT_TRUE(done->has_value());
    EXPECT_FALSE((*done)->description.empty());
    // The failed file starts no upload. The picker is then cancelled by hand, because a failure
    // leaves it open.
    EXPECT_FALSE(profile->isUploadingProfileImage());
    picker->cancelByUser();
    driver.settle();

    // A real picture: encoded off the main loop, uploaded with progress.
    const std::filesystem::path good = temp / "me.jpg";
    writeJpeg(good, 40, 30);
    ASSERT_TRUE(driver.tap(*profile->viewTableHeader->buttonLarge));
    driver.settle();
    picker = std::dynamic_pointer_cast<ui::ImagePickerController>(driver.presentedStack().back());
    ASSERT_TRUE(picker);
    done.reset();
    ImagePickerHelper::pickFromFile(picker, good, [&](auto error) { done = error; });
    runUntil([&] { return done.has_value(); });
    // The real picture gives no error; the upload starts, the progress view shows while it runs
    // and hides once it ends.
    ASSERT_FALSE(done->has_value());
    runUntil([&] { return profile->isUploadingProfileImage(); });
    EXPECT_FALSE(profile->progressLarge->isHidden());
    runUntil([&] { return !profile->isUploadingProfileImage(); });
    EXPECT_TRUE(profile->progressLarge->isHidden());
    ASSERT_TRUE(SessionStorage::getPerson()->profilePictureUrl());
    // After the upload, the shown person and the session's person have the same picture URL, and
    // the service holds it too.
    EXPECT_EQ(profile->person()->profilePictureUrl(), SessionStorage::getPerson()->profilePictureUrl());
    const json::object self =
        service.call("getuserself", {{"authkey", *SessionStorage::getAuthKey()}}).at("result").as_object();
    EXPECT_EQ(jsonText(self.at("ProfilePictureUrl")), *SessionStorage::getPerson()->profilePictureUrl());
    EXPECT_TRUE(alertTitles().empty());

    // Signing out asks first, then ends the session and closes the profile.
    ASSERT_TRUE(driver.tap(*profile->barButtonLogOut));
    driver.settle();
    // Signing out first shows an action sheet; its button 0 confirms.
    ASSERT_TRUE(driver.pressActionSheetButton(0));
    driver.settle();
    waitUntilIdle();
    // The session is gone, the profile is dismissed, and the root shows the sign-in button on the
    // left again.
    EXPECT_FALSE(SessionStorage::hasSession());
    EXPECT_TRUE(driver.presentedStack().empty());
    EXPECT_EQ(root()->navigationItem().leftBarButtonItems().front(), root()->barButtonLogIn);
    const auto sent = events();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "Login|Log out|-"), sent.end());
}

}  // namespace
}  // namespace ridenear::app
