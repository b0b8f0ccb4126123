/*
 * InboxViewController lists one row per conversation, each built from a message returned by the
 * API v2 inbox call, and opens a ChatViewController for the chosen row. viewWillAppear fetches the
 * inbox the first time and again after a chat has reported a change through didUpdateConversation.
 * A message push either opens that user's chat directly or refetches the list with a sound.
 * prepareForSegue hands the chat its delegate and the other user's pid, taken either from the
 * selected row or from the pid stored by the push.
 */
#include "app/screens/messaging/InboxViewController.h"

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/ImageViewLoader.h"
#include "app/helpers/SoundEffectHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/messaging/ChatViewController.h"
#include "app/screens/nearby/Precondition.h"
#include "app/session/SessionStorage.h"
#include "base/Localization.h"
#include "ui/Application.h"
#include "ui/Bars.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

constexpr double kTopBarsHeight = 20 + ui::NavigationBar::kHeight;

// Empty when the session holds no person or that person has no pid; then no row counts as sent by
// the user.
std::optional<std::string> myPid() {
    const std::optional<Person> me = SessionStorage::getPerson();
    return me ? me->pid() : std::nullopt;
}

}  // namespace

InboxViewController::InboxViewController() = default;
InboxViewController::~InboxViewController() = default;

void InboxViewController::viewDidLoad() {
    tableView()->registerCell(ConversationCell::kReuseIdentifier,
                              [] { return std::make_shared<ConversationCell>(); });
    BaseTableViewController::viewDidLoad();
    setTitle(base::localized("inbox_title"));
    auto table = tableView();
    table->setBackgroundColor(ui::Color::whiteColor());
    // The separator takes the background colour, so separators do not show.
    table->setSeparatorColor(table->backgroundColor());
    table->setRowHeight(ConversationCell::kHeight);
    // The rows start below the status and navigation bars.
    table->setContentInset({kTopBarsHeight, 0, 0, 0});
    // The offset equals the negative inset, so the list opens scrolled to its first row instead of
    // under the bars.
    table->setContentOffset({0, -kTopBarsHeight});
    setScreenName(kScreenName);
}

void InboxViewController::viewWillAppear(bool animated) {
    BaseTableViewController::viewWillAppear(animated);
    // The flag is cleared even when getInbox finds no API client and fetches nothing, so that
    // refresh is not retried until another update sets it.
    if (!_messages || _refreshListWhenAppearing) {
        getInbox(false);
    }
    _refreshListWhenAppearing = false;
    auto table = tableView();
    if (auto selected = table->indexPathForSelectedRow()) {
        table->deselectRowAtIndexPath(*selected, animated);
    }
}

void InboxViewController::getInbox(bool withSound) {
    auto apiV2 = getApiV2();
    if (!apiV2) {
        return;
    }
    _isLoading = true;
    // The callback holds the screen only weakly and does nothing once the screen is gone.
    std::weak_ptr<InboxViewController> weak = sharedAs<InboxViewController>();
    _inboxRequest = apiV2->getMessageInboxWithResponse(
        [weak, withSound](bool success, std::optional<std::vector<Message>> messages) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Loading ends on failure too, but a failed fetch keeps the previous list and the
            // stored unread count.
            self->_isLoading = false;
            if (!success) {
                return;
            }
            // A successful reply without a list becomes an empty list, so a later viewWillAppear
            // does not refetch only because of it.
            self->_messages = messages.value_or(std::vector<Message>{});
            SessionStorage::setNumUnreadInbox(0);
            self->tableView()->reloadData();
            if (withSound) {
                SoundEffectHelper::sharedInstance().playMessageReceived();
            }
        });
}

// This only marks the list as stale; the refetch waits for the next viewWillAppear.
void InboxViewController::didUpdateConversation(const std::string&, const Message&) {
    _refreshListWhenAppearing = true;
}

// Always returns true, for both a tapped notification and one received while the app runs.
bool InboxViewController::didReceiveMessagePush(const std::string& userPid, bool didClickNotification, bool) {
    if (didClickNotification) {
        _userPidForSegueChatNoAnimation = userPid;
        performSegueWithIdentifier(kShowChatNoAnimation, this);
    } else {
        getInbox(true);
    }
    return true;
}

int InboxViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
    return _messages ? static_cast<int>(_messages->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> InboxViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<ConversationCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(ConversationCell::kReuseIdentifier, indexPath));
    // Indexing without a check relies on the row count being zero while _messages is empty.
    const Message& message = (*_messages)[static_cast<std::size_t>(indexPath.row)];
    const std::optional<std::string> me = myPid();
    const std::optional<Person>& other = message.getOtherUser(me);
    cell->labelName->setText(other ? other->realNameOrUsername().value_or("") : std::string());
    cell->labelTime->setText(
        message.createdAt() ? FormatHelper::formatRelativeTime(*message.createdAt(), true) : std::string());
    const std::string text = message.text().value_or("");
    // If the own pid is unknown, no message is marked as the user's.
    const bool fromMe = me && message.fromUserId() == me;
    cell->labelMessage->setText(
        fromMe ? base::fillPlaceholders(base::localized("inbox_label_message_text_from_you"), {text}) : text);
    ViewHelper::setRoundCorners(*cell->imageViewProfile);
    // The pending load is cancelled and the image cleared before the new load, so a reused cell
    // does not keep or receive the previous row's picture.
    ImageViewLoader::cancelImageLoad(*cell->imageViewProfile);
    cell->imageViewProfile->setImage({});
    ImageService::loadResizedImage(other ? other->profilePictureUrl() : std::nullopt, cell->imageViewProfile);
    // Rasterizing at the screen's scale keeps the cached layer sharp.
    cell->layer().setShouldRasterize(true);
    cell->layer().setRasterizationScale(ui::Screen::mainScreen().scale());
    return cell;
}

void InboxViewController::tableViewWillDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                                   const ui::IndexPath&) {
    // Insets and inherited margins are zeroed so the cell content spans the full row width.
    cell.setSeparatorInset({});
    cell.setLayoutMargins({});
    cell.setPreservesSuperviewLayoutMargins(false);
}

void InboxViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    performSegueWithIdentifier(kShowChat, this);
}

void InboxViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    const std::string& identifier = segue.identifier();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(segue.destinationViewController());
    if (identifier == kShowChat) {
        auto selected = tableView()->indexPathForSelectedRow();
        // The selection is checked against the current list, which may have changed since the row
        // was tapped.
        if (!selected || !_messages || selected->row >= static_cast<int>(_messages->size())) {
            return;
        }
        const Message& message = (*_messages)[static_cast<std::size_t>(selected->row)];
        const std::optional<Person>& other = message.getOtherUser(myPid());
        if (chat && other) {
            // As delegate, the inbox is told through didUpdateConversation when the chat changes,
            // which marks it for refresh.
            chat->setDelegate(sharedAs<InboxViewController>());
            chat->setUserPid(other->pid().value_or(""));
            chat->setTitle(other->realNameOrUsername().value_or(""));
        }
    } else if (identifier == kShowChatNoAnimation) {
        // Only didReceiveMessagePush sets this pid; it is reset afterwards so a later segue cannot
        // reuse it. Unlike the row path, no title is set here.
        precondition(_userPidForSegueChatNoAnimation.has_value(), "_userPidForSegueChatNoAnimation != nil");
        if (chat) {
            chat->setDelegate(sharedAs<InboxViewController>());
            chat->setUserPid(*_userPidForSegueChatNoAnimation);
        }
        _userPidForSegueChatNoAnimation.reset();
    }
}

}  // namespace ridenear::app
