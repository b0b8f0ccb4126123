/*
 * Drives alerts, action sheets, overlays, banners and presented share and mail screens through
 * TestDriver on the fake services' loop. Listener turns every delegate call into one text line, so
 * a test can compare the whole sequence at once. Calls that the loop delivers appear only after
 * the driver lets it run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/TestServices.h"
#include "ui/Alerts.h"
#include "ui/TestDriver.h"

namespace ridenear::ui {
namespace {

// Each call becomes "<event> <tag>:<index>". Action sheets pass no tag here, so their lines always
// show 0 as the tag.
class Listener : public AlertViewDelegate, public ActionSheetDelegate {
  public:
    std::vector<std::string> calls;
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override { add("clicked", a.tag(), i); }
    void alertViewWillDismissWithButtonIndex(AlertView& a, int i) override { add("willDismiss", a.tag(), i); }
    void alertViewDidDismissWithButtonIndex(AlertView& a, int i) override { add("didDismiss", a.tag(), i); }
    void actionSheetClickedButtonAtIndex(ActionSheet&, int i) override { add("sheet clicked", 0, i); }

  private:
    void add(const std::string& what, int tag, int index) {
        calls.push_back(what + " " + std::to_string(tag) + ":" + std::to_string(index));
    }
};

// Members are built in declaration order, so the fake services exist before the driver takes their
// loop. Every test gets its own set.
class AlertsTest : public ::testing::Test {
  protected:
    platform::fake::TestServices services;
    TestDriver driver{services.loop()};
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

// With a cancel button, cancel takes index 0 and the other titles follow from 1. An index past the
// last title gives no title, and a driver press on it returns false. The click and willDismiss
// calls arrive at once, but didDismiss arrives only after runUntilIdle.
TEST_F(AlertsTest, AlertButtonsAreNumberedFromTheCancelButton) {
    auto alert = AlertView::make("Title", std::nullopt, listener, "Close", {"Log in now"});
    alert->setTag(1337);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Log in now");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), std::nullopt);
    alert->show();
    ASSERT_EQ(driver.openAlerts().size(), 1u);
    EXPECT_FALSE(driver.pressAlertButton(5));
    EXPECT_TRUE(driver.pressAlertButton(1));
    EXPECT_TRUE(driver.openAlerts().empty());
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"clicked 1337:1", "willDismiss 1337:1"}));
    driver.runUntilIdle();
    EXPECT_EQ(listener->calls.back(), "didDismiss 1337:1");
    EXPECT_FALSE(alert->pressButtonByUser(0));  // gone
}

// Without a cancel button the cancel index is -1, and the first other title gets index 0.
TEST_F(AlertsTest, AnAlertWithoutCancelStartsAtZero) {
    auto alert = AlertView::make(std::nullopt, "Message", {}, std::nullopt, {"A", "B"});
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "A");
    alert->show();
    alert->show();  // once only
    EXPECT_EQ(driver.openAlerts().size(), 1u);
}

// Titles are ordered destructive, then the others, then cancel: "Yes" is 0, "Maybe" 1 and "No" 2.
// Pressing 0 reports the click and closes the sheet within the same call.
TEST_F(AlertsTest, ActionSheetPutsDestructiveFirstAndCancelLast) {
    auto sheet = ActionSheet::make("Log out?", listener, "No", "Yes", {"Maybe"});
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Yes", "Maybe", "No"}));
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    sheet->showInView(std::make_shared<View>());
    EXPECT_TRUE(driver.pressActionSheetButton(0));
    EXPECT_EQ(listener->calls, (std::vector<std::string>{"sheet clicked 0:0"}));
    EXPECT_TRUE(openActionSheets().empty());
}

// Only the tap between dismissing the alert and showing the overlay gets through. An open alert, a
// visible overlay, a disabled button and a hidden button each make the driver's tap return false.
TEST_F(AlertsTest, OpenAlertsAndOverlaysBlockTheScreen) {
    auto root = std::make_shared<ViewController>();
    driver.showRoot(root);
    auto button = std::make_shared<Button>();
    root->view()->addSubview(button);
    int taps = 0;
    button->addAction(ControlEvent::TouchUpInside, [&](Object*) { ++taps; });
    auto alert = AlertView::make("Hi", std::nullopt, {}, "OK");
    alert->show();
    EXPECT_FALSE(driver.tap(*button));
    driver.pressAlertButton(0);
    EXPECT_TRUE(driver.tap(*button));
    auto overlay = ProgressOverlay::showInView(root->view(), true);
    EXPECT_FALSE(driver.tap(*button));
    overlay->hide(true);
    button->setEnabled(false);
    EXPECT_FALSE(driver.tap(*button));
    button->setEnabled(true);
    button->setHidden(true);
    EXPECT_FALSE(driver.tap(*button));
    EXPECT_EQ(taps, 1);
}

// The delegate's window is set first, and the banner is expected to attach to it. It is shown for
// 2.0 s: at 1.99 s it is still listed, and after the last 0.01 s it is gone and detached.
TEST_F(AlertsTest, BannerHidesItselfAfterItsTime) {
    auto root = std::make_shared<ViewController>();
    driver.showRoot(root);
    Application::shared().setDelegate(std::make_shared<ApplicationDelegate>());
    Application::shared().delegate()->setWindow(driver.window());
    auto banner = DropdownBanner::make("No network");
    banner->setBackgroundImage(Image::named("ToastBackground.png"));
    banner->showAnimated(true, 2.0);
    ASSERT_EQ(shownBanners().size(), 1u);
    EXPECT_EQ(banner->superview(), driver.window());
    driver.advance(1.99);
    EXPECT_EQ(shownBanners().size(), 1u);
    driver.advance(0.01);
    EXPECT_TRUE(shownBanners().empty());
    EXPECT_EQ(banner->superview(), nullptr);
}

// Every present or finish is followed by settle(), so the presentation has run before the top
// controller or the stack is checked.
TEST_F(AlertsTest, ShareSheetAndMailComposerArePresentedScreens) {
    auto root = std::make_shared<ViewController>();
    driver.showRoot(root);
    auto share = std::make_shared<ActivityViewController>(std::vector<std::string>{"Come along"});
    std::string chosen = "none";
    share->setCompletionHandler([&](const std::string& activity, bool) { chosen = activity; });
    root->presentViewController(share, true);
    driver.settle();
    EXPECT_EQ(driver.topViewController(), share);
    share->finishByUser("mail", true);
    driver.settle();
    EXPECT_EQ(chosen, "mail");
    EXPECT_TRUE(driver.presentedStack().empty());

    // Mail becomes sendable only once the device's third capability flag is set. The delegate
    // dismisses the composer itself, which is what empties the presented stack.
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    Device::currentDevice().setCapabilities(false, false, true);
    EXPECT_TRUE(MailComposeViewController::canSendMail());
    struct Closer : MailComposeViewControllerDelegate {
        void mailComposeControllerDidFinishWithResult(MailComposeViewController& c,
                                                      MailComposeResult r) override {
            result = r;
            c.dismissViewControllerAnimated(true);
        }
        std::optional<MailComposeResult> result;
    };
    auto closer = std::make_shared<Closer>();
    auto mail = std::make_shared<MailComposeViewController>();
    mail->setToRecipients({"hello@example.com"});
    mail->setMailComposeDelegate(closer);
    root->presentViewController(mail, true);
    driver.settle();
    mail->finishByUser(MailComposeResult::Cancelled);
    driver.settle();
    EXPECT_EQ(closer->result, MailComposeResult::Cancelled);
    EXPECT_TRUE(driver.presentedStack().empty());
}

}  // namespace
}  // namespace ridenear::ui
