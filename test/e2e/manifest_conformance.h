#pragma once
// Tests only: the fixture of the manifest tests, each program in a namespace
// of its own against one sandbox.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {

class ManifestConformance : public NamespacedConformanceTest<ManifestConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  // A PulsarCluster as JSON; `metadata` goes on after the name, `extra`
  // after the metadata.
  static std::string Object(const std::string& name, const std::string& extra = "",
                            const std::string& metadata = "") {
    return R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", "metadata": {"name": ")" + name +
           "\"" + metadata + "}" + extra + "}";
  }
  // kubectl's client dry run next to cvctl's.
  void SameDryRun(const std::string& file, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> k = {"create", "-f", file, "--dry-run=client", "-o", "json"};
    std::vector<std::string> c = {"create", "-f", file, "--dry-run", "-o", "json"};
    k.insert(k.end(), extra.begin(), extra.end());
    c.insert(c.end(), extra.begin(), extra.end());
    Same(k, c);
  }
  // The dry runs of `file` with validation and without.
  void SameDryRunsOf(const std::string& file) {
    SameDryRun(file);
    SameDryRun(file, {"--validate=false"});
  }
  // The bodies of the writes to namespace `ns`, the namespace evened out.
  std::vector<nlohmann::json> Bodies(const std::string& ns) const {
    std::vector<nlohmann::json> out;
    for (const auto& w : Writes(ns)) {
      out.push_back({w["method"], nlohmann::json::parse(ReplaceAll(w["body"].get<std::string>(), ns, "NS"))});
    }
    return out;
  }
};

}  // namespace cv::e2e
