/*
 * Runs the screen of one comment thread: a subject row on top, which is either a shoutout or a
 * driver's availability, with a map of the place, and the comments beneath it, newest at the
 * bottom. The subject and the comments come from two separate requests, and the table has rows
 * only once both have arrived. Posting, swiping to delete and pushes all feed the same `_comments`
 * vector and reload the table, which scrolls to the newest row. Every asynchronous answer captures
 * the thread pid it was asked for and checks it against `_threadPid`, because a push can switch
 * the screen to another thread meanwhile. `_threadReference` must be set before the screen
 * appears.
 */
#include "app/screens/shoutouts/CommentsViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/api/v1/ApiService.h"
#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/ButtonTitles.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/ImageViewLoader.h"
#include "app/helpers/ReferenceParser.h"
#include "app/helpers/SoundEffectHelper.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/session/SessionStorage.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/GestureRecognizer.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// Reuse identifiers for the two kinds of annotation view, so a driver marker is never handed back
// as a shoutout pin.
constexpr const char* kMapPinDriver = "MapPinDriver";
constexpr const char* kMapPinShout = "MapPinShout";
// What a row is measured at before its text is measured: high enough that
// no part of the layout is squeezed.
constexpr double kMeasuringHeight = 1000;

// True for an empty string too, since nothing is found there; only spaces and tabs count as blank,
// so a newline-only text is not blank.
bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

// Segues may land on a navigation controller; its root screen is what gets configured, and an
// empty stack gives null.
std::shared_ptr<ui::ViewController> firstScreenOf(const std::shared_ptr<ui::ViewController>& destination) {
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination)) {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    }
    return destination;
}

// The favourite marks of the other person take those of `person`.
void copyFavourite(std::optional<Person>& author, const Person& person) {
    // Nothing happens when the author is missing or has no pid, so two pid-less people are never
    // taken as the same.
    if (author && author->pid() && author->pid() == person.pid()) {
        author->setIsFavourited(person.isFavourited());
        author->setNumFavourited(person.numFavourited());
    }
}

// NaN marks an unknown coordinate in `Person`'s float fields.
bool isNumber(float value) {
    return !std::isnan(value);
}

}  // namespace

// Defaulted in the source file so the members' types only need to be complete here.
CommentsViewController::CommentsViewController() = default;
CommentsViewController::~CommentsViewController() = default;

// --- Rows -----------------------------------------------------------------------------------

int CommentsViewController::getNumComments() const {
    // Both halves must be loaded: with only the comments, or only the subject, the table shows no
    // rows at all.
    if (!_commentAtTop || !_comments) {
        return 0;
    }
    // One row more than there are comments, for the subject in row 0.
    return static_cast<int>(_comments->size()) + 1;
}

// Row 0 is the subject; the rest map in reverse because `_comments` is newest-first. With 3
// comments, row 1 reads index 2 (oldest) and row 3 reads index 0 (newest). The caller must keep
// row within 0..getNumComments()-1.
const Comment& CommentsViewController::getComment(int row) const {
    if (row == 0) {
        return *_commentAtTop;
    }
    return (*_comments)[_comments->size() - static_cast<std::size_t>(row)];
}

// Decides which API path and which layout the top row use; without a reference it is treated as a
// driver thread.
bool CommentsViewController::isShoutoutThread() const {
    return _threadReference && ReferenceParser::isReferenceForShoutout(*_threadReference);
}

// Null when the subject is not loaded or has no user; the pointer lives only as long as
// `_commentAtTop` is unchanged.
const Person* CommentsViewController::authorAtTop() const {
    return _commentAtTop && _commentAtTop->user() ? &*_commentAtTop->user() : nullptr;
}

bool CommentsViewController::isOwnerOfComment(const Comment& comment) const {
    // Any missing piece makes the comment not owned, so no delete button is offered for it.
    if (!SessionStorage::hasSession() || !comment.user() || !comment.user()->pid()) {
        return false;
    }
    const std::optional<Person> self = SessionStorage::getPerson();
    return self && self->pid() == comment.user()->pid();
}

// --- Loading ---------------------------------------------------------------------------------

void CommentsViewController::getCommentAtTop() {
    // Called from viewWillAppear and from a push switching threads; both set the pid and reference
    // first.
    precondition(_threadPid.has_value(), "_threadPid != nil");
    precondition(_threadReference.has_value(), "_threadReference != nil");
    // Callbacks hold a weak reference so a pending request does not keep a closed screen alive.
    std::weak_ptr<CommentsViewController> weak = sharedAs<CommentsViewController>();
    const std::string pid = *_threadPid;
    // A shoutout thread's subject is the shoutout itself; any other thread's subject is a person
    // and comes from the v1 API with the session's auth key.
    if (isShoutoutThread()) {
        auto apiV2 = getApiV2();
        if (!apiV2) {
            return;
        }
        // The request is kept in a member, which holds it for the screen's lifetime; the posts and
        // deletes below are detached instead.
        _subjectRequest =
            apiV2->getShoutout(pid, [weak, pid](bool success, std::optional<std::string> errorText,
                                                std::int32_t status, std::optional<Shoutout> shoutout) {
                auto self = weak.lock();
                // An answer for a thread the screen has switched away from is dropped; it still
                // returns true when the screen exists.
                if (!self || self->_threadPid != pid) {
                    // An answer about a thread the screen no longer shows.
                    return self != nullptr;
                }
                if (success && shoutout) {
                    // The shoutout is recast as a comment so row 0 can be filled by the same code
                    // as the answers.
                    Comment top;
                    top.setThreadPid(shoutout->pid());
                    top.setMessage(shoutout->description());
                    top.setCreatedAt(shoutout->createdAt());
                    top.setUser(shoutout->user());
                    self->_shoutoutAtTop = std::move(shoutout);
                    self->_commentAtTop = std::move(top);
                    self->reloadTable(false);
                    return true;
                }
                // 410 means the thread is gone: an alert is shown once and the input bar hides.
                if (status == 410) {
                    self->showAlertBoxGone(errorText.value_or(""));
                    return true;
                }
                return false;
            });
        return;
    }
    auto api = getApi();
    if (!api) {
        return;
    }
    // The person path has no 410 handling; on failure the top row stays empty and the table keeps
    // zero rows.
    _personRequest =
        api->getPerson(SessionStorage::getAuthKey(), pid,
                       [weak, pid](const ApiRequestStatus& status, std::optional<Person> person) {
                           auto self = weak.lock();
                           if (!self || self->_threadPid != pid) {
                               return self != nullptr;
                           }
                           if (status.isOK() && person) {
                               // A driver's availability message stands as the text of the subject
                               // row.
                               Comment top;
                               top.setThreadPid(person->pid());
                               top.setMessage(person->availabilityStatusMessage());
                               top.setUser(*person);
                               self->_personAtTop = std::move(person);
                               self->_commentAtTop = std::move(top);
                               self->reloadTable(false);
                           }
                           return false;
                       });
}

void CommentsViewController::getComments(bool animated) {
    auto apiV2 = getApiV2();
    if (!apiV2 || !_threadPid) {
        return;
    }
    // Read by viewDidAppear so it does not start a second fetch while this one runs; cleared only
    // by an answer for the current thread.
    _isRetrievingComments = true;
    std::weak_ptr<CommentsViewController> weak = sharedAs<CommentsViewController>();
    const std::string pid = *_threadPid;
    _commentsRequest = apiV2->getCommentsForThread(
        pid, [weak, pid, animated](bool success, std::optional<std::string> errorText, std::int32_t status,
                                   std::optional<std::vector<Comment>> comments) {
            auto self = weak.lock();
            if (!self) {
                return false;
            }
            // Stale answer: `_isRetrievingComments` is left for the current thread's own request
            // to clear.
            if (self->_threadPid != pid) {
                return true;
            }
            self->_isRetrievingComments = false;
            if (success) {
                // A successful answer without a list is taken as an empty thread.
                self->_comments = comments.value_or(std::vector<Comment>{});
                self->reloadTable(animated);
                // Only the push path of the same thread asks for animation, so the sound plays for
                // newly received comments and not on first load.
                if (animated) {
                    SoundEffectHelper::sharedInstance().playMessageReceived();
                }
                return true;
            }
            if (status == 410) {
                self->showAlertBoxGone(errorText.value_or(""));
                return true;
            }
            return false;
        });
}

// Every reload also scrolls to the newest row and re-decides the chat button, since both depend on
// what was just loaded.
void CommentsViewController::reloadTable(bool animated) {
    tableView->reloadData();
    scrollToBottom(animated);
    navigationItem().setRightBarButtonItem(shouldShowChatButton() ? barButtonChat : nullptr);
}

bool CommentsViewController::shouldShowChatButton() const {
    // The chat button needs a loaded thread and a signed-in user.
    if (!_commentAtTop || !_comments || !SessionStorage::hasSession()) {
        return false;
    }
    const Person* author = authorAtTop();
    const std::optional<Person> self = SessionStorage::getPerson();
    // Hidden when the subject is the user themself; if both pids are empty optionals they compare
    // equal and the button stays hidden too.
    return author != nullptr && self && author->pid() != self->pid();
}

void CommentsViewController::scrollToBottom(bool animated) {
    const int rows = getNumComments();
    // Only scrolls when the table already reports the same row count, so it never asks for a row
    // the table has not built yet.
    if (rows > 0 && tableView->numberOfRowsInSection(0) == rows) {
        // The last row is the newest comment; with only the subject, rows is 1 and row 0 is shown.
        tableView->scrollToRowAtIndexPath({0, rows - 1}, ui::TableViewScrollPosition::Top, animated);
    }
}

// --- Posting and the input bar -----------------------------------------------------------------

void CommentsViewController::addComment(ui::Object*) {
    // A signed-out user gets an alert instead of a post; the tap is tracked either way, labelled
    // by sign-in state and thread kind.
    const bool signedIn = SessionStorage::hasSession();
    if (signedIn) {
        postComment();
    } else {
        ui::AlertView::make(base::localized("comments_alert_needs_to_log_in_title"), std::nullopt, {},
                            base::localized("comments_alert_needs_to_log_in_button_close"))
            ->show();
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Communication, signedIn ? "Comment" : "Try comment",
                              std::string(isShoutoutThread() ? "Shoutout" : "User"));
}

void CommentsViewController::postComment() {
    auto apiV2 = getApiV2();
    // `_isPostingComment` blocks a second post while one is under way; the send button is also
    // disabled through refreshInputFieldsEnabledState.
    if (!apiV2 || !_threadPid || _isPostingComment) {
        return;
    }
    // The text is read before the request; the field is cleared only after success.
    const std::string text = textFieldMessage->text();
    _isPostingComment = true;
    refreshInputFieldsEnabledState();
    std::weak_ptr<CommentsViewController> weak = sharedAs<CommentsViewController>();
    const std::string pid = *_threadPid;
    // The post runs to its end even when the user leaves meanwhile: the
    // comment is made all the same, and the list keeps its count right.
    std::weak_ptr<CommentsViewControllerDelegate> listener = _delegate;
    // Detached: no member holds the request, so it completes even after the screen is gone.
    apiV2
        ->createCommentForThread(pid, text,
                                 [weak, listener, pid](bool success, std::optional<Comment> comment) {
                                     auto self = weak.lock();
                                     // With the screen gone, only the list is told, using the
                                     // thread from the answer or else the one posted to.
                                     if (!self) {
                                         auto delegate = listener.lock();
                                         if (success && comment && delegate) {
                                             delegate->didAddComment(comment->threadPid().value_or(pid));
                                         }
                                         return;
                                     }
                                     self->_isPostingComment = false;
                                     if (success && comment) {
                                         // The field is emptied only on success, so a failed post
                                         // keeps the text for retrying.
                                         self->textFieldMessage->setText("");
                                         // Fills in what the server left out so the new row shows
                                         // the poster and belongs to a thread.
                                         if (!comment->user()) {
                                             comment->setUser(SessionStorage::getPerson());
                                         }
                                         if (!comment->threadPid()) {
                                             comment->setThreadPid(pid);
                                         }
                                         // If a push moved the screen to another thread meanwhile,
                                         // the comment is not inserted here; the list is still
                                         // told of it.
                                         if (self->_threadPid == pid) {
                                             self->addCommentToList(std::move(*comment));
                                         } else if (auto delegate = self->delegate()) {
                                             delegate->didAddComment(comment->threadPid().value_or(pid));
                                         }
                                     }
                                     // After a failure the typed text stays for another try.
                                     self->refreshInputFieldsEnabledState();
                                 })
        .detach();
}

void CommentsViewController::addCommentToList(Comment comment) {
    // Read before the comment is moved into the vector; falls back to the screen's thread, then to
    // an empty string.
    const std::string threadPid = comment.threadPid().value_or(_threadPid.value_or(""));
    // `_comments` may still be unloaded when a post finishes first; an empty list is made so the
    // insert has a target.
    if (!_comments) {
        _comments.emplace();
    }
    // Inserted at the front because the vector is newest-first, which puts it on the last row;
    // reloadTable(true) then scrolls there animated.
    _comments->insert(_comments->begin(), std::move(comment));
    if (auto delegate = this->delegate()) {
        delegate->didAddComment(threadPid);
    }
    reloadTable(true);
}

void CommentsViewController::didChangeCommentText(ui::Object*) {
    refreshInputFieldsEnabledState();
}

// Send is enabled only for non-blank text with no post running.
void CommentsViewController::refreshInputFieldsEnabledState() {
    buttonSend->setEnabled(!isBlank(textFieldMessage->text()) && !_isPostingComment);
    // The input bar is hidden once the thread is reported gone; the layout is redone only when
    // visibility actually changes.
    if (viewTextFieldContainer->isHidden() != _hasAlertedAboutThreadGone) {
        viewTextFieldContainer->setHidden(_hasAlertedAboutThreadGone);
        view()->setNeedsLayout();
    }
}

void CommentsViewController::showAlertBoxGone(const std::string& text) {
    // Both the subject and comments requests can answer 410; this guard shows the alert only once
    // per thread until clear() resets it.
    if (_hasAlertedAboutThreadGone) {
        return;
    }
    _hasAlertedAboutThreadGone = true;
    ui::AlertView::make(text, std::nullopt, {}, base::localized("generic_alert_button_close"))->show();
    refreshInputFieldsEnabledState();
    // Dismisses the keyboard, since the input it belonged to is now hidden.
    view()->endEditing(true);
}

// Empties the screen before switching threads; the comments become an empty list rather than
// unloaded, so getNumComments stays 0 until the new subject arrives.
void CommentsViewController::clear() {
    _commentAtTop.reset();
    _personAtTop.reset();
    _shoutoutAtTop.reset();
    _hasAlertedAboutThreadGone = false;
    textFieldMessage->setText("");
    _comments.emplace();
    navigationItem().setRightBarButtonItem(nullptr);
    tableView->reloadData();
}

// Ends editing first so the keyboard goes down with the screen.
void CommentsViewController::close(ui::Object*) {
    view()->endEditing(true);
    dismissViewControllerAnimated(true);
}

// --- Pushes and profiles ------------------------------------------------------------------------

bool CommentsViewController::didReceiveCommentsPush(const std::string& threadReference,
                                                    bool didClickNotification, bool fromAlertView) {
    // Returns whether this screen took the push; the caller gets false only for another thread's
    // push that the user did not tap.
    const std::optional<std::string> pid = ReferenceParser::parsePidFromReference(threadReference);
    // The screen must already show a thread, since the push is compared against it.
    precondition(_threadPid.has_value(), "_threadPid != nil");
    const bool sameThread = pid == _threadPid;
    // A tapped notification, or a push accepted from an alert, moves the screen to that thread if
    // needed and reloads quietly.
    if (didClickNotification || fromAlertView) {
        if (!sameThread) {
            _threadPid = pid;
            _threadReference = threadReference;
            clear();
            refreshInputFieldsEnabledState();
            getCommentAtTop();
        }
        getComments(false);
    } else if (!sameThread) {
        _isHandlingPush = false;
        return false;
    } else {
        // A new comment in the thread on screen: reload with animation and sound.
        getComments(true);
    }
    if (auto delegate = this->delegate()) {
        delegate->didReceiveComment(pid.value_or(""));
    }
    // Makes the next viewDidAppear skip its badge-triggered fetch, since this push already
    // fetched.
    _isHandlingPush = true;
    return true;
}

void CommentsViewController::didLogOut() {
    if (auto delegate = personDelegate()) {
        delegate->didLogOut();
    }
}

// Favourite changes from a profile opened from this screen are copied into every loaded comment by
// that person, then passed on to this screen's own person delegate.
void CommentsViewController::didFavouriteUser(const Person& person) {
    if (_commentAtTop) {
        // `user()` yields the person by value, so it is copied out, changed and set back.
        std::optional<Person> author = _commentAtTop->user();
        copyFavourite(author, person);
        _commentAtTop->setUser(std::move(author));
    }
    if (_comments) {
        for (Comment& comment : *_comments) {
            std::optional<Person> author = comment.user();
            copyFavourite(author, person);
            comment.setUser(std::move(author));
        }
    }
    if (auto delegate = personDelegate()) {
        delegate->didFavouriteUser(person);
    }
}

// Same copying as didFavouriteUser, since copyFavourite takes both the flag and the count from the
// person given.
void CommentsViewController::didUnfavouriteUser(const Person& person) {
    if (_commentAtTop) {
        std::optional<Person> author = _commentAtTop->user();
        copyFavourite(author, person);
        _commentAtTop->setUser(std::move(author));
    }
    if (_comments) {
        for (Comment& comment : *_comments) {
            std::optional<Person> author = comment.user();
            copyFavourite(author, person);
            comment.setUser(std::move(author));
        }
    }
    if (auto delegate = personDelegate()) {
        delegate->didUnfavouriteUser(person);
    }
}

// --- Deleting, links --------------------------------------------------------------------------

void CommentsViewController::swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(
    ui::SwipeableTableViewCell& cell, int) {
    auto indexPath = tableView->indexPathForCell(cell);
    // Row 0, the subject, cannot be deleted; rows past the loaded data are ignored.
    if (!indexPath || indexPath->row < 1 || indexPath->row >= getNumComments()) {
        return;
    }
    // Same reverse mapping as getComment: row r is index size - r.
    const std::size_t index = _comments->size() - static_cast<std::size_t>(indexPath->row);
    // Copied because the element is erased from the vector before the request uses its pid.
    const Comment comment = (*_comments)[index];
    // Without a pid the server cannot be asked, so the row stays.
    if (!comment.pid()) {
        return;
    }
    // The row goes away at once, before the server answers.
    _comments->erase(_comments->begin() + static_cast<std::ptrdiff_t>(index));
    tableView->deleteRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::Left);
    if (auto apiV2 = getApiV2()) {
        std::weak_ptr<CommentsViewController> weak = sharedAs<CommentsViewController>();
        // As a post, a delete runs to its end and the list hears of it.
        std::weak_ptr<CommentsViewControllerDelegate> listener = _delegate;
        const std::string threadPid = _threadPid.value_or("");
        // Detached like a post, so the delete completes and the list is told even if the screen
        // closes.
        apiV2
            ->deleteComment(*comment.pid(),
                            [weak, listener, threadPid](bool success) {
                                auto self = weak.lock();
                                if (success) {
                                    if (auto delegate = listener.lock()) {
                                        delegate->didDeleteComment(threadPid);
                                    }
                                } else if (self && self->_threadPid == threadPid) {
                                    // The comment is still there: the list comes again with it.
                                    self->getComments(false);
                                }
                            })
            .detach();
    }
    // Tracked whether or not a v2 service was available.
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Delete comment");
}

bool CommentsViewController::textViewShouldInteractWithURL(ui::TextView&, const std::string& url,
                                                           ui::TextRange) {
    // The scheme is whatever precedes the first colon, lowercased, so "TEL:123" counts as a phone
    // link; with no colon there is no scheme.
    const auto colon = url.find(':');
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (colon != std::string::npos && scheme == "tel") {
        TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Call from link",
                                  std::string("Comment"));
    }
    // Always true, so links and numbers keep their default action; this only tracks calls.
    return true;
}

// --- The map ----------------------------------------------------------------------------------

std::optional<ui::Coordinate> CommentsViewController::getCoordinate() const {
    // A shoutout gives doubles and has no realtime position; NaN in either means no map pin.
    if (_shoutoutAtTop) {
        const double lat = _shoutoutAtTop->locationLat();
        const double lon = _shoutoutAtTop->locationLon();
        if (std::isnan(lat) || std::isnan(lon)) {
            return std::nullopt;
        }
        return ui::Coordinate{lat, lon};
    }
    if (_personAtTop) {
        float lat = _personAtTop->locationLat();
        float lon = _personAtTop->locationLon();
        // A driver's realtime position wins over the stored one, but only when both of its parts
        // are known.
        if (isNumber(_personAtTop->realtimeLocationLat()) && isNumber(_personAtTop->realtimeLocationLon())) {
            lat = _personAtTop->realtimeLocationLat();
            lon = _personAtTop->realtimeLocationLon();
        }
        // Floats are widened to double only after checking, so a NaN never reaches the map.
        if (!isNumber(lat) || !isNumber(lon)) {
            return std::nullopt;
        }
        return ui::Coordinate{static_cast<double>(lat), static_cast<double>(lon)};
    }
    return std::nullopt;
}

// Called each time the top row is filled; the map's delegate is this screen so
// mapViewViewForAnnotation styles the pin.
void CommentsViewController::showMap(CommentCell& cell) {
    ui::MapView& map = *cell.mapView;
    map.setDelegate(sharedAs<CommentsViewController>());
    const std::optional<ui::Coordinate> coordinate = getCoordinate();
    // When the map is already centred on the place, annotations and region are left alone; after
    // setVisibleMapRect the centre may differ, so that case redraws.
    if (!coordinate || map.centerCoordinate() == *coordinate) {
        return;
    }
    // One pin only: earlier annotations on a reused map are removed first.
    map.removeAnnotations(map.annotations());
    map.addAnnotation(std::make_shared<MapAnnotation>(std::nullopt, *coordinate));
    // Without a location manager or a known own position, the map just centres on the place.
    std::optional<platform::Location> own = _locationManager ? _locationManager->location() : std::nullopt;
    if (own) {
        map.updateUserLocation(ui::Coordinate{own->coordinate.latitude, own->coordinate.longitude},
                               own->horizontalAccuracy);
        // The smallest area that holds both the place and the user; at
        // least a few streets around them when they are close together
        // (the same spot would otherwise be shown metres wide).
        const ui::MapPoint a = ui::mapPointForCoordinate(*coordinate);
        const ui::MapPoint b =
            ui::mapPointForCoordinate({own->coordinate.latitude, own->coordinate.longitude});
        // Bounding box of the two map points; both points at the same spot give a box of zero
        // width and height.
        ui::MapRect rect{
            {std::min(a.x, b.x), std::min(a.y, b.y)}, std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
        const ui::MapRect least = ui::mapRectForRegion(
            ui::regionMakeWithDistance({(coordinate->latitude + own->coordinate.latitude) / 2,
                                        (coordinate->longitude + own->coordinate.longitude) / 2},
                                       kMapLeastMetres, kMapLeastMetres));
        // The minimum area replaces the box only when it is smaller in both directions; e.g. place
        // and user 50 m apart, well under kMapLeastMetres, get the minimum square around their
        // midpoint.
        if (rect.width < least.width && rect.height < least.height) {
            rect = least;
        }
        // kMapInset on every side keeps both points off the map's edges.
        map.setVisibleMapRect(rect, {kMapInset, kMapInset, kMapInset, kMapInset}, false);
    } else {
        map.setRegion(ui::regionMakeWithDistance(*coordinate, kMapRegionMetres, kMapRegionMetres), false);
    }
}

std::shared_ptr<ui::AnnotationView> CommentsViewController::mapViewViewForAnnotation(
    ui::MapView& map, const std::shared_ptr<ui::Annotation>& annotation) {
    // Null leaves the system's own view for the user's position.
    if (std::dynamic_pointer_cast<ui::UserLocation>(annotation)) {
        return nullptr;
    }
    // Drivers get a custom marker image, set again even on reused views; shoutouts get a red pin.
    if (!isShoutoutThread()) {
        auto view = map.dequeueReusableAnnotationViewWithIdentifier(kMapPinDriver);
        if (view) {
            view->setAnnotation(annotation);
        } else {
            view = std::make_shared<ui::AnnotationView>(annotation, kMapPinDriver);
        }
        const ui::Image marker = ui::Image::named("Marker_Driver.png");
        view->setImage(marker);
        // The marker's tip is on the place.
        view->setCenterOffset({0, -marker.size().height / 2});
        return view;
    }
    auto view = map.dequeueReusableAnnotationViewWithIdentifier(kMapPinShout);
    // A reused shoutout pin already carries the red colour from when it was made.
    if (view) {
        view->setAnnotation(annotation);
        return view;
    }
    auto pin = std::make_shared<ui::PinAnnotationView>(annotation, kMapPinShout);
    pin->setPinColor(ui::PinColor::Red);
    return pin;
}

void CommentsViewController::didClickMap(ui::Object*) {
    // The text asks about directions for a shoutout and just the place for a driver; this screen
    // is the delegate that hears the answer.
    auto alert = ui::AlertView::make(base::localized(isShoutoutThread() ? "comments_alert_show_map_directions"
                                                                        : "comments_alert_show_map"),
                                     std::nullopt, sharedAs<CommentsViewController>(),
                                     base::localized("comments_alert_show_map_button_no"),
                                     {base::localized("comments_alert_show_map_button_yes")});
    // The tag lets alertViewClickedButtonAtIndex ignore other alerts that use this screen as
    // delegate.
    alert->setTag(kAlertTagShowMap);
    alert->show();
}

void CommentsViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) {
    // Only the first button after the "no" button, index 1, opens the maps app.
    if (alert.tag() != kAlertTagShowMap || buttonIndex != 1) {
        return;
    }
    const bool shoutout = isShoutoutThread();
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Show map",
                              std::string(shoutout ? "Shoutout" : "Driver"));
    const std::optional<ui::Coordinate> coordinate = getCoordinate();
    if (!coordinate) {
        return;
    }
    const Person* author = authorAtTop();
    // The place is labelled with the subject's name, or left unnamed.
    ui::MapItem item{*coordinate,
                     author != nullptr ? author->realNameOrUsername().value_or("") : std::string()};
    ui::MapLaunchOptions options;
    // A shoutout opens with driving directions to it; a driver's place is shown in an area
    // kMapsAppSpanMetres across.
    if (shoutout) {
        options.drivingDirections = true;
    } else {
        options.span = ui::regionMakeWithDistance(*coordinate, kMapsAppSpanMetres, kMapsAppSpanMetres).span;
    }
    ui::openMapsWithItems({item}, options);
}

// --- Cells ------------------------------------------------------------------------------------

void CommentsViewController::setCellPaddingBackground(CommentCell& cell, bool isTopmostCell) const {
    // The tag records which padding the cell already has, so a reused cell is not padded twice.
    const int tag = isTopmostCell ? kPaddedTopCellTag : kPaddedAnswerCellTag;
    if (cell.tag() == tag) {
        return;
    }
    // The padding takes the table's background, with a gray default when the table has none.
    const ui::Color padding = tableView->backgroundColor().value_or(StyleHelper::colorGray());
    if (isTopmostCell) {
        // The top cell gets one more padding value than the answers, 3.0.
        ViewHelper::addCellPadding(cell, ui::Color::whiteColor(), StyleHelper::colorDarkGray(), padding, 7.0,
                                   1.5, 7.0, 3.0);
    } else {
        ViewHelper::addCellPadding(cell, ui::Color::whiteColor(), StyleHelper::colorDarkGray(), padding, 7.0,
                                   1.5, 7.0);
    }
    cell.setTag(tag);
}

std::shared_ptr<ui::TableViewCell> CommentsViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    const bool top = indexPath.row == 0;
    // Row 0 gets the layout with map and counters; the cast assumes viewDidLoad registered both
    // identifiers with CommentCell.
    auto cell = std::dynamic_pointer_cast<CommentCell>(table.dequeueReusableCellWithIdentifierForIndexPath(
        top ? CommentCell::kReuseIdentifierTop : CommentCell::kReuseIdentifierAnswers, indexPath));
    const Comment& comment = getComment(indexPath.row);
    const auto self = sharedAs<CommentsViewController>();
    // The cell is sized to the measured row height before layout, so its subviews are laid out at
    // their final size.
    const double height = tableViewHeightForRowAtIndexPath(table, indexPath).value_or(table.rowHeight());
    cell->setFrame({0, 0, table.bounds().width(), height});
    // A fresh top cell has no padding tag yet; the tag set just below stops the map tap being
    // added again on reuse.
    if (top && cell->tag() != kPaddedTopCellTag) {
        cell->tapMap->addTarget(self, &CommentsViewController::didClickMap);
    }
    setCellPaddingBackground(*cell, top);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();

    cell->setScrollAreaBackgroundColor(table.backgroundColor());
    cell->setDelegate(self);
    // The delete button is offered only on one's own answers that have a pid, matching what the
    // delete handler accepts.
    if (!top && comment.pid() && isOwnerOfComment(comment)) {
        auto button = std::make_shared<ui::Button>();
        button->setBackgroundColor(table.backgroundColor());
        button->setImage(ui::Image::named("Shoutout_ButtonDelete.png"), ui::ControlState::Normal);
        cell->setRightUtilityButtons({button});
    } else {
        cell->setRightUtilityButtons({});
    }
    const Person* author = comment.user() ? &*comment.user() : nullptr;
    cell->labelName->setText(author != nullptr ? author->realNameOrUsername().value_or("") : "");
    StyleHelper::setText(comment.message().value_or(""), top ? kTopLineSpacing : kAnswerLineSpacing,
                         *cell->textViewComment);
    cell->textViewComment->setDelegate(self);
    ViewHelper::setRoundCorners(*cell->imageViewProfile);
    // A reused cell may still be loading an earlier author's picture; the load is cancelled and
    // the image cleared before the new one starts.
    ImageViewLoader::cancelImageLoad(*cell->imageViewProfile);
    cell->imageViewProfile->setImage({});
    ImageService::loadResizedImage(author != nullptr ? author->profilePictureUrl() : std::nullopt,
                                   cell->imageViewProfile);
    // The whole cell is drawn as one bitmap; the rasterization scale follows the screen so it
    // stays sharp on dense displays.
    cell->layer().setShouldRasterize(true);
    cell->layer().setRasterizationScale(ui::Screen::mainScreen().scale());

    // Answers only need their own time; the rest below is for the subject row.
    if (!top) {
        cell->labelTime->setText(comment.createdAt() ? _timeFormatter->format(*comment.createdAt()) : "");
        return cell;
    }
    if (isShoutoutThread()) {
        // In a shoutout thread, the subject comment is only made together with `_shoutoutAtTop`.
        precondition(_shoutoutAtTop.has_value(), "_shoutoutAtTop != nil");
        cell->labelTime->setText(
            _shoutoutAtTop->createdAt() ? _timeFormatter->format(*_shoutoutAtTop->createdAt()) : "");
        cell->imageViewTriangle->setImage(ui::Image::named("Corner_shoutout.png"));
    } else {
        // A driver's row shows until when they are available, or nothing when that is unknown.
        const std::optional<base::WallTime>& until =
            _personAtTop ? _personAtTop->timeAvailableTo() : std::nullopt;
        cell->labelTime->setText(
            until ? base::fillPlaceholders(base::localized("comments_cell_label_available_to"),
                                           {_timeFormatter->format(*until)})
                  : "");
        cell->imageViewTriangle->setImage(ui::Image::named("Corner_driving.png"));
    }
    const bool favourited = author != nullptr && author->isFavourited();
    // Counters show zero when the subject has no author.
    cell->labelNumFavourited->setText(std::to_string(author != nullptr ? author->numFavourited() : 0));
    cell->imageViewNumFavourited->setImage(
        ui::Image::named(favourited ? "FavouritedList_yes.png" : "FavouritedList_no.png"));
    showMap(*cell);
    return cell;
}

// One off-screen cell per layout kind, made once and reused for every height measurement.
std::shared_ptr<CommentCell> CommentsViewController::measuringCell(ui::TableView& table, bool top) {
    std::shared_ptr<CommentCell>& helper = top ? _cellHeightHelperTop : _cellHeightHelperAnswers;
    if (!helper) {
        helper = std::dynamic_pointer_cast<CommentCell>(table.dequeueReusableCellWithIdentifier(
            top ? CommentCell::kReuseIdentifierTop : CommentCell::kReuseIdentifierAnswers));
    }
    // Layout is redone only when the table's width changes, since the height is fixed at
    // kMeasuringHeight.
    const ui::Rect frame{0, 0, table.bounds().width(), kMeasuringHeight};
    if (helper->frame() != frame) {
        helper->setFrame(frame);
        helper->setNeedsLayout();
        helper->layoutIfNeeded();
    }
    return helper;
}

std::optional<double> CommentsViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    const bool top = indexPath.row == 0;
    auto cell = measuringCell(table, top);
    // Only the text differs between rows of one kind, so only the text is set before measuring.
    StyleHelper::setText(getComment(indexPath.row).message().value_or(""),
                         top ? kTopLineSpacing : kAnswerLineSpacing, *cell->textViewComment);
    double height = ViewHelper::calculateHeightOf(*cell, *cell->textViewComment);
    // A subject with no answers fills the table, less 15: a 600-high table whose text needs 300
    // gets a 585 row.
    if (top && getNumComments() == 1) {
        height = std::max(height, table.bounds().height() - 15);
    }
    return height;
}

void CommentsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& table,
                                                              const ui::IndexPath& indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    // Kept for prepareForSegue, which shows the profile of that row's author; the subject row
    // counts too.
    _rowToShowPersonFor = indexPath.row;
    performSegueWithIdentifier(kShowPerson, this);
}

// --- Screen -----------------------------------------------------------------------------------

bool CommentsViewController::isPresentedModally() const {
    // Inside a navigation controller, the screen counts as modal only when that controller was
    // presented and this screen is its root.
    auto navigation = navigationController();
    if (navigation) {
        return navigation->presentingViewController() != nullptr && !navigation->viewControllers().empty() &&
               navigation->viewControllers().front().get() == this;
    }
    return presentingViewController() != nullptr;
}

void CommentsViewController::viewDidLoad() {
    // Both cell kinds are registered before the base class loads, so they are ready when the table
    // is first used.
    tableView->registerCell(CommentCell::kReuseIdentifierTop,
                            [] { return std::make_shared<CommentCell>(true); });
    tableView->registerCell(CommentCell::kReuseIdentifierAnswers,
                            [] { return std::make_shared<CommentCell>(false); });
    BaseMessageViewController::viewDidLoad();
    const auto self = sharedAs<CommentsViewController>();
    // Time only, short style, used for comment times and availability.
    if (!_timeFormatter) {
        _timeFormatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::None,
                                                          base::StyleDateFormatter::Style::Short);
    }
    setTitle(base::localized("comments_title"));
    setTitlesForAllStates(*buttonSend,
                          FormatHelper::capitalizeString(base::localized("comments_button_send")));
    textFieldMessage->setPlaceholder(base::localized("comments_content_placeholder"));
    setScreenName(kScreenName);

    // The layout's wiring.
    buttonSend->addTarget(self, &CommentsViewController::addComment, ui::ControlEvent::TouchUpInside);
    textFieldMessage->addTarget(self, &CommentsViewController::didChangeCommentText,
                                ui::ControlEvent::EditingChanged);
    barButtonClose = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Close.png"));
    barButtonClose->setTarget(self, &CommentsViewController::close);
    barButtonChat = ui::BarButtonItem::withImage(ui::Image::named("BarIcon_Chat.png"));
    connectSegue(*barButtonChat, kShowChat);

    // Used by showMap to frame the place together with the user's position.
    _locationManager = platform::location().makeLocationManager();
}

void CommentsViewController::viewWillAppear(bool animated) {
    BaseMessageViewController::viewWillAppear(animated);
    // A modal screen has no back button, so the close button takes its place.
    if (isPresentedModally()) {
        navigationItem().setLeftBarButtonItem(barButtonClose);
    }
    precondition(_threadReference.has_value(), "self.threadReference != nil");
    if (!_threadPid) {
        // The pid is derived from the reference only once; a push may later set both.
        _threadPid = ReferenceParser::parsePidFromReference(*_threadReference);
    }
    refreshInputFieldsEnabledState();
    tableView->reloadData();
    // Each half is fetched only if missing, and not at all once the thread is known to be gone.
    if (!_comments && !_hasAlertedAboutThreadGone) {
        getComments(false);
    }
    if (!_commentAtTop && !_hasAlertedAboutThreadGone) {
        getCommentAtTop();
    }
}

void CommentsViewController::viewDidAppear(bool animated) {
    BaseMessageViewController::viewDidAppear(animated);
    // An app badge means pushes may have arrived unseen; a refresh is skipped when a fetch is
    // running or a push was just handled.
    if (_comments && !_isRetrievingComments && !_isHandlingPush &&
        ui::Application::shared().applicationIconBadgeNumber() > 0) {
        // A push may have come while the app was away.
        getComments(false);
    }
    // The push flag counts for one appearance only.
    _isHandlingPush = false;
}

void CommentsViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    const std::string& identifier = segue.identifier();
    auto destination = firstScreenOf(segue.destinationViewController());
    if (identifier == kShowPerson) {
        // The stored row is checked against the current count, since the list may have shrunk
        // since the tap.
        if (!_rowToShowPersonFor || *_rowToShowPersonFor >= getNumComments()) {
            return;
        }
        const Comment& comment = getComment(*_rowToShowPersonFor);
        const std::optional<Person>& author = comment.user();
        if (auto* screen = dynamic_cast<PersonViewControllerInputs*>(destination.get())) {
            // This screen becomes the profile's delegate so favourite changes come back through
            // didFavouriteUser and didUnfavouriteUser.
            screen->setDelegate(sharedAs<CommentsViewController>());
            screen->setPid(author ? author->pid().value_or("") : "");
        }
        if (destination && author) {
            destination->setTitle(author->username().value_or(""));
        }
    } else if (identifier == kShowChat) {
        // The chat button is only shown with a loaded subject, so its segue relies on one.
        precondition(_commentAtTop.has_value(), "_commentAtTop != nil");
        const Person* author = authorAtTop();
        if (auto* screen = dynamic_cast<ChatViewControllerInputs*>(destination.get())) {
            screen->setUserPid(author != nullptr ? author->pid().value_or("") : "");
        }
        if (destination && author != nullptr) {
            destination->setTitle(author->realNameOrUsername().value_or(""));
        }
    }
}

}  // namespace ridenear::app
