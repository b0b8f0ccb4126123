#pragma once

#include <optional>
#include <string>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// The answer to a sign-in.
class Auth : public MappedModel<Auth> {
  public:
    static const base::JsonMapping<Auth>& jsonMapping();

    // The auth key of the new session.
    const std::optional<std::string>& key() const { return key_; }
    void setKey(std::optional<std::string> v) { key_ = std::move(v); }
    // The account was created by this sign-in.
    bool isNewUser() const { return isNewUser_; }
    void setIsNewUser(bool v) { isNewUser_ = v; }

  private:
    std::optional<std::string> key_;
    bool isNewUser_ = false;
};

}  // namespace ridenear::app
