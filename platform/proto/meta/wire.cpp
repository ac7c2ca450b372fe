/*
 * Gives the platform's records and leaf values (times, durations, quantities, raw JSON) their wire
 * bytes and their text forms. Records go to TableCodec for bytes and to GoStruct and GoValue for
 * plain text, which call back into the GoText of nested types. Leaves are sized and encoded by
 * hand, but decoded through a small wire record that is then converted to the value. For a leaf,
 * Size must count exactly what Encode writes, and Encode puts its parts last to first.
 * RegisterProto hands the registry one callback, Register, which supplies the message infos and
 * schema files.
 */
#include "platform/proto/meta/wire.h"

#include <fmt/format.h>

#include <array>

#include "platform/base/date.h"
#include "platform/meta/tables.h"
#include "platform/proto/registry.h"

namespace cv::proto::embedded {
// The arrays are declared without a bound, so sizeof cannot measure them and each needs its own
// _size symbol. CV_SCHEMA_FILE pastes that suffix onto the array name, so the pairs must keep this
// naming.
extern const uint8_t kOptionsSchema[];
extern const size_t kOptionsSchema_size;
extern const uint8_t kResourceSchema[];
extern const size_t kResourceSchema_size;
extern const uint8_t kMetaSchema[];
extern const size_t kMetaSchema_size;
extern const uint8_t kRuntimeSchema[];
extern const size_t kRuntimeSchema_size;
extern const uint8_t kSchemaSchema[];
extern const size_t kSchemaSchema_size;
extern const uint8_t kApiserverSchema[];
extern const size_t kApiserverSchema_size;
}  // namespace cv::proto::embedded

namespace cv::proto::meta {
namespace {

namespace e = cv::proto::embedded;
// Defines a function that returns one schema file, built at the first call and kept for the life
// of the program. The file name is joined to the path by literal concatenation, so `file` has to
// be a string literal.
#define CV_SCHEMA_FILE(fn, file, sym)                                                    \
  const SchemaFile& fn() {                                                               \
    static const SchemaFile f{"corvane.io/cvctl/platform/proto/schema/" file,            \
                              std::span<const uint8_t>(e::sym, e::sym##_size)};          \
    return f;                                                                            \
  }
CV_SCHEMA_FILE(OptionsFile, "options.proto", kOptionsSchema)
CV_SCHEMA_FILE(ResourceFile, "resource.proto", kResourceSchema)
CV_SCHEMA_FILE(RuntimeFile, "runtime.proto", kRuntimeSchema)
CV_SCHEMA_FILE(SchemaIdsFile, "schema.proto", kSchemaSchema)
CV_SCHEMA_FILE(ApiserverFile, "apiserver.proto", kApiserverSchema)
#undef CV_SCHEMA_FILE

}  // namespace

// Lives outside the unnamed namespace because wire.h declares it for other users, as it does
// QuantityFile below.
const SchemaFile& MetaFile() {
  static const SchemaFile f{"corvane.io/cvctl/platform/proto/schema/meta.proto",
                            std::span<const uint8_t>(e::kMetaSchema, e::kMetaSchema_size)};
  return f;
}
const SchemaFile& QuantityFile() { return ResourceFile(); }

}  // namespace cv::proto::meta

// The return type is spelled in full because it comes before the qualified name. After that name,
// lookup happens inside cv::proto, so Platform and meta:: resolve there.
const cv::proto::SchemaFile& cv::proto::CvProtoSchema(Platform) { return meta::MetaFile(); }

namespace cv::proto {

namespace m = cv::meta;

namespace {

// The platform's generic rendering of a value ("%v"): records as "{v1 v2 ...}"
// in declaration order, lists as "[a b]", maps as "map[k:v]", and an optional
// value as what it holds, or "<nil>" (never an address).
template <class M>
void GoValue(const M& v, std::string& out) {
  // The order of the cases matters: bool is also an integral type, so it has to be tested before
  // the integers or it would print as 1 or 0. Types matched by no case go to their own GoText,
  // which for a record leads back to GoStruct.
  if constexpr (std::is_same_v<M, std::string>) {
    out += v;
  } else if constexpr (std::is_same_v<M, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::is_integral_v<M>) {
    detail::AppendInt(out, static_cast<int64_t>(v));
  } else if constexpr (record::kIsOpt<M>) {
    if (v) {
      GoValue(*v, out);
    } else {
      out += "<nil>";
    }
  } else if constexpr (record::kIsList<M>) {
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ' ';
      first = false;
      GoValue(e, out);
    }
    out += ']';
  } else if constexpr (record::kIsMap<M>) {
    out += "map[";
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out += ' ';
      first = false;
      out += k;
      out += ':';
      GoValue(x, out);
    }
    out += ']';
  } else {
    Ops<M, Platform>::GoText(v, out);
  }
}

template <class T>
void GoStruct(const T& v, std::string& out) {
  out += '{';
  bool first = true;
  // The comma fold visits the field descriptors left to right, which keeps table order. The
  // separator depends on position and not on content, so an empty string followed by 3 prints as
  // "{ 3}".
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!first) out += ' ';
          first = false;
          GoValue(fd.Get(v), out);
        };
        (one(f), ...);
      },
      Wire<T, Platform>::kFields);
  out += '}';
}

// The first occurrence of `type` becomes `prefix` + `type`; for a value held by
// a parent the first "&" is then removed.
void Qualify(std::string& text, std::string_view type, std::string_view prefix, bool drop_amp) {
  // With type "ObjectMeta" and prefix "v1.", "&ObjectMeta{" becomes "&v1.ObjectMeta{", and with
  // drop_amp "v1.ObjectMeta{". Both searches cover the whole text and change at most one place;
  // text without a match stays as it is.
  if (size_t at = text.find(type); at != std::string::npos) text.insert(at, prefix);
  if (drop_amp) {
    if (size_t at = text.find('&'); at != std::string::npos) text.erase(at, 1);
  }
}

template <class T>
void RecordPlainText(const T& v, std::string& out, std::string_view type) {
  // The record is rendered into a string of its own so that Qualify searches only this record's
  // text and cannot alter what `out` already holds.
  std::string text;
  GoStruct(v, text);
  Qualify(text, type, "v1.", true);
  out += text;
}

// The message info of a leaf value, whose schema message is that of its wire
// record W in form F.
template <class T, class W, class F = Platform>
MessageInfo LeafInfo() {
  using O = Ops<T, Platform>;
  using C = TableCodec<W, F>;
  // Names, index and fields come from the wire record W, while the callbacks work on the value
  // type T. Every void pointer given to them must therefore point to a T, never to a W. The
  // lambdas capture nothing, so they can serve as plain function pointers.
  return MessageInfo{Wire<W, F>::kFullName,
                     C::ShortName(),
                     Wire<W, F>::kIndex,
                     &Wire<W, F>::File,
                     std::span<const FieldInfo>(C::kFieldInfos.data(), C::kFieldInfos.size()),
                     [](const void* p) { return O::Size(*static_cast<const T*>(p)); },
                     [](const void* p, Writer& w) { return O::Encode(*static_cast<const T*>(p), w); },
                     [](const void* p, std::string& o) { O::RefText(static_cast<const T*>(p), o); },
                     [](void* p, Reader& r) { return O::Decode(*static_cast<T*>(p), r); },
                     []() -> std::shared_ptr<void> { return std::make_shared<T>(); },
                     [](void* p, const void* src) { O::Merge(*static_cast<T*>(p), *static_cast<const T*>(src)); }};
}

using meta::DurationWire;
using meta::FieldsWire;
using meta::QuantityWire;
using meta::ResourceForm;
using meta::TimeWire;

// Go's zero time, the first instant of year 1, in Unix seconds.
constexpr int64_t kZeroTimeSeconds = -62135596800;

}  // namespace

namespace meta {
// The extern declarations in wire.h give these constants external linkage. Platform and
// ResourceForm are both bound to these same two objects there.
const ErrorId WireNegativeLengthError{"proto: negative length found during unmarshaling"};
const ErrorId WireIntegerOverflowError{"proto: integer overflow"};
}  // namespace meta

// ---- leaves ----

// A zero time encodes to nothing; any other time as its whole seconds and
// nanos 0 (the wire keeps the precision of the JSON form).
size_t Ops<m::Time, Platform>::Size(const m::Time& t) {
  // One key byte, the seconds, then two bytes for the nanos key and its 0. One second after the
  // Unix epoch takes 1 + 1 + 2 = 4 bytes. Seconds before 1970 are negative and, cast to unsigned,
  // need a ten-byte varint, 13 bytes in all.
  if (t.IsZero()) return 0;
  return 1 + SizeVarint(static_cast<uint64_t>(t.UnixSeconds())) + 2;
}
bool Ops<m::Time, Platform>::Encode(const m::Time& t, Writer& w) {
  if (t.IsZero()) return true;
  // The parts are put in reverse: the nanos value, its key, the seconds, their key. The finished
  // message thus starts with field 1, and && stops at the first put that fails.
  return w.PutByte(0) && w.PutKey(MakeKey(2, WireType::kVarint)) &&
         w.PutVarint(static_cast<uint64_t>(t.UnixSeconds())) && w.PutKey(MakeKey(1, WireType::kVarint));
}
void Ops<m::Time, Platform>::GoText(const m::Time& t, std::string& out) { out += meta::TimeText(t); }
void Ops<m::Time, Platform>::PlainText(const m::Time& t, std::string& out) {
  std::string text = meta::TimeText(t);
  Qualify(text, "Time", "v1.", true);
  out += text;
}
void Ops<m::Time, Platform>::RefText(const m::Time* t, std::string& out) {
  if (t == nullptr) {
    out += "<nil>";
    return;
  }
  std::string text = meta::TimeText(*t);
  Qualify(text, "Time", "v1.", false);
  out += text;
}
const MessageInfo& Ops<m::Time, Platform>::Info() {
  static const MessageInfo info = LeafInfo<m::Time, TimeWire>();
  return info;
}

size_t Ops<m::Duration, Platform>::Size(const m::Duration& d) {
  // The field is written even for a zero duration, which takes 2 bytes. A negative one takes 11,
  // since its varint fills ten bytes.
  return 1 + SizeVarint(static_cast<uint64_t>(d.Nanoseconds()));
}
bool Ops<m::Duration, Platform>::Encode(const m::Duration& d, Writer& w) {
  return w.PutVarint(static_cast<uint64_t>(d.Nanoseconds())) && w.PutKey(MakeKey(1, WireType::kVarint));
}
void Ops<m::Duration, Platform>::GoText(const m::Duration& d, std::string& out) { out += d.String(); }
void Ops<m::Duration, Platform>::PlainText(const m::Duration& d, std::string& out) {
  out += "v1.Duration{Duration:";
  out += d.String();
  out += ",}";
}
void Ops<m::Duration, Platform>::RefText(const m::Duration* d, std::string& out) {
  if (d == nullptr) {
    // An absent duration prints "nil", as records do, while the time, quantity and raw JSON leaves
    // print "<nil>".
    out += "nil";
    return;
  }
  out += "&v1.Duration{Duration:";
  out += d->String();
  out += ",}";
}
const MessageInfo& Ops<m::Duration, Platform>::Info() {
  static const MessageInfo info = LeafInfo<m::Duration, DurationWire>();
  return info;
}

// A quantity travels as its canonical text, computed without changing it.
size_t Ops<m::Quantity, Platform>::Size(const m::Quantity& q) {
  // The length comes from the same String() text that Encode writes, so the two must keep using
  // one form. "100m" takes 1 + 1 + 4 = 6 bytes.
  size_t n = q.String().size();
  return 1 + SizeVarint(n) + n;
}
bool Ops<m::Quantity, Platform>::Encode(const m::Quantity& q, Writer& w) {
  return w.PutString(MakeKey(1, WireType::kLen), q.String());
}
void Ops<m::Quantity, Platform>::GoText(const m::Quantity& q, std::string& out) { out += q.String(); }
void Ops<m::Quantity, Platform>::PlainText(const m::Quantity& q, std::string& out) { out += q.String(); }
void Ops<m::Quantity, Platform>::RefText(const m::Quantity* q, std::string& out) {
  out += q == nullptr ? "<nil>" : q->String();
}
const MessageInfo& Ops<m::Quantity, Platform>::Info() {
  // The operations are those of the Platform form, but the schema message is looked up in
  // ResourceForm, where the quantity's table is declared.
  static const MessageInfo info = LeafInfo<m::Quantity, QuantityWire, ResourceForm>();
  return info;
}

// A managed-fields set travels as its JSON text in field 1.
size_t Ops<record::RawJson, Platform>::Size(const record::RawJson& v) {
  // Empty text still takes 2 bytes, the key and a zero length, because Encode writes the field in
  // every case.
  return 1 + SizeVarint(v.raw.size()) + v.raw.size();
}
bool Ops<record::RawJson, Platform>::Encode(const record::RawJson& v, Writer& w) {
  return w.PutString(MakeKey(1, WireType::kLen), v.raw);
}
void Ops<record::RawJson, Platform>::GoText(const record::RawJson& v, std::string& out) { out += v.raw; }
void Ops<record::RawJson, Platform>::PlainText(const record::RawJson& v, std::string& out) { out += v.raw; }
void Ops<record::RawJson, Platform>::RefText(const record::RawJson* v, std::string& out) {
  // Both branches are views, so the raw text is appended without first being copied into a
  // temporary string.
  out += v == nullptr ? std::string_view("<nil>") : std::string_view(v->raw);
}
const MessageInfo& Ops<record::RawJson, Platform>::Info() {
  static const MessageInfo info = LeafInfo<record::RawJson, FieldsWire>();
  return info;
}

// A time is read as seconds and nanos; it keeps whole seconds, as the JSON
// form does, and no bytes at all read as the zero time.
bool Ops<m::Time, Platform>::Decode(m::Time& t, Reader& r) {
  if (r.pos == r.end) {
    t = m::Time();
    return true;
  }
  // The wire record starts from zeros and not from the old value of t. A message that carries only
  // nanos therefore reads as second 0, the Unix epoch.
  TimeWire w;
  if (!TableCodec<TimeWire, Platform>::Decode(w, r)) return false;
  // The first second of year 1 is turned back into a default Time, so it equals the zero time
  // instead of being built from its seconds.
  t = w.seconds == kZeroTimeSeconds ? m::Time() : m::Time::Unix(w.seconds);
  return true;
}

bool Ops<m::Duration, Platform>::Decode(m::Duration& d, Reader& r) {
  // Starting from the current value lets a message without field 1 leave the duration as it was.
  DurationWire w{d.Nanoseconds()};
  const bool ok = TableCodec<DurationWire, Platform>::Decode(w, r);
  d = m::Duration(w.duration);
  return ok;
}

// The text is parsed; a quantity whose bytes carry no text keeps its value.
bool Ops<m::Quantity, Platform>::Decode(m::Quantity& q, Reader& r) {
  QuantityWire w;
  if (!TableCodec<QuantityWire, ResourceForm>::Decode(w, r)) return false;
  if (!w.text) return true;
  auto parsed = m::Quantity::Parse(*w.text);
  // A parse error becomes the reader's error, and q is assigned only after the parse succeeds, so
  // it keeps its old value here.
  if (!parsed) return r.Fail(std::move(parsed).error());
  q = std::move(*parsed);
  return true;
}

bool Ops<record::RawJson, Platform>::Decode(record::RawJson& v, Reader& r) {
  // The text is moved into the wire record and moved back whether or not decoding succeeds;
  // returning early on failure would leave v.raw in a moved-from state.
  FieldsWire w{std::move(v.raw)};
  const bool ok = TableCodec<FieldsWire, Platform>::Decode(w, r);
  v.raw = std::move(w.raw);
  return ok;
}

// A leaf merges as its wire record would. A zero time travels as an empty
// message, which changes nothing; any other as its whole seconds and nanos.
void Ops<m::Time, Platform>::Merge(m::Time& t, const m::Time& src) {
  // Merging a zero time into an existing one keeps the existing one. Any other source replaces it
  // and loses its fraction: 10.7 seconds merges as 10.
  if (src.IsZero()) return;
  t = src.UnixSeconds() == kZeroTimeSeconds ? m::Time() : m::Time::Unix(src.UnixSeconds());
}
// The other leaves write their one field always: the source's value wins.
void Ops<m::Duration, Platform>::Merge(m::Duration& d, const m::Duration& src) { d = src; }
void Ops<m::Quantity, Platform>::Merge(m::Quantity& q, const m::Quantity& src) { q = src; }
void Ops<record::RawJson, Platform>::Merge(record::RawJson& v, const record::RawJson& src) { v.raw = src.raw; }

// ---- records ----

#define CV_PLATFORM_RECORD_OPS(T, NAME)                                                            \
  size_t Ops<T, Platform>::Size(const T& v) { return TableCodec<T, Platform>::Size(v); }       \
  bool Ops<T, Platform>::Encode(const T& v, Writer& w) { return TableCodec<T, Platform>::Encode(v, w); } \
  bool Ops<T, Platform>::Decode(T& v, Reader& r) { return TableCodec<T, Platform>::Decode(v, r); }      \
  void Ops<T, Platform>::Merge(T& v, const T& src) { TableCodec<T, Platform>::Merge(v, src); }         \
  void Ops<T, Platform>::GoText(const T& v, std::string& out) { GoStruct(v, out); }            \
  void Ops<T, Platform>::PlainText(const T& v, std::string& out) { RecordPlainText(v, out, NAME); } \
  /* A reference prints the message's own text form, "&Name{Field:value,}", */             \
  /* with the first occurrence of its name qualified; absent, "nil". */                       \
  void Ops<T, Platform>::RefText(const T* v, std::string& out) {                               \
    std::string text;                                                                          \
    TableCodec<T, Platform>::RefText(v, text);                                                 \
    if (v != nullptr) Qualify(text, NAME, "v1.", false);                                       \
    out += text;                                                                               \
  }                                                                                            \
  const MessageInfo& Ops<T, Platform>::Info() { return TableCodec<T, Platform>::Info(); }

// Each record named in records.def gets its Ops definitions here, from the same list that declares
// them in wire.h. A leaf added to that list needs its Ops written by hand, as above. The name is
// also passed as a string, which is what Qualify looks for.
#define CV_PLATFORM_RECORD(Name) CV_PLATFORM_RECORD_OPS(m::Name, #Name)
#include "platform/proto/meta/records.def"
#undef CV_PLATFORM_RECORD_OPS

namespace meta {

namespace {
// Declared ahead because RegisterProto takes its address before the definition below. Both unnamed
// namespace blocks are the same namespace within this source file.
void Register(Registry& r);
}  // namespace

std::string TimeText(const cv::meta::Time& t) {
  if (t.IsZero()) return "0001-01-01 00:00:00 +0000 UTC";
  const CivilTime c = CivilFromUnix(t.UnixSeconds());
  std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute,
                                c.second);
  // The fraction is padded to nine digits before its trailing zeros go, so the leading zeros
  // survive: 50000000 ns gives "050000000", then ".05". Whole seconds print no point at all.
  if (int32_t ns = t.Nanos(); ns > 0) {
    std::string frac = fmt::format("{:09}", ns);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += " +0000 UTC";
  return out;
}

void RegisterProto() {
  // The initializer of a function-local static runs once, even with concurrent callers, so
  // repeated calls do not register the callback again.
  static const bool done = [] {
    Registry::Global().RegisterLazily(&Register);
    return true;
  }();
  (void)done;
}

namespace {
void Register(Registry& r) {
  // Calling Info() here builds each message info on demand, so nothing depends on the order in
  // which static objects are initialized. Quantity is added by hand because wire.h also declares
  // it apart from the records.def list.
  static const MessageInfo* const kMessages[] = {
#define CV_PLATFORM_RECORD(Name) &Ops<m::Name, Platform>::Info(),
#define CV_PLATFORM_LEAF(Name, Value, Wire) &Ops<Value, Platform>::Info(),
#include "platform/proto/meta/records.def"
      &Ops<m::Quantity, Platform>::Info(),
  };
  r.RegisterMessages(kMessages);
  // The schemas printed for meta.proto and resource.proto import options.proto, which is
  // registered ahead of them.
  for (const SchemaFile* f : {&OptionsFile(), &ResourceFile(), &MetaFile(), &RuntimeFile(), &SchemaIdsFile(),
                              &ApiserverFile()}) {
    r.RegisterFile(*f);
  }
}

}  // namespace

}  // namespace meta
}  // namespace cv::proto
