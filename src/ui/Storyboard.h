#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/ViewController.h"

namespace ridenear::ui {

// One transition between two screens, made for one performance.
class StoryboardSegue {
  public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination)
        : identifier_(std::move(identifier)),
          source_(std::move(source)),
          destination_(std::move(destination)) {}
    virtual ~StoryboardSegue() = default;

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }
    // Does the transition.
    virtual void perform() = 0;

  private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
};

// Pushes the destination on the source's navigation container.
class PushSegue : public StoryboardSegue {
  public:
    PushSegue(std::string id, std::shared_ptr<ViewController> s, std::shared_ptr<ViewController> d,
              bool animated)
        : StoryboardSegue(std::move(id), std::move(s), std::move(d)), animated_(animated) {}
    void perform() override;

  private:
    bool animated_;
};

// Presents the destination modally from the source.
class ModalSegue : public StoryboardSegue {
  public:
    ModalSegue(std::string id, std::shared_ptr<ViewController> s, std::shared_ptr<ViewController> d,
               bool animated)
        : StoryboardSegue(std::move(id), std::move(s), std::move(d)), animated_(animated) {}
    void perform() override;

  private:
    bool animated_;
};

// Makes the destination a child of the source, its view inside a container view.
class EmbedSegue : public StoryboardSegue {
  public:
    EmbedSegue(std::string id, std::shared_ptr<ViewController> s, std::shared_ptr<ViewController> d,
               int containerTag)
        : StoryboardSegue(std::move(id), std::move(s), std::move(d)), containerTag_(containerTag) {}
    void perform() override;

  private:
    int containerTag_;
};

// A storyboard in code: screens by identifier and the segues each screen
// offers. Each screen's code registers its own; the registry is
// process-wide and thread-safe.
class Storyboard : public std::enable_shared_from_this<Storyboard> {
  public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;

    // The storyboard of that name (made empty on first use).
    static std::shared_ptr<Storyboard> named(const std::string& name);

    const std::string& name() const { return name_; }
    // Registers (or replaces) the screen made under `identifier`.
    void registerViewController(const std::string& identifier, Factory factory);
    // Segues that every screen made under `sourceIdentifier` offers.
    void registerSegue(const std::string& sourceIdentifier, SegueTemplate segue);
    void setInitialViewControllerIdentifier(const std::string& identifier);
    bool hasViewController(const std::string& identifier) const;

    // A new screen with its segues; none (logged) for an unknown identifier.
    std::shared_ptr<ViewController> instantiateViewControllerWithIdentifier(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

  private:
    mutable std::mutex mutex_;
    std::string name_;
    std::string initial_;
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<SegueTemplate>> segues_;
};

}  // namespace ridenear::ui
