#include "platform/kubectl/envelope.h"

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/text.h"
#include "platform/json/scanner.h"
#include "platform/json/writer.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

namespace {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

// Go's name of a value of kind `k`, from a byte that starts one.
std::string_view KindName(Kind k) {
  static constexpr char kFirst[] = {'n', 't', '0', '"', '[', '{'};
  return json::ValueName(kFirst[static_cast<size_t>(k)]);
}

// ---------------------------------------------------------------------------
// A JSON value read from its text (valid JSON, as the stream decoder passed
// it on), where a key may repeat: each occurrence is met.

bool IsSpace(char c) { return json::Scanner::IsSpace(static_cast<unsigned char>(c)); }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// The end of the string token that starts at s[i] ('"').
size_t StringEnd(std::string_view s, size_t i) { return json::StringEnd(s, i + 1) + 1; }

// The end of the value that starts at s[i]; containers are skipped without
// recursion, however deep.
size_t ValueEnd(std::string_view s, size_t i) {
  size_t depth = 0;
  do {
    if (i >= s.size()) return s.size();
    char c = s[i];
    if (c == '"') {
      i = StringEnd(s, i);
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else if (c == '}' || c == ']') {
      --depth;
      ++i;
    } else if (c == ',' || c == ':' || IsSpace(c)) {
      ++i;
    } else {
      while (i < s.size() && !IsSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ':') ++i;
    }
  } while (depth > 0);
  return i;
}

struct RawValue {
  std::string_view text;

  Kind kind() const {
    switch (text.empty() ? 'n' : text[0]) {
      case '{': return Kind::kObject;
      case '[': return Kind::kArray;
      case '"': return Kind::kString;
      case 't':
      case 'f': return Kind::kBool;
      case 'n': return Kind::kNull;
      default: return Kind::kNumber;
    }
  }
  std::string number() const { return std::string(text); }
  // The string's value as Go decodes it.
  std::string string() const {
    std::string out;
    json::AppendUnquoted(out, text.substr(1, text.size() - 2));
    return out;
  }
  template <typename F>
  Result<void> Members(F&& f) const {
    std::string decoded;
    for (size_t i = SkipSpace(text, 1); i < text.size() && text[i] != '}';) {
      size_t key_end = StringEnd(text, i);
      std::string_view key = text.substr(i + 1, key_end - i - 2);
      if (key.find('\\') != std::string_view::npos) {
        decoded = RawValue{text.substr(i, key_end - i)}.string();
        key = decoded;
      }
      size_t at = SkipSpace(text, SkipSpace(text, key_end) + 1);
      size_t end = ValueEnd(text, at);
      CV_RETURN_IF_ERROR(f(key, RawValue{text.substr(at, end - at)}));
      i = SkipSpace(text, end);
      if (i < text.size() && text[i] == ',') i = SkipSpace(text, i + 1);
    }
    return {};
  }
  template <typename F>
  Result<void> Elements(F&& f) const {
    for (size_t i = SkipSpace(text, 1); i < text.size() && text[i] != ']';) {
      size_t end = ValueEnd(text, i);
      CV_RETURN_IF_ERROR(f(RawValue{text.substr(i, end - i)}));
      i = SkipSpace(text, end);
      if (i < text.size() && text[i] == ',') i = SkipSpace(text, i + 1);
    }
    return {};
  }
};

// A value of a converted YAML document.
struct DomValue {
  const nlohmann::json* v;

  Kind kind() const {
    if (v->is_object()) return Kind::kObject;
    if (v->is_array()) return Kind::kArray;
    if (v->is_string()) return Kind::kString;
    if (v->is_boolean()) return Kind::kBool;
    if (v->is_number()) return Kind::kNumber;
    return Kind::kNull;
  }
  // The number as Go's encoder writes it.
  std::string number() const { return json::Marshal(*v); }
  std::string string() const { return v->get<std::string>(); }
  template <typename F>
  Result<void> Members(F&& f) const {
    for (const auto& [key, value] : v->items()) CV_RETURN_IF_ERROR(f(std::string_view(key), DomValue{&value}));
    return {};
  }
  template <typename F>
  Result<void> Elements(F&& f) const {
    for (const auto& value : *v) CV_RETURN_IF_ERROR(f(DomValue{&value}));
    return {};
  }
};

// ---------------------------------------------------------------------------
// The Go types the envelope decodes into.

struct GoField;

struct GoType {
  enum Class { kString, kInt64, kBool, kTime, kAny, kStruct, kSlice, kMap } cls;
  std::string_view name;  // as Go prints the type: "v1.ObjectMeta", "[]string"
  std::string_view struct_name = {};  // a struct's own name: "ObjectMeta"
  std::span<const GoField> fields = {};
  const GoType* elem = nullptr;  // of a slice or map
};

struct GoField {
  std::string_view key;
  const GoType* type;
};

const GoType kString{GoType::kString, "string"};
const GoType kUID{GoType::kString, "types.UID"};
const GoType kOperation{GoType::kString, "v1.ManagedFieldsOperationType"};
const GoType kInt64{GoType::kInt64, "int64"};
const GoType kBool{GoType::kBool, "bool"};
const GoType kTime{GoType::kTime, "v1.Time"};
const GoType kAny{GoType::kAny, "json.RawMessage"};
const GoType kStrings{GoType::kSlice, "[]string", {}, {}, &kString};
const GoType kStringMap{GoType::kMap, "map[string]string", {}, {}, &kString};

const GoField kOwnerReferenceFields[] = {{"apiVersion", &kString}, {"kind", &kString},         {"name", &kString},
                                         {"uid", &kUID},           {"controller", &kBool},     {"blockOwnerDeletion", &kBool}};
const GoType kOwnerReference{GoType::kStruct, "v1.OwnerReference", "OwnerReference", kOwnerReferenceFields};
const GoType kOwnerReferences{GoType::kSlice, "[]v1.OwnerReference", {}, {}, &kOwnerReference};

const GoField kManagedFieldsEntryFields[] = {{"manager", &kString},   {"operation", &kOperation}, {"apiVersion", &kString},
                                             {"time", &kTime},         {"fieldsType", &kString},   {"fieldsV1", &kAny},
                                             {"subresource", &kString}};
const GoType kManagedFieldsEntry{GoType::kStruct, "v1.ManagedFieldsEntry", "ManagedFieldsEntry",
                                 kManagedFieldsEntryFields};
const GoType kManagedFields{GoType::kSlice, "[]v1.ManagedFieldsEntry", {}, {}, &kManagedFieldsEntry};

const GoField kObjectMetaFields[] = {
    {"name", &kString},
    {"generateName", &kString},
    {"namespace", &kString},
    {"selfLink", &kString},
    {"uid", &kUID},
    {"resourceVersion", &kString},
    {"generation", &kInt64},
    {"creationTimestamp", &kTime},
    {"deletionTimestamp", &kTime},
    {"deletionGracePeriodSeconds", &kInt64},
    {"labels", &kStringMap},
    {"annotations", &kStringMap},
    {"ownerReferences", &kOwnerReferences},
    {"finalizers", &kStrings},
    {"managedFields", &kManagedFields},
};
const GoType kObjectMeta{GoType::kStruct, "v1.ObjectMeta", "ObjectMeta", kObjectMetaFields};

// TypeMeta is inlined: its fields are the object's own.
const GoField kMetadataOnlyFields[] = {{"apiVersion", &kString}, {"kind", &kString}, {"metadata", &kObjectMeta}};
const GoType kMetadataOnlyObject{GoType::kStruct, "resource.metadataOnlyObject", "metadataOnlyObject",
                                 kMetadataOnlyFields};

const GoType kRawMessages{GoType::kSlice, "[]json.RawMessage", {}, {}, &kAny};
const GoField kDecodeListFields[] = {{"items", &kRawMessages}};
const GoType kDecodeList{GoType::kStruct, "unstructured.decodeList", "decodeList", kDecodeListFields};

// Go's strconv.ParseInt(s, 10, 64) succeeds.
bool ParsesAsInt64(std::string_view s) {
  bool neg = !s.empty() && (s[0] == '-' || s[0] == '+');
  bool minus = neg && s[0] == '-';
  if (neg) s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  return n <= (minus ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1);
}

// Go's json.Unmarshal into a typed value: a type error is kept (the first
// one) and decoding goes on; a time that does not parse ends it.
class GoDecoder {
 public:
  template <typename V>
  Result<void> Decode(const V& v, const GoType& t) {
    CV_RETURN_IF_ERROR(Value(v, t));
    if (saved_) return Fail(*saved_);
    return {};
  }

 private:
  std::string TypeError(std::string_view value, std::string_view type) const {
    if (struct_.empty() && fields_.empty()) return json::UnmarshalTypeText(value, type);
    return json::UnmarshalTypeText(value, struct_, fmt::format("{}", fmt::join(fields_, ".")), type);
  }
  void Save(std::string_view value, const GoType& t) {
    if (!saved_) saved_ = Error(TypeError(value, t.name));
  }

  template <typename V>
  Result<void> Value(const V& v, const GoType& t) {
    Kind k = v.kind();
    if (k == Kind::kNull) return {};
    switch (t.cls) {
      case GoType::kAny: return {};
      case GoType::kString:
        if (k != Kind::kString) Save(KindName(k), t);
        return {};
      case GoType::kBool:
        if (k != Kind::kBool) Save(KindName(k), t);
        return {};
      case GoType::kInt64:
        if (k != Kind::kNumber) {
          Save(KindName(k), t);
        } else if (std::string n = v.number(); !ParsesAsInt64(n)) {
          Save("number " + n, t);
        }
        return {};
      case GoType::kTime:
        // The time's own decoding: a string, then RFC 3339.
        if (k != Kind::kString) return Fail(TypeError(KindName(k), "string"));
        if (auto t = ParseRFC3339(v.string()); !t) return Fail(std::move(t).error());
        return {};
      case GoType::kSlice:
        if (k != Kind::kArray) {
          Save(KindName(k), t);
          return {};
        }
        return v.Elements([&](const V& e) { return Value(e, *t.elem); });
      case GoType::kMap:
        if (k != Kind::kObject) {
          Save(KindName(k), t);
          return {};
        }
        return v.Members([&](std::string_view, const V& e) { return Value(e, *t.elem); });
      case GoType::kStruct:
        if (k != Kind::kObject) {
          Save(KindName(k), t);
          return {};
        }
        return v.Members([&](std::string_view key, const V& e) -> Result<void> {
          for (const GoField& f : t.fields) {
            if (f.key != key) continue;
            std::string_view outer = struct_;
            fields_.push_back(f.key);
            struct_ = t.struct_name;
            CV_RETURN_IF_ERROR(Value(e, *f.type));
            fields_.pop_back();
            struct_ = outer;
            break;
          }
          return {};
        });
    }
    return {};
  }

  std::vector<std::string_view> fields_;
  std::string_view struct_;
  std::optional<Error> saved_;
};

// What is refused before the values are read: a value that is not an
// object, and of a list, items that are not a list.
template <typename V>
Result<void> DecodeHead(const V& v, bool list) {
  if (v.kind() != Kind::kObject) {
    return Fail(json::UnmarshalTypeText(KindName(v.kind()), "unstructured.detector"));
  }
  if (list) CV_RETURN_IF_ERROR(GoDecoder().Decode(v, kDecodeList));
  return {};
}

template <typename V>
Result<bool> DecodeEnvelopeOf(const V& v, const DocumentText& doc) {
  // The "items" of the text and of the value are the same key.
  bool list = doc.value.contains("items");
  CV_RETURN_IF_ERROR(DecodeHead(v, list));
  if (list) {
    const nlohmann::json& items = doc.value["items"];
    if (items.is_array()) {
      for (const auto& item : items) {
        if (!item.is_object() && !item.is_null()) {
          return Fail(json::UnmarshalTypeText(KindName(DomValue{&item}.kind()), "map[string]interface {}"));
        }
      }
    }
  }
  // The kind as the object's accessor reads it: none for a non-string kind
  // or an apiVersion that is no group version.
  auto kind = doc.value.find("kind");
  auto api_version = doc.value.find("apiVersion");
  bool bad_version = api_version != doc.value.end() && api_version->is_string() &&
                     !IsGroupVersion(api_version->get_ref<const std::string&>());
  if (kind == doc.value.end() || !kind->is_string() || kind->get_ref<const std::string&>().empty() || bad_version) {
    return Fail(fmt::format("Object 'Kind' is missing in '{}'", EnvelopeText(doc)));
  }
  CV_RETURN_IF_ERROR(GoDecoder().Decode(v, kMetadataOnlyObject));
  return list;
}

}  // namespace

Result<bool> DecodeEnvelope(const DocumentText& doc) {
  if (!doc.raw.empty()) return DecodeEnvelopeOf(RawValue{doc.raw}, doc);
  return DecodeEnvelopeOf(DomValue{&doc.value}, doc);
}

Result<void> DecodeEnvelopeHead(std::string_view raw) {
  RawValue v{raw};
  bool list = false;
  if (v.kind() == Kind::kObject) {
    CV_RETURN_IF_ERROR(v.Members([&](std::string_view key, const RawValue&) -> Result<void> {
      list = list || key == "items";
      return {};
    }));
  }
  return DecodeHead(v, list);
}

std::string EnvelopeText(const DocumentText& doc) {
  std::string text = doc.raw.empty() ? json::Marshal(doc.value) : std::string(doc.raw);
  // DEL and the C1 controls, which JSON leaves as they are, as escapes; so
  // are bytes of no rune (a JSON text after a byte order mark keeps them).
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = DecodeRune(text, i);
    if (r < 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else if (r >= 0x7F && r <= 0x9F) {
      out += fmt::format("\\u{:04x}", r);
    } else {
      out.append(text, i, static_cast<size_t>(n));
    }
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace cv::kubectl
