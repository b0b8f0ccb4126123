#include "app/shell/AppDelegate.h"
#include "ui/Application.h"

namespace ridenear::app {

bool AppDelegate::isPushEnabled() const {
    return (ui::Application::shared().currentUserNotificationSettings() & ui::NotificationType::Alert) != 0;
}

void AppDelegate::registerForPush() {
    ui::Application::shared().registerUserNotificationSettings(
        ui::NotificationType::Badge | ui::NotificationType::Sound | ui::NotificationType::Alert);
}

void AppDelegate::registerForPushIfNecessary() {
    if (!_pushDeviceToken) {
        registerForPush();
    }
}

}  // namespace ridenear::app
