#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// The envelope of a version 1 answer: "result", "errorCode", "errorMessage"
// and "alert", each of which may be missing or null. The two network flags
// are set locally for failed exchanges; the service does not send them.
class Response : public MappedModel<Response> {
  public:
    static const base::JsonMapping<Response>& jsonMapping();

    bool isNetworkError() const { return isNetworkError_; }
    void setIsNetworkError(bool v) { isNetworkError_ = v; }
    bool isNetworkErrorNew() const { return isNetworkErrorNew_; }
    void setIsNetworkErrorNew(bool v) { isNetworkErrorNew_ = v; }
    // 0: no error. A JSON null reads as 0.
    std::int32_t errorCode() const { return errorCode_; }
    void setErrorCode(std::int32_t v) { errorCode_ = v; }
    // A text the service wants shown to the user, whatever the outcome.
    const std::optional<std::string>& alert() const { return alert_; }
    void setAlert(std::optional<std::string> v) { alert_ = std::move(v); }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> v) { errorMessage_ = std::move(v); }
    // The action's result: an object, an array, a string or a plain value.
    const std::optional<boost::json::value>& result() const { return result_; }
    void setResult(std::optional<boost::json::value> v) { result_ = std::move(v); }

  private:
    bool isNetworkError_ = false;
    bool isNetworkErrorNew_ = false;
    std::int32_t errorCode_ = 0;
    std::optional<std::string> alert_;
    std::optional<std::string> errorMessage_;
    std::optional<boost::json::value> result_;
};

}  // namespace ridenear::app
