#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/models/BaseModel.h"

namespace ridenear::app {

// An error record read from the body of a failed answer.
class BaseError {
  public:
    virtual ~BaseError() = default;
    // Text meant for the user.
    virtual const std::optional<std::string>& message() const = 0;
    virtual void setMessage(std::optional<std::string> v) = 0;

  protected:
    BaseError() = default;
    BaseError(const BaseError&) = default;
    BaseError& operator=(const BaseError&) = default;
};

// The body of an answer with a status of 400-499.
class ClientError : public MappedModel<ClientError>, public BaseError {
  public:
    static const base::JsonMapping<ClientError>& jsonMapping();

    // The service's error code.
    std::int64_t code() const { return code_; }
    void setCode(std::int64_t v) { code_ = v; }
    const std::optional<std::string>& message() const override { return message_; }
    void setMessage(std::optional<std::string> v) override { message_ = std::move(v); }

  private:
    std::int64_t code_ = 0;
    std::optional<std::string> message_;
};

// The body of an answer with a status of 500-599. Everything but `message`
// is the service's internals, for diagnostics only.
class ServerError : public MappedModel<ServerError>, public BaseError {
  public:
    static const base::JsonMapping<ServerError>& jsonMapping();

    const std::optional<std::string>& message() const override { return message_; }
    void setMessage(std::optional<std::string> v) override { message_ = std::move(v); }
    const std::optional<std::string>& exceptionMessage() const { return exceptionMessage_; }
    void setExceptionMessage(std::optional<std::string> v) { exceptionMessage_ = std::move(v); }
    const std::optional<std::string>& exceptionType() const { return exceptionType_; }
    void setExceptionType(std::optional<std::string> v) { exceptionType_ = std::move(v); }
    const std::optional<std::string>& stackTrace() const { return stackTrace_; }
    void setStackTrace(std::optional<std::string> v) { stackTrace_ = std::move(v); }

  private:
    std::optional<std::string> message_;
    std::optional<std::string> exceptionMessage_;
    std::optional<std::string> exceptionType_;
    std::optional<std::string> stackTrace_;
};

// The failure of one exchange: a domain, a code and a readable description,
// and the error records mapped from the answer's body (in body order).
struct ApiV2Error {
    // The transport's failures and unacceptable statuses; the codes are the
    // platform's URL error codes (platform/HttpClient.h).
    static constexpr const char* kUrlErrorDomain = "URLErrorDomain";
    // The answer could not be read or mapped, or carried error records.
    static constexpr const char* kMappingErrorDomain = "ridenear.ResourceMapping";
    // Codes of the mapping domain.
    static constexpr std::int64_t kErrorFromMappingResult = 1004;
    static constexpr std::int64_t kUnmappableContent = 1001;
    static constexpr std::int64_t kUnreadableContent = 1002;

    std::string domain;
    std::int64_t code = 0;
    std::string description;
    std::vector<std::shared_ptr<const BaseError>> errorRecords;
};

}  // namespace ridenear::app
