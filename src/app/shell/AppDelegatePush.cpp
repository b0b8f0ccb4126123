// Push notifications: registering the device, the token the service keeps
// for the signed-in user, and where each notification leads.

#include <boost/json.hpp>

#include <cstdio>

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/ReferenceParser.h"
#include "app/helpers/SoundEffectHelper.h"
#include "app/screens/Screens.h"
#include "app/screens/messaging/MessagingLinks.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "app/screens/nearby/NearbyDriversAndShoutoutsViewController.h"
#include "app/screens/nearby/RootViewController.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"
#include "ui/Window.h"

namespace ridenear::app {

namespace {

// Produces two lowercase digits per byte, for example {0x0a, 0xff} becomes "0aff"; the three-char
// buffer holds both digits and the terminator.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        out += digits;
    }
    return out;
}

// For a navigation container this returns its first screen, or null when the stack is empty; any
// other screen is returned as it is. Callers set their inputs on the result.
std::shared_ptr<ui::ViewController> firstScreenOf(const std::shared_ptr<ui::ViewController>& screen) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    }
    return screen;
}

// A string member of the payload; none when it is absent or not a string.
std::optional<std::string> stringOf(const boost::json::object& object, const char* key) {
    // if_contains yields null for a missing key, and the type test treats a non-string value as
    // absent.
    const auto* value = object.if_contains(key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return std::string(value->as_string());
}

}  // namespace

bool AppDelegate::isPushEnabled() const {
    // Only the Alert flag counts, so badge or sound permission alone reads as push disabled.
    return (ui::Application::shared().currentUserNotificationSettings() & ui::NotificationType::Alert) != 0;
}

void AppDelegate::registerForPush() {
    ui::Application::shared().registerUserNotificationSettings(
        ui::NotificationType::Badge | ui::NotificationType::Sound | ui::NotificationType::Alert);
}

void AppDelegate::registerForPushIfNecessary() {
    // Once a device token has arrived, permission is not requested again.
    if (!_pushDeviceToken) {
        registerForPush();
    }
}

void AppDelegate::applicationDidRegisterUserNotificationSettings(ui::Application& application, unsigned) {
    application.registerForRemoteNotifications();
    if (!pushService_) {
        return;
    }
    // The push service's registration result is fed back into the application, which in turn calls
    // the token or failure handler below.
    pushService_->registerDevice([](std::optional<std::vector<std::uint8_t>> token, std::string error) {
        ui::Application& app = ui::Application::shared();
        if (token) {
            app.deliverDeviceToken(*token);
        } else {
            app.failRemoteRegistration(error);
        }
    });
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(
    ui::Application&, const std::vector<std::uint8_t>& token) {
    // The token is kept even without a session; registerDeviceToken sends it later, once a user
    // has signed in.
    _pushDeviceToken = hex(token);
    if (SessionStorage::hasSession()) {
        registerDeviceToken();
    }
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(ui::Application&,
                                                                              const std::string& error) {
    base::log("Error in register notification registration. Error: " + error);
}

void AppDelegate::registerDeviceToken() {
    // Cancelling a pending retry keeps at most one send chain running.
    _sendTokenTimer.cancel();
    if (!_pushDeviceToken) {
        return;
    }
    // The token is sent again when the stored one is stale or differs from the current one, and
    // each new send starts with a full set of tries.
    if (SessionStorage::isDeviceTokenOld() || SessionStorage::getDeviceToken() != _pushDeviceToken) {
        _sendDeviceTokenTriesLeft = kSendDeviceTokenTries;
        sendToken();
    } else {
        // The service has this token already: only the delivery starts.
        startReceivingPushes();
    }
}

void AppDelegate::sendToken() {
    // Each guard ends the retry chain silently, for example after sign-out or once the tries run
    // out.
    if (_sendDeviceTokenTriesLeft <= 0 || !SessionStorage::hasSession() || !_pushDeviceToken || !apiV2_) {
        return;
    }
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    apiV2_
        ->registerPush(*_pushDeviceToken,
                       [weak](bool success, std::optional<std::string> token) {
                           // The callback holds the delegate only weakly, so a pending request
                           // does not keep it alive.
                           auto self = weak.lock();
                           if (!self) {
                               return;
                           }
                           if (success) {
                               // The token returned by the service is stored, which lets the next
                               // registerDeviceToken skip sending.
                               SessionStorage::setDeviceToken(token);
                               self->startReceivingPushes();
                               return;
                           }
                           --self->_sendDeviceTokenTriesLeft;
                           if (self->_sendDeviceTokenTriesLeft > 0) {
                               // 2, 4, 8 and 16 seconds after the failures.
                               const int k = kSendDeviceTokenTries - self->_sendDeviceTokenTriesLeft;
                               self->_sendTokenTimer =
                                   platform::mainLoop().postDelayed(base::Seconds(1 << k), [weak] {
                                       if (auto again = weak.lock()) {
                                           again->sendToken();
                                       }
                                   });
                           }
                       })
        .detach();
}

void AppDelegate::startReceivingPushes() {
    if (!pushService_) {
        return;
    }
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Delivery is tied to the current auth key; the callback runs once per incoming payload.
    pushService_->receive(SessionStorage::getAuthKey(), [weak](const std::string& payload) {
        auto self = weak.lock();
        if (self && self->pushPresenter_) {
            std::optional<std::string> text;
            boost::system::error_code ec;
            // Parsing reports failure through ec rather than an exception; an unreadable payload
            // leaves text empty and still reaches the presenter.
            const boost::json::value parsed = boost::json::parse(payload, ec);
            if (!ec && parsed.is_object()) {
                if (const auto* aps = parsed.as_object().if_contains("aps");
                    aps != nullptr && aps->is_object()) {
                    text = stringOf(aps->as_object(), "alert");
                }
            }
            if (self->pushPresenter_(payload, text)) {
                // Shown outside the app, as the phone shows the notification
                // of an app that is not in front: with its sound and one
                // more on the badge, while the app takes it as one that came
                // in the background (a message marks the inbox unread).
                ui::Application& application = ui::Application::shared();
                application.setApplicationIconBadgeNumber(application.applicationIconBadgeNumber() + 1);
                SoundEffectHelper::sharedInstance().playMessageReceived();
                // Passing the Background state means message types only mark the inbox unread
                // here, and Comment and User pushes are dropped.
                self->handleRemoteNotification(payload, ui::ApplicationState::Background);
                return;
            }
        }
        // This is reached when the delegate is gone, when there is no presenter, or when the
        // presenter declines the payload.
        ui::Application::shared().receiveRemoteNotification(payload);
    });
}

void AppDelegate::unregisterDeviceToken() {
    _sendTokenTimer.cancel();
    if (pushService_) {
        // Passing no key and no callback stops delivery.
        pushService_->receive(std::nullopt, nullptr);
    }
    if (!_pushDeviceToken) {
        return;
    }
    // Clearing the stored token makes the next sign-in send the token again.
    SessionStorage::setDeviceToken(std::nullopt);
    // Only a signed-in user has a registration to remove; asking without a
    // key would be refused, and a refusal signs out again.
    if (apiV2_ && SessionStorage::hasSession()) {
        // The outcome is ignored.
        apiV2_->unregisterPush(*_pushDeviceToken, [](bool) {}).detach();
    }
}

void AppDelegate::applicationDidReceiveRemoteNotification(ui::Application& application,
                                                          const std::string& payload) {
    handleRemoteNotification(payload, application.applicationState());
}

void AppDelegate::handleRemoteNotification(const std::string& payload, ui::ApplicationState state) {
    boost::system::error_code ec;
    const boost::json::value parsed = boost::json::parse(payload, ec);
    // An unparsable payload, or one that is not an object, is dropped before any type is read.
    if (ec || !parsed.is_object()) {
        base::log("*** handleRemoteNotification: the payload is no JSON object; ignored");
        return;
    }
    const boost::json::object& object = parsed.as_object();
    const std::optional<std::string> type = stringOf(object, "type");
    const std::optional<std::string> ref = stringOf(object, "ref");
    std::optional<std::string> text;
    if (const auto* aps = object.if_contains("aps"); aps != nullptr && aps->is_object()) {
        text = stringOf(aps->as_object(), "alert");
    }
    const bool background = state == ui::ApplicationState::Background;
    const bool inactive = state == ui::ApplicationState::Inactive;
    // A reference names a pid or a thread: no blanks, no control characters.
    const bool refMalformed =
        ref && (ref->size() > 200 || ref->find_first_of(" \t\r\n?#%") != std::string::npos);
    if (refMalformed) {
        base::log("*** Thread reference was malformed in push message; ignored");
        return;
    }
    // An empty string counts the same as a missing reference.
    const bool noRef = !ref || ref->empty();

    // Comparing an empty optional with a literal is false, so a push without a type ends in the
    // unknown-type branch.
    if (type == "Shoutout") {
        if (!background) {
            platform::notifications().post(kDidReceiveShoutoutNotification);
        }
    } else if (type == "Message" || type == "Deal" || type == "Payment") {
        if (background) {
            // The unread count is set to 1 rather than incremented, and nothing opens.
            SessionStorage::setNumUnreadInbox(1);
            return;
        }
        if (noRef) {
            base::log("*** Thread reference was empty in push message");
            return;
        }
        // The active screen may handle the push itself, for example a chat that is already open;
        // returning true consumes the push.
        auto* screen = dynamic_cast<MessagePushNotificationDelegate*>(activeViewController().get());
        if (screen != nullptr && screen->didReceiveMessagePush(*ref, inactive, false)) {
            return;
        }
        // Inactive means the user tapped the notification, so the chat opens directly without
        // animation; a push arriving while active only raises an alert.
        if (inactive) {
            gotoChat(*ref, false);
        } else {
            SessionStorage::setNumUnreadInbox(1);
            // The inbox button shows the unread look at once.
            if (auto* root = dynamic_cast<RootViewController*>(rootViewController().get())) {
                root->refreshBarButtonItems();
            }
            showAlertAboutReceivingNewMessage(*ref, text);
        }
    } else if (type == "Comment") {
        if (background) {
            return;
        }
        if (noRef) {
            base::log("*** Thread reference was empty in push message");
            return;
        }
        auto* screen = dynamic_cast<CommentPushNotificationDelegate*>(activeViewController().get());
        // Same order as for messages: the active screen first, then direct opening on a tap,
        // otherwise an alert.
        if (screen != nullptr && screen->didReceiveCommentsPush(*ref, inactive, false)) {
            return;
        }
        if (inactive) {
            gotoCommentsThread(*ref, false);
        } else {
            showAlertAboutReceivingNewComment(*ref);
        }
    } else if (type == "User") {
        if (background) {
            // User pushes that arrive in the background leave no unread mark.
            return;
        }
        if (noRef) {
            base::log("*** Thread reference was empty in push message");
            return;
        }
        if (inactive) {
            gotoUser(*ref, false);
        } else {
            // The push's alert text becomes the title of the alert.
            showAlertAboutReceivingUserPush(*ref, text);
        }
    } else {
        // A push without a type is logged as "(none)".
        base::log("*** handleRemoteNotification: Unknown type " + type.value_or("(none)"));
    }
}

// --- The alerts -------------------------------------------------------------------------------

void AppDelegate::showAlertAboutReceivingNewMessage(const std::string& userPid,
                                                    const std::optional<std::string>&) {
    // If the alert is already open, only the stored reference is replaced, so its button opens the
    // latest message and no second alert appears.
    const bool open = _userPidReferenceForMessageAlertView.has_value();
    _userPidReferenceForMessageAlertView = userPid;
    if (open) {
        return;
    }
    // The delegate is this object, so button taps come back to alertViewClickedButtonAtIndex,
    // which uses the tag to find the stored reference.
    auto alert = ui::AlertView::make(base::localized("chat_alert_title_new_message"), std::nullopt,
                                     weak_from_this(), base::localized("chat_alert_button_new_message_close"),
                                     {base::localized("chat_alert_button_new_message_goto_chat")});
    alert->setTag(kAlertTagNewMessage);
    alert->show();
}

void AppDelegate::showAlertAboutReceivingNewComment(const std::string& threadReference) {
    const bool open = _threadReferenceForAlertViewAboutNewComment.has_value();
    _threadReferenceForAlertViewAboutNewComment = threadReference;
    if (open) {
        return;
    }
    auto alert = ui::AlertView::make(base::localized("comments_alert_title_new_comment"), std::nullopt,
                                     weak_from_this(), base::localized("comments_alert_button_close"),
                                     {base::localized("comments_alert_button_goto_comments")});
    // As with messages, a second comment push while the alert is open only updates the thread the
    // button will open.
    alert->setTag(kAlertTagNewComment);
    alert->show();
}

void AppDelegate::showAlertAboutReceivingUserPush(const std::string& userPid,
                                                  const std::optional<std::string>& title) {
    // Unlike the two other alerts, this one keeps the first reference; user pushes arriving while
    // it is open are dropped.
    if (_threadReferenceForAlertViewAboutPersonPush) {
        return;
    }
    _threadReferenceForAlertViewAboutPersonPush = userPid;
    auto alert = ui::AlertView::make(title, std::nullopt, weak_from_this(),
                                     base::localized("person_details_alert_button_close"),
                                     {base::localized("person_details_alert_button_show_profile")});
    alert->setTag(kAlertTagUser);
    alert->show();
}

void AppDelegate::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // The tag selects which reference slot belongs to this alert; an unknown tag leaves all of
    // them untouched.
    std::optional<std::string>* field = nullptr;
    switch (alert.tag()) {
        case kAlertTagNewComment:
            field = &_threadReferenceForAlertViewAboutNewComment;
            break;
        case kAlertTagNewMessage:
            field = &_userPidReferenceForMessageAlertView;
            break;
        case kAlertTagUser:
            field = &_threadReferenceForAlertViewAboutPersonPush;
            break;
        default:
            return;
    }
    // The reference is taken and the slot cleared before the button is checked, so cancelling also
    // frees the slot for the next alert.
    const std::optional<std::string> reference = std::move(*field);
    field->reset();
    if (buttonIndex == alert.cancelButtonIndex() || !reference) {
        return;
    }
    switch (alert.tag()) {
        case kAlertTagNewComment:
            // The target opens animated, because it was reached through an alert button.
            gotoCommentsThread(*reference, true);
            break;
        case kAlertTagNewMessage:
            gotoChat(*reference, true);
            break;
        case kAlertTagUser:
            gotoUser(*reference, true);
            break;
        default:
            break;
    }
}

// --- Opening the targets ----------------------------------------------------------------------

namespace {

// Presents `screen` over what the window shows; a tap on a notification
// (not animated) first closes every presented screen.
void presentOnTop(const std::shared_ptr<ui::ViewController>& screen, bool animated, bool dismissFirst) {
    // The window comes from the application's delegate; without a screen, a window or a root
    // screen nothing is presented.
    auto window =
        ui::Application::shared().delegate() ? ui::Application::shared().delegate()->window() : nullptr;
    if (!screen || !window || !window->rootViewController()) {
        return;
    }
    auto top = AppDelegate::topViewControllerWithRootViewController(window->rootViewController());
    if (dismissFirst) {
        // The helper returns the bottom-most presenter after dismissing everything above it; when
        // nothing is presented it returns null and top stays as it is.
        if (auto remaining = AppDelegate::dismissAllModalViewsInStack(top)) {
            top = remaining;
        }
    }
    // Presentation moves to the navigation container when the top screen sits in one that is not
    // itself presented.
    if (auto navigation = top->navigationController();
        navigation && !navigation->presentingViewController()) {
        // Presented from the container that holds the screen.
        top = navigation;
    }
    top->presentViewController(screen, animated);
}

std::shared_ptr<ui::ViewController> make(const char* identifier) {
    // Each target screen is a fresh instance from the main storyboard, looked up by identifier.
    return ui::Storyboard::named(kMainStoryboard)->instantiateViewControllerWithIdentifier(identifier);
}

}  // namespace

void AppDelegate::gotoChat(const std::string& userPid, bool animated) {
    if (auto* screen = dynamic_cast<MessagePushNotificationDelegate*>(activeViewController().get())) {
        // An active screen that handles message pushes gets the reference instead, with !animated
        // passed as the inactive flag.
        screen->didReceiveMessagePush(userPid, !animated, animated);
        return;
    }
    auto modal = make(kModalChatScreen);
    if (auto* chat = dynamic_cast<ChatViewControllerInputs*>(firstScreenOf(modal).get())) {
        chat->setUserPid(userPid);
    }
    // Presented screens are dismissed first only when not animated, which is the notification-tap
    // path.
    presentOnTop(modal, animated, !animated);
}

void AppDelegate::gotoCommentsThread(const std::string& threadReference, bool animated) {
    if (auto* screen = dynamic_cast<CommentPushNotificationDelegate*>(activeViewController().get())) {
        screen->didReceiveCommentsPush(threadReference, !animated, animated);
        return;
    }
    auto modal = make(kModalCommentsScreen);
    if (auto* comments = dynamic_cast<CommentsViewControllerInputs*>(firstScreenOf(modal).get())) {
        comments->setThreadReference(threadReference);
    }
    presentOnTop(modal, animated, !animated);
}

void AppDelegate::gotoUser(const std::string& userPid, bool animated) {
    // Unlike chat and comments, the active screen is never asked first and presented screens are
    // never dismissed.
    auto modal = make(kModalPersonScreen);
    if (auto* person = dynamic_cast<PersonViewControllerInputs*>(firstScreenOf(modal).get())) {
        person->setPid(userPid);
    }
    presentOnTop(modal, animated, false);
}

std::shared_ptr<ui::ViewController> AppDelegate::topViewControllerWithRootViewController(
    const std::shared_ptr<ui::ViewController>& root) {
    if (!root) {
        return nullptr;
    }
    // A presented screen takes precedence over a navigation stack's top; an empty stack returns
    // the container itself.
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
        if (auto presented = navigation->presentedViewController()) {
            return topViewControllerWithRootViewController(presented);
        }
        auto visible = navigation->topViewController();
        return visible ? topViewControllerWithRootViewController(visible) : root;
    }
    if (auto presented = root->presentedViewController()) {
        return topViewControllerWithRootViewController(presented);
    }
    return root;
}

std::shared_ptr<ui::ViewController> AppDelegate::dismissAllModalViewsInStack(
    const std::shared_ptr<ui::ViewController>& screen) {
    if (!screen) {
        return nullptr;
    }
    // The presenter is taken from the screen itself or, failing that, from its navigation
    // container.
    auto presenter = screen->presentingViewController();
    if (!presenter) {
        if (auto navigation = screen->navigationController()) {
            presenter = navigation->presentingViewController();
        }
    }
    if (!presenter) {
        return nullptr;
    }
    // The walk climbs to the bottom-most presenter; dismissing it without animation closes every
    // screen presented above it, and the caller then presents from it.
    while (auto above = presenter->presentingViewController()) {
        presenter = above;
    }
    presenter->dismissViewControllerAnimated(false);
    return presenter;
}

}  // namespace ridenear::app
