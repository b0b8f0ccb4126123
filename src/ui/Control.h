#pragma once

#include <map>
#include <vector>

#include "ui/View.h"

namespace ridenear::ui {

enum class ControlEvent {
    TouchDown,
    TouchUpInside,
    ValueChanged,
    EditingDidBegin,
    EditingChanged,
    EditingDidEnd,
    EditingDidEndOnExit,
};

// Control states (bit flags); Normal is no flag.
namespace ControlState {
constexpr unsigned Normal = 0;
constexpr unsigned Highlighted = 1u << 0;
constexpr unsigned Disabled = 1u << 1;
constexpr unsigned Selected = 1u << 2;
}  // namespace ControlState

// A view that sends actions on events (taps, value changes, edits).
class Control : public View {
  public:
    using View::View;

    // The state shows: changing it draws the control again.
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { updateDisplayed(enabled_, enabled); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { updateDisplayed(selected_, selected); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { updateDisplayed(highlighted_, highlighted); }
    unsigned state() const;

    void addAction(ControlEvent event, Action action);
    // The target is held weakly, as the platform does.
    template <typename T, typename S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(S*), ControlEvent event) {
        addAction(event, targetAction(target, method));
    }
    template <typename T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), ControlEvent event) {
        addAction(event, targetAction(target, method));
    }
    void removeActions(ControlEvent event);
    std::size_t actionCount(ControlEvent event) const;
    // Calls the actions of the event with this control as sender.
    void sendActionsForControlEvent(ControlEvent event);

    // Whether a finger could operate it now: enabled, shown, taking touches
    // (also every view above it).
    bool canBeOperated() const;

  private:
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::map<ControlEvent, std::vector<Action>> actions_;
};

}  // namespace ridenear::ui
