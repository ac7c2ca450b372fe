#pragma once
// The JSON family: one generic encoder and decoder that walk a record's field
// table (see field.h) for a given form.
//
//   std::string s = record::ToJson<v1alpha1::Form>(cluster);
//   CV_ASSIGN_OR_RETURN(auto c, record::ParseJson<v1alpha1::Form, PulsarCluster>(text));
//
// Writing: keys in table order, inline records at their parent's level, the
// presence rules of field.h, map keys in byte order. Reading: keys matched
// exactly, unknown keys skipped, null leaves optionals/lists/maps unset and
// other values untouched, wrong types fail with the field path (or, with
// DecodeLimits::lenient, are skipped).
//
// Value types outside the model (timestamps, quantities, ...) join by
// declaring, next to the type, for ADL:
//   void CvJsonWrite(std::string& out, const T&);
//   bool CvJsonRead(record::JsonDecoder&, T&);   // false after recording an error
//   bool CvJsonIsEmpty(const T&);                // optional; default: never empty

#include <nlohmann/json_fwd.hpp>

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/error.h"
#include "platform/record/field.h"
#include "platform/record/holders.h"
#include "platform/record/json_decoder.h"
#include "platform/record/values.h"

namespace cv::record {

// The JSON operations of one record in one form, declared once beside the
// form's records (CV_JSON_RECORD) and instantiated in one translation unit
// (CV_JSON_DEFINE). A record without them is instantiated where it is used.
template <class T, class Form>
struct JsonOps;

template <class T, class Form>
concept DeclaredJson = requires { JsonOps<T, Form>::kDeclared; };

namespace json_detail {

void AppendString(std::string& out, std::string_view s);
void AppendDouble(std::string& out, double v);
inline void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
inline void AppendUint(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <class T>
concept CustomJson = requires(std::string& out, const T& v, JsonDecoder& d, T& w) {
  CvJsonWrite(out, v);
  { CvJsonRead(d, w) } -> std::same_as<bool>;
};

template <class T>
bool IsEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return v.empty();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (kIsOpt<T>) {
    return !v.has_value();
  } else if constexpr (kIsList<T> || kIsMap<T>) {
    return v.empty();
  } else if constexpr (requires { { CvJsonIsEmpty(v) } -> std::same_as<bool>; }) {
    return CvJsonIsEmpty(v);
  } else {
    return false;  // records held by value are always written
  }
}

template <class Form>
constexpr std::string_view PackageOf() {
  if constexpr (requires { Form::kPackage; }) {
    return Form::kPackage;
  } else {
    return {};
  }
}

// Go's name of a member type, for messages.
template <class Form, class T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, int32_t>) return "int32";
  else if constexpr (std::is_same_v<T, int64_t>) return "int64";
  else if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
  else if constexpr (std::is_same_v<T, uint64_t>) return "uint64";
  else if constexpr (std::is_same_v<T, double>) return "float64";
  else if constexpr (std::is_same_v<T, float>) return "float32";
  else if constexpr (kIsOpt<T>) return TypeName<Form, typename T::value_type>();
  else if constexpr (kIsList<T>) return "[]" + TypeName<Form, typename T::value_type>();
  else if constexpr (kIsMap<T>) return "map[string]" + TypeName<Form, typename T::mapped_type>();
  else if constexpr (HasTable<T, Form>) {
    std::string s(PackageOf<Form>());
    if (!s.empty()) s += '.';
    s += kTable<T, Form>.name;
    return s;
  } else {
    return "value";
  }
}

template <class Form, class T>
void WriteValue(std::string& out, const T& v);

template <class Form, class T>
void WriteMembers(std::string& out, const T& v, bool& first) {
  ForEachField(kTable<T, Form>, [&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    const M& m = f.Get(v);
    if constexpr (HasTable<M, Form>) {
      if (f.presence == Presence::kInline) {
        WriteMembers<Form>(out, m, first);
        return;
      }
    }
    if (f.presence == Presence::kOmitEmpty && IsEmpty(m)) return;
    if (!first) out += ',';
    first = false;
    out += '"';
    out.append(f.json);
    out += "\":";
    WriteValue<Form>(out, m);
  });
}

template <class Form, class T>
void WriteRecord(std::string& out, const T& v) {
  static_assert(HasTable<T, Form>, "no JSON table for this record in this form");
  out += '{';
  bool first = true;
  WriteMembers<Form>(out, v, first);
  out += '}';
}

// Writes an optional, list or map (null when unset), `elem` writing each
// value held.
template <class T, class Elem>
void WriteContainer(std::string& out, const T& v, Elem&& elem) {
  if (!v.has_value()) {
    out.append("null");
  } else if constexpr (kIsOpt<T>) {
    elem(*v);
  } else if constexpr (kIsList<T>) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ',';
      first = false;
      elem(e);
    }
    out += ']';
  } else {
    out += '{';
    bool first = true;
    for (const auto& [k, e] : v) {
      if (!first) out += ',';
      first = false;
      AppendString(out, k);
      out += ':';
      elem(e);
    }
    out += '}';
  }
}

template <class Form, class T>
void WriteValue(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    AppendString(out, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(v ? "true" : "false");
  } else if constexpr (std::is_floating_point_v<T>) {
    AppendDouble(out, static_cast<double>(v));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    AppendInt(out, v);
  } else if constexpr (std::is_integral_v<T>) {
    AppendUint(out, v);
  } else if constexpr (kIsOpt<T> || kIsList<T> || kIsMap<T>) {
    WriteContainer(out, v, [&](const auto& e) { WriteValue<Form>(out, e); });
  } else if constexpr (CustomJson<T>) {
    CvJsonWrite(out, v);
  } else if constexpr (DeclaredJson<T, Form>) {
    JsonOps<T, Form>::Write(out, v);
  } else {
    WriteRecord<Form>(out, v);
  }
}

template <class T>
bool ReadInt(JsonDecoder& d, T& v, std::string_view type_name) {
  using K = JsonDecoder::Kind;
  K k = d.Peek();
  if (k == K::kNull) return d.ReadNull();
  if (k != K::kNumber) {
    d.TypeError(k, type_name);
    return false;
  }
  std::string_view lit;
  if (!d.ReadNumber(lit)) return false;
  T out{};
  auto r = std::from_chars(lit.data(), lit.data() + lit.size(), out);
  if (r.ec != std::errc() || r.ptr != lit.data() + lit.size()) {
    d.TypeError(K::kNumber, type_name, lit);
    return false;
  }
  v = out;
  return true;
}

// Whether a value of kind `k` (other than null) is of the kind T is read
// from; values of types with their own JSON form always are.
template <class Form, class T>
bool KindFits(JsonDecoder::Kind k) {
  using K = JsonDecoder::Kind;
  if (k == K::kNull || k == K::kEnd || k == K::kInvalid) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    return k == K::kString;
  } else if constexpr (std::is_same_v<T, bool>) {
    return k == K::kTrue || k == K::kFalse;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return k == K::kNumber;
  } else if constexpr (kIsOpt<T>) {
    return KindFits<Form, typename T::value_type>(k);
  } else if constexpr (kIsList<T>) {
    return k == K::kArray;
  } else if constexpr (kIsMap<T> || (!CustomJson<T> && (DeclaredJson<T, Form> || HasTable<T, Form>))) {
    return k == K::kObject;
  } else {
    return true;
  }
}

bool ReadDouble(JsonDecoder& d, double& v);
bool ReadStringValue(JsonDecoder& d, std::string& v);
bool ReadBoolValue(JsonDecoder& d, bool& v);

template <class Form, class T>
bool ReadValue(JsonDecoder& d, T& v);

template <class Form, class T>
bool ReadMember(JsonDecoder& d, T& v, std::string_view key, bool& ok) {
  return AnyField(kTable<T, Form>, [&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    if constexpr (HasTable<M, Form>) {
      if (f.presence == Presence::kInline) return ReadMember<Form>(d, f.Get(v), key, ok);
    }
    if (f.json != key) return false;
    ok = ReadValue<Form>(d, f.Get(v));
    return true;
  });
}

template <class Form, class T>
bool ReadRecord(JsonDecoder& d, T& v) {
  using K = JsonDecoder::Kind;
  constexpr auto& table = kTable<T, Form>;
  K k = d.Peek();
  if (k == K::kNull) return d.ReadNull();
  if (k != K::kObject) {
    d.TypeError(k, TypeName<Form, T>());
    return false;
  }
  if (!d.BeginObject()) return false;
  std::string_view prev = d.SetRecord(table.name);
  std::string_view key;
  bool ok = true;
  while (ok && d.NextKey(key)) {
    d.PushKey(key);
    if (!ReadMember<Form>(d, v, key, ok)) ok = d.SkipValue();
    d.PopKey();
  }
  d.SetRecord(prev);
  return ok && d.ok();
}

template <class Form, class T>
bool ReadValue(JsonDecoder& d, T& v) {
  using K = JsonDecoder::Kind;
  if (d.lenient() && !KindFits<Form, T>(d.Peek())) return d.SkipValue();
  if constexpr (std::is_same_v<T, std::string>) {
    return ReadStringValue(d, v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return ReadBoolValue(d, v);
  } else if constexpr (std::is_floating_point_v<T>) {
    double x = v;
    if (!ReadDouble(d, x)) return false;
    v = static_cast<T>(x);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return ReadInt(d, v, TypeName<Form, T>());
  } else if constexpr (kIsOpt<T>) {
    if (d.Peek() == K::kNull) {
      v.reset();
      return d.ReadNull();
    }
    return ReadValue<Form>(d, v.ensure());
  } else if constexpr (kIsList<T>) {
    K k = d.Peek();
    if (k == K::kNull) {
      v.reset();
      return d.ReadNull();
    }
    if (k != K::kArray) {
      d.TypeError(k, TypeName<Form, T>());
      return false;
    }
    if (!d.BeginArray()) return false;
    auto& vec = v.vec();
    vec.clear();
    while (d.NextElement()) {
      if (d.lenient()) {
        K e = d.Peek();
        if (e == K::kNull || !KindFits<Form, typename T::value_type>(e)) {
          if (!d.SkipValue()) return false;
          continue;
        }
      }
      if (!ReadValue<Form>(d, vec.emplace_back())) return false;
    }
    return d.ok();
  } else if constexpr (kIsMap<T>) {
    K k = d.Peek();
    if (k == K::kNull) {
      v.reset();
      return d.ReadNull();
    }
    if (k != K::kObject) {
      d.TypeError(k, TypeName<Form, T>());
      return false;
    }
    if (!d.BeginObject()) return false;
    auto& m = v.map();
    std::string_view key;
    while (d.NextKey(key)) {
      if (d.lenient()) {
        K e = d.Peek();
        if (e == K::kNull || !KindFits<Form, typename T::mapped_type>(e)) {
          if (!d.SkipValue()) return false;
          continue;
        }
      }
      auto it = m.find(key);
      if (it == m.end()) it = m.emplace(std::string(key), typename T::mapped_type{}).first;
      if (!ReadValue<Form>(d, it->second)) return false;
    }
    return d.ok();
  } else if constexpr (CustomJson<T>) {
    return CvJsonRead(d, v);
  } else if constexpr (DeclaredJson<T, Form>) {
    return JsonOps<T, Form>::Read(d, v);
  } else {
    static_assert(HasTable<T, Form>, "no JSON table for this record in this form");
    return ReadRecord<Form>(d, v);
  }
}

Error DecodeError(const JsonDecoder& d);
Result<void> TextToDom(std::string_view text, nlohmann::json& out);
std::string DomToText(const nlohmann::json& dom);

}  // namespace json_detail

// Appends the compact JSON form of `v` to `out`.
template <class Form, class T>
void AppendJson(std::string& out, const T& v) {
  json_detail::WriteValue<Form>(out, v);
}

template <class Form, class T>
std::string ToJson(const T& v) {
  std::string out;
  json_detail::WriteValue<Form>(out, v);
  return out;
}

// Decodes `text` into `out` (fields absent from the text keep their values).
template <class Form, class T>
Result<void> FromJson(std::string_view text, T& out, DecodeLimits limits = {}) {
  JsonDecoder d(text, limits);
  if (d.ok() && json_detail::ReadValue<Form>(d, out) && d.Finish()) return {};
  return std::unexpected(json_detail::DecodeError(d));
}

template <class Form, class T>
Result<T> ParseJson(std::string_view text, DecodeLimits limits = {}) {
  T out{};
  CV_RETURN_IF_ERROR(FromJson<Form>(text, out, limits));
  return out;
}

// DOM forms (the DOM is nlohmann::json; include it where these are used).
template <class Form, class T>
Result<void> ToDom(const T& v, nlohmann::json& out) {
  return json_detail::TextToDom(ToJson<Form>(v), out);
}
template <class Form, class T>
Result<void> FromDom(const nlohmann::json& dom, T& out, DecodeLimits limits = {}) {
  return FromJson<Form>(json_detail::DomToText(dom), out, limits);
}

// Go's json.Indent of compact JSON text: `prefix` starts each new line and
// `indent` repeats per level; empty containers stay "{}" / "[]".
std::string IndentJson(std::string_view compact, std::string_view prefix, std::string_view indent);

}  // namespace cv::record

// Declares the JSON operations of record T in form FORM; use at global scope,
// before any use of the record's JSON form.
#define CV_JSON_RECORD(FORM, T)                                   \
  template <>                                                     \
  struct cv::record::JsonOps<T, FORM> {                           \
    static constexpr bool kDeclared = true;                       \
    static void Write(std::string& out, const T& v);              \
    static bool Read(::cv::record::JsonDecoder& d, T& v);         \
  }

// Defines them from the record's table; use at global scope in the one .cpp
// that instantiates the record's families.
#define CV_JSON_DEFINE(FORM, T)                                              \
  void cv::record::JsonOps<T, FORM>::Write(std::string& out, const T& v) {   \
    ::cv::record::json_detail::WriteRecord<FORM>(out, v);                    \
  }                                                                          \
  bool cv::record::JsonOps<T, FORM>::Read(::cv::record::JsonDecoder& d, T& v) { \
    return ::cv::record::json_detail::ReadRecord<FORM>(d, v);                \
  }
