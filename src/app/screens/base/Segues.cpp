/*
 * Builds the destination factories and segue templates that screens register. A factory makes its
 * screen from the main storyboard only when a transition runs, and can wrap it in a navigation
 * container of its own. Each segue kind's template pairs an identifier and an optional factory
 * with a creator lambda that constructs that segue from the source and destination.
 */
#include "app/screens/base/Segues.h"

#include "app/screens/Screens.h"
#include "base/Log.h"
#include "ui/Containers.h"

namespace ridenear::app {

ui::SegueTemplate::Factory screenNamed(std::string identifier) {
    // The identifier is moved into the closure, so each call looks the screen up again; an
    // identifier nobody registered yields null.
    return [identifier = std::move(identifier)]() -> std::shared_ptr<ui::ViewController> {
        return ui::Storyboard::named(kMainStoryboard)->instantiateViewControllerWithIdentifier(identifier);
    };
}

ui::SegueTemplate::Factory screenInNavigation(std::string identifier) {
    return [make = screenNamed(std::move(identifier))]() -> std::shared_ptr<ui::ViewController> {
        auto first = make();
        // A null screen stays null instead of becoming an empty navigation container.
        return first ? ui::NavigationController::withRoot(first) : nullptr;
    };
}

void DismissSegue::perform() {
    // With no presenting screen the segue does nothing.
    if (auto presenting = sourceViewController()->presentingViewController()) {
        presenting->dismissViewControllerAnimated(true);
    }
}

ui::SegueTemplate DismissSegue::segue(std::string identifier) {
    // The destination factory is null because dismissing needs no destination.
    return ui::SegueTemplate::custom(
        std::move(identifier), nullptr, [](const std::string& id, auto source, auto dest) {
            return std::make_shared<DismissSegue>(id, std::move(source), std::move(dest));
        });
}

ui::SegueTemplate DummySegue::segue(std::string identifier, ui::SegueTemplate::Factory destination) {
    return ui::SegueTemplate::custom(
        std::move(identifier), std::move(destination), [](const std::string& id, auto source, auto dest) {
            return std::make_shared<DummySegue>(id, std::move(source), std::move(dest));
        });
}

void PushNoAnimationSegue::perform() {
    auto nav = sourceViewController()->navigationController();
    // A push with no navigation container is logged and skipped instead of being attempted.
    if (!nav) {
        base::logf("ui: segue '{}' needs a navigation container; ignored", identifier());
        return;
    }
    nav->pushViewController(destinationViewController(), false);
}

ui::SegueTemplate PushNoAnimationSegue::segue(std::string identifier,
                                              ui::SegueTemplate::Factory destination) {
    return ui::SegueTemplate::custom(
        std::move(identifier), std::move(destination), [](const std::string& id, auto source, auto dest) {
            return std::make_shared<PushNoAnimationSegue>(id, std::move(source), std::move(dest));
        });
}

}  // namespace ridenear::app
