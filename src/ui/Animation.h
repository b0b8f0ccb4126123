#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/RunLoop.h"
#include "ui/Geometry.h"
#include "ui/Graphics.h"

namespace ridenear::ui {

// A value an animation moves between.
using AnimationValue = std::variant<double, Point, Size, Rect, AffineTransform, Color>;

enum class TimingFunction { Default, Linear, EaseIn, EaseOut, EaseInEaseOut };

// The eased progress for a linear progress `t` from 0 to 1.
double applyTiming(TimingFunction timing, double t);
// The value `fraction` of the way from `from` to `to` (values of the same
// kind; otherwise `to`).
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double fraction);
AnimationValue addValues(const AnimationValue& a, const AnimationValue& b, double times = 1);

constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

// An animation of one property of a layer ("position", "bounds", "opacity",
// "transform", "backgroundColor", "transform.rotation.z", ...). Once added
// to a layer it must not be changed.
class LayerAnimation {
  public:
    virtual ~LayerAnimation() = default;

    std::string keyPath;
    double duration = 0.25;
    double beginOffset = 0;  // delay after adding before it starts
    double repeatCount = 0;  // 0 and 1 play once; kRepeatForever never ends
    bool autoreverses = false;
    bool cumulative = false;  // each repetition adds to the last one's end value
    bool additive = false;    // added to the model value instead of replacing it
    bool removedOnCompletion = true;
    bool fillsBackwards = false;  // shows its start value while waiting for its start
    TimingFunction timing = TimingFunction::Default;
    // Called on the main loop when the animation stops: finished = true when
    // it ran to its end, false when it was removed first.
    std::function<void(bool finished)> onStop;

    // Seconds from start to end; infinite for animations that repeat forever.
    double activeDuration() const;
    bool repeatsForever() const { return repeatCount == kRepeatForever; }
    // The animated value at `elapsed` seconds after the start, given the
    // property's model value.
    AnimationValue valueAt(double elapsed, const AnimationValue& model) const;

  protected:
    virtual AnimationValue valueAtFraction(double fraction, const AnimationValue& model) const = 0;
    // The change over one repetition, for cumulative animations.
    virtual std::optional<AnimationValue> cycleDelta(const AnimationValue& model) const = 0;
};

// From one value to another (either may be left to the model value), or by
// a difference.
class BasicAnimation : public LayerAnimation {
  public:
    static std::shared_ptr<BasicAnimation> make(std::string keyPath) {
        auto a = std::make_shared<BasicAnimation>();
        a->keyPath = std::move(keyPath);
        return a;
    }
    std::optional<AnimationValue> fromValue;
    std::optional<AnimationValue> toValue;
    std::optional<AnimationValue> byValue;

  protected:
    AnimationValue valueAtFraction(double fraction, const AnimationValue& model) const override;
    std::optional<AnimationValue> cycleDelta(const AnimationValue& model) const override;

  private:
    std::pair<AnimationValue, AnimationValue> ends(const AnimationValue& model) const;
};

// Through a list of values at relative key times (0 to 1, ascending).
class KeyframeAnimation : public LayerAnimation {
  public:
    static std::shared_ptr<KeyframeAnimation> make(std::string keyPath) {
        auto a = std::make_shared<KeyframeAnimation>();
        a->keyPath = std::move(keyPath);
        return a;
    }
    std::vector<AnimationValue> values;
    std::vector<double> keyTimes;  // empty: evenly spaced

  protected:
    AnimationValue valueAtFraction(double fraction, const AnimationValue& model) const override;
    std::optional<AnimationValue> cycleDelta(const AnimationValue& model) const override;
};

// Options of the view animation helpers.
namespace AnimationOption {
constexpr unsigned None = 0;
constexpr unsigned LayoutSubviews = 1u << 0;
constexpr unsigned AllowUserInteraction = 1u << 1;
constexpr unsigned BeginFromCurrentState = 1u << 2;
constexpr unsigned Repeat = 1u << 3;
constexpr unsigned Autoreverse = 1u << 4;
constexpr unsigned CurveEaseInOut = 0u << 16;
constexpr unsigned CurveEaseIn = 1u << 16;
constexpr unsigned CurveEaseOut = 2u << 16;
constexpr unsigned CurveLinear = 3u << 16;
}  // namespace AnimationOption
using AnimationOptions = unsigned;

TimingFunction timingForOptions(AnimationOptions options);

// A timer that calls its callback once per display frame (60 times a
// second) on the main loop while it is scheduled and not invalidated.
class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
  public:
    using Callback = std::function<void(DisplayLink&)>;
    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();

    static constexpr double kFrameInterval = 1.0 / 60.0;

    // Starts the ticks on the main loop.
    void addToRunLoop();
    // Stops the ticks for good.
    void invalidate();
    bool isValid() const { return valid_; }
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }
    // Monotonic time of the last tick, in seconds.
    double timestamp() const { return timestamp_; }
    std::size_t tickCount() const { return ticks_; }

  private:
    explicit DisplayLink(Callback callback) : callback_(std::move(callback)) {}
    void schedule();

    Callback callback_;
    base::ScopedTimer timer_;
    bool valid_ = true;
    bool scheduled_ = false;
    bool paused_ = false;
    double timestamp_ = 0;
    std::size_t ticks_ = 0;
};

}  // namespace ridenear::ui
