/*
 * Checks how the model records judge themselves and how the shared deep-copy helpers treat them.
 * The first three tests are tables: a row holds the input and the expected answer, and its status
 * or name is printed on failure, so a new case is usually a new row. The last test copies a filled
 * cluster, writes to the copy, and then covers absent members, lists and null pointers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/common/deepcopy.h"
#include "pkg/apis/flink/model/flink.h"

namespace cv::apis::flink::model {
namespace {

// The three answers are not complements. For "TRUE", "true" and "" all of them are false, so a
// caller must not read a failed IsTrue() as IsFalse().
TEST(Conditions, StatusesAreExact) {
  struct Row {
    std::string status;
    bool t, f, u;
  } rows[] = {{"True", true, false, false}, {"False", false, true, false}, {"Unknown", false, false, true},
              {"TRUE", false, false, false}, {"true", false, false, false}, {"", false, false, false}};
  for (const auto& r : rows) {
    Condition c{"Ready", r.status, "", "", {}};
    EXPECT_EQ(c.IsTrue(), r.t) << r.status;
    EXPECT_EQ(c.IsFalse(), r.f) << r.status;
    EXPECT_EQ(c.IsUnknown(), r.u) << r.status;
  }
}

TEST(FlinkCluster, IsReadyReadsTheFirstReadyCondition) {
  struct Row {
    std::string name;
    std::vector<Condition> conditions;
    bool ready;
  } rows[] = {
      {"none", {}, false},
      {"ready", {{"Ready", "True", "", "", {}}}, true},
      {"lower-case status", {{"Ready", "true", "", "", {}}}, false},
      {"first decides", {{"Ready", "False", "", "", {}}, {"Ready", "True", "", "", {}}}, false},
      {"other type", {{"ready", "True", "", "", {}}}, false},
      {"after others", {{"Synced", "False", "", "", {}}, {"Ready", "True", "", "", {}}}, true},
  };
  for (const auto& r : rows) {
    FlinkCluster c;
    // The list is left untouched for a row without conditions, so "none" tests a freshly built
    // cluster whose list was never set.
    if (!r.conditions.empty()) c.Status.Conditions = List<Condition>(r.conditions);
    EXPECT_EQ(c.IsReady(), r.ready) << r.name;
  }
}

// Rows give key, operator, value and effect in that order. An empty effect in a toleration matches
// the taint's "e", and an empty operator compares values as Equal does: "v" matches and "w" does
// not.
TEST(Toleration, MatchesTaints) {
  const Taint taint{"k", "v", "e", meta::Time::Unix(5)};
  struct Row {
    std::string name;
    Toleration t;
    bool tolerates;
  } rows[] = {
      {"empty key, Exists: every key and effect", {"", "Exists", "", ""}, true},
      {"empty key, Equal: keys differ", {"", "Equal", "v", ""}, false},
      {"empty operator, same value", {"k", "", "v", ""}, true},
      {"empty operator, other value", {"k", "", "w", ""}, false},
      {"Equal, same value and effect", {"k", "Equal", "v", "e"}, true},
      {"Equal, other effect", {"k", "Equal", "v", "f"}, false},
      {"Exists, any value", {"k", "Exists", "w", ""}, true},
      // An unknown operator tolerates the taint rather than refusing it.
      {"unknown operator", {"k", "exists", "w", ""}, true},
      {"unknown operator, other key", {"x", "exists", "", ""}, false},
      {"other key", {"x", "Exists", "", ""}, false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.t.Tolerates(taint), r.tolerates) << r.name;

  EXPECT_TRUE((Toleration{"", "Exists", "", ""}).MatchAllKeys());
  EXPECT_FALSE((Toleration{"k", "Exists", "", ""}).MatchAllKeys());
  EXPECT_TRUE((Toleration{"k", "Exists", "", ""}).MatchAllValues());
  // Equal does not match all values even when its own value is empty; the operator decides.
  EXPECT_FALSE((Toleration{"k", "Equal", "", ""}).MatchAllValues());
  EXPECT_TRUE((Toleration{"k", "Equal", "", ""}).MatchAllEffects());
  EXPECT_EQ((PoolMemberReference{"ns", "pm"}).ToNamespacedName(), (meta::NamespacedName{"ns", "pm"}));
}

TEST(DeepCopy, SharesNothingAndKeepsPresence) {
  FlinkCluster src;
  src.ObjectMeta.Labels = {{"a", "1"}};
  src.Spec.Replicas = 2;
  src.Spec.Resource = FlinkNodeResourceSpec{"tiny-1"};
  // Present but empty differs from absent, and the copy has to keep that difference.
  src.Spec.Tolerations = List<Toleration>::Empty();
  src.Status.Conditions = {Condition{"Ready", "True", "", "", {}}};
  const FlinkCluster before = src;

  std::unique_ptr<FlinkCluster> copy = common::DeepCopy(&src);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, src);
  EXPECT_TRUE(copy->Spec.Tolerations.has_value() && copy->Spec.Tolerations.empty());
  *copy->Spec.Replicas = 9;
  // The writes to the copy go through an optional number, an optional record, list growth, a list
  // element and the label map, since each holds its data differently.
  copy->Spec.Resource->NodeType = "large";
  copy->Spec.Tolerations.push_back(Toleration{});
  copy->Status.Conditions[0].Status = "False";
  copy->ObjectMeta.Labels["b"] = "2";
  EXPECT_EQ(src, before);

  FlinkClusterSpec absent;
  // The target starts with replicas, a resource and a present list, so copying the absent spec has
  // to clear them rather than merge.
  FlinkClusterSpec target = src.Spec;
  common::DeepCopyInto(absent, &target);
  EXPECT_FALSE(target.Tolerations.has_value() || target.Replicas.has_value() || target.Resource.has_value());

  Taint t{"k", "", "e", meta::Time::Unix(1)};
  auto tc = common::DeepCopy(&t);
  *tc->TimeAdded = meta::Time::Unix(2);
  EXPECT_EQ(*t.TimeAdded, meta::Time::Unix(1));

  FlinkClusterList list;
  list.Items = {src};
  auto obj = common::DeepCopyObject(&list);
  ASSERT_NE(dynamic_cast<FlinkClusterList*>(obj.get()), nullptr);
  // The casts give the null pointers a type, from which the template argument is deduced. Null in
  // gives null out.
  EXPECT_EQ(common::DeepCopyObject(static_cast<const FlinkCluster*>(nullptr)), nullptr);
  EXPECT_EQ(common::DeepCopy(static_cast<const FlinkClusterSpec*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace cv::apis::flink::model
