#pragma once

#include <string>

#include "ui/Storyboard.h"

namespace ridenear::app {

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
