// A typed List of 5,000 Pulsar clusters decoded through the client scheme,
// beside the generic decoding of the same answer into the JSON DOM (what the
// generic verbs' `get -o json` reads).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "pkg/client/clientset_generated/clientset/clientset.h"
#include "pkg/client/clientset_generated/clientset/scheme/register.h"
#include "platform/rest/client.h"

namespace {

using nlohmann::json;

// Compares two ways of reading the same list answer of 5,000 clusters: into typed records through
// the generated clientset, and into a JSON DOM through the plain REST client. ListOf builds the
// answer's text once per benchmark call, and InMemory supplies a transport that returns it without
// a network. What remains in the timed loops is the request handling and the decoding.
std::string ListOf(int n) {
  json items = json::array();
  for (int i = 0; i < n; ++i) {
    items.push_back(
        {{"apiVersion", "cloud.corvane.io/v1alpha1"},
         {"kind", "PulsarCluster"},
         {"metadata",
          {{"name", "cluster-" + std::to_string(i)},
           {"namespace", "org"},
           {"uid", "6f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i)},
           {"resourceVersion", std::to_string(1000 + i)},
           {"creationTimestamp", "2025-01-02T03:04:05Z"},
           {"labels", {{"tier", "gold"}, {"team", "data"}}}}},
         {"spec",
          {{"instanceName", "inst"},
           {"location", "us-east1"},
           {"broker", {{"replicas", 2}, {"resources", {{"cpu", "1"}, {"memory", "4Gi"}}}}},
           {"bookkeeper", {{"replicas", 3}}}}},
         {"status",
          {{"conditions", json::array({{{"type", "Ready"}, {"status", "True"},
                                        {"lastTransitionTime", "2025-01-02T03:04:05Z"}}})}}}});
  }
  return json{{"apiVersion", "cloud.corvane.io/v1alpha1"},
              {"kind", "PulsarClusterList"},
              {"metadata", {{"resourceVersion", "99999"}}},
              {"items", items}}
      .dump();
}

// The transport refers to the caller's body and does not own it, so the body must outlive each
// client made from this config. Both benchmarks declare it before the client.
cv::rest::Config InMemory(const std::string& body) {
  cv::rest::Config c;
  c.host = "http://in.memory";
  c.qps = -1;
  c.transport = cv::http::RoundTripperFunc([&body](cv::http::Request) -> cv::Result<cv::http::Response> {
    cv::http::Response r;
    r.status = 200;
    r.header.Set("Content-Type", "application/json");
    r.body = body;
    return r;
  });
  return c;
}

void BM_TypedList5000(benchmark::State& state) {
  // Done before the loop, so setting up the scheme is not timed.
  cv::client::clientset::scheme::Init();
  std::string body = ListOf(5000);
  auto cs = *cv::client::clientset::NewForConfig(InMemory(body));
  auto clusters = cs->CloudV1alpha1()->PulsarClusters("org");
  for (auto _ : state) {
    auto list = clusters->List({}, {});
    // Checks the number of items too, so an incomplete list counts as a failure.
    if (!list || list->Items.size() != 5000) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_TypedList5000)->Unit(benchmark::kMillisecond);

void BM_GenericList5000(benchmark::State& state) {
  std::string body = ListOf(5000);
  cv::rest::Config c = InMemory(body);
  // The typed client is given neither the path nor the group version; the plain one needs both set
  // here to address the resource.
  c.api_path = "/apis";
  c.group_version = cv::rest::GroupVersion{"cloud.corvane.io", "v1alpha1"};
  auto rc = *cv::rest::RESTClient::For(c);
  for (auto _ : state) {
    auto dom = rc->Get().Namespace("org").Resource("pulsarclusters").Do().Into();
    if (!dom) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(dom);
  }
  // Both benchmarks count the same body size, so their bytes per second compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_GenericList5000)->Unit(benchmark::kMillisecond);

}  // namespace
