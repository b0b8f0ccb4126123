#pragma once

#include <memory>

#include "ui/View.h"

namespace ridenear::ui {

class ViewController;

// The app's window: the top of the view tree, holding the root screen's view.
class Window : public View {
  public:
    explicit Window(Rect frame);
    // A window the size of the main screen.
    static std::shared_ptr<Window> make();

    const std::shared_ptr<ViewController>& rootViewController() const { return rootViewController_; }
    // Replaces the root screen; while the window is visible the old one
    // disappears and the new one appears.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    // Shows the window and its root screen.
    void makeKeyAndVisible();
    bool isKeyWindow() const { return key_; }

    // The screen in front: the root, then its visible child, then whatever is
    // presented on top (as deep as it goes).
    std::shared_ptr<ViewController> topViewController() const;

  private:
    std::shared_ptr<ViewController> rootViewController_;
    bool key_ = false;
};

}  // namespace ridenear::ui
