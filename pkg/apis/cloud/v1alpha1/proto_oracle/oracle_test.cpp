// libprotobuf checks the cloud v1alpha1 codec: it parses the project's schema
// files itself and must read our bytes with no unknown fields, size them as we
// do and re-encode them (deterministically) to the same bytes; the descriptor
// that we register must be protoc's, and our wire tables must say what the
// schema says.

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
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/proto_oracle/fill.h"
#include "pkg/apis/cloud/v1alpha1/wire_examples.h"
#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/wire.h"
#include "platform/proto/registry.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

namespace pb = google::protobuf;

constexpr const char* kSchemaFile = "corvane.io/cvctl/pkg/apis/cloud/v1alpha1/generated.proto";

// The schema as libprotobuf reads it: protoc's descriptor set of the schema
// file and every file it imports, built into a pool of its own.
struct Oracle {
  Oracle() {
    std::ifstream in(CV_SCHEMA_SET, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!set.ParseFromString(bytes)) {
      errors = "cannot read " CV_SCHEMA_SET;
      return;
    }
    for (const auto& f : set.file()) {
      if (pool.BuildFile(f) == nullptr) errors += "cannot build " + f.name() + "\n";
    }
    file = pool.FindFileByName(kSchemaFile);
  }
  const pb::Descriptor* Find(std::string_view full_name) const {
    return pool.FindMessageTypeByName(std::string(full_name));
  }
  // protoc's own descriptor of the schema file.
  const pb::FileDescriptorProto* Protoc() const {
    for (const auto& f : set.file()) {
      if (f.name() == kSchemaFile) return &f;
    }
    return nullptr;
  }

  pb::FileDescriptorSet set;
  pb::DescriptorPool pool;
  std::string errors;
  const pb::FileDescriptor* file = nullptr;
  pb::DynamicMessageFactory factory;
};

Oracle& TheOracle() {
  static Oracle* o = new Oracle();
  return *o;
}

bool NoUnknownFields(const pb::Message& m, std::string& where) {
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
void CheckAgainstOracle(std::string_view full_name, const std::vector<uint8_t>& bytes, int64_t size) {
  Oracle& o = TheOracle();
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
  EXPECT_EQ(testing::ToHex(std::vector<uint8_t>(out.begin(), out.end())), testing::ToHex(bytes));
}

std::string Gunzip(std::span<const uint8_t> gz) {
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

class ProtoOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProto();
    ASSERT_NE(TheOracle().file, nullptr) << TheOracle().errors;
  }
};

TEST_F(ProtoOracle, SeededRandomInstancesOfEveryMessage) {
  constexpr int kSeeds = 40;
  size_t bytes_seen = 0;
  [&bytes_seen]<class... T>(std::tuple<T...>*) {
    auto one = [&bytes_seen]<class M>(M*) {
      const proto::MessageInfo& info = proto::Ops<M, Form>::Info();
      for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(std::string(info.full_name) + " seed " + std::to_string(seed));
        M m;
        proto::testing::Filler<Form>(static_cast<uint64_t>(seed) * 7919 + info.index).Fill(m);
        auto bytes = proto::Marshal<Form>(m);
        ASSERT_TRUE(bytes) << bytes.error().message();
        EXPECT_EQ(proto::Size<Form>(m), static_cast<int64_t>(bytes->size()));
        CheckAgainstOracle(info.full_name, *bytes, proto::Size<Form>(m));
        bytes_seen += bytes->size();
        if (::testing::Test::HasFailure()) return;
      }
    };
    (one(static_cast<T*>(nullptr)), ...);
  }(static_cast<ProtoMessages*>(nullptr));
  EXPECT_GT(bytes_seen, 100000u) << "the instances are filled";
}

TEST_F(ProtoOracle, WorkedEncodings) {
  for (const auto& e : testing::WireExamples()) {
    SCOPED_TRACE(e.name);
    auto bytes = e.marshal();
    ASSERT_TRUE(bytes);
    CheckAgainstOracle(e.info->full_name, *bytes, e.size());
  }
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
    size_t n = proto::SizeVarint(v);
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

// Random canonical instances of every message read back to records that
// encode to the same bytes; scrambled forms of them read to what libprotobuf
// reads from the same bytes.
TEST_F(ProtoOracle, DecodingAgreesWithLibprotobuf) {
  constexpr int kSeeds = 15;
  int scrambled = 0;
  [&scrambled]<class... T>(std::tuple<T...>*) {
    auto one = [&scrambled]<class M>(M*) {
      const proto::MessageInfo& info = proto::Ops<M, Form>::Info();
      const pb::Descriptor* d = TheOracle().Find(info.full_name);
      ASSERT_NE(d, nullptr);
      for (int seed = 0; seed < kSeeds; ++seed) {
        SCOPED_TRACE(std::string(info.full_name) + " seed " + std::to_string(seed));
        M m;
        proto::testing::Filler<Form>(static_cast<uint64_t>(seed) * 104729 + info.index).Fill(m);
        auto first = proto::Marshal<Form>(m);
        ASSERT_TRUE(first);
        M back;
        auto res = proto::Unmarshal<Form>(back, *first);
        ASSERT_TRUE(res) << res.error().message();
        auto bytes = proto::Marshal<Form>(back);
        ASSERT_TRUE(bytes);
        // An absent element of a list of references travels as an empty
        // message and reads back present; everything else reads back as it was.
        std::string text = proto::String<Form>(m);
        if (text.find("{nil,") == std::string::npos && text.find(",nil,") == std::string::npos) {
          ASSERT_EQ(testing::ToHex(*bytes), testing::ToHex(*first));
        }
        M again;
        ASSERT_TRUE(proto::Unmarshal<Form>(again, *bytes));
        ASSERT_EQ(testing::ToHex(proto::Marshal<Form>(again).value()), testing::ToHex(*bytes));

        std::string odd = Scrambler(static_cast<uint64_t>(seed) + 31 * info.index)
                              .Scramble(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), d);
        std::unique_ptr<pb::Message> theirs(TheOracle().factory.GetPrototype(d)->New());
        ASSERT_TRUE(theirs->ParseFromString(odd));
        theirs->DiscardUnknownFields();
        theirs->ByteSizeLong();  // caches the sizes that the serialisation writes
        std::string canonical;
        {
          pb::io::StringOutputStream sos(&canonical);
          pb::io::CodedOutputStream cos(&sos);
          cos.SetSerializationDeterministic(true);
          theirs->SerializeWithCachedSizes(&cos);
        }
        M ours;
        auto odd_bytes = std::vector<uint8_t>(odd.begin(), odd.end());
        auto r = proto::Unmarshal<Form>(ours, odd_bytes);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(testing::ToHex(proto::Marshal<Form>(ours).value()),
                  testing::ToHex(std::vector<uint8_t>(canonical.begin(), canonical.end())));
        scrambled += odd.size() != bytes->size();
        if (::testing::Test::HasFailure()) return;
      }
    };
    (one(static_cast<T*>(nullptr)), ...);
  }(static_cast<ProtoMessages*>(nullptr));
  EXPECT_GT(scrambled, 115 * kSeeds / 2);
}

// The unknown-field value of option `number` of an options message, or "".
std::string OptionValue(const pb::Message& options, int number) {
  const pb::UnknownFieldSet& u = options.GetReflection()->GetUnknownFields(options);
  for (int i = 0; i < u.field_count(); ++i) {
    const pb::UnknownField& f = u.field(i);
    if (f.number() != number) continue;
    if (f.type() == pb::UnknownField::TYPE_LENGTH_DELIMITED) return f.length_delimited();
    if (f.type() == pb::UnknownField::TYPE_VARINT) return std::to_string(f.varint());
  }
  return "";
}

TEST_F(ProtoOracle, RegisteredDescriptorIsProtocs) {
  const proto::SchemaFile* f = proto::Registry::Global().FindFile(kSchemaFile);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((proto::Descriptor<Form, model::PulsarCluster>().schema.data()), f->gzipped.data());

  pb::FileDescriptorProto registered;
  ASSERT_TRUE(registered.ParseFromString(Gunzip(f->gzipped)));
  const pb::FileDescriptorProto* protoc = TheOracle().Protoc();
  ASSERT_NE(protoc, nullptr);
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(registered, *protoc))
      << registered.DebugString().substr(0, 2000);

  // It builds in a pool beside the platform's registered schemas.
  pb::DescriptorPool pool;
  pb::FileDescriptorProto dp;
  pb::FileDescriptorProto::descriptor()->file()->CopyTo(&dp);
  ASSERT_NE(pool.BuildFile(dp), nullptr);
  for (const char* dep : {"options", "resource", "meta", "runtime", "schema", "apiserver"}) {
    const proto::SchemaFile* df =
        proto::Registry::Global().FindFile(std::string("corvane.io/cvctl/platform/proto/schema/") + dep + ".proto");
    ASSERT_NE(df, nullptr) << dep;
    pb::FileDescriptorProto p;
    ASSERT_TRUE(p.ParseFromString(Gunzip(df->gzipped)));
    ASSERT_NE(pool.BuildFile(p), nullptr) << dep;
  }
  ASSERT_NE(pool.BuildFile(registered), nullptr);

  // The content the contract fixes.
  EXPECT_EQ(registered.name(), kSchemaFile);
  EXPECT_EQ(registered.package(), "corvane.cloud.v1alpha1");
  EXPECT_FALSE(registered.has_syntax());
  EXPECT_FALSE(registered.has_source_code_info());
  ASSERT_EQ(registered.dependency_size(), 6);
  EXPECT_EQ(registered.dependency(0), "corvane.io/cvctl/platform/proto/schema/options.proto");
  EXPECT_EQ(registered.dependency(2), "corvane.io/cvctl/platform/proto/schema/meta.proto");
  EXPECT_EQ(registered.options().go_package(), "v1alpha1");
  const pb::FileDescriptor* built = pool.FindFileByName(kSchemaFile);
  for (auto [number, want] : std::vector<std::pair<int, std::string>>{
           {63001, "0"}, {63002, "0"}, {63003, "0"}, {63008, "1"}, {63017, "1"},
           {63018, "1"}, {63019, "1"}, {63020, "1"}, {63026, "0"}}) {
    EXPECT_EQ(OptionValue(built->options(), number), want) << number;
  }
  ASSERT_EQ(registered.message_type_size(), 115);
  std::vector<std::string> names;
  int entries = 0, fields = 0, single = 0, repeated = 0, maps = 0, msg_lists = 0, str_lists = 0;
  std::map<pb::FieldDescriptorProto::Type, int> single_types;
  uint32_t max_number = 0;
  for (const auto& m : registered.message_type()) {
    names.push_back(m.name());
    for (const auto& n : m.nested_type()) {
      ++entries;
      EXPECT_TRUE(n.options().map_entry()) << n.name();
    }
    for (const auto& fd : m.field()) {
      ++fields;
      max_number = std::max<uint32_t>(max_number, static_cast<uint32_t>(fd.number()));
      EXPECT_EQ(fd.json_name(), fd.name());
      EXPECT_FALSE(fd.has_default_value() || fd.has_oneof_index() || fd.options().has_packed());
      if (fd.label() == pb::FieldDescriptorProto::LABEL_REPEATED) {
        ++repeated;
        bool is_map = fd.type() == pb::FieldDescriptorProto::TYPE_MESSAGE &&
                      fd.type_name().ends_with("Entry") &&
                      fd.type_name().starts_with(".corvane.cloud.v1alpha1." + m.name() + ".");
        maps += is_map;
        msg_lists += !is_map && fd.type() == pb::FieldDescriptorProto::TYPE_MESSAGE;
        str_lists += fd.type() == pb::FieldDescriptorProto::TYPE_STRING;
      } else {
        EXPECT_EQ(fd.label(), pb::FieldDescriptorProto::LABEL_OPTIONAL);
        ++single;
        ++single_types[fd.type()];
      }
    }
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));  // byte-wise
  EXPECT_LT(std::find(names.begin(), names.end(), "BookKeeperSetReference"),
            std::find(names.begin(), names.end(), "BookkeeperNodeResource"));
  EXPECT_EQ(entries, 9);
  EXPECT_EQ(fields, 302);
  EXPECT_EQ(single, 251);
  EXPECT_EQ(single_types[pb::FieldDescriptorProto::TYPE_MESSAGE], 122);
  EXPECT_EQ(single_types[pb::FieldDescriptorProto::TYPE_STRING], 114);
  EXPECT_EQ(single_types[pb::FieldDescriptorProto::TYPE_INT32], 9);
  EXPECT_EQ(single_types[pb::FieldDescriptorProto::TYPE_INT64], 3);
  EXPECT_EQ(single_types[pb::FieldDescriptorProto::TYPE_BOOL], 3);
  EXPECT_EQ(repeated, 51);
  EXPECT_EQ(msg_lists, 38);
  EXPECT_EQ(str_lists, 4);
  EXPECT_EQ(maps, 9);
  EXPECT_EQ(max_number, 12u);
}

// Every wire table says what the schema says: the message at its index, the
// fields in declaration order with their numbers, names, kinds and presence,
// the record field name as customname, and nullable=false exactly on the
// fields held by value. Returns the number of fields checked.
int CheckAgainstSchema(const proto::MessageInfo& info, const pb::FileDescriptor* file) {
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
    const proto::FieldInfo& fi = info.fields[static_cast<size_t>(i)];
    ++checked;
    SCOPED_TRACE(fd->name());
    EXPECT_EQ(static_cast<uint32_t>(fd->number()), fi.number);
    EXPECT_EQ(fd->name(), fi.name);
    EXPECT_EQ(OptionValue(fd->options(), 65004), fi.label);
    const bool by_value = fi.presence == proto::Presence::kPlain || fi.presence == proto::Presence::kMap ||
                          (fi.presence == proto::Presence::kRepeated && fi.value == proto::ValueKind::kMessage &&
                           !fi.element_ref);
    EXPECT_EQ(OptionValue(fd->options(), 65001), by_value ? "0" : "");
    EXPECT_EQ(fd->is_repeated(), fi.presence == proto::Presence::kRepeated || fi.presence == proto::Presence::kMap);
    EXPECT_EQ(fd->is_map(), fi.presence == proto::Presence::kMap);
    const pb::FieldDescriptor* vd = fd->is_map() ? fd->message_type()->map_value() : fd;
    switch (fi.value) {
      case proto::ValueKind::kString:
        // Only the managed-fields set is carried as bytes.
        EXPECT_EQ(vd->type(), info.full_name == "cv.meta.v1.FieldsV1" ? pb::FieldDescriptor::TYPE_BYTES
                                                                       : pb::FieldDescriptor::TYPE_STRING);
        break;
      case proto::ValueKind::kInt32: EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_INT32); break;
      case proto::ValueKind::kInt64: EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_INT64); break;
      case proto::ValueKind::kBool: EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_BOOL); break;
      case proto::ValueKind::kMessage:
        EXPECT_EQ(vd->type(), pb::FieldDescriptor::TYPE_MESSAGE);
        if (vd->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
          EXPECT_EQ(vd->message_type()->full_name(), fi.message().full_name);
        }
        break;
    }
  }
  return checked;
}

TEST_F(ProtoOracle, WireTablesMatchTheSchema) {
  const pb::FileDescriptor* file = TheOracle().file;
  int checked = 0;
  [&]<class... T>(std::tuple<T...>*) {
    ((checked += CheckAgainstSchema(proto::Ops<T, Form>::Info(), file)), ...);
  }(static_cast<ProtoMessages*>(nullptr));
  EXPECT_EQ(checked, 302);
}

// The platform's messages that the schema imports, each at its index in its
// own file.
TEST_F(ProtoOracle, PlatformWireTablesMatchTheirSchemas) {
  const pb::DescriptorPool& pool = TheOracle().pool;
  const pb::FileDescriptor* meta = pool.FindFileByName("corvane.io/cvctl/platform/proto/schema/meta.proto");
  const pb::FileDescriptor* resource = pool.FindFileByName("corvane.io/cvctl/platform/proto/schema/resource.proto");
  ASSERT_NE(meta, nullptr);
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(meta->message_type_count(), 9);
  int checked = 0;
  for (const proto::MessageInfo* info : {
#define CV_PLATFORM_RECORD(Name) &proto::Ops<cv::meta::Name, proto::Platform>::Info(),
#define CV_PLATFORM_LEAF(Name, Value, Wire) &proto::Ops<Value, proto::Platform>::Info(),
#include "platform/proto/meta/records.def"
       }) {
    checked += CheckAgainstSchema(*info, meta);
  }
  checked += CheckAgainstSchema(proto::Ops<cv::meta::Quantity, proto::Platform>::Info(), resource);
  EXPECT_EQ(checked, 42);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
