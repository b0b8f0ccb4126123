#pragma once

#include <memory>

#include "ui/ViewController.h"

namespace ridenear::app {

class ApiService;
class ApiV2Service;

// What the screens need from the application delegate: the screen in front
// and the two service clients. The app's delegate implements it; tests
// install a small one of their own.
class ScreenHost {
  public:
    virtual ~ScreenHost() = default;

    // The screen in front (held weakly: a screen that goes away leaves none).
    virtual std::shared_ptr<ui::ViewController> activeViewController() const = 0;
    virtual void setActiveViewController(const std::shared_ptr<ui::ViewController>& controller) = 0;
    virtual std::shared_ptr<ApiService> api() const = 0;
    virtual std::shared_ptr<ApiV2Service> apiV2() const = 0;

    // The shared application's delegate as a host; none when the delegate
    // is not one (or there is no delegate).
    static ScreenHost* current();
};

}  // namespace ridenear::app
