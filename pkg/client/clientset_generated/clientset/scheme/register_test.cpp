/*
 * Checks what the client scheme holds and how registration fails. The first three tests read the
 * shared scheme, its codec factory and its parameter codec through the accessors, which build it
 * on first use, so no Init call is needed here. The last two work on schemes of their own, so that
 * clashing or broken registrations leave the shared one as it was. Expected kinds and error texts
 * are written out in full, so a change in registration order or wording shows up here.
 */
#include "pkg/client/clientset_generated/clientset/scheme/register.h"

#include <gtest/gtest.h>

#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/types.h"
#include "platform/base/exit.h"
#include "platform/meta/options.h"

namespace cv::client::clientset::scheme {
namespace {

namespace api = ::cv::apis::cloud::v1alpha1;
using runtime::GroupVersionKind;
using runtime::KeyOf;

// The client scheme's name as its error messages quote it; it is compared as text and no file is
// opened.
const std::string kName = "pkg/client/clientset_generated/clientset/scheme/register.cpp";

TEST(ClientScheme, KindsInRegistrationOrder) {
  const auto& s = Scheme();
  auto lo = s.ObjectKinds(KeyOf<meta::ListOptions, meta::Form>());
  ASSERT_TRUE(lo);
  // The comparison is sensitive to order: Register puts the metadata kinds under v1 first, then
  // the builder adds the groups in its own order.
  std::vector<GroupVersionKind> want = {
      {"", "v1", "ListOptions"},
      {"authorization.corvane.io", "v1alpha1", "ListOptions"},
      {"billing.corvane.io", "v1alpha1", "ListOptions"},
      {"cloud.corvane.io", "v1alpha1", "ListOptions"},
      {"cloud.corvane.io", "v1alpha2", "ListOptions"},
      {"flink.corvane.io", "v1alpha1", "ListOptions"},
  };
  EXPECT_EQ(lo->kinds, want);
  EXPECT_FALSE(lo->unversioned);

  api::PulsarCluster pc;
  auto pck = s.ObjectKinds(pc);
  ASSERT_TRUE(pck);
  EXPECT_EQ(pck->kinds, (std::vector<GroupVersionKind>{{"cloud.corvane.io", "v1alpha1", "PulsarCluster"}}));

  // Status is known as unversioned, unlike ListOptions above, which belongs to each group version
  // separately.
  auto st = s.ObjectKinds(KeyOf<meta::Status, meta::Form>());
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->unversioned);
  EXPECT_TRUE(s.Recognizes({"cloud.corvane.io", "__internal", "WatchEvent"}));
  EXPECT_TRUE(s.Recognizes({"", "v1", "APIResourceList"}));
}

TEST(ClientScheme, CloudKindsNewObjectsAndDefaults) {
  const auto& s = Scheme();
  auto obj = s.New({"cloud.corvane.io", "v1alpha1", "PulsarCluster"});
  ASSERT_TRUE(obj);
  auto* pc = dynamic_cast<api::PulsarCluster*>(obj->get());
  ASSERT_NE(pc, nullptr);
  // New gives a default-constructed object; defaulting is a separate step, tried further down.
  EXPECT_EQ(*pc, api::PulsarCluster{});
  EXPECT_TRUE(s.Recognizes({"cloud.corvane.io", "v1alpha1", "SelfRegistrationList"}));
  // PoolMemberStatus is not a kind of its own, so it can be neither recognised nor created by
  // name.
  EXPECT_FALSE(s.Recognizes({"cloud.corvane.io", "v1alpha1", "PoolMemberStatus"}));
  auto missing = s.New({"cloud.corvane.io", "v1alpha1", "PoolMemberStatus"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no kind \"PoolMemberStatus\" is registered for version "
                                       "\"cloud.corvane.io/v1alpha1\" in scheme \"" + kName + "\"");

  api::PulsarInstanceList list;
  // Two blank items show that Default on a list reaches into its items and fills the empty Type
  // and AvailabilityMode of each.
  list.Items.vec().resize(2);
  s.Default(list);
  for (const auto& item : list.Items) {
    EXPECT_EQ(item.Spec.Type, "standard");
    EXPECT_EQ(item.Spec.AvailabilityMode, "regional");
  }
  api::RoleBinding rb;
  s.Default(rb);
  EXPECT_EQ(rb, api::RoleBinding{});
  // The authorization group (34), v1alpha2 (66) and Flink (16) register their
  // conversions themselves; v1alpha1's join through its InitConversions at
  // start-up.
  EXPECT_EQ(s.ConversionCount(), 34u + 66u + 16u);
  EXPECT_TRUE(s.Recognizes({"cloud.corvane.io", "v1alpha2", "BookKeeperSetList"}));
  EXPECT_FALSE(s.Recognizes({"cloud.corvane.io", "v1alpha2", "BookKeeperSetStatus"}));
  EXPECT_TRUE(s.Recognizes({"authorization.corvane.io", "v1alpha1", "SubjectRoleReviewList"}));
}

TEST(ClientScheme, OptionsEncodedForEachGroupVersion) {
  runtime::JsonSerializer ser = Codecs().WithoutConversion();
  meta::DeleteOptions opts;
  // An explicit zero has to survive encoding: it appears as gracePeriodSeconds 0 rather than being
  // dropped as unset.
  opts.GracePeriodSeconds = 0;
  auto cloud = ser.Encode<meta::Form>(opts, {"cloud.corvane.io", "v1alpha1"});
  auto billing = ser.Encode<meta::Form>(opts, {"billing.corvane.io", "v1alpha1"});
  ASSERT_TRUE(cloud && billing);
  EXPECT_EQ(*cloud, R"({"kind":"DeleteOptions","apiVersion":"cloud.corvane.io/v1alpha1","gracePeriodSeconds":0})");
  EXPECT_EQ(*billing, R"({"kind":"DeleteOptions","apiVersion":"billing.corvane.io/v1alpha1","gracePeriodSeconds":0})");
  // Kind and apiVersion go into the output alone; the caller's options stay without them, so one
  // object can be encoded for two groups.
  EXPECT_EQ(opts.TypeMeta, meta::TypeMeta{});

  auto q = ParameterCodec().EncodeParameters(meta::GetOptions{.ResourceVersion = "0"}, {"cloud.corvane.io", "v1alpha1"});
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (meta::QueryParams{{"resourceVersion", "0"}}));
  // GetOptions is registered, but not under nowhere.io/v1, which gives a different error from the
  // unregistered type in the next test.
  auto unsuitable = ParameterCodec().EncodeParameters(meta::GetOptions{}, {"nowhere.io", "v1"});
  ASSERT_FALSE(unsuitable);
  EXPECT_EQ(unsuitable.error().message(),
            "v1.GetOptions is not suitable for converting to \"nowhere.io/v1\" in scheme \"" + kName + "\"");
}

TEST(SchemeRegistration, DoubleRegistrationAndUnknownTypes) {
  runtime::Scheme s("test");
  ASSERT_TRUE(api::AddToScheme(s));
  // Registering the same again is harmless.
  ASSERT_TRUE(api::AddToScheme(s));
  // Kind Pool already belongs to the Pool type, so offering PulsarCluster under that name is
  // refused and the error names both types.
  auto twice = s.AddKnownTypeWithName({"cloud.corvane.io", "v1alpha1", "Pool"},
                                      runtime::TypeOpsFor<api::Form, api::PulsarCluster>("PulsarCluster"));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message(),
            "Double registration of different types for cloud.corvane.io/v1alpha1, Kind=Pool: old=v1alpha1.Pool, "
            "new=v1alpha1.PulsarCluster in scheme \"test\"");

  runtime::Scheme empty("empty");
  runtime::ParameterCodec pc(empty);
  auto unknown = pc.EncodeParameters(meta::ListOptions{}, {"cloud.corvane.io", "v1alpha1"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "no kind is registered for the type v1.ListOptions in scheme \"empty\"");
}

TEST(SchemeRegistration, AFailingGroupStopsTheProgramBeforeLaterGroups) {
  // Records which registration functions ran; the second fails, so the third must not be reached.
  std::vector<std::string> ran;
  runtime::SchemeBuilder builder{
      [&](runtime::Scheme&) -> Result<void> { ran.push_back("first"); return {}; },
      [&](runtime::Scheme&) -> Result<void> { ran.push_back("second"); return Fail("broken registration"); },
      [&](runtime::Scheme&) -> Result<void> { ran.push_back("third"); return {}; },
  };
  ClientScheme cs;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Stays -1 if nothing is thrown, which the check for 2 then reports.
  int code = -1;
  try {
    RegisterOrDie(cs, builder);
  } catch (const ExitCalled& e) {
    code = e.code;
  }
  // Both captures end before the checks, so that a failure report is not swallowed by them.
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "broken registration\n");
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  // The metadata kinds under v1 came first.
  EXPECT_TRUE(cs.scheme.Recognizes({"", "v1", "ListOptions"}));
}

}  // namespace
}  // namespace cv::client::clientset::scheme
