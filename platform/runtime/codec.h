#pragma once
// The codec factory's JSON serializer without conversion, and the parameter
// codec that turns request-option records into query parameters.

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/meta/options.h"
#include "platform/meta/tables.h"
#include "platform/runtime/scheme.h"

namespace cv::runtime {

// Objects are written and read in their served form as they are: never
// converted, never defaulted.
class JsonSerializer {
 public:
  explicit JsonSerializer(const Scheme& scheme) : scheme_(&scheme) {}

  // JSON of `obj` (a value of type `key`) sent to `target`: `apiVersion` and
  // `kind` are those of Scheme::KindForGroupVersion, the object itself is left
  // unchanged. A type the scheme does not know is written as it is.
  Result<std::string> Encode(TypeKey key, const void* obj, const GroupVersion& target) const;
  template <class Form, class T>
  Result<std::string> Encode(const T& obj, const GroupVersion& target) const {
    return Encode(KeyOf<T, Form>(), &obj, target);
  }

  // Decodes `data` into `out` (a new empty value of type `key`) and clears its
  // `apiVersion` and `kind`. A `Status` answer that is not a success becomes
  // its status error; a body of another registered kind leaves `out` empty; a
  // kind the scheme does not know fails.
  Result<void> Decode(std::string_view data, TypeKey key, void* out) const;
  template <class Form, class T>
  Result<void> Decode(std::string_view data, T& out) const {
    return Decode(data, KeyOf<T, Form>(), &out);
  }

  const Scheme& scheme() const { return *scheme_; }

 private:
  const Scheme* scheme_;
};

class CodecFactory {
 public:
  explicit CodecFactory(const Scheme& scheme) : scheme_(&scheme) {}
  // The serializer the typed clients use (content type application/json).
  JsonSerializer WithoutConversion() const { return JsonSerializer(*scheme_); }

 private:
  const Scheme* scheme_;
};

// Request-option records (meta::GetOptions, ListOptions, CreateOptions,
// UpdateOptions, PatchOptions, DeleteOptions) as query parameters for a group
// version: the record must be known to the scheme under that group version
// (registered by AddToGroupVersion). Keys ascend; `kind` and `apiVersion` are
// never sent.
class ParameterCodec {
 public:
  explicit ParameterCodec(const Scheme& scheme) : scheme_(&scheme) {}

  template <class T>
  Result<meta::QueryParams> EncodeParameters(const T& opts, const GroupVersion& target) const {
    CV_RETURN_IF_ERROR(CheckTarget(KeyOf<T, meta::Form>(), target));
    return opts.ToQuery();
  }

  // Fails with "no kind is registered for the type %v in scheme %q" for an
  // unknown type, and with "%v is not suitable for converting to %q in
  // scheme %q" when `target` lacks it.
  Result<void> CheckTarget(TypeKey key, const GroupVersion& target) const;

 private:
  const Scheme* scheme_;
};

}  // namespace cv::runtime
