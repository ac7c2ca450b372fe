#pragma once
// The table-driven Protocol Buffers codec.
//
// A record becomes a message of a schema by a wire table, `Wire<T, Form>`
// (Form: the served group version's form tag), beside the schema: its full
// name, its index in the schema's message list, and one field descriptor per
// field (member pointer, number, schema name, record field name, flags), in the
// schema's declaration order. The presence rule of a field follows from how the
// record holds it: a plain value is written always, `Opt` when set, `List` per
// element, `Map` per entry in ascending key order.
//
// One generic sizer, back-to-front encoder and text printer walk the tables.
// Each message's operations are declared once in a header (CV_PROTO_MESSAGE)
// and instantiated in exactly one .cpp (CV_PROTO_DEFINE), so a nested message
// is reached through its declared operations and never re-instantiated.
// The decoder is the encoder's twin: TableCodec<T, Form>::Decode walks the
// same fields (Field::Mut) front to back, merging into the record, and the
// platform leaves have their own Decode beside their Encode. The merge walks
// the same fields over two records, as decoding the source's encoding into
// the destination would. Each form names
// its package's two decoding error values (CV_PROTO_WIRE_ERRORS), which the
// decoders return by identity.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/proto/wire.h"
#include "platform/record/field.h"
#include "platform/record/holders.h"

namespace cv::proto {

struct MessageInfo;

// How a field's value is carried on the wire.
enum class ValueKind : uint8_t { kString, kInt32, kInt64, kBool, kMessage };
// How the record holds the field, which fixes when it is written.
enum class Presence : uint8_t { kPlain, kOptional, kRepeated, kMap };

// Field flags.
inline constexpr uint8_t kMasked = 1;     // a credential: the text form shows a mask
inline constexpr uint8_t kOmitEmpty = 2;  // a string written only when not empty

// The text shown in place of a credential's value. A form may name its own
// (`static constexpr std::string_view kMask` in the form tag), which is then
// shown for every value of a credential, the empty one included.
inline constexpr std::string_view kMask = "<redacted>";

// What the registry and generic tools know of one field.
struct FieldInfo {
  uint32_t number;
  std::string_view name;   // schema name
  std::string_view label;  // record field name
  ValueKind value;         // for maps: the value's kind
  Presence presence;
  bool element_ref;                   // a list of references (absent elements allowed)
  const MessageInfo& (*message)();    // the nested message, for kMessage
};

// A compressed schema descriptor registered under its file name.
struct SchemaFile {
  std::string_view name;
  std::span<const uint8_t> gzipped;
};

struct MessageInfo {
  std::string_view full_name;
  std::string_view name;
  int index;  // position in the schema's message list
  const SchemaFile& (*file)();
  std::span<const FieldInfo> fields;  // declaration order
  size_t (*size)(const void*);
  bool (*encode)(const void*, Writer&);
  void (*text)(const void*, std::string&);  // "&Name{...}"
  bool (*decode)(void*, Reader&);           // merges the reader's bytes into the message
  std::shared_ptr<void> (*make)();          // a new empty message
  void (*merge)(void*, const void*);        // merges a message of the type into another
};

// The form tag of the platform's own records (object metadata, time, ...),
// whose wire form is the same in every group version.
struct Platform {
  static constexpr std::string_view kProtoPackage = "cv.meta.v1";
};

// The operations of one message type in one form (the form tag of a served
// group version: one record type may be a message of several schemas);
// specialised by CV_PROTO_MESSAGE for every message and by hand for the
// platform's leaf values (time, duration, quantity) under the form Platform.
//   static size_t Size(const T&);
//   static bool Encode(const T&, Writer&);          // ends at w.pos()
//   static void PlainText(const T&, std::string&);  // held by value in a parent
//   static void RefText(const T*, std::string&);    // held by reference, maybe absent
//   static bool Decode(T&, Reader&);                // merges the reader's bytes into T
//   static void Merge(T& dst, const T& src);        // as Decode of src's encoding
//   static const MessageInfo& Info();
template <class T, class Form>
struct Ops;

namespace detail {
template <class T, class Form>
concept HasOwnOps = requires { Ops<T, Form>::kIsMessage; };
template <class T, class Form>
struct OpsSelect {
  using type = Ops<T, Platform>;
};
template <class T, class Form>
  requires HasOwnOps<T, Form>
struct OpsSelect<T, Form> {
  using type = Ops<T, Form>;
};
}  // namespace detail

// The operations of T as a field of a message of Form: its own, or the
// platform's codec of a platform record.
template <class T, class Form>
using OpsFor = typename detail::OpsSelect<T, Form>::type;

// The decoding error values of a form's package, specialised by
// CV_PROTO_WIRE_ERRORS:
//   static constexpr const ErrorId* kNegativeLength;  // "proto: negative length found during unmarshaling"
//   static constexpr const ErrorId* kIntegerOverflow; // "proto: integer overflow"
template <class Form>
struct WireErrors;

// The texts of the decoders' formatted errors.
Error EndGroupError(std::string_view message);
Error IllegalTagError(std::string_view message, int32_t number, uint32_t wire_type);
Error WrongWireTypeError(uint32_t wire_type, std::string_view field);

template <class T, class Form>
concept Message = requires { OpsFor<T, Form>::kIsMessage; };

// The wire table of a record in a form; specialised beside the record's codec:
//   static constexpr std::string_view kFullName;   // "corvane.cloud.v1alpha1.PoolRef"
//   static constexpr int kIndex;                    // position in the schema's message list
//   static const SchemaFile& File();                // the schema it belongs to
//   static constexpr auto kFields = std::tuple{Field{...}, ...};  // declaration order
template <class T, class Form>
struct Wire;

// A field held in a member of the record.
template <class T, class M>
struct Field {
  using Record = T;
  using Type = M;
  M T::*member;
  uint32_t number;
  std::string_view name;
  std::string_view label;
  uint8_t flags = 0;
  constexpr const M& Get(const T& m) const { return m.*member; }
  constexpr M& Mut(T& m) const { return m.*member; }
};
template <class T, class M>
Field(M T::*, uint32_t, std::string_view, std::string_view) -> Field<T, M>;

template <class T, class M>
Field(M T::*, uint32_t, std::string_view, std::string_view, uint8_t) -> Field<T, M>;

// A field held by a base part of the record (the record takes the part in as
// its own).
template <class T, class B>
struct Part {
  using Record = T;
  using Type = B;
  uint32_t number;
  std::string_view name;
  std::string_view label;
  uint8_t flags = 0;
  constexpr const B& Get(const T& m) const { return static_cast<const B&>(m); }
  constexpr B& Mut(T& m) const { return static_cast<B&>(m); }
};

// The wire table of a record of a served form, derived from its field table:
// the rows with a wire number, in table order. The form names its schema's
// package (Form::kProtoPackage) and, for argument-dependent lookup, its
// records (CvRecordNames(Form): the message index is the rank of the name in
// byte order) and its schema file (CvProtoSchema(Form)).
template <class Form>
concept TableForm = requires {
  Form::kProtoPackage;
  CvRecordNames(Form{});
  CvProtoSchema(Form{});
};

namespace detail {

template <class Tbl, size_t N>
constexpr std::array<size_t, N> WireRows(const Tbl& t) {
  std::array<size_t, N> rows{};
  size_t i = 0, n = 0;
  record::ForEachField(t, [&](const auto& f) {
    if (f.proto != 0) rows[n++] = i;
    ++i;
  });
  return rows;
}

template <class Tbl>
constexpr size_t WireCount(const Tbl& t) {
  size_t n = 0;
  record::ForEachField(t, [&](const auto& f) { n += f.proto != 0 ? 1 : 0; });
  return n;
}

template <class Form>
constexpr int Rank(std::string_view name) {
  int rank = 0;
  for (std::string_view n : CvRecordNames(Form{})) rank += n < name ? 1 : 0;
  return rank;
}

template <size_t N>
struct FixedName {
  std::array<char, N> chars{};
  constexpr std::string_view view() const { return std::string_view(chars.data(), N); }
};

template <class C, class M>
constexpr Field<C, M> WireField(const record::Field<C, M>& f) {
  return Field<C, M>{f.member, f.proto, f.schema_name(), f.go, f.masked ? kMasked : uint8_t{0}};
}

}  // namespace detail

template <class T, class Form>
  requires record::HasTable<T, Form> && TableForm<Form>
struct Wire<T, Form> {
  static constexpr auto& kTable = record::kTable<T, Form>;
  static constexpr detail::FixedName<Form::kProtoPackage.size() + 1 + kTable.name.size()> kName = [] {
    detail::FixedName<Form::kProtoPackage.size() + 1 + kTable.name.size()> n;
    size_t i = 0;
    for (char c : Form::kProtoPackage) n.chars[i++] = c;
    n.chars[i++] = '.';
    for (char c : kTable.name) n.chars[i++] = c;
    return n;
  }();
  static constexpr std::string_view kFullName = kName.view();
  static constexpr int kIndex = detail::Rank<Form>(kTable.name);
  static const SchemaFile& File() { return CvProtoSchema(Form{}); }
  static constexpr auto kRows = detail::WireRows<std::remove_cvref_t<decltype(kTable)>, detail::WireCount(kTable)>(kTable);
  static constexpr auto kFields = []<size_t... I>(std::index_sequence<I...>) {
    return std::tuple{detail::WireField(std::get<kRows[I]>(kTable.fields))...};
  }(std::make_index_sequence<kRows.size()>{});
};

namespace detail {

template <class M>
inline constexpr bool kIsOpt = record::kIsOpt<M>;
template <class M>
inline constexpr bool kIsList = record::kIsList<M>;
template <class M>
inline constexpr bool kIsMap = record::kIsMap<M>;

template <class M>
struct Unwrap {
  using type = M;
};
template <class V>
struct Unwrap<record::Opt<V>> {
  using type = V;
};
template <class V>
struct Unwrap<record::List<V>> {
  using type = typename Unwrap<V>::type;
};
template <class V>
struct Unwrap<record::Map<V>> {
  using type = V;
};

template <class V, class Form>
constexpr ValueKind KindOf() {
  if constexpr (std::is_same_v<V, std::string>) {
    return ValueKind::kString;
  } else if constexpr (std::is_same_v<V, bool>) {
    return ValueKind::kBool;
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return ValueKind::kInt32;
  } else if constexpr (std::is_same_v<V, int64_t>) {
    return ValueKind::kInt64;
  } else {
    static_assert(Message<V, Form>, "field type has no wire form");
    return ValueKind::kMessage;
  }
}

template <class V, class Form>
constexpr WireType WireTypeOf() {
  constexpr ValueKind k = KindOf<V, Form>();
  return k == ValueKind::kString || k == ValueKind::kMessage ? WireType::kLen : WireType::kVarint;
}

template <class M>
constexpr Presence PresenceOf() {
  if constexpr (kIsOpt<M>) return Presence::kOptional;
  else if constexpr (kIsList<M>) return Presence::kRepeated;
  else if constexpr (kIsMap<M>) return Presence::kMap;
  else return Presence::kPlain;
}

// Bytes of one value after its key.
template <class Form, class V>
inline size_t PayloadSize(const V& v) {
  if constexpr (std::is_same_v<V, std::string>) {
    return SizeVarint(v.size()) + v.size();
  } else if constexpr (std::is_same_v<V, bool>) {
    return 1;
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return SizeVarint(static_cast<uint64_t>(static_cast<int64_t>(v)));
  } else if constexpr (std::is_same_v<V, int64_t>) {
    return SizeVarint(static_cast<uint64_t>(v));
  } else {
    size_t n = OpsFor<V, Form>::Size(v);
    return SizeVarint(n) + n;
  }
}

// Writes one value and its key, ending at the writer's position.
template <class Form, class V>
inline bool PutValue(uint64_t key, const V& v, Writer& w) {
  if constexpr (std::is_same_v<V, std::string>) {
    return w.PutString(key, v);
  } else if constexpr (std::is_same_v<V, bool>) {
    return w.PutByte(v ? 1 : 0) && w.PutKey(key);
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return w.PutVarint(static_cast<uint64_t>(static_cast<int64_t>(v))) && w.PutKey(key);
  } else if constexpr (std::is_same_v<V, int64_t>) {
    return w.PutVarint(static_cast<uint64_t>(v)) && w.PutKey(key);
  } else {
    const uint8_t* end = w.pos();
    return OpsFor<V, Form>::Encode(v, w) && w.CloseNested(key, end);
  }
}

inline constexpr uint64_t kEntryKey = MakeKey(1, WireType::kLen);

template <class V>
inline constexpr uint64_t kEntryValueKey = MakeKey(2, WireTypeOf<V, Platform>());

// The key of a field; map entries are length-delimited whatever their value.
template <class Form, uint32_t Number, class M>
constexpr uint64_t FieldKey() {
  if constexpr (kIsMap<M>) return MakeKey(Number, WireType::kLen);
  else return MakeKey(Number, WireTypeOf<typename Unwrap<M>::type, Form>());
}

template <class Form, uint32_t Number, class M>
inline size_t FieldSize(const M& f, uint8_t flags) {
  constexpr size_t ks = SizeVarint(FieldKey<Form, Number, M>());
  if constexpr (kIsOpt<M>) {
    return f ? ks + PayloadSize<Form>(*f) : 0;
  } else if constexpr (kIsList<M>) {
    size_t n = 0;
    for (const auto& e : f) {
      if constexpr (kIsOpt<typename M::value_type>) {
        n += ks + (e ? PayloadSize<Form>(*e) : 1);
      } else {
        n += ks + PayloadSize<Form>(e);
      }
    }
    return n;
  } else if constexpr (kIsMap<M>) {
    size_t n = 0;
    for (const auto& [k, v] : f) {
      size_t e = 1 + SizeVarint(k.size()) + k.size() + 1 + PayloadSize<Form>(v);
      n += ks + SizeVarint(e) + e;
    }
    return n;
  } else {
    if constexpr (std::is_same_v<M, std::string>) {
      if ((flags & kOmitEmpty) && f.empty()) return 0;
    }
    return ks + PayloadSize<Form>(f);
  }
}

template <class Form, uint32_t Number, class M>
inline bool FieldEncode(const M& f, uint8_t flags, Writer& w) {
  using V = typename Unwrap<M>::type;
  constexpr uint64_t key = FieldKey<Form, Number, M>();
  if constexpr (kIsOpt<M>) {
    return !f || PutValue<Form>(key, *f, w);
  } else if constexpr (kIsList<M>) {
    const auto* vec = f.get();
    if (vec == nullptr) return true;
    for (auto it = vec->rbegin(); it != vec->rend(); ++it) {
      if constexpr (kIsOpt<typename M::value_type>) {
        // An absent element stands as an empty message.
        if (!(*it ? PutValue<Form>(key, **it, w) : (w.PutByte(0) && w.PutKey(key)))) return false;
      } else {
        if (!PutValue<Form>(key, *it, w)) return false;
      }
    }
    return true;
  } else if constexpr (kIsMap<M>) {
    const auto* map = f.get();
    if (map == nullptr) return true;
    // The map iterates in ascending byte order; written back to front from the
    // last key, the entries stand ascending on the wire.
    for (auto it = map->rbegin(); it != map->rend(); ++it) {
      const uint8_t* end = w.pos();
      if (!PutValue<Form>(kEntryValueKey<V>, it->second, w) || !w.PutString(kEntryKey, it->first) ||
          !w.CloseNested(key, end)) {
        return false;
      }
    }
    return true;
  } else {
    if constexpr (std::is_same_v<M, std::string>) {
      if ((flags & kOmitEmpty) && f.empty()) return true;
    }
    return PutValue<Form>(key, f, w);
  }
}

// ---- decoding ----

template <class Form>
inline bool VarintFailed(Reader& r, VarintStatus s) {
  return r.Fail(s == VarintStatus::kEof ? Error::Of(kErrUnexpectedEOF)
                                        : Error::Of(*WireErrors<Form>::kIntegerOverflow));
}

// A varint read before `end` (the message's end, or a map entry's).
template <class Form>
inline bool GetVarint(Reader& r, const uint8_t* end, uint64_t& v) {
  if (r.pos != end && *r.pos < 0x80) [[likely]] {
    v = *r.pos++;
    return true;
  }
  VarintStatus s = ReadVarint(r.pos, end, v);
  return s == VarintStatus::kOk || VarintFailed<Form>(r, s);
}

// Reads a length prefix and checks its payload against `end`; the payload is
// then [r.pos, *payload_end). Works in unsigned numbers: a payload that would
// carry the position (counted from the message's start) past 2^63 - 1 is a
// negative length, one that passes `end` an early end.
template <class Form>
inline bool GetPayload(Reader& r, const uint8_t* end, const uint8_t*& payload_end) {
  uint64_t n;
  if (!GetVarint<Form>(r, end, n)) return false;
  const auto off = static_cast<uint64_t>(r.pos - r.begin);
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - off) {
    return r.Fail(Error::Of(*WireErrors<Form>::kNegativeLength));
  }
  if (n > static_cast<uint64_t>(end - r.pos)) return r.Fail(Error::Of(kErrUnexpectedEOF));
  payload_end = r.pos + n;
  return true;
}

// Decodes the payload [r.pos, payload_end) into `v` by its own decoder.
template <class Form, class V>
inline bool GetNested(Reader& r, const uint8_t* payload_end, V& v) {
  Reader sub(r.pos, payload_end);
  if (!OpsFor<V, Form>::Decode(v, sub)) return r.Fail(std::move(sub.error));
  r.pos = payload_end;
  return true;
}

// A whole scalar read into `v`, which changes only once the read is complete.
template <class Form, class V>
inline bool GetScalar(Reader& r, const uint8_t* end, V& v) {
  if constexpr (std::is_same_v<V, std::string>) {
    const uint8_t* pe;
    if (!GetPayload<Form>(r, end, pe)) return false;
    v.assign(reinterpret_cast<const char*>(r.pos), static_cast<size_t>(pe - r.pos));
    r.pos = pe;
    return true;
  } else {
    uint64_t x;
    if (!GetVarint<Form>(r, end, x)) return false;
    if constexpr (std::is_same_v<V, bool>) {
      v = x != 0;
    } else {
      v = static_cast<V>(x);  // int32: the low 32 bits
    }
    return true;
  }
}

// Skips an unknown field whose key starts at `start` and ends before the
// reader's position; it must end within `end`.
template <class Form>
inline bool SkipUnknown(Reader& r, const uint8_t* start, const uint8_t* end) {
  uint64_t n;
  if (!SkipField(start, r.end, *WireErrors<Form>::kNegativeLength, *WireErrors<Form>::kIntegerOverflow, n,
                 r.error)) {
    return false;
  }
  const auto off = static_cast<uint64_t>(start - r.begin);
  if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - off) {
    return r.Fail(Error::Of(*WireErrors<Form>::kNegativeLength));
  }
  if (n > static_cast<uint64_t>(end - start)) return r.Fail(Error::Of(kErrUnexpectedEOF));
  r.pos = start + n;
  return true;
}

// One entry of a map field: key 1 and value 2 whatever their wire types, other
// fields skipped; the entry is stored only when read whole.
template <class Form, class V>
inline bool GetMapEntry(Reader& r, record::Map<V>& f) {
  const uint8_t* entry_end;
  if (!GetPayload<Form>(r, r.end, entry_end)) return false;
  auto& map = f.map();
  std::string key;
  V value{};
  while (r.pos < entry_end) {
    const uint8_t* start = r.pos;
    uint64_t tag;
    if (!GetVarint<Form>(r, entry_end, tag)) return false;
    const auto number = static_cast<int32_t>(static_cast<uint32_t>(tag >> 3));
    if (number == 1) {
      if (!GetScalar<Form>(r, entry_end, key)) return false;
    } else if (number == 2) {
      if (!GetScalar<Form>(r, entry_end, value)) return false;
    } else if (!SkipUnknown<Form>(r, start, entry_end)) {
      return false;
    }
  }
  map.insert_or_assign(std::move(key), std::move(value));
  return true;
}

// Reads one occurrence of a known field with key `Key`, whose key has been
// read, merging it into `f`.
template <class Form, uint64_t Key, class M>
inline bool FieldDecode(M& f, Reader& r) {
  using V = typename Unwrap<M>::type;
  constexpr bool kNested = KindOf<V, Form>() == ValueKind::kMessage;
  if constexpr (kIsMap<M>) {
    return GetMapEntry<Form>(r, f);
  } else if constexpr (kIsList<M>) {
    using E = typename M::value_type;
    if constexpr (kNested) {
      const uint8_t* pe;
      if (!GetPayload<Form>(r, r.end, pe)) return false;
      // The vector's own geometric growth: no look-ahead past this field.
      auto& e = f.vec().emplace_back();
      if constexpr (kIsOpt<E>) {
        return GetNested<Form>(r, pe, e.emplace());
      } else {
        return GetNested<Form>(r, pe, e);
      }
    } else {
      static_assert(!kIsOpt<E>, "a list of optional scalars has no wire form");
      V v{};
      if (!GetScalar<Form>(r, r.end, v)) return false;
      f.push_back(std::move(v));
      return true;
    }
  } else if constexpr (kIsOpt<M>) {
    if constexpr (kNested) {
      const uint8_t* pe;
      if (!GetPayload<Form>(r, r.end, pe)) return false;
      return GetNested<Form>(r, pe, f.ensure());
    } else {
      V v{};
      if (!GetScalar<Form>(r, r.end, v)) return false;
      f = std::move(v);
      return true;
    }
  } else if constexpr (kNested) {
    const uint8_t* pe;
    return GetPayload<Form>(r, r.end, pe) && GetNested<Form>(r, pe, f);
  } else if constexpr (std::is_same_v<V, int32_t> || std::is_same_v<V, int64_t>) {
    // Set to 0 at once and holding the groups read, also when the read fails.
    uint64_t x;
    bool ok = GetVarint<Form>(r, r.end, x);
    f = static_cast<V>(x);
    return ok;
  } else {
    return GetScalar<Form>(r, r.end, f);
  }
}

// The wire type that a field's key must carry.
template <class Form, class M>
constexpr uint32_t FieldWireType() {
  if constexpr (kIsMap<M>) return static_cast<uint32_t>(WireType::kLen);
  else return static_cast<uint32_t>(WireTypeOf<typename Unwrap<M>::type, Form>());
}

// ---- merging ----

// Merges the source's value of one field into the destination's, as decoding
// the source's encoding of the field would: scalars written on the wire
// overwrite, nested messages merge, lists append, maps add or replace by key.
// An absent element of a list of references stays absent: it travels as an
// empty message, which it encodes to again. The source may be the
// destination itself, or share storage with it.
template <class Form, class M>
inline void FieldMerge(M& dst, const M& src, uint8_t flags) {
  using V = typename Unwrap<M>::type;
  constexpr bool kNested = KindOf<V, Form>() == ValueKind::kMessage;
  if constexpr (kIsMap<M>) {
    const auto* from = src.get();
    if (from == nullptr || from->empty()) return;
    auto& to = dst.map();
    if (&to == from) return;
    for (const auto& [k, v] : *from) to.insert_or_assign(k, v);
  } else if constexpr (kIsList<M>) {
    const auto* from = src.get();
    if (from == nullptr || from->empty()) return;
    auto& to = dst.vec();
    if (&to == from) {
      const typename M::vector_type copy = *from;
      FieldMerge<Form>(dst, M(copy), flags);
      return;
    }
    using E = typename M::value_type;
    if constexpr (!kNested) {
      to.insert(to.end(), from->begin(), from->end());
    } else {
      for (const E& e : *from) {
        if constexpr (kIsOpt<E>) {
          auto& out = to.emplace_back();
          if (e) OpsFor<V, Form>::Merge(out.emplace(), *e);
        } else {
          OpsFor<V, Form>::Merge(to.emplace_back(), e);
        }
      }
    }
  } else if constexpr (kIsOpt<M>) {
    if (!src) return;
    if constexpr (kNested) {
      OpsFor<V, Form>::Merge(dst.ensure(), *src);
    } else {
      dst = *src;
    }
  } else if constexpr (kNested) {
    OpsFor<V, Form>::Merge(dst, src);
  } else {
    if constexpr (std::is_same_v<M, std::string>) {
      if ((flags & kOmitEmpty) && src.empty()) return;
    }
    dst = src;
  }
}

// ---- text form ----

void AppendInt(std::string& out, int64_t v);

template <class Form>
inline void AppendMasked(std::string& out, std::string_view s, bool masked) {
  if constexpr (requires { Form::kMask; }) {
    out += masked ? Form::kMask : s;
  } else {
    out += masked && !s.empty() ? kMask : s;
  }
}

template <class V>
inline void ScalarText(const V& v, std::string& out) {
  if constexpr (std::is_same_v<V, std::string>) {
    out += v;
  } else if constexpr (std::is_same_v<V, bool>) {
    out += v ? "true" : "false";
  } else {
    AppendInt(out, static_cast<int64_t>(v));
  }
}

template <class V>
constexpr std::string_view MapFrame() {
  if constexpr (std::is_same_v<V, std::string>) return "map[string]string{";
  else if constexpr (std::is_same_v<V, bool>) return "map[string]bool{";
  else return "map[string]int64{";
}

template <class Form, class M>
inline void FieldText(const M& f, uint8_t flags, std::string& out) {
  using V = typename Unwrap<M>::type;
  constexpr bool kScalar = KindOf<V, Form>() != ValueKind::kMessage;
  const bool masked = (flags & kMasked) != 0;
  if constexpr (kIsOpt<M>) {
    if constexpr (kScalar) {
      if (!f) {
        out += "nil";
      } else {
        out += '*';
        ScalarText(*f, out);
      }
    } else {
      OpsFor<V, Form>::RefText(f.get(), out);
    }
  } else if constexpr (kIsList<M>) {
    if constexpr (kScalar) {
      out += '[';
      bool first = true;
      for (const auto& e : f) {
        if (!first) out += ' ';
        first = false;
        ScalarText(e, out);
      }
      out += ']';
    } else {
      constexpr bool kRefs = kIsOpt<typename M::value_type>;
      out += kRefs ? "[]*" : "[]";
      out += OpsFor<V, Form>::Info().name;
      out += '{';
      for (const auto& e : f) {
        if constexpr (kRefs) {
          OpsFor<V, Form>::RefText(e.get(), out);
        } else {
          OpsFor<V, Form>::PlainText(e, out);
        }
        out += ',';
      }
      out += '}';
    }
  } else if constexpr (kIsMap<M>) {
    out += MapFrame<V>();
    for (const auto& [k, v] : f) {
      out += k;
      out += ": ";
      if constexpr (std::is_same_v<V, std::string>) {
        AppendMasked<Form>(out, v, masked);
      } else {
        ScalarText(v, out);
      }
      out += ',';
    }
    out += '}';
  } else if constexpr (kScalar) {
    if constexpr (std::is_same_v<V, std::string>) {
      AppendMasked<Form>(out, f, masked);
    } else {
      ScalarText(f, out);
    }
  } else {
    OpsFor<V, Form>::PlainText(f, out);
  }
}

template <class Form, class F>
constexpr FieldInfo MakeFieldInfo(const F& f) {
  using M = typename F::Type;
  using V = typename Unwrap<M>::type;
  const MessageInfo& (*nested)() = nullptr;
  if constexpr (KindOf<V, Form>() == ValueKind::kMessage) nested = &OpsFor<V, Form>::Info;
  bool refs = false;
  if constexpr (kIsList<M>) refs = kIsOpt<typename M::value_type>;
  return FieldInfo{f.number, f.name, f.label, KindOf<V, Form>(), PresenceOf<M>(), refs, nested};
}

}  // namespace detail

// The generic operations over a record's wire table.
template <class T, class Form>
struct TableCodec {
  using W = Wire<T, Form>;
  static constexpr size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(W::kFields)>>;

  // Field indexes in ascending field number.
  static constexpr std::array<size_t, kCount> kOrder = [] {
    std::array<size_t, kCount> order{};
    std::array<uint32_t, kCount> numbers{};
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((numbers[I] = std::get<I>(W::kFields).number), ...);
    }(std::make_index_sequence<kCount>{});
    for (size_t i = 0; i < kCount; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return numbers[a] < numbers[b]; });
    return order;
  }();

  template <size_t I>
  static size_t SizeOne(const T& m) {
    constexpr auto& f = std::get<I>(W::kFields);
    return detail::FieldSize<Form, f.number>(f.Get(m), f.flags);
  }
  template <size_t I>
  static bool EncodeOne(const T& m, Writer& w) {
    constexpr auto& f = std::get<I>(W::kFields);
    return detail::FieldEncode<Form, f.number>(f.Get(m), f.flags, w);
  }
  template <size_t I>
  static void TextOne(const T& m, std::string& out) {
    constexpr auto& f = std::get<I>(W::kFields);
    out += f.label;
    out += ':';
    detail::FieldText<Form>(f.Get(m), f.flags, out);
    out += ',';
  }

  static size_t Size(const T& m) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return (size_t{0} + ... + SizeOne<I>(m));
    }(std::make_index_sequence<kCount>{});
  }

  // Highest field number first, so the fields stand ascending on the wire.
  static bool Encode(const T& m, Writer& w) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return (true && ... && EncodeOne<kOrder[kCount - 1 - I]>(m, w));
    }(std::make_index_sequence<kCount>{});
  }

  // "Name{Label:value,...}" in ascending field number.
  static void Body(const T& m, std::string& out) {
    out += Info().name;
    out += '{';
    [&]<size_t... I>(std::index_sequence<I...>) {
      (TextOne<kOrder[I]>(m, out), ...);
    }(std::make_index_sequence<kCount>{});
    out += '}';
  }
  static void PlainText(const T& m, std::string& out) { Body(m, out); }
  static void RefText(const T* m, std::string& out) {
    if (m == nullptr) {
      out += "nil";
      return;
    }
    out += '&';
    Body(*m, out);
  }

  // 0: the number is not this field's; 1: read; -1: failed.
  template <size_t I>
  static int DecodeOne(T& m, Reader& r, int32_t number, uint32_t wire_type) {
    constexpr auto& f = std::get<I>(W::kFields);
    if (number != static_cast<int32_t>(f.number)) return 0;
    using M = std::remove_cvref_t<decltype(f.Mut(m))>;
    if (wire_type != detail::FieldWireType<Form, M>()) {
      r.Fail(WrongWireTypeError(wire_type, f.label));
      return -1;
    }
    return detail::FieldDecode<Form, detail::FieldKey<Form, f.number, M>()>(f.Mut(m), r) ? 1 : -1;
  }

  // Merges the reader's bytes into `m`: fields in any order and any number of
  // times, unknown fields skipped and dropped; stops at the first error.
  static bool Decode(T& m, Reader& r) {
    while (r.pos < r.end) {
      const uint8_t* start = r.pos;
      uint64_t tag;
      if (!detail::GetVarint<Form>(r, r.end, tag)) return false;
      const auto wire_type = static_cast<uint32_t>(tag & 7);
      if (wire_type == 4) return r.Fail(EndGroupError(ShortName()));
      const auto number = static_cast<int32_t>(static_cast<uint32_t>(tag >> 3));
      if (number <= 0) return r.Fail(IllegalTagError(ShortName(), number, wire_type));
      const int done = [&]<size_t... I>(std::index_sequence<I...>) {
        int res = 0;
        (void)(... || ((res = DecodeOne<I>(m, r, number, wire_type)) != 0));
        return res;
      }(std::make_index_sequence<kCount>{});
      if (done < 0) return false;
      if (done == 0 && !detail::SkipUnknown<Form>(r, start, r.end)) return false;
    }
    return true;
  }

  // Merges `src` into `m` field by field, in ascending field number.
  static void Merge(T& m, const T& src) {
    [&]<size_t... I>(std::index_sequence<I...>) {
      (MergeOne<kOrder[I]>(m, src), ...);
    }(std::make_index_sequence<kCount>{});
  }
  template <size_t I>
  static void MergeOne(T& m, const T& src) {
    constexpr auto& f = std::get<I>(W::kFields);
    detail::FieldMerge<Form>(f.Mut(m), f.Get(src), f.flags);
  }

  static constexpr auto kFieldInfos = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldInfo, kCount>{detail::MakeFieldInfo<Form>(std::get<I>(W::kFields))...};
  }(std::make_index_sequence<kCount>{});

  static constexpr std::string_view ShortName() {
    std::string_view n = W::kFullName;
    return n.substr(n.rfind('.') + 1);
  }

  static const MessageInfo& Info() {
    static const MessageInfo info{
        W::kFullName,
        ShortName(),
        W::kIndex,
        &W::File,
        std::span<const FieldInfo>(kFieldInfos.data(), kFieldInfos.size()),
        [](const void* p) { return Ops<T, Form>::Size(*static_cast<const T*>(p)); },
        [](const void* p, Writer& w) { return Ops<T, Form>::Encode(*static_cast<const T*>(p), w); },
        [](const void* p, std::string& out) { Ops<T, Form>::RefText(static_cast<const T*>(p), out); },
        [](void* p, Reader& r) { return Ops<T, Form>::Decode(*static_cast<T*>(p), r); },
        []() -> std::shared_ptr<void> { return std::make_shared<T>(); },
        [](void* p, const void* src) { Ops<T, Form>::Merge(*static_cast<T*>(p), *static_cast<const T*>(src)); },
    };
    return info;
  }
};

// ---- the operations of every message ----

// The exact length of the message's encoding.
template <class Form, class T>
  requires Message<T, Form>
int64_t Size(const T& m) {
  return static_cast<int64_t>(OpsFor<T, Form>::Size(m));
}
// 0 for an absent message.
template <class Form, class T>
  requires Message<T, Form>
int64_t Size(const T* m) {
  return m == nullptr ? 0 : Size<Form>(*m);
}

Error ShortBufferError(size_t have, size_t need);

// Encodes the message so that it ends exactly at the end of `buf`, after
// checking that `buf` has room for Size() bytes; bytes before the encoding are
// left as they were. Returns the count written.
template <class Form, class T>
  requires Message<T, Form>
Result<size_t> MarshalToSizedBuffer(const T& m, std::span<uint8_t> buf) {
  size_t n = OpsFor<T, Form>::Size(m);
  if (buf.size() < n) return std::unexpected(ShortBufferError(buf.size(), n));
  Writer w(buf.data() + (buf.size() - n), buf.data() + buf.size());
  if (!OpsFor<T, Form>::Encode(m, w)) return std::unexpected(w.error());
  return static_cast<size_t>(buf.data() + buf.size() - w.pos());
}

// Encodes the message into the first Size() bytes of `buf`; bytes behind them
// are left as they were.
template <class Form, class T>
  requires Message<T, Form>
Result<size_t> MarshalTo(const T& m, std::span<uint8_t> buf) {
  size_t n = OpsFor<T, Form>::Size(m);
  if (buf.size() < n) return std::unexpected(ShortBufferError(buf.size(), n));
  Writer w(buf.data(), buf.data() + n);
  if (!OpsFor<T, Form>::Encode(m, w)) return std::unexpected(w.error());
  return n;
}

// A new buffer of exactly Size() bytes holding the encoding.
template <class Form, class T>
  requires Message<T, Form>
Result<std::vector<uint8_t>> Marshal(const T& m) {
  std::vector<uint8_t> out(OpsFor<T, Form>::Size(m));
  Writer w(out.data(), out.data() + out.size());
  if (!OpsFor<T, Form>::Encode(m, w)) return std::unexpected(w.error());
  return out;
}
// An absent message encodes to nothing.
template <class Form, class T>
  requires Message<T, Form>
Result<std::vector<uint8_t>> Marshal(const T* m) {
  if (m == nullptr) return std::vector<uint8_t>{};
  return Marshal<Form>(*m);
}

// The error of a buffer that the strict encoding hook refuses.
extern const ErrorId kErrMarshalBuffer;
Error MarshalBufferError(size_t length, size_t capacity, size_t need);

// The runtime's encoding hook: appends the encoding to `buf`, growing it
// first; the flag is not read, the encoding is always deterministic. A form
// that sets `kExactMarshalBuffer` takes only the buffer that the runtime
// makes, empty with a capacity of exactly Size(), and refuses any other
// before writing.
template <class Form, class T>
  requires Message<T, Form>
Result<void> XXX_Marshal(const T& m, std::vector<uint8_t>& buf, bool deterministic) {
  (void)deterministic;
  size_t n = OpsFor<T, Form>::Size(m);
  if constexpr (requires { Form::kExactMarshalBuffer; }) {
    if (!buf.empty() || buf.capacity() != n) {
      return std::unexpected(MarshalBufferError(buf.size(), buf.capacity(), n));
    }
  }
  size_t old = buf.size();
  buf.resize(old + n);
  Writer w(buf.data() + old, buf.data() + old + n);
  if (!OpsFor<T, Form>::Encode(m, w)) {
    buf.resize(old);
    return std::unexpected(w.error());
  }
  return {};
}

template <class Form, class T>
  requires Message<T, Form>
int64_t XXX_Size(const T* m) {
  return Size<Form>(m);
}

// The one-line debug text: "&Name{Field:value,...}", or "nil".
template <class Form, class T>
  requires Message<T, Form>
std::string String(const T* m) {
  std::string out;
  OpsFor<T, Form>::RefText(m, out);
  return out;
}
template <class Form, class T>
  requires Message<T, Form>
std::string String(const T& m) {
  return String<Form>(&m);
}

// Decodes the bytes of exactly one message into `m`, merging: fields that the
// bytes do not carry keep their values, lists are appended to, maps get
// entries added or replaced. On an error the record keeps what was decoded
// before it. Strings are copied: the record keeps no reference to `in`.
template <class Form, class T>
  requires Message<T, Form>
Result<void> Unmarshal(T& m, std::span<const uint8_t> in) {
  Reader r(in.data(), in.data() + in.size());
  if (!OpsFor<T, Form>::Decode(m, r)) return std::unexpected(std::move(r.error));
  return {};
}

// The runtime's decoding hook: the whole input to Unmarshal, unchanged (the
// runtime resets the message first).
template <class Form, class T>
  requires Message<T, Form>
Result<void> XXX_Unmarshal(T& m, std::span<const uint8_t> in) {
  return Unmarshal<Form>(m, in);
}

// Sets the message to its zero value.
template <class Form, class T>
  requires Message<T, Form>
void Reset(T& m) {
  m = T{};
}

// The runtime's merge: `src` merged into `m` as if its encoding were decoded
// into `m` (Unmarshal), without the bytes: fields that `src` writes on the
// wire overwrite scalars, nested messages merge, lists are appended to, maps
// get entries added or replaced; fields off the wire (type metadata) are left
// as they are. `src` may be `m` itself. Reports no failure.
template <class Form, class T>
  requires Message<T, Form>
void XXX_Merge(T& m, const T& src) {
  OpsFor<T, Form>::Merge(m, src);
}

// Marks T as a message of the runtime, which takes as one whatever has
// operations in the form (the concept Message); does nothing.
template <class Form, class T>
  requires Message<T, Form>
constexpr void ProtoMessage(const T&) {}

// The messages keep no unknown fields: nothing to discard.
template <class Form, class T>
  requires Message<T, Form>
void XXX_DiscardUnknown(T&) {}

// The group version's compressed schema and the message's index in it.
struct DescriptorRef {
  std::span<const uint8_t> schema;
  std::vector<int> path;
};
template <class Form, class T>
  requires Message<T, Form>
DescriptorRef Descriptor() {
  const MessageInfo& info = OpsFor<T, Form>::Info();
  return DescriptorRef{info.file().gzipped, std::vector<int>{info.index}};
}

}  // namespace cv::proto

// Declares the operations of message type T in form FORM; use at global scope.
#define CV_PROTO_MESSAGE(FORM, T)                                 \
  template <>                                                     \
  struct cv::proto::Ops<T, FORM> {                                \
    static constexpr bool kIsMessage = true;                      \
    static size_t Size(const T& m);                               \
    static bool Encode(const T& m, ::cv::proto::Writer& w);       \
    static void PlainText(const T& m, std::string& out);          \
    static void RefText(const T* m, std::string& out);            \
    static bool Decode(T& m, ::cv::proto::Reader& r);             \
    static void Merge(T& m, const T& src);                        \
    static const ::cv::proto::MessageInfo& Info();                \
  }

// Names the decoding error values of FORM's package (ErrorIds with static
// storage); use at global scope.
#define CV_PROTO_WIRE_ERRORS(FORM, NEGATIVE_LENGTH, INTEGER_OVERFLOW)        \
  template <>                                                              \
  struct cv::proto::WireErrors<FORM> {                                     \
    static constexpr const ::cv::ErrorId* kNegativeLength = &(NEGATIVE_LENGTH);  \
    static constexpr const ::cv::ErrorId* kIntegerOverflow = &(INTEGER_OVERFLOW); \
  }

// Defines the operations of message type T in form FORM from its wire table;
// use at global scope in the one .cpp that owns the codec.
#define CV_PROTO_DEFINE(FORM, T)                                                       \
  size_t cv::proto::Ops<T, FORM>::Size(const T& m) {                                   \
    return ::cv::proto::TableCodec<T, FORM>::Size(m);                                  \
  }                                                                                    \
  bool cv::proto::Ops<T, FORM>::Encode(const T& m, ::cv::proto::Writer& w) {           \
    return ::cv::proto::TableCodec<T, FORM>::Encode(m, w);                             \
  }                                                                                    \
  void cv::proto::Ops<T, FORM>::PlainText(const T& m, std::string& out) {              \
    ::cv::proto::TableCodec<T, FORM>::PlainText(m, out);                               \
  }                                                                                    \
  void cv::proto::Ops<T, FORM>::RefText(const T* m, std::string& out) {                \
    ::cv::proto::TableCodec<T, FORM>::RefText(m, out);                                 \
  }                                                                                    \
  bool cv::proto::Ops<T, FORM>::Decode(T& m, ::cv::proto::Reader& r) {                \
    return ::cv::proto::TableCodec<T, FORM>::Decode(m, r);                             \
  }                                                                                    \
  void cv::proto::Ops<T, FORM>::Merge(T& m, const T& src) {                            \
    ::cv::proto::TableCodec<T, FORM>::Merge(m, src);                                   \
  }                                                                                    \
  const ::cv::proto::MessageInfo& cv::proto::Ops<T, FORM>::Info() {                    \
    return ::cv::proto::TableCodec<T, FORM>::Info();                                   \
  }
