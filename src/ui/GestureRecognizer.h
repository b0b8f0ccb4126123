#pragma once

#include <memory>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Object.h"

namespace ridenear::ui {

class View;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

// Recognises a gesture on its view and calls its actions with itself as
// sender. The front end and the test driver feed it touches.
class GestureRecognizer : public Object {
  public:
    explicit GestureRecognizer(Action action = nullptr);

    void addAction(Action action);
    template <typename T, typename S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(S*)) {
        addAction(targetAction(target, method));
    }
    std::shared_ptr<View> view() const { return view_.lock(); }
    GestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Disabling ends a running gesture (cancelled).
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    // Where the touch is, in `view`'s coordinates.
    Point locationInView(const View* view) const;

  protected:
    friend class View;
    void setView(const std::shared_ptr<View>& view) { view_ = view; }
    // Moves to `state` and calls the actions.
    void fire(GestureState state);
    Point location_;

  private:
    std::weak_ptr<View> view_;
    std::vector<Action> actions_;
    GestureState state_ = GestureState::Possible;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
};

// A tap (one or more taps of one or more fingers).
class TapGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }
    // A tap at `location` (view coordinates); nothing when disabled or the
    // view cannot be touched.
    bool tap(Point location = {});

  private:
    int taps_ = 1;
};

// A finger dragging: translation from where the drag began (or from the
// last reset) in a view's coordinates.
class PanGestureRecognizer : public GestureRecognizer {
  public:
    using GestureRecognizer::GestureRecognizer;
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View*) const { return velocity_; }

    // The drag, for the front end and the test driver (translations in the
    // recogniser's view's superview coordinates). Each returns false when
    // the gesture is disabled or the view cannot be touched.
    bool begin(Point location = {});
    bool moveBy(Point delta);
    bool end();
    bool cancel();

  private:
    Point translation_;
    Point velocity_;
};

}  // namespace ridenear::ui
