#pragma once

#include <optional>
#include <string>

#include "app/models/Language.h"
#include "app/models/Person.h"

namespace ridenear::app {

// The signed-in user's own editable profile: a Person with language,
// visibility, contact permissions and the Facebook link.
class UserProfile : public MappedModel<UserProfile, Person> {
  public:
    // Person's table and the five rows below.
    static const base::JsonMapping<UserProfile>& jsonMapping();

    const std::optional<Language>& language() const { return language_; }
    void setLanguage(std::optional<Language> v) { language_ = std::move(v); }
    // Who may see the profile: "everyone", "loggedin" or "friends".
    const std::optional<std::string>& visibility() const { return visibility_; }
    void setVisibility(std::optional<std::string> v) { visibility_ = std::move(v); }
    bool isConnectedToFacebook() const { return isConnectedToFacebook_; }
    void setIsConnectedToFacebook(bool v) { isConnectedToFacebook_ = v; }
    bool allowContactByEmail() const { return allowContactByEmail_; }
    void setAllowContactByEmail(bool v) { allowContactByEmail_ = v; }
    bool allowContactByPhone() const { return allowContactByPhone_; }
    void setAllowContactByPhone(bool v) { allowContactByPhone_ = v; }

    bool operator==(const UserProfile& other) const;

  private:
    std::optional<Language> language_;
    std::optional<std::string> visibility_;
    bool isConnectedToFacebook_ = false;
    bool allowContactByEmail_ = false;
    bool allowContactByPhone_ = false;
};

}  // namespace ridenear::app
