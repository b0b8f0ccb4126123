#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/nearby/BaseNearbyTableViewController.h"
#include "app/screens/nearby/KnockoutQueue.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "app/screens/nearby/NearbyViews.h"
#include "app/screens/nearby/PendingDataRequest.h"
#include "base/NotificationCenter.h"
#include "base/TextFormat.h"

namespace ridenear::app {

// Posted when a shoutout push arrives (no values); the list fetches again.
inline constexpr const char* kDidReceiveShoutoutNotification = "didReceiveShoutout";

// The app's main page: the drivers, shoutouts and adverts around the user,
// nearest first, under the header of the base. A row opens a comment thread
// (or an advert's address), a profile picture the person's profile; the
// user's own shoutouts can be deleted by swiping.
class NearbyDriversAndShoutoutsViewController : public BaseNearbyTableViewController,
                                                public PendingDataRequestDelegate,
                                                public CommentsViewControllerDelegate,
                                                public CommentPushNotificationDelegate,
                                                public ui::SwipeableTableViewCellDelegate,
                                                public ui::TextViewDelegate {
  public:
    static constexpr const char* kScreenName = "Nearby drivers and shoutouts";
    // Transition identifiers.
    static constexpr const char* kShowPerson = "showPerson";
    static constexpr const char* kShowComments = "showComments";
    static constexpr const char* kShowCommentsNoAnimation = "showCommentsNoAnimation";
    // Line spacing of the texts of the rows.
    static constexpr double kTextLineSpacing = 6.0;
    // The padding of every row (left, top, right).
    static constexpr double kCellPadding = 7.0;
    // Seconds before the header shows the empty list after the last row went.
    static constexpr double kRedrawAfterLastRowSeconds = 0.33;

    NearbyDriversAndShoutoutsViewController();
    ~NearbyDriversAndShoutoutsViewController() override;

    // --- Fetching (the base's questions) ---
    void getItems() override;
    bool isRetrievingItems() const override { return !_pendingDataRequests.isEmpty(); }
    std::uint64_t getTopItemCount() const override { return _numDrivers; }
    void refreshUserInList(const Person& person) override;
    std::string getEmptyListText() const override;

    void didFinishDataRequest(PendingDataRequest& request, bool success, std::optional<std::vector<NearbyItem>> items,
                              std::uint64_t numDrivers, float lat, float lon) override;
    void didReceiveAuthenticationError(PendingDataRequest& request) override;

    // --- Comment counts kept in step with the threads ---
    void didAddComment(const std::string& threadPid) override;
    void didReceiveComment(const std::string& threadPid) override;
    void didDeleteComment(const std::string& threadPid) override;

    bool didReceiveCommentsPush(const std::string& threadReference, bool didClickNotification,
                                bool fromAlertView) override;
    void didReceiveShoutout();

    // --- Table ---
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                           const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                      const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;
    // The item of a row.
    NearbyEntity& getEntity(const ui::IndexPath& indexPath) const { return getItem(indexPath); }

    // --- Actions ---
    void didClickProfileImage(ui::Object* sender);
    // Opens an advert's address (if the system can).
    void gotoUrl(const std::string& url);
    bool textViewShouldInteractWithURL(ui::TextView& textView, const std::string& url, ui::TextRange range) override;
    void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(ui::SwipeableTableViewCell& cell,
                                                                    int index) override;
    bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(ui::SwipeableTableViewCell&) override {
        return true;
    }
    // The swipe buttons of the user's own shoutouts: one delete button.
    std::vector<std::shared_ptr<ui::Button>> cellSlideButtons() const;
    bool isOwnerOfShoutout(const Shoutout& shoutout) const;

    // --- Screen ---
    void viewDidLoad() override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // For inspection.
    const KnockoutQueue<PendingDataRequest>& pendingDataRequests() const { return _pendingDataRequests; }
    const std::map<std::string, int>& adHeights() const { return _dictionaryAdHeights; }

  private:
    void changeNumComments(const std::string& threadPid, int delta);
    // A row's cell, with the padding the first time it is used.
    void padOnce(ui::TableViewCell& cell, const ui::Color& background, const ui::Color& selected) const;
    float measuredHeight(ui::TableViewCell& cell, ui::TextView& textView, const std::optional<std::string>& text);

    KnockoutQueue<PendingDataRequest> _pendingDataRequests;
    std::uint64_t _numDrivers = 0;
    std::shared_ptr<PersonCell> _personCellHeightHelper;
    std::shared_ptr<ShoutoutCell> _shoutoutCellHeightHelper;
    std::unique_ptr<base::StyleDateFormatter> _timeFormatter;
    std::optional<std::string> _gotoCommentsThreadReference;
    std::optional<ui::IndexPath> _indexPathToShowProfileFor;
    std::map<std::string, int> _dictionaryAdHeights;
    base::NotificationCenter::Token _didReceiveShoutoutObserver;
    base::ScopedTimer _redrawAfterDelete;
};

}  // namespace ridenear::app
