#pragma once

#include <memory>

#include "platform/fake/TestServices.h"
#include "platform/linux/CurlHttpClient.h"
#include "support/ScriptedHttpServer.h"

namespace ridenear::app::testing {

// Installs a real HTTP client that delivers its answers on the services'
// main loop; `timeout` bounds a whole exchange.
inline void installHttpClient(platform::fake::TestServices& services,
                              base::Seconds timeout = base::Seconds(5)) {
    platform::native::CurlHttpClient::Options options;
    options.timeout = timeout;
    options.connectTimeout = base::Seconds(5);
    services.services().httpClient =
        std::make_shared<platform::native::CurlHttpClient>(services.services().mainLoop, options);
    services.reinstall();
}

// A real HTTP client talking to `server` on loopback, which stands in as
// the service's base address.
inline void useLoopbackServer(platform::fake::TestServices& services,
                              const test::ScriptedHttpServer& server) {
    installHttpClient(services);
    services.settings().set("service.baseUrl", server.url(""));
}

// Stops the client before the loop it posts to goes away.
inline void removeHttpClient(platform::fake::TestServices& services) {
    services.services().httpClient.reset();
    services.reinstall();
}

}  // namespace ridenear::app::testing
