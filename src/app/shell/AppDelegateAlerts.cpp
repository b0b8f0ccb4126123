// Where service failures and service alerts become alerts, banners or a
// sign-out.

#include <chrono>
#include <cmath>

#include "app/api/v1/ApiRequest.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "ui/Alerts.h"
#include "ui/Text.h"

namespace ridenear::app {

namespace {
// Envelope codes of the version 1 interface.
constexpr std::int32_t kInvalidAuthKey = 30102;
// Codes below this value are logged and shown under the generic API error title. Codes from this
// value up carry a message written for the user, which becomes the alert title. Code 30102 lies in
// that range but is tested first.
constexpr std::int32_t kFirstUserFacingCode = 30000;
// Client error codes of the version 2 interface from here on are written for the user.
constexpr std::int64_t kFirstUserFacingClientCode = 20000;

constexpr const char* kToastBackground = "ToastBackground.png";
}  // namespace

void AppDelegate::didAlert(const std::string& text) {
    // Length is counted in UTF-16 units. Text longer than kMaxAlertTitleLength goes into the
    // message, so an alert never gets an oversized title; shorter text becomes a title with no
    // message.
    if (ui::utf16Length(text) > kMaxAlertTitleLength) {
        alert(std::nullopt, text);
    } else {
        alert(text, std::nullopt);
    }
}

// The flag is ignored, so every network failure goes through the same throttled banner.
void AppDelegate::didFailNetwork(bool) {
    alertNetworkError();
}

void AppDelegate::didFailRequest(std::int32_t errorCode, const std::optional<std::string>& message) {
    // This must be tested before the range check, because 30102 is at least kFirstUserFacingCode
    // and would otherwise appear as a plain alert instead of a sign-out.
    if (errorCode == kInvalidAuthKey) {
        logOutAndNotify(false);
    } else if (errorCode < kFirstUserFacingCode) {
        base::logf("Error when calling API: {} = {}", errorCode, message.value_or(""));
        alert(base::localized("generic_alert_title_error_api"), message);
    } else {
        alert(message, std::nullopt);
    }
}

// Only HTTP 401 and 403 sign out; every other status falls through to the client code test.
bool AppDelegate::shouldLogOut(std::int32_t httpStatusCode) {
    return httpStatusCode == 401 || httpStatusCode == 403;
}

void AppDelegate::didFailWithClientError(const ClientError& error, std::int32_t httpStatusCode) {
    if (shouldLogOut(httpStatusCode)) {
        logOutAndNotify(false);
    } else if (error.code() < kFirstUserFacingClientCode) {
        base::logf("Client error when calling REST API: {} = {}", error.code(), error.message().value_or(""));
        alert(base::localized("generic_alert_title_error_api"), error.message());
    } else {
        alert(error.message(), std::nullopt);
    }
}

// The HTTP status is ignored; the exception details go only to the log, and the user sees just the
// message.
void AppDelegate::didFailWithServerError(const ServerError& error, std::int32_t) {
    base::log("Server error when calling REST API:");
    base::logf("message: {}", error.message().value_or(""));
    base::logf("exceptionType: {}", error.exceptionType().value_or(""));
    base::logf("exceptionMessage: {}", error.exceptionMessage().value_or(""));
    base::logf("stackTrace: {}", error.stackTrace().value_or(""));
    alert(base::localized("generic_alert_title_error_api"), error.message());
}

void AppDelegate::didFailWithError(const ApiV2Error& error) {
    base::logf("Error when calling REST API: {} (domain {}, code {})", error.description, error.domain,
               error.code);
    // Only errors in the URL domain with a network code get the banner; any other error shows its
    // description as an untitled message.
    if (error.domain == ApiV2Error::kUrlErrorDomain && ApiRequest::isNetworkErrorCode(error.code)) {
        alertNetworkError();
    } else {
        alert(std::nullopt, error.description);
    }
}

void AppDelegate::alertNetworkError() {
    const base::WallTime now = platform::mainLoop().now();
    if (notifiedAboutNetworkErrorAt_) {
        const double since = std::chrono::duration<double>(now - *notifiedAboutNetworkErrorAt_).count();
        // With fabs, a clock that stepped back by less than the interval also suppresses the
        // banner, just as a recent banner does.
        if (std::fabs(since) < kNetworkBannerInterval) {
            return;
        }
    }
    // The time is stored only when a banner is shown, so the interval counts from the last banner,
    // not from the last failure.
    notifiedAboutNetworkErrorAt_ = now;
    toast(base::localized("generic_alert_title_error_network"));
}

void AppDelegate::alert(const std::optional<std::string>& title, const std::optional<std::string>& message) {
    // The alert has no delegate and only a close button, so dismissing it triggers nothing.
    ui::AlertView::make(title, message, {}, base::localized("generic_alert_button_close"))->show();
}

void AppDelegate::toast(const std::string& text) {
    auto banner = ui::DropdownBanner::make(text);
    banner->setBackgroundImage(ui::Image::named(kToastBackground));
    banner->setTitleColor(ui::Color::whiteColor());
    banner->setDetailColor(ui::Color::whiteColor());
    banner->showAnimated(true, kBannerDisplaySeconds);
}

}  // namespace ridenear::app
