#pragma once
// Errors are values: a message, an optional cause, an optional identity (for
// sentinels) and an optional typed detail (for errors that carry data, such as
// an API status).

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace cv {

// Identity of a sentinel error: its address is what is compared.
struct ErrorId {
  std::string_view name;
};

// Base of typed error details; see Error::As.
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, const ErrorId* id) : message_(std::move(message)), id_(id) {}
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
      : message_(std::move(message)), detail_(std::move(detail)) {}
  // An error of its own message and detail that keeps `cause` reachable for
  // Is and As.
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause)
      : message_(std::move(message)),
        detail_(std::move(detail)),
        cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The sentinel error of `id`; its message is the id's name.
  static Error Of(const ErrorId& id) { return Error(std::string(id.name), &id); }

  // "context: cause", keeping the cause reachable for Is and As; `detail`
  // (optional) is the wrapping error's own.
  static Error Wrap(std::string_view context, Error cause, std::shared_ptr<const ErrorDetail> detail = nullptr);

  const std::string& message() const { return message_; }
  const std::string& what() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  const ErrorId* id() const { return id_; }

  // True when this error or any of its causes has identity `id`.
  bool Is(const ErrorId& id) const;

  // The first detail of type T in the chain, or nullptr.
  template <class T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* d = dynamic_cast<const T*>(e->detail_.get())) return d;
    }
    return nullptr;
  }

  const ErrorDetail* detail() const { return detail_.get(); }

 private:
  std::string message_;
  const ErrorId* id_ = nullptr;
  std::shared_ptr<const ErrorDetail> detail_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;


inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(const ErrorId& id) {
  return std::unexpected<Error>(Error::Of(id));
}
// Wraps `cause` with `context` and returns it as a failure.
inline std::unexpected<Error> Fail(std::string_view context, Error cause) {
  return std::unexpected<Error>(Error::Wrap(context, std::move(cause)));
}

inline Error Error::Wrap(std::string_view context, Error cause, std::shared_ptr<const ErrorDetail> detail) {
  Error e;
  e.detail_ = std::move(detail);
  e.message_.reserve(context.size() + 2 + cause.message_.size());
  e.message_.append(context).append(": ").append(cause.message_);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

inline bool Error::Is(const ErrorId& id) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->id_ == &id) return true;
  }
  return false;
}

}  // namespace cv

#define CV_CONCAT_INNER_(a, b) a##b
#define CV_CONCAT_(a, b) CV_CONCAT_INNER_(a, b)

// Returns the error of a Result/Status expression from the enclosing function.
#define CV_RETURN_IF_ERROR(expr)                                   \
  do {                                                             \
    auto&& cv_r_ = (expr);                                         \
    if (!cv_r_) return std::unexpected(std::move(cv_r_).error());  \
  } while (0)

// `lhs = *expr`, or returns its error from the enclosing function.
#define CV_ASSIGN_OR_RETURN(lhs, expr) \
  CV_ASSIGN_OR_RETURN_IMPL_(CV_CONCAT_(cv_r_, __LINE__), lhs, expr)
#define CV_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)               \
  auto tmp = (expr);                                           \
  if (!tmp) return std::unexpected(std::move(tmp).error());    \
  lhs = std::move(*tmp)
