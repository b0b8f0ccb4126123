#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ridenear::app {

// What a caller of a version 1 action sees: the envelope's error code,
// message and alert, and whether the exchange failed for a network reason.
class ApiRequestStatus {
  public:
    bool isNetworkError() const { return isNetworkError_; }
    void setIsNetworkError(bool v) { isNetworkError_ = v; }
    // A network error that follows an exchange that was not one.
    bool isNetworkErrorNew() const { return isNetworkErrorNew_; }
    void setIsNetworkErrorNew(bool v) { isNetworkErrorNew_ = v; }
    std::int32_t errorCode() const { return errorCode_; }
    void setErrorCode(std::int32_t v) { errorCode_ = v; }
    const std::optional<std::string>& alert() const { return alert_; }
    void setAlert(std::optional<std::string> v) { alert_ = std::move(v); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> v) { errorMessage_ = std::move(v); }

    bool hasError() const { return errorCode_ != 0 || isNetworkError_; }
    bool isOK() const { return !hasError(); }
    bool hasAlert() const { return alert_.has_value(); }

  private:
    bool isNetworkError_ = false;
    bool isNetworkErrorNew_ = false;
    std::int32_t errorCode_ = 0;
    std::optional<std::string> alert_;
    std::optional<std::string> errorMessage_;
};

}  // namespace ridenear::app
