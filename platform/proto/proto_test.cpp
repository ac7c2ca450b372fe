/*
 * Checks the protobuf codec, text output, merging and registry against exact bytes and strings.
 * Small records come first, then the Wire tables and the hand-written Ops that describe them, then
 * the macros that declare and define their codecs, and last the tests. Most records use TestForm;
 * StrictForm exists to switch on a custom mask and the strict buffer rule. Leaf stands outside the
 * tables so that a test can make encoding fail deep inside a message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/proto/message.h"
#include "platform/proto/registry.h"

namespace cv::proto {
namespace testing {

using record::List;
using record::Map;
using record::Opt;

// An empty tag that selects tables and codecs. It sets no options, so masked fields print as
// <redacted> and XXX_Marshal appends to a buffer that already holds bytes.
struct TestForm {};
const ErrorId kTestNegativeLength{"proto: negative length found during unmarshaling"};
const ErrorId kTestIntegerOverflow{"proto: integer overflow"};

// A leaf value whose codec fails on demand, as a platform codec may.
struct Leaf {
  int64_t v = 0;
  // Never sent on the wire: Encode looks at it before writing anything, and Decode and Merge leave
  // it alone.
  bool fail = false;
};

// The Opt makes an absent leaf differ from a zero one: absent writes nothing, while Leaf{0} still
// writes a field 2.
struct Inner {
  std::string s;
  Opt<Leaf> leaf;
};

// One member for each shape under test: a scalar, a list, a map, a list with elements that may be
// absent, a high field number and a masked string.
struct Outer {
  int32_t small = 0;
  List<Inner> inners;
  Map<int64_t> counts;
  List<Opt<Inner>> refs;
  std::string far;  // field 20: a two-byte key
  std::string secret;
};

// A form with its own credential mask and the strict encoding hook.
struct StrictForm {
  static constexpr std::string_view kMask = "[redacted]";
  // Makes XXX_Marshal refuse a buffer unless it is empty and its capacity equals the encoded size.
  static constexpr bool kExactMarshalBuffer = true;
};
struct Cred {
  std::string id;
  std::string secret;
};

// A list element that counts how often any element is moved or copied.
struct Counted {
  // Shared by all instances, so a test must reset it just before the work it measures.
  static inline size_t moves = 0;
  int32_t v = 0;
  // Default construction is not counted, so creating an element in place costs nothing and only
  // relocation shows up.
  Counted() = default;
  // Copies count the same as moves, so growth that copies its elements cannot slip under the
  // limit.
  Counted(const Counted& o) : v(o.v) { ++moves; }
  Counted(Counted&& o) noexcept : v(o.v) { ++moves; }
  Counted& operator=(const Counted& o) {
    v = o.v;
    ++moves;
    return *this;
  }
  Counted& operator=(Counted&& o) noexcept {
    v = o.v;
    ++moves;
    return *this;
  }
};
struct Bag {
  List<Counted> items;
};

// The function-local static gives one object with a fixed address, which the registry test relies
// on when it compares pointers.
const SchemaFile& TestFile() {
  static const SchemaFile f{"test.proto", {}};
  return f;
}

}  // namespace testing

using record::Opt;
using testing::Inner;
using testing::Leaf;
using testing::Outer;
using testing::TestFile;
using testing::TestForm;

// Specialized for Platform although Inner and Outer use TestForm, so encoding an Inner crosses
// from one form's codec into another's.
template <>
struct Ops<Leaf, Platform> {
  // Makes the parent frame a leaf as a nested message with key and length: Leaf{5} inside Inner
  // becomes 12 02 08 05.
  static constexpr bool kIsMessage = true;
  // Must equal the number of bytes Encode writes, because buffers are sized from it. One byte is
  // the key: v = 5 gives 2, and v = -1 gives 11, since the cast makes it a ten-byte varint.
  static size_t Size(const Leaf& l) { return 1 + SizeVarint(static_cast<uint64_t>(l.v)); }
  static bool Encode(const Leaf& l, Writer& w) {
    if (l.fail) return w.Fail(Error("leaf: cannot encode"));
    // The writer fills its buffer from the end towards the front, so the value goes in before its
    // key. For v = 5 it places 05 and then 08 ahead of it, which reads 08 05.
    return w.PutVarint(static_cast<uint64_t>(l.v)) && w.PutKey(0x08);
  }
  static void PlainText(const Leaf& l, std::string& out) { out += std::to_string(l.v); }
  // Takes a pointer so that an absent leaf can print as <nil>.
  static void RefText(const Leaf* l, std::string& out) { out += l ? std::to_string(l->v) : "<nil>"; }
  // Field 1 as a varint; any other byte is refused.
  static bool Decode(Leaf& l, Reader& r) {
    // Empty input is a valid leaf and leaves v as it was.
    if (r.pos == r.end) return true;
    if (*r.pos != 0x08) return r.Fail(Error("leaf: cannot decode"));
    ++r.pos;
    uint64_t v;
    // The varint must end exactly at the end of the input, so 08 05 is accepted and 08 05 00 is
    // refused.
    if (ReadVarint(r.pos, r.end, v) != VarintStatus::kOk || r.pos != r.end) return r.Fail(Error("leaf: cannot decode"));
    l.v = static_cast<int64_t>(v);
    return true;
  }
  static void Merge(Leaf& l, const Leaf& src) { l.v = src.v; }
  static const MessageInfo& Info();
};

// Carries names, index and file, but the function pointers given here are null, so it describes
// the type without offering operations through them.
const MessageInfo& Ops<Leaf, Platform>::Info() {
  static const MessageInfo info{"test.Leaf", "Leaf", 0, &TestFile, {}, nullptr, nullptr, nullptr, nullptr, nullptr};
  return info;
}

template <>
struct Wire<Inner, TestForm> {
  static constexpr std::string_view kFullName = "test.Inner";
  static constexpr int kIndex = 0;
  static const SchemaFile& File() { return TestFile(); }
  // The string is written even when empty and the leaf only when present: Inner{"", Leaf{5}}
  // encodes as 0a 00 12 02 08 05.
  static constexpr auto kFields = std::tuple{
      Field{&Inner::s, 1, "s", "S"},
      Field{&Inner::leaf, 2, "leaf", "Leaf"},
  };
};

template <>
struct Wire<Outer, TestForm> {
  static constexpr std::string_view kFullName = "test.Outer";
  static constexpr int kIndex = 1;
  static const SchemaFile& File() { return TestFile(); }
  // Declared out of number order: the wire follows the numbers.
  static constexpr auto kFields = std::tuple{
      Field{&Outer::far, 20, "far", "Far"},
      Field{&Outer::small, 1, "small", "Small"},
      Field{&Outer::inners, 2, "inners", "Inners"},
      Field{&Outer::counts, 3, "counts", "Counts"},
      Field{&Outer::refs, 4, "refs", "Refs"},
      Field{&Outer::secret, 5, "secret", "Secret", kMasked},
  };
};

template <>
struct Wire<testing::Cred, testing::StrictForm> {
  static constexpr std::string_view kFullName = "test.Cred";
  static constexpr int kIndex = 2;
  static const SchemaFile& File() { return TestFile(); }
  // The mask affects text only. On the wire the secret travels as it is: "b" becomes 12 01 62.
  static constexpr auto kFields = std::tuple{
      Field{&testing::Cred::id, 1, "id", "ID"},
      Field{&testing::Cred::secret, 2, "secret", "Secret", kMasked},
  };
};

template <>
struct Wire<testing::Counted, testing::TestForm> {
  static constexpr std::string_view kFullName = "test.Counted";
  static constexpr int kIndex = 3;
  static const SchemaFile& File() { return TestFile(); }
  static constexpr auto kFields = std::tuple{Field{&testing::Counted::v, 1, "v", "V"}};
};

template <>
struct Wire<testing::Bag, testing::TestForm> {
  static constexpr std::string_view kFullName = "test.Bag";
  static constexpr int kIndex = 4;
  static const SchemaFile& File() { return TestFile(); }
  // Number 2 with a length-delimited payload gives the key 2 << 3 | 2 = 0x12, the byte that starts
  // each item in the growth test.
  static constexpr auto kFields = std::tuple{Field{&testing::Bag::items, 2, "items", "Items"}};
};

}  // namespace cv::proto

// A template specialization must be declared before anything instantiates it, so the Wire tables
// stand above these macros. They are used at global scope, hence the fully qualified names.
CV_PROTO_WIRE_ERRORS(cv::proto::testing::StrictForm, cv::proto::testing::kTestNegativeLength,
                     cv::proto::testing::kTestIntegerOverflow);
CV_PROTO_MESSAGE(cv::proto::testing::StrictForm, cv::proto::testing::Cred);
CV_PROTO_DEFINE(cv::proto::testing::StrictForm, cv::proto::testing::Cred)
CV_PROTO_WIRE_ERRORS(cv::proto::testing::TestForm, cv::proto::testing::kTestNegativeLength,
                     cv::proto::testing::kTestIntegerOverflow);
CV_PROTO_MESSAGE(cv::proto::testing::TestForm, cv::proto::testing::Inner);
CV_PROTO_MESSAGE(cv::proto::testing::TestForm, cv::proto::testing::Outer);
CV_PROTO_DEFINE(cv::proto::testing::TestForm, cv::proto::testing::Inner)
CV_PROTO_DEFINE(cv::proto::testing::TestForm, cv::proto::testing::Outer)
CV_PROTO_MESSAGE(cv::proto::testing::TestForm, cv::proto::testing::Counted);
CV_PROTO_MESSAGE(cv::proto::testing::TestForm, cv::proto::testing::Bag);
CV_PROTO_DEFINE(cv::proto::testing::TestForm, cv::proto::testing::Counted)
CV_PROTO_DEFINE(cv::proto::testing::TestForm, cv::proto::testing::Bag)

namespace cv::proto {
namespace {

// Gives two lowercase digits per byte with single spaces between, and an empty string for no
// bytes, so expected encodings can be compared as text.
std::string Hex(std::span<const uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// A varint byte carries seven bits, so the width grows at each power of 2^7: 127 takes one byte
// and 128 takes two. The cases sit on both sides of each step; 64 bits need a tenth byte once bit
// 63 is set.
TEST(Varint, SizeAtEveryBoundary) {
  struct Case {
    uint64_t v;
    size_t n;
  };
  for (Case c : std::vector<Case>{{0, 1},
                                  {127, 1},
                                  {128, 2},
                                  {16383, 2},
                                  {16384, 3},
                                  {2097151, 3},
                                  {2097152, 4},
                                  {268435455, 4},
                                  {268435456, 5},
                                  {34359738367, 5},
                                  {34359738368, 6},
                                  {4398046511103, 6},
                                  {4398046511104, 7},
                                  {562949953421311, 7},
                                  {562949953421312, 8},
                                  {72057594037927935, 8},
                                  {72057594037927936, 9},
                                  {9223372036854775807, 9},
                                  {9223372036854775808u, 10},
                                  {~uint64_t{0}, 10}}) {
    EXPECT_EQ(SizeVarint(c.v), c.n) << c.v;
    std::vector<uint8_t> buf(c.n);
    Writer w(buf.data(), buf.data() + buf.size());
    ASSERT_TRUE(w.PutVarint(c.v));
    // The buffer has exactly the predicted size and is filled backwards, so reaching its first
    // byte proves that size and encoding agree.
    EXPECT_EQ(w.pos(), buf.data()) << c.v;
    // The last byte of a varint must have its continuation bit clear, or a reader would run on
    // past it.
    EXPECT_EQ(buf.back() & 0x80, 0) << c.v;
  }
}

// An int32 is sign-extended to 64 bits before encoding, so -2147483648 becomes 0xffffffff80000000:
// four 80 bytes for the 28 low zero bits, then f8, and ten bytes in all. The bytes after it are
// the two empty strings, fields 5 and 20, which are written as well.
TEST(Varint, NegativeInt32TakesTenBytes) {
  Outer o;
  o.small = -2147483648;
  auto b = Marshal<TestForm>(o);
  ASSERT_TRUE(b);
  EXPECT_EQ(Hex(*b), "08 80 80 80 80 f8 ff ff ff ff 01 2a 00 a2 01 00");
}

TEST(Codec, FieldsInNumberOrderWithLongKeysEntriesAndAbsentElements) {
  Outer o;
  o.inners = {Inner{"a", {}}, Inner{"", Leaf{5}}};
  // Given out of order so that the output proves the sorting. The value -1 takes ten bytes, so the
  // entry for "a" is 3 + 1 + 10 = 14 bytes long, the 0e in the expected text.
  o.counts = {{"b", 0}, {"a", -1}};
  o.refs.push_back(Opt<Inner>());
  o.refs.push_back(Inner{"z", {}});
  // Field 20 has the key 20 << 3 | 2 = 162, which does not fit in seven bits and becomes a2 01.
  o.far = "f";
  auto b = Marshal<TestForm>(o);
  ASSERT_TRUE(b);
  EXPECT_EQ(Hex(*b),
            "08 00 "                                   // small, always
            "12 03 0a 01 61 12 06 0a 00 12 02 08 05 "  // inners in order
            "1a 0e 0a 01 61 10 ff ff ff ff ff ff ff ff ff 01 1a 05 0a 01 62 10 00 "  // ascending keys
            "22 00 22 03 0a 01 7a "  // an absent element is an empty message
            "2a 00 "                 // secret, always
            "a2 01 01 66");          // field 20 has a two-byte key
  EXPECT_EQ(Size<TestForm>(o), static_cast<int64_t>(b->size()));
}

TEST(Codec, NestedFailureStopsTheWholeEncoding) {
  Outer o;
  // The failing leaf sits two levels down, so its error has to pass through Inner and the list to
  // reach the caller unchanged.
  o.inners = {Inner{"a", Leaf{1, true}}};
  auto b = Marshal<TestForm>(o);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), "leaf: cannot encode");

  std::vector<uint8_t> buf{9, 9};
  EXPECT_FALSE(XXX_Marshal<TestForm>(o, buf, false));
  EXPECT_EQ(buf, (std::vector<uint8_t>{9, 9})) << "a failed append leaves the buffer as it was";
}

TEST(Codec, BufferContracts) {
  Outer o;
  o.far = "xy";
  const size_t n = static_cast<size_t>(Size<TestForm>(o));  // 08 00 2a 00 a2 01 02 78 79
  ASSERT_EQ(n, 9u);

  // Too short: refused before a byte is written.
  std::vector<uint8_t> shorter(n - 1, 0xee);
  auto r = MarshalTo<TestForm>(o, shorter);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrShortBuffer));
  EXPECT_EQ(shorter, std::vector<uint8_t>(n - 1, 0xee));
  EXPECT_FALSE(MarshalToSizedBuffer<TestForm>(o, shorter));
  EXPECT_EQ(shorter, std::vector<uint8_t>(n - 1, 0xee));

  // MarshalTo fills the head, MarshalToSizedBuffer the tail.
  std::vector<uint8_t> head(n + 3, 0xee);
  ASSERT_EQ(MarshalTo<TestForm>(o, head).value(), n);
  EXPECT_EQ(Hex(head), "08 00 2a 00 a2 01 02 78 79 ee ee ee");
  std::vector<uint8_t> tail(n + 3, 0xee);
  ASSERT_EQ(MarshalToSizedBuffer<TestForm>(o, tail).value(), n);
  EXPECT_EQ(Hex(tail), "ee ee ee 08 00 2a 00 a2 01 02 78 79");

  // XXX_Marshal appends to what the buffer holds.
  std::vector<uint8_t> buf{0x55};
  ASSERT_TRUE(XXX_Marshal<TestForm>(o, buf, true));
  EXPECT_EQ(Hex(buf), "55 08 00 2a 00 a2 01 02 78 79");

  // An absent message sizes and encodes to nothing.
  EXPECT_EQ(Size<TestForm>(static_cast<const Outer*>(nullptr)), 0);
  EXPECT_TRUE(Marshal<TestForm>(static_cast<const Outer*>(nullptr))->empty());
}

TEST(Text, FramesAndMasks) {
  Outer o;
  // Fields print in number order, so Far comes last although the table lists it first. An empty
  // secret prints as nothing here; only a form with its own mask hides the empty value too.
  EXPECT_EQ(String<TestForm>(o), "&Outer{Small:0,Inners:[]Inner{},Counts:map[string]int64{},Refs:[]*Inner{},"
                                 "Secret:,Far:,}");
  o.small = -3;
  o.inners = {Inner{"a", Leaf{2}}};
  // Keys print in byte order, so "B" (0x42) comes before "b" (0x62) and before its lower-case twin
  // was inserted.
  o.counts = {{"b", 2}, {"B", -1}};
  // An absent list element prints as nil and a present one with a leading &, while an absent leaf
  // prints as <nil>.
  o.refs = {Opt<Inner>(), Opt<Inner>(Inner{"r", {}})};
  o.secret = "hunter2";
  EXPECT_EQ(String<TestForm>(o),
            "&Outer{Small:-3,Inners:[]Inner{Inner{S:a,Leaf:2,},},Counts:map[string]int64{B: -1,b: 2,},"
            "Refs:[]*Inner{nil,&Inner{S:r,Leaf:<nil>,},},Secret:<redacted>,Far:,}");
  EXPECT_EQ(String<TestForm>(static_cast<const Outer*>(nullptr)), "nil");
}

// A form's own mask stands for every value, the empty one included.
TEST(Text, AFormsOwnMask) {
  using testing::Cred;
  using testing::StrictForm;
  EXPECT_EQ(String<StrictForm>(Cred{"i", "hunter2"}), "&Cred{ID:i,Secret:[redacted],}");
  EXPECT_EQ(String<StrictForm>(Cred{}), "&Cred{ID:,Secret:[redacted],}");
}

// The strict hook takes only an empty buffer of exactly Size() bytes of room.
TEST(Codec, StrictEncodingHook) {
  using testing::Cred;
  using testing::StrictForm;
  const Cred c{"a", "b"};  // 0a 01 61 12 01 62
  struct Case {
    std::vector<uint8_t> content;
    size_t capacity;
    bool ok;
  };
  // Cred encodes to six bytes, so only an empty buffer with room for six passes. One byte less,
  // one byte more, or one byte of content is refused.
  for (const Case& k : std::vector<Case>{{{}, 6, true}, {{}, 5, false}, {{}, 7, false}, {{0x55}, 6, false}}) {
    std::vector<uint8_t> buf = k.content;
    buf.reserve(k.capacity);
    // The standard lets reserve allocate more than asked, which would spoil the case, so the exact
    // capacity is confirmed first.
    ASSERT_EQ(buf.capacity(), k.capacity);
    const std::vector<uint8_t> before = buf;
    auto r = XXX_Marshal<StrictForm>(c, buf, false);
    EXPECT_EQ(static_cast<bool>(r), k.ok) << k.capacity;
    if (k.ok) {
      EXPECT_EQ(Hex(buf), "0a 01 61 12 01 62");
      EXPECT_EQ(buf.capacity(), k.capacity) << "written in place";
    } else {
      EXPECT_TRUE(r.error().Is(kErrMarshalBuffer));
      EXPECT_EQ(buf, before);
    }
  }
}

// A list grows by appending, with no look-ahead: every element is moved a
// bounded number of times, also when each is followed by an unknown group.
TEST(Decode, ListsGrowInLinearWork) {
  using testing::Bag;
  using testing::Counted;
  constexpr size_t kCount = 20000;
  // In the first input 12 00 is an empty item, and 1b 1c opens and closes a group with number 3,
  // which Bag does not have. The second input holds items with v = 7.
  for (std::vector<uint8_t> element : {std::vector<uint8_t>{0x12, 0x00, 0x1b, 0x1c}, {0x12, 0x02, 0x08, 0x07}}) {
    std::vector<uint8_t> in;
    for (size_t i = 0; i < kCount; ++i) in.insert(in.end(), element.begin(), element.end());
    Bag b;
    Counted::moves = 0;
    ASSERT_TRUE(Unmarshal<TestForm>(b, in));
    EXPECT_EQ(b.items.size(), kCount);
    // Doubling up to 20000 elements relocates 1 + 2 + ... + 16384 = 32767 of them, well below
    // 60000. Relocating the whole list for each new element would take about 200 million moves.
    EXPECT_LT(Counted::moves, 3 * kCount) << Hex(element);
  }
}

// Merging gives what decoding the source's encoding into the destination
// gives: scalars overwrite (an empty string too), lists append, maps replace
// by key. An absent reference stays absent (an empty message on the wire).
TEST(Merge, AsDecodingTheSourcesEncoding) {
  Outer dst;
  // Will be overwritten with 0, since the source writes its zero scalar like any other value.
  dst.small = 4;
  dst.far = "f";
  dst.inners = {Inner{"a", Leaf{1}}};
  dst.counts = {{"a", 1}, {"b", 2}};
  Outer src;
  src.inners = {Inner{"", {}}};
  src.counts = {{"b", 3}, {"c", 4}};
  src.refs.push_back(Inner{"r", {}});
  src.secret = "s";
  // Copied before the merge so that both routes start from the same destination.
  Outer decoded = dst;
  ASSERT_TRUE(Unmarshal<TestForm>(decoded, Marshal<TestForm>(src).value()));
  ProtoMessage<TestForm>(dst);
  XXX_Merge<TestForm>(dst, src);
  EXPECT_EQ(String<TestForm>(dst),
            "&Outer{Small:0,Inners:[]Inner{Inner{S:a,Leaf:1,},Inner{S:,Leaf:<nil>,},},"
            "Counts:map[string]int64{a: 1,b: 3,c: 4,},Refs:[]*Inner{&Inner{S:r,Leaf:<nil>,},},"
            "Secret:<redacted>,Far:,}");
  EXPECT_EQ(String<TestForm>(dst), String<TestForm>(decoded));

  Outer absent;
  absent.refs.push_back(Opt<Inner>());
  // Goes through the merge pointer in the message info, the route open to callers that do not know
  // the type. The list already holds one reference, so the absent one becomes the second.
  Ops<Outer, TestForm>::Info().merge(&dst, &absent);
  EXPECT_EQ(dst.refs.size(), 2u);
  EXPECT_FALSE(dst.refs[1]);
}

// A source that is the destination, or shares a list with it, merges as a
// copy of it would.
TEST(Merge, FromItselfOrSharedStorage) {
  Outer o;
  o.inners = {Inner{"a", {}}};
  o.counts = {{"k", 1}};
  o.refs = {Opt<Inner>(Inner{"r", {}})};
  // Appending a list to itself must not chase its own growing end: one element becomes two. The
  // map keeps one entry, as "k" only replaces itself.
  XXX_Merge<TestForm>(o, o);
  EXPECT_EQ(String<TestForm>(o),
            "&Outer{Small:0,Inners:[]Inner{Inner{S:a,Leaf:<nil>,},Inner{S:a,Leaf:<nil>,},},"
            "Counts:map[string]int64{k: 1,},Refs:[]*Inner{&Inner{S:r,Leaf:<nil>,},&Inner{S:r,Leaf:<nil>,},},"
            "Secret:,Far:,}");
  Outer shared;
  // Both messages now refer to the same list storage, so growing o.inners must not disturb the
  // source while it is read: 2 + 2 gives 4.
  shared.inners.ShareFrom(o.inners);
  XXX_Merge<TestForm>(o, shared);
  EXPECT_EQ(o.inners.size(), 4u);
}

TEST(Registry, MessagesAndMapEntriesInOrder) {
  Registry r;
  const MessageInfo* msgs[] = {&Ops<Inner, TestForm>::Info(), &Ops<Outer, TestForm>::Info()};
  r.RegisterMessages(msgs);
  r.RegisterFile(TestFile());
  EXPECT_EQ(r.Names(), (std::vector<std::string>{"test.Inner", "test.Outer", "test.Outer.CountsEntry"}));
  const MapEntryInfo* e = r.FindMapEntry("test.Outer.CountsEntry");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key, ValueKind::kString);
  EXPECT_EQ(e->value, ValueKind::kInt64);
  // Only map fields produce entry messages, and inners is a list.
  EXPECT_EQ(r.FindMapEntry("test.Outer.InnersEntry"), nullptr);
  EXPECT_EQ(r.FindMessage("test.Outer"), msgs[1]);
  EXPECT_NE(r.FindFile("test.proto"), nullptr);
}

// Fillers run at the first lookup, once, after the direct registrations and
// in the order they were registered (one registered by a filler included).
TEST(Registry, FillersRunAtTheFirstLookupInOrder) {
  // Static because a filler is a plain function pointer: the lambda cannot capture, so it can only
  // reach variables with static storage.
  static int runs = 0;
  Registry r;
  r.RegisterLazily([](Registry& into) {
    ++runs;
    static const MessageInfo* const outer[] = {&Ops<Outer, TestForm>::Info()};
    into.RegisterMessages(outer);
    into.RegisterLazily([](Registry& again) { again.RegisterFile(TestFile()); });
  });
  static const MessageInfo* const inner[] = {&Ops<Inner, TestForm>::Info()};
  r.RegisterMessages(inner);
  EXPECT_EQ(runs, 0);
  // The file is registered by the filler that the first filler adds, so finding it here shows that
  // one lookup drains both.
  EXPECT_EQ(r.FindFile("test.proto"), &TestFile());
  EXPECT_EQ(r.Names(), (std::vector<std::string>{"test.Inner", "test.Outer", "test.Outer.CountsEntry"}));
  EXPECT_NE(r.FindMessage("test.Outer"), nullptr);
  // Three more lookups followed the first, and none of them ran the filler again.
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace cv::proto
