#pragma once
// Runs a program as a child process with a chosen environment and standard
// input, capturing its standard output, standard error and exit status.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cv::e2e {

struct ProcessOptions {
  // Environment of the child. With inherit_env the parent's environment is
  // the base and these entries override it; otherwise only these (plus PATH
  // and the sanitizers' *SAN_OPTIONS when not given) are set.
  std::map<std::string, std::string> env;
  bool inherit_env = false;
  std::string in;   // written to the child's standard input, which is then closed
  int in_fd = -1;   // when set, the child's standard input in place of `in` (the caller keeps it)
  std::string cwd;  // working directory; empty: the parent's
  std::chrono::seconds timeout{60};  // the child is killed after this
  // When set, the child is killed as at the timeout once its standard output
  // so far satisfies this (a watch that has shown what the test waits for).
  std::function<bool(const std::string& out)> done;
  // Called with the child's process id once it runs.
  std::function<void(int pid)> started;
  // A command (and its arguments) that runs the program, e.g. setpriv with
  // capabilities taken away; none: the program runs itself.
  std::vector<std::string> run_under;
};

struct ProcessResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
  bool timed_out = false;
  bool core_dumped = false;  // killed by a signal that wrote a core dump
};

// The child runs in a session of its own, without a controlling terminal.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& opts = {});

// The child's environment that `opts` describe, as NAME=VALUE entries.
std::vector<std::string> ChildEnvironment(const ProcessOptions& opts);

// The argument and environment vectors of a child, as exec takes them.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& opts);
  char** argv() { return argv_.data(); }
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// ${CV_BINARY_DIR}/cmd/cvctl/cvctl.
std::string CvctlPath();

// The arguments of a run as one line, for traces: " a b c".
inline std::string JoinArgs(const std::vector<std::string>& args) {
  std::string what;
  for (const auto& a : args) what += " " + a;
  return what;
}

// ${CV_SOURCE_DIR}/<rel>.
std::string SourcePath(const std::string& rel);

// Runs the built cvctl with `args`, HOME set to `home` and the other entries of `opts`.
ProcessResult RunCvctl(const std::vector<std::string>& args, const std::string& home,
                       ProcessOptions opts = {});

// A fresh directory under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() joined with `rel`.
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Small file helpers for fixtures.
bool Exists(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data, int mode = 0644);
int FileMode(const std::string& path);  // permission bits, -1 when missing

}  // namespace cv::e2e
