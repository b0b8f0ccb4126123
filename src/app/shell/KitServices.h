#pragma once

namespace ridenear::app {

// Hands the UI kit the main loop, notification centre and settings of the
// installed host services (the kit asks for them whenever it is reached, so
// newly installed services give it a fresh runtime).
void handKitTheServices();

}  // namespace ridenear::app
