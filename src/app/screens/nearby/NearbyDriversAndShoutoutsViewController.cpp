/*
 * The concrete nearby screen fetches drivers and shoutouts, takes the newest answer into the base
 * list, draws person, shoutout and ad rows, and opens the comments and profile screens. Each fetch
 * is a PendingDataRequest kept in a KnockoutQueue until it answers through didFinishDataRequest.
 * Row heights are measured with hidden helper cells, except for ads, whose heights are recorded in
 * _dictionaryAdHeights once their pictures load. Favourite and comment counts are patched in place
 * when other screens report changes. Actions store the row or thread reference in a member before
 * performing a segue, and prepareForSegue reads it back.
 */
#include "app/screens/nearby/NearbyDriversAndShoutoutsViewController.h"

#include <algorithm>

#include "app/api/v2/ApiV2Service.h"
#include "app/helpers/FormatHelper.h"
#include "app/helpers/ImageService.h"
#include "app/helpers/ImageViewLoader.h"
#include "app/helpers/ReferenceParser.h"
#include "app/helpers/StyleHelper.h"
#include "app/helpers/TrackerHelper.h"
#include "app/helpers/ViewHelper.h"
#include "app/screens/nearby/Precondition.h"
#include "app/screens/nearby/RootViewController.h"
#include "app/session/SessionStorage.h"
#include "base/Localization.h"
#include "platform/Services.h"
#include "ui/Application.h"
#include "ui/Containers.h"
#include "ui/Storyboard.h"

namespace ridenear::app {

namespace {

// The screen a transition leads to, or the first screen of the navigation
// container it leads to.
std::shared_ptr<ui::ViewController> firstScreenOf(const std::shared_ptr<ui::ViewController>& destination) {
    // A navigation container with no screens yields null, so prepareForSegue then sets nothing on
    // the destination.
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(destination)) {
        return navigation->viewControllers().empty() ? nullptr : navigation->viewControllers().front();
    }
    return destination;
}

// Shows the picture at `url` in `view`; a row without one shows none
// (rather than the picture of the row the cell showed before).
void showPicture(const std::optional<std::string>& url, const std::shared_ptr<ui::ImageView>& view) {
    // Cancelling first keeps a late load for the cell's previous row from landing in the reused
    // view, and clearing it keeps the old picture from showing while the new one loads.
    ImageViewLoader::cancelImageLoad(*view);
    view->setImage({});
    ImageService::loadResizedImage(url, view);
}

// Without a person the count reads 0 and the not-favourited icon shows.
void showFavourited(const Person* person, ui::ImageView& icon, ui::Label& count) {
    const bool favourited = person != nullptr && person->isFavourited();
    count.setText(std::to_string(person != nullptr ? person->numFavourited() : 0));
    icon.setImage(ui::Image::named(favourited ? "FavouritedList_yes.png" : "FavouritedList_no.png"));
}

}  // namespace

NearbyDriversAndShoutoutsViewController::NearbyDriversAndShoutoutsViewController() = default;
NearbyDriversAndShoutoutsViewController::~NearbyDriversAndShoutoutsViewController() = default;

// --- Fetching ------------------------------------------------------------------------------------

void NearbyDriversAndShoutoutsViewController::getItems() {
    // Fetching needs a position; calling this before the first location update stops the app.
    const auto& location = currentLocation();
    precondition(location.has_value(), "_currentLocation != nil");
    // The request gets this screen so it can report back through didFinishDataRequest and
    // didReceiveAuthenticationError. It is queued before it runs, so even an answer that arrives
    // at once finds it in the queue.
    auto request = PendingDataRequest::create(getApi(), getApiV2(),
                                              sharedAs<NearbyDriversAndShoutoutsViewController>());
    _pendingDataRequests.add(request);
    request->runForLat(static_cast<float>(location->coordinate.latitude),
                       static_cast<float>(location->coordinate.longitude));
}

// With requests A, B and C queued and B answering first, A and B leave the queue. A's later answer
// is ignored, and C still waits. A failed answer also knocks out the older requests. The refresh
// control ends on every answer, including ignored ones.
void NearbyDriversAndShoutoutsViewController::didFinishDataRequest(PendingDataRequest& request, bool success,
                                                                   std::optional<std::vector<NearbyItem>> items,
                                                                   std::uint64_t numDrivers, float lat, float lon) {
    // Taking this answer drops every older request: no older answer can
    // replace it. An answer of a request that is no longer queued is ignored.
    const bool wasQueued = _pendingDataRequests.remove(&request);
    if (wasQueued && success && items) {
        // The driver count is stored only with a list that is taken over.
        _numDrivers = numDrivers;
        didGetItems(std::move(*items), lat, lon);
    }
    if (const auto& control = refreshControl()) {
        control->endRefreshing();
    }
}

// An authentication error clears the stored key, and the root screen redraws its bar buttons for
// the signed-out state.
void NearbyDriversAndShoutoutsViewController::didReceiveAuthenticationError(PendingDataRequest&) {
    SessionStorage::setAuthKey(std::nullopt);
    if (auto root = pagerRootViewController()) {
        root->refreshBarButtonItems();
    }
}

std::string NearbyDriversAndShoutoutsViewController::getEmptyListText() const {
    return base::localized("nearby_drivers_label_empty_list");
}

// The whole list is walked because one person can show as a driver row and as the author of
// several shoutouts. Rows without a person, or with another pid, are skipped.
void NearbyDriversAndShoutoutsViewController::refreshUserInList(const Person& person) {
    if (auto& items = itemsAll()) {
        for (const NearbyItem& item : *items) {
            const Person* shown = item->getPerson();
            if (shown == nullptr || shown->pid() != person.pid()) {
                continue;
            }
            if (auto driver = std::dynamic_pointer_cast<Person>(item)) {
                driver->setIsFavourited(person.isFavourited());
                driver->setNumFavourited(person.numFavourited());
            } else if (auto shoutout = std::dynamic_pointer_cast<Shoutout>(item)) {
                // The author is copied, changed and stored back with setUser, rather than changed
                // through the pointer.
                Person author = *shoutout->user();
                author.setIsFavourited(person.isFavourited());
                author.setNumFavourited(person.numFavourited());
                shoutout->setUser(std::move(author));
            }
        }
    }
    // Redraws even when no list has been fetched yet.
    redrawList();
}

// --- Comments ----------------------------------------------------------------------------------

void NearbyDriversAndShoutoutsViewController::changeNumComments(const std::string& threadPid, int delta) {
    // Only the first item whose pid equals the thread pid changes. The count never goes below
    // zero: 0 with a delta of -1 stays 0.
    if (auto& items = itemsAll()) {
        auto it = std::find_if(items->begin(), items->end(),
                               [&](const NearbyItem& item) { return item->pid() == threadPid; });
        if (it != items->end()) {
            (*it)->setNumComments(std::max(0, (*it)->numComments() + delta));
        }
    }
    redrawList();
}

void NearbyDriversAndShoutoutsViewController::didAddComment(const std::string& threadPid) {
    changeNumComments(threadPid, +1);
}

void NearbyDriversAndShoutoutsViewController::didReceiveComment(const std::string& threadPid) {
    changeNumComments(threadPid, +1);
}

void NearbyDriversAndShoutoutsViewController::didDeleteComment(const std::string& threadPid) {
    changeNumComments(threadPid, -1);
}

bool NearbyDriversAndShoutoutsViewController::didReceiveCommentsPush(const std::string& threadReference,
                                                                     bool didClickNotification, bool fromAlertView) {
    // A push the user neither tapped nor opened from an alert is not handled, and false leaves it
    // to others.
    if (!didClickNotification && !fromAlertView) {
        return false;
    }
    // prepareForSegue consumes this reference; opening from an alert animates, and a tapped
    // notification opens without animation.
    _gotoCommentsThreadReference = threadReference;
    performSegueWithIdentifier(fromAlertView ? kShowComments : kShowCommentsNoAnimation, this);
    return true;
}

void NearbyDriversAndShoutoutsViewController::didReceiveShoutout() {
    // A shoutout notification (see viewDidLoad) refetches the whole list.
    refreshList();
}

// --- Rows --------------------------------------------------------------------------------------

float NearbyDriversAndShoutoutsViewController::measuredHeight(ui::TableViewCell& cell, ui::TextView& textView,
                                                               const std::optional<std::string>& text) {
    // Uses the same line spacing as the drawn rows, so the measured height matches what is drawn.
    StyleHelper::setText(text, kTextLineSpacing, textView);
    return ViewHelper::calculateHeightOf(cell, textView);
}

std::optional<double> NearbyDriversAndShoutoutsViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    // Ads take the padding plus the height recorded when their picture loaded, which is only the
    // padding until then. Shoutouts and persons are measured with a helper cell filled with the
    // row's text.
    const NearbyItem& item = getItemPointer(indexPath);
    // The measuring cells: made once by the table's makers, as wide as the
    // table and as high as its standard row, and laid out.
    auto prepare = [&table](ui::TableViewCell& cell) {
        const ui::Rect frame{0, 0, table.bounds().width(), table.rowHeight()};
        // A new layout is made only when the table width or row height has changed, such as after
        // a rotation.
        if (cell.frame() != frame) {
            cell.setFrame(frame);
            cell.setNeedsLayout();
            cell.layoutIfNeeded();
        }
    };
    if (auto shoutout = std::dynamic_pointer_cast<Shoutout>(item)) {
        if (shoutout->isAd()) {
            const auto& url = shoutout->ad()->pictureUrl();
            auto it = url ? _dictionaryAdHeights.find(*url) : _dictionaryAdHeights.end();
            return kCellPadding + (it != _dictionaryAdHeights.end() ? it->second : 0);
        }
        // The helper cells are dequeued once, without an index path, and kept in members; they are
        // never shown.
        if (!_shoutoutCellHeightHelper) {
            _shoutoutCellHeightHelper =
                std::dynamic_pointer_cast<ShoutoutCell>(table.dequeueReusableCellWithIdentifier(ShoutoutCell::kReuseIdentifier));
        }
        prepare(*_shoutoutCellHeightHelper);
        return measuredHeight(*_shoutoutCellHeightHelper, *_shoutoutCellHeightHelper->textViewDescription,
                              shoutout->getText());
    }
    if (!_personCellHeightHelper) {
        _personCellHeightHelper =
            std::dynamic_pointer_cast<PersonCell>(table.dequeueReusableCellWithIdentifier(PersonCell::kReuseIdentifier));
    }
    prepare(*_personCellHeightHelper);
    return measuredHeight(*_personCellHeightHelper, *_personCellHeightHelper->textViewStatusMessage, item->getText());
}

void NearbyDriversAndShoutoutsViewController::padOnce(ui::TableViewCell& cell, const ui::Color& background,
                                                      const ui::Color& selected) const {
    // A reused cell that already has the tag keeps its padding, so it is never added twice.
    if (cell.tag() == kPaddedCellTag) {
        return;
    }
    ViewHelper::addCellPadding(cell, background, selected, tableBackgroundColor(), kCellPadding);
    cell.setTag(kPaddedCellTag);
    cell.layer().setShouldRasterize(true);
    cell.layer().setRasterizationScale(ui::Screen::mainScreen().scale());
}

std::shared_ptr<ui::TableViewCell> NearbyDriversAndShoutoutsViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    const NearbyItem& item = getItemPointer(indexPath);
    const double width = table.bounds().width();
    // Uses the same height the table gets, falling back to the standard row height when none is
    // given.
    const double height = tableViewHeightForRowAtIndexPath(table, indexPath).value_or(table.rowHeight());
    auto shoutout = std::dynamic_pointer_cast<Shoutout>(item);
    // Each cell is sized for its row before it is filled, so that the
    // pictures are asked for at the size they are drawn at.
    auto size = [&](ui::TableViewCell& cell) {
        cell.setFrame({0, 0, width, height});
        cell.setNeedsLayout();
        cell.layoutIfNeeded();
    };

    // Ad rows show only the picture; its loaded size decides the row height.
    if (shoutout && shoutout->isAd()) {
        auto cell = std::dynamic_pointer_cast<AdCell>(
            table.dequeueReusableCellWithIdentifierForIndexPath(AdCell::kReuseIdentifier, indexPath));
        padOnce(*cell, tableBackgroundColor(), tableBackgroundColor());
        size(*cell);
        const std::optional<std::string> url = shoutout->ad()->pictureUrl();
        ImageViewLoader::cancelImageLoad(*cell->imageViewAd);
        cell->imageViewAd->setImage({});
        std::weak_ptr<NearbyDriversAndShoutoutsViewController> weak =
            sharedAs<NearbyDriversAndShoutoutsViewController>();
        std::weak_ptr<ui::ImageView> weakView = cell->imageViewAd;
        ImageService::loadResizedImage(
            url, cell->imageViewAd, true,
            [weak, weakView, url](const ui::Image& image, const std::optional<platform::ImageError>& error) {
                auto self = weak.lock();
                auto view = weakView.lock();
                // Nothing is recorded if the screen or view is gone, the load failed, or the url
                // has no picture. An url that already has a height is also skipped, so the redraw
                // below, which reloads the cell and its picture, does not start another redraw.
                if (!self || !view || error || !image || !url || self->_dictionaryAdHeights.count(*url) != 0) {
                    return;
                }
                // A 600×300 picture gives an aspect of 2.0; in a view 320 wide the recorded height
                // is 320 / 2.0 = 160.
                const auto aspect = static_cast<float>(image.size().width / image.size().height);
                // Written as a negation so that zero, negative and NaN aspects all return.
                if (!(aspect > 0)) {
                    return;
                }
                self->_dictionaryAdHeights[*url] = static_cast<int>(static_cast<float>(view->frame().width()) / aspect);
                // Redrawing makes the table ask for the heights again, so the row grows to fit the
                // picture.
                self->redrawList();
            });
        return cell;
    }

    const Person* person = item->getPerson();
    if (shoutout) {
        auto cell = std::dynamic_pointer_cast<ShoutoutCell>(
            table.dequeueReusableCellWithIdentifierForIndexPath(ShoutoutCell::kReuseIdentifier, indexPath));
        // Only cells without the padding tag are new, since padOnce sets the tag next. A reused
        // cell keeps the target it was given, so the check must come before padOnce.
        if (cell->tag() != kPaddedCellTag) {
            cell->buttonProfile->addTarget(sharedAs<NearbyDriversAndShoutoutsViewController>(),
                                           &NearbyDriversAndShoutoutsViewController::didClickProfileImage,
                                           ui::ControlEvent::TouchUpInside);
        }
        padOnce(*cell, ui::Color::whiteColor(), StyleHelper::colorDarkGray());
        size(*cell);
        cell->setScrollAreaBackgroundColor(tableBackgroundColor());
        cell->setDelegate(sharedAs<NearbyDriversAndShoutoutsViewController>());
        // Only the author gets the delete slide button; other rows get an empty set so a reused
        // cell does not keep it.
        cell->setRightUtilityButtons(isOwnerOfShoutout(*shoutout) ? cellSlideButtons()
                                                                  : std::vector<std::shared_ptr<ui::Button>>{});
        cell->labelName->setText(person != nullptr ? person->realNameOrUsername().value_or("") : "");
        // A shoutout without a creation time shows no time.
        cell->labelTime->setText(shoutout->createdAt() ? _timeFormatter->format(*shoutout->createdAt()) : "");
        cell->labelNumComments->setText(std::to_string(shoutout->numComments()));
        StyleHelper::setText(shoutout->description(), kTextLineSpacing, *cell->textViewDescription);
        cell->textViewDescription->setDelegate(sharedAs<NearbyDriversAndShoutoutsViewController>());
        showFavourited(person, *cell->imageViewNumFavourited, *cell->labelNumFavourited);
        ViewHelper::setRoundCorners(*cell->imageViewProfile);
        showPicture(person != nullptr ? person->profilePictureUrl() : std::nullopt, cell->imageViewProfile);
        return cell;
    }

    auto cell = std::dynamic_pointer_cast<PersonCell>(
        table.dequeueReusableCellWithIdentifierForIndexPath(PersonCell::kReuseIdentifier, indexPath));
    if (cell->tag() != kPaddedCellTag) {
        cell->buttonProfile->addTarget(sharedAs<NearbyDriversAndShoutoutsViewController>(),
                                       &NearbyDriversAndShoutoutsViewController::didClickProfileImage,
                                       ui::ControlEvent::TouchUpInside);
    }
    padOnce(*cell, ui::Color::whiteColor(), StyleHelper::colorDarkGray());
    size(*cell);
    cell->labelName->setText(person != nullptr ? person->realNameOrUsername().value_or("") : "");
    cell->labelDistance->setText(FormatHelper::formatDistanceInTime(item->getDistance()));
    cell->labelNumComments->setText(std::to_string(item->numComments()));
    StyleHelper::setText(item->getText(), kTextLineSpacing, *cell->textViewStatusMessage);
    cell->textViewStatusMessage->setDelegate(sharedAs<NearbyDriversAndShoutoutsViewController>());
    showFavourited(person, *cell->imageViewNumFavourited, *cell->labelNumFavourited);
    ViewHelper::setRoundCorners(*cell->imageViewProfile);
    showPicture(person != nullptr ? person->profilePictureUrl() : std::nullopt, cell->imageViewProfile);
    return cell;
}

// --- Actions -----------------------------------------------------------------------------------

void NearbyDriversAndShoutoutsViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&,
                                                                               const ui::IndexPath& indexPath) {
    auto shoutout = std::dynamic_pointer_cast<Shoutout>(getItemPointer(indexPath));
    // An ad row opens its link instead of the comments; an ad without a navigation url does
    // nothing.
    if (shoutout && shoutout->isAd()) {
        if (const auto& url = shoutout->ad()->navigationUrl()) {
            gotoUrl(*url);
        }
        return;
    }
    // prepareForSegue finds the thread from the selected row.
    performSegueWithIdentifier(kShowComments, this);
}

void NearbyDriversAndShoutoutsViewController::didClickProfileImage(ui::Object* sender) {
    // The profile button is shared by reused cells and holds no row, so its origin is converted
    // into table coordinates to find the row. A point outside every row opens nothing.
    auto* view = dynamic_cast<ui::View*>(sender);
    auto table = tableView();
    if (view == nullptr || !table) {
        return;
    }
    const ui::Point origin = view->convertPointToView({0, 0}, table.get());
    if (auto indexPath = table->indexPathForRowAtPoint(origin)) {
        _indexPathToShowProfileFor = indexPath;
        performSegueWithIdentifier(kShowPerson, this);
    }
}

void NearbyDriversAndShoutoutsViewController::gotoUrl(const std::string& url) {
    // The tap is tracked even when the url cannot be opened.
    TrackerHelper::trackEvent(TrackerEventCategory::Advertising, "Show shoutout ad", url);
    ui::Application& application = ui::Application::shared();
    if (application.canOpenURL(url)) {
        application.openURL(url);
    }
}

bool NearbyDriversAndShoutoutsViewController::textViewShouldInteractWithURL(ui::TextView&, const std::string& url,
                                                                            ui::TextRange) {
    // The scheme is the text before the first colon, lowercased: "TEL:123" gives "tel" and is
    // tracked. Every link is left to the text view, since this always returns true.
    const std::string scheme = url.substr(0, url.find(':'));
    std::string lower;
    std::transform(scheme.begin(), scheme.end(), std::back_inserter(lower),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Without a colon, substr takes the whole url, so the colon is checked here before comparing.
    if (url.find(':') != std::string::npos && lower == "tel") {
        TrackerHelper::trackEvent(TrackerEventCategory::Communication, "Call from link");
    }
    return true;
}

// The only slide button, the delete button; the handler ignores its index.
std::vector<std::shared_ptr<ui::Button>> NearbyDriversAndShoutoutsViewController::cellSlideButtons() const {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(tableBackgroundColor());
    button->setImage(ui::Image::named("Shoutout_ButtonDelete.png"), ui::ControlState::Normal);
    return {button};
}

bool NearbyDriversAndShoutoutsViewController::isOwnerOfShoutout(const Shoutout& shoutout) const {
    if (!SessionStorage::hasSession()) {
        return false;
    }
    const std::optional<Person> self = SessionStorage::getPerson();
    const Person* author = shoutout.getPerson();
    // Requiring a pid keeps an author and a stored person that both lack one from counting as the
    // owner.
    return self && author != nullptr && author->pid().has_value() && author->pid() == self->pid();
}

void NearbyDriversAndShoutoutsViewController::swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(
    ui::SwipeableTableViewCell& cell, int) {
    auto table = tableView();
    auto indexPath = table->indexPathForCell(cell);
    if (!indexPath) {
        return;
    }
    auto shoutout = std::dynamic_pointer_cast<Shoutout>(getItemPointer(*indexPath));
    precondition(shoutout && shoutout->pid().has_value(), "shoutout.pid != nil");
    const std::string pid = *shoutout->pid();

    // The list shrinks before the table deletes the row, so the row count the table asks for
    // already matches.
    auto& items = *itemsAll();
    items.erase(items.begin() + indexPath->row);
    table->deleteRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::Left);
    std::weak_ptr<NearbyDriversAndShoutoutsViewController> weak = sharedAs<NearbyDriversAndShoutoutsViewController>();
    // With rows left, the header and footers are redrawn at once; after the last row the redraw is
    // delayed.
    if (hasItems()) {
        refreshView();
    } else {
        // The empty list shows once the row has slid away.
        _redrawAfterDelete = platform::mainLoop().postDelayed(base::Seconds(kRedrawAfterLastRowSeconds), [weak] {
            if (auto self = weak.lock()) {
                self->refreshView();
            }
        });
    }
    if (auto apiV2 = getApiV2()) {
        // The deletion goes through even when the screen goes away.
        apiV2
            ->deleteShoutout(pid,
                             [weak](bool success) {
                                 auto self = weak.lock();
                                 if (self && !success) {
                                     // The shoutout is still there: fetch the list so that it returns.
                                     self->refreshList();
                                 }
                             })
            .detach();
    }
    TrackerHelper::trackEvent(TrackerEventCategory::Other, "Delete shoutout");
}

// --- Screen ------------------------------------------------------------------------------------

void NearbyDriversAndShoutoutsViewController::viewDidLoad() {
    auto table = tableView();
    // The prototype cells of the layout.
    table->registerCell(PersonCell::kReuseIdentifier, [] { return std::make_shared<PersonCell>(); });
    table->registerCell(ShoutoutCell::kReuseIdentifier, [] { return std::make_shared<ShoutoutCell>(); });
    table->registerCell(AdCell::kReuseIdentifier, [] { return std::make_shared<AdCell>(); });
    BaseNearbyTableViewController::viewDidLoad();

    if (const auto& control = refreshControl()) {
        control->setBackgroundColor(StyleHelper::colorVomo());
        control->setTintColor(ui::Color::whiteColor());
    }
    ViewHelper::addTopBounceAreaColor(StyleHelper::colorVomo(), *table, refreshControl());
    // The screen starts without recorded ad heights, so each ad is measured again once its picture
    // loads.
    _dictionaryAdHeights.clear();
    // Formats the shoutout times shown in the rows.
    _timeFormatter = base::StyleDateFormatter::create(base::StyleDateFormatter::Style::None,
                                                      base::StyleDateFormatter::Style::Short);
    std::weak_ptr<NearbyDriversAndShoutoutsViewController> weak = sharedAs<NearbyDriversAndShoutoutsViewController>();
    // The observer holds the screen weakly, so a notification after the screen is gone does
    // nothing.
    _didReceiveShoutoutObserver =
        platform::notifications().addObserver(kDidReceiveShoutoutNotification, [weak](const auto&) {
            if (auto self = weak.lock()) {
                self->didReceiveShoutout();
            }
        });
    setScreenName(kScreenName);
}

void NearbyDriversAndShoutoutsViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::Object*) {
    const std::string& identifier = segue.identifier();
    auto destination = firstScreenOf(segue.destinationViewController());
    auto root = pagerRootViewController();
    if (identifier == kShowComments || identifier == kShowCommentsNoAnimation) {
        // A reference from a push comes first. Moving out leaves the optional engaged, so it is
        // reset to keep a later tap on a row from reusing the reference.
        std::optional<std::string> reference = std::move(_gotoCommentsThreadReference);
        _gotoCommentsThreadReference.reset();
        if (!reference) {
            // The non-animated segue only follows a push, which always stores a reference.
            precondition(identifier == kShowComments, "_gotoCommentsThreadReference != nil");
            auto selected = tableView()->indexPathForSelectedRow();
            if (!selected) {
                return;
            }
            const NearbyItem& item = getItemPointer(*selected);
            // A shoutout opens its own thread (kind 0, shoutout pid); a driver row opens the
            // driver's thread (kind 1, person pid).
            if (std::dynamic_pointer_cast<Shoutout>(item)) {
                reference = ReferenceParser::buildThreadPid(item->pid().value_or(""), 0);
            } else {
                const Person* person = item->getPerson();
                reference = ReferenceParser::buildThreadPid(
                    person != nullptr ? person->pid().value_or("") : std::string(), 1);
            }
        }
        if (auto* comments = dynamic_cast<CommentsViewControllerInputs*>(destination.get())) {
            comments->setDelegate(sharedAs<NearbyDriversAndShoutoutsViewController>());
            comments->setPersonDelegate(root);
            comments->setThreadReference(*reference);
        }
    } else if (identifier == kShowPerson) {
        // Set by didClickProfileImage and not cleared; each tap on a profile sets it again before
        // this segue runs.
        precondition(_indexPathToShowProfileFor.has_value(), "_indexPathToShowProfileFor != nil");
        const Person* person = getItem(*_indexPathToShowProfileFor).getPerson();
        if (person == nullptr) {
            return;
        }
        if (auto* screen = dynamic_cast<PersonViewControllerInputs*>(destination.get())) {
            screen->setDelegate(root);
            screen->setPid(person->pid().value_or(""));
        }
        // The title is set even when the destination does not take the person inputs.
        if (destination) {
            destination->setTitle(person->username().value_or(""));
        }
    }
}

}  // namespace ridenear::app
