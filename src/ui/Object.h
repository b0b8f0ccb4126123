#pragma once

#include <functional>
#include <memory>

namespace ridenear::ui {

// The common base of the kit's objects (views, bar items, screens, gesture
// recognisers): what a "sender" is. Kit objects are always made with
// std::make_shared.
class Object : public std::enable_shared_from_this<Object> {
  public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // This object as a shared pointer of type T; empty when it is not a T
    // or is not held by a shared pointer.
    template <typename T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(weak_from_this().lock());
    }
    template <typename T>
    std::shared_ptr<const T> sharedAs() const {
        return std::dynamic_pointer_cast<const T>(weak_from_this().lock());
    }
};

// An action of a control, bar item or gesture: called with the sender.
using Action = std::function<void(Object* sender)>;

// An action that calls `method` on `target` while the target lives, as the
// phone's target-action does (the target is held weakly).
template <typename T, typename S>
Action targetAction(const std::shared_ptr<T>& target, void (T::*method)(S*)) {
    std::weak_ptr<T> weak = target;
    return [weak, method](Object* sender) {
        if (auto strong = weak.lock()) {
            ((*strong).*method)(dynamic_cast<S*>(sender));
        }
    };
}

template <typename T>
Action targetAction(const std::shared_ptr<T>& target, void (T::*method)()) {
    std::weak_ptr<T> weak = target;
    return [weak, method](Object*) {
        if (auto strong = weak.lock()) {
            ((*strong).*method)();
        }
    };
}

}  // namespace ridenear::ui
