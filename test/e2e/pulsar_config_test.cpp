// cvctl x update-pulsar-config against the sandbox API server: the Pulsar
// client configuration file that it writes, keeps and leaves alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

// Runs the command as a child process against a sandbox API server and checks the messages, exit
// status and resulting file, including its mode and whether it was replaced at all. One server,
// seeded once, serves the whole suite, while each test has a temporary directory for both the
// command's own configuration and the Pulsar file. A test prepares the starting file, or leaves it
// out, calls Run, then reads the file back. The directory of the Pulsar file has to be created
// first, since the command fails without it.
extern "C" char** environ;

namespace cv::e2e {
namespace {

// Each cluster stands for one outcome. c1 lists a websocket endpoint before two service ones, so
// the expected admin URL shows that the first endpoint of type service is taken, not simply the
// first. bare has no endpoints, orphan names an instance that is not in the list, and early names
// one that has no status and so no issuer.
constexpr const char* kObjects = R"([
 {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
  "metadata": {"name": "inst", "namespace": "org"}, "spec": {"availabilityMode": "zonal"},
  "status": {"auth": {"type": "oauth2", "oauth2": {"issuerURL": "https://issuer.example/", "audience": "urn:aud"}}}},
 {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarInstance",
  "metadata": {"name": "pending", "namespace": "org"}, "spec": {"availabilityMode": "zonal"}},
 {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
  "metadata": {"name": "c1", "namespace": "org"},
  "spec": {"instanceName": "inst", "location": "here", "broker": {"replicas": 1},
           "serviceEndpoints": [{"dnsName": "ws.c1.example", "type": "websocket"},
                                {"dnsName": "admin.c1.example", "type": "service"},
                                {"dnsName": "second.c1.example", "type": "service"}]}},
 {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
  "metadata": {"name": "bare", "namespace": "org"},
  "spec": {"instanceName": "inst", "location": "here", "broker": {"replicas": 1}}},
 {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
  "metadata": {"name": "orphan", "namespace": "org"},
  "spec": {"instanceName": "gone", "location": "here", "broker": {"replicas": 1}}},
 {"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster",
  "metadata": {"name": "early", "namespace": "org"},
  "spec": {"instanceName": "pending", "location": "here", "broker": {"replicas": 1}}}
])";

// gtest builds a new fixture for each test, so dir_ starts empty every time; only server_ is
// shared. The tests add no objects after the seeding, so they do not depend on each other's order.
class PulsarConfigE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new SandboxAPIServer();
    server_->Control("POST", "/_sandbox/seed", kObjects);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // The context's namespace is the one the seeded objects live in, so tests need no -n flag.
  // PulsarDir is left out on purpose: one test needs it to be missing.
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), ConfigFile(server_->url(), "context:\n  namespace: org\n"), 0600);
  }
  // The fixed words go in front, so a test passes only the flags of the subcommand itself.
  std::vector<std::string> Args(std::vector<std::string> args) {
    args.insert(args.begin(), {"--keyring-backend", "file", "x", "update-pulsar-config"});
    return args;
  }
  ProcessOptions Options() {
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    return o;
  }
  ProcessResult Run(std::vector<std::string> args) { return RunCvctl(Args(std::move(args)), dir_.path(), Options()); }
  std::string PulsarDir() { return dir_.Path(".config/pulsar"); }
  std::string PulsarFile() { return dir_.Path(".config/pulsar/config"); }

  // Static because SetUpTestSuite fills it before any fixture object exists.
  static SandboxAPIServer* server_;
  TempDir dir_;
};
SandboxAPIServer* PulsarConfigE2E::server_ = nullptr;

TEST_F(PulsarConfigE2E, NewFileHasTheExactForm) {
  std::filesystem::create_directories(PulsarDir());
  auto r = Run({"--cluster-name", "c1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updated Pulsar client configuration for context 'c1'.");
  EXPECT_EQ(r.err, "");
  // Compares the whole file, so key order and quoting count too. The context takes the cluster's
  // name as no --context-name is given, and locationoforigin is the path of the file itself.
  EXPECT_EQ(ReadFile(PulsarFile()), "auth-info:\n"
                                    "  c1:\n"
                                    "    locationoforigin: " + PulsarFile() + "\n"
                                    "    issuer_endpoint: https://issuer.example/\n"
                                    "    client_id: cid\n"
                                    "    audience: urn:aud\n"
                                    "    scope: admin\n"
                                    "    key_file: \"\"\n"
                                    "contexts:\n"
                                    "  c1:\n"
                                    "    admin-service-url: https://admin.c1.example\n"
                                    "    bookie-service-url: \"\"\n"
                                    "current-context: c1\n");
  EXPECT_EQ(FileMode(PulsarFile()), 0644);
}

TEST_F(PulsarConfigE2E, AnExistingFileKeepsItsOtherDataAndItsMode) {
  std::filesystem::create_directories(PulsarDir());
  // The keys are out of order here, with contexts before auth-info and other before dev; the
  // checks below expect them sorted.
  WriteFile(PulsarFile(),
            "contexts:\n  other:\n    admin-service-url: 'https://other'\n    port: \"8443\"\n"
            "  dev:\n    admin-service-url: https://stale\n    stale-key: x\n"
            "auth-info:\n  other:\n    scope: admin\ncurrent-context: other\ntheme: dark\n",
            0600);
  // bare has no service endpoint, so the stale admin URL must become an empty string instead of
  // surviving.
  auto r = Run({"--cluster-name", "bare", "--context-name", "dev", "--skip-use-context"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updated Pulsar client configuration for context 'dev'.");
  std::string got = ReadFile(PulsarFile());
  EXPECT_NE(got.find("contexts:\n  dev:\n    admin-service-url: \"\"\n    bookie-service-url: \"\"\n"
                     "  other:\n    admin-service-url: https://other\n    port: \"8443\"\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("auth-info:\n  dev:\n    locationoforigin: "), std::string::npos) << got;
  EXPECT_NE(got.find("  other:\n    scope: admin\ncontexts:"), std::string::npos) << got;
  EXPECT_NE(got.find("current-context: other\ntheme: dark\n"), std::string::npos) << got;
  // One search covers both the old URL and stale-key: the entry for dev is replaced whole, not
  // merged field by field.
  EXPECT_EQ(got.find("stale"), std::string::npos) << got;
  EXPECT_EQ(FileMode(PulsarFile()), 0600);
}

TEST_F(PulsarConfigE2E, FailuresAndTheMissingClusterLeaveTheFileAlone) {
  struct Case {
    std::string name;
    std::string file;  // "" = no file
    std::vector<std::string> args;
    bool own;         // the command's own message, whole, and nothing on standard output
    std::string err;  // its beginning
  } cases[] = {
      // A failure, so that `... && pulsar-client ...` stops there.
      {"missing cluster", "theme: dark\n", {"--cluster-name", "nope"}, true,
       "Cluster 'nope' not found in namespace 'org'.\n"},
      {"other namespace", "theme: dark\n", {"--cluster-name", "c1", "-n", "elsewhere"}, true,
       "Cluster 'c1' not found in namespace 'elsewhere'.\n"},
      {"contexts is a list", "contexts:\n- c1\n", {"--cluster-name", "c1"}, false,
       "Error: unable to process the Pulsar client configuration data: contexts is not a mapping"},
      {"not a mapping", "just text\n", {"--cluster-name", "c1"}, false,
       "Error: unable to process the Pulsar client configuration data: yaml: unmarshal errors:\n  line 1: cannot "
       "unmarshal !!str `"},
      {"missing instance", "theme: dark\n", {"--cluster-name", "orphan"}, false,
       "Error: failed to get instance information: pulsarinstances.cloud.corvane.io \"gone\" not found"},
      {"instance without issuer", "theme: dark\n", {"--cluster-name", "early"}, false,
       "Error: the pulsar instance is not ready to receive tokens, try again in a few minutes"},
      {"missing flag", "theme: dark\n", {}, false, "Error: required flag(s) \"cluster-name\" not set"},
  };
  std::filesystem::create_directories(PulsarDir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(PulsarFile(), c.file, 0640);
    struct stat before{};
    ASSERT_EQ(stat(PulsarFile().c_str(), &before), 0);
    // File times advance in coarse steps, so without this pause a rewrite could carry the same
    // time as the setup above.
    usleep(20000);
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    if (c.own) {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
    } else {
      // The program repeats the message without "Error: " on standard output.
      EXPECT_EQ(r.out.substr(0, c.err.size() - 7), c.err.substr(7)) << r.out;
    }
    struct stat after{};
    ASSERT_EQ(stat(PulsarFile().c_str(), &after), 0);
    // The contents alone would not reveal a rewrite with the same bytes. A write in place changes
    // the time, and a new file renamed over the old one changes the inode.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(PulsarFile()), c.file);
  }
}

TEST_F(PulsarConfigE2E, WithoutTheDirectoryNothingIsCreated) {
  auto r = Run({"--cluster-name", "c1"});
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(r.err.rfind("Error: unable to open the Pulsar client configuration file: open " + PulsarFile() +
                            ": no such file or directory\n",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(Exists(PulsarDir()));
}

// Runs at the same time each add their context; none is lost.
TEST_F(PulsarConfigE2E, ParallelRunsKeepEveryContext) {
  std::filesystem::create_directories(PulsarDir());
  constexpr int kRuns = 10;
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<ProcessResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    // i is captured by value, since the loop changes it while the threads run.
    runs.emplace_back([&, i] { results[i] = Run({"--cluster-name", "c1", "--context-name", "p" + std::to_string(i)}); });
  }
  for (auto& t : runs) t.join();
  const std::string text = ReadFile(PulsarFile());
  // Each name occurs in both sections, so the text is split here; otherwise an entry in one would
  // hide its loss from the other.
  const size_t contexts = text.find("\ncontexts:\n");
  ASSERT_TRUE(text.starts_with("auth-info:\n") && contexts != std::string::npos) << text;
  const std::string auth_info = text.substr(0, contexts), context_list = text.substr(contexts);
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(results[i].status, 0) << results[i].err;
    const std::string entry = "\n  p" + std::to_string(i) + ":\n";
    EXPECT_NE(auth_info.find(entry), std::string::npos) << i << "\n" << text;
    EXPECT_NE(context_list.find(entry), std::string::npos) << i << "\n" << text;
  }
}

// A run killed at any moment leaves either the old file or the new one.
TEST_F(PulsarConfigE2E, AKilledRunNeverLeavesATruncatedFile) {
  std::filesystem::create_directories(PulsarDir());
  const std::string old_text = "theme: dark\n";
  WriteFile(PulsarFile(), old_text);
  // An undisturbed run supplies the complete new text that the killed runs are compared with.
  auto done = Run({"--cluster-name", "c1"});
  ASSERT_EQ(done.status, 0) << done.err;
  const std::string new_text = ReadFile(PulsarFile());
  for (int i = 0; i < 12; ++i) {
    WriteFile(PulsarFile(), old_text);
    // Started by hand rather than through Run, which returns only a finished result, whereas the
    // pid is needed here. HOME is therefore set here as well.
    ExecVectors v(CvctlPath(), Args({"--cluster-name", "c1"}), [&] {
      ProcessOptions o = Options();
      o.env["HOME"] = dir_.path();
      return o;
    }());
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, CvctlPath().c_str(), nullptr, nullptr, v.argv(), v.envp()), 0);
    // The delay grows from 5 ms to 49 ms (5000 + 11 * 4000 microseconds), so that the kills land
    // at different stages of the run.
    usleep(static_cast<useconds_t>(5000 + i * 4000));
    kill(pid, SIGKILL);
    int st = 0;
    // Until it is reaped here the child keeps its pid, so the kill above cannot hit another
    // process even if the run had already ended. After the wait it can write nothing more, and the
    // file can be read.
    waitpid(pid, &st, 0);
    std::string now = ReadFile(PulsarFile());
    EXPECT_TRUE(now == old_text || now == new_text) << now;
  }
  for (const auto& e : std::filesystem::directory_iterator(PulsarDir())) {
    // Temporary files of killed runs may stay; none is ever the file itself.
    // The writers' lock file stays too.
    EXPECT_TRUE(e.path().filename() == "config" || e.path().filename() == "config.lock" ||
                e.path().filename().string().starts_with(".config.tmp-"));
  }
}

}  // namespace
}  // namespace cv::e2e
