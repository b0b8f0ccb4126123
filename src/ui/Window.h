#pragma once

#include <functional>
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

    // What must be drawn again, in window coordinates: views mark it as
    // they change; the front end takes it and redraws just that area.
    void invalidate(const Rect& rect);
    // Marks the whole window (what is shown above the screens changed).
    void invalidateAll() { invalidate(bounds()); }
    bool needsDisplay() const { return !dirty_.isEmpty(); }
    Rect dirtyRect() const { return dirty_; }
    // The marked area, cleared.
    Rect takeDirtyRect();
    // Called (on the main loop) when the window goes from clean to marked.
    void setDisplayRequestHandler(std::function<void()> handler) { displayRequest_ = std::move(handler); }

  private:
    std::shared_ptr<ViewController> rootViewController_;
    bool key_ = false;
    Rect dirty_;
    std::function<void()> displayRequest_;
};

}  // namespace ridenear::ui
