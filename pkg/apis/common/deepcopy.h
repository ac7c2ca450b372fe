#pragma once
// Deep copies of an API group's records, in every form. The holders clone what
// they hold, so a record's copy constructor is its deep copy: every optional,
// list and map of the copy has its source's state (unset, present-empty or
// filled) and shares no storage with it. These are the named entry points.

#include <memory>

#include "platform/meta/types.h"

namespace cv::apis::common {

// Copies `in` onto `*out`; nothing of `*out`'s previous content survives.
template <class T>
void DeepCopyInto(const T& in, T* out) {
  *out = in;
}

// A new copy of `*in`, or nullptr when `in` is absent.
template <class T>
std::unique_ptr<T> DeepCopy(const T* in) {
  return in ? std::make_unique<T>(*in) : nullptr;
}

// A new copy of the kind or list kind `*in` as an API object; nullptr when absent.
template <class T>
std::unique_ptr<meta::Object> DeepCopyObject(const T* in) {
  if (!in) return nullptr;
  return in->DeepCopyObject();
}

}  // namespace cv::apis::common
