// A manifest nested as deep as the readers allow, in a binary of its own:
// it keeps the build's optimisation (the JSON DOM's walks of it take the
// frames and the time of optimised code), the other manifest tests do not.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "test/e2e/manifest_conformance.h"

namespace cv::e2e {
namespace {

using nlohmann::json;

// A 10,000-deep object through every pass that reads, writes, merges or
// prints it, against a sandbox that keeps such objects.
TEST_F(ManifestConformance, DeepObjects) {
  SandboxAPIServer deep({"--deep"});
  WriteFile(dir_.Path("cfg/config"), ConfigFile(deep.url()), 0600);
  auto nested = [](size_t depth, const std::string& leaf) {
    return std::string(depth, '[') + leaf + std::string(depth, ']');
  };
  auto object = [&](const std::string& leaf) {
    return R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": "deep"},)"
           R"( "spec": {"replicas": 1, "x": )" + nested(9990, leaf) + "}}";
  };
  // The JSON forms run to about 200 MB: time enough for a loaded machine.
  const std::chrono::seconds timeout(300);
  auto file = File("deep.json", object("1"));
  auto changed = File("deep2.json", object("2"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"create", "-f", file, "--dry-run", "-o", "json"},
           {"create", "-f", file, "--dry-run", "-o", "yaml"},
           {"create", "-f", file, "--save-config"},
           {"apply", "-f", changed},
           {"apply", "-f", file, "--server-side", "--force-conflicts"},
           {"get", "-f", file, "-o", "name"},
           {"delete", "-f", file}}) {
    SCOPED_TRACE(JoinArgs(args));
    auto r = Cvctl(args, timeout);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  auto got = Cvctl({"create", "-f", changed, "--dry-run", "-o", "json"}, timeout);
  auto parsed = json::parse(got.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  const json* leaf = &parsed["spec"]["x"];
  for (size_t i = 0; i < 9990 && leaf->is_array() && !leaf->empty(); ++i) leaf = &(*leaf)[0];
  EXPECT_EQ(*leaf, 2);
}

}  // namespace
}  // namespace cv::e2e
