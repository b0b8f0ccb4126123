#include "frontend/AppRun.h"

#include "app/api/ServiceEndpoint.h"
#include "app/screens/Screens.h"
#include "app/shell/AppDelegate.h"
#include "platform/Services.h"
#include "platform/linux/EventStreamPush.h"
#include "ui/Application.h"
#include "ui/Runtime.h"
#include "ui/Storyboard.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace ridenear::frontend {

AppRun::AppRun() = default;

AppRun::~AppRun() {
    // Let the app go before the services it uses.
    ui::Application::shared().setDelegate(nullptr);
    window_.reset();
    delegate_.reset();
    ui::Runtime::reset();
}

void AppRun::launch() {
    app::registerScreens();
    delegate_ = std::make_shared<app::AppDelegate>();
    // Notifications come over the service's event stream.
    const auto& services = platform::services();
    if (services.preferences && services.mainLoop && !app::serviceBaseUrl().empty()) {
        delegate_->setPushService(std::make_shared<platform::native::EventStreamPush>(
            services.mainLoop, services.preferences, app::serviceBaseUrl()));
    }
    window_ = ui::Window::make();
    delegate_->setWindow(window_);
    // The root screen comes from the storyboard, as the phone loads its
    // main interface before the delegate hears of the launch.
    if (auto root = ui::Storyboard::named(app::kMainStoryboard)->instantiateInitialViewController()) {
        window_->setRootViewController(root);
    }
    ui::Application& application = ui::Application::shared();
    application.setDelegate(delegate_);
    application.finishLaunching();
    window_->makeKeyAndVisible();
}

}  // namespace ridenear::frontend
