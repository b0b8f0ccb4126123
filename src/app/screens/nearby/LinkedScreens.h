#pragma once

#include <memory>
#include <string>

#include "app/models/Person.h"
#include "app/models/Shoutout.h"

namespace ridenear::app {

// The screens the root screen and the nearby list open, as far as these two
// need them: what those screens report back, and what they are handed when
// they are opened. A screen that is opened from here implements its
// "...Inputs" interface (and registers under its storyboard identifier,
// Screens.h); until it does, the transition to it is logged and ignored.

// --- What comes back ---

// The sign-in screen.
class LoginViewControllerDelegate {
  public:
    virtual ~LoginViewControllerDelegate() = default;
    // The user has signed in (the session is stored).
    virtual void didLogin() = 0;
};

// The driver status screen.
class SetDriverStatusViewControllerDelegate {
  public:
    virtual ~SetDriverStatusViewControllerDelegate() = default;
    // A status was saved; whether the driver is available now.
    virtual void didSetStatus(bool isAvailableNow) = 0;
};

// The create-shoutout screen.
class CreateShoutoutViewControllerDelegate {
  public:
    virtual ~CreateShoutoutViewControllerDelegate() = default;
    virtual void didCreateChoutout(const Shoutout& shoutout) = 0;
};

// A person's profile.
class PersonViewControllerDelegate {
  public:
    virtual ~PersonViewControllerDelegate() = default;
    virtual void didLogOut() = 0;
    virtual void didFavouriteUser(const Person& person) = 0;
    virtual void didUnfavouriteUser(const Person& person) = 0;
    // The own profile picture was changed (optional).
    virtual void didChangeProfileImage() {}
};

// A comment thread; each call names the thread by its pid.
class CommentsViewControllerDelegate {
  public:
    virtual ~CommentsViewControllerDelegate() = default;
    virtual void didAddComment(const std::string& threadPid) = 0;
    virtual void didReceiveComment(const std::string& threadPid) = 0;
    virtual void didDeleteComment(const std::string& threadPid) = 0;
};

// A screen that can open a comment thread a push names; true when it did.
class CommentPushNotificationDelegate {
  public:
    virtual ~CommentPushNotificationDelegate() = default;
    virtual bool didReceiveCommentsPush(const std::string& threadReference, bool didClickNotification,
                                        bool fromAlertView) = 0;
};

// --- What goes along when they are opened ---

class LoginViewControllerInputs {
  public:
    virtual ~LoginViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<LoginViewControllerDelegate> delegate) = 0;
};

class SetDriverStatusViewControllerInputs {
  public:
    virtual ~SetDriverStatusViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<SetDriverStatusViewControllerDelegate> delegate) = 0;
};

class CreateShoutoutViewControllerInputs {
  public:
    virtual ~CreateShoutoutViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<CreateShoutoutViewControllerDelegate> delegate) = 0;
};

class PersonViewControllerInputs {
  public:
    virtual ~PersonViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<PersonViewControllerDelegate> delegate) = 0;
    // The person to show; "myself" for the signed-in user.
    virtual void setPid(const std::string& pid) = 0;
};

class CommentsViewControllerInputs {
  public:
    virtual ~CommentsViewControllerInputs() = default;
    virtual void setDelegate(std::weak_ptr<CommentsViewControllerDelegate> delegate) = 0;
    // Told about sign-out and favourites on profiles opened from the thread.
    virtual void setPersonDelegate(std::weak_ptr<PersonViewControllerDelegate> delegate) = 0;
    // "shoutout/<pid>" or "user/<pid>".
    virtual void setThreadReference(const std::string& threadReference) = 0;
};

// The chat with one other user (opened from a comment thread).
class ChatViewControllerInputs {
  public:
    virtual ~ChatViewControllerInputs() = default;
    // The other user.
    virtual void setUserPid(const std::string& userPid) = 0;
};

}  // namespace ridenear::app
