/*
 * Builds the Linux platform services from the profile's paths and settings, installs them in the
 * process-wide registry, and later empties it again. The settings are loaded first because most
 * services take their options from them, and the HTTP client is built before the analytics, card
 * tokenizer, social login and image loader that are handed it. A malformed config file or location
 * configuration returns false before installServices is reached, so nothing is installed on
 * failure. Uninstalling detaches the map tile source and then replaces the registry with an empty
 * set.
 */
#include "frontend/HostServices.h"

#include "app/helpers/MapTiles.h"
#include "app/shell/KitServices.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/Settings.h"
#include "platform/linux/AlsaAudioOutput.h"
#include "platform/linux/CachingImageLoader.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/FileStores.h"
#include "platform/linux/HttpCardTokenizer.h"
#include "platform/linux/LocationSources.h"
#include "platform/linux/MeasurementProtocolAnalytics.h"
#include "platform/linux/OfflineGeocoder.h"
#include "platform/linux/PictureCodec.h"
#include "platform/linux/PicturesFolderAlbum.h"
#include "ui/MapView.h"

namespace ridenear::frontend {

bool installHostServices(const std::shared_ptr<base::RunLoop>& loop, SocialPromptHandler socialPrompt,
                         std::string& error) {
    // Filled one field at a time, then moved into the registry in a single call at the end.
    platform::Services services;
    services.paths = base::Paths::fromEnvironment();
    // A bad config.json becomes the user-facing error line and a false return rather than an
    // exception reaching the caller.
    try {
        services.settings =
            std::make_shared<base::Settings>(base::Settings::load(services.paths.config / "config.json"));
    } catch (const base::SettingsError& e) {
        error = e.what();
        return false;
    }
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
    services.cardTokenizer = std::make_shared<platform::native::HttpCardTokenizer>(
        services.httpClient, platform::native::HttpCardTokenizer::Options::fromSettings(*services.settings));
    services.socialLogin = std::make_shared<platform::native::DeviceSocialLogin>(
        loop, services.httpClient, services.secureStore,
        platform::native::DeviceSocialLogin::Options::fromSettings(*services.settings),
        std::move(socialPrompt));
    // Location setup reads settings that may be malformed too; it uses the same error path as the
    // config load and still runs before anything is installed.
    try {
        services.location = platform::native::makeLocationServices(*services.settings, loop);
    } catch (const base::SettingsError& e) {
        error = e.what();
        return false;
    }
    services.geocoder = platform::native::OfflineGeocoder::fromSettings(*services.settings, loop);
    services.imageCodec = std::make_shared<platform::native::NativeImageCodec>();
    services.imageLoader = std::make_shared<platform::native::CachingImageLoader>(
        loop, services.httpClient,
        platform::native::CachingImageLoader::Options::inDirectory(services.paths.cache / "images"));
    services.photoAlbum = std::make_shared<platform::native::PicturesFolderAlbum>(
        loop, platform::native::PicturesFolderAlbum::Options::inDirectory(
                  platform::native::PicturesFolderAlbum::picturesDirectoryFromEnvironment()));
    // Copies are kept because `services` is moved into the registry two lines below and must not
    // be read after that.
    auto settings = services.settings;
    auto imageLoader = services.imageLoader;
    platform::installServices(std::move(services));
    // Must follow installServices so the kit is given the set that was just installed.
    app::handKitTheServices();
    // Maps draw raster tiles when the settings name a tile address.
    app::installMapTiles(*settings, imageLoader);
    // Strings come from the resource directory, in the language taken from the environment.
    base::Localization::setCurrent(base::Localization::load(base::resourceDir() / "strings",
                                                            base::Localization::languageFromEnvironment()));
    return true;
}

void uninstallHostServices() {
    // The maps let go of the tile source before the loader it fetches with.
    ui::MapView::setTileSource(nullptr);
    // An empty Services value replaces the installed set and drops the registry's references to
    // every service.
    platform::installServices(platform::Services{});
}

}  // namespace ridenear::frontend
