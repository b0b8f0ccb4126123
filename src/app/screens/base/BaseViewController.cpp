/*
 * Implements the lifecycle steps shared by the plain and table screen bases. Both call the
 * screenbase functions after their framework step, so the back button, the active-screen role and
 * screen tracking behave the same for either kind.
 */
#include "app/screens/base/BaseViewController.h"

#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "ui/Containers.h"

namespace ridenear::app {

namespace screenbase {

void applyCustomBackButton(ui::ViewController& screen) {
    ViewHelper::setCustomBackButton(screen);
}

// Without a host, only the screen view is reported.
void didAppear(ui::ViewController& screen, const std::optional<std::string>& screenName) {
    if (ScreenHost* host = ScreenHost::current()) {
        host->setActiveViewController(screen.sharedAs<ui::ViewController>());
    }
    TrackerHelper::trackScreenView(screenName);
}

void didDisappear(ui::ViewController& screen) {
    // A screen that is merely covered by another one, not dismissed or popped, keeps the role.
    if (!screen.isBeingDismissed() && !screen.isMovingFromParentViewController()) {
        return;
    }
    ScreenHost* host = ScreenHost::current();
    // The comparison by address means a screen that has already taken the role is not cleared by
    // the one leaving.
    if (host && host->activeViewController().get() == &screen) {
        host->setActiveViewController(nullptr);
    }
}

}  // namespace screenbase

// Null when there is no host.
std::shared_ptr<ApiService> BaseViewController::getApi() {
    ScreenHost* host = getApp();
    return host ? host->api() : nullptr;
}

std::shared_ptr<ApiV2Service> BaseViewController::getApiV2() {
    ScreenHost* host = getApp();
    return host ? host->apiV2() : nullptr;
}

void BaseViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    screenbase::applyCustomBackButton(*this);
}

void BaseViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    screenbase::didAppear(*this, screenName_);
}

void BaseViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    screenbase::didDisappear(*this);
}

void BaseTableViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    screenbase::applyCustomBackButton(*this);
}

void BaseTableViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    screenbase::didAppear(*this, screenName_);
}

void BaseTableViewController::viewDidDisappear(bool animated) {
    ui::TableViewController::viewDidDisappear(animated);
    screenbase::didDisappear(*this);
}

}  // namespace ridenear::app
