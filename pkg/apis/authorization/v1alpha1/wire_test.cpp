// The Protocol Buffers form: encodings, the text form, decoding and its errors.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/types.h"
#include "pkg/apis/authorization/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/proto/registry.h"

namespace cv::apis::authorization::v1alpha1 {
namespace {

// Puts one space between bytes, so n bytes become 3n-1 characters. The tests cut prefixes by that
// rule: 8 characters are 3 bytes and 53 characters are 18.
std::string Hex(std::span<const uint8_t> b) {
  std::string s;
  for (uint8_t c : b) s += fmt::format("{}{:02x}", s.empty() ? "" : " ", c);
  return s;
}

// Inverse of Hex for test input. Spaces are skipped and digits are taken in pairs, so a byte must
// not be split by a space; "0a 01" gives the bytes 10 and 1, and an empty string gives an empty
// buffer. std::stoi throws on text that is not hexadecimal.
std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Encodes m and checks that every encoder agrees with Size.
template <class T>
std::string Encoded(const T& m) {
  auto bytes = proto::Marshal<Form>(m);
  EXPECT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), proto::Size<Form>(m));
  // Three spare bytes filled with 0xee show where the encoder writes. The message must fill the
  // end of the buffer, so with a 2-byte message the output is at indexes 3 and 4.
  std::vector<uint8_t> room(bytes->size() + 3, 0xee);
  auto n = proto::MarshalToSizedBuffer<Form>(m, room);
  EXPECT_TRUE(n && *n == bytes->size());
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), room.end() - bytes->size()));
  // The front of the oversized buffer must keep its filler, since the encoder works back from the
  // end.
  EXPECT_EQ(room[0], 0xee);
  return Hex(*bytes);
}

TEST(Encode, FieldsAlwaysWrittenAndTheirOrder) {
  IamAccountSpec spec;
  // A key is the field number times 8 plus the wire type, so 10 is field 2 as a varint. The false
  // flag is written, while the unset reference leaves no trace.
  EXPECT_EQ(Encoded(spec), "10 00");
  spec.DisableIamRoleCreation = true;
  EXPECT_EQ(Encoded(spec), "10 01");
  spec.DisableIamRoleCreation = false;
  spec.PoolMemberRef.ensure();
  // ensure() makes the reference present but empty. It is then written as field 1 with a 4-byte
  // payload, its two empty strings, ahead of the flag.
  EXPECT_EQ(Encoded(spec), "0a 04 0a 00 12 00 10 00");
  EXPECT_EQ(Encoded(Organization{"abc"}), "0a 03 61 62 63");
  EXPECT_EQ(Encoded(Organization{}), "0a 00");
  EXPECT_EQ(Encoded(Condition{}), "0a 00 12 00 1a 00 22 00 2a 00");
  // The nested organization is held by value, so it is written even when empty: key 2a, length 2,
  // then its own empty name 0a 00.
  EXPECT_EQ(Encoded(UserRef{}), "0a 00 12 00 1a 00 22 00 2a 02 0a 00");
  EXPECT_EQ(Encoded(RoleRef{"k", "n", "", "g"}), "0a 01 6b 12 01 6e 1a 00 22 01 67");
  EXPECT_EQ(Encoded(SelfSubjectUserReviewSpec{}), "");
  // A repeated field writes one key per element, so an empty list produces no bytes although its
  // table entry says kAlways.
  EXPECT_EQ(Encoded(SelfSubjectUserReviewStatus{}), "");
  // The empty spec and status of a kind are still written, after the metadata.
  const std::string meta = Hex(proto::Marshal<Form>(IamAccount{}).value()).substr(0, 53);
  // The 53 characters kept in meta are 18 bytes: key 0a, a length byte of 16, and the 16 bytes of
  // empty metadata. The same prefix fits all three kinds because their metadata is equally empty.
  EXPECT_EQ(Encoded(SelfSubjectUserReview{}), meta + " 12 00 1a 00");
  EXPECT_EQ(Encoded(SubjectRoleReview{}), meta + " 12 02 0a 00 1a 00");
  EXPECT_EQ(Encoded(IamAccount{}), meta + " 12 02 10 00 1a 00");
  EXPECT_EQ(Encoded(IamAccountStatus{}), "");

  IamAccountList list;
  list.Items = {IamAccount{}, IamAccount{}};
  list.Items[0].ObjectMeta.Name = "a";
  list.Items[1].ObjectMeta.Name = "b";
  // The list metadata, then each item in order under the key 0x12.
  const std::string lt = Encoded(list);
  // Each item is 25 bytes (0x19): 2 for the metadata's key and length, 17 for metadata with a
  // one-letter name, 4 for the spec and 2 for the status.
  const std::string item_a = "12 19 0a 11 0a 01 61 ", item_b = "12 19 0a 11 0a 01 62 ";
  EXPECT_TRUE(lt.starts_with("0a 06 ")) << lt;
  ASSERT_NE(lt.find(item_a), std::string::npos) << lt;
  EXPECT_LT(lt.find(item_a), lt.find(item_b)) << lt;

  // A length takes 7 bits per byte, so 127 still fits in 7f while 128 needs the two bytes 80 01.
  EXPECT_EQ(Encoded(Organization{std::string(127, 'x')}).substr(0, 5), "0a 7f");
  EXPECT_EQ(Encoded(Organization{std::string(128, 'x')}).substr(0, 8), "0a 80 01");
  // Bytes that are not UTF-8 are written as held.
  EXPECT_EQ(Encoded(Organization{"\xff"}), "0a 01 ff");

  // An empty Condition needs 10 bytes. A buffer of 2 must give an error and not a partial result.
  std::vector<uint8_t> small(2);
  EXPECT_FALSE(proto::MarshalToSizedBuffer<Form>(Condition{}, small));
  EXPECT_EQ(proto::Size<Form>(static_cast<const UserRef*>(nullptr)), 0u);
}

TEST(Text, OneLineDebugForm) {
  EXPECT_EQ(proto::String<Form>(static_cast<const IamAccount*>(nullptr)), "nil");
  EXPECT_EQ(proto::String<Form>(static_cast<const SelfSubjectUserReviewSpec*>(nullptr)), "nil");
  // The text starts with "&" for the message itself, and every field, the last included, is
  // followed by a comma.
  EXPECT_EQ(proto::String<Form>(PoolMemberReference{"a", "b"}), "&PoolMemberReference{Namespace:a,Name:b,}");
  IamAccountSpec spec;
  EXPECT_EQ(proto::String<Form>(spec), "&IamAccountSpec{PoolMemberRef:nil,DisableIamRoleCreation:false,}");
  spec.PoolMemberRef = PoolMemberReference{"a", "b"};
  spec.DisableIamRoleCreation = true;
  // Kept without the leading "&" so that it serves twice: with "&" for the spec printed alone, and
  // as it stands for the spec nested by value in an account. The reference inside keeps its own
  // "&" in both.
  const std::string spec_text =
      "IamAccountSpec{PoolMemberRef:&PoolMemberReference{Namespace:a,Name:b,},DisableIamRoleCreation:true,}";
  EXPECT_EQ(proto::String<Form>(spec), "&" + spec_text);
  IamAccount a;
  a.Spec = spec;
  const std::string at = proto::String<Form>(a);
  EXPECT_NE(at.find(",Spec:" + spec_text + ",Status:IamAccountStatus{Conditions:[]Condition{},},}"), std::string::npos)
      << at;
  // The platform's text of the metadata carries no "ObjectMeta" to qualify.
  EXPECT_TRUE(at.starts_with("&IamAccount{ObjectMeta:{")) << at;
  EXPECT_EQ(proto::String<Form>(IamAccountStatus{}), "&IamAccountStatus{Conditions:[]Condition{},}");
  EXPECT_EQ(proto::String<Form>(SelfSubjectUserReviewSpec{}), "&SelfSubjectUserReviewSpec{}");
  SelfSubjectUserReviewStatus users;
  // The values hold a comma and braces to show that the text form escapes nothing, which means it
  // cannot be parsed back reliably.
  users.Users = {UserRef{"User", "a,b", "n", "g", {"O{}"}}, UserRef{}};
  EXPECT_EQ(proto::String<Form>(users),
            "&SelfSubjectUserReviewStatus{Users:[]UserRef{UserRef{Kind:User,Name:a,b,Namespace:n,APIGroup:g,"
            "Organization:Organization{DisplayName:O{},},},UserRef{Kind:,Name:,Namespace:,APIGroup:,"
            "Organization:Organization{DisplayName:,},},},}");
  SelfSubjectUserReview review;
  EXPECT_NE(proto::String<Form>(review).find(",Spec:SelfSubjectUserReviewSpec{},Status:"), std::string::npos);
  EXPECT_EQ(proto::String<Form>(RoleRef{"k", "n", "", "g"}), "&RoleRef{Kind:k,Name:n,Namespace:,APIGroup:g,}");
  EXPECT_EQ(proto::String<Form>(SubjectRoleReviewSpec{"u"}), "&SubjectRoleReviewSpec{User:u,}");
  // The first "&" of the metadata's text goes, wherever it stands.
  a.ObjectMeta.Labels = {{"k", "x&y"}};
  EXPECT_EQ(proto::String<Form>(a).find("x&y"), std::string::npos);
}

class Decode : public ::testing::Test {
 protected:
  // Runs before every test of this fixture, because DecodeInto finds messages by name in the
  // global registry. Registration is therefore repeated within one process and must tolerate that.
  void SetUp() override { RegisterProto(); }
};

// Text and error are both kept, so a case can check what a failed decode left in the record.
struct Outcome {
  std::string text;   // the record's debug text afterwards
  std::string error;  // empty on success
};

// Decodes each input in turn into one new message of the given name.
Outcome DecodeInto(std::string_view message, std::vector<std::string_view> inputs) {
  const proto::MessageInfo* info =
      proto::Registry::Global().FindMessage("corvane.authorization.v1alpha1." + std::string(message));
  // An unknown name comes back as the error text, so the case fails with a readable message
  // instead of dereferencing null.
  if (info == nullptr) return {"", "no message " + std::string(message)};
  // One message serves all inputs, so a later input meets the fields the earlier ones set. That is
  // how cases tell merging from replacing: 10 02 then 10 00 ends with the flag false.
  auto m = info->make();
  Outcome out;
  for (std::string_view input : inputs) {
    std::vector<uint8_t> b = Bytes(input);
    // The reader holds pointers into b, so b has to outlive the decode call.
    proto::Reader r(b.data(), b.data() + b.size());
    if (!info->decode(m.get(), r)) {
      out.error = r.error.message();
      // Inputs after a failing one are not decoded.
      break;
    }
  }
  // The text is taken after a failure too. For roles, 0a 05 00 promises five bytes and has one, so
  // nothing is appended; 0a 01 04 has its whole payload, so an empty element is already in the
  // list when its bad key is rejected.
  info->text(m.get(), out.text);
  return out;
}

// Field numbers are cut to 32 signed bits. The key 88 80 80 80 40 is 2^34+8; shifted right by 3 it
// is 2^31+1, which reads as -2147483647. The key 90 80 80 80 80 01 is 2^35+16, shifts to 2^32+2,
// and so is field 2 again.
TEST_F(Decode, RulesOfTheTagLoop) {
  // The text of a spec at its defaults. It is expected after empty input, after the flag is set
  // back to false, and after a wrong wire type, which must leave the record unchanged.
  const std::string empty_spec = "&IamAccountSpec{PoolMemberRef:nil,DisableIamRoleCreation:false,}";
  const std::string user_list = "&IamAccountList{";
  // Two lengths give the negative-length error: nine ff and 01 encode -1, while eight ff and 7f
  // encode 2^63-1, which is positive but refused in the same way. In the unknown-field case the
  // group opened by 4b is closed by 14, whose field number is 2 and not 9, so skipping a group
  // follows nesting depth and not matching numbers.
  struct Case {
    const char* message;
    std::vector<std::string_view> inputs;
    std::string text;  // the whole text, or with a leading '~' a part of it
    std::string error;
  } cases[] = {
      {"IamAccountSpec", {""}, empty_spec, ""},
      {"IamAccount", {"00"}, "~", "proto: IamAccount: illegal tag 0 (wire type 0)"},
      {"IamAccount", {"04"}, "~", "proto: IamAccount: wiretype end group for non-group"},
      {"IamAccount", {"0a"}, "~", "unexpected EOF"},
      // A ten-byte key that ends in time is read; ten continuation bytes overflow.
      {"IamAccountSpec", {"90 80 80 80 80 80 80 80 80 00 01"},
       "&IamAccountSpec{PoolMemberRef:nil,DisableIamRoleCreation:true,}", ""},
      {"IamAccountSpec", {"ff ff ff ff ff ff ff ff ff ff"}, "~", "proto: integer overflow"},
      {"IamAccountSpec", {"ff ff ff ff ff ff ff ff ff ff 01"}, "~", "proto: integer overflow"},
      {"IamAccountSpec", {"ff ff ff ff ff ff ff ff ff"}, "~", "unexpected EOF"},
      // Bit 34 makes the field number negative; bits above it are dropped.
      {"IamAccount", {"88 80 80 80 40"}, "~", "proto: IamAccount: illegal tag -2147483647 (wire type 0)"},
      {"IamAccount", {"8c 80 80 80 40"}, "~", "proto: IamAccount: wiretype end group for non-group"},
      {"IamAccountSpec", {"90 80 80 80 80 01 01"}, "~DisableIamRoleCreation:true,", ""},
      {"IamAccountSpec", {"10 02"}, "~DisableIamRoleCreation:true,", ""},
      {"IamAccountSpec", {"10 02", "10 00"}, empty_spec, ""},
      {"IamAccountSpec", {"12 00"}, empty_spec, "proto: wrong wireType = 2 for field DisableIamRoleCreation"},
      {"Organization", {"0a 01 61", "0a 00"}, "&Organization{DisplayName:,}", ""},
      {"Organization", {"0a 01 61 0a 01 62"}, "&Organization{DisplayName:b,}", ""},
      // Occurrences of a referenced or nested message merge.
      {"IamAccountSpec", {"0a 06 0a 01 61 12 01 62 0a 03 12 01 63"},
       "&IamAccountSpec{PoolMemberRef:&PoolMemberReference{Namespace:a,Name:c,},DisableIamRoleCreation:false,}", ""},
      {"IamAccount", {"12 05 0a 03 0a 01 61 12 05 0a 03 12 01 62"},
       "~Spec:IamAccountSpec{PoolMemberRef:&PoolMemberReference{Namespace:a,Name:b,},", ""},
      // Repeated elements append, an empty payload appends an empty element.
      {"SubjectRoleReviewStatus", {"0a 03 0a 01 61 0a 03 0a 01 62", "0a 00"},
       "&SubjectRoleReviewStatus{Roles:[]RoleRef{RoleRef{Kind:a,Name:,Namespace:,APIGroup:,},"
       "RoleRef{Kind:b,Name:,Namespace:,APIGroup:,},RoleRef{Kind:,Name:,Namespace:,APIGroup:,},},}",
       ""},
      {"SubjectRoleReviewStatus", {"0a 05 00"}, "&SubjectRoleReviewStatus{Roles:[]RoleRef{},}", "unexpected EOF"},
      {"SubjectRoleReviewStatus", {"0a 03 0a 01 61", "0a 01 04"},
       "&SubjectRoleReviewStatus{Roles:[]RoleRef{RoleRef{Kind:a,Name:,Namespace:,APIGroup:,},"
       "RoleRef{Kind:,Name:,Namespace:,APIGroup:,},},}",
       "proto: RoleRef: wiretype end group for non-group"},
      {"Organization", {"0a ff ff ff ff ff ff ff ff ff 01"}, "~", "proto: negative length found during unmarshaling"},
      {"Organization", {"0a ff ff ff ff ff ff ff ff 7f"}, "~", "proto: negative length found during unmarshaling"},
      // Unknown fields of every wire type are passed over.
      {"Organization",
       {"0a 01 61 48 01 49 01 02 03 04 05 06 07 08 4a 01 00 4b 08 01 53 5b 5c 54 14 4d 01 02 03 04"},
       "&Organization{DisplayName:a,}", ""},
      {"Organization", {"4e"}, "~", "proto: illegal wireType 6"},
      {"Organization", {"49 00 00"}, "~", "unexpected EOF"},
      {"Organization", {"4b 08 01"}, "~", "unexpected EOF"},
      // The review's spec keeps nothing, but its keys are checked.
      {"SelfSubjectUserReview", {"12 02 08 01"}, "~Spec:SelfSubjectUserReviewSpec{},", ""},
      {"SelfSubjectUserReview", {"12 01 00"}, "~", "proto: SelfSubjectUserReviewSpec: illegal tag 0 (wire type 0)"},
      {"UserRef", {"2a 02 0a 00 2a 03 0a 01 7a"}, "~Organization:Organization{DisplayName:z,},", ""},
  };
  // Every case needs at least one input, since the failure messages print the last one; empty data
  // is therefore given as one empty string.
  for (const auto& c : cases) {
    Outcome got = DecodeInto(c.message, c.inputs);
    EXPECT_EQ(got.error, c.error) << c.message << " " << c.inputs.back();
    if (c.text.starts_with("~")) {
      // A lone "~" leaves an empty search string, which is found in any text, so such cases check
      // the error only.
      EXPECT_NE(got.text.find(c.text.substr(1)), std::string::npos) << got.text;
    } else {
      EXPECT_EQ(got.text, c.text) << c.message << " " << c.inputs.back();
    }
  }
}

TEST_F(Decode, ListMergesIntoWhatItHeldAndKeepsTypeInformation) {
  IamAccountList list;
  list.TypeMeta = {"IamAccountList", "authorization.corvane.io/v1alpha1"};
  list.Items = {IamAccount{}, IamAccount{}};
  // The input holds three items: one named a, one with an empty payload and one named b. Decoding
  // appends them to the two already held, hence five, with the new ones starting at index 2.
  ASSERT_TRUE(proto::Unmarshal<Form>(list, Bytes("12 05 0a 03 0a 01 61 12 00 12 05 0a 03 0a 01 62")));
  ASSERT_EQ(list.Items.size(), 5u);
  EXPECT_EQ(list.Items[2].ObjectMeta.Name, "a");
  EXPECT_EQ(list.Items[3], IamAccount{});
  EXPECT_EQ(list.Items[4].ObjectMeta.Name, "b");
  // The binary form has no type information, so decoding leaves the list's kind as it was and
  // gives new items none.
  EXPECT_EQ(list.TypeMeta.Kind, "IamAccountList");
  EXPECT_EQ(list.Items[2].TypeMeta, meta::TypeMeta{});

  // Decoding a message's own encoding gives the message back; strings are copies.
  IamAccount a;
  a.ObjectMeta.Name = "acc";
  a.Spec.PoolMemberRef = PoolMemberReference{"ns", "pm"};
  // A condition with every field set, the time included, makes the round trip cover a nested list
  // as well as the optional reference.
  a.Status.Conditions = {Condition{"Ready", "True", "r", "m", meta::Time::Unix(1700000000)}};
  auto bytes = proto::Marshal<Form>(a).value();
  IamAccount back;
  ASSERT_TRUE(proto::XXX_Unmarshal<Form>(back, bytes));
  // Wiping the input before the comparison would expose any decoded string that still pointed into
  // the buffer.
  std::fill(bytes.begin(), bytes.end(), 0);
  EXPECT_EQ(back, a);
}

TEST_F(Decode, ThePackagesOwnErrorValues) {
  Organization o;
  // The length decodes to -1; the next line's ten continuation bytes never end a key.
  auto neg = proto::Unmarshal<Form>(o, Bytes("0a ff ff ff ff ff ff ff ff ff 01"));
  auto big = proto::Unmarshal<Form>(o, Bytes("ff ff ff ff ff ff ff ff ff ff"));
  ASSERT_FALSE(neg);
  ASSERT_FALSE(big);
  // Errors are identified by the address of their value, not by their text. The cloud package's
  // pair has the same name for negative length and still must not match.
  EXPECT_EQ(neg.error().id(), &ErrNegativeLength);
  EXPECT_EQ(big.error().id(), &ErrIntegerOverflow);
  EXPECT_NE(&ErrNegativeLength, &ErrIntegerOverflow);
  EXPECT_FALSE(neg.error().Is(cloud::v1alpha1::WireNegativeLengthError));
  EXPECT_FALSE(big.error().Is(cloud::v1alpha1::WireIntegerOverflowError));
  EXPECT_EQ(ErrNegativeLength.name, cloud::v1alpha1::WireNegativeLengthError.name);
  // A nested platform record's failure is its own package's.
  IamAccount a;
  auto meta_neg = proto::Unmarshal<Form>(a, Bytes("0a 02 0a ff"));
  ASSERT_FALSE(meta_neg);
  EXPECT_NE(meta_neg.error().id(), &ErrNegativeLength);
}

TEST_F(Decode, RegistrationAndDescriptor) {
  // SetUp has already registered the messages, so this second call checks that repeating it
  // changes nothing the lookups below rely on.
  RegisterProto();
  const auto& reg = proto::Registry::Global();
  int index = 0;
  for (std::string_view name : kRecordNames) {
    const proto::MessageInfo* m = reg.FindMessage("corvane.authorization.v1alpha1." + std::string(name));
    ASSERT_NE(m, nullptr) << name;
    // A message's index must equal its position in kRecordNames. Adding a record in the middle
    // shifts every later index, and the count and descriptor paths below have to follow.
    EXPECT_EQ(m->index, index++) << name;
  }
  EXPECT_EQ(index, 17);
  ASSERT_NE(reg.FindFile("corvane.io/cvctl/pkg/apis/authorization/v1alpha1/generated.proto"), nullptr);
  auto c = proto::Descriptor<Form, Condition>();
  auto u = proto::Descriptor<Form, UserRef>();
  // Condition is first of the 17 and UserRef last, hence paths 0 and 16.
  EXPECT_EQ(c.path, std::vector<int>{0});
  EXPECT_EQ(u.path, std::vector<int>{16});
  // Both descriptors must point at the one compressed schema, not at copies of it.
  EXPECT_EQ(c.schema.data(), u.schema.data());
  EXPECT_EQ(c.schema.data(), ProtoSchema().gzipped.data());
}

}  // namespace
}  // namespace cv::apis::authorization::v1alpha1
