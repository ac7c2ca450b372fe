/*
 * Turns an editor setting into an argument vector, runs that program on a temporary file and
 * repeats the edit until it is applied, cancelled or fails. EditSession::Run drives the rest: it
 * puts EditHeader's comments above the rendered object, hands the buffer to Editor::LaunchTempFile
 * and checks what comes back before calling apply. A buffer that fails validation or decoding is
 * opened again with the user's text kept. The text helpers hold no state, so what passes from one
 * round to the next lives in Run's local variables.
 */
#include "platform/kubectl/editor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/base/file.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"
#include "platform/kubectl/manifests.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/yaml/yaml.h"

extern "C" char** environ;

namespace cv::kubectl {

namespace {

// Edited files are read back bounded.
constexpr size_t kMaxEditedBytes = 64u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Adds no quoting, so the result suits messages only: {"a b"} and {"a", "b"} both give "a b".
std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string TempDir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which keeps `dir` non-empty for the front() call below.
  std::string dir = (t != nullptr && *t != '\0') ? t : "/tmp";
  // A relative TMPDIR is resolved against the working directory so that the path shown to the user
  // is absolute; if getcwd fails it stays relative.
  if (dir.front() != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) dir = std::string(cwd) + "/" + dir;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A new file (0600, mkstemps) holding `content`; its path.
Result<std::string> CreateTempFile(std::string_view prefix, std::string_view suffix, std::string_view content) {
  std::string path = fmt::format("{}/{}XXXXXX{}", TempDir(), prefix, suffix);
  // mkstemps overwrites the six X's in place, and the suffix length tells it where they end: 5 for
  // ".yaml".
  int fd = mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  Result<void> w;
  if (int err = file::WriteAll(fd, content); err != 0) w = Fail(fmt::format("write: {}", std::strerror(err)));
  // close() comes first in the condition so the descriptor is released even after a failed write;
  // its own error is reported only when the write succeeded, so the first error wins.
  if (close(fd) != 0 && w) w = Fail(fmt::format("close {}: {}", path, std::strerror(errno)));
  if (!w) {
    unlink(path.c_str());
    return Fail(w.error());
  }
  return path;
}

// Removes the file when it goes out of scope.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  // The result is ignored because the editor may already have deleted the file.
  ~RemoveOnExit() { unlink(path_.c_str()); }
  // A copy would remove the file as soon as the first of the two objects died.
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace

// Makes one pass, with quoted and bare pieces adding to the same word until a blank ends it: a'b
// c'd gives the single word "ab cd".
Result<std::vector<std::string>> SplitShellWords(std::string_view s) {
  std::vector<std::string> words;
  std::string cur;
  // Kept apart from cur.empty() so that '' or "" still yields an empty word.
  bool in_word = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 == s.size()) {
        cur += c;  // a trailing backslash stands for itself
      } else if (s[i + 1] == '\n') {
        ++i;  // line continuation
      } else {
        cur += s[++i];
      }
      in_word = true;
    } else if (c == '\'') {
      size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return Fail("unterminated single quote");
      cur.append(s.substr(i + 1, end - i - 1));
      // Lands on the closing quote; the loop's ++i then steps past it.
      i = end;
      in_word = true;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < s.size() && s[j] != '"'; ++j) {
        if (s[j] == '\\' && j + 1 < s.size()) {
          char n = s[j + 1];
          // Before other characters the backslash is ordinary text and falls through to the append
          // below, so "\x" keeps both characters.
          if (n == '"' || n == '\\' || n == '$' || n == '`') {
            cur += n;
            ++j;
            continue;
          }
          if (n == '\n') {
            ++j;
            continue;
          }
        }
        cur += s[j];
      }
      if (j >= s.size()) return Fail("unterminated double quote");
      i = j;
      in_word = true;
    } else if (IsBlank(c)) {
      if (in_word) words.push_back(std::move(cur));
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(cur));
  return words;
}

Result<Editor> Editor::FromEnv(const EnvLookup& env) {
  // An empty std::function means the process environment.
  auto get = [&](const char* name) -> const char* { return env ? env(name) : std::getenv(name); };
  for (const char* name : {"KUBE_EDITOR", "EDITOR"}) {
    const char* v = get(name);
    if (v == nullptr) continue;
    std::string_view value(v);
    if (value.find_first_not_of(" \t\n") == std::string_view::npos) continue;
    auto words = SplitShellWords(value);
    // A setting that is present but malformed is an error; it does not fall through to the next
    // variable or to vi.
    if (!words) return Fail(fmt::format("the editor setting {} cannot be split into words: {}", name, words.error().message()));
    if (words->empty() || (*words)[0].empty()) return Fail(fmt::format("the editor setting {} names no program", name));
    return Editor(std::move(*words));
  }
  return Editor({"vi"});
}

Result<void> Editor::Launch(const std::string& path) const {
  if (args_.empty()) return Fail("no editor");
  // The argument vector needs writable, null-terminated strings, so the words are copied. `argv`
  // points into `argv_s`, which must not change from here until the spawn.
  std::vector<std::string> argv_s = args_;
  argv_s.push_back(path);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  // As system(3) does: the editor owns Ctrl-C and Ctrl-\ while it runs, and
  // this process stays to remove its temporary file.
  struct sigaction ignore{}, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Both signals are ignored before the spawn, so there is no moment when the editor runs and
  // Ctrl-C could still kill this process.
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, so without this reset the editor itself would not
  // react to Ctrl-C.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // Returns the error number instead of setting errno, and searches PATH when the name has no
  // slash.
  int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  int status = 0;
  bool waited = false;
  if (rc == 0) {
    // Retries when a signal interrupts the wait; any other failure leaves `waited` false, which is
    // reported as an editor problem below.
    while (!(waited = waitpid(pid, &status, 0) == pid) && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);

  std::string shown = Join(args_);
  // Only a bare name missing from PATH gets this message; a missing path such as /x/ed gets the
  // general one below.
  if (rc == ENOENT && args_[0].find('/') == std::string::npos) {
    return Fail(fmt::format("unable to launch the editor \"{}\"", shown));
  }
  if (rc != 0 || !waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(fmt::format("there was a problem with the editor \"{}\"", shown));
  }
  return {};
}

Result<std::string> Editor::LaunchTempFile(std::string_view prefix, std::string_view suffix,
                                           std::string_view content) const {
  CV_ASSIGN_OR_RETURN(std::string path, CreateTempFile(prefix, suffix, content));
  // Declared before the launch so that a failing editor also leads to removal. On success the
  // return value is built before this destructor runs, so the file still exists when it is read.
  RemoveOnExit remove(path);
  CV_RETURN_IF_ERROR(Launch(path));
  return ReadManifestFile(path, kMaxEditedBytes);
}

Result<std::string> WriteKeptTempFile(std::string_view prefix, std::string_view suffix, std::string_view content) {
  return CreateTempFile(prefix, suffix, content);
}

std::string ManualStrip(std::string_view text) {
  std::string out;
  size_t start = 0;
  // With <=, text ending in a newline has one last empty piece: "a\n" splits into "a" and "", and
  // the second adds nothing, so the output is again "a\n".
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    bool last = nl == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : nl - start);
    size_t b = line.find_first_not_of(" \t\r\v\f");
    bool comment = b != std::string_view::npos && line[b] == '#' && line.substr(b).rfind("#!", 0) != 0;
    if (!comment) {
      out.append(line);
      if (!last) out += '\n';
    }
    if (last) break;
    start = nl + 1;
  }
  return out;
}

bool SameWithoutComments(std::string_view a, std::string_view b) {
  auto da = yaml::ParseDocuments(a);
  auto db = yaml::ParseDocuments(b);
  if (da && db) return *da == *db;
  // Lets a retry that still does not parse be recognised as unchanged.
  return ManualStrip(a) == ManualStrip(b);
}

bool HasContentLines(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    size_t b = line.find_first_not_of(" \t\r\v\f");
    // Unlike ManualStrip, this counts a "#!" line as a comment.
    if (b != std::string_view::npos && line[b] != '#') return true;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return false;
}

std::string EditHeader(const std::vector<std::string>& intro, const std::vector<EditReason>& reasons) {
  std::string out;
  for (const auto& line : intro) out += "# " + line + "\n";
  out += "#\n";
  for (const auto& r : reasons) {
    out += "# " + r.head + ":\n";
    for (const auto& d : r.details) out += "# * " + d + "\n";
    out += "#\n";
  }
  return out;
}

std::string CheckEdited(std::string_view text, bool unique_keys) {
  auto docs = yaml::ParseDocuments(text, {.strict = unique_keys});
  if (!docs) return docs.error().message();
  if (docs->empty()) return "invalid object to validate";
  // Stops at the first document with a problem; one lacking both fields gives "[apiVersion not
  // set, kind not set]".
  for (const auto& doc : *docs) {
    if (!doc.is_object()) return "invalid object to validate";
    std::vector<std::string> missing;
    if (GetAPIVersion(doc).empty()) missing.push_back("apiVersion not set");
    if (GetKind(doc).empty()) missing.push_back("kind not set");
    if (missing.size() == 1) return missing[0];
    if (missing.size() == 2) return fmt::format("[{}, {}]", missing[0], missing[1]);
  }
  return "";
}

std::string RenderEditBuffer(const nlohmann::json& doc, bool json) {
  return json ? cv::json::MarshalIndent(doc, "    ") + "\n" : yaml::Marshal(doc);
}

Result<void> EditSession::Run(const Editor& editor, const std::string& rendered, std::ostream& err) const {
  const std::string prefix = program + "-edit-";
  const std::string ext = json ? ".json" : ".yaml";
  // Used only on the text handed to the editor, so `original` keeps plain newlines.
  auto line_endings = [&](std::string text) {
    if (!windows_line_endings) return text;
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  // Best effort: if the copy cannot be written nothing is printed, and the caller still returns
  // its own error.
  auto preserve = [&](const std::string& text) {
    auto kept = WriteKeptTempFile(prefix, ext, text);
    if (kept) err << fmt::format("A copy of your changes has been stored to {}\n", GoQuote(*kept));
  };
  std::vector<EditReason> reasons;
  std::string original, edited;
  bool contains_error = false;
  for (;;) {
    // JSON has no comment syntax, so its buffer carries no header.
    std::string buf = json ? "" : EditHeader(intro, reasons);
    if (!contains_error) {
      buf += rendered;
      original = buf;
    } else {
      // The old header is stripped from the user's text first, otherwise each retry would stack
      // another one on top.
      buf += ManualStrip(edited);
    }
    // Must follow the building of `buf`, which reads `edited` on a retry.
    std::string previous = std::move(edited);
    auto launched = editor.LaunchTempFile(prefix, ext, line_endings(buf));
    if (!launched) {
      // The temporary file of the earlier round is gone by now, so this is the last copy of the
      // user's changes.
      if (contains_error) preserve(previous);
      return Fail(launched.error());
    }
    edited = std::move(*launched);
    // The same text would fail the same way again, so an unchanged retry ends the loop, and as an
    // error, unlike the other two cancellations.
    if (contains_error && SameWithoutComments(previous, edited)) {
      preserve(edited);
      return Fail("Edit cancelled, no valid changes were saved.");
    }
    // The header's promise: an empty file aborts, whatever validation says.
    if (!HasContentLines(edited)) {
      err << "Edit cancelled, saved file was empty.\n";
      return {};
    }
    if (validate) {
      if (std::string problem = CheckEdited(ManualStrip(edited), unique_keys); !problem.empty()) {
        // Replaces the earlier reasons, so the header shows just the latest problem.
        reasons = {{what + " was not valid",
                    {fmt::format("<nil>: Invalid value: \"The edited file failed validation\": {}", problem)}}};
        err << fmt::format("error: {} is invalid\n", what);
        contains_error = true;
        continue;
      }
    }
    // Compares with the first buffer, not the previous round, so undoing a bad edit on a retry
    // also counts as no change.
    if (SameWithoutComments(original, edited)) {
      err << "Edit cancelled, no changes made.\n";
      return {};
    }
    auto objs = DecodeManifests(edited, "edited-file");
    if (!objs) {
      reasons = {{fmt::format("The edited file had a syntax error: {}", objs.error().message()), {}}};
      // Nothing sets this back to false, so every later round starts from the user's text rather
      // than from `rendered`.
      contains_error = true;
      continue;
    }
    // A failed apply ends the session instead of reopening the buffer, hence the stored copy.
    if (auto applied = apply(*objs); !applied) {
      preserve(edited);
      return Fail(applied.error());
    }
    return {};
  }
}

}  // namespace cv::kubectl
