/*
 * Exercises the internal registration through the accessors that other code uses, so the tests see
 * the registered objects and not fresh ones. Validation runs on the strategy held by the
 * IamAccount entry. The registry test walks the group entry and then follows the pointers from the
 * v1alpha1 storage list back into the same entries. The review tests pass objects through the
 * per-kind storage objects, which outlive a single test along with the log verbosity, so what one
 * test sets there is visible to the next. The accessor tests move specs and statuses between
 * records of the same kind and try one of another kind.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/apis/authorization/register.h"
#include "pkg/apis/authorization/v1alpha1/register.h"
#include "platform/base/log.h"

namespace cv::apis::authorization {
namespace {

using Want = apiserver::field::Error;
constexpr auto kReq = apiserver::field::ErrorType::kRequired;

// Goes through the entry's own strategy pointer, so a wrong strategy in the registration fails
// these tests too.
const apiserver::StorageStrategy& Strategy() { return *IamAccountEntries().Strategy; }

// The baseline that passes validation; each table case spoils one thing in it. The name "acc" also
// appears in the log line expected by the verbosity test.
IamAccount Valid() {
  IamAccount a;
  a.ObjectMeta.Name = "acc";
  a.Spec.PoolMemberRef = PoolMemberReference{"pools", "pm"};
  return a;
}

TEST(IamAccountValidation, PoolMemberReferenceIsRequired) {
  struct Case {
    std::string name;
    // Changes a valid account in place just before it is validated.
    std::function<void(IamAccount&)> edit;
    std::vector<Want> want;
  } cases[] = {
      {"valid", [](IamAccount&) {}, {}},
      {"no reference", [](IamAccount& a) { a.Spec.PoolMemberRef.reset(); },
       {{kReq, "spec.poolMemberRef", std::string(), ""}}},
      {"no reference, roles disabled",
       [](IamAccount& a) {
         // Turning role creation off does not lift the requirement: the same single error is
         // expected as without the flag.
         a.Spec.PoolMemberRef.reset();
         a.Spec.DisableIamRoleCreation = true;
       },
       {{kReq, "spec.poolMemberRef", std::string(), ""}}},
      {"no name", [](IamAccount& a) { a.Spec.PoolMemberRef->Name.clear(); },
       {{kReq, "spec.poolMemberRef.name", std::string(), ""}}},
      {"empty reference", [](IamAccount& a) { a.Spec.PoolMemberRef = PoolMemberReference{}; },
       {{kReq, "spec.poolMemberRef.name", std::string(), ""}}},
      {"no namespace", [](IamAccount& a) { a.Spec.PoolMemberRef->Namespace.clear(); }, {}},
  };
  // Each case starts from a new valid account, so edits do not add up. Together the cases fix the
  // order of the checks: with no reference the error names spec.poolMemberRef, with an empty one
  // it names the name inside it, and a missing namespace is accepted.
  for (const auto& c : cases) {
    IamAccount a = Valid();
    c.edit(a);
    EXPECT_EQ(Strategy().Validate({}, a), c.want) << c.name;
  }
  // A default account lacks the reference, its name and an object name, yet one error comes back:
  // the missing reference hides the name below it, and the empty object name is not reported here.
  IamAccount bare;
  auto errs = Strategy().Validate({}, bare);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].Message(), "spec.poolMemberRef: Required value");
  // Updates and status updates report nothing.
  EXPECT_TRUE(Strategy().ValidateUpdate({}, bare, bare).empty());
  // The object that the main strategy has just refused passes the status strategy, so a status
  // write is not blocked by a spec error.
  EXPECT_TRUE(IamAccountEntries().StatusStrategy->Validate({}, bare).empty());
  EXPECT_TRUE(Strategy().NamespaceScoped());
}

TEST(IamAccountValidation, TracesTheNameAtVerbosityFive) {
  IamAccount a = Valid();
  // 4 is the highest level that must stay silent and 5 the first that traces, which pins the
  // threshold from both sides.
  for (int v : {4, 5}) {
    log::SetVerbosity(v);
    ::testing::internal::CaptureStderr();
    (void)Strategy().Validate({}, a);
    // The whole captured text is compared, so a second line at level 5, or any output at level 4,
    // fails.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), v == 5 ? "I] Validating fields for IamAccount acc\n" : "")
        << v;
  }
  // The verbosity outlives the test, so it is put back for those that follow. EXPECT failures do
  // not return early, so this line is reached even when a comparison above fails.
  log::SetVerbosity(0);
}

TEST(Registry, EntriesInStartUpOrder) {
  const auto& g = AuthorizationGroupEntry();
  EXPECT_EQ(g.GroupVersion, (meta::GroupVersion{"authorization.corvane.io", "__internal"}));
  EXPECT_TRUE(g.SchemeSteps.empty());
  struct Row {
    // A kind's two rows share the plural name; path and kind tell them apart.
    std::string path, name, kind;
    bool has_categories;
  } want[] = {
      {"", "iamaccounts", "IamAccount", true},
      {"status", "iamaccounts", "IamAccountStatus", false},
      {"", "selfsubjectuserreviews", "SelfSubjectUserReview", false},
      {"status", "selfsubjectuserreviews", "SelfSubjectUserReviewStatus", false},
      {"", "subjectrolereviews", "SubjectRoleReview", false},
      {"status", "subjectrolereviews", "SubjectRoleReviewStatus", false},
  };
  // Must be an ASSERT: the loop indexes g.Resources by the length of the expected table.
  ASSERT_EQ(g.Resources.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const apiserver::ResourceEntry& e = *g.Resources[i];
    EXPECT_EQ(e.Path, want[i].path) << i;
    EXPECT_EQ(e.Name, want[i].name) << i;
    EXPECT_EQ(e.Kind, want[i].kind) << i;
    EXPECT_TRUE(e.RegistryStore) << i;
    EXPECT_FALSE(e.ShortNames.has_value()) << i;
    EXPECT_EQ(e.Categories.has_value(), want[i].has_categories) << i;
    // Every call makes a new empty object.
    auto a = e.NewObject(), b = e.NewObject();
    // Both objects are alive at this point, so different addresses prove two separate allocations.
    EXPECT_NE(a.get(), b.get());
  }
  // The table records just whether categories are present; their content is checked here for the
  // one entry that has them.
  EXPECT_EQ(g.Resources[0]->Categories, (meta::List<std::string>{"internal"}));

  // The served version lists A (the internal IamAccount entry), B (its status,
  // with the status strategy), C and D (the reviews' storage constructors).
  const auto& api = v1alpha1::APIEntry();
  EXPECT_EQ(api.GroupVersion, (meta::GroupVersion{"authorization.corvane.io", "v1alpha1"}));
  ASSERT_EQ(api.Storage.size(), 4u);
  // Compares addresses, not contents: the served version must list the internal entry itself, so a
  // copy with equal fields would fail.
  EXPECT_EQ(api.Storage[0], &IamAccountEntries().Storage);
  EXPECT_EQ(api.Storage[0]->Strategy, IamAccountEntries().Strategy.get());
  EXPECT_EQ(api.Storage[1]->Resource, &IamAccountEntries().Status);
  EXPECT_EQ(api.Storage[1]->Strategy, IamAccountEntries().StatusStrategy.get());
  // The function pointers are compared without being called, so no getter is stored in the review
  // storages here.
  EXPECT_EQ(api.Storage[2]->Constructor, &NewSelfSubjectUserReviewREST);
  EXPECT_EQ(api.Storage[3]->Constructor, &NewSubjectRoleReviewREST);
  EXPECT_EQ(api.Storage[2]->Strategy, nullptr);
  EXPECT_TRUE(api.SchemeSteps.empty());

  // The internal chain registers nothing and does not fail.
  runtime::Scheme scheme("test");
  EXPECT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 0u);
}

struct Getter : apiserver::OptionsGetter {};

TEST(ReviewStorage, CreateAnswersThePostedObjectItself) {
  Getter first, second;
  apiserver::Storage* s = NewSelfSubjectUserReviewREST(&first);
  // The second call returns the same object and replaces the getter, as the next line shows; the
  // last caller wins.
  EXPECT_EQ(NewSelfSubjectUserReviewREST(&second), s);
  EXPECT_EQ(SelfSubjectUserReviewREST::Instance().RestOptionsGetter(), &second);
  // The cast brings both pointers to the common base type so that they can be compared; each
  // review kind has its own instance.
  EXPECT_NE(static_cast<apiserver::Storage*>(&SubjectRoleReviewREST::Instance()), s);
  EXPECT_FALSE(s->NamespaceScoped());

  auto a = s->New(), b = s->New();
  EXPECT_NE(a.get(), b.get());
  ASSERT_NE(dynamic_cast<SelfSubjectUserReview*>(a.get()), nullptr);
  EXPECT_EQ(*dynamic_cast<SelfSubjectUserReview*>(a.get()), SelfSubjectUserReview{});

  auto posted = std::make_unique<SelfSubjectUserReview>();
  // The address is kept before the move, because posted is null afterwards.
  const meta::Object* raw = posted.get();
  auto got = s->Create({}, std::move(posted), nullptr, {});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get(), raw);
  // raw is still valid because got now owns the object. The absent user list shows that no review
  // was computed.
  EXPECT_FALSE(static_cast<const SelfSubjectUserReview*>(raw)->Status.Users.has_value());

  apiserver::Storage* roles = NewSubjectRoleReviewREST(&first);
  auto review = std::make_unique<SubjectRoleReview>();
  review->Spec.User = "bob";
  raw = review.get();
  auto echoed = roles->Create({}, std::move(review), nullptr, {});
  ASSERT_TRUE(echoed);
  EXPECT_EQ(echoed->get(), raw);
  // The temporary from New() lives until the end of the full expression, so reading through the
  // raw pointer is valid here. The empty user shows that "bob" did not leak into new objects.
  EXPECT_EQ(dynamic_cast<SubjectRoleReview*>(roles->New().get())->Spec.User, "");
}

TEST(Accessors, SpecStatusAndGeneration) {
  IamAccount a = Valid();
  a.Status.Conditions = {Condition{"Ready", "True", "", "", {}}};
  const auto& acc = AccessorsOf<IamAccount>();
  // NewStatus supplies an empty status, and setting it drops the condition given above; the list
  // ends up absent, not merely empty.
  ASSERT_TRUE(acc.SetStatus(a, acc.NewStatus(a)));
  EXPECT_FALSE(a.Status.Conditions.has_value());
  // Written through the returned pointer and read through the field, which proves that the pointer
  // leads to the object's own metadata.
  a.GetObjectMeta()->Generation = 1;
  EXPECT_EQ(a.ObjectMeta.Generation, 1);

  IamAccount other;
  ASSERT_TRUE(acc.SetSpec(other, acc.GetSpec(a)));
  EXPECT_EQ(other.Spec, a.Spec);

  SelfSubjectUserReview r;
  r.ObjectMeta.Name = "r";
  const SelfSubjectUserReview before = r;
  const auto& racc = AccessorsOf<SelfSubjectUserReview>();
  // Setting a record's own spec back into it must change nothing, including the name outside the
  // spec.
  ASSERT_TRUE(racc.SetSpec(r, racc.GetSpec(r)));
  EXPECT_EQ(r, before);
  EXPECT_NE(racc.GetSpec(r).Get<SelfSubjectUserReviewSpec>(), nullptr);
  // A value of another kind's spec is refused.
  EXPECT_FALSE(racc.SetSpec(r, acc.GetSpec(a)));

  SubjectRoleReview rr;
  SubjectRoleReview src;
  src.Spec.User = "bob";
  const auto& rracc = AccessorsOf<SubjectRoleReview>();
  // The self-subject review's spec has no fields, so this kind shows that a real value is carried
  // across.
  ASSERT_TRUE(rracc.SetSpec(rr, rracc.GetSpec(src)));
  EXPECT_EQ(rr.Spec.User, "bob");
}

}  // namespace
}  // namespace cv::apis::authorization
