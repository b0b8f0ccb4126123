// The composition root: builds the Linux host services, installs them in the
// registry and hands over to the app, whose start-up runs as at a launch. The
// interactive front end is not built yet, so for now this then prints what
// the app knows of the current profile.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "base/AsioRunLoop.h"
#include "base/Localization.h"
#include "base/Log.h"
#include "platform/Services.h"
#include "platform/linux/AlsaAudioOutput.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/DeviceSocialLogin.h"
#include "platform/linux/FileStores.h"
#include "platform/linux/LocationSources.h"
#include "platform/linux/MeasurementProtocolAnalytics.h"
#include "platform/linux/PictureCodec.h"
#include "platform/linux/PicturesFolderAlbum.h"
#include "ui/Application.h"
#include "ui/Runtime.h"
#include "ui/Window.h"

namespace {

using namespace ridenear;

std::string replaceObject(std::string text, const std::string& value) {
    auto at = text.find("%@");
    if (at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s [--profile DIR]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A peer that hangs up mid-write is an error return, never the end of the app.
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            ::setenv("RIDENEAR_PROFILE", argv[++i], 1);
        } else {
            return usage(argv[0]);
        }
    }

    platform::Services services;
    services.paths = base::Paths::fromEnvironment();
    try {
        services.settings =
            std::make_shared<base::Settings>(base::Settings::load(services.paths.config / "config.json"));
    } catch (const base::SettingsError& e) {
        std::fprintf(stderr, "ridenear: %s\n", e.what());
        return 1;
    }
    auto loop = std::make_shared<base::AsioRunLoop>();
    services.mainLoop = loop;
    services.notifications = base::NotificationCenter::create(loop);
    services.secureStore =
        std::make_shared<platform::native::FileSecureStore>(services.paths.data / "secure");
    services.preferences = std::make_shared<platform::native::FilePreferences>(
        services.paths.config / "preferences.json", [loop] { return loop->now(); });
    services.httpClient = std::make_shared<platform::native::CurlHttpClient>(
        loop, platform::native::CurlHttpClient::Options::fromSettings(*services.settings));
    // No tracking id: no tracker. No sound device: no audio output.
    services.analytics = platform::native::MeasurementProtocolAnalytics::fromSettings(
        *services.settings, loop, services.httpClient, services.preferences);
    services.audio = platform::native::AlsaAudioOutput::fromSettings(*services.settings);
    // Social sign-in approves this device elsewhere: show where, and with which code.
    services.socialLogin = std::make_shared<platform::native::DeviceSocialLogin>(
        loop, services.httpClient, services.secureStore,
        platform::native::DeviceSocialLogin::Options::fromSettings(*services.settings),
        [](const std::optional<platform::native::DeviceLoginPrompt>& prompt) {
            if (prompt) {
                const auto& address = prompt->verificationUriComplete.empty()
                                          ? prompt->verificationUri
                                          : prompt->verificationUriComplete;
                std::printf("To sign in, open %s and enter the code %s\n", address.c_str(),
                            prompt->userCode.c_str());
            }
        });
    try {
        services.location = platform::native::makeLocationServices(*services.settings, loop);
    } catch (const base::SettingsError& e) {
        std::fprintf(stderr, "ridenear: %s\n", e.what());
        return 1;
    }
    services.imageCodec = std::make_shared<platform::native::NativeImageCodec>();
    services.imageLoader = std::make_shared<platform::native::CachingImageLoader>(
        loop, services.httpClient,
        platform::native::CachingImageLoader::Options::inDirectory(services.paths.cache / "images"));
    services.photoAlbum = std::make_shared<platform::native::PicturesFolderAlbum>(
        loop, platform::native::PicturesFolderAlbum::Options::inDirectory(
                  platform::native::PicturesFolderAlbum::picturesDirectoryFromEnvironment()));
    platform::installServices(services);
    base::Localization::setCurrent(base::Localization::load(base::resourceDir() / "strings",
                                                            base::Localization::languageFromEnvironment()));

    // The application delegate starts the app's own logic: clients, the
    // stored session, the screenshot listener, a cached social-login session.
    auto appDelegate = std::make_shared<app::AppDelegate>();
    appDelegate->setWindow(ui::Window::make());
    ui::Application& application = ui::Application::shared();
    application.setDelegate(appDelegate);
    application.finishLaunching();

    std::printf("ridenear %s\n", "0.1.0");
    std::printf("profile data:   %s\n", services.paths.data.c_str());
    std::printf("profile config: %s\n", services.paths.config.c_str());
    std::printf("service:        %s\n", services.settings->getString("service.baseUrl", "(not set)").c_str());
    if (app::SessionStorage::hasSession()) {
        auto person = app::SessionStorage::getPerson();
        std::printf("%s\n", replaceObject(base::localized("Signed in as %@"),
                                          person->realNameOrUsername().value_or(person->pid().value_or("")))
                                .c_str());
    } else {
        std::printf("%s\n", base::localized("Not signed in").c_str());
    }
    std::printf("The interactive front end is not built yet.\n");

    // Let the app go before the services it uses.
    application.setDelegate(nullptr);
    appDelegate.reset();
    ui::Runtime::reset();
    return 0;
}
