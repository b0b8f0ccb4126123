/*
 * Decides from the signed-in person's availability window whether the position logger should run,
 * and starts it in significant-change mode until that window ends.
 */
#include "app/location/PositionLoggerControl.h"

#include "app/session/SessionStorage.h"
#include "platform/Services.h"

namespace ridenear::app {

bool shouldPositionLoggerBeRunning(const Person& person) {
    const base::WallTime now = platform::mainLoop().now();
    const auto& from = person.timeAvailableFrom();
    const auto& to = person.timeAvailableTo();
    // For example, a driver available from 08:00 to 18:00 gives true at 12:00, while a person with
    // no end time gives false even when available.
    return person.isDriver() && person.isAvailableNow() && to && *to > now && (!from || *from < now);
}

void startPositionLogger(PositionLogger& positionLogger) {
    const std::optional<Person> person = SessionStorage::getPerson();
    if (person && shouldPositionLoggerBeRunning(*person)) {
        positionLogger.useSignificantLocationChanges();
        positionLogger.startLogging(person->timeAvailableTo());
    }
}

}  // namespace ridenear::app
