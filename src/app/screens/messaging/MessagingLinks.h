#pragma once

#include <string>

#include "app/models/Message.h"

namespace ridenear::app {

// Storyboard identifier of the chat inside a navigation container of its
// own, as a message push opens it.
inline const char* const kModalChatScreen = "ModalChatScreen";
// A person's profile in a navigation container of its own, as a user push
// opens it.
inline const char* const kModalPersonScreen = "ModalPersonScreen";

// A screen that can take a message push itself (the chat, the inbox); true
// when it did. `userPid` is the sender's (the chat partner's) pid.
class MessagePushNotificationDelegate {
  public:
    virtual ~MessagePushNotificationDelegate() = default;
    virtual bool didReceiveMessagePush(const std::string& userPid, bool didClickNotification,
                                       bool fromAlertView) = 0;
};

// Told by a chat when it goes away after its conversation changed.
class ChatViewControllerDelegate {
  public:
    virtual ~ChatViewControllerDelegate() = default;
    virtual void didUpdateConversation(const std::string& userPid, const Message& message) = 0;
};

}  // namespace ridenear::app
