#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiRequestHandle.h"
#include "app/models/Message.h"
#include "app/models/Person.h"
#include "app/screens/base/BaseMessageViewController.h"
#include "app/screens/messaging/MessagingLinks.h"
#include "app/screens/messaging/MessagingViews.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "base/Cancellable.h"
#include "base/Decimal.h"
#include "base/TextFormat.h"
#include "ui/Alerts.h"
#include "ui/Bars.h"

namespace ridenear::app {

// What a typed deal offer ("DEAL 150", "DEAL 99,50 EUR") says, checked
// before it is sent so that a mistyped price gets a clear text and keeps
// what was typed.
struct DealOffer {
    enum class Problem { None, NotANumber, Negative, Zero, TooSmall, TooLarge };
    Problem problem = Problem::None;
    std::optional<base::Decimal> amount;
    // The currency code when one was typed.
    std::optional<std::string> currency;

    // The service's limits of an offer.
    static base::Decimal minimumAmount() { return base::Decimal(1); }
    static base::Decimal maximumAmount() { return base::Decimal(10000); }

    // Nothing when the text is no offer (it does not start with "DEAL ").
    static std::optional<DealOffer> parse(const std::string& text);
    // The text key that explains the problem (empty for none).
    static std::string problemTextKey(Problem problem);
};

// The conversation between the signed-in user and one other user, oldest
// message at the top. Besides text the user can offer a price for a ride
// (a deal), accept or decline the other user's offer with one tap, and pay
// the other user.
class ChatViewController : public BaseMessageViewController,
                           public ChatViewControllerInputs,
                           public MessagePushNotificationDelegate,
                           public ui::AlertViewDelegate,
                           public ui::TextViewDelegate {
  public:
    static constexpr const char* kScreenName = "Chat";
    static constexpr const char* kShowPerson = "showPerson";
    static constexpr const char* kShowPay = "showPay";
    static constexpr double kTextLineSpacing = 6.0;
    static constexpr double kPayCellHeight = 110;
    // A deal offer starts with this text.
    static constexpr const char* kDealPrefix = "DEAL ";

    ChatViewController();
    ~ChatViewController() override;

    // --- Inputs ---
    const std::optional<std::string>& userPid() const { return _userPid; }
    void setUserPid(const std::string& userPid) override { _userPid = userPid; }
    std::shared_ptr<ChatViewControllerDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(std::weak_ptr<ChatViewControllerDelegate> delegate) { _delegate = std::move(delegate); }

    // --- Loading ---
    // The conversation; `animated` also plays the received sound.
    void getMessages(bool animated);
    void getOtherUser();
    bool hasLoadedListAndUser() const { return _messages.has_value() && _userOther.has_value(); }

    // --- The rows ---
    static std::string buildMessageText(const Message& message);
    // The message a row shows (the newest is the last row).
    int getReverseIndexFromIndexPathRow(int row) const;
    const Message& messageAtRow(int row) const;
    bool isMine(const Message& message) const;

    // --- Input state ---
    void refreshInputFieldsEnabledState();
    void refreshButtonsHiddenState();
    // The newest deal message, if any.
    const Message* newestDealMessage() const;
    bool canAcceptOrDeclineDeal() const;
    bool canComposeDeal() const;
    void didChangeMessageText(ui::Object* sender);

    // --- Actions ---
    void sendMessage(ui::Object* sender);
    void composeDeal(ui::Object* sender);
    void acceptDeal(ui::Object* sender);
    void declineDeal(ui::Object* sender);
    void pay(ui::Object* sender);
    void dismiss(ui::Object* sender);
    void addMessageToList(const Message& message);

    // --- Drawing ---
    void reloadTable(bool animated);
    void redrawTable();
    void scrollToBottom(bool animated) override;
    // Forgets the conversation and the other user (another partner comes).
    void clear();

    bool didReceiveMessagePush(const std::string& userPid, bool didClickNotification,
                               bool fromAlertView) override;
    // Explains disabled notifications, or registers for them.
    void handlePushRegistrationStuff();

    // --- Table ---
    int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                           const ui::IndexPath& indexPath) override;
    bool textViewShouldInteractWithURL(ui::TextView& textView, const std::string& url,
                                       ui::TextRange range) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // --- Outlets ---
    std::shared_ptr<ui::BarButtonItem> barButtonDismiss;
    std::shared_ptr<ui::BarButtonItem> barButtonShowProfile;
    std::shared_ptr<ui::Label> labelLastMessageCreatedAt;
    std::shared_ptr<ui::ImageView> imageViewProfile;
    std::shared_ptr<ui::Button> buttonPay;
    std::shared_ptr<ui::Button> buttonDealCompose;
    std::shared_ptr<ui::Button> buttonDealYes;
    std::shared_ptr<ui::Button> buttonDealNo;

    // --- State, for inspection ---
    const std::optional<std::vector<Message>>& messages() const { return _messages; }
    const std::optional<Person>& userOther() const { return _userOther; }
    bool isPostingMessage() const { return _isPostingMessage; }
    bool isRetrievingMessages() const { return _isRetrievingMessages; }
    bool hasChangedConversation() const { return _hasChangedConversation; }
    bool refreshListWhenAppearing() const { return _refreshListWhenAppearing; }
    const std::shared_ptr<ui::AlertView>& pushAlert() const { return _pushAlert; }

  private:
    std::shared_ptr<ui::TableViewCell> dequeue(ui::TableView& table, const std::string& identifier);
    float messageHeight(const Message& message);
    void showProfilePicture(const ui::Image& image);

    std::optional<std::vector<Message>> _messages;
    std::optional<Person> _userOther;
    std::shared_ptr<ChatCell> _cellHeightHelperOther;
    std::shared_ptr<ChatCell> _cellHeightHelperMe;
    std::unique_ptr<base::StyleDateFormatter> dateFormatter;
    bool _isPostingMessage = false;
    bool _isRetrievingMessages = false;
    bool _isHandlingPushMessage = false;
    bool _hasChangedConversation = false;
    bool _refreshListWhenAppearing = false;
    bool _isAnsweringDeal = false;
    // The loads in flight; leaving the screen cancels them.
    base::Cancellable _messagesRequest;
    ApiRequestHandle _userRequest;
    std::optional<std::string> _userPid;
    std::weak_ptr<ChatViewControllerDelegate> _delegate;
    ui::KeyboardType _defaultKeyboardType = ui::KeyboardType::Default;
    std::shared_ptr<ChatFooterView> _footer;
    std::shared_ptr<ui::AlertView> _pushAlert;
};

}  // namespace ridenear::app
