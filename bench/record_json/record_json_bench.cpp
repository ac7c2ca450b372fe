// Typed JSON encode/decode of a PulsarClusterList of 5,000 filled clusters,
// beside a plain DOM parse+dump of the same bytes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "pkg/apis/cloud/v1alpha1/families.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

// Times JSON encoding and decoding of typed cluster records, with nlohmann's DOM on the same text
// as the yardstick. MakeList fills the records with values that depend only on the index, so the
// text is the same in each run. List5000 keeps one such list and Bytes5000 its JSON, each built on
// first use and shared by the benchmarks. Encoding is timed both from the list as built and from
// one that the decoder produced.
PulsarClusterList MakeList(int n) {
  PulsarClusterList list;
  list.TypeMeta = {"PulsarClusterList", "cloud.corvane.io/v1alpha1"};
  list.ListMeta.ResourceVersion = "12345";
  auto& items = list.Items.vec();
  items.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The reference is good until the vector grows; the reserve above makes room for all n items,
    // so no item is moved while the list is filled.
    PulsarCluster& c = items.emplace_back();
    c.TypeMeta = {"PulsarCluster", "cloud.corvane.io/v1alpha1"};
    c.ObjectMeta.Name = "cluster-" + std::to_string(i);
    c.ObjectMeta.Namespace = "org-" + std::to_string(i % 17);
    c.ObjectMeta.UID = "6f0b3c1e-1d2a-4c55-9e0b-" + std::to_string(100000000000 + i);
    c.ObjectMeta.ResourceVersion = std::to_string(1000 + i);
    c.ObjectMeta.Generation = 3;
    c.ObjectMeta.CreationTimestamp = meta::Time::Unix(1700000000 + i);
    c.ObjectMeta.Labels = {{"cloud.corvane.io/instance", "inst"}, {"tier", "prod"}};
    c.ObjectMeta.Annotations = {{"cloud.corvane.io/rest-interceptor", "true"}};
    c.ObjectMeta.Finalizers = {"cloud.corvane.io/cleanup"};
    c.Spec.InstanceName = "inst-" + std::to_string(i);
    c.Spec.Location = "us-central1";
    c.Spec.PoolMemberRef = {"corvane", "pm-us-central1"};
    c.Spec.ServiceEndpoints = {{"c" + std::to_string(i) + ".gcp.example.cloud", "service"}};
    c.Spec.Broker.Replicas = 2;
    // emplace() creates the optional part and returns a reference to it, through which the next
    // lines fill it in.
    auto& br = c.Spec.Broker.Resources.emplace();
    br.Cpu = meta::Quantity::MustParse("500m");
    br.Memory = meta::Quantity::MustParse("2Gi");
    br.HeapPercentage = 50;
    br.DirectPercentage = 50;
    auto& bk = c.Spec.BookKeeper.emplace();
    bk.Replicas = 3;
    bk.ResourceSpec.emplace().StorageSize = meta::Quantity::MustParse("100Gi");
    auto& cfg = c.Spec.Config.emplace();
    cfg.WebsocketEnabled = true;
    cfg.TransactionEnabled = false;
    cfg.Custom = {{"managedLedgerMaxEntriesPerLedger", "50000"}, {"brokerDeleteInactiveTopicsEnabled", "false"}};
    c.Spec.Tolerations = {{"dedicated", "Equal", "pulsar", "NoSchedule"}};
    // Filled by position, so the values must follow the order of the condition's members. The time
    // is 1,000 seconds after the cluster's creation.
    c.Status.Conditions = {{"Ready", "True", "Reconciled", "cluster is ready", meta::Time::Unix(1700001000 + i)}};
  }
  return list;
}

const PulsarClusterList& List5000() {
  static const PulsarClusterList list = MakeList(5000);
  return list;
}

const std::string& Bytes5000() {
  static const std::string bytes = ToJson(List5000());
  return bytes;
}

void BM_TypedEncode(benchmark::State& state) {
  const auto& list = List5000();
  for (auto _ : state) benchmark::DoNotOptimize(ToJson(list));
  // If the bytes are first built here, that happens after the loop and is not timed.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes5000().size()));
}

void BM_TypedDecode(benchmark::State& state) {
  const auto& bytes = Bytes5000();
  for (auto _ : state) {
    // Declared inside the loop so that each decoding starts from an empty record; its destruction
    // is timed too.
    PulsarClusterList out;
    if (!FromJson(bytes, out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Decoding and encoding in one step, the typed counterpart of BM_DomParseDump below.
void BM_TypedDecodeEncode(benchmark::State& state) {
  const auto& bytes = Bytes5000();
  for (auto _ : state) {
    PulsarClusterList out;
    if (!FromJson(bytes, out)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(ToJson(out));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DomParse(benchmark::State& state) {
  const auto& bytes = Bytes5000();
  // The DOM is a temporary, so freeing its tree is part of each iteration, as freeing the record
  // is in BM_TypedDecode.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DomParseDump(benchmark::State& state) {
  const auto& bytes = Bytes5000();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(bytes).dump());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_TypedEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedDecodeEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomParseDump)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1

namespace cv::apis::cloud::v1alpha1 {
namespace {
// Encodes a list whose strings and containers were allocated by the decoder instead of by
// MakeList, which can place them differently in memory. The decoding comes before the loop and is
// not timed.
void BM_TypedEncodeDecoded(benchmark::State& state) {
  PulsarClusterList decoded;
  if (!FromJson(Bytes5000(), decoded)) state.SkipWithError("decode failed");
  for (auto _ : state) benchmark::DoNotOptimize(ToJson(decoded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Bytes5000().size()));
}
BENCHMARK(BM_TypedEncodeDecoded)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
