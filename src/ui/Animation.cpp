/*
 * Animation math for layer animations. Timing curves turn a linear fraction into an eased one, and
 * interpolate and addValues work across each kind of AnimationValue. LayerAnimation::valueAt turns
 * elapsed time into a cycle index and a fraction within that cycle. It then asks the subclass
 * (BasicAnimation or KeyframeAnimation) for valueAtFraction and, for cumulative animations, for
 * cycleDelta. timingForOptions picks a curve from option bits, and DisplayLink reposts itself on
 * the runtime loop every frame interval until invalidated, calling its callback whenever it is not
 * paused.
 */
#include "ui/Runtime.h"
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>


namespace ridenear::ui {

namespace {

// One coordinate of a cubic Bezier whose ends are 0 and 1, so only the two control values are
// needed.
double bezier(double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

// y of the cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at x = t.
double solveCurve(double x1, double y1, double x2, double y2, double t) {
    // Bisects on the x curve, which rises from 0 to 1 for the control values used here; 40
    // halvings narrow the parameter to about 1e-12 before y is evaluated there.
    double lo = 0, hi = 1, mid = t;
    for (int i = 0; i < 40; ++i) {
        mid = (lo + hi) / 2;
        if (bezier(x1, x2, mid) < t) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return bezier(y1, y2, mid);
}

double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

}  // namespace

double applyTiming(TimingFunction timing, double t) {
    // Clamped first, so times outside the animation never extrapolate the curve.
    t = std::clamp(t, 0.0, 1.0);
    switch (timing) {
        case TimingFunction::Linear:
            return t;
        case TimingFunction::EaseIn:
            return solveCurve(0.42, 0, 1, 1, t);
        case TimingFunction::EaseOut:
            return solveCurve(0, 0, 0.58, 1, t);
        case TimingFunction::EaseInEaseOut:
            return solveCurve(0.42, 0, 0.58, 1, t);
        case TimingFunction::Default:
            return solveCurve(0.25, 0.1, 0.25, 1, t);
    }
    return t;
}

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double f) {
    // Values of different kinds can't be blended, so the target is returned at once.
    if (from.index() != to.index()) {
        return to;
    }
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, f);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{lerp(a.x, b.x, f), lerp(a.y, b.y, f)};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{lerp(a.width, b.width, f), lerp(a.height, b.height, f)};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{lerp(a.x(), b.x(), f), lerp(a.y(), b.y(), f), lerp(a.width(), b.width(), f),
                            lerp(a.height(), b.height(), f)};
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                // Transforms blend their six entries directly rather than being split into
                // rotation and scale.
                return AffineTransform{lerp(a.a, b.a, f), lerp(a.b, b.b, f),   lerp(a.c, b.c, f),
                                       lerp(a.d, b.d, f), lerp(a.tx, b.tx, f), lerp(a.ty, b.ty, f)};
            } else {
                return Color{lerp(a.red, b.red, f), lerp(a.green, b.green, f), lerp(a.blue, b.blue, f),
                             lerp(a.alpha, b.alpha, f)};
            }
        },
        from);
}

AnimationValue addValues(const AnimationValue& a, const AnimationValue& b, double times) {
    // Mismatched kinds return a unchanged.
    if (a.index() != b.index()) {
        return a;
    }
    return std::visit(
        [&](const auto& x) -> AnimationValue {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>) {
                return x + y * times;
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{x.x + y.x * times, x.y + y.y * times};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{x.width + y.width * times, x.height + y.height * times};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{x.x() + y.x() * times, x.y() + y.y() * times, x.width() + y.width() * times,
                            x.height() + y.height() * times};
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                AffineTransform r = x;
                // Transforms are composed a whole number of times, with times cut toward zero: 2.7
                // concatenates y twice, and any times below 1 leaves x as it is.
                for (int i = 0; i < static_cast<int>(times); ++i) {
                    r = r.concat(y);
                }
                return r;
            } else {
                return Color{x.red + y.red * times, x.green + y.green * times, x.blue + y.blue * times,
                             x.alpha + y.alpha * times};
            }
        },
        a);
}

namespace {
AnimationValue subtract(const AnimationValue& a, const AnimationValue& b) {
    return addValues(a, b, -1);
}
}  // namespace

double LayerAnimation::activeDuration() const {
    if (repeatsForever()) {
        return kRepeatForever;
    }
    // A repeatCount below 1 counts as one cycle, and autoreverse doubles each cycle. Example:
    // duration 0.5 with autoreverse and repeatCount 3 gives 3.0.
    const double cycles = std::max(1.0, repeatCount);
    return std::max(0.0, duration) * (autoreverses ? 2 : 1) * cycles;
}

AnimationValue LayerAnimation::valueAt(double elapsed, const AnimationValue& model) const {
    // A zero or negative duration goes straight to the end value, which also keeps the divisions
    // below from dividing by zero.
    if (duration <= 0) {
        return valueAtFraction(1, model);
    }
    const double cycle = duration * (autoreverses ? 2 : 1);
    const double clamped = std::max(elapsed, 0.0);
    // k counts completed cycles and u is the time into the current one. With duration 1,
    // autoreverse on and elapsed 2.5, the cycle is 2, k is 1 and u is 0.5.
    double k = std::floor(clamped / cycle);
    double u = clamped - k * cycle;
    if (!repeatsForever() && clamped >= activeDuration()) {
        // At the end: where the last cycle ends.
        k = std::max(1.0, repeatCount) - 1;
        u = autoreverses ? cycle : duration;
    }
    // The second half of an autoreversed cycle runs backwards: u = 1.5 in a cycle of 2 gives (2 -
    // 1.5) / 1 = 0.5.
    const double linear = u <= duration ? u / duration : (cycle - u) / duration;
    AnimationValue value = valueAtFraction(applyTiming(timing, linear), model);
    // Cumulative animations add the change of one cycle once per completed cycle, so a 0→10
    // animation in its third cycle runs from 20 to 30.
    if (cumulative && k > 0) {
        if (auto delta = cycleDelta(model)) {
            value = addValues(value, *delta, k);
        }
    }
    return value;
}

// Explicit from and to win, then a by offset from whichever end is given, and the model value
// fills any missing end. With nothing set, the animation runs from model to model.
std::pair<AnimationValue, AnimationValue> BasicAnimation::ends(const AnimationValue& model) const {
    if (fromValue && toValue) {
        return {*fromValue, *toValue};
    }
    if (fromValue && byValue) {
        return {*fromValue, addValues(*fromValue, *byValue)};
    }
    if (toValue && byValue) {
        return {subtract(*toValue, *byValue), *toValue};
    }
    if (fromValue) {
        return {*fromValue, model};
    }
    if (toValue) {
        return {model, *toValue};
    }
    if (byValue) {
        return {model, addValues(model, *byValue)};
    }
    return {model, model};
}

AnimationValue BasicAnimation::valueAtFraction(double fraction, const AnimationValue& model) const {
    auto [from, to] = ends(model);
    return interpolate(from, to, fraction);
}

std::optional<AnimationValue> BasicAnimation::cycleDelta(const AnimationValue& model) const {
    auto [from, to] = ends(model);
    return subtract(to, from);
}

AnimationValue KeyframeAnimation::valueAtFraction(double fraction, const AnimationValue& model) const {
    // No keyframes leave the model value; a single keyframe is held for the whole cycle.
    if (values.empty()) {
        return model;
    }
    if (values.size() == 1) {
        return values.front();
    }
    std::vector<double> times = keyTimes;
    // keyTimes are used only when they match values one for one; otherwise the frames are spaced
    // evenly, so 3 values get 0, 0.5 and 1.
    if (times.size() != values.size()) {
        times.clear();
        for (std::size_t i = 0; i < values.size(); ++i) {
            times.push_back(static_cast<double>(i) / static_cast<double>(values.size() - 1));
        }
    }
    if (fraction <= times.front()) {
        return values.front();
    }
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (fraction <= times[i]) {
            const double span = times[i] - times[i - 1];
            // Two keyframes at the same time switch at once to the later value.
            const double f = span <= 0 ? 1 : (fraction - times[i - 1]) / span;
            return interpolate(values[i - 1], values[i], f);
        }
    }
    // Fractions past the last key time hold the last value.
    return values.back();
}

std::optional<AnimationValue> KeyframeAnimation::cycleDelta(const AnimationValue&) const {
    // Fewer than two keyframes give no change per cycle, so cumulative adds nothing.
    if (values.size() < 2) {
        return std::nullopt;
    }
    return subtract(values.back(), values.front());
}

TimingFunction timingForOptions(AnimationOptions options) {
    // Bits 16 to 19 select the curve; 0 and any value above 3 give ease in-out.
    switch ((options >> 16) & 0xF) {
        case 1:
            return TimingFunction::EaseIn;
        case 2:
            return TimingFunction::EaseOut;
        case 3:
            return TimingFunction::Linear;
        default:
            return TimingFunction::EaseInEaseOut;
    }
}

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    // The link is always owned by a shared_ptr, which schedule needs for weak_from_this.
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(callback)));
}

DisplayLink::~DisplayLink() = default;

void DisplayLink::addToRunLoop() {
    // Repeated calls and calls after invalidate do nothing, so only one chain of timers runs.
    if (!valid_ || scheduled_) {
        return;
    }
    scheduled_ = true;
    schedule();
}

void DisplayLink::invalidate() {
    // The cancelled timer and the valid_ check stop any tick already queued; clearing the callback
    // releases what it captured.
    valid_ = false;
    scheduled_ = false;
    timer_.cancel();
    callback_ = nullptr;
}

void DisplayLink::schedule() {
    // The posted task holds only a weak pointer, so a pending tick doesn't keep the link alive;
    // once the link is destroyed the chain ends.
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = Runtime::get().loop().postDelayed(base::Seconds(kFrameInterval), [weak] {
        auto self = weak.lock();
        if (!self || !self->valid_) {
            return;
        }
        // Rescheduling comes before the pause check and the callback. A paused link keeps ticking
        // and resumes without being added again, and a callback that invalidates the link cancels
        // the tick just posted.
        self->schedule();
        if (self->paused_) {
            return;
        }
        // timestamp_ is in seconds on the loop's monotonic clock; ticks_ counts only ticks that
        // are not paused.
        self->timestamp_ =
            std::chrono::duration<double>(Runtime::get().loop().monotonicNow().time_since_epoch()).count();
        ++self->ticks_;
        // The callback is copied before it is called, so it can invalidate the link, which clears
        // callback_, while it is still running.
        if (auto cb = self->callback_) {
            cb(*self);
        }
    });
}

}  // namespace ridenear::ui
