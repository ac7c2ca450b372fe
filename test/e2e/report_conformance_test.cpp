// What the verbs print as they act, side by side with kubectl: each line is
// written when its object is created or deleted, whatever standard output is
// (a pipe or a file, which a process buffers whole blocks for), so a command
// ended by SIGINT or SIGTERM leaves a line for every object the server acted
// on. Standard input is fed a document at a time, each next one once the
// server holds the request of the one before; the third object's request is
// held until the signal has ended the program, and then refused, so that the
// server acts on exactly two objects.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/testing/process.h"
#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

class ReportConformance : public NamespacedConformanceTest<ReportConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  void SetUp() override {
    NamespacedConformanceTest::SetUp();
    // A write to a child that is gone fails instead.
    cv::testing::CatchSIGPIPE();
  }

  struct Case {
    std::vector<std::string> args;
    bool deleting = false;  // the objects are there first, and deleted
    bool streamed = true;   // a document at a time; else all of them at once
    bool to_file = false;   // standard output a file; else a pipe
    int signal = SIGTERM;
  };

  struct Outcome {
    ProcessResult result;
    std::vector<std::string> acted;  // the names of the objects the server acted on
  };

  static std::string Path(const std::string& ns, const std::string& name = "") {
    return "/apis/cloud.corvane.io/v1alpha1/namespaces/" + ns + "/pulsarclusters" + (name.empty() ? "" : "/" + name);
  }

  // Waits until the sandbox holds a request on `fifo` (it has the FIFO open
  // for reading) and opens it for writing; -1 when none comes.
  static int Held(const std::string& fifo) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != ENXIO) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  Outcome Run(bool kubectl, const Case& c, const std::string& ns) {
    const std::vector<std::string> names = {"u1", "u2", "u3"};
    std::vector<std::string> docs;
    for (size_t i = 0; i < names.size(); ++i) {
      // kubectl reads the first 4096 bytes of a stream before it decodes any.
      docs.push_back((i == 0 ? "#" + std::string(4096, ' ') + "\n" : "") + Manifest(names[i], "", "  replicas: 1\n") +
                     "---\n");
    }
    if (c.deleting) {
      std::string seed = "[";
      for (const auto& n : names) {
        seed += std::string(seed.size() > 1 ? "," : "") +
                R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":")" + n +
                R"(","namespace":")" + ns + R"("},"spec":{"replicas":1}})";
      }
      server_->Control("POST", "/_sandbox/seed", seed + "]");
    }
    // Each object's request is held until the test lets it go; the last one
    // is then refused.
    nlohmann::json faults = nlohmann::json::array();
    std::vector<std::string> fifos;
    for (size_t i = 0; i < names.size(); ++i) {
      fifos.push_back(dir_.Path(ns + "-hold-" + std::to_string(i)));
      if (mkfifo(fifos.back().c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << fifos.back();
      nlohmann::json f = {{"method", c.deleting ? "DELETE" : "POST"},
                          {"path", c.deleting ? Path(ns, names[i]) : Path(ns)},
                          {"hold", fifos.back()},
                          {"times", 1}};
      if (i + 1 == names.size()) f["status"] = 503;
      faults.push_back(f);
    }
    server_->Control("POST", "/_sandbox/faults", faults.dump());
    server_->ClearRequests();

    int in[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    ProcessOptions o;
    o.in_fd = in[0];
    std::atomic<int> pid{0};
    o.started = [&pid](int p) { pid = p; };
    // Whatever the tests inherited, the signals act as they do by default.
    const std::string out_file = dir_.Path(ns + ".out");
    o.run_under = {"env", "--default-signal=INT,TERM"};
    if (c.to_file) {
      o.run_under = {"/bin/sh", "-c", "out=$1; shift; exec env --default-signal=INT,TERM \"$@\" >\"$out\"", "sh",
                     out_file};
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-n", ns});
    std::string program = kKubectl;
    if (kubectl) {
      o.env = {{"HOME", dir_.path()}, {"KUBECONFIG", "/dev/null"}};
      args.insert(args.begin(), {"--server", server_->url()});
    } else {
      o.env = {{"HOME", dir_.path()}, {"CVCTL_CONFIG_DIR", dir_.Path("cfg")}};
      args.insert(args.begin(), {"--keyring-backend", "file"});
      program = CvctlPath();
    }
    Outcome out;
    std::thread child([&] { out.result = RunProcess(program, args, o); });

    auto feed = [&](const std::string& text) {
      EXPECT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    if (!c.streamed) {
      for (const auto& d : docs) feed(d);
      close(in[1]);
      in[1] = -1;
    }
    int last = -1;  // the last request, held until the program has ended
    for (size_t i = 0; i < names.size(); ++i) {
      if (c.streamed) feed(docs[i]);
      const int held = Held(fifos[i]);
      if (held < 0) {
        ADD_FAILURE() << "the request of " << names[i] << " never came";
        if (pid > 0) kill(pid, SIGKILL);
        break;
      }
      if (i + 1 < names.size()) {
        close(held);
        continue;
      }
      // The object before this one is done with: its line is out.
      last = held;
      EXPECT_GT(pid.load(), 0);
      if (pid > 0) kill(pid, c.signal);
    }
    if (in[1] >= 0) close(in[1]);
    child.join();
    if (last >= 0) close(last);
    close(in[0]);
    server_->Control("DELETE", "/_sandbox/faults");
    if (c.to_file) out.result.out = ReadFile(out_file);

    const auto log = nlohmann::json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      const std::string path = e["path"];
      if (e["method"] == "GET" || !path.starts_with(Path(ns)) || e["status"].get<int>() >= 300) continue;
      out.acted.push_back(e["method"] == "DELETE"
                              ? path.substr(path.rfind('/') + 1)
                              : nlohmann::json::parse(e["body"].get<std::string>())["metadata"]["name"].get<std::string>());
    }
    return out;
  }
};

TEST_F(ReportConformance, EachLineIsOutWhenItsObjectIsActedOn) {
  const std::vector<Case> cases = {
      {{"create", "-f", "-"}, false, true, false, SIGTERM},
      {{"create", "-f", "-"}, false, true, true, SIGINT},
      {{"create", "-f", "-", "-o", "name"}, false, true, true, SIGTERM},
      {{"create", "-f", "-", "-o", "json"}, false, true, false, SIGINT},
      {{"apply", "-f", "-"}, false, false, true, SIGTERM},
      {{"apply", "-f", "-", "-o", "name"}, false, false, false, SIGINT},
      {{"delete", "-f", "-"}, true, true, false, SIGINT},
      {{"delete", "-f", "-"}, true, true, true, SIGTERM},
      {{"delete", "-f", "-", "-o", "name"}, true, true, true, SIGINT},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(JoinArgs(c.args) + (c.to_file ? " > file" : " | pipe") + (c.signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
    const std::string suffix = "-" + std::to_string(i);
    Outcome want = Run(true, c, KNs() + suffix);
    Outcome got = Run(false, c, CNs() + suffix);
    EXPECT_EQ(want.acted, (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(got.acted, want.acted);
    EXPECT_EQ(got.result.status, 128 + c.signal);
    // A line (or an object) for each object acted on.
    for (const auto& name : got.acted) EXPECT_NE(got.result.out.find(name), std::string::npos) << got.result.out;
    ExpectSameNormalized(want.result, got.result);
  }
}

}  // namespace
}  // namespace cv::e2e
