// REST client figures: decoding a large list answer, and discovery of the
// sandbox API server's group versions.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/rest/client.h"
#include "platform/rest/discovery_cache.h"
#include "test/e2e/rest_sandbox.h"

namespace {

using nlohmann::json;

// Times two jobs of the REST client: decoding a list of 5,000 objects and discovering an API
// server's resources. The list is one JSON body served first by a transport in memory and then by
// a loopback HTTP server, so the difference between the two is the cost of HTTP. Discovery runs
// against one sandbox server, asking it directly in one benchmark and going through a disk cache
// in the other.
std::string ListOf(int n) {
  json items = json::array();
  for (int i = 0; i < n; ++i) {
    items.push_back({{"apiVersion", "cloud.corvane.io/v1alpha1"},
                     {"kind", "PulsarInstance"},
                     {"metadata",
                      {{"name", "instance-" + std::to_string(i)},
                       {"namespace", "org"},
                       {"uid", "6f1c2d3e-0000-4000-8000-" + std::to_string(100000000000 + i)},
                       {"resourceVersion", std::to_string(1000 + i)},
                       {"creationTimestamp", "2025-01-02T03:04:05Z"},
                       {"labels", {{"tier", "gold"}, {"team", "data"}}}}},
                     {"spec", {{"availabilityMode", "zonal"}, {"poolRef", {{"namespace", "org"}, {"name", "pool"}}}}},
                     {"status", {{"conditions", json::array({{{"type", "Ready"}, {"status", "True"},
                                                               {"lastTransitionTime", "2025-01-02T03:04:05Z"}}})}}}});
  }
  return json{{"apiVersion", "cloud.corvane.io/v1alpha1"}, {"kind", "PulsarInstanceList"},
              {"metadata", {{"resourceVersion", "99999"}}}, {"items", items}}
      .dump();
}

// Both list benchmarks build their client here, so they differ only in transport and host.
std::shared_ptr<cv::rest::RESTClient> ClientOver(cv::http::RoundTripperPtr rt, const std::string& host) {
  cv::rest::Config c;
  c.host = host;
  c.api_path = "/apis";
  c.group_version = cv::rest::GroupVersion{"cloud.corvane.io", "v1alpha1"};
  c.qps = -1;
  c.transport = std::move(rt);
  return *cv::rest::RESTClient::For(c);
}

// The answer handed over in memory: the REST layer and the JSON decoding.
void BM_DecodeList5000InMemory(benchmark::State& state) {
  std::string body = ListOf(5000);
  // The body is captured by reference and must outlive the transport. Each request copies it into
  // the response, and that copy is timed.
  auto rt = cv::http::RoundTripperFunc([&body](cv::http::Request) -> cv::Result<cv::http::Response> {
    cv::http::Response r;
    r.status = 200;
    r.header.Set("Content-Type", "application/json");
    r.body = body;
    return r;
  });
  auto c = ClientOver(rt, "http://in.memory");
  for (auto _ : state) {
    auto list = c->Get().Namespace("org").Resource("pulsarinstances").Do().Into();
    // The count is checked as well, so that a short list does not pass for a good decoding.
    if (!list || (*list)["items"].size() != 5000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  // kIsRate divides the total by the elapsed time: 10 iterations in 2 seconds show as 25,000
  // objects a second.
  state.counters["objects/s"] = benchmark::Counter(5000.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeList5000InMemory)->Unit(benchmark::kMillisecond);

// The same over loopback HTTP through libcurl.
void BM_DecodeList5000Loopback(benchmark::State& state) {
  std::string body = ListOf(5000);
  httplib::Server srv;
  // The pattern matches any path, so the server answers whatever URL the client builds.
  srv.Get(".*", [&body](const httplib::Request&, httplib::Response& rs) { rs.set_content(body, "application/json"); });
  // Binding comes before the thread starts, because the port that the system picks is needed for
  // the client's URL.
  int port = srv.bind_to_any_port("127.0.0.1");
  // Listening blocks until stop(), so it needs its own thread. The wait below keeps the first
  // request from being sent before the server runs.
  std::thread t([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto rt = *cv::http::NewTransport({});
  auto c = ClientOver(rt, "http://127.0.0.1:" + std::to_string(port));
  for (auto _ : state) {
    auto list = c->Get().Namespace("org").Resource("pulsarinstances").Do().Into();
    if (!list || (*list)["items"].size() != 5000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
  // stop() must come before join(), which would otherwise wait for ever; both must come before the
  // server and the body go out of scope.
  srv.stop();
  t.join();
}
BENCHMARK(BM_DecodeList5000Loopback)->Unit(benchmark::kMillisecond);

// Started on first use and kept until the program exits, so both discovery benchmarks talk to the
// same server.
cv::e2e::SandboxAPIServer& Sandbox() {
  static cv::e2e::SandboxAPIServer s;
  return s;
}

// Every group version of the sandbox (the legacy one and five under /apis),
// straight from the server.
void BM_DiscoveryFullSandbox(benchmark::State& state) {
  cv::rest::Config c;
  c.host = Sandbox().url();
  c.qps = -1;
  size_t lists = 0;
  for (auto _ : state) {
    // A new client for each iteration, so nothing that a client holds in memory carries over to
    // the next.
    auto d = *cv::rest::NewDiscoveryClientForConfig(c);
    auto all = d->ServerGroupsAndResources();
    if (!all || all->partial_error) state.SkipWithError("discovery failed");
    lists = all->resources.size();
  }
  state.counters["group_versions"] = static_cast<double>(lists);
}
// Measured in wall-clock time, because waiting for the server's answers uses hardly any CPU time
// in this thread.
BENCHMARK(BM_DiscoveryFullSandbox)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same from a warm disk cache (what a second run within 10 minutes does).
void BM_DiscoveryFromDiskCache(benchmark::State& state) {
  cv::rest::Config c;
  c.host = Sandbox().url();
  c.qps = -1;
  // The process id keeps the directories of simultaneous runs apart.
  std::string dir = std::filesystem::temp_directory_path() / ("cv-bench-disc-" + std::to_string(getpid()));
  {
    // Fills the cache once before the timing starts. This client is gone by the end of the block;
    // the loop makes new ones over the same two directories, so what they reuse comes from disk.
    auto warm = *cv::rest::NewCachedDiscoveryClientForConfig(c, dir + "/d", dir + "/h", std::chrono::minutes(10));
    (void)warm->ServerGroupsAndResources();
  }
  for (auto _ : state) {
    auto d = *cv::rest::NewCachedDiscoveryClientForConfig(c, dir + "/d", dir + "/h", std::chrono::minutes(10));
    auto all = d->ServerGroupsAndResources();
    if (!all || all->partial_error) state.SkipWithError("discovery failed");
  }
  // Only after the loop, since each iteration reads these directories.
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DiscoveryFromDiskCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
