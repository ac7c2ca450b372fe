// Operations, conversions, deep copies and scheme registration of the served records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/authorization/v1alpha1/register.h"
#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/types.h"
#include "pkg/apis/authorization/v1alpha1/families.h"
#include "platform/runtime/conversion.h"

namespace cv::apis::authorization::v1alpha1 {
namespace {

// Leaves reason and message empty and the transition time unset, since the tests below look at
// type and status.
Condition Cond(std::string type, std::string status) { return Condition{std::move(type), std::move(status), "", "", {}}; }

TEST(Operations, ConditionTestsAndReadiness) {
  // The status is compared with exact case, so "true" does not count as "True".
  EXPECT_FALSE(Cond("Ready", "true").IsTrue());
  EXPECT_TRUE(Cond("Ready", "True").IsTrue());
  // An empty status is neither False nor Unknown; "Unknown" has to be spelled out.
  EXPECT_FALSE(Cond("", "").IsFalse());
  EXPECT_FALSE(Cond("", "").IsUnknown());
  EXPECT_TRUE(Cond("", "Unknown").IsUnknown());

  // Covers an absent list, an empty one, a type in the wrong case, a False Ready ahead of a True
  // one, which keeps the account not ready, and an unrelated False condition, which does not
  // matter.
  struct Case {
    std::vector<Condition> conditions;
    bool absent;
    bool ready;
  } cases[] = {
      {{}, true, false},
      {{}, false, false},
      {{Cond("ready", "True")}, false, false},
      {{Cond("Ready", "False"), Cond("Ready", "True")}, false, false},
      {{Cond("Other", "False"), Cond("Ready", "True")}, false, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    IamAccount a;
    // Without this the list stays absent, so the first two cases differ only here: same
    // conditions, different presence.
    if (!cases[i].absent) a.Status.Conditions = List<Condition>::Empty();
    for (const auto& c : cases[i].conditions) a.Status.Conditions.push_back(c);
    EXPECT_EQ(a.IsReady(), cases[i].ready) << i;
  }
  EXPECT_EQ((PoolMemberReference{"ns", "n"}.ToNamespacedName()), (meta::NamespacedName{"ns", "n"}));
}

TEST(Conversion, SharesListsAndReferencesAndKeepsTypeInformation) {
  IamAccount in;
  in.TypeMeta = {"IamAccount", "authorization.corvane.io/v1alpha1"};
  in.ObjectMeta.Name = "a";
  in.ObjectMeta.Labels = {{"k", "v"}};
  in.Spec.PoolMemberRef = PoolMemberReference{"ns", "pm"};
  in.Spec.DisableIamRoleCreation = true;
  in.Status.Conditions = {Cond("Ready", "True")};
  IamAccount out;
  // Marker values that the conversion must leave alone: it does not write the target's type
  // information.
  out.TypeMeta = {"Kept", "x/y"};
  ASSERT_TRUE(Convert_v1alpha1_IamAccount_To_authorization_IamAccount(in, &out, nullptr));
  EXPECT_EQ(out.TypeMeta, (meta::TypeMeta{"Kept", "x/y"}));
  // Evens out the one part that was not converted, so that the next line can compare whole
  // records.
  out.TypeMeta = in.TypeMeta;
  EXPECT_EQ(out, in);
  // The reference, the list and the metadata's maps are the source's.
  out.Spec.PoolMemberRef->Name = "changed";
  // A caller that changes a converted record also changes its source; whoever needs independence
  // must deep-copy first.
  out.Status.Conditions[0].Status = "False";
  out.ObjectMeta.Labels["b"] = "2";
  // The name is a plain string and was copied, so unlike the label added above, the new name does
  // not reach the source.
  out.ObjectMeta.Name = "renamed";
  EXPECT_EQ(in.Spec.PoolMemberRef->Name, "changed");
  EXPECT_EQ(in.Status.Conditions[0].Status, "False");
  EXPECT_TRUE(in.ObjectMeta.Labels.contains("b"));
  EXPECT_EQ(in.ObjectMeta.Name, "a");

  // Back again through the registered function; absent stays absent.
  runtime::Scheme scheme("test");
  // The scheme starts without conversions, so they must be registered before Convert can find one.
  ASSERT_TRUE(AddToScheme(scheme));
  SelfSubjectUserReview review, back;
  // One C++ type serves both forms, so the pointers alone cannot tell the direction; the form in
  // each key does.
  ASSERT_TRUE(scheme.Convert(runtime::KeyOf<SelfSubjectUserReview, Form>(), &review,
                             runtime::KeyOf<SelfSubjectUserReview, authorization::Form>(), &back));
  EXPECT_FALSE(back.Status.Users.has_value());
  // The second conversion runs the other way, from internal to served, and starts from a present
  // but empty list.
  review.Status.Users = List<UserRef>::Empty();
  ASSERT_TRUE(scheme.Convert(runtime::KeyOf<SelfSubjectUserReview, authorization::Form>(), &review,
                             runtime::KeyOf<SelfSubjectUserReview, Form>(), &back));
  back.Status.Users.push_back(UserRef{"User", "u", "", "", {}});
  // The push through back shows up in review, so even an empty list is shared and not recreated.
  EXPECT_EQ(review.Status.Users.size(), 1u);
}

TEST(Conversion, RegisteredInTheGivenOrder) {
  const auto& all = GeneratedConversions();
  // 17 records with one conversion in each direction give 34.
  ASSERT_EQ(all.size(), 34u);
  std::vector<std::string> names;
  // Steps by pairs: the even index holds the conversion to the internal form and the next one its
  // reverse, for the same record.
  for (size_t i = 0; i < all.size(); i += 2) {
    EXPECT_EQ(all[i].record, all[i + 1].record);
    EXPECT_TRUE(all[i].to_internal);
    EXPECT_FALSE(all[i + 1].to_internal);
    EXPECT_EQ(all[i].in, all[i + 1].out);
    names.emplace_back(all[i].record);
  }
  // The order is part of the expectation; the names run alphabetically, and a new record must be
  // added here and to the count.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Condition", "IamAccount", "IamAccountList", "IamAccountSpec", "IamAccountStatus",
                       "Organization", "PoolMemberReference", "RoleRef", "SelfSubjectUserReview",
                       "SelfSubjectUserReviewList", "SelfSubjectUserReviewSpec", "SelfSubjectUserReviewStatus",
                       "SubjectRoleReview", "SubjectRoleReviewList", "SubjectRoleReviewSpec",
                       "SubjectRoleReviewStatus", "UserRef"}));
  EXPECT_EQ(all[0].in, (runtime::KeyOf<Condition, Form>()));
  EXPECT_EQ(all[0].out, (runtime::KeyOf<Condition, authorization::Form>()));
}

TEST(Registration, ChainOfFiveStepsRegistersTheKinds) {
  // Looks at the number of steps before any of them has run on a scheme.
  EXPECT_EQ(SchemeBuilder().size(), 5u);
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 34u);
  // Besides the group's own kinds and their lists, shared kinds such as WatchEvent must be known
  // under this group and version.
  for (const char* kind : {"IamAccount", "IamAccountList", "SelfSubjectUserReview", "SelfSubjectUserReviewList",
                           "SubjectRoleReview", "SubjectRoleReviewList", "WatchEvent", "ListOptions",
                           "PatchOptions"}) {
    EXPECT_TRUE(scheme.Recognizes({"authorization.corvane.io", "v1alpha1", kind})) << kind;
  }
  // A nested record has conversions but is not a kind of its own, so it cannot be looked up by
  // name.
  EXPECT_FALSE(scheme.Recognizes({"authorization.corvane.io", "v1alpha1", "IamAccountSpec"}));
  auto obj = scheme.New({"authorization.corvane.io", "v1alpha1", "SubjectRoleReview"});
  ASSERT_TRUE(obj);
  EXPECT_NE(dynamic_cast<SubjectRoleReview*>(obj->get()), nullptr);
}

TEST(DeepCopy, OwnsItsListsAndReferences) {
  IamAccount a;
  a.Spec.PoolMemberRef = PoolMemberReference{"ns", "pm"};
  a.Status.Conditions = {Cond("Ready", "True")};
  auto copy = DeepCopy(&a);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, a);
  // The source is changed after the copy and the copy must keep the old values, the opposite of
  // what the conversion test expects.
  a.Status.Conditions[0].Status = "False";
  a.Spec.PoolMemberRef->Name = "other";
  EXPECT_EQ(copy->Status.Conditions[0].Status, "True");
  EXPECT_EQ(copy->Spec.PoolMemberRef->Name, "pm");
  // A null source gives a null result. The type must be written out, as nullptr offers nothing to
  // deduce it from.
  EXPECT_EQ(DeepCopy<IamAccount>(nullptr), nullptr);
  EXPECT_EQ(DeepCopyObject<IamAccountList>(nullptr), nullptr);

  SubjectRoleReviewStatus absent, empty;
  empty.Roles = List<RoleRef>::Empty();
  SubjectRoleReviewStatus c1, c2;
  // An absent list must stay absent and an empty one present, since the two are written
  // differently in JSON, as null and [].
  DeepCopyInto(absent, &c1);
  DeepCopyInto(empty, &c2);
  EXPECT_FALSE(c1.Roles.has_value());
  EXPECT_TRUE(c2.Roles.has_value());
  EXPECT_TRUE(c2.Roles.empty());
  const SelfSubjectUserReviewSpec no_fields;
  // A record without fields still yields a real copy; null is reserved for a null source.
  EXPECT_NE(DeepCopy(&no_fields), nullptr);

  SelfSubjectUserReviewList list;
  list.Items = {SelfSubjectUserReview{}};
  list.Items[0].Status.Users = {UserRef{"User", "u", "", "", {"Org"}}};
  auto obj = DeepCopyObject(&list);
  auto* l = dynamic_cast<SelfSubjectUserReviewList*>(obj.get());
  ASSERT_NE(l, nullptr);
  // The change sits inside a list within an item of another list, so a copy that duplicated just
  // the outer list would fail.
  list.Items[0].Status.Users[0].Organization.DisplayName = "changed";
  EXPECT_EQ(l->Items[0].Status.Users[0].Organization.DisplayName, "Org");
}

}  // namespace
}  // namespace cv::apis::authorization::v1alpha1
