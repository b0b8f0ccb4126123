/*
 * One function-local static Services record holds the process's host services. installServices
 * replaces the whole record. The accessors return references to single services and abort, naming
 * the service, when that one is null. ScopedServices swaps a record in for its own lifetime and
 * puts the earlier one back afterwards.
 */
#include "platform/Services.h"

#include "platform/HttpClient.h"

#include <cstdio>
#include <cstdlib>

namespace ridenear::platform {

namespace {

// The static is built on first use from a default Services, so every pointer in it is null until
// something installs a record.
Services& registry() {
    static Services instance;
    return instance;
}

template <typename T>
T& require(const std::shared_ptr<T>& service, const char* name) {
    if (!service) {
        std::fprintf(stderr, "fatal: the %s service is not installed\n", name);
        std::abort();
    }
    return *service;
}

}  // namespace

const Services& services() {
    return registry();
}

void installServices(Services services) {
    registry() = std::move(services);
}

base::RunLoop& mainLoop() {
    return require(registry().mainLoop, "main loop");
}
base::NotificationCenter& notifications() {
    return require(registry().notifications, "notification centre");
}
const base::Settings& settings() {
    return require(registry().settings, "settings");
}
SecureStore& secureStore() {
    return require(registry().secureStore, "secure store");
}
Preferences& preferences() {
    return require(registry().preferences, "preferences");
}
HttpClient& httpClient() {
    return require(registry().httpClient, "HTTP client");
}
SocialLogin& socialLogin() {
    return require(registry().socialLogin, "social login");
}
LocationServices& location() {
    return require(registry().location, "location");
}
ImageLoader& imageLoader() {
    return require(registry().imageLoader, "image loader");
}
ImageCodec& imageCodec() {
    return require(registry().imageCodec, "image codec");
}
PhotoAlbum& photoAlbum() {
    return require(registry().photoAlbum, "photo album");
}

// Copies the current record before replacing it, so nested scopes unwind in reverse order: each
// destructor puts back exactly what its own constructor found.
ScopedServices::ScopedServices(Services services) : previous_(registry()) {
    registry() = std::move(services);
}

ScopedServices::~ScopedServices() {
    registry() = std::move(previous_);
}

}  // namespace ridenear::platform
