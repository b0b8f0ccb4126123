/*
 * Reports background only when the application's state is background and the current delegate, if
 * there is one, is not resuming.
 */
#include "app/shell/BackgroundHelper.h"

#include "app/shell/AppDelegate.h"
#include "ui/Application.h"

namespace ridenear::app {

bool BackgroundHelper::isInBackground() {
    ui::Application& application = ui::Application::shared();
    const AppDelegate* delegate = AppDelegate::current();
    // Having no delegate counts as not resuming.
    const bool resuming = delegate != nullptr && delegate->isResuming();
    return application.applicationState() == ui::ApplicationState::Background && !resuming;
}

}  // namespace ridenear::app
