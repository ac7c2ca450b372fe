// Size + encode, and decode, of a PulsarClusterList of 5,000 filled
// clusters: the table-driven codec beside libprotobuf's generated code for
// the same schema (the generated message is parsed from our bytes, so both
// hold the same); and the decoding of a list of 20,000 empty clusters, each
// followed by an unknown group. The decoders also report the peak of heap
// bytes held while one decoding runs (the decoded record included) and its
// allocations. At the end each pair's ratio of CPU time, ours to
// libprotobuf's, is printed (the fastest repetition of each).
// The allocator keeps freed memory for the next iteration (as it does within
// one run of a program): otherwise each iteration would time the kernel
// handing the pages back and forth.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "corvane.io/cvctl/pkg/apis/cloud/v1alpha1/generated.pb.h"
#include "pkg/apis/cloud/v1alpha1/families.h"

// Heap bytes in use and their peak, counted by the global allocator (the
// replaced operator new allocates with malloc).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace heap {
// Times a table-driven protobuf codec against libprotobuf on the same clusters, for sizing,
// encoding and decoding. The test data are function-local statics built on first use: List is
// encoded into ListBytes, and Generated parses the same encoding into libprotobuf's type. The
// replaced operator new and delete keep the counters here, which ReportPeak reads around one extra
// decoding. RatioReporter gathers the CPU times by function name while the benchmarks run and
// prints the ratios at the end.
std::atomic<int64_t> in_use{0};
// ReportPeak sets this back to the bytes in use, so it holds the highest use since then and not
// since the start of the program.
std::atomic<int64_t> peak{0};
std::atomic<int64_t> count{0};
}  // namespace heap

// Puts a header before each block and stores the requested size in it, so that operator delete
// knows how much to subtract. The header is as large as max_align_t to keep the returned address
// aligned for any ordinary type. Where that is 32 bytes, a request for 100 takes 132 from malloc
// and counts as 100.
void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (p == nullptr) throw std::bad_alloc();
  *p = n;
  // Relaxed order is enough, since no other data is published through this tally.
  heap::count.fetch_add(1, std::memory_order_relaxed);
  // fetch_add returns the value before the addition, so n is added again to get the use with this
  // block included.
  int64_t now = heap::in_use.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
  int64_t old = heap::peak.load();
  // A failed exchange loads the current peak into old, so the loop ends when this thread has
  // stored its value or another has stored one at least as high.
  while (now > old && !heap::peak.compare_exchange_weak(old, now)) {
  }
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* q) noexcept {
  // Deleting null must do nothing; stepping back to a header from null would give a bad address.
  if (q == nullptr) return;
  // Steps back to the header that operator new wrote, which is also the address that malloc
  // returned and free needs.
  auto* p = reinterpret_cast<size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
  heap::in_use.fetch_sub(static_cast<int64_t>(*p));
  std::free(p);
}
// The size passed in is not needed, as the header holds it.
void operator delete(void* q, size_t) noexcept { operator delete(q); }

namespace {

// Initialized for its side effect, before main begins and so before the benchmark data is
// allocated. The trim threshold of 1 << 30 is 1 GiB: less free memory than that at the top of the
// heap stays with the process.
const bool kKeepFreedMemory = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  return true;
}();

using namespace cv::apis::cloud;
using cv::apis::cloud::v1alpha1::Form;

model::Condition MakeCondition(const std::string& type) {
  model::Condition c;
  c.Type = type;
  c.Status = "True";
  c.Reason = "Reconciled";
  c.Message = "the cluster is ready to serve";
  // A fixed time instead of the clock's, so that each run encodes the same bytes.
  c.LastTransitionTime = cv::meta::Time::Unix(1735689600);
  return c;
}

model::DefaultNodeResource MakeResources() {
  model::DefaultNodeResource r;
  r.Cpu = cv::meta::Quantity::MustParse("500m");
  r.Memory = cv::meta::Quantity::MustParse("2Gi");
  r.HeapPercentage = 50;
  r.DirectPercentage = 30;
  return r;
}

// Fills nested messages, lists, maps, quantities and times, so that the codecs meet many kinds of
// field. The values depend on i alone: cluster 123 is in "org-23", belongs to "instance-23" and
// has resource version 7000123.
model::PulsarCluster MakeCluster(int i) {
  model::PulsarCluster c;
  auto& m = c.ObjectMeta;
  m.Name = "cluster-" + std::to_string(i);
  m.Namespace = "org-" + std::to_string(i % 50);
  // Adding to a 12-digit number keeps the last group at 12 digits, and the whole UID at the usual
  // 36 characters.
  m.UID = "5f0c6a2e-8d1b-4c3e-9a7f-" + std::to_string(100000000000 + i);
  m.ResourceVersion = std::to_string(7000000 + i);
  m.Generation = 3;
  m.CreationTimestamp = cv::meta::Time::Unix(1735689600 + i);
  m.Labels = {{"cloud.corvane.io/instance", "instance-" + std::to_string(i % 100)}, {"tier", "standard"}};
  m.Annotations = {{"cloud.corvane.io/created-by", "cvctl"}};
  m.Finalizers = {"cloud.corvane.io/cleanup"};

  auto& s = c.Spec;
  s.InstanceName = "instance-" + std::to_string(i % 100);
  s.Location = "us-central1";
  s.PoolMemberRef = {"corvane", "us-central1-pool-member"};
  s.ServiceEndpoints.push_back({"cluster-" + std::to_string(i) + ".example.test", "service"});
  s.ServiceEndpoints.push_back({"cluster-" + std::to_string(i) + ".internal.example.test", "internal"});
  s.Broker.Replicas = 3;
  s.Broker.ResourceSpec.ensure().NodeType = "tiny-1";
  s.Broker.Image = "registry.example.test/pulsar:3.1.2";
  s.Broker.AutoScalingPolicy.ensure().MinReplicas = 1;
  // Goes through the policy that ensure() on the line above has put in place, so the two must stay
  // in this order.
  s.Broker.AutoScalingPolicy->MaxReplicas = 5;
  s.Broker.Resources = MakeResources();
  auto& bk = s.BookKeeper.ensure();
  bk.Replicas = 3;
  bk.ResourceSpec.ensure().NodeType = "tiny-1";
  bk.ResourceSpec->StorageSize = cv::meta::Quantity::MustParse("100Gi");
  bk.Image = "registry.example.test/bookkeeper:4.16";
  bk.AutoScalingPolicy.ensure().MaxReplicas = 6;
  bk.Resources.ensure().DefaultNodeResource = MakeResources();
  bk.Resources->LedgerDisk = cv::meta::Quantity::MustParse("50Gi");
  bk.Resources->JournalDisk = cv::meta::Quantity::MustParse("10Gi");
  s.ZooKeeperSetRef = model::ZooKeeperSetReference{"corvane", "zk"};
  s.BookKeeperSetRef = model::BookKeeperSetReference{"corvane", "bk"};
  auto& cfg = s.Config.ensure();
  cfg.WebsocketEnabled = true;
  cfg.FunctionEnabled = false;
  cfg.TransactionEnabled = true;
  // Kafka is made present with none of its fields set.
  cfg.Protocols.ensure().Kafka.ensure();
  cfg.AuditLog.ensure().Categories = {"Management", "Describe"};
  cfg.Custom = {{"managedLedgerDefaultEnsembleSize", "3"}, {"brokerDeleteInactiveTopicsEnabled", "false"}};
  s.Tolerations.push_back({"dedicated", "Equal", "pulsar", "NoSchedule"});

  c.Status.Conditions = {MakeCondition("Ready"), MakeCondition("BrokerReady")};
  return c;
}

// Built once, on the first call. The benchmarks call this before their timed loops, so building
// the list is not part of their times.
const model::PulsarClusterList& List() {
  static const model::PulsarClusterList list = [] {
    model::PulsarClusterList l;
    l.ListMeta.ResourceVersion = "7005000";
    for (int i = 0; i < 5000; ++i) l.Items.push_back(MakeCluster(i));
    return l;
  }();
  return list;
}

const corvane::cloud::v1alpha1::PulsarClusterList& Generated() {
  static const corvane::cloud::v1alpha1::PulsarClusterList msg = [] {
    auto bytes = cv::proto::Marshal<Form>(List()).value();
    corvane::cloud::v1alpha1::PulsarClusterList m;
    // Aborts when our bytes do not parse, since the two sides would then not hold the same
    // clusters and the ratios would mean nothing.
    if (!m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) std::abort();
    return m;
  }();
  return msg;
}

void BM_Ours_SizeEncode(benchmark::State& state) {
  const auto& list = List();
  size_t n = 0;
  for (auto _ : state) {
    auto bytes = cv::proto::Marshal<Form>(list);
    // The same list gives the same size each time, so the last value times the iterations is the
    // number of bytes processed.
    n = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Ours_SizeEncode)->Unit(benchmark::kMillisecond);

void BM_Libprotobuf_SizeEncode(benchmark::State& state) {
  const auto& msg = Generated();
  size_t n = 0;
  for (auto _ : state) {
    std::string out;
    msg.SerializeToString(&out);  // ByteSizeLong, one allocation, serialization
    n = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Libprotobuf_SizeEncode)->Unit(benchmark::kMillisecond);

void BM_Ours_Size(benchmark::State& state) {
  const auto& list = List();
  for (auto _ : state) benchmark::DoNotOptimize(cv::proto::Size<Form>(list));
}
BENCHMARK(BM_Ours_Size)->Unit(benchmark::kMillisecond);

void BM_Libprotobuf_ByteSizeLong(benchmark::State& state) {
  const auto& msg = Generated();
  for (auto _ : state) benchmark::DoNotOptimize(msg.ByteSizeLong());
}
BENCHMARK(BM_Libprotobuf_ByteSizeLong)->Unit(benchmark::kMillisecond);

// One encoding shared by both decoders, so that they read identical input.
const std::vector<uint8_t>& ListBytes() {
  static const std::vector<uint8_t> bytes = cv::proto::Marshal<Form>(List()).value();
  return bytes;
}

// Runs `decode` once more outside the timing and reports the peak heap that it held.
template <class F>
void ReportPeak(benchmark::State& state, F decode) {
  int64_t base = heap::in_use.load();
  // Lowers the peak to the present use before decoding; otherwise a higher mark from earlier work
  // would hide this one. With 300 MiB in use before and a peak of 340 MiB, the counter shows 40.
  heap::peak.store(base);
  int64_t allocations = heap::count.load();
  decode();
  state.counters["peak_heap_MB"] = static_cast<double>(heap::peak.load() - base) / (1 << 20);
  state.counters["allocations"] = static_cast<double>(heap::count.load() - allocations);
  // Uses the size of ListBytes, so this helper suits only decoders of that input. The extra
  // decoding above is not among the iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ListBytes().size()));
}

void BM_Ours_Decode(benchmark::State& state) {
  const auto& bytes = ListBytes();
  // The record is local to the lambda, so the time covers freeing it as well as decoding it.
  // ReportPeak runs the same lambda, and so measures the same work.
  auto decode = [&] {
    model::PulsarClusterList l;
    if (!cv::proto::Unmarshal<Form>(l, bytes)) std::abort();
    benchmark::DoNotOptimize(l.Items.size());
  };
  for (auto _ : state) decode();
  ReportPeak(state, decode);
}
BENCHMARK(BM_Ours_Decode)->Unit(benchmark::kMillisecond);

void BM_Libprotobuf_Parse(benchmark::State& state) {
  const auto& bytes = ListBytes();
  auto decode = [&] {
    corvane::cloud::v1alpha1::PulsarClusterList m;
    if (!m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) std::abort();
    benchmark::DoNotOptimize(m.items_size());
  };
  for (auto _ : state) decode();
  ReportPeak(state, decode);
}
BENCHMARK(BM_Libprotobuf_Parse)->Unit(benchmark::kMillisecond);

// 20,000 times an empty item (12 00) and an unknown group (1b 1c).
const std::vector<uint8_t>& GroupListBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b;
    // Four bytes a round, 80,000 in all. The group's start and end tags carry the same field
    // number, as they must for the group to close.
    for (int i = 0; i < 20000; ++i) b.insert(b.end(), {0x12, 0x00, 0x1b, 0x1c});
    return b;
  }();
  return bytes;
}

void BM_Ours_DecodeGroupList(benchmark::State& state) {
  const auto& bytes = GroupListBytes();
  for (auto _ : state) {
    // A new record for each iteration: each decoding starts from an empty list, and destroying the
    // list is timed too.
    model::PulsarClusterList l;
    if (!cv::proto::Unmarshal<Form>(l, bytes)) std::abort();
    benchmark::DoNotOptimize(l.Items.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Ours_DecodeGroupList)->Unit(benchmark::kMillisecond);

void BM_Libprotobuf_ParseGroupList(benchmark::State& state) {
  const auto& bytes = GroupListBytes();
  for (auto _ : state) {
    corvane::cloud::v1alpha1::PulsarClusterList m;
    if (!m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) std::abort();
    benchmark::DoNotOptimize(m.items_size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Libprotobuf_ParseGroupList)->Unit(benchmark::kMillisecond);

// The console output, then each pair's CPU time ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Failed runs have no usable time, and aggregate rows are not single runs.
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      // emplace leaves an existing entry alone and reports it as not fresh; the smaller time is
      // then kept. Repetitions of 12, 11 and 13 ms leave 11.
      auto [it, fresh] = cpu_.emplace(r.run_name.function_name, r.GetAdjustedCPUTime());
      if (!fresh) it->second = std::min(it->second, r.GetAdjustedCPUTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The library calls this after the last run, when the map holds the times of both halves of each
  // pair.
  void Finalize() override {
    ConsoleReporter::Finalize();
    struct Pair {
      const char* what;
      const char* ours;
      const char* theirs;
    };
    static constexpr Pair kPairs[] = {
        {"size + encode, 5,000 clusters", "BM_Ours_SizeEncode", "BM_Libprotobuf_SizeEncode"},
        {"size, 5,000 clusters", "BM_Ours_Size", "BM_Libprotobuf_ByteSizeLong"},
        {"decode, 5,000 clusters", "BM_Ours_Decode", "BM_Libprotobuf_Parse"},
        {"decode, 20,000 items each followed by a group", "BM_Ours_DecodeGroupList",
         "BM_Libprotobuf_ParseGroupList"},
    };
    auto& out = GetOutputStream();
    out << "CPU time, ours / libprotobuf:\n";
    for (const Pair& p : kPairs) {
      auto a = cpu_.find(p.ours), b = cpu_.find(p.theirs);
      // A pair is skipped when either half has no time, for instance because a filter left it out,
      // or when the divisor is not positive.
      if (a == cpu_.end() || b == cpu_.end() || b->second <= 0) continue;
      const double ratio = a->second / b->second;
      char line[160];
      // With 8 ms for ours and 10 ms for libprotobuf the line ends in "0.80x (within 1.0x)"; a
      // ratio of exactly 1 also counts as within. The label is padded to 48 characters to line up
      // the ratios.
      std::snprintf(line, sizeof line, "  %-48s %6.2fx (%s 1.0x)\n", p.what, ratio,
                    ratio <= 1.0 ? "within" : "above");
      out << line;
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv; what is left is reported as an error before
  // any benchmark starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
