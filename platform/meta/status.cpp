/*
 * Converts Status records to and from JSON, wraps them in Error values and classifies such errors.
 * The New functions build a failure status, in most cases with details naming the resource, and
 * pass it to NewStatusError, which attaches it to the Error. The Is predicates and
 * SuggestsClientDelay take the opposite path: StatusOf recovers the attached status, and they
 * judge its reason, code or details. An Error without a status matches no predicate.
 */
#include "platform/meta/status.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/base/text.h"
#include "platform/meta/tables.h"
#include "platform/record/json.h"

namespace cv::meta {

CV_META_LIST_KIND_DEFS(Status)

Result<Status> ParseStatus(std::string_view json) {
  return record::ParseJson<Form, Status>(json);
}

Result<Status> StatusFromJson(const nlohmann::json& dom) {
  Status s;
  CV_RETURN_IF_ERROR(record::FromDom<Form>(dom, s));
  return s;
}

std::string StatusToJson(const Status& s) { return record::ToJson<Form>(s); }

nlohmann::json StatusToDom(const Status& s) {
  nlohmann::json out;
  (void)record::ToDom<Form>(s, out);
  return out;
}

Error NewStatusError(Status s) {
  // Copied before s is moved into the payload, because the Error needs the text as its own message
  // as well.
  std::string msg = s.Message;
  return Error(std::move(msg), std::make_shared<const StatusError>(std::move(s)));
}

// Returns null when err carries no StatusError. The pointer leads into the payload attached to
// err, so it must not be used once that payload is gone.
const Status* StatusOf(const Error& err) {
  const StatusError* se = err.As<StatusError>();
  return se ? &se->status() : nullptr;
}

StatusReason ReasonForError(const Error& err) {
  const Status* s = StatusOf(err);
  // Without a status the result is a default StatusReason, the same as for a status whose reason
  // was never set.
  return s ? s->Reason : StatusReason();
}

namespace {

// Decides whether a reason is trusted over the code. kUnknown is not in the list, so a status with
// that reason is still classified by its code. Adding a reason here turns off the code fallback
// for statuses that carry it.
bool KnownReason(std::string_view r) {
  static constexpr std::string_view kKnown[] = {
      reason::kUnauthorized, reason::kForbidden, reason::kNotFound, reason::kAlreadyExists,
      reason::kConflict, reason::kGone, reason::kInvalid, reason::kServerTimeout,
      reason::kTimeout, reason::kTooManyRequests, reason::kBadRequest,
      reason::kMethodNotAllowed, reason::kNotAcceptable, reason::kRequestEntityTooLarge,
      reason::kUnsupportedMediaType, reason::kInternalError, reason::kExpired,
      reason::kServiceUnavailable};
  for (auto k : kKnown) {
    if (k == r) return true;
  }
  return false;
}

// The reason matches, or the reason is not one of the known ones and the code does.
bool ReasonOrCode(const Error& err, std::string_view want, int32_t code) {
  const Status* s = StatusOf(err);
  if (!s) return false;
  if (s->Reason == want) return true;
  return code != 0 && !KnownReason(s->Reason) && s->Code == code;
}

// Fills everything but Details, which callers add where they have a resource or cause to report.
Status Failure(int32_t code, std::string_view why, std::string message) {
  Status s;
  s.StatusText = std::string(kStatusFailure);
  s.Code = code;
  s.Reason = std::string(why);
  s.Message = std::move(message);
  return s;
}

}  // namespace

bool IsNotFound(const Error& e) { return ReasonOrCode(e, reason::kNotFound, 404); }
// Takes no code because 409 is shared with conflicts; a 409 without a known reason counts as a
// conflict instead.
bool IsAlreadyExists(const Error& e) { return ReasonOrCode(e, reason::kAlreadyExists, 0); }
bool IsConflict(const Error& e) { return ReasonOrCode(e, reason::kConflict, 409); }
bool IsInvalid(const Error& e) { return ReasonOrCode(e, reason::kInvalid, 422); }
bool IsGone(const Error& e) { return ReasonOrCode(e, reason::kGone, 410); }
// Matches by reason only; a bare 410 is claimed by IsGone.
bool IsResourceExpired(const Error& e) { return ReasonOrCode(e, reason::kExpired, 0); }
bool IsNotAcceptable(const Error& e) { return ReasonOrCode(e, reason::kNotAcceptable, 406); }
bool IsUnsupportedMediaType(const Error& e) {
  return ReasonOrCode(e, reason::kUnsupportedMediaType, 415);
}
bool IsMethodNotSupported(const Error& e) { return ReasonOrCode(e, reason::kMethodNotAllowed, 405); }
bool IsServiceUnavailable(const Error& e) {
  return ReasonOrCode(e, reason::kServiceUnavailable, 503);
}
bool IsBadRequest(const Error& e) { return ReasonOrCode(e, reason::kBadRequest, 400); }
bool IsUnauthorized(const Error& e) { return ReasonOrCode(e, reason::kUnauthorized, 401); }
bool IsForbidden(const Error& e) { return ReasonOrCode(e, reason::kForbidden, 403); }
bool IsTimeout(const Error& e) { return ReasonOrCode(e, reason::kTimeout, 504); }
// Matches by reason only; a bare 504 is claimed by IsTimeout.
bool IsServerTimeout(const Error& e) { return ReasonOrCode(e, reason::kServerTimeout, 0); }
// The fallback covers exactly 500, so another 5xx code matches only if its reason says
// InternalError.
bool IsInternalError(const Error& e) { return ReasonOrCode(e, reason::kInternalError, 500); }
bool IsTooManyRequests(const Error& e) { return ReasonOrCode(e, reason::kTooManyRequests, 429); }
bool IsRequestEntityTooLargeError(const Error& e) {
  return ReasonOrCode(e, reason::kRequestEntityTooLarge, 413);
}

// Looks only at the causes, so it can hold together with one of the reason predicates.
// NewGenericServerResponse adds the cause when its is_unexpected_response flag is set.
bool IsUnexpectedServerError(const Error& e) {
  const Status* s = StatusOf(e);
  if (!s || !s->Details) return false;
  for (const auto& c : s->Details->Causes) {
    if (c.Type == cause::kUnexpectedServerResponse) return true;
  }
  return false;
}

std::optional<int32_t> SuggestsClientDelay(const Error& e) {
  const Status* s = StatusOf(e);
  if (!s || !s->Details) return std::nullopt;
  // For these two reasons the delay is returned even when it is 0, so a caller must tell 0 from
  // nullopt. With other reasons only a positive delay counts: a 429 with 0 seconds gives nullopt,
  // with 5 seconds it gives 5.
  if (s->Reason == reason::kServerTimeout || s->Reason == reason::kTimeout) {
    return s->Details->RetryAfterSeconds;
  }
  if (s->Details->RetryAfterSeconds > 0) return s->Details->RetryAfterSeconds;
  return std::nullopt;
}

namespace {
StatusDetails DetailsOf(const GroupResource& gr, std::string_view name) {
  StatusDetails d;
  d.Group = gr.Group;
  // Kind receives the resource name from gr, so readers of Details should not expect a type name
  // in statuses built here.
  d.Kind = gr.Resource;
  d.Name = std::string(name);
  return d;
}
}  // namespace

Error NewNotFound(const GroupResource& gr, std::string_view name) {
  Status s = Failure(404, reason::kNotFound, fmt::format("{} \"{}\" not found", gr.String(), name));
  s.Details = DetailsOf(gr, name);
  return NewStatusError(std::move(s));
}

Error NewAlreadyExists(const GroupResource& gr, std::string_view name) {
  Status s = Failure(409, reason::kAlreadyExists,
                     fmt::format("{} \"{}\" already exists", gr.String(), name));
  s.Details = DetailsOf(gr, name);
  return NewStatusError(std::move(s));
}

Error NewConflict(const GroupResource& gr, std::string_view name, const Error& err) {
  // Shares code 409 with NewAlreadyExists, so the reason is what tells the two apart. Only the
  // message of err is carried over, not any status attached to it.
  Status s = Failure(409, reason::kConflict,
                     fmt::format("Operation cannot be fulfilled on {} \"{}\": {}", gr.String(),
                                 name, err.message()));
  s.Details = DetailsOf(gr, name);
  return NewStatusError(std::move(s));
}

Error NewUnauthorized(std::string_view why) {
  std::string msg = why.empty() ? std::string("not authorized") : std::string(why);
  // No Details are set, so SuggestsClientDelay gives nullopt for this error.
  return NewStatusError(Failure(401, reason::kUnauthorized, std::move(msg)));
}

Error NewForbidden(const GroupResource& gr, std::string_view name, const Error& err) {
  std::string msg;
  // Picks the wording by what is known: no resource at all, a resource without a name, or both.
  // Details are filled in all three cases, possibly with empty fields.
  if (gr.Group.empty() && gr.Resource.empty()) {
    msg = fmt::format("forbidden: {}", err.message());
  } else if (name.empty()) {
    msg = fmt::format("{} is forbidden: {}", gr.String(), err.message());
  } else {
    msg = fmt::format("{} \"{}\" is forbidden: {}", gr.String(), name, err.message());
  }
  Status s = Failure(403, reason::kForbidden, std::move(msg));
  s.Details = DetailsOf(gr, name);
  return NewStatusError(std::move(s));
}

Error NewBadRequest(std::string_view message) {
  return NewStatusError(Failure(400, reason::kBadRequest, std::string(message)));
}

Error NewInternalError(const Error& err) {
  Status s = Failure(500, reason::kInternalError,
                     fmt::format("Internal error occurred: {}", err.message()));
  StatusDetails d;
  // The text of err is stored as a cause too, so it can be read without the prefix added to the
  // message.
  d.Causes.push_back(StatusCause{"", err.message(), ""});
  s.Details = std::move(d);
  return NewStatusError(std::move(s));
}

// Builds a status from a bare HTTP response in three steps: the code picks reason and message, the
// request is appended to the message, and the details record the resource, cause and delay.
Error NewGenericServerResponse(int code, std::string_view verb, const GroupResource& gr,
                               std::string_view name, std::string_view server_message,
                               int retry_after_seconds, bool is_unexpected_response) {
  // These defaults remain for codes below 500 that have no case, such as 418.
  std::string_view why = reason::kUnknown;
  std::string message =
      fmt::format("the server responded with the status code {} but did not return more information", code);
  switch (code) {
    case 409:
      // A conflict on POST is read as the object already existing, and on other verbs as a
      // conflicting change. The comparison is case-sensitive, so the verb must arrive in upper
      // case; it is lowered only later, for the message.
      why = verb == "POST" ? reason::kAlreadyExists : reason::kConflict;
      message = "the server reported a conflict";
      break;
    case 404:
      why = reason::kNotFound;
      message = "the server could not find the requested resource";
      break;
    case 400:
      why = reason::kBadRequest;
      message = "the server rejected our request for an unknown reason";
      break;
    case 401:
      why = reason::kUnauthorized;
      message = "the server has asked for the client to provide credentials";
      break;
    case 403:
      why = reason::kForbidden;
      message = std::string(server_message);
      break;
    case 406:
      why = reason::kNotAcceptable;
      // The text "unknown" is treated like an empty one, since neither tells the reader anything.
      message = server_message.empty() || server_message == "unknown"
                    ? std::string("the server was unable to respond with a content type that the client supports")
                    : std::string(server_message);
      break;
    case 415:
      why = reason::kUnsupportedMediaType;
      message = std::string(server_message);
      break;
    case 405:
      why = reason::kMethodNotAllowed;
      message = "the server does not allow this method on the requested resource";
      break;
    case 422:
      why = reason::kInvalid;
      message = "the server rejected our request due to an error in our request";
      break;
    case 503:
      why = reason::kServiceUnavailable;
      message = "the server is currently unable to handle the request";
      break;
    case 504:
      why = reason::kTimeout;
      message =
          "the server was unable to return a response in the time allotted, but may still be "
          "processing the request";
      break;
    case 429:
      why = reason::kTooManyRequests;
      message = "the server has received too many requests and has asked us to try again later";
      break;
    default:
      // Server errors without their own case, such as 500 and 502, share the InternalError reason
      // but keep their code in the status.
      if (code >= 500) {
        why = reason::kInternalError;
        std::string quoted;
        record::json_detail::AppendString(quoted, server_message);
        message = fmt::format("an error on the server ({}) has prevented the request from succeeding",
                              quoted);
      }
  }
  std::string lverb(verb);
  lverb = AsciiLower(lverb);
  // A name is added to the message only along with a resource. For a GET of name "web" the suffix
  // is "get", the text of gr and "web" in parentheses; with an empty gr there is no suffix, though
  // Details still holds the name.
  bool has_resource = !gr.Group.empty() || !gr.Resource.empty();
  if (has_resource && !name.empty()) {
    message = fmt::format("{} ({} {} {})", message, lverb, gr.String(), name);
  } else if (has_resource) {
    message = fmt::format("{} ({} {})", message, lverb, gr.String());
  }
  Status s = Failure(code, why, std::move(message));
  StatusDetails d = DetailsOf(gr, name);
  if (is_unexpected_response) {
    // Keeps the server's own text, which most cases above replace with a fixed message.
    d.Causes.push_back(StatusCause{std::string(cause::kUnexpectedServerResponse), std::string(server_message), ""});
  }
  // Stored for every code, including 0; SuggestsClientDelay decides later whether the value means
  // anything.
  d.RetryAfterSeconds = retry_after_seconds;
  s.Details = std::move(d);
  return NewStatusError(std::move(s));
}

}  // namespace cv::meta
