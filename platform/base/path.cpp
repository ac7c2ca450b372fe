#include "platform/base/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"

namespace cv::path {

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view seg = p.substr(i, j - i);
    i = j;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(seg);
      }
      continue;
    }
    out.push_back(seg);
  }
  std::string r = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += '/';
    r.append(out[k]);
  }
  if (r.empty()) r = ".";
  return r;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return Clean(b);
  if (b.empty()) return Clean(a);
  std::string s(a);
  s += '/';
  s.append(b);
  return Clean(s);
}

std::string Join(std::string_view a, std::string_view b, std::string_view c) {
  return Join(Join(a, b), c);
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  auto k = p.rfind('/');
  return std::string(k == std::string_view::npos ? p : p.substr(k + 1));
}

std::string Dir(std::string_view p) {
  auto k = p.rfind('/');
  if (k == std::string_view::npos) return ".";
  return Clean(p.substr(0, k + 1));
}

bool IsAbs(std::string_view p) { return !p.empty() && p.front() == '/'; }

namespace {

// Appends the names in `dir` to `names`, sorted, until a failure.
Result<void> ReadNames(const std::string& dir, std::vector<std::string>& names) {
  // As opendir(3) opens it.
  const int fd = open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(file::PathError("open", dir, errno));
  Result<void> read;
  alignas(dirent64) char buf[8192];
  while (true) {
    const ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read = Fail(file::PathError("readdirent", dir, errno));
    if (n <= 0) break;
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + off);
      off += e->d_reclen;
      std::string_view name = e->d_name;
      if (e->d_ino != 0 && name != "." && name != "..") names.emplace_back(name);
    }
  }
  close(fd);
  std::sort(names.begin(), names.end());
  return read;
}

}  // namespace

std::vector<std::string> DirNames(const std::string& dir) {
  std::vector<std::string> names;
  (void)ReadNames(dir, names);
  return names;
}

Result<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  std::vector<std::string> names;
  CV_RETURN_IF_ERROR(ReadNames(dir, names));
  return names;
}

const ErrorId kErrBadPattern{"syntax error in pattern"};

namespace {

// The stars at the start of a pattern, the part up to the next star outside
// a class, and the rest.
struct Chunk {
  bool star = false;
  std::string_view chunk, rest;
};

Chunk ScanChunk(std::string_view pattern) {
  Chunk c;
  while (!pattern.empty() && pattern.front() == '*') {
    pattern.remove_prefix(1);
    c.star = true;
  }
  bool in_class = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      if (i + 1 < pattern.size()) ++i;
    } else if (ch == '[') {
      in_class = true;
    } else if (ch == ']') {
      in_class = false;
    } else if (ch == '*' && !in_class) {
      break;
    }
  }
  c.chunk = pattern.substr(0, i);
  c.rest = pattern.substr(i);
  return c;
}

// The rune at the start of `s` (U+FFFD for a byte that starts none) and its length.
std::pair<int32_t, int> FirstRune(std::string_view s) {
  auto [r, n] = DecodeRune(s, 0);
  return {r < 0 ? 0xFFFD : r, n};
}

// One character of a class, '\' escaping it; false where the class is malformed.
bool ClassChar(std::string_view& chunk, int32_t& r) {
  if (chunk.empty() || chunk.front() == '-' || chunk.front() == ']') return false;
  if (chunk.front() == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  auto [c, n] = DecodeRune(chunk, 0);
  chunk.remove_prefix(static_cast<size_t>(n));
  r = c < 0 ? 0xFFFD : c;
  return c >= 0 && !chunk.empty();
}

// What is left of `s` once `chunk` (no star in it) matched its start, or
// nullopt. The whole chunk is read for its syntax even after a mismatch.
Result<std::optional<std::string_view>> MatchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk.front()) {
      case '[': {
        int32_t r = 0;
        if (!failed) {
          auto [c, n] = FirstRune(s);
          r = c;
          s.remove_prefix(static_cast<size_t>(n));
        }
        chunk.remove_prefix(1);
        const bool negated = !chunk.empty() && chunk.front() == '^';
        if (negated) chunk.remove_prefix(1);
        bool match = false;
        for (int ranges = 0;; ++ranges) {
          if (!chunk.empty() && chunk.front() == ']' && ranges > 0) {
            chunk.remove_prefix(1);
            break;
          }
          int32_t lo = 0, hi = 0;
          if (!ClassChar(chunk, lo)) return Fail(kErrBadPattern);
          hi = lo;
          if (chunk.front() == '-') {
            chunk.remove_prefix(1);
            if (!ClassChar(chunk, hi)) return Fail(kErrBadPattern);
          }
          if (lo <= r && r <= hi) match = true;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s.front() == '/') failed = true;
          s.remove_prefix(static_cast<size_t>(FirstRune(s).second));
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return Fail(kErrBadPattern);
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk.front() != s.front()) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
    }
  }
  if (failed) return std::nullopt;
  return s;
}

bool HasMeta(std::string_view p) { return p.find_first_of("*?[\\") != std::string_view::npos; }

// Appends the names in `dir` that match `pattern`, joined to it, in order.
Result<void> GlobDir(const std::string& dir, std::string_view pattern, std::vector<std::string>& out) {
  for (const auto& n : DirNames(dir)) {
    CV_ASSIGN_OR_RETURN(bool matched, Match(pattern, n));
    if (matched) out.push_back(Join(dir, n));
  }
  return {};
}

// A pattern of more levels than this is refused, as Go refuses it.
constexpr int kMaxGlobLevels = 10000;

Result<std::vector<std::string>> GlobLevel(std::string_view pattern, int level) {
  if (level == kMaxGlobLevels) return Fail(kErrBadPattern);
  CV_RETURN_IF_ERROR(Match(pattern, ""));
  std::vector<std::string> out;
  if (!HasMeta(pattern)) {
    struct stat st{};
    if (lstat(std::string(pattern).c_str(), &st) == 0) out.emplace_back(pattern);
    return out;
  }
  const size_t slash = pattern.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? "" : pattern.substr(0, slash + 1);
  const std::string_view file = pattern.substr(dir.size());
  // The directory without its last slash ("." for none, "/" for the root).
  if (dir.empty()) {
    dir = ".";
  } else if (dir != "/") {
    dir.remove_suffix(1);
  }
  if (!HasMeta(dir)) {
    CV_RETURN_IF_ERROR(GlobDir(std::string(dir), file, out));
    return out;
  }
  CV_ASSIGN_OR_RETURN(auto dirs, EnsureStack([&] { return GlobLevel(dir, level + 1); }));
  for (const auto& d : dirs) CV_RETURN_IF_ERROR(GlobDir(d, file, out));
  return out;
}

}  // namespace

Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    const Chunk c = ScanChunk(pattern);
    pattern = c.rest;
    // A star at the end matches the rest of the name unless a '/' is in it.
    if (c.star && c.chunk.empty()) return name.find('/') == std::string_view::npos;
    CV_ASSIGN_OR_RETURN(auto rest, MatchChunk(c.chunk, name));
    // The last chunk must use up the name, else a star may still match it.
    if (rest && (rest->empty() || !pattern.empty())) {
      name = *rest;
      continue;
    }
    if (c.star) {
      // The star takes one more byte each time, never a '/'.
      std::optional<std::string_view> matched;
      for (size_t i = 0; i < name.size() && name[i] != '/'; ++i) {
        CV_ASSIGN_OR_RETURN(auto after, MatchChunk(c.chunk, name.substr(i + 1)));
        if (!after || (pattern.empty() && !after->empty())) continue;
        matched = after;
        break;
      }
      if (matched) {
        name = *matched;
        continue;
      }
    }
    // The chunks after one that does not match are not read.
    return false;
  }
  return name.empty();
}

Result<std::vector<std::string>> Glob(std::string_view pattern) { return GlobLevel(pattern, 0); }

std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') return h;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "";
}

}  // namespace cv::path
