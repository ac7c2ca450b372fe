// PBKDF2-HMAC-SHA256 at the encrypted-file store's 600,000 rounds, 16 bytes
// out: OpenSSL's PKCS5_PBKDF2_HMAC, then ours; after the table, the ratio of
// their mean real and CPU times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/crypto/pbkdf2.h"

namespace {

// Times deriving one 16-byte key per iteration with OpenSSL and with our own function, on the same
// passphrase, salt and round count, so that the two times compare directly. The reporter prints
// the usual table and keeps the per-iteration times by function name; main reads them after the
// run and prints ours divided by OpenSSL's.
constexpr int kRounds = 600000;
constexpr std::string_view kPassphrase = "a passphrase of the store";
// The length is given because the salt holds a NUL, where a constructor from the pointer alone
// would stop: 18 bytes, the NUL and 15 more make 34.
const std::string kSalt("PBES2-HS256+A128KW\0sixteen salt by", 34);

void BM_OpenSslPbkdf2(benchmark::State& state) {
  unsigned char key[16];
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(kPassphrase.data(), static_cast<int>(kPassphrase.size()),
                      reinterpret_cast<const unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()), kRounds,
                      EVP_sha256(), sizeof key, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Pbkdf2HmacSha256(benchmark::State& state) {
  unsigned char key[16];
  for (auto _ : state) {
    cv::crypto::Pbkdf2HmacSha256(kPassphrase, kSalt, kRounds, key, sizeof key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Pbkdf2HmacSha256)->Unit(benchmark::kMillisecond)->MinTime(2);

// The console table, keeping each run's mean times for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Aggregate rows, such as a mean over repetitions, are left out.
      if (r.run_type == Run::RT_Iteration) {
        real[r.run_name.function_name] = r.GetAdjustedRealTime();
        cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    }
  }
  std::map<std::string, double> real, cpu;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto* times : {&reporter.real, &reporter.cpu}) {
    // operator[] gives 0 for a benchmark that did not run, say because of a filter; the check
    // below then skips the line, which also avoids dividing by zero.
    double openssl = (*times)["BM_OpenSslPbkdf2"], ours = (*times)["BM_Pbkdf2HmacSha256"];
    if (openssl <= 0 || ours <= 0) continue;
    std::printf("%s time: PKCS5_PBKDF2_HMAC %.1f ms, Pbkdf2HmacSha256 %.1f ms, ratio %.2f\n",
                times == &reporter.real ? "real" : "CPU", openssl, ours, ours / openssl);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
}
