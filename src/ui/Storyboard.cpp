/*
 * Keeps named storyboards in a process-wide registry; each one holds screen factories and segue
 * templates behind its own mutex. Instantiation copies the factory and the segues under the lock,
 * then runs the factory outside it, links the new controller to its storyboard and gives it the
 * segues registered for its identifier. The segue classes carry out push, modal and embed
 * transitions between two screens.
 */
#include "ui/Storyboard.h"

#include "base/Log.h"
#include "ui/Containers.h"

namespace ridenear::ui {

void PushSegue::perform() {
    auto nav = sourceViewController()->navigationController();
    // Without a navigation container the push is logged and dropped rather than failing.
    if (!nav) {
        base::logf("ui: push segue '{}' needs a navigation container; ignored", identifier());
        return;
    }
    nav->pushViewController(destinationViewController(), animated_);
}

void ModalSegue::perform() {
    sourceViewController()->presentViewController(destinationViewController(), animated_);
}

void EmbedSegue::perform() {
    auto source = sourceViewController();
    auto child = destinationViewController();
    std::shared_ptr<View> container = source->view();
    // Tag 0 means the source's root view; a tag that matches no view also falls back to the root
    // view.
    if (containerTag_ != 0) {
        if (auto tagged = container->viewWithTag(containerTag_)) {
            container = tagged;
        }
    }
    // The child is added first and told of its parent only after its view is in the container.
    source->addChildViewController(child);
    auto childView = child->view();
    // The child's view fills the container and follows its size when the container is resized.
    childView->setFrame(container->bounds());
    childView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    container->addSubview(childView);
    child->didMoveToParentViewController(source.get());
}

namespace {
std::mutex& registryMutex() {
    // Function-local statics are built on first call, so the registry exists even when used during
    // static initialisation.
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<Storyboard>>& registry() {
    static std::map<std::string, std::shared_ptr<Storyboard>> boards;
    return boards;
}
}  // namespace

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    std::lock_guard lock(registryMutex());
    // operator[] makes an empty slot for a new name, which is filled at once, so a given name
    // always returns the same storyboard.
    auto& slot = registry()[name];
    if (!slot) {
        slot = std::make_shared<Storyboard>(name);
    }
    return slot;
}

void Storyboard::registerViewController(const std::string& identifier, Factory factory) {
    std::lock_guard lock(mutex_);
    factories_[identifier] = std::move(factory);
}

void Storyboard::registerSegue(const std::string& sourceIdentifier, SegueTemplate segue) {
    std::lock_guard lock(mutex_);
    auto& list = segues_[sourceIdentifier];
    // A segue whose identifier is already listed replaces the listed one in place, keeping its
    // position.
    for (auto& existing : list) {
        if (existing.identifier == segue.identifier) {
            existing = std::move(segue);
            return;
        }
    }
    list.push_back(std::move(segue));
}

void Storyboard::setInitialViewControllerIdentifier(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    initial_ = identifier;
}

bool Storyboard::hasViewController(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    return factories_.count(identifier) != 0;
}

std::shared_ptr<ViewController> Storyboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) {
    Factory factory;
    std::vector<SegueTemplate> segues;
    {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(identifier);
        if (it != factories_.end()) {
            factory = it->second;
        }
        auto s = segues_.find(identifier);
        if (s != segues_.end()) {
            segues = s->second;
        }
    }
    if (!factory) {
        base::logf("ui: storyboard '{}' has no screen '{}'", name_, identifier);
        return nullptr;
    }
    auto controller = factory();
    if (!controller) {
        return nullptr;
    }
    // A storyboard that the factory already set is kept.
    if (!controller->storyboard()) {
        controller->setStoryboard(shared_from_this());
    }
    for (auto& segue : segues) {
        // A segue the controller already has under an identifier takes precedence over the
        // registered one.
        if (!controller->segueTemplate(segue.identifier)) {
            controller->addSegue(std::move(segue));
        }
    }
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    std::string initial;
    {
        std::lock_guard lock(mutex_);
        initial = initial_;
    }
    // Without an initial identifier the result is none, and nothing is logged.
    return initial.empty() ? nullptr : instantiateViewControllerWithIdentifier(initial);
}

}  // namespace ridenear::ui
