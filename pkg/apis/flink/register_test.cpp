/*
 * Checks the entries, strategies and accessors that registration builds for FlinkCluster, then
 * drives them through a store. The tests read the same process-wide entries and leave them
 * unchanged. Log verbosity is process-wide too, so the validation test puts it back when it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "pkg/apis/flink/register.h"
#include "platform/apiserver/store.h"
#include "platform/base/log.h"

namespace cv::apis::flink {
namespace {

TEST(Registration, EntriesAndGroup) {
  const apiserver::KindEntries& k = FlinkClusterEntries();
  // The resource and its status share the name "flinkclusters" and are told apart by Path, which
  // is empty for the first and "status" for the second.
  EXPECT_EQ(k.Resource.Path, "");
  EXPECT_EQ(k.Resource.Name, "flinkclusters");
  EXPECT_EQ(k.Resource.Kind, "FlinkCluster");
  EXPECT_TRUE(k.Resource.RegistryStore);
  EXPECT_FALSE(k.Resource.ShortNames.has_value());
  ASSERT_TRUE(k.Resource.Categories.has_value());
  EXPECT_EQ(*k.Resource.Categories.get(), (std::vector<std::string>{"all", "flink"}));
  EXPECT_EQ(k.Status.Path, "status");
  EXPECT_EQ(k.Status.Name, "flinkclusters");
  EXPECT_EQ(k.Status.Kind, "FlinkClusterStatus");
  EXPECT_TRUE(k.Status.RegistryStore);
  EXPECT_FALSE(k.Status.ShortNames.has_value() || k.Status.Categories.has_value());
  // Both entries create whole FlinkCluster objects and lists. The status entry does so as well,
  // although its Kind is FlinkClusterStatus.
  for (const apiserver::ResourceEntry* r : {&k.Resource, &k.Status}) {
    auto a = r->NewObject();
    auto b = r->NewObject();
    EXPECT_NE(a.get(), b.get()) << "a new object on every call";
    EXPECT_NE(dynamic_cast<FlinkCluster*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<FlinkClusterList*>(r->NewList().get()), nullptr);
  }

  // Compared by address: the storage entry refers to the resource and strategy held in this same
  // KindEntries, not to equal copies.
  EXPECT_EQ(k.Storage.Resource, &k.Resource);
  EXPECT_EQ(k.Storage.Strategy, k.Strategy.get());
  EXPECT_EQ(k.Storage.TableConvertor, nullptr);
  EXPECT_EQ(k.Storage.Constructor, nullptr);
  EXPECT_NE(dynamic_cast<const FlinkClusterStrategy*>(k.Strategy.get()), nullptr);
  EXPECT_NE(dynamic_cast<const FlinkClusterStatusStrategy*>(k.StatusStrategy.get()), nullptr);
  EXPECT_TRUE(k.Strategy->NamespaceScoped());
  EXPECT_TRUE(k.StatusStrategy->NamespaceScoped());
  EXPECT_EQ(&k.Strategy->Generator(), apiserver::SharedDefaultStrategy().Generator);

  const apiserver::GroupEntry& g = FlinkGroupEntry();
  EXPECT_EQ(g.GroupVersion, (meta::GroupVersion{"flink.corvane.io", "__internal"}));
  EXPECT_EQ(FlinkGroupVersion(), g.GroupVersion);
  // The order counts as well as the content: the resource comes first, then its status.
  EXPECT_EQ(g.Resources, (std::vector<const apiserver::ResourceEntry*>{&k.Resource, &k.Status}));
  EXPECT_TRUE(g.SchemeSteps.empty());
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  // The internal version adds no conversions of its own; the served version's chain registers
  // them.
  EXPECT_EQ(scheme.ConversionCount(), 0u);
}

TEST(Validate, AcceptsEveryClusterAndTracesAtVerbosityFive) {
  const apiserver::StorageStrategy& s = *FlinkClusterEntries().Strategy;
  FlinkCluster named;
  named.ObjectMeta.Name = "fc";
  // A negative replica count is accepted, which shows that validation leaves such values to
  // others.
  named.Spec.Replicas = -3;
  const FlinkCluster unnamed;
  struct Row {
    const FlinkCluster* obj;
    std::string line;
  } rows[] = {{&named, "I] Validating fields for FlinkCluster fc\n"},
              {&unnamed, "I] Validating fields for FlinkCluster \n"}};
  for (const auto& r : rows) {
    // Level 4 is just below the threshold and must print nothing; level 5 must print the line. For
    // the unnamed cluster that line ends in a space, because the name is empty.
    for (int v : {4, 5}) {
      log::SetVerbosity(v);
      ::testing::internal::CaptureStderr();
      // The capture surrounds this one call, so whatever the update and status checks below print
      // is not compared.
      apiserver::field::ErrorList errs = s.Validate({}, *r.obj);
      std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(errs.empty());
      EXPECT_EQ(err, v == 5 ? r.line : "") << v;
      EXPECT_TRUE(s.ValidateUpdate({}, *r.obj, *r.obj).empty());
      EXPECT_TRUE(FlinkClusterEntries().StatusStrategy->Validate({}, *r.obj).empty());
    }
  }
  log::SetVerbosity(0);
}

TEST(Accessors, SpecStatusAndGeneration) {
  const apiserver::Accessors& a = FlinkClusterAccessors();
  FlinkCluster c;
  c.Spec = {"inst", "loc", 2, FlinkNodeResourceSpec{"tiny-1"}, "img", {"ns", "pm"}, {Toleration{"k", "", "v", ""}}};
  c.Status = {"c", "g", {Condition{"Ready", "True", "", "", {}}}};
  const FlinkCluster before = c;
  // Reading a part and setting it again must leave the cluster as it was.
  ASSERT_TRUE(a.SetSpec(c, a.GetSpec(c)));
  ASSERT_TRUE(a.SetStatus(c, a.GetStatus(c)));
  EXPECT_EQ(c, before);

  // NewStatus gives an empty status, so setting it clears the three filled members while the spec
  // stays.
  ASSERT_TRUE(a.SetStatus(c, a.NewStatus(c)));
  EXPECT_EQ(c.Status, FlinkClusterStatus{});
  EXPECT_EQ(c.Spec, before.Spec);
  // A value carries the name of its type. Offering a status where a spec is needed is refused with
  // an error that names both, using the strings given to FlinkClusterAccessors().
  auto wrong = a.SetSpec(c, a.NewStatus(c));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(),
            "type mismatch: the value holds flink.FlinkClusterStatus, flink.FlinkClusterSpec is required");

  SetGeneration(c, 7);
  EXPECT_EQ(GetGeneration(c), 7);
  EXPECT_EQ(c.GetObjectMeta()->Generation, 7);
}

TEST(Store, CreateUpdateAndStatusUpdate) {
  const apiserver::KindEntries& k = FlinkClusterEntries();
  apiserver::Store store("flink.corvane.io", k.Resource, *k.Strategy, k.StatusStrategy.get());
  FlinkCluster c;
  // The generation of 9 and the status are a client's input that create must discard: the stored
  // object starts at generation 1 with an empty status.
  c.ObjectMeta = {.Name = "fc", .Namespace = "ns", .Generation = 9};
  c.Status.ClusterConnectionString = "sent";
  auto created = store.Create({}, c);
  ASSERT_TRUE(created) << created.error().message();
  const auto& stored = static_cast<const FlinkCluster&>(**created);
  EXPECT_EQ(stored.ObjectMeta.Generation, 1);
  EXPECT_EQ(stored.Status, FlinkClusterStatus{});

  FlinkCluster edit = stored;
  // The spec change raises the generation from 1 to 2, while the status edit sent in the same
  // update is dropped.
  edit.Spec.Replicas = 4;
  edit.Status.GatewayConnectionString = "ignored";
  auto updated = store.Update({}, edit);
  ASSERT_TRUE(updated);
  EXPECT_EQ(static_cast<const FlinkCluster&>(**updated).ObjectMeta.Generation, 2);
  EXPECT_EQ(static_cast<const FlinkCluster&>(**updated).Status, FlinkClusterStatus{});

  FlinkCluster status = static_cast<const FlinkCluster&>(**updated);
  // The mirror case: a status update keeps the gateway string and drops the spec edit, so Location
  // stays empty and Replicas keeps the 4 of the update before.
  status.Spec.Location = "ignored";
  status.Status.GatewayConnectionString = "gw";
  auto st = store.UpdateStatus({}, status);
  ASSERT_TRUE(st);
  const auto& after = static_cast<const FlinkCluster&>(**st);
  EXPECT_EQ(after.Spec.Location, "");
  EXPECT_EQ(*after.Spec.Replicas, 4);
  EXPECT_EQ(after.Status.GatewayConnectionString, "gw");
}

}  // namespace
}  // namespace cv::apis::flink
