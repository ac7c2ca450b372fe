#pragma once
// The API server's failure status, the error that carries it, and the reason
// helpers (IsNotFound, IsConflict, ...).

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/meta/types.h"

namespace cv::meta {

inline constexpr std::string_view kStatusSuccess = "Success";
inline constexpr std::string_view kStatusFailure = "Failure";

using StatusReason = std::string;
namespace reason {
inline constexpr std::string_view kUnknown = "";
inline constexpr std::string_view kUnauthorized = "Unauthorized";
inline constexpr std::string_view kForbidden = "Forbidden";
inline constexpr std::string_view kNotFound = "NotFound";
inline constexpr std::string_view kAlreadyExists = "AlreadyExists";
inline constexpr std::string_view kConflict = "Conflict";
inline constexpr std::string_view kGone = "Gone";
inline constexpr std::string_view kInvalid = "Invalid";
inline constexpr std::string_view kServerTimeout = "ServerTimeout";
inline constexpr std::string_view kTimeout = "Timeout";
inline constexpr std::string_view kTooManyRequests = "TooManyRequests";
inline constexpr std::string_view kBadRequest = "BadRequest";
inline constexpr std::string_view kMethodNotAllowed = "MethodNotAllowed";
inline constexpr std::string_view kNotAcceptable = "NotAcceptable";
inline constexpr std::string_view kRequestEntityTooLarge = "RequestEntityTooLarge";
inline constexpr std::string_view kUnsupportedMediaType = "UnsupportedMediaType";
inline constexpr std::string_view kInternalError = "InternalError";
inline constexpr std::string_view kExpired = "Expired";
inline constexpr std::string_view kServiceUnavailable = "ServiceUnavailable";
}  // namespace reason

// Cause types of field errors.
namespace cause {
inline constexpr std::string_view kFieldValueNotFound = "FieldValueNotFound";
inline constexpr std::string_view kFieldValueRequired = "FieldValueRequired";
inline constexpr std::string_view kFieldValueDuplicate = "FieldValueDuplicate";
inline constexpr std::string_view kFieldValueInvalid = "FieldValueInvalid";
inline constexpr std::string_view kFieldValueNotSupported = "FieldValueNotSupported";
inline constexpr std::string_view kFieldValueForbidden = "FieldValueForbidden";
inline constexpr std::string_view kFieldValueTooLong = "FieldValueTooLong";
inline constexpr std::string_view kFieldValueTooMany = "FieldValueTooMany";
inline constexpr std::string_view kInternal = "InternalError";
inline constexpr std::string_view kUnexpectedServerResponse = "UnexpectedServerResponse";
inline constexpr std::string_view kFieldManagerConflict = "FieldManagerConflict";
inline constexpr std::string_view kResourceVersionTooLarge = "ResourceVersionTooLarge";
}  // namespace cause

struct StatusCause {
  std::string Type;  // JSON key "reason"
  std::string Message;
  std::string Field;
  friend bool operator==(const StatusCause&, const StatusCause&) = default;
};

struct StatusDetails {
  std::string Name;
  std::string Group;
  std::string Kind;
  std::string UID;
  List<StatusCause> Causes;
  int32_t RetryAfterSeconds = 0;
  friend bool operator==(const StatusDetails&, const StatusDetails&) = default;
};

// kind "Status", apiVersion "v1".
struct Status final : Object {
  meta::TypeMeta TypeMeta;
  meta::ListMeta ListMeta;  // JSON key "metadata"
  std::string StatusText;  // JSON key "status": "Success" or "Failure"
  std::string Message;
  StatusReason Reason;
  Opt<StatusDetails> Details;
  int32_t Code = 0;

  CV_META_LIST_KIND(Status)
  friend bool operator==(const Status&, const Status&) = default;
};

// Status from its JSON text / DOM. Unknown keys are ignored; wrong types fail.
Result<Status> ParseStatus(std::string_view json);
Result<Status> StatusFromJson(const nlohmann::json& dom);
// The compact JSON form of `s` (keys in the platform's order).
std::string StatusToJson(const Status& s);
nlohmann::json StatusToDom(const Status& s);

// The error detail that carries a failure status: err.As<StatusError>().
class StatusError final : public ErrorDetail {
 public:
  explicit StatusError(Status s) : status_(std::move(s)) {}
  const Status& status() const { return status_; }
  const Status& ErrStatus() const { return status_; }

 private:
  Status status_;
};

// An error whose message is the status message and whose detail is the status.
Error NewStatusError(Status s);
// The status carried by `err` (or its causes), or nullptr.
const Status* StatusOf(const Error& err);

// The reason of the status carried by `err`; kUnknown when none.
StatusReason ReasonForError(const Error& err);

// A reason matches, or (when the reason is unknown) the HTTP code does.
bool IsNotFound(const Error& err);             // 404
bool IsAlreadyExists(const Error& err);        // 409 with reason AlreadyExists
bool IsConflict(const Error& err);             // 409
bool IsInvalid(const Error& err);              // 422
bool IsGone(const Error& err);                 // 410
bool IsResourceExpired(const Error& err);      // reason Expired
bool IsNotAcceptable(const Error& err);        // 406
bool IsUnsupportedMediaType(const Error& err); // 415
bool IsMethodNotSupported(const Error& err);   // 405
bool IsServiceUnavailable(const Error& err);   // 503
bool IsBadRequest(const Error& err);           // 400
bool IsUnauthorized(const Error& err);         // 401
bool IsForbidden(const Error& err);            // 403
bool IsTimeout(const Error& err);              // 504
bool IsServerTimeout(const Error& err);        // reason ServerTimeout
bool IsInternalError(const Error& err);        // 500
bool IsTooManyRequests(const Error& err);      // 429
bool IsRequestEntityTooLargeError(const Error& err);  // 413
// Whether the status carries a cause of type UnexpectedServerResponse.
bool IsUnexpectedServerError(const Error& err);
// Seconds to wait before retrying, when the status suggests it.
std::optional<int32_t> SuggestsClientDelay(const Error& err);

// Constructors of the common failures (messages as the platform writes them).
Error NewNotFound(const GroupResource& qualified_resource, std::string_view name);
Error NewAlreadyExists(const GroupResource& qualified_resource, std::string_view name);
Error NewConflict(const GroupResource& qualified_resource, std::string_view name,
                  const Error& err);
Error NewUnauthorized(std::string_view reason_message);
Error NewForbidden(const GroupResource& qualified_resource, std::string_view name,
                   const Error& err);
Error NewBadRequest(std::string_view message);
Error NewInternalError(const Error& err);
// A failure status built from an HTTP answer that carried no status of its own.
Error NewGenericServerResponse(int code, std::string_view verb,
                               const GroupResource& qualified_resource,
                               std::string_view name, std::string_view server_message,
                               int retry_after_seconds, bool is_unexpected_response);

}  // namespace cv::meta
