/*
 * Pins the exact JSON text of the v1alpha1 records and checks that it decodes back to the same
 * value. The tests go from default records through present but empty lists to fully set ones, and
 * the text of an inner record is spliced into that of the record around it, so nesting must not
 * alter it. Two cases compare the encoding alone, since their text cannot restore the original
 * value.
 */
#include <gtest/gtest.h>

#include <string>

#include "pkg/apis/authorization/v1alpha1/families.h"
#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "platform/record/json.h"

namespace cv::apis::authorization::v1alpha1 {
namespace {

// Encodes v to exactly `want` and decodes `want` back to v.
template <class T>
void Check(const T& v, const std::string& want) {
  // An exact text comparison, so key order, spacing and the choice between null and a missing key
  // all count.
  EXPECT_EQ(record::ToJson<Form>(v), want);
  T back;
  auto r = record::FromJson<Form>(want, back);
  // A failed decode leaves just this helper; the calls after it in the test still run.
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(back == v) << want;
}

// Has no outer braces, so it can follow the type information or open the object. An unset creation
// time is written as null, whereas list metadata, which has no such key, is {}.
constexpr char kMeta[] = R"("metadata":{"creationTimestamp":null})";

// Every record default-constructed: absent lists of the always-written keys
// are null, omit-when-empty keys are left out, nested records are written.
TEST(Json, EveryRecordEmpty) {
  const std::string m = kMeta;
  // reason and message are left out when empty, but the unset time is still written as null.
  Check(Condition{}, R"({"type":"","status":"","lastTransitionTime":null})");
  Check(PoolMemberReference{}, R"({"namespace":"","name":""})");
  // An absent reference and a false flag both leave no key, so decoding {} must give back exactly
  // these defaults.
  Check(IamAccountSpec{}, "{}");
  Check(IamAccountStatus{}, "{}");
  Check(IamAccount{}, "{" + m + R"(,"spec":{},"status":{}})");
  Check(IamAccountList{}, R"({"metadata":{},"items":null})");
  Check(Organization{}, R"({"displayName":""})");
  // Every key of a user is written even when empty, the nested organization included. The role
  // reference below differs: it drops an empty namespace.
  Check(UserRef{}, R"({"kind":"","name":"","namespace":"","apiGroup":"","organization":{"displayName":""}})");
  Check(SelfSubjectUserReviewSpec{}, "{}");
  Check(SelfSubjectUserReviewStatus{}, R"({"users":null})");
  Check(SelfSubjectUserReview{}, "{" + m + R"(,"spec":{},"status":{"users":null}})");
  Check(SelfSubjectUserReviewList{}, R"({"metadata":{},"items":null})");
  Check(RoleRef{}, R"({"kind":"","name":"","apiGroup":""})");
  Check(SubjectRoleReviewSpec{}, "{}");
  Check(SubjectRoleReviewStatus{}, R"({"roles":null})");
  Check(SubjectRoleReview{}, "{" + m + R"(,"spec":{},"status":{"roles":null}})");
  Check(SubjectRoleReviewList{}, R"({"metadata":{},"items":null})");
}

// Present but empty lists are arrays where the key is always written, and
// left out where it is omitted when empty.
TEST(Json, PresentEmptyLists) {
  SelfSubjectUserReviewStatus users;
  // Empty() gives a list that is present with no elements, unlike a default list, which is absent
  // and would be written as null here.
  users.Users = List<UserRef>::Empty();
  Check(users, R"({"users":[]})");
  SubjectRoleReviewStatus roles;
  roles.Roles = List<RoleRef>::Empty();
  Check(roles, R"({"roles":[]})");
  IamAccountList list;
  list.Items = List<IamAccount>::Empty();
  Check(list, R"({"metadata":{},"items":[]})");
  IamAccountStatus status;
  status.Conditions = List<Condition>::Empty();
  // Not a round trip: {} is also the text of a status without any list, so decoding cannot tell
  // that an empty one was present.
  EXPECT_EQ(record::ToJson<Form>(status), "{}");
}

// Every field set: keys in field order, the type information first (kind
// before apiVersion).
TEST(Json, EveryRecordFull) {
  // 1700000000 seconds after the epoch is 2023-11-14T22:13:20Z, the text expected below; with zero
  // nanoseconds no fraction appears.
  Condition c{"Ready", "True", "Done", "all good", meta::Time::Unix(1700000000, 0)};
  const std::string cj =
      R"({"type":"Ready","status":"True","reason":"Done","message":"all good","lastTransitionTime":"2023-11-14T22:13:20Z"})";
  Check(c, cj);

  IamAccount a;
  // The kind and version in the output come from the value itself; the encoder does not fill them
  // in, as the lists further down without them show.
  a.TypeMeta = {"IamAccount", "authorization.corvane.io/v1alpha1"};
  a.ObjectMeta.Name = "acc";
  a.ObjectMeta.Namespace = "ns";
  a.Spec.PoolMemberRef = PoolMemberReference{"pns", "pm"};
  a.Spec.DisableIamRoleCreation = true;
  a.Status.Conditions = {c};
  const std::string aj =
      R"({"kind":"IamAccount","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"name":"acc","namespace":"ns","creationTimestamp":null},)"
      R"("spec":{"poolMemberRef":{"namespace":"pns","name":"pm"},"disableIamRoleCreation":true},"status":{"conditions":[)" +
      cj + "]}}";
  Check(a, aj);

  IamAccountList al;
  al.TypeMeta = {"IamAccountList", "authorization.corvane.io/v1alpha1"};
  al.ListMeta.ResourceVersion = "7";
  al.Items = {a};
  Check(al, R"({"kind":"IamAccountList","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"resourceVersion":"7"},"items":[)" +
                aj + "]}");

  // Positional values in field order: kind, name, namespace, API group, organization.
  UserRef u{"User", "alice", "org", "cloud.corvane.io", Organization{"Org One"}};
  const std::string uj =
      R"({"kind":"User","name":"alice","namespace":"org","apiGroup":"cloud.corvane.io","organization":{"displayName":"Org One"}})";
  Check(u, uj);
  SelfSubjectUserReview ur;
  ur.TypeMeta = {"SelfSubjectUserReview", "authorization.corvane.io/v1alpha1"};
  ur.ObjectMeta.Name = "r";
  // The second, empty user must keep its place in the array with all its keys, so a list element
  // is never dropped for being empty.
  ur.Status.Users = {u, UserRef{}};
  const std::string urj =
      R"({"kind":"SelfSubjectUserReview","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"name":"r","creationTimestamp":null},"spec":{},"status":{"users":[)" +
      uj + R"(,{"kind":"","name":"","namespace":"","apiGroup":"","organization":{"displayName":""}}]}})";
  Check(ur, urj);
  SelfSubjectUserReviewList url;
  // The list carries no type information and so starts with metadata, while the item inside keeps
  // its own.
  url.Items = {ur};
  Check(url, R"({"metadata":{},"items":[)" + urj + "]}");

  RoleRef role{"ClusterRole", "admin", "ns", "rbac"};
  const std::string rj = R"({"kind":"ClusterRole","name":"admin","namespace":"ns","apiGroup":"rbac"})";
  Check(role, rj);
  SubjectRoleReview rr;
  rr.TypeMeta = {"SubjectRoleReview", "authorization.corvane.io/v1alpha1"};
  rr.Spec.User = "bob";
  // The first role has a namespace and the second has none, so one array shows the key both
  // written and left out.
  rr.Status.Roles = {role, RoleRef{"Role", "viewer", "", "rbac"}};
  const std::string rrj =
      R"({"kind":"SubjectRoleReview","apiVersion":"authorization.corvane.io/v1alpha1","metadata":{"creationTimestamp":null},"spec":{"user":"bob"},"status":{"roles":[)" +
      rj + R"(,{"kind":"Role","name":"viewer","apiGroup":"rbac"}]}})";
  Check(rr, rrj);
  SubjectRoleReviewList rrl;
  rrl.Items = {rr};
  Check(rrl, R"({"metadata":{},"items":[)" + rrj + "]}");
}

// The JSON form never carries invalid JSON: control characters are escaped and
// bytes that are not UTF-8 become U+FFFD.
TEST(Json, StringsAreAlwaysValidJson) {
  // The explicit length 7 covers a, 0x01, newline, quote, b, 0xff and 0xc3. 0xff never occurs in
  // UTF-8, and 0xc3 opens a two-byte sequence that the string ends before completing.
  Organization o{std::string("a\x01\n\"b\xff\xc3", 7)};
  // Each bad byte gives its own replacement, written as an escape, so two appear. The original
  // bytes are lost, which is why there is no decoding back.
  EXPECT_EQ(record::ToJson<Form>(o), R"({"displayName":"a\u0001\n\"b\ufffd\ufffd"})");
}

}  // namespace
}  // namespace cv::apis::authorization::v1alpha1
