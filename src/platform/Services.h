#pragma once

#include <memory>

#include "base/NotificationCenter.h"
#include "base/Paths.h"
#include "base/RunLoop.h"
#include "base/Settings.h"

namespace ridenear::platform {

class SecureStore;
class Preferences;
class HttpClient;
class Analytics;
class SocialLogin;
class LocationServices;
class Geocoder;
class ImageLoader;
class ImageCodec;
class PhotoAlbum;
class AudioOutput;
class CardTokenizer;

// The process-wide registry of host services. The front end's `main` fills
// it with the Linux implementations once, at start; tests fill it with fakes
// (see ScopedServices). Class-level helpers of the app read it.
struct Services {
    std::shared_ptr<base::RunLoop> mainLoop;
    std::shared_ptr<base::NotificationCenter> notifications;
    std::shared_ptr<const base::Settings> settings;
    base::Paths paths;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<HttpClient> httpClient;
    // The usage-analytics tracker; none when no tracking id is configured.
    std::shared_ptr<Analytics> analytics;
    // The social-login client (one active session).
    std::shared_ptr<SocialLogin> socialLogin;
    // The position source: makes location managers and knows whether
    // location services are on and what the user allowed.
    std::shared_ptr<LocationServices> location;
    // Place names for positions and positions for place names; none when no
    // place-name data is at hand (the app then shows no place names).
    std::shared_ptr<Geocoder> geocoder;
    // Loads pictures by address through memory and disk caches.
    std::shared_ptr<ImageLoader> imageLoader;
    // Decodes, encodes and draws pictures; runs picture work off the main loop.
    std::shared_ptr<ImageCodec> imageCodec;
    // The user's own pictures (the camera and the photo album).
    std::shared_ptr<PhotoAlbum> photoAlbum;
    // Sound output; none where the machine has no audio device.
    std::shared_ptr<AudioOutput> audio;
    // The card processor's tokeniser; none when payments cannot take cards.
    std::shared_ptr<CardTokenizer> cardTokenizer;
};

// The installed services. Reading a service that was never installed is a
// programming error and aborts with the name of the missing service.
const Services& services();
void installServices(Services services);

base::RunLoop& mainLoop();
base::NotificationCenter& notifications();
const base::Settings& settings();
SecureStore& secureStore();
Preferences& preferences();
HttpClient& httpClient();
SocialLogin& socialLogin();
LocationServices& location();
ImageLoader& imageLoader();
ImageCodec& imageCodec();
PhotoAlbum& photoAlbum();

// Installs services for its own lifetime and restores the earlier ones.
class ScopedServices {
  public:
    explicit ScopedServices(Services services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

  private:
    Services previous_;
};

}  // namespace ridenear::platform
