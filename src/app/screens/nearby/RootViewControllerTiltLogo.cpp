// The full-screen logo shown while the phone is held sideways.

#include <numbers>

#include "app/helpers/TrackerHelper.h"
#include "app/screens/nearby/RootViewController.h"
#include "app/session/SessionStorage.h"
#include "platform/Services.h"
#include "ui/Animation.h"
#include "ui/Window.h"

namespace ridenear::app {

namespace {

// Restores the brightness remembered when the logo appeared; kNoBrightness means none was ever
// taken, so the screen is then left as it is.
void restoreBrightness(float remembered) {
    if (remembered != RootViewController::kNoBrightness) {
        ui::Screen::mainScreen().setBrightness(remembered);
    }
}

}  // namespace

// Stopping first keeps one observer and one begin/end pair even if start is called twice. The
// observer holds only a weak reference, so a notification after the controller is gone does
// nothing.
void RootViewController::startListenToRotationChanges() {
    stopListenToRotationChanges();
    ui::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    _generatingOrientation = true;
    std::weak_ptr<RootViewController> weak = sharedAs<RootViewController>();
    _orientationObserver =
        platform::notifications().addObserver(ui::kDeviceOrientationDidChangeNotification, [weak](const auto&) {
            if (auto self = weak.lock()) {
                self->didRotateDevice(ui::Device::currentDevice().orientation());
            }
        });
}

// Ends orientation generation only if this controller began it, so the device's begin and end
// calls stay paired.
void RootViewController::stopListenToRotationChanges() {
    if (_generatingOrientation) {
        ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
        _generatingOrientation = false;
    }
    _orientationObserver.reset();
}

// Upside down changes nothing. Landscape shows the logo once, guarded by _isTiltLogoShowing, and
// turns the lettering on every landscape call. Any other orientation hides the logo if it is
// showing.
void RootViewController::didRotateDevice(ui::DeviceOrientation orientation) {
    using ui::DeviceOrientation;
    if (orientation == DeviceOrientation::PortraitUpsideDown) {
        return;
    }
    if (ui::isLandscape(orientation)) {
        if (!_isTiltLogoShowing) {
            _isTiltLogoShowing = true;
            // Hiding the status bar also shrinks the navigation view. The logo goes on the key
            // window, not this view, so it covers the navigation bar too.
            setStatusbarHidden(true);
            if (auto window = ui::Application::shared().keyWindow()) {
                window->addSubview(viewLogoTilt);
            }
            // Keeps the screen awake while the logo shows.
            ui::Application::shared().setIdleTimerDisabled(true);
            // Dropping a running fade-out ends it unfinished; its completion then sees
            // _isTiltLogoShowing true and leaves the logo in the window.
            viewLogoTilt->setAlpha(0);
            viewLogoTilt->layer().removeAllAnimations();
            std::weak_ptr<RootViewController> weak = sharedAs<RootViewController>();
            ui::View::animate(
                kTiltLogoFadeSeconds, 0, ui::AnimationOption::BeginFromCurrentState,
                [this] { viewLogoTilt->setAlpha(1); },
                [weak](bool) {
                    auto self = weak.lock();
                    if (!self) {
                        return;
                    }
                    ui::Screen& screen = ui::Screen::mainScreen();
                    // Only the first brightness is stored; a later show keeps that value rather
                    // than the 1.0 set here.
                    if (self->_oldBrightness == kNoBrightness) {
                        self->_oldBrightness = static_cast<float>(screen.brightness());
                    }
                    screen.setBrightness(1.0);
                });
            // The container starts opaque whether or not the strobe then pulses it.
            viewLogoTiltContainer->setAlpha(1);
            // The strobe choice is stored in SessionStorage and read once here, for both starting
            // the strobe and the tracking label.
            const bool strobeOn = SessionStorage::isStrobeOn();
            if (strobeOn) {
                startStrobe();
            }
            startTiltLogoRotationAnimation();
            TrackerHelper::trackEvent(TrackerEventCategory::Other, "Show tilt logo",
                                      std::string(strobeOn ? "Pulsating" : "Constant"));
        }
        // The lettering reads along the long side, whichever way the phone turned.
        const double quarter = std::numbers::pi / 2;
        // LandscapeLeft turns the lettering by +π/2, the other landscape side by −π/2.
        viewLogoTiltText->setTransform(
            ui::AffineTransform::rotation(orientation == DeviceOrientation::LandscapeLeft ? quarter : -quarter));
        return;
    }
    if (!_isTiltLogoShowing) {
        return;
    }
    _isTiltLogoShowing = false;
    setStatusbarHidden(false);
    // Brightness and the idle timer are restored when the fade-out starts, not when it ends.
    restoreBrightness(_oldBrightness);
    ui::Application::shared().setIdleTimerDisabled(false);
    // Starts the fade from fully visible, dropping a fade-in that may still run.
    viewLogoTilt->setAlpha(1);
    viewLogoTilt->layer().removeAllAnimations();
    std::weak_ptr<RootViewController> weak = sharedAs<RootViewController>();
    ui::View::animate(
        kTiltLogoFadeSeconds, 0, ui::AnimationOption::None, [this] { viewLogoTilt->setAlpha(0); },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Turned sideways again meanwhile: the logo stays.
            if (self->_isTiltLogoShowing) {
                return;
            }
            // The turn and the strobe stop only here, after a fade-out that ran its course while
            // still upright.
            self->viewLogoTilt->removeFromSuperview();
            self->viewLogoTiltContainer->layer().removeAllAnimations();
            self->viewLogoTiltImage->layer().removeAllAnimations();
        });
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Hide tilt logo");
}

// Old animations are removed first so repeated shows don't stack turns. The image turns 2π every
// 30 s at an even speed, repeating forever.
void RootViewController::startTiltLogoRotationAnimation() {
    viewLogoTiltImage->layer().removeAllAnimations();
    auto rotation = ui::BasicAnimation::make("transform.rotation.z");
    rotation->fromValue = 0.0;
    rotation->toValue = 2 * std::numbers::pi;
    rotation->duration = kTiltLogoTurnSeconds;
    rotation->timing = ui::TimingFunction::Linear;
    rotation->cumulative = true;
    rotation->additive = false;
    rotation->repeatCount = ui::kRepeatForever;
    viewLogoTiltImage->layer().addAnimation(rotation, kRotationAnimationKey);
}

void RootViewController::startStrobe() {
    viewLogoTiltContainer->setAlpha(1);
    // The container fades from 1 to 0.5 over 3 s and autoreverses back, so one full pulse takes 6
    // s and repeats.
    ui::View::animateKeyframes(kStrobeSeconds, 0, ui::AnimationOption::Repeat | ui::AnimationOption::Autoreverse,
                               [this] { ui::View::addKeyframe(0, 1, [this] { viewLogoTiltContainer->setAlpha(0.5); }); });
}

// Leaves the container fully opaque with no pulse running.
void RootViewController::stopStrobe() {
    viewLogoTiltContainer->setAlpha(1);
    viewLogoTiltContainer->layer().removeAllAnimations();
}

// Does nothing while the logo is hidden, so the stored setting changes only while it is visible.
// The stored value is flipped and the strobe started or stopped to match; the tracking label names
// the new state.
void RootViewController::toggleStrobe(ui::Object*) {
    if (!_isTiltLogoShowing) {
        return;
    }
    const bool wasOn = SessionStorage::isStrobeOn();
    SessionStorage::setStrobeOn(!wasOn);
    if (wasOn) {
        stopStrobe();
    } else {
        startStrobe();
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Toggle pulsate tilt logo",
                              std::string(wasOn ? "Off" : "On"));
}

// Hides at once, without a fade. It restores brightness and the idle timer as didRotateDevice
// does, and also stops the strobe.
void RootViewController::removeTiltLogo() {
    if (!_isTiltLogoShowing) {
        return;
    }
    _isTiltLogoShowing = false;
    setStatusbarHidden(false);
    viewLogoTilt->removeFromSuperview();
    restoreBrightness(_oldBrightness);
    ui::Application::shared().setIdleTimerDisabled(false);
    viewLogoTilt->setAlpha(0);
    viewLogoTilt->layer().removeAllAnimations();
    viewLogoTiltContainer->layer().removeAllAnimations();
    viewLogoTiltImage->layer().removeAllAnimations();
    stopStrobe();
}

// The first call that finds a navigation view records its full height; 0 means not yet recorded.
// Hidden gives the frame a top at the status bar height and a height shortened by it, e.g. 568 and
// 20 give y 20 and height 548; shown restores 568.
void RootViewController::setStatusbarHidden(bool hidden) {
    auto navigation = navigationController();
    std::shared_ptr<ui::View> navigationView = navigation ? navigation->view() : nullptr;
    if (navigationView && _originalHeightNavigationController == 0) {
        _originalHeightNavigationController = static_cast<float>(navigationView->frame().height());
    }
    _isStatusbarHidden = hidden;
    if (navigationView) {
        const double statusBarHeight = ui::Application::shared().statusBarFrame().height();
        const double original = _originalHeightNavigationController;
        ui::View::animate(kTiltLogoFadeSeconds, [navigationView, statusBarHeight, original, hidden] {
            ui::Rect frame = navigationView->frame();
            frame.origin.y = statusBarHeight;
            frame.size.height = hidden ? original - statusBarHeight : original;
            navigationView->setFrame(frame);
        });
    }
    // Asks for prefersStatusBarHidden again, which returns _isStatusbarHidden, so that field must
    // be set before this call.
    setNeedsStatusBarAppearanceUpdate();
}

}  // namespace ridenear::app
