// The app's tests run the kit on the services each test installs.

#include "app/shell/KitServices.h"

namespace {

const bool kHanded = [] {
    ridenear::app::handKitTheServices();
    return true;
}();

}  // namespace
