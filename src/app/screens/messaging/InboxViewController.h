#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/Message.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/messaging/MessagingLinks.h"
#include "app/screens/messaging/MessagingViews.h"
#include "base/Cancellable.h"

namespace ridenear::app {

// The signed-in user's conversations, one row each with the other user's
// name and picture, the newest message and its time. A row opens the chat.
// Loading the list clears the unread marker of the root's inbox button.
class InboxViewController : public BaseTableViewController,
                            public ChatViewControllerDelegate,
                            public MessagePushNotificationDelegate {
  public:
    static constexpr const char* kScreenName = "Inbox";
    static constexpr const char* kShowChat = "showChat";
    static constexpr const char* kShowChatNoAnimation = "showChatNoAnimation";

    InboxViewController();
    ~InboxViewController() override;

    // `withSound` plays the received sound when the list is in.
    void getInbox(bool withSound);

    void didUpdateConversation(const std::string& userPid, const Message& message) override;
    bool didReceiveMessagePush(const std::string& userPid, bool didClickNotification,
                               bool fromAlertView) override;

    // --- Table ---
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {
        return ConversationCell::kHeight;
    }
    void tableViewWillDisplayCell(ui::TableView& table, ui::TableViewCell& cell,
                                  const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // --- State, for inspection ---
    const std::optional<std::vector<Message>>& messages() const { return _messages; }
    bool refreshListWhenAppearing() const { return _refreshListWhenAppearing; }
    bool isLoading() const { return _isLoading; }

  private:
    std::optional<std::vector<Message>> _messages;
    std::optional<std::string> _userPidForSegueChatNoAnimation;
    bool _refreshListWhenAppearing = false;
    bool _isLoading = false;
    // The load in flight; leaving the screen cancels it.
    base::Cancellable _inboxRequest;
};

}  // namespace ridenear::app
