/*
 * Builds the conversation screen in code and moves its input bar with the keyboard. loadView
 * creates the table, the bar with its field and send button, and the margin view below the bar;
 * MessageScreenView then places them from the constraint's constant. Keyboard notifications,
 * observed between appearing and disappearing, set that constant from the keyboard's end frame and
 * animate a new layout, and a showing keyboard also asks the subclass to scroll to its last row.
 */
#include "app/screens/base/BaseMessageViewController.h"

#include <algorithm>

#include "app/helpers/StyleHelper.h"
#include "app/helpers/ViewHelper.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Keyboard.h"

namespace ridenear::app {

namespace {

// Below the status and navigation bars.
constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;

// The screen's view: the table from below the bars down to the input bar,
// the bar `constraintsBarBottom` above the bottom, its margin view below it.
class MessageScreenView final : public ui::View {
  public:
    explicit MessageScreenView(ui::Rect frame) : ui::View(frame) {}

    // Weak, since the screen holds this view; it stays empty until viewDidLoad sets it, so any
    // layout before then does nothing.
    std::weak_ptr<BaseMessageViewController> owner;

    void layoutSubviews() override {
        auto screen = owner.lock();
        if (!screen || !screen->tableView || !screen->viewTextFieldContainer) {
            return;
        }
        const ui::Rect b = bounds();
        const double barBottom = screen->constraintsBarBottom ? screen->constraintsBarBottom->constant() : 0;
        const double barHeight = BaseMessageViewController::kInputBarHeight;
        // Example: height 600 with a keyboard 260 high gives barBottom 260 and barTop 600 - 260 -
        // 50 = 290, so the table runs from kTopBarsHeight to 290 and the margin from 340 down 260.
        // The max keeps the bar below the top bars when the keyboard leaves too little room.
        const double barTop = std::max(kTopBarsHeight, b.height() - barBottom - barHeight);
        // A hidden bar leaves its room to the table.
        const double tableBottom =
            screen->viewTextFieldContainer->isHidden() ? b.height() - barBottom : barTop;
        screen->tableView->setFrame(
            {0, kTopBarsHeight, b.width(), std::max(0.0, tableBottom - kTopBarsHeight)});
        screen->viewTextFieldContainer->setFrame({0, barTop, b.width(), barHeight});
        screen->viewTextFieldContainer->setNeedsLayout();
        // The margin fills the keyboard's height below the bar; with no keyboard it is zero high.
        screen->viewBarBottomMargin->setFrame({0, barTop + barHeight, b.width(), std::max(0.0, barBottom)});
    }
};

// The input bar: the field and the send button at its right.
class InputBarView final : public ui::View {
  public:
    using ui::View::View;
    std::shared_ptr<ui::TextField> field;
    std::shared_ptr<ui::Button> send;

    // There are no null checks, so field and send must be set before the first layout, as loadView
    // does. Example width 320: send sits at x 242, 72 wide, and the field runs from 8 to 234,
    // leaving 8 points between them.
    void layoutSubviews() override {
        const ui::Rect b = bounds();
        const double buttonWidth = 72;
        send->setFrame({b.width() - buttonWidth - 6, 8, buttonWidth, b.height() - 16});
        field->setFrame({8, 8, std::max(0.0, b.width() - buttonWidth - 22), b.height() - 16});
    }
};

}  // namespace

void BaseMessageViewController::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<MessageScreenView>(screen);
    root->setBackgroundColor(StyleHelper::colorGray());
    setView(root);

    tableView = std::make_shared<ui::TableView>(ui::Rect{0, kTopBarsHeight, screen.width(), 0});
    tableView->setBackgroundColor(StyleHelper::colorGray());
    tableView->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);

    auto bar = std::make_shared<InputBarView>(ui::Rect{0, 0, screen.width(), kInputBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    textFieldMessage = std::make_shared<ui::TextField>();
    textFieldMessage->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    textFieldMessage->setFont(StyleHelper::fontTableCellLabel());
    textFieldMessage->traits().returnKeyType = ui::ReturnKeyType::Send;
    buttonSend = std::make_shared<ui::Button>();
    buttonSend->setBackgroundColor(StyleHelper::colorVomo());
    buttonSend->layer().setCornerRadius(4);
    buttonSend->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    buttonSend->setTitleColor(ui::Color::whiteColor(), ui::ControlState::Normal);
    buttonSend->setTitleColor(ui::Color::whiteColor().withAlpha(0.6), ui::ControlState::Highlighted);
    buttonSend->setTitleColor(ui::Color::whiteColor().withAlpha(0.45), ui::ControlState::Disabled);
    bar->field = textFieldMessage;
    bar->send = buttonSend;
    bar->addSubview(textFieldMessage);
    bar->addSubview(buttonSend);
    ViewHelper::addBorders(*bar, 0, 0.5, 0, StyleHelper::colorDimmedGray());
    viewTextFieldContainer = bar;

    viewBarBottomMargin = std::make_shared<ui::View>();
    // Where the keyboard is.
    viewBarBottomMargin->setBackgroundColor(StyleHelper::colorGray());
    // Its constant, the bar's distance from the bottom, is what the layout reads; it starts at 0,
    // which puts the bar at the bottom.
    constraintsBarBottom = std::make_shared<ui::LayoutConstraint>(0);
    constraintsBarBottom->firstItem = viewTextFieldContainer;
    constraintsBarBottom->attribute = "bottom";

    root->addSubview(tableView);
    root->addSubview(viewTextFieldContainer);
    root->addSubview(viewBarBottomMargin);
}

void BaseMessageViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The cast fails if a subclass gave the screen another view, which then gets no owner and no
    // bar layout.
    if (auto root = std::dynamic_pointer_cast<MessageScreenView>(view())) {
        root->owner = sharedAs<BaseMessageViewController>();
        root->setNeedsLayout();
    }
    tableView->setDataSource(sharedAs<BaseMessageViewController>());
    tableView->setDelegate(sharedAs<BaseMessageViewController>());
    constraintsBarBottom->setConstant(0);
}

void BaseMessageViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // The observers capture only a weak reference, so a notification after the screen is gone does
    // nothing.
    std::weak_ptr<BaseMessageViewController> weak = sharedAs<BaseMessageViewController>();
    _keyboardWillChangeObserver = platform::notifications().addObserver(
        ui::kKeyboardWillChangeFrameNotification, [weak](const auto& notification) {
            if (auto self = weak.lock()) {
                self->keyboardWillChange(notification);
            }
        });
    _keyboardWillShowObserver = platform::notifications().addObserver(
        ui::kKeyboardWillShowNotification, [weak](const auto& notification) {
            if (auto self = weak.lock()) {
                self->keyboardWillShow(notification);
            }
        });
}

void BaseMessageViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    _keyboardWillChangeObserver.reset();
    _keyboardWillShowObserver.reset();
}

void BaseMessageViewController::keyboardWillChange(
    const base::NotificationCenter::Notification& notification) {
    handleKeyboardSize(notification);
}

void BaseMessageViewController::handleKeyboardSize(
    const base::NotificationCenter::Notification& notification) {
    const ui::KeyboardInfo info = ui::KeyboardInfo::from(notification);
    auto root = view();
    const ui::Rect frame = root->convertRectFromView(info.frameEnd, nullptr);
    // Example: a root 600 high with the keyboard's top at 340 gives 260; a keyboard ending at 600
    // or below gives 0 through the max.
    constraintsBarBottom->setConstant(std::max(0.0, root->bounds().height() - frame.minY()));
    viewBarBottomMargin->setNeedsUpdateConstraints();
    root->setNeedsLayout();
    std::weak_ptr<ui::View> weak = root;
    // Layout runs in the keyboard's animation time, so the bar, table and margin move with the
    // keyboard; the weak capture keeps the block from holding the view.
    ui::View::animate(info.animationDuration, [weak] {
        if (auto v = weak.lock()) {
            v->layoutIfNeeded();
        }
    });
}

void BaseMessageViewController::keyboardWillShow(const base::NotificationCenter::Notification&) {
    // Scrolls without animation so the last row shows as the keyboard rises; the rows and the
    // scrolling belong to the subclass.
    scrollToBottom(false);
}

}  // namespace ridenear::app
