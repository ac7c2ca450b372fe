// -k DIRECTORY of cvctl beside kubectl's against the sandbox: the kustomization
// is built by the installed kustomize program and read as manifests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Builds kustomization directories in a temporary place, seeds the API server with objects named
// as the builds will name them, and runs the same -k command lines through kubectl and cvctl.
// SeedSandbox supplies the server's side and SetUp the directories before each test; the tests
// then pass argument lists to ExpectSameAnswers, or run the programs themselves where the wording
// of a failure matters. The names must agree on both sides: a build's "k-" prefix on "alpha" has
// to give the seeded "k-alpha".
std::string Cluster(const std::string& name, int replicas) {
  return "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: " + name +
         "\nspec:\n  replicas: " + std::to_string(replicas) + "\n";
}

class KustomizeConformance : public ConformanceTest<KustomizeConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer& server) {
    auto cluster = [](const std::string& name, const std::string& annotations) {
      return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":")" + name +
             R"(","namespace":"default","creationTimestamp":"2024-01-02T03:04:05Z","labels":{"team":"t1"})" +
             annotations + R"(},"spec":{"replicas":1}})";
    };
    // The annotation's value is JSON text inside a JSON string, hence the escaped quotes and the
    // \n kept as an escape by the raw string. It starts with a comma because it is spliced in
    // after the labels; k-solo passes an empty string and so has no annotations.
    auto applied = [](const std::string& name) {
      return R"(,"annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{\"kind\":\"PulsarCluster\",)"
             R"(\"apiVersion\":\"cloud.corvane.io/v1alpha1\",\"metadata\":{\"name\":\")" +
             name + R"(\"},\"spec\":{\"replicas\":1.50}}\n"})";
    };
    server.Control("POST", "/_sandbox/seed",
                   "[" + cluster("k-alpha", applied("k-alpha")) + "," + cluster("k-bravo", applied("k-bravo")) + "," +
                       cluster("k-solo", "") + "]");
  }

 protected:
  void SetUp() override {
    ConformanceTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the files
    // below would still be written for a skipped test.
    if (IsSkipped()) return;
    // Two objects under a name prefix, with a deprecated field (kustomize warns).
    std::filesystem::create_directories(dir_.Path("two"));
    WriteFile(dir_.Path("two/kustomization.yaml"),
              "namePrefix: k-\ncommonLabels:\n  team: t1\nresources:\n- clusters.yaml\n");
    WriteFile(dir_.Path("two/clusters.yaml"), Cluster("alpha", 1) + "---\n" + Cluster("bravo", 2));
    // The directory's own name begins with a dash, and the tests give it both as a separate
    // argument and after "--kustomize=".
    std::filesystem::create_directories(dir_.Path("-solo"));
    WriteFile(dir_.Path("-solo/kustomization.yaml"), "namePrefix: k-\nresources:\n- solo.yaml\n");
    WriteFile(dir_.Path("-solo/solo.yaml"), Cluster("solo", 1));
    std::filesystem::create_directories(dir_.Path("missing"));
    // nope.yaml is never written, so this kustomization exists but cannot be built.
    WriteFile(dir_.Path("missing/kustomization.yaml"), "resources:\n- nope.yaml\n");
    WriteFile(dir_.Path("m.yaml"), Cluster("k-alpha", 1));
  }
};

TEST_F(KustomizeConformance, SameAnswersAsKubectl) {
  const std::string two = dir_.Path("two"), solo = dir_.Path("-solo");
  ExpectSameAnswers({
      {"get", "-k", two},
      {"get", "-k", two, "-o", "name"},
      {"get", "-k", two, "-o", "custom-columns=NAME:.metadata.name,REPLICAS:.spec.replicas"},
      {"get", "-k", solo, "-o", "json"},
      {"get", "--kustomize=" + solo, "-o", "yaml"},
      {"get", "-k", two, "-n", "other"},
      {"get", "-k", two, "-f", dir_.Path("m.yaml")},
      {"get", "-k", two, "-R"},
      {"get", "-k", two, "pulsarclusters"},
  });
}

// -l over what the kustomization builds; a selector that matches nothing
// deletes nothing and says so.
TEST_F(KustomizeConformance, SelectorOverTheBuiltObjects) {
  const std::string two = dir_.Path("two");
  // commonLabels puts team=t1 on both built objects, so team=t1 selects both and team=nomatch
  // none. The trailing comma and the unclosed parenthesis try the selector parser.
  ExpectSameAnswers({
      {"get", "-k", two, "-l", "team=nomatch"},
      {"get", "-k", two, "-l", "team=t1", "-o", "name"},
      {"get", "-k", two, "-l", "team=t1,"},
      {"delete", "-k", two, "-l", "team=nomatch"},
      {"delete", "-k", two, "-l", "team in (x"},
  });
}

TEST_F(KustomizeConformance, BuildFailuresAndNoProgram) {
  // A build that fails is told when the objects are read: get's table tells
  // it as it is, as kubectl does.
  for (const std::string& dir : {dir_.Path("missing"), dir_.Path("nodir")}) {
    SCOPED_TRACE(dir);
    auto want = Kubectl({"get", "-k", dir});
    auto got = Cvctl({"get", "-k", dir});
    EXPECT_EQ(got.status, 1);
    ASSERT_EQ(want.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, want.err);
  }
  std::filesystem::create_directories(dir_.Path("emptybin"));
  // PATH is replaced by an empty directory, so neither program can be found although the
  // kustomization itself is good.
  auto got = Cvctl({"get", "-k", dir_.Path("two")}, std::chrono::seconds(60), "", {{"PATH", dir_.Path("emptybin")}});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err,
            "-k needs the kustomize program: neither \"kubectl\" nor \"kustomize\" is installed (looked up in "
            "PATH)\n");
  // With -o name the same failure carries an "error: " prefix, which the table output above does
  // not.
  got = Cvctl({"get", "-k", dir_.Path("two"), "-o", "name"}, std::chrono::seconds(60), "",
              {{"PATH", dir_.Path("emptybin")}});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err,
            "error: -k needs the kustomize program: neither \"kubectl\" nor \"kustomize\" is installed (looked up "
            "in PATH)\n");
}

}  // namespace
}  // namespace cv::e2e
