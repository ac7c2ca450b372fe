#pragma once
// Tests only: libprotobuf as the oracle of our codec. It parses the project's
// schema files itself (protoc's descriptor set of a file and its imports) and
// must read our bytes with no unknown fields, size them as we do and
// re-encode them deterministically to the same bytes; our wire tables must
// say what the schema says. Include only in tests that link libprotobuf.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>
#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/proto/message.h"
#include "platform/proto/testing/examples.h"
#include "platform/proto/testing/fill.h"

namespace cv::proto::testing {

namespace pb = google::protobuf;

// The schema as libprotobuf reads it: protoc's descriptor set of the schema
// file and every file it imports, built into a pool of its own.
struct Oracle {
  // `set_path`: protoc's descriptor set with every import; `schema_file`: the
  // name of the file under test in it.
  Oracle(const std::string& set_path, std::string schema_file) : schema_file(std::move(schema_file)) {
    std::ifstream in(set_path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!set.ParseFromString(bytes)) {
      errors = "cannot read " + set_path;
      return;
    }
    for (const auto& f : set.file()) {
      if (pool.BuildFile(f) == nullptr) errors += "cannot build " + f.name() + "\n";
    }
    file = pool.FindFileByName(this->schema_file);
  }
  const pb::Descriptor* Find(std::string_view full_name) const {
    return pool.FindMessageTypeByName(std::string(full_name));
  }
  // protoc's own descriptor of the schema file.
  const pb::FileDescriptorProto* Protoc() const {
    for (const auto& f : set.file()) {
      if (f.name() == schema_file) return &f;
    }
    return nullptr;
  }

  std::string schema_file;
  pb::FileDescriptorSet set;
  pb::DescriptorPool pool;
  std::string errors;
  const pb::FileDescriptor* file = nullptr;
  pb::DynamicMessageFactory factory;
};

inline bool NoUnknownFields(const pb::Message& m, std::string& where) {
  const pb::Reflection* r = m.GetReflection();
  if (!r->GetUnknownFields(m).empty()) {
    where = m.GetDescriptor()->full_name();
    return false;
  }
  std::vector<const pb::FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int i = 0; i < r->FieldSize(m, f); ++i) {
        if (!NoUnknownFields(r->GetRepeatedMessage(m, f, i), where)) return false;
      }
    } else if (!NoUnknownFields(r->GetMessage(m, f), where)) {
      return false;
    }
  }
  return true;
}

// libprotobuf parses `bytes` as `full_name`, finds no unknown field, sizes it
// as `size` and re-encodes it deterministically to the same bytes.
inline void CheckAgainstOracle(Oracle& o, std::string_view full_name, const std::vector<uint8_t>& bytes, int64_t size) {
  const pb::Descriptor* d = o.Find(full_name);
  ASSERT_NE(d, nullptr) << full_name;
  std::unique_ptr<pb::Message> msg(o.factory.GetPrototype(d)->New());
  ASSERT_TRUE(msg->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  std::string where;
  EXPECT_TRUE(NoUnknownFields(*msg, where)) << "unknown fields in " << where;
  size_t theirs = msg->ByteSizeLong();
  EXPECT_EQ(static_cast<int64_t>(theirs), size);
  std::string out;
  {
    pb::io::StringOutputStream sos(&out);
    pb::io::CodedOutputStream cos(&sos);
    cos.SetSerializationDeterministic(true);
    msg->SerializeWithCachedSizes(&cos);
  }
  EXPECT_EQ(ToHex(std::vector<uint8_t>(out.begin(), out.end())), ToHex(bytes));
}

// libprotobuf's deterministic encoding of `m`.
inline std::string DeterministicBytes(const pb::Message& m) {
  m.ByteSizeLong();  // caches the sizes that the serialisation writes
  std::string out;
  {
    pb::io::StringOutputStream sos(&out);
    pb::io::CodedOutputStream cos(&sos);
    cos.SetSerializationDeterministic(true);
    m.SerializeWithCachedSizes(&cos);
  }
  return out;
}

inline std::string Gunzip(std::span<const uint8_t> gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string out;
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Rewrites a canonical encoding of `d` into an equivalent one that a decoder
// must read to the same message: fields of different numbers shuffled
// (occurrences of one number keep their order), nested messages split into
// two occurrences, earlier occurrences of scalars with other values, unknown
// fields of every wire type, and keys, lengths and varints in more bytes than
// needed.
class Scrambler {
 public:
  explicit Scrambler(uint64_t seed) : rng_(seed) {}

  std::string Scramble(std::string_view in, const pb::Descriptor* d) {
    struct F {
      uint32_t number;
      int wire_type;
      uint64_t varint;
      std::string payload;
    };
    std::vector<F> fields;
    pb::io::CodedInputStream cis(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()));
    while (uint32_t tag = cis.ReadTag()) {
      F f{tag >> 3, static_cast<int>(tag & 7), 0, {}};
      if (f.wire_type == 0) {
        cis.ReadVarint64(&f.varint);
      } else {
        uint32_t n;
        cis.ReadVarint32(&n);
        cis.ReadString(&f.payload, static_cast<int>(n));
      }
      fields.push_back(std::move(f));
    }
    // A random rank per number; a stable sort keeps each number's order.
    std::map<uint32_t, uint64_t> rank;
    for (const F& f : fields) rank.emplace(f.number, rng_());
    std::stable_sort(fields.begin(), fields.end(),
                     [&](const F& a, const F& b) { return rank[a.number] < rank[b.number]; });
    std::string out;
    for (const F& f : fields) {
      const pb::FieldDescriptor* fd = d->FindFieldByNumber(static_cast<int>(f.number));
      if (Pick(4) == 0) Unknown(out);
      if (f.wire_type == 0) {
        if (!fd->is_repeated() && Pick(3) == 0) Varint(out, f.number, rng_() % 300);
        Key(out, f.number, 0);
        PutVarint(out, f.varint, 10);
      } else if (fd->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
        // The platform reads a time as a whole (bytes or none): it stays as it is.
        const bool time = fd->message_type()->full_name() == "cv.meta.v1.Time";
        std::string inner = time ? f.payload : Scramble(f.payload, fd->message_type());
        if (!fd->is_repeated() && !time && Pick(2) == 0) {
          Split(out, f.number, f.payload, fd->message_type());
        } else {
          Len(out, f.number, inner);
        }
      } else {
        if (!fd->is_repeated() && Pick(3) == 0) Len(out, f.number, "earlier");
        Len(out, f.number, f.payload);
      }
    }
    if (Pick(3) == 0) Unknown(out);
    return out;
  }

 private:
  uint64_t Pick(uint64_t n) { return rng_() % n; }

  // At most `max` bytes in all; padding bytes carry no bits.
  void PutVarint(std::string& out, uint64_t v, size_t max) {
    size_t n = SizeVarint(v);
    size_t want = n + Pick(max - n + 1);
    for (size_t i = 1; i < want; ++i) {
      out += static_cast<char>((v & 0x7f) | 0x80);
      v >>= 7;
    }
    out += static_cast<char>(v);
  }
  void Key(std::string& out, uint32_t number, int wire_type) {
    PutVarint(out, (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire_type), 5);
  }
  void Varint(std::string& out, uint32_t number, uint64_t v) {
    Key(out, number, 0);
    PutVarint(out, v, 10);
  }
  void Len(std::string& out, uint32_t number, std::string_view payload) {
    Key(out, number, 2);
    PutVarint(out, payload.size(), 5);
    out += payload;
  }
  // The fields of a nested message as two occurrences, which merge.
  void Split(std::string& out, uint32_t number, std::string_view payload, const pb::Descriptor* d) {
    std::vector<size_t> cuts{0};
    pb::io::CodedInputStream cis(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<int>(payload.size()));
    while (uint32_t tag = cis.ReadTag()) {
      if (!pb::internal::WireFormatLite::SkipField(&cis, tag)) break;
      cuts.push_back(static_cast<size_t>(cis.CurrentPosition()));
    }
    size_t at = cuts[Pick(cuts.size())];
    Len(out, number, Scramble(payload.substr(0, at), d));
    Len(out, number, Scramble(payload.substr(at), d));
  }
  void Unknown(std::string& out) {
    uint32_t number = 1000 + static_cast<uint32_t>(Pick(100));
    switch (Pick(5)) {
      case 0: Varint(out, number, rng_()); break;
      case 1: Key(out, number, 1); out.append(8, 'x'); break;
      case 2: Len(out, number, "unknown"); break;
      case 3: Key(out, number, 5); out.append(4, 'y'); break;
      default:
        Key(out, number, 3);
        Varint(out, number + 1, 7);
        Key(out, number, 4);
    }
  }

  std::mt19937_64 rng_;
};

// The unknown-field value of option `number` of an options message, or "".
inline std::string OptionValue(const pb::Message& options, int number) {
  const pb::UnknownFieldSet& u = options.GetReflection()->GetUnknownFields(options);
  for (int i = 0; i < u.field_count(); ++i) {
    const pb::UnknownField& f = u.field(i);
    if (f.number() != number) continue;
    if (f.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED) return f.length_delimited();
    if (f.type() == pb::UnknownField::TYPE_VARINT) return std::to_string(f.varint());
  }
  return "";
}

// Every wire table says what the schema says: the message at its index, the
// fields in declaration order with their numbers, names, kinds and presence,
// the record field name as customname, and nullable=false exactly on the
// fields held by value. Returns the number of fields checked.
inline int CheckAgainstSchema(const MessageInfo& info, const pb::FileDescriptor* file) {
  SCOPED_TRACE(std::string(info.full_name));
  int checked = 0;
  EXPECT_LT(info.index, file->message_type_count());
  if (info.index >= file->message_type_count()) return 0;
  const pb::Descriptor* d = file->message_type(info.index);
  EXPECT_EQ(d->full_name(), info.full_name);
  EXPECT_EQ(static_cast<size_t>(d->field_count()), info.fields.size());
  if (static_cast<size_t>(d->field_count()) != info.fields.size()) return 0;
  for (int i = 0; i < d->field_count(); ++i) {
    const pb::FieldDescriptor* fd = d->field(i);
    const FieldInfo& fi = info.fields[static_cast<size_t>(i)];
    ++checked;
    SCOPED_TRACE(fd->name());
    EXPECT_EQ(static_cast<uint32_t>(fd->number()), fi.number);
    EXPECT_EQ(fd->name(), fi.name);
    EXPECT_EQ(OptionValue(fd->options(), 65004), fi.label);
    const bool by_value = fi.presence == Presence::kPlain || fi.presence == Presence::kMap ||
                          (fi.presence == Presence::kRepeated && fi.value == ValueKind::kMessage &&
                           !fi.element_ref);
    EXPECT_EQ(OptionValue(fd->options(), 65001), by_value ? "0" : "");
    EXPECT_EQ(fd->is_repeated(), fi.presence == Presence::kRepeated || fi.presence == Presence::kMap);
    EXPECT_EQ(fd->is_map(), fi.presence == Presence::kMap);
    const pb::FieldDescriptor* vd = fd->is_map() ? fd->message_type()->map_value() : fd;
    switch (fi.value) {
      case ValueKind::kString:
        // Only the managed-fields set is carried as bytes.
        EXPECT_EQ(vd->type(), info.full_name == "cv.meta.v1.FieldsV1" ? pb::FieldDescriptor::TYPE_BYTES
                                                                       : pb::FieldDescriptor::TYPE_STRING);
        break;
      case ValueKind::kInt32: EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_INT32); break;
      case ValueKind::kInt64: EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_INT64); break;
      case ValueKind::kBool: EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_BOOL); break;
      case ValueKind::kMessage:
        EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_MESSAGE);
        if (vd->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
          EXPECT_EQ(vd->message_type()->full_name(), fi.message().full_name);
        }
        break;
    }
  }
  return checked;
}

// Each worked example's bytes and size are libprotobuf's.
inline void ExpectWorkedEncodingsAgree(Oracle& oracle, const std::vector<WireExample>& examples) {
  for (const auto& e : examples) {
    SCOPED_TRACE(e.name);
    auto bytes = e.marshal();
    ASSERT_TRUE(bytes);
    CheckAgainstOracle(oracle, e.info->full_name, *bytes, e.size());
  }
}

// Seeded random instances of every message of Messages: our bytes and sizes
// are libprotobuf's. Returns the number of bytes encoded.
template <class Form, class Messages>
size_t ExpectRandomInstancesAgree(Oracle& oracle, int seeds) {
  size_t bytes_seen = 0;
  [&]<class... T>(std::tuple<T...>*) {
    auto one = [&]<class M>(M*) {
      const MessageInfo& info = Ops<M, Form>::Info();
      for (int seed = 0; seed < seeds; ++seed) {
        SCOPED_TRACE(std::string(info.full_name) + " seed " + std::to_string(seed));
        M m;
        Filler<Form>(static_cast<uint64_t>(seed) * 7919 + info.index).Fill(m);
        auto bytes = Marshal<Form>(m);
        ASSERT_TRUE(bytes) << bytes.error().message();
        EXPECT_EQ(Size<Form>(m), static_cast<int64_t>(bytes->size()));
        CheckAgainstOracle(oracle, info.full_name, *bytes, Size<Form>(m));
        bytes_seen += bytes->size();
        if (::testing::Test::HasFailure()) return;
      }
    };
    (one(static_cast<T*>(nullptr)), ...);
  }(static_cast<Messages*>(nullptr));
  return bytes_seen;
}

// Runs `check(static_cast<M*>(nullptr), info, descriptor, seed)` for every
// message M of Messages and every seed below `seeds`, until a check fails.
template <class Form, class Messages, class F>
void ForEachSeed(Oracle& oracle, int seeds, F check) {
  [&]<class... T>(std::tuple<T...>*) {
    auto one = [&]<class M>(M*) {
      const MessageInfo& info = Ops<M, Form>::Info();
      const pb::Descriptor* d = oracle.Find(info.full_name);
      ASSERT_NE(d, nullptr) << info.full_name;
      for (int seed = 0; seed < seeds; ++seed) {
        SCOPED_TRACE(std::string(info.full_name) + " seed " + std::to_string(seed));
        check(static_cast<M*>(nullptr), info, d, seed);
        if (::testing::Test::HasFailure()) return;
      }
    };
    (one(static_cast<T*>(nullptr)), ...);
  }(static_cast<Messages*>(nullptr));
}

// Random canonical instances of every message of Messages read back to
// records that encode to the same bytes; scrambled forms of them read to what
// libprotobuf reads from the same bytes. Returns how many were scrambled.
template <class Form, class Messages>
int ExpectDecodingAgrees(Oracle& oracle, int seeds) {
  int scrambled = 0;
  ForEachSeed<Form, Messages>(oracle, seeds, [&]<class M>(M*, const MessageInfo& info, const pb::Descriptor* d,
                                                          int seed) {
    M m;
    Filler<Form>(static_cast<uint64_t>(seed) * 104729 + info.index).Fill(m);
    auto first = Marshal<Form>(m);
    ASSERT_TRUE(first);
    M back;
    auto res = Unmarshal<Form>(back, *first);
    ASSERT_TRUE(res) << res.error().message();
    auto bytes = Marshal<Form>(back);
    ASSERT_TRUE(bytes);
    // An absent element of a list of references travels as an empty
    // message and reads back present; everything else reads back as it was.
    std::string text = String<Form>(m);
    if (text.find("{nil,") == std::string::npos && text.find(",nil,") == std::string::npos) {
      ASSERT_EQ(ToHex(*bytes), ToHex(*first));
    }
    M again;
    ASSERT_TRUE(Unmarshal<Form>(again, *bytes));
    ASSERT_EQ(ToHex(Marshal<Form>(again).value()), ToHex(*bytes));

    std::string odd = Scrambler(static_cast<uint64_t>(seed) + 31 * info.index)
                          .Scramble(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), d);
    std::unique_ptr<pb::Message> theirs(oracle.factory.GetPrototype(d)->New());
    ASSERT_TRUE(theirs->ParseFromString(odd));
    theirs->DiscardUnknownFields();
    const std::string canonical = DeterministicBytes(*theirs);
    M ours;
    auto odd_bytes = std::vector<uint8_t>(odd.begin(), odd.end());
    auto r = Unmarshal<Form>(ours, odd_bytes);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(ToHex(Marshal<Form>(ours).value()), ToHex(std::vector<uint8_t>(canonical.begin(), canonical.end())));
    scrambled += odd.size() != bytes->size();
  });
  return scrambled;
}

// A dynamic message holds a map as its list of entries until the map is
// asked for, and merging appends the source's entries: of the entries of one
// key the last is the map's. Keeps only that one, in every map of `m` and of
// the messages in it (the maps have string keys).
inline void UniqueMapKeys(pb::Message& m) {
  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (const pb::FieldDescriptor* f : fields) {
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_map()) {
      const pb::FieldDescriptor* key = f->message_type()->map_key();
      const int n = r->FieldSize(m, f);
      std::map<std::string, int> last;
      for (int i = 0; i < n; ++i) {
        const pb::Message& e = r->GetRepeatedMessage(m, f, i);
        last[e.GetReflection()->GetString(e, key)] = i;
      }
      std::vector<bool> keep(static_cast<size_t>(n));
      for (const auto& [k, i] : last) keep[static_cast<size_t>(i)] = true;
      int out = 0;
      for (int i = 0; i < n; ++i) {
        if (!keep[static_cast<size_t>(i)]) continue;
        if (out != i) r->SwapElements(&m, f, out, i);
        ++out;
      }
      while (r->FieldSize(m, f) > out) r->RemoveLast(&m, f);
    } else if (f->is_repeated()) {
      for (int i = 0; i < r->FieldSize(m, f); ++i) UniqueMapKeys(*r->MutableRepeatedMessage(&m, f, i));
    } else {
      UniqueMapKeys(*r->MutableMessage(&m, f));
    }
  }
}

// Seeded random pairs of every message of Messages: merging the second into
// the first (XXX_Merge) gives the bytes of libprotobuf's MergeFrom of the two
// parsed encodings, and leaves the second as it was; merging a message into
// itself gives what merging a copy does. Returns how many merges changed the
// first message's encoding.
template <class Form, class Messages>
int ExpectMergeAgrees(Oracle& oracle, int seeds) {
  int changed = 0;
  ForEachSeed<Form, Messages>(oracle, seeds, [&]<class M>(M*, const MessageInfo& info, const pb::Descriptor* d,
                                                          int seed) {
    M dst, src;
    Filler<Form>(static_cast<uint64_t>(seed) * 6151 + info.index).Fill(dst);
    Filler<Form>(static_cast<uint64_t>(seed) * 12289 + info.index + 1).Fill(src);
    const auto dst_bytes = Marshal<Form>(dst).value();
    const auto src_bytes = Marshal<Form>(src).value();
    std::unique_ptr<pb::Message> theirs(oracle.factory.GetPrototype(d)->New());
    std::unique_ptr<pb::Message> from(oracle.factory.GetPrototype(d)->New());
    ASSERT_TRUE(theirs->ParseFromArray(dst_bytes.data(), static_cast<int>(dst_bytes.size())));
    ASSERT_TRUE(from->ParseFromArray(src_bytes.data(), static_cast<int>(src_bytes.size())));
    theirs->MergeFrom(*from);
    UniqueMapKeys(*theirs);
    const std::string want = DeterministicBytes(*theirs);

    XXX_Merge<Form>(dst, src);
    const auto got = Marshal<Form>(dst).value();
    EXPECT_EQ(ToHex(got), ToHex(std::vector<uint8_t>(want.begin(), want.end())));
    EXPECT_EQ(ToHex(Marshal<Form>(src).value()), ToHex(src_bytes)) << "the source is left as it was";
    changed += got != dst_bytes;

    M self = src, copy = src;
    XXX_Merge<Form>(self, self);
    XXX_Merge<Form>(copy, M(src));
    EXPECT_EQ(ToHex(Marshal<Form>(self).value()), ToHex(Marshal<Form>(copy).value()));
  });
  return changed;
}

// The number of fields of Messages whose wire tables say what the schema says.
template <class Form, class Messages>
int ExpectWireTablesMatchSchema(const pb::FileDescriptor* file) {
  int checked = 0;
  [&]<class... T>(std::tuple<T...>*) {
    ((checked += CheckAgainstSchema(Ops<T, Form>::Info(), file)), ...);
  }(static_cast<Messages*>(nullptr));
  return checked;
}

// The schema registered under the oracle's file name: gunzipped, it is
// protoc's descriptor; it builds beside the platform's registered schemas;
// it names its package and go package, has no syntax field (proto2 rules),
// imports the platform schemas `deps` in order and carries the generator's
// file options. Returns the registered descriptor.
inline pb::FileDescriptorProto ExpectRegisteredDescriptorIsProtocs(
    const Oracle& oracle, std::string_view package, std::string_view go_package,
    const std::vector<std::string>& deps = {"options", "resource", "meta", "runtime", "schema", "apiserver"}) {
  pb::FileDescriptorProto registered;
  const SchemaFile* f = Registry::Global().FindFile(oracle.schema_file);
  EXPECT_NE(f, nullptr) << oracle.schema_file;
  if (f == nullptr) return registered;
  EXPECT_TRUE(registered.ParseFromString(Gunzip(f->gzipped)));
  const pb::FileDescriptorProto* protoc = oracle.Protoc();
  EXPECT_NE(protoc, nullptr);
  if (protoc == nullptr) return registered;
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(registered, *protoc)) << registered.DebugString().substr(0, 2000);

  pb::DescriptorPool pool;
  pb::FileDescriptorProto dp;
  pb::FileDescriptorProto::descriptor()->file()->CopyTo(&dp);
  EXPECT_NE(pool.BuildFile(dp), nullptr);
  for (const std::string& dep : deps) {
    const SchemaFile* df = Registry::Global().FindFile(std::string("corvane.io/cvctl/platform/proto/schema/") + dep +
                                                       ".proto");
    EXPECT_NE(df, nullptr) << dep;
    if (df == nullptr) return registered;
    pb::FileDescriptorProto p;
    EXPECT_TRUE(p.ParseFromString(Gunzip(df->gzipped)));
    EXPECT_NE(pool.BuildFile(p), nullptr) << dep;
  }
  const pb::FileDescriptor* built = pool.BuildFile(registered);
  EXPECT_NE(built, nullptr);
  if (built == nullptr) return registered;

  EXPECT_EQ(registered.name(), oracle.schema_file);
  EXPECT_EQ(registered.package(), package);
  EXPECT_FALSE(registered.has_syntax());
  EXPECT_FALSE(registered.has_source_code_info());
  EXPECT_EQ(registered.dependency_size(), static_cast<int>(deps.size()));
  for (int i = 0; i < registered.dependency_size() && i < static_cast<int>(deps.size()); ++i) {
    EXPECT_EQ(registered.dependency(i), "corvane.io/cvctl/platform/proto/schema/" + deps[i] + ".proto");
  }
  EXPECT_EQ(registered.options().go_package(), go_package);
  for (auto [number, want] : std::vector<std::pair<int, std::string>>{
           {63001, "0"}, {63002, "0"}, {63003, "0"}, {63008, "1"}, {63017, "1"},
           {63018, "1"}, {63019, "1"}, {63020, "1"}, {63026, "0"}}) {
    EXPECT_EQ(OptionValue(built->options(), number), want) << number;
  }
  return registered;
}

// What a schema file holds, counted; every field is checked to have its name
// as JSON name, no default, one-of or packed option, and the label optional
// or repeated.
struct SchemaCounts {
  std::vector<std::string> names;  // the messages, in file order
  int entries = 0;                 // map-entry messages
  int fields = 0, single = 0, repeated = 0, maps = 0, msg_lists = 0, str_lists = 0;
  std::map<pb::FieldDescriptorProto::Type, int> single_types;
  uint32_t max_number = 0;
  int by_value = 0;     // fields with the value-field option (65001) false
  int field_names = 0;  // fields with the field-name option (65004)
  int value_types = 0;  // fields with the value-type option (65007)
};

inline SchemaCounts CountSchema(const pb::FileDescriptorProto& file) {
  SchemaCounts c;
  const std::string own = "." + file.package() + ".";
  for (const auto& m : file.message_type()) {
    c.names.push_back(m.name());
    for (const auto& n : m.nested_type()) {
      ++c.entries;
      EXPECT_TRUE(n.options().map_entry()) << n.name();
    }
    for (const auto& fd : m.field()) {
      ++c.fields;
      c.max_number = std::max<uint32_t>(c.max_number, static_cast<uint32_t>(fd.number()));
      EXPECT_EQ(fd.json_name(), fd.name());
      EXPECT_FALSE(fd.has_default_value() || fd.has_oneof_index() || fd.options().has_packed());
      c.by_value += OptionValue(fd.options(), 65001) == "0";
      c.field_names += !OptionValue(fd.options(), 65004).empty();
      c.value_types += !OptionValue(fd.options(), 65007).empty();
      if (fd.label() == pb::FieldDescriptorProto::LABEL_REPEATED) {
        ++c.repeated;
        bool is_map = fd.type() == pb::FieldDescriptorProto::TYPE_MESSAGE && fd.type_name().ends_with("Entry") &&
                      fd.type_name().starts_with(own + m.name() + ".");
        c.maps += is_map;
        c.msg_lists += !is_map && fd.type() == pb::FieldDescriptorProto::TYPE_MESSAGE;
        c.str_lists += fd.type() == pb::FieldDescriptorProto::TYPE_STRING;
      } else {
        EXPECT_EQ(fd.label(), pb::FieldDescriptorProto::LABEL_OPTIONAL);
        ++c.single;
        ++c.single_types[fd.type()];
      }
    }
  }
  return c;
}

}  // namespace cv::proto::testing
