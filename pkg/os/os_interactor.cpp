/*
 * Hands a URL to xdg-open in a child process. OpenURL first refuses whatever IsOpenableURL
 * rejects, then spawns the opener and leaves waiting for it to a detached thread. Success
 * therefore means only that the spawn went through, not that a browser showed the page.
 */
#include "pkg/os/os_interactor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

extern "C" char** environ;

namespace cv::os {
namespace {

constexpr const char* kOpener = "xdg-open";

// Folds only the ASCII capitals of a, so b must be passed in lower case.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool IsOpenableURL(std::string_view url) {
  // Unsigned, so bytes from 0x80 up pass; as negative chars they would fall below 0x20.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = url.substr(0, colon);
  if (!IEquals(scheme, "http") && !IEquals(scheme, "https")) return false;
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    // Colons inside brackets belong to an IPv6 address: "[::1]:80" gives "[::1]". Without a
    // closing bracket the host becomes empty and the URL is refused.
    host = host.substr(0, host.find(']') == std::string_view::npos ? 0 : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return !host.empty();
}

Result<void> DefaultInteractor::OpenURL(std::string_view url) {
  if (!IsOpenableURL(url)) return Fail(fmt::format("{}: not an http or https URL", kOpener));
  // A string_view need not end in a null byte, and argv takes mutable pointers, hence the copy.
  std::string arg(url);
  char* argv[] = {const_cast<char*>(kOpener), arg.data(), nullptr};

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: a Ctrl-C meant for the waiting login does not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, kOpener, &fa, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp returns the error number itself, so the message uses rc and not errno.
  if (rc != 0) return Fail(fmt::format("exec: \"{}\": {}", kOpener, std::strerror(rc)));
  // Reaped in the background: the caller does not wait, and no zombie stays.
  std::thread([pid] {
    // pid is captured by value because OpenURL may have returned by now.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace cv::os
