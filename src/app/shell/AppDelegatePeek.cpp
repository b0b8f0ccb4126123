// The reaction to screenshots: an analytics event and a thumbs-up that
// peeks up from the bottom edge of the window.

#include "app/helpers/TrackerHelper.h"
#include "app/shell/AppDelegate.h"
#include "platform/Services.h"
#include "ui/Animation.h"
#include "ui/Controls.h"
#include "ui/Window.h"

namespace ridenear::app {

namespace {
constexpr const char* kPeekImage = "Pellor_ThumbsUp.png";
constexpr float kPeekRightMargin = 40.0f;
constexpr double kPeekDuration = 0.33;
constexpr double kPeekRiseDelay = 0.66;
constexpr double kPeekStayDelay = 1.0;
}  // namespace

void AppDelegate::listenToScreenshots() {
    // Kept for the life of the delegate (the token removes the observer).
    screenshotObserver_ = platform::notifications().addObserver(
        ui::kApplicationUserDidTakeScreenshotNotification,
        [this](const base::NotificationCenter::Notification&) {
            TrackerHelper::trackEvent(TrackerEventCategory::Other, "Take screenshot");
            showPeekAnimation();
        });
}

void AppDelegate::showPeekAnimation() {
    if (isShowingPeekAnimation_) {
        return;
    }
    const std::shared_ptr<ui::Window> target = window();
    if (!target) {
        return;  // nowhere to show it
    }
    const ui::Image image = ui::Image::named(kPeekImage);
    auto peek = ui::ImageView::withImage(image);

    // Single precision, as the layout of the peek was made.
    const float w = static_cast<float>(image.size().width);
    const float h = static_cast<float>(image.size().height);
    const ui::Rect bounds = target->bounds();
    const float windowWidth = static_cast<float>(bounds.width());
    const float windowHeight = static_cast<float>(bounds.height());
    const float x = windowWidth - w - kPeekRightMargin;
    const ui::Rect below{x, windowHeight, w, h};
    const ui::Rect shown{x, windowHeight - h, w, h};

    peek->setFrame(below);
    target->addSubview(peek);
    isShowingPeekAnimation_ = true;

    // The window holds the peek; the animations only refer to it, so that
    // a peek cut short with its window does not keep itself alive.
    const std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    const std::weak_ptr<ui::ImageView> weakPeek = peek;
    auto finish = [weakSelf, weakPeek] {
        if (auto view = weakPeek.lock()) {
            view->removeFromSuperview();
        }
        if (auto self = weakSelf.lock()) {
            self->isShowingPeekAnimation_ = false;
        }
    };
    ui::View::animate(
        kPeekDuration, kPeekRiseDelay, ui::AnimationOption::CurveEaseOut,
        [&peek, shown] { peek->setFrame(shown); },
        [weakPeek, below, finish](bool finished) {
            auto view = weakPeek.lock();
            if (!finished || !view) {
                finish();
                return;
            }
            ui::View::animate(
                kPeekDuration, kPeekStayDelay, ui::AnimationOption::CurveEaseIn,
                [&view, below] { view->setFrame(below); }, [finish](bool) { finish(); });
        });
}

}  // namespace ridenear::app
