#pragma once

#include <memory>

#include "app/screens/base/BaseViewController.h"
#include "base/NotificationCenter.h"
#include "ui/Controls.h"
#include "ui/TableView.h"
#include "ui/TextInput.h"

namespace ridenear::app {

// The base of the screens that show a conversation (a comment thread, a
// chat): a table above an input bar with a text field and a send button.
// The bar rides on the keyboard: from the time the screen has appeared
// until it is about to go, it follows the keyboard's frame.
class BaseMessageViewController : public BaseViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
  public:
    static constexpr double kInputBarHeight = 50;

    // --- Outlets ---
    std::shared_ptr<ui::TextField> textFieldMessage;
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Button> buttonSend;
    // The view under the input bar (where the keyboard is).
    std::shared_ptr<ui::View> viewBarBottomMargin;
    // The input bar.
    std::shared_ptr<ui::View> viewTextFieldContainer;
    // The input bar's distance from the bottom of the screen.
    std::shared_ptr<ui::LayoutConstraint> constraintsBarBottom;

    // The bar follows the keyboard's end frame; the view is laid out in
    // the keyboard's animation time.
    void keyboardWillChange(const base::NotificationCenter::Notification& notification);
    void handleKeyboardSize(const base::NotificationCenter::Notification& notification);
    void keyboardWillShow(const base::NotificationCenter::Notification& notification);
    // Shows the last row; nothing here (the subclasses have the rows).
    virtual void scrollToBottom(bool /*animated*/) {}

    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 0; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                      const ui::IndexPath&) override {
        return nullptr;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

  private:
    base::NotificationCenter::Token _keyboardWillChangeObserver;
    base::NotificationCenter::Token _keyboardWillShowObserver;
};

}  // namespace ridenear::app
