#pragma once

#include <memory>

#include "ui/Controls.h"
#include "ui/Geometry.h"
#include "ui/Graphics.h"
#include "ui/ViewController.h"

namespace ridenear::ui {

// Shows one picture full screen over a dimmed background. It opens from
// the frame of the view that was tapped (the picture grows from there to
// fill the screen, keeping its aspect) and closes, shrinking back there,
// on a tap anywhere or the Escape key. The viewer shows the placeholder
// until its owner puts the real picture into imageView().
class ImageViewerController : public ViewController {
  public:
    static constexpr double kOpenDuration = 0.3;

    // `origin` is the tapped view; `dimming` the background's opacity (0 to 1).
    ImageViewerController(const Image& placeholder, const View& origin, double dimming);
    ImageViewerController(const Image& placeholder, Rect originInWindow, double dimming);

    // Presents a viewer over `presenter` from `origin` and gives it back.
    static std::shared_ptr<ImageViewerController> show(ViewController& presenter, const Image& placeholder,
                                                       const View& origin, double dimming);

    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<View>& dimmingView() const { return dimmingView_; }
    double dimming() const { return dimming_; }
    Rect originFrame() const { return origin_; }
    // The user taps the picture or the background: the viewer closes.
    void close();
    bool isClosing() const { return closing_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }

  private:
    void tapped(Object*);

    Image placeholder_;
    Rect origin_;
    double dimming_;
    bool closing_ = false;
    std::shared_ptr<View> dimmingView_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ridenear::ui
