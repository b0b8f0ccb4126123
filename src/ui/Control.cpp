/*
 * Computes a control's state bits, keeps per-event action lists and sends them, and checks whether
 * a touch could reach the control.
 */
#include "ui/Control.h"

namespace ridenear::ui {

unsigned Control::state() const {
    // Flags combine by OR. Example: highlighted and disabled gives 1|2 = 3.
    unsigned s = ControlState::Normal;
    if (highlighted_) {
        s |= ControlState::Highlighted;
    }
    if (!enabled_) {
        s |= ControlState::Disabled;
    }
    if (selected_) {
        s |= ControlState::Selected;
    }
    return s;
}

void Control::addAction(ControlEvent event, Action action) {
    // Empty actions are not stored, so dispatch never calls an empty function.
    if (action) {
        actions_[event].push_back(std::move(action));
    }
}

void Control::removeActions(ControlEvent event) {
    actions_.erase(event);
}

std::size_t Control::actionCount(ControlEvent event) const {
    auto it = actions_.find(event);
    return it == actions_.end() ? 0 : it->second.size();
}

void Control::sendActionsForControlEvent(ControlEvent event) {
    auto it = actions_.find(event);
    if (it == actions_.end()) {
        return;
    }
    // keep holds a shared reference so an action cannot destroy the control during the loop.
    auto keep = sharedAs<Control>();
    const auto actions = it->second;  // actions may change the list
    for (const auto& action : actions) {
        action(this);
    }
}

bool Control::canBeOperated() const {
    if (!enabled_ || isEffectivelyHidden()) {
        return false;
    }
    // Walks up through every superview, and any view refusing touches blocks the control.
    for (const View* v = this; v != nullptr;) {
        if (!v->isUserInteractionEnabled()) {
            return false;
        }
        auto parent = v->superview();
        v = parent.get();
    }
    return true;
}

}  // namespace ridenear::ui
