/*
 * Builds field paths and field errors and turns a list of them into one 422 status error. Child,
 * Index and Key each return a longer copy of a path, and the error functions store its text
 * together with the value and detail. NewInvalid reports the list in two forms: as causes, which
 * keep repeated errors, and as the message from AggregateMessage, which drops them.
 */
#include "platform/apiserver/field.h"

#include <fmt/format.h>

#include <set>

#include "platform/base/text.h"
#include "platform/meta/status.h"

namespace cv::apiserver::field {

Path Path::Child(std::string_view name) const {
  Path p = *this;
  // An empty path gets no leading dot: adding "a" to "" gives "a", while adding it to "spec" gives
  // "spec.a".
  if (!p.text_.empty()) p.text_ += '.';
  p.text_ += name;
  return p;
}

Path Path::Index(int64_t i) const {
  Path p = *this;
  p.text_ += fmt::format("[{}]", i);
  return p;
}

// The key is written without quotes or escapes, and an empty one leaves "[]", as in
// "taints[].key".
Path Path::Key(std::string_view key) const {
  Path p = *this;
  p.text_ += '[';
  p.text_ += key;
  p.text_ += ']';
  return p;
}

std::string_view CauseType(ErrorType t) {
  switch (t) {
    case ErrorType::kRequired: return meta::cause::kFieldValueRequired;
    case ErrorType::kInvalid: return meta::cause::kFieldValueInvalid;
    case ErrorType::kDuplicate: return meta::cause::kFieldValueDuplicate;
    case ErrorType::kForbidden: return meta::cause::kFieldValueForbidden;
  }
  // Reached by a value outside the enumerators. A new ErrorType needs a case here and in TypeText,
  // or its texts come out empty.
  return {};
}

std::string_view TypeText(ErrorType t) {
  switch (t) {
    case ErrorType::kRequired: return "Required value";
    case ErrorType::kInvalid: return "Invalid value";
    case ErrorType::kDuplicate: return "Duplicate value";
    case ErrorType::kForbidden: return "Forbidden";
  }
  return {};
}

std::string Error::ErrorBody() const {
  std::string s(TypeText(Type));
  // A missing value has nothing to show.
  if (Type != ErrorType::kRequired && Type != ErrorType::kForbidden) {
    // Text is quoted and escaped, numbers and JsonText are written bare, and an unset value shows
    // as null. A new BadValue alternative needs its own overload here.
    struct Show {
      std::string operator()(std::monostate) const { return "null"; }
      std::string operator()(const std::string& v) const { return GoQuote(v); }
      std::string operator()(int64_t v) const { return fmt::format("{}", v); }
      std::string operator()(const JsonText& v) const { return v.text; }
    };
    s += ": " + std::visit(Show{}, Value);
  }
  if (!Detail.empty()) s += ": " + Detail;
  return s;
}

std::string Error::Message() const { return Field + ": " + ErrorBody(); }

// The empty string fills the value's place and is not shown, since ErrorBody skips the value for
// this type, as it does for Forbidden.
Error Required(const Path& p, std::string_view detail) {
  return {ErrorType::kRequired, p.String(), std::string(), std::string(detail)};
}

Error Invalid(const Path& p, BadValue value, std::string_view detail) {
  return {ErrorType::kInvalid, p.String(), std::move(value), std::string(detail)};
}

Error Duplicate(const Path& p, BadValue value) {
  return {ErrorType::kDuplicate, p.String(), std::move(value), std::string()};
}

Error Forbidden(const Path& p, std::string_view detail) {
  return {ErrorType::kForbidden, p.String(), std::string(), std::string(detail)};
}

std::string AggregateMessage(const ErrorList& errs) {
  std::vector<std::string> msgs;
  std::set<std::string> seen;
  for (const auto& e : errs) {
    std::string m = e.Message();
    // The set finds repeats while the vector keeps the order of first appearance. Messages a, a, b
    // give "[a, b]"; a, a give plain "a"; an empty list gives "[]".
    if (seen.insert(m).second) msgs.push_back(std::move(m));
  }
  if (msgs.size() == 1) return msgs[0];
  return fmt::format("[{}]", fmt::join(msgs, ", "));
}

}  // namespace cv::apiserver::field

namespace cv::apiserver {

cv::Error NewInvalid(std::string_view group, std::string_view kind, std::string_view name,
                     const field::ErrorList& errs) {
  meta::Status s;
  s.TypeMeta = {"Status", "v1"};
  s.StatusText = std::string(meta::kStatusFailure);
  s.Code = 422;
  s.Reason = std::string(meta::reason::kInvalid);
  auto& d = s.Details.emplace();
  d.Group = std::string(group);
  d.Kind = std::string(kind);
  d.Name = std::string(name);
  auto& causes = d.Causes.vec();
  for (const auto& e : errs) {
    // The field has its own place in a cause, so the body is used here and not Message, which
    // would repeat the field.
    causes.push_back({std::string(field::CauseType(e.Type)), e.ErrorBody(), e.Field});
  }
  // Without a group the kind stands alone, with no trailing dot.
  std::string qualified = group.empty() ? std::string(kind) : fmt::format("{}.{}", kind, group);
  s.Message = fmt::format("{} {} is invalid: {}", qualified, GoQuote(name), field::AggregateMessage(errs));
  return meta::NewStatusError(std::move(s));
}

}  // namespace cv::apiserver
