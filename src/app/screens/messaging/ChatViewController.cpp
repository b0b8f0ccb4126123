/*
 * Runs a two-person chat: it loads the conversation and the other user's profile, shows text, deal
 * and payment messages, and posts new messages, deal offers and deal answers. `_userPid` names the
 * partner, `_messages` holds the conversation newest first, and `_userOther` holds the partner's
 * profile. Rows appear only once both the list and the partner are loaded, so each of the two
 * loads redraws the table only when the other has already arrived. Every service callback holds
 * the screen weakly and drops an answer whose captured pid no longer matches `_userPid`. Pushes,
 * the pay screen and the badge count decide when the list is loaded again.
 */
#include "app/screens/messaging/ChatViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/PayHelper.h"
#include "app/helpers/SoundEffectHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/payments/PaymentInfo.h"
#include "app/screens/payments/PaymentViews.h"
#include "app/session/SessionStorage.h"
#include "app/shell/AppDelegate.h"
#include "base/Localization.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// The cat faces and symbols of a deal's states.
constexpr const char* kSymbolTimedOut = "\u231B";
constexpr const char* kFaceTimedOut = "\U0001F640";
constexpr const char* kSymbolCancelled = "\U0001F4A9";
constexpr const char* kFaceCancelled = "\U0001F63E";
constexpr const char* kSymbolAccepted = "\U0001F44D";
constexpr const char* kFaceAccepted = "\U0001F638";
constexpr const char* kSymbolDeclined = "\U0001F44E";
constexpr const char* kFaceDeclined = "\U0001F63F";
constexpr const char* kSymbolOffered = "\U0001F4B0";
constexpr const char* kFaceOffered = "\U0001F63C";

// The corner radius of the other user's picture in the bar.
constexpr double kProfileCornerRadius = 3.0;
// The bar button's picture is this large (points).
constexpr double kProfilePictureSize = 30;

// For a navigation container this gives its root screen, or null when the container is empty; any
// other screen is returned as is. prepareForSegue needs this to reach the inputs of a screen
// wrapped in a container.
std::shared_ptr<ui::ViewController> firstScreenOf(const std::shared_ptr<ui::ViewController>& destination) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination)) {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    }
    return destination;
}

// Only spaces and tabs are stripped, from both ends, so "  hi\t" gives "hi" and an all-blank text
// gives an empty string; newlines are kept.
std::string trimmedBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The picture with its corners cut round (transparent outside a rounded
// rectangle of `radius` points).
ui::Image roundedCorners(const ui::Image& image, double radius) {
    // An image without a bitmap, or with no width or height, is returned unchanged.
    const auto& bitmap = image.bitmap();
    if (!bitmap || bitmap->width <= 0 || bitmap->height <= 0) {
        return image;
    }
    // The pixels are edited in a new bitmap built from the old one, so the image passed in keeps
    // its square corners.
    auto rounded = std::make_shared<ui::Bitmap>(*bitmap);
    // The radius is in points and the bitmap is in pixels: radius 3 at scale 2 cuts a 6-pixel
    // corner. A scale of 0 or less counts as 1.
    const double scale = image.scale() > 0 ? image.scale() : 1;
    const double r = radius * scale;
    const int w = rounded->width;
    const int h = rounded->height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The distance into the nearest corner's circle.
            const double cx = x + 0.5 < r ? r : (x + 0.5 > w - r ? w - r : x + 0.5);
            const double cy = y + 0.5 < r ? r : (y + 0.5 > h - r ? h - r : y + 0.5);
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            const double outside = std::sqrt(dx * dx + dy * dy) - r;
            if (outside > 0) {
                // A pixel lying less than one pixel beyond the arc keeps part of its alpha, which
                // smooths the edge: outside 0.3 keeps 70 %, and the 1.78 above keeps 0 %.
                const double keep = std::clamp(1.0 - outside, 0.0, 1.0);
                // Pixels are stored as four bytes each, row by row, with alpha as the fourth byte,
                // hence index (y * w + x) * 4 + 3.
                auto& alpha = rounded->rgba[static_cast<std::size_t>((y * w + x) * 4 + 3)];
                alpha = static_cast<std::uint8_t>(std::lround(alpha * keep));
            }
        }
    }
    // The result keeps the original point size and scale and is drawn in its own colours rather
    // than as a tinted template.
    return ui::Image::withSize(image.size(), scale, std::move(rounded))
        .withRenderingMode(ui::ImageRenderingMode::AlwaysOriginal);
}

// The service sends a conversation oldest first; the screen keeps it newest
// first. A list whose first message is newer than its last is already so.
std::vector<Message> newestFirst(std::vector<Message> messages) {
    // Lists of 0 or 1 messages come back unchanged. A longer list is reversed unless both end
    // dates exist and the first is strictly newer, so equal dates or a missing date also reverse
    // it.
    if (messages.size() >= 2) {
        const auto& first = messages.front().createdAt();
        const auto& last = messages.back().createdAt();
        if (!(first && last && *first > *last)) {
            std::reverse(messages.begin(), messages.end());
        }
    }
    return messages;
}

}  // namespace

// --- Deal offers ------------------------------------------------------------------------------

std::optional<DealOffer> DealOffer::parse(const std::string& text) {
    // Text that does not start with the deal prefix gives no result, meaning it is not a deal at
    // all; sendMessage then sends it as an ordinary message.
    const std::string prefix = ChatViewController::kDealPrefix;
    if (text.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    DealOffer offer;
    // The amount, then perhaps a currency code, separated by blanks.
    std::vector<std::string> words;
    std::string word;
    // The blank added at the end flushes the last word into `words`.
    for (char c : text.substr(prefix.size()) + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        } else {
            word += c;
        }
    }
    // Nothing after the prefix, or more than two words, still returns an offer (with a problem) so
    // that the sender gets an alert rather than a plain message.
    if (words.empty() || words.size() > 2) {
        offer.problem = Problem::NotANumber;
        return offer;
    }
    if (words.size() == 2) {
        const std::string& code = words[1];
        // A currency code must be exactly three letters and is stored in capitals, so "eur"
        // becomes "EUR". The cast to unsigned char keeps std::isalpha defined for bytes above 127.
        const bool letters = code.size() == 3 && std::all_of(code.begin(), code.end(), [](unsigned char c) {
                                 return std::isalpha(c) != 0;
                             });
        if (!letters) {
            offer.problem = Problem::NotANumber;
            return offer;
        }
        std::string upper = code;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        offer.currency = upper;
    }
    std::string amount = words[0];
    bool negative = false;
    // A single leading sign is taken off and remembered; "+" is simply dropped, and "-" is
    // restored just before parsing.
    if (!amount.empty() && (amount[0] == '-' || amount[0] == '+')) {
        negative = amount[0] == '-';
        amount.erase(0, 1);
    }
    // Digits with at most one decimal point or comma and two decimals.
    std::replace(amount.begin(), amount.end(), ',', '.');
    const auto point = amount.find('.');
    // With no point, substr(0, npos) takes the whole amount and the fraction stays empty.
    const std::string whole = amount.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : amount.substr(point + 1);
    const auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
    };
    // This rejects an empty whole part (".5"), any non-digit (a second point ends up in the
    // fraction, as in "1.2.3"), more than two decimals, a trailing point ("12.") and more than 12
    // whole digits. "12,50" passes, with whole "12" and fraction "50".
    if (whole.empty() || !digits(whole) || !digits(fraction) || fraction.size() > 2 ||
        (point != std::string::npos && fraction.empty()) || whole.size() > 12) {
        offer.problem = Problem::NotANumber;
        return offer;
    }
    // The checks run in this order, so "-0" is reported as Zero and not as Negative. Only an
    // amount that passes every check keeps Problem::None.
    offer.amount = base::Decimal::fromString((negative ? "-" : "") + amount);
    if (!offer.amount) {
        offer.problem = Problem::NotANumber;
    } else if (offer.amount->isZero()) {
        offer.problem = Problem::Zero;
    } else if (offer.amount->isNegative()) {
        offer.problem = Problem::Negative;
    } else if (*offer.amount < minimumAmount()) {
        offer.problem = Problem::TooSmall;
    } else if (*offer.amount > maximumAmount()) {
        offer.problem = Problem::TooLarge;
    }
    return offer;
}

// Maps each problem to its alert text's localization key; None has no text. The return after the
// switch covers a value outside the enumeration.
std::string DealOffer::problemTextKey(Problem problem) {
    switch (problem) {
        case Problem::None:
            return {};
        case Problem::NotANumber:
            return "chat_alert_text_deal_not_a_number";
        case Problem::Negative:
            return "chat_alert_text_deal_negative";
        case Problem::Zero:
            return "chat_alert_text_deal_zero";
        case Problem::TooSmall:
            return "chat_alert_text_deal_too_small";
        case Problem::TooLarge:
            return "chat_alert_text_deal_too_large";
    }
    return {};
}

// --- The screen -------------------------------------------------------------------------------

ChatViewController::ChatViewController() = default;
ChatViewController::~ChatViewController() = default;

void ChatViewController::viewDidLoad() {
    // Four cell kinds are registered, text and payment cells each on the sender's and on the other
    // side, and the reuse identifiers pick them in tableViewCellForRowAtIndexPath. The row height
    // set next is also the least height that messageHeight returns.
    tableView->registerCell(ChatCell::kReuseIdentifierMe, [] { return std::make_shared<ChatCell>(true); });
    tableView->registerCell(ChatCell::kReuseIdentifierOther,
                            [] { return std::make_shared<ChatCell>(false); });
    tableView->registerCell(PayChatCell::kReuseIdentifierMe,
                            [] { return std::make_shared<PayChatCell>(true); });
    tableView->registerCell(PayChatCell::kReuseIdentifierOther,
                            [] { return std::make_shared<PayChatCell>(false); });
    tableView->setRowHeight(ChatCell::kLayoutHeight);
    BaseMessageViewController::viewDidLoad();
    const auto self = sharedAs<ChatViewController>();

    // The formatter, with a medium date and a short time, is made only once; it formats payment
    // dates.
    if (!dateFormatter) {
        dateFormatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::Medium,
                                                         base::StyleDateFormatter::Style::Short);
    }
    setTitlesForAllStates(*buttonSend, FormatHelper::capitalizeString(base::localized("chat_button_send")));
    textFieldMessage->setPlaceholder(base::localized("chat_message_placeholder"));
    // The field's first keyboard is remembered so that a successful send can restore it after
    // composeDeal has switched to the decimal pad.
    _defaultKeyboardType = textFieldMessage->keyboardType();
    setScreenName(kScreenName);

    // The footer under the last message, with the deal buttons.
    _footer = ChatFooterView::make(tableView->bounds().width());
    // The footer's controls are copied into this screen's outlets so the rest of the code uses
    // them as if they came from the layout.
    labelLastMessageCreatedAt = _footer->labelLastMessageCreatedAt;
    buttonDealCompose = _footer->buttonDealCompose;
    buttonDealYes = _footer->buttonDealYes;
    buttonDealNo = _footer->buttonDealNo;
    setTitlesForAllStates(*buttonDealCompose,
                          FormatHelper::capitalizeString(base::localized("chat_button_deal_compose")));
    setTitlesForAllStates(*buttonDealYes,
                          FormatHelper::capitalizeString(base::localized("chat_button_deal_yes")));
    setTitlesForAllStates(*buttonDealNo,
                          FormatHelper::capitalizeString(base::localized("chat_button_deal_no")));
    tableView->setTableFooterView(_footer);

    // The pay button takes the send button's place while nothing is typed.
    buttonPay = std::make_shared<ui::Button>();
    buttonPay->setBackgroundColor(StyleHelper::colorGreen());
    buttonPay->layer().setCornerRadius(4);
    buttonPay->titleLabel().setFont(StyleHelper::fontBarButtonBold());
    buttonPay->setTitleColor(StyleHelper::colorDark(), ui::ControlState::Normal);
    buttonPay->setTitleColor(StyleHelper::colorDark().withAlpha(0.5), ui::ControlState::Highlighted);
    setTitlesForAllStates(*buttonPay, FormatHelper::capitalizeString(base::localized("chat_button_pay")));
    const double barWidth = viewTextFieldContainer->bounds().width();
    // 72 points wide, 6 from the bar's right edge and inset 8 at top and bottom: on a 320-point
    // bar x = 242. The flexible left margin keeps it pinned right when the bar resizes.
    buttonPay->setFrame({barWidth - 72 - 6, 8, 72, kInputBarHeight - 16});
    buttonPay->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    viewTextFieldContainer->addSubview(buttonPay);

    // The layout's wiring.
    buttonSend->addTarget(self, &ChatViewController::sendMessage, ui::ControlEvent::TouchUpInside);
    textFieldMessage->addTarget(self, &ChatViewController::didChangeMessageText,
                                ui::ControlEvent::EditingChanged);
    buttonDealCompose->addTarget(self, &ChatViewController::composeDeal, ui::ControlEvent::TouchUpInside);
    buttonDealYes->addTarget(self, &ChatViewController::acceptDeal, ui::ControlEvent::TouchUpInside);
    buttonDealNo->addTarget(self, &ChatViewController::declineDeal, ui::ControlEvent::TouchUpInside);
    buttonPay->addTarget(self, &ChatViewController::pay, ui::ControlEvent::TouchUpInside);

    barButtonDismiss = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
    barButtonDismiss->setTarget(self, &ChatViewController::dismiss);
    // The profile button starts with a placeholder; showProfilePicture replaces it and clear puts
    // it back. A tap runs the kShowPerson transition.
    barButtonShowProfile = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Profile_Placeholder.png"));
    connectSegue(*barButtonShowProfile, kShowPerson);
    navigationItem().setRightBarButtonItem(barButtonShowProfile);
    // This view is only the target ImageService loads the partner's picture into;
    // showProfilePicture then moves the picture onto the bar button.
    imageViewProfile =
        std::make_shared<ui::ImageView>(ui::Rect{0, 0, kProfilePictureSize, kProfilePictureSize});
}

void ChatViewController::viewWillAppear(bool animated) {
    BaseMessageViewController::viewWillAppear(animated);
    auto navigation = navigationController();
    // The close button is added only when this screen is its container's root, which is the case
    // when it is presented on its own.
    if (navigation && navigation->viewControllers().size() == 1) {
        navigationItem().setLeftBarButtonItem(barButtonDismiss);
    }
    refreshInputFieldsEnabledState();
    refreshButtonsHiddenState();
    redrawTable();
    // The list is loaded on first appearance, and again after returning from the pay screen, which
    // sets `_refreshListWhenAppearing`.
    if (!_messages || _refreshListWhenAppearing) {
        getMessages(false);
    }
    _refreshListWhenAppearing = false;
    if (!_userOther) {
        getOtherUser();
    }
}

void ChatViewController::viewDidAppear(bool animated) {
    BaseMessageViewController::viewDidAppear(animated);
    // A badge above 0 means unread messages, so the list is reloaded unless a load is already
    // running or a push has just triggered one.
    if (_messages && !_isRetrievingMessages && !_isHandlingPushMessage &&
        ui::Application::shared().applicationIconBadgeNumber() > 0) {
        getMessages(false);
    }
    // Runs on every appearance, so the alert about disabled pushes can show each time; the push
    // flag is cleared afterwards so the next appearance checks the badge again.
    handlePushRegistrationStuff();
    _isHandlingPushMessage = false;
}

void ChatViewController::viewWillDisappear(bool animated) {
    BaseMessageViewController::viewWillDisappear(animated);
    // The delegate gets the newest message (the list's front) only when this visit changed the
    // conversation and the list is not empty; a missing pid is passed as an empty string.
    if (_hasChangedConversation && _messages && !_messages->empty()) {
        if (auto d = delegate()) {
            d->didUpdateConversation(_userPid.value_or(""), _messages->front());
        }
    }
}

void ChatViewController::dismiss(ui::Object*) {
    textFieldMessage->resignFirstResponder();
    dismissViewControllerAnimated(true);
}

// --- Loading ----------------------------------------------------------------------------------

void ChatViewController::getMessages(bool animated) {
    // Without an API service nothing is requested and `_isRetrievingMessages` stays as it was.
    precondition(_userPid.has_value(), "self.userPid != nil");
    auto apiV2 = getApiV2();
    if (!apiV2) {
        return;
    }
    _isRetrievingMessages = true;
    // The weak reference lets the screen go while a request is pending; the pid is captured to
    // detect a change of partner before the answer arrives.
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    const std::string pid = *_userPid;
    _messagesRequest = apiV2->getConversationWithUser(
        pid, [weak, pid, animated](bool success, std::optional<std::vector<Message>> messages) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // The loading flag is cleared before the checks, so a failed or stale answer also ends
            // the loading state and leaves the list as it was.
            self->_isRetrievingMessages = false;
            // An answer about an earlier partner is no longer wanted.
            if (!success || self->_userPid != pid) {
                return;
            }
            // A successful answer without a list becomes an empty list.
            self->_messages = newestFirst(messages.value_or(std::vector<Message>{}));
            // Without the partner no row is drawn, so the table waits for getOtherUser, which
            // reloads it. The sound plays only for animated loads: pushes for this conversation
            // and sent deals or deal answers.
            if (self->_userOther) {
                self->reloadTable(animated);
                if (animated) {
                    SoundEffectHelper::sharedInstance().playMessageReceived();
                }
            }
            // After a successful load the unread inbox count is reset to 0.
            SessionStorage::setNumUnreadInbox(0);
        });
}

void ChatViewController::getOtherUser() {
    precondition(_userPid.has_value(), "self.userPid != nil");
    auto api = getApi();
    if (!api) {
        return;
    }
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    const std::string pid = *_userPid;
    _userRequest =
        api->getPerson(SessionStorage::getAuthKey(), pid,
                       [weak, pid](const ApiRequestStatus& status, std::optional<Person> person) {
                           auto self = weak.lock();
                           // Failures, a missing person and answers about an earlier partner are
                           // ignored.
                           if (!self || self->_userPid != pid || !status.isOK() || !person) {
                               return false;
                           }
                           self->_userOther = std::move(person);
                           // The title is the real name or username, or empty when the person has
                           // neither.
                           self->setTitle(self->_userOther->realNameOrUsername().value_or(""));
                           std::weak_ptr<ChatViewController> inner = self;
                           ImageService::loadResizedImage(
                               self->_userOther->profilePictureUrl(), self->imageViewProfile,
                               [inner](const ui::Image& image, const std::optional<platform::ImageError>&) {
                                   if (auto screen = inner.lock()) {
                                       screen->showProfilePicture(image);
                                   }
                               });
                           // The mirror of getMessages: the table is drawn here only when the list
                           // has already arrived.
                           if (self->_messages) {
                               self->reloadTable(false);
                           }
                           return false;
                       });
}

void ChatViewController::showProfilePicture(const ui::Image& image) {
    // An empty image leaves the placeholder in the bar.
    if (!image) {
        return;
    }
    barButtonShowProfile->setImage(roundedCorners(image, kProfileCornerRadius));
    // Once the rounded copy is in the bar, the loading view's image is cleared.
    imageViewProfile->setImage({});
}

// --- Rows -------------------------------------------------------------------------------------

std::string ChatViewController::buildMessageText(const Message& message) {
    // A plain message shows its text, or nothing. A deal shows "symbol amount currency face" with
    // single blanks and empty parts left empty. States are checked in the order timed out,
    // cancelled, accepted, declined; anything else, a missing deal included, shows as offered.
    if (!message.isDeal()) {
        return message.text().value_or("");
    }
    const std::optional<Deal>& deal = message.deal();
    const char* symbol = kSymbolOffered;
    const char* face = kFaceOffered;
    if (deal && deal->isTimedOut()) {
        symbol = kSymbolTimedOut;
        face = kFaceTimedOut;
    } else if (deal && deal->isCancelled()) {
        symbol = kSymbolCancelled;
        face = kFaceCancelled;
    } else if (deal && deal->isAccepted()) {
        symbol = kSymbolAccepted;
        face = kFaceAccepted;
    } else if (deal && deal->isDeclined()) {
        symbol = kSymbolDeclined;
        face = kFaceDeclined;
    }
    const std::string amount = deal && deal->amount() ? deal->amount()->toString() : std::string();
    const std::string currency =
        deal && deal->currency() ? deal->currency()->code().value_or("") : std::string();
    return std::string(symbol) + " " + amount + " " + currency + " " + face;
}

// `_messages` is newest first but the table shows the oldest at the top, so with 5 messages row 0
// reads index 4 and row 4 reads index 0. Without a list the count is 0 and every row fails the
// precondition.
int ChatViewController::getReverseIndexFromIndexPathRow(int row) const {
    const int count = _messages ? static_cast<int>(_messages->size()) : 0;
    precondition(row >= 0 && row < count, "row >= 0 && row < _messages.count");
    return count - 1 - row;
}

const Message& ChatViewController::messageAtRow(int row) const {
    return (*_messages)[static_cast<std::size_t>(getReverseIndexFromIndexPathRow(row))];
}

// False when no person is stored or the stored person has no pid.
bool ChatViewController::isMine(const Message& message) const {
    const std::optional<Person> me = SessionStorage::getPerson();
    return me && me->pid() && message.fromUserId() == me->pid();
}

// No rows until both the list and the partner are loaded, which keeps messageAtRow from reading an
// absent list.
int ChatViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) {
    return hasLoadedListAndUser() ? static_cast<int>(_messages->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> ChatViewController::dequeue(ui::TableView& table,
                                                               const std::string& identifier) {
    return table.dequeueReusableCellWithIdentifier(identifier);
}

std::shared_ptr<ui::TableViewCell> ChatViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    // Payment messages get payment cells and the rest get text cells; `mine` picks the side.
    const Message& message = messageAtRow(indexPath.row);
    const bool mine = isMine(message);
    const double scale = ui::Screen::mainScreen().scale();
    if (message.isPay()) {
        auto cell = std::dynamic_pointer_cast<PayChatCell>(
            dequeue(table, mine ? PayChatCell::kReuseIdentifierMe : PayChatCell::kReuseIdentifierOther));
        PaymentInfo info;
        const std::optional<Payment>& payment = message.pay();
        info.setAmount(payment ? payment->amount() : std::nullopt);
        cell->labelAmount->setText(info.amountFormatted());
        cell->labelCurrency->setText(payment && payment->currency() ? payment->currency()->code().value_or("")
                                                                    : std::string());
        cell->labelDate->setText(
            payment && payment->createdAt() ? dateFormatter->format(*payment->createdAt()) : std::string());
        cell->labelTitleStatus->setText(
            FormatHelper::capitalizeString(base::localized("chat_label_title_status_payment")));
        cell->labelTitleDate->setText(
            FormatHelper::capitalizeString(base::localized("chat_label_title_payment_sent_at")));
        cell->labelStatus->setText(base::localized("chat_text_status_payment_completed"));
        // The bubble is cached as a bitmap at the screen's scale so it stays sharp on high-density
        // screens.
        cell->viewBubbleRoot->layer().setShouldRasterize(true);
        cell->viewBubbleRoot->layer().setRasterizationScale(scale);
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<ChatCell>(
        dequeue(table, mine ? ChatCell::kReuseIdentifierMe : ChatCell::kReuseIdentifierOther));
    StyleHelper::setText(buildMessageText(message), kTextLineSpacing, *cell->textViewMessage);
    // The text view reports link taps to this screen's textViewShouldInteractWithURL.
    cell->textViewMessage->setDelegate(sharedAs<ChatViewController>());
    cell->textViewMessage->layer().setShouldRasterize(true);
    cell->textViewMessage->layer().setRasterizationScale(scale);
    cell->setNeedsLayout();
    return cell;
}

float ChatViewController::messageHeight(const Message& message) {
    const bool mine = isMine(message);
    // One off-screen sizing cell per side is dequeued once, sized to the table's width and default
    // row height, laid out, and then reused for every measurement of that side.
    auto& helper = mine ? _cellHeightHelperMe : _cellHeightHelperOther;
    if (!helper) {
        helper = std::dynamic_pointer_cast<ChatCell>(
            dequeue(*tableView, mine ? ChatCell::kReuseIdentifierMe : ChatCell::kReuseIdentifierOther));
        helper->setFrame({0, 0, tableView->bounds().width(), tableView->rowHeight()});
        helper->layoutIfNeeded();
    }
    ChatCell& cell = *helper;
    StyleHelper::setText(buildMessageText(message), kTextLineSpacing, *cell.textViewMessage);
    // The text's width is the cell's width less the bubble's start and end padding.
    const double available = cell.bounds().width() - cell.constraintPaddingAtStartOfBubble->constant() -
                             cell.constraintPaddingAtEndOfBubble->constant();
    const double needed = cell.textViewMessage->sizeThatFits({available, 0}).height;
    // Everything around the text (cell height minus text view height, rounded up) plus the text's
    // needed height, rounded up and never below the row height. Example: cell 60, text view 36,
    // text needs 50.2: 24 + 50.2 rounds to 75.
    const double height =
        std::ceil(std::ceil(cell.bounds().height() - cell.textViewMessage->bounds().height()) + needed);
    return static_cast<float>(std::max(height, tableView->rowHeight()));
}

std::optional<double> ChatViewController::tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                                           const ui::IndexPath& indexPath) {
    const Message& message = messageAtRow(indexPath.row);
    if (message.isPay()) {
        // Payment rows have a fixed height and are not measured.
        return kPayCellHeight;
    }
    return messageHeight(message);
}

bool ChatViewController::textViewShouldInteractWithURL(ui::TextView&, const std::string& url, ui::TextRange) {
    // The scheme is the text before the first colon, in lower case, so "TEL:123" counts. The colon
    // check keeps a bare "tel" without one from counting. Only phone links are tracked, and every
    // link is allowed to open.
    std::string scheme = url.substr(0, url.find(':'));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (url.find(':') != std::string::npos && scheme == "tel") {
        TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Call from link",
                                  std::string("Message"));
    }
    return true;
}

// --- Input state ------------------------------------------------------------------------------

const Message* ChatViewController::newestDealMessage() const {
    if (!_messages) {
        return nullptr;
    }
    // The list is newest first, so the first deal found is the newest deal.
    for (const Message& message : *_messages) {
        if (message.isDeal()) {
            return &message;
        }
    }
    return nullptr;
}

bool ChatViewController::canAcceptOrDeclineDeal() const {
    if (!hasLoadedListAndUser() || _isPostingMessage) {
        return false;
    }
    const Message* deal = newestDealMessage();
    // Accept and decline need the newest deal to be the partner's offer that is still open, and no
    // message being posted.
    return deal != nullptr && !isMine(*deal) && deal->deal() && deal->deal()->isOffered();
}

bool ChatViewController::canComposeDeal() const {
    if (!hasLoadedListAndUser() || _isPostingMessage) {
        return false;
    }
    const Message* deal = newestDealMessage();
    // A new offer is allowed unless the newest deal is this user's own offer that is still open;
    // with no deals at all it is allowed.
    return !(deal != nullptr && isMine(*deal) && deal->deal() && deal->deal()->isOffered());
}

void ChatViewController::refreshInputFieldsEnabledState() {
    // Send needs text other than spaces and tabs and no post in flight.
    buttonSend->setEnabled(!trimmedBlanks(textFieldMessage->text()).empty() && !_isPostingMessage);
    const bool answer = canAcceptOrDeclineDeal();
    buttonDealYes->setEnabled(answer);
    buttonDealNo->setEnabled(answer);
    buttonDealCompose->setEnabled(canComposeDeal());
}

void ChatViewController::refreshButtonsHiddenState() {
    // Where paying is offered the pay button shows while the field is empty and send shows
    // otherwise; the check is on the raw text, so blanks count as typed. Elsewhere send always
    // shows.
    if (PayHelper::isPayAvailableForMyRegion()) {
        const bool empty = textFieldMessage->text().empty();
        buttonPay->setHidden(!empty);
        buttonSend->setHidden(empty);
    } else {
        buttonPay->setHidden(true);
        buttonSend->setHidden(false);
    }
}

void ChatViewController::didChangeMessageText(ui::Object*) {
    refreshInputFieldsEnabledState();
    refreshButtonsHiddenState();
}

// --- Actions ----------------------------------------------------------------------------------

void ChatViewController::sendMessage(ui::Object*) {
    precondition(_userPid.has_value(), "self.userPid != nil");
    const std::string text = textFieldMessage->text();
    // A mistyped price is explained here; what was typed stays.
    if (auto offer = DealOffer::parse(text); offer && offer->problem != DealOffer::Problem::None) {
        auto alert = ui::AlertView::make(base::localized("chat_alert_title_deal_amount"),
                                         base::localized(DealOffer::problemTextKey(offer->problem)), {},
                                         base::localized("chat_alert_button_deal_amount_close"));
        alert->show();
        return;
    }
    auto apiV2 = getApiV2();
    // Without a service the method returns before any flag is set, so the buttons stay usable.
    if (!apiV2) {
        return;
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Message");
    // The posting flag disables send and the deal buttons until the answer arrives.
    _isPostingMessage = true;
    refreshInputFieldsEnabledState();
    refreshButtonsHiddenState();
    std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
    const std::string pid = *_userPid;
    // "OK" and "NO" from the buttons settle the other user's offer: its new
    // state shows only when the conversation is loaded again.
    const bool answersDeal = _isAnsweringDeal;
    // The flag is taken and cleared at once so a message typed later is not treated as a deal
    // answer.
    _isAnsweringDeal = false;
    // A message on its way is sent even when the screen goes.
    apiV2
        ->sendMessage(text, pid,
                      [weak, pid, answersDeal](bool success, std::optional<Message> message) {
                          auto self = weak.lock();
                          if (!self) {
                              return;
                          }
                          self->_isPostingMessage = false;
                          // On success for the same partner the field is emptied and the first
                          // keyboard restored; on failure the typed text stays.
                          if (success && message && self->_userPid == pid) {
                              self->textFieldMessage->setText("");
                              if (self->textFieldMessage->keyboardType() != self->_defaultKeyboardType) {
                                  self->textFieldMessage->setKeyboardType(self->_defaultKeyboardType);
                              }
                              if (message->isDeal() || answersDeal) {
                                  // A deal changes earlier offers too: the whole conversation.
                                  self->_hasChangedConversation = true;
                                  self->getMessages(true);
                              } else {
                                  // A plain message is put at the front of the list rather than
                                  // reloading the conversation.
                                  self->addMessageToList(*message);
                              }
                          }
                          // Runs after failures too, so the buttons come back once the post has
                          // ended.
                          self->refreshInputFieldsEnabledState();
                          self->refreshButtonsHiddenState();
                      })
        .detach();
}

void ChatViewController::addMessageToList(const Message& message) {
    if (!_messages) {
        // A first message may arrive before any list exists; it then starts one.
        _messages.emplace();
    }
    // The front is the newest end of the list.
    _messages->insert(_messages->begin(), message);
    _hasChangedConversation = true;
    reloadTable(true);
}

void ChatViewController::composeDeal(ui::Object*) {
    // Prefills the prefix so the typed amount makes the text a deal offer, and switches to the
    // decimal pad.
    textFieldMessage->setText(kDealPrefix);
    textFieldMessage->setKeyboardType(ui::KeyboardType::DecimalPad);
    // Giving up the focus and taking it back shows the new keyboard.
    textFieldMessage->resignFirstResponder();
    textFieldMessage->becomeFirstResponder();
    // The buttons are refreshed directly so they follow the new text.
    didChangeMessageText(nullptr);
}

void ChatViewController::acceptDeal(ui::Object*) {
    textFieldMessage->setText("OK");
    // The answer goes out as the plain message "OK", with the flag telling sendMessage to reload
    // the whole conversation afterwards.
    _isAnsweringDeal = true;
    sendMessage(nullptr);
}

void ChatViewController::declineDeal(ui::Object*) {
    textFieldMessage->setText("NO");
    _isAnsweringDeal = true;
    sendMessage(nullptr);
}

void ChatViewController::pay(ui::Object*) {
    // The segue runs only where paying is offered; elsewhere the pay button is hidden anyway.
    if (PayHelper::isPayAvailableForMyRegion()) {
        performSegueWithIdentifier(kShowPay, this);
    }
}

void ChatViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    const std::string& identifier = segue.identifier();
    auto destination = firstScreenOf(segue.destinationViewController());
    if (identifier == kShowPerson) {
        if (auto* screen = dynamic_cast<PersonViewControllerInputs*>(destination.get())) {
            // The person screen gets the partner's pid, or an empty string when there is none.
            screen->setPid(_userPid.value_or(""));
        }
    } else if (identifier == kShowPay) {
        // Payment info comes from the partner's profile when it is loaded; the currency is set
        // from PayHelper in either case.
        auto info = _userOther ? std::make_shared<PaymentInfo>(*_userOther) : std::make_shared<PaymentInfo>();
        info->setCurrency(PayHelper::getCurrency());
        payments::handOn(segue, info);
        // The conversation is loaded again when this screen reappears after the pay screen.
        _refreshListWhenAppearing = true;
    }
}

// --- Drawing ----------------------------------------------------------------------------------

void ChatViewController::redrawTable() {
    tableView->reloadData();
    // The footer shows the newest message's relative time, and nothing when there is no list, no
    // message or no date.
    if (_messages && !_messages->empty() && _messages->front().createdAt()) {
        labelLastMessageCreatedAt->setText(
            FormatHelper::formatRelativeTime(*_messages->front().createdAt(), false));
    } else {
        labelLastMessageCreatedAt->setText("");
    }
}

void ChatViewController::reloadTable(bool animated) {
    // Unlike a bare redraw, a reload also scrolls to the newest message and refreshes the enabled
    // state (but not which buttons are hidden).
    redrawTable();
    scrollToBottom(animated);
    refreshInputFieldsEnabledState();
}

void ChatViewController::scrollToBottom(bool animated) {
    // The footer follows the last row, so showing it shows the bottom. Layout comes first so that
    // the footer's frame already reflects new rows.
    if (_messages && !_messages->empty() && tableView->tableFooterView()) {
        tableView->layoutIfNeeded();
        tableView->scrollRectToVisible(tableView->tableFooterView()->frame(), animated);
    }
}

void ChatViewController::clear() {
    // Resets the screen to its empty state for a new partner; the pid is left to the caller.
    textFieldMessage->setText("");
    _messages.reset();
    _userOther.reset();
    setTitle("");
    barButtonShowProfile->setImage(ui::Image::named("BarIcon_Profile_Placeholder.png"));
    redrawTable();
    refreshInputFieldsEnabledState();
    refreshButtonsHiddenState();
}

// --- Pushes -----------------------------------------------------------------------------------

bool ChatViewController::didReceiveMessagePush(const std::string& userPid, bool didClickNotification,
                                               bool fromAlertView) {
    bool handled = false;
    // When the user opened the notification or its alert, the screen switches to that partner if
    // needed, clearing it and loading the profile, then loads the list. Otherwise only a push for
    // the current partner reloads it, with the sound. A push for anyone else is not handled and
    // returns false.
    if (didClickNotification || fromAlertView) {
        if (userPid != _userPid) {
            _userPid = userPid;
            clear();
            getOtherUser();
        }
        getMessages(false);
        _hasChangedConversation = true;
        handled = true;
    } else if (userPid == _userPid) {
        getMessages(true);
        _hasChangedConversation = true;
        handled = true;
    }
    // viewDidAppear reads this flag to skip its badge reload and clears it after.
    _isHandlingPushMessage = handled;
    return handled;
}

void ChatViewController::handlePushRegistrationStuff() {
    auto* app = AppDelegate::current();
    // Without an app delegate there is nothing to check.
    if (app == nullptr) {
        return;
    }
    if (app->isPushEnabled()) {
        app->registerForPushIfNecessary();
        return;
    }
    std::vector<std::string> others;
    // The settings button is offered only when the settings address can be opened.
    if (ui::Application::shared().canOpenURL(ui::kOpenSettingsURLString)) {
        others.push_back(base::localized("chat_alert_button_push_not_enabled_goto_settings"));
    }
    _pushAlert = ui::AlertView::make(
        base::localized("chat_alert_title_push_not_enabled"),
        base::localized("chat_alert_text_push_not_enabled"), sharedAs<ChatViewController>(),
        base::localized("chat_alert_button_push_not_enabled_close"), std::move(others));
    _pushAlert->show();
}

void ChatViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // Index 0 is the close button, so 1 is the settings button, which exists only when it was
    // added above.
    if (&alert == _pushAlert.get() && buttonIndex == 1) {
        ui::Application::shared().openURL(ui::kOpenSettingsURLString);
    }
}

}  // namespace ridenear::app
