#pragma once

#include <string>

#include "ui/Storyboard.h"

namespace ridenear::app {

// The screen registered under `identifier` in the main storyboard (none
// while nobody registered it), made when the transition is performed.
ui::SegueTemplate::Factory screenNamed(std::string identifier);
// The same inside a navigation container of its own, as modal screens come.
ui::SegueTemplate::Factory screenInNavigation(std::string identifier);

// The source screen's presenting screen dismisses what it presents, animated.
class DismissSegue : public ui::StoryboardSegue {
  public:
    using ui::StoryboardSegue::StoryboardSegue;
    void perform() override;
    // A segue of this kind under `identifier` (it needs no destination).
    static ui::SegueTemplate segue(std::string identifier);
};

// Does nothing: the source screen does the transition itself.
class DummySegue : public ui::StoryboardSegue {
  public:
    using ui::StoryboardSegue::StoryboardSegue;
    void perform() override {}
    static ui::SegueTemplate segue(std::string identifier, ui::SegueTemplate::Factory destination = nullptr);
};

// The source screen's navigation container pushes the destination without animation.
class PushNoAnimationSegue : public ui::StoryboardSegue {
  public:
    using ui::StoryboardSegue::StoryboardSegue;
    void perform() override;
    static ui::SegueTemplate segue(std::string identifier, ui::SegueTemplate::Factory destination);
};

}  // namespace ridenear::app
