#pragma once

#include "app/location/PositionLogger.h"
#include "app/models/Person.h"

namespace ridenear::app {

// The application delegate's rules for the position logger.

// True exactly when the person is a driver who is available now, whose
// window ends after now and either has no start or started before now
// (strictly, on the main run loop's clock).
bool shouldPositionLoggerBeRunning(const Person& person);

// For a relaunch by a location event: when the signed-in person should be
// logging, switch the logger to significant changes and start it until the
// end of his window.
void startPositionLogger(PositionLogger& positionLogger);

}  // namespace ridenear::app
