/*
 * Checks what registration leaves behind in the version builder and in a scheme. The first test
 * registers the internal group and this version, then walks the builder's resources by position.
 * The second fills a fresh scheme through AddToScheme and asks it for kinds, conversions, new
 * objects and defaults.
 */
#include <gtest/gtest.h>

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/v1alpha2/register.h"
#include "pkg/apis/cloud/v1alpha2/types.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

TEST(Register, VersionBuilderListsEachKindWithItsStatusBuilder) {
  // The builder's entries are compared with what cloud::Lookup returns, so the internal kinds must
  // be registered as well.
  cloud::Register();
  Register();
  const VersionBuilder& b = Builder();
  EXPECT_EQ(b.GroupVersion, (meta::GroupVersion{"cloud.corvane.io", "v1alpha2"}));
  EXPECT_TRUE(b.SchemeSteps.empty());
  ASSERT_EQ(b.Resources.size(), 12u);
  const char* kinds[] = {"AWSSubscription", "BookKeeperSet", "BookKeeperSetOption",
                         "MonitorSet", "ZooKeeperSet", "ZooKeeperSetOption"};
  for (size_t i = 0; i < std::size(kinds); ++i) {
    // A kind's storage entry sits at an even index and its status entry right after it:
    // MonitorSet, kind 3, has entries 6 and 7.
    const auto* resource = b.Resources[2 * i];
    const auto* status = b.Resources[2 * i + 1];
    // Addresses are compared, so the builder must point at the internal entry itself and not at a
    // copy.
    EXPECT_EQ(resource, &cloud::Lookup(kinds[i])->Storage) << kinds[i];
    EXPECT_EQ(status->Resource->Path, "status");
    EXPECT_EQ(status->Resource->Kind, std::string(kinds[i]) + "Status");
    ASSERT_NE(status->Strategy, nullptr);
    // AWSSubscription, at index 0, is the one kind here that does not live in a namespace.
    EXPECT_EQ(status->Strategy->NamespaceScoped(), i != 0) << kinds[i];
    EXPECT_EQ(status->Constructor, nullptr);
    EXPECT_EQ(status->TableConvertor, nullptr);
  }
  EXPECT_EQ(b.Resources[0]->Resource->Name, "awssubscriptions");
  EXPECT_FALSE(b.Resources[0]->Strategy->NamespaceScoped());
  // The status entry creates the whole AWSSubscription, not just its status record.
  auto obj = b.Resources[1]->NewObject();
  EXPECT_NE(dynamic_cast<AWSSubscription*>(obj.get()), nullptr);
}

TEST(Register, AddToSchemeKnowsTheKindsAndNoStatusKinds) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  const char* kinds[] = {"AWSSubscription", "BookKeeperSet", "BookKeeperSetOption",
                         "MonitorSet", "ZooKeeperSet", "ZooKeeperSetOption"};
  for (const char* k : kinds) {
    EXPECT_TRUE(scheme.Recognizes({"cloud.corvane.io", "v1alpha2", k})) << k;
    EXPECT_TRUE(scheme.Recognizes({"cloud.corvane.io", "v1alpha2", std::string(k) + "List"})) << k;
    // Status names exist for the builder's entries but must stay unknown to the scheme as kinds.
    EXPECT_FALSE(scheme.Recognizes({"cloud.corvane.io", "v1alpha2", std::string(k) + "Status"})) << k;
  }
  EXPECT_TRUE(scheme.Recognizes({"cloud.corvane.io", "v1alpha2", "WatchEvent"}));
  EXPECT_EQ(scheme.ConversionCount(), 66u);

  auto obj = scheme.New({"cloud.corvane.io", "v1alpha2", "BookKeeperSetList"});
  ASSERT_TRUE(obj);
  EXPECT_NE(dynamic_cast<BookKeeperSetList*>(obj->get()), nullptr);
  ZooKeeperSet zk;
  // AddToScheme has to bring in the defaulting functions too, with no separate call to
  // RegisterDefaults.
  scheme.Default(zk);
  EXPECT_EQ(zk.Spec.ImagePullPolicy, "Always");
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
