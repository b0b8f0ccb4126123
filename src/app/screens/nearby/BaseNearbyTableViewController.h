#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/Person.h"
#include "app/models/Statistics.h"
#include "app/screens/base/BaseViewController.h"
#include "app/screens/nearby/NearbyViews.h"
#include "app/screens/nearby/PendingDataRequest.h"
#include "base/Cancellable.h"
#include "base/RunLoop.h"
#include "platform/Location.h"
#include "platform/Placemark.h"

namespace ridenear::app {

class RootViewController;

// The base of the nearby list: where the list comes from and when it is
// fetched again, the statistics and the place name shown above it, the
// position and the state of the location service, and the drawing of the
// header, footers and messages. The concrete screen fetches the list and
// draws its rows.
class BaseNearbyTableViewController : public BaseTableViewController, public platform::LocationManagerDelegate {
  public:
    // The waiting texts show only after this long without a list.
    static constexpr double kWaitingForPositionSeconds = 2.0;
    // A dirty list older than this is fetched again.
    static constexpr double kListMaxAgeSeconds = 120;
    // A move this far fetches the list again, even while a fetch runs.
    static constexpr double kRefreshDistanceMetres = 2000;
    // A move this far looks the place name up again.
    static constexpr double kPlaceNameDistanceMetres = 500;
    // Marks a cell that has had its padding.
    static constexpr int kPaddedCellTag = 51678;
    // Room for the first list.
    static constexpr std::size_t kInitialItemCapacity = 20;

    BaseNearbyTableViewController();
    ~BaseNearbyTableViewController() override;

    // The root screen holding this page.
    std::shared_ptr<RootViewController> pagerRootViewController() const { return pagerRootViewController_.lock(); }
    void setPagerRootViewController(std::weak_ptr<RootViewController> root) {
        pagerRootViewController_ = std::move(root);
    }

    // --- Provided by the concrete screen (the base's stop the app) ---
    // Starts fetching the list for the current position.
    virtual void getItems();
    virtual bool isRetrievingItems() const;
    virtual void refreshUserInList(const Person& person);
    virtual std::string getEmptyListText() const;

    // --- The list ---
    // A fetch has succeeded once.
    bool hasRunItemRequest() const { return _itemsAll.has_value(); }
    bool hasItems() const { return getItemCount() > 0; }
    std::size_t getItemCount() const { return _itemsAll ? _itemsAll->size() : 0; }
    // The number shown above the list.
    virtual std::uint64_t getTopItemCount() const { return getItemCount(); }
    // The item of the row (a row without one is a programming error).
    NearbyEntity& getItem(const ui::IndexPath& indexPath) const;
    const NearbyItem& getItemPointer(const ui::IndexPath& indexPath) const;
    int getItemIndex(const ui::IndexPath& indexPath) const { return indexPath.row; }

    // --- When to fetch ---
    void refreshList();
    void refreshListIfOldAndDirty();
    // The next appearance fetches the list.
    void refreshListWhenWeReturn();
    // Draws the rows again without fetching.
    void redrawList();
    bool isListOld() const;
    bool hasUserMovedConsiderablySinceLastRefresh() const;
    bool hasUserMovedEnoughToRefreshLocationName() const;

    // --- Statistics and place, shown together ---
    void getStatistics();
    void getLocationNameOrUseCache();
    void getLocationName();
    bool hasRetrievedBothStatsAndPlace() const { return _hasRunGetLocation && _hasRunGetStatistics; }
    void convertPendingStatsAndPlace();
    void refreshViewIfRetrievedBothStatsAndPlace();

    // A fetch succeeded: the list is replaced.
    void didGetItems(std::vector<NearbyItem> items, double lat, double lon);

    // --- Position ---
    void startTimer();
    void stopTimer();
    void onTimerFired();
    void startRetrievingLocationUpdates();
    void stopRetrievingLocationUpdates();
    void showUseLocationPermissionMessage();
    static bool isInBackground();

    // Draws the header, the footer and the messages.
    void refreshView();

    // Actions.
    void didPullToRefresh();
    void share(ui::Object* sender);

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView& table) override;
    int tableViewNumberOfRowsInSection(ui::TableView& table, int section) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 0.0; }
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView&, int) override {
        return std::nullopt;
    }

    void locationManagerDidUpdateLocations(platform::LocationManager& manager,
                                           const std::vector<platform::Location>& locations) override;
    void locationManagerDidChangeAuthorizationStatus(platform::LocationManager& manager,
                                                     platform::AuthorizationStatus status) override;
    void locationManagerDidFailWithError(platform::LocationManager& manager,
                                         const platform::LocationError& error) override;

    // --- Outlets ---
    std::shared_ptr<ui::View> viewTableHeader;
    std::shared_ptr<ui::View> viewTableFooterErrorMessage;
    std::shared_ptr<ui::View> viewTableFooterEmptyList;
    std::shared_ptr<ui::View> viewTableFooterPaddingBottom;
    std::shared_ptr<ui::Label> labelEmptyListMessage;
    std::shared_ptr<ui::Label> labelErrorMessage;
    std::shared_ptr<ui::Label> labelNum;
    std::shared_ptr<ui::Label> labelSleeping;
    std::shared_ptr<ui::Label> labelNumMembers;
    std::shared_ptr<ui::Label> labelNumNewMembers;
    std::shared_ptr<ui::Label> labelLocationName;
    std::shared_ptr<ui::ImageView> imageLogo;
    std::shared_ptr<ui::ImageView> imageUsers;
    std::shared_ptr<ui::ImageView> imageLocation;
    std::shared_ptr<ui::LayoutConstraint> constraintsImageUsersWidth;
    std::shared_ptr<ui::LayoutConstraint> constraintsImageLocationWidth;
    std::shared_ptr<ui::ActivityIndicatorView> viewActivityIndicator;
    std::shared_ptr<ui::Button> buttonInvite;
    std::shared_ptr<ui::LayoutConstraint> constraintsButtonInvite;
    std::shared_ptr<ui::LayoutConstraint> constraintsMaxWidthStatsContainer;

    // --- State, for inspection ---
    const std::optional<platform::Location>& currentLocation() const { return _currentLocation; }
    const std::optional<base::WallTime>& lastUpdatedListAt() const { return _lastUpdatedListAt; }
    bool listIsDirty() const { return _listIsDirty; }
    const std::optional<platform::Location>& locationLastRetrievedDataFor() const {
        return _locationLastRetrievedDataFor;
    }
    const std::optional<platform::Placemark>& currentPlace() const { return _currentPlace; }
    const std::optional<Statistics>& userStatistics() const { return _userStatistics; }
    bool hasTimedOut() const { return _hasTimedOut; }
    // How often statistics and place have been taken over together.
    int statsAndPlaceShownCount() const { return statsAndPlaceShown_; }
    bool doNotAllowGPS() const { return _doNotAllowGPS; }
    const std::shared_ptr<platform::LocationManager>& locationManager() const { return _locationManager; }

  protected:
    // The shown list (none before the first successful fetch).
    std::optional<std::vector<NearbyItem>>& itemsAll() { return _itemsAll; }
    const std::optional<std::vector<NearbyItem>>& itemsAll() const { return _itemsAll; }
    // The padding colour of the rows.
    static ui::Color tableBackgroundColor();

  private:
    void loadOffscreenViews();

    std::optional<platform::Location> _currentLocation;
    std::optional<base::WallTime> _lastUpdatedListAt;
    bool _listIsDirty = false;
    std::optional<std::vector<NearbyItem>> _itemsAll;
    std::shared_ptr<platform::LocationManager> _locationManager;
    std::optional<platform::Location> _locationLastRetrievedDataFor;
    std::optional<platform::Placemark> _currentPlace;
    std::optional<platform::Location> _currentPlaceLocation;
    std::optional<Statistics> _userStatistics;
    std::optional<platform::Placemark> _pendingCurrentPlace;
    std::optional<Statistics> _pendingUserStatistics;
    bool _hasRunGetLocation = false;
    bool _hasRunGetStatistics = false;
    base::ScopedTimer _timer;
    bool _hasTimedOut = false;
    bool _doNotAllowGPS = false;
    bool _getDataEvenIfBusy = false;
    // The running place lookup; a new one replaces (and cancels) it.
    base::Cancellable _geocoding;
    // The running statistics lookup; likewise.
    base::Cancellable _statistics;

    std::weak_ptr<RootViewController> pagerRootViewController_;
    std::shared_ptr<NearbyHeaderView> header_;
    int statsAndPlaceShown_ = 0;
    float _originalMemberImageWidth = 0;
    float _originalLocationImageWidth = 0;
};

}  // namespace ridenear::app
