#pragma once
// A dynamically typed value holding one record by value, as the accessors of
// a kind hand out and take its spec and status.

#include <any>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "platform/base/error.h"

namespace cv::apiserver {

class Value {
 public:
  Value() = default;

  // A value holding `v`, whose type is known as `type_name` in messages.
  template <class T>
  static Value Of(T v, std::string_view type_name) {
    Value out;
    out.v_ = std::move(v);
    out.name_ = type_name;
    out.eq_ = [](const std::any& a, const std::any& b) {
      return *std::any_cast<T>(&a) == *std::any_cast<T>(&b);
    };
    return out;
  }

  bool has_value() const { return v_.has_value(); }
  // The held type's name; "nil" when nothing is held.
  std::string_view type_name() const { return has_value() ? name_ : std::string_view("nil"); }
  // The held record when it is exactly a T, else nullptr.
  template <class T>
  const T* Get() const {
    return std::any_cast<T>(&v_);
  }
  // The held T, or a type-mismatch error naming the held and the wanted type.
  template <class T>
  Result<const T*> As(std::string_view want) const {
    if (const T* t = Get<T>()) return t;
    return std::unexpected(MismatchError(type_name(), want));
  }

  // Same type and equal in every field and element.
  friend bool operator==(const Value& a, const Value& b) {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    return a.v_.type() == b.v_.type() && a.eq_(a.v_, b.v_);
  }

  static Error MismatchError(std::string_view held, std::string_view want);

 private:
  std::any v_;
  std::string_view name_;
  bool (*eq_)(const std::any&, const std::any&) = nullptr;
};

}  // namespace cv::apiserver
