#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/v1/ApiRequestHandle.h"
#include "app/helpers/MapAnnotation.h"
#include "app/models/Comment.h"
#include "app/models/Person.h"
#include "app/models/Shoutout.h"
#include "app/screens/base/BaseMessageViewController.h"
#include "app/screens/nearby/LinkedScreens.h"
#include "app/screens/shoutouts/CommentCell.h"
#include "base/Cancellable.h"
#include "base/TextFormat.h"
#include "platform/Location.h"
#include "ui/Alerts.h"
#include "ui/MapView.h"

namespace ridenear::app {

// The public comment thread of a shoutout or of a user: the subject as the
// first row (the shoutout with its text, or the user with his status
// message, and a map of the place), then the comments, oldest first, and
// the input bar. A signed-in user writes comments and deletes his own by
// swiping; a row opens the writer's profile, the chat button a chat with
// the subject's author, and a tap on the map the place in the maps app.
class CommentsViewController : public BaseMessageViewController,
                               public CommentsViewControllerInputs,
                               public PersonViewControllerDelegate,
                               public CommentPushNotificationDelegate,
                               public ui::SwipeableTableViewCellDelegate,
                               public ui::TextViewDelegate,
                               public ui::MapViewDelegate,
                               public ui::AlertViewDelegate {
  public:
    static constexpr const char* kScreenName = "Comments";
    // Transition identifiers.
    static constexpr const char* kShowPerson = "showPerson";
    static constexpr const char* kShowChat = "showChat";
    // The alert that offers the maps app.
    static constexpr int kAlertTagShowMap = 1;
    // Line spacing of the subject's text and of a comment's.
    static constexpr double kTopLineSpacing = 6.0;
    static constexpr double kAnswerLineSpacing = 5.0;
    // Cells are padded once; the tag remembers it.
    static constexpr int kPaddedTopCellTag = 51677;
    static constexpr int kPaddedAnswerCellTag = 51678;
    // The map shows this many metres around the place when the user's own
    // position is not known; the maps app shows a person's place with this span.
    static constexpr double kMapRegionMetres = 20000;
    static constexpr double kMapsAppSpanMetres = 5000;
    // Room left around the place and the user's position on the map.
    static constexpr double kMapInset = 45;
    // The least the map shows around the two when they are close together.
    static constexpr double kMapLeastMetres = 1000;

    CommentsViewController();
    ~CommentsViewController() override;

    // --- Inputs ---
    void setDelegate(std::weak_ptr<CommentsViewControllerDelegate> delegate) override {
        _delegate = std::move(delegate);
    }
    void setPersonDelegate(std::weak_ptr<PersonViewControllerDelegate> delegate) override {
        _personDelegate = std::move(delegate);
    }
    void setThreadReference(const std::string& threadReference) override {
        _threadReference = threadReference;
    }
    const std::optional<std::string>& threadReference() const { return _threadReference; }
    std::shared_ptr<CommentsViewControllerDelegate> delegate() const { return _delegate.lock(); }
    std::shared_ptr<PersonViewControllerDelegate> personDelegate() const { return _personDelegate.lock(); }

    // --- Outlets ---
    std::shared_ptr<ui::BarButtonItem> barButtonClose;
    std::shared_ptr<ui::BarButtonItem> barButtonChat;

    // --- Rows ---
    // 0 until both the subject and the comments are in; else the comments and one.
    int getNumComments() const;
    // Row 0 is the subject; the last row is the newest comment.
    const Comment& getComment(int row) const;

    // --- Loading ---
    void getCommentAtTop();
    void getComments(bool animated);
    void reloadTable(bool animated);
    bool shouldShowChatButton() const;
    void scrollToBottom(bool animated) override;
    // The subject's place: a shoutout's, a driver's real-time position, else
    // his home place; none when a value is not a number.
    std::optional<ui::Coordinate> getCoordinate() const;

    // --- Actions ---
    void addComment(ui::Object* sender);
    void postComment();
    void addCommentToList(Comment comment);
    void didChangeCommentText(ui::Object* sender);
    void didClickMap(ui::Object* sender);
    void close(ui::Object* sender);
    void refreshInputFieldsEnabledState();
    void showAlertBoxGone(const std::string& text);
    bool isOwnerOfComment(const Comment& comment) const;
    // Empties the screen for another thread.
    void clear();

    // --- Delegates ---
    bool didReceiveCommentsPush(const std::string& threadReference, bool didClickNotification,
                                bool fromAlertView) override;
    void didLogOut() override;
    void didFavouriteUser(const Person& person) override;
    void didUnfavouriteUser(const Person& person) override;
    void swipeableTableViewCellDidTriggerRightUtilityButtonWithIndex(ui::SwipeableTableViewCell& cell,
                                                                     int index) override;
    bool swipeableTableViewCellShouldHideUtilityButtonsOnSwipe(ui::SwipeableTableViewCell&) override {
        return true;
    }
    bool textViewShouldInteractWithURL(ui::TextView& textView, const std::string& url,
                                       ui::TextRange range) override;
    std::shared_ptr<ui::AnnotationView> mapViewViewForAnnotation(
        ui::MapView& map, const std::shared_ptr<ui::Annotation>& annotation) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;

    // --- Table ---
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return getNumComments(); }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
        ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& table,
                                                           const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // --- Screen ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, ui::Object* sender) override;

    // For inspection.
    const std::optional<std::vector<Comment>>& comments() const { return _comments; }
    const std::optional<std::string>& threadPid() const { return _threadPid; }
    const std::optional<Comment>& commentAtTop() const { return _commentAtTop; }
    const std::optional<Person>& personAtTop() const { return _personAtTop; }
    const std::optional<Shoutout>& shoutoutAtTop() const { return _shoutoutAtTop; }
    bool isPostingComment() const { return _isPostingComment; }
    bool isRetrievingComments() const { return _isRetrievingComments; }
    bool hasAlertedAboutThreadGone() const { return _hasAlertedAboutThreadGone; }

  private:
    bool isShoutoutThread() const;
    const Person* authorAtTop() const;
    void setCellPaddingBackground(CommentCell& cell, bool isTopmostCell) const;
    void showMap(CommentCell& cell);
    std::shared_ptr<CommentCell> measuringCell(ui::TableView& table, bool top);
    bool isPresentedModally() const;

    std::optional<std::vector<Comment>> _comments;  // newest first
    std::optional<std::string> _threadPid;
    std::optional<Comment> _commentAtTop;
    std::optional<Person> _personAtTop;
    std::optional<Shoutout> _shoutoutAtTop;
    std::shared_ptr<CommentCell> _cellHeightHelperTop;
    std::shared_ptr<CommentCell> _cellHeightHelperAnswers;
    std::unique_ptr<base::StyleDateFormatter> _timeFormatter;
    bool _isPostingComment = false;
    bool _isRetrievingComments = false;
    bool _hasAlertedAboutThreadGone = false;
    bool _isHandlingPush = false;
    std::weak_ptr<CommentsViewControllerDelegate> _delegate;
    std::weak_ptr<PersonViewControllerDelegate> _personDelegate;
    std::optional<std::string> _threadReference;
    // Knows the user's own position for the map.
    std::shared_ptr<platform::LocationManager> _locationManager;
    // The row whose author a profile is opened for.
    std::optional<int> _rowToShowPersonFor;
    // The loads of the subject and of the comments; leaving the screen ends them.
    base::Cancellable _subjectRequest;
    ApiRequestHandle _personRequest;
    base::Cancellable _commentsRequest;
};

}  // namespace ridenear::app
