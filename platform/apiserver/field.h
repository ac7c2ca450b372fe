#pragma once
// Field paths and field errors, as the API server reports a refused object.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"

namespace cv::apiserver::field {

// The path of a field from its root: names joined by dots, indexes and map
// keys in brackets right after the element before them ("spec.taints[k].key").
class Path {
 public:
  explicit Path(std::string_view root) : text_(root) {}
  Path Child(std::string_view name) const;
  Path Index(int64_t i) const;
  Path Key(std::string_view key) const;
  const std::string& String() const { return text_; }

 private:
  std::string text_;
};

// The written form of a value that is neither text nor a number (shown as is).
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};
using BadValue = std::variant<std::monostate, std::string, int64_t, JsonText>;

// The codes that reach the client as the cause's type.
enum class ErrorType { kRequired, kInvalid, kDuplicate, kForbidden };
// "FieldValueRequired", ...
std::string_view CauseType(ErrorType t);
// "Required value", ...
std::string_view TypeText(ErrorType t);

struct Error {
  ErrorType Type;
  std::string Field;
  BadValue Value;
  std::string Detail;

  // "Invalid value: \"x\": detail", without the field.
  std::string ErrorBody() const;
  // "field: body".
  std::string Message() const;
  friend bool operator==(const Error&, const Error&) = default;
};
using ErrorList = std::vector<Error>;

Error Required(const Path& p, std::string_view detail);
Error Invalid(const Path& p, BadValue value, std::string_view detail);
Error Duplicate(const Path& p, BadValue value);
Error Forbidden(const Path& p, std::string_view detail);

// The list as one error: the message of each distinct error, "[a, b]" when
// there are several.
std::string AggregateMessage(const ErrorList& errs);

}  // namespace cv::apiserver::field

namespace cv::apiserver {

// The invalid-object failure of `kind` in `group` named `name`, with one
// cause per field error, in order: "Kind.group \"name\" is invalid: ...".
cv::Error NewInvalid(std::string_view group, std::string_view kind, std::string_view name,
                     const field::ErrorList& errs);

}  // namespace cv::apiserver
