/*
 * Shows a full-screen viewer for one picture. The image view starts at the origin rect over a
 * background already dimmed, and `viewDidAppear` animates it to the root's full bounds. `close`,
 * reached from a tap on the root, animates the image back to the origin and only then dismisses
 * the controller, without animation. `closing_` makes `close` run once.
 */
#include "ui/ImageViewer.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/GestureRecognizer.h"

namespace ridenear::ui {

ImageViewerController::ImageViewerController(const Image& placeholder, const View& origin, double dimming)
    : ImageViewerController(placeholder, origin.convertRectToView(origin.bounds(), nullptr), dimming) {}

ImageViewerController::ImageViewerController(const Image& placeholder, Rect originInWindow, double dimming)
    : placeholder_(placeholder), origin_(originInWindow), dimming_(std::clamp(dimming, 0.0, 1.0)) {}

std::shared_ptr<ImageViewerController> ImageViewerController::show(ViewController& presenter,
                                                                   const Image& placeholder,
                                                                   const View& origin, double dimming) {
    // The returned pointer lets the caller later put the real picture into `imageView()`.
    auto viewer = std::make_shared<ImageViewerController>(placeholder, origin, dimming);
    // The viewer animates the picture itself: the presentation is not animated.
    presenter.presentViewController(viewer, false);
    return viewer;
}

void ImageViewerController::loadView() {
    const Rect screen = Screen::mainScreen().bounds();
    namespace A = Autoresizing;
    auto root = std::make_shared<View>(screen);
    // The root is clear and not opaque, so what lies below shows through the dimming view at
    // `dimming_` opacity.
    root->setBackgroundColor(Color::clear());
    root->setOpaque(false);
    dimmingView_ = std::make_shared<View>(screen);
    // The dimming view follows the root's size if the root is resized.
    dimmingView_->setAutoresizingMask(A::FlexibleWidth | A::FlexibleHeight);
    dimmingView_->setBackgroundColor(Color::black());
    // The screen below goes away once the viewer is up: the background is
    // dimmed from the start, and the picture grows out of where it was.
    dimmingView_->setAlpha(dimming_);
    root->addSubview(dimmingView_);
    // The image view starts at the origin rect; aspect fit keeps the picture's proportions as its
    // frame grows.
    imageView_ = std::make_shared<ImageView>(origin_);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    imageView_->setImage(placeholder_);
    root->addSubview(imageView_);
    auto tap = std::make_shared<TapGestureRecognizer>();
    // The tap recognizer sits on the root, so a tap on the picture or on the background calls
    // `tapped`, which closes the viewer.
    tap->addTarget(sharedAs<ImageViewerController>(), &ImageViewerController::tapped);
    root->addGestureRecognizer(tap);
    setView(root);
}

void ImageViewerController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    const Rect full = view()->bounds();
    // The target is captured by value and is the root's bounds when the view appears.
    View::animate(kOpenDuration, [this, full] { imageView_->setFrame(full); });
}

void ImageViewerController::tapped(Object*) {
    close();
}

void ImageViewerController::close() {
    // Later taps while closing are ignored, so the shrink animation and the dismissal run only
    // once.
    if (closing_) {
        return;
    }
    closing_ = true;
    // The completion holds only a weak reference: if the controller is gone when the animation
    // ends, nothing is dismissed.
    std::weak_ptr<ImageViewerController> weak = sharedAs<ImageViewerController>();
    View::animate(
        kOpenDuration, [this] { imageView_->setFrame(origin_); },
        [weak](bool) {
            if (auto self = weak.lock()) {
                // There is no dismissal animation, because the shrink back to the origin has
                // already played.
                self->dismissViewControllerAnimated(false);
            }
        });
}

}  // namespace ridenear::ui
