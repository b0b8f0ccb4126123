/*
 * Turns touches fed in by the front end or test driver into state changes, and calls each action
 * for every change. tap and begin start only when the recogniser is enabled and its view is
 * touchable. moveBy, end and cancel act only while a gesture is Began or Changed. fire stores the
 * new state before it calls the actions, so they read the state they were fired for.
 */
#include "ui/GestureRecognizer.h"

#include "ui/View.h"

namespace ridenear::ui {

namespace {
// The view must exist and not be effectively hidden, and it and every ancestor must accept
// interaction.
bool touchable(const std::shared_ptr<View>& view) {
    if (!view || view->isEffectivelyHidden()) {
        return false;
    }
    for (const View* v = view.get(); v != nullptr;) {
        if (!v->isUserInteractionEnabled()) {
            return false;
        }
        auto parent = v->superview();
        v = parent.get();
    }
    return true;
}
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
    addAction(std::move(action));
}

void GestureRecognizer::addAction(Action action) {
    if (action) {
        actions_.push_back(std::move(action));
    }
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    // Only a running gesture is cancelled. It then returns to Possible, so a later moveBy is
    // refused.
    if (!enabled && (state_ == GestureState::Began || state_ == GestureState::Changed)) {
        fire(GestureState::Cancelled);
        state_ = GestureState::Possible;
    }
}

Point GestureRecognizer::locationInView(const View* view) const {
    auto own = view_.lock();
    if (!own || !view) {
        return location_;
    }
    return own->convertPointToView(location_, view);
}

void GestureRecognizer::fire(GestureState state) {
    state_ = state;
    // The shared reference keeps the recogniser alive while its actions run. Actions are copied so
    // that any added during the loop first run next time.
    auto keep = sharedAs<GestureRecognizer>();
    const auto actions = actions_;
    for (const auto& a : actions) {
        a(this);
    }
}

bool TapGestureRecognizer::tap(Point location) {
    if (!isEnabled() || !touchable(view())) {
        return false;
    }
    location_ = location;
    // A tap goes straight to Ended without passing through Began, and the required tap count is
    // not consulted.
    fire(GestureState::Ended);
    return true;
}

Point PanGestureRecognizer::translationInView(const View*) const {
    return translation_;
}

void PanGestureRecognizer::setTranslation(Point translation, const View*) {
    translation_ = translation;
}

bool PanGestureRecognizer::begin(Point location) {
    if (!isEnabled() || !touchable(view())) {
        return false;
    }
    location_ = location;
    // A new drag starts from zero translation and velocity.
    translation_ = {};
    velocity_ = {};
    fire(GestureState::Began);
    return true;
}

bool PanGestureRecognizer::moveBy(Point delta) {
    if (!isEnabled() || (state() != GestureState::Began && state() != GestureState::Changed)) {
        return false;
    }
    translation_.x += delta.x;
    translation_.y += delta.y;
    location_.x += delta.x;
    location_.y += delta.y;
    // Each move is taken as one frame at 60 per second: a delta of 2 gives 120 points a second.
    velocity_ = {delta.x * 60, delta.y * 60};
    fire(GestureState::Changed);
    return true;
}

bool PanGestureRecognizer::end() {
    if (!isEnabled() || (state() != GestureState::Began && state() != GestureState::Changed)) {
        return false;
    }
    fire(GestureState::Ended);
    return true;
}

bool PanGestureRecognizer::cancel() {
    // This check does not test isEnabled, unlike end.
    if (state() != GestureState::Began && state() != GestureState::Changed) {
        return false;
    }
    fire(GestureState::Cancelled);
    return true;
}

}  // namespace ridenear::ui
