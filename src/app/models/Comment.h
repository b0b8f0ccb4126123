#pragma once

#include <optional>
#include <string>

#include "app/models/BaseModel.h"
#include "app/models/Person.h"
#include "base/RunLoop.h"

namespace ridenear::app {

// One comment in the thread of a shoutout or of a user.
class Comment : public MappedModel<Comment> {
  public:
    static const base::JsonMapping<Comment>& jsonMapping();
    // The form fields of a new comment: Message, ThreadPid.
    static const base::JsonMapping<Comment>& requestMapping();

    const std::optional<std::string>& pid() const { return pid_; }
    void setPid(std::optional<std::string> v) { pid_ = std::move(v); }
    // The pid of the shoutout or user that owns the thread.
    const std::optional<std::string>& threadPid() const { return threadPid_; }
    void setThreadPid(std::optional<std::string> v) { threadPid_ = std::move(v); }
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> v) { message_ = std::move(v); }
    const std::optional<base::WallTime>& createdAt() const { return createdAt_; }
    void setCreatedAt(std::optional<base::WallTime> v) { createdAt_ = std::move(v); }
    // The author.
    const std::optional<Person>& user() const { return user_; }
    void setUser(std::optional<Person> v) { user_ = std::move(v); }

  private:
    std::optional<std::string> pid_;
    std::optional<std::string> threadPid_;
    std::optional<std::string> message_;
    std::optional<base::WallTime> createdAt_;
    std::optional<Person> user_;
};

}  // namespace ridenear::app
