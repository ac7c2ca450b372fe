/*
 * Checks which URLs the interactor accepts and how an accepted one reaches the opener program. The
 * accept rule is tested as a table; the launch is tested by putting a script named xdg-open first
 * on PATH and reading back what it logged. The tests that change PATH restore it before they
 * assert, because the environment belongs to the whole process and a failed ASSERT leaves the test
 * at once.
 */
#include "pkg/os/os_interactor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace cv::os {
namespace {

TEST(OpenURL, OnlyAbsoluteHTTPURLs) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://issuer.example/activate?user_code=AB-CD&x=1", true},
      {"HTTP://127.0.0.1:8080/a b", true},
      {"https://[::1]:9/x", true},
      {"https://user@host/", true},
      {"", false},
      {"file:///etc/passwd", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"https:///path", false},
      {"https://host/\x1b[2J", false},
      {"https://host/a\nb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOpenableURL(c.url), c.ok) << c.url;
  DefaultInteractor d;
  EXPECT_FALSE(d.OpenURL("file:///etc/passwd"));
}

// A stand-in opener on PATH receives the URL as one argument, shell characters included.
TEST(OpenURL, PassesTheURLWholeWithoutAShell) {
  char tmpl[] = "/tmp/cv-open-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, log = dir + "/log";
  {
    std::ofstream s(dir + "/xdg-open");
    // The script logs its argument count and its first argument, so a URL that arrives whole gives
    // "1|" followed by the URL.
    s << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log << "'\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0755);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", (dir + ":" + saved).c_str(), 1);
  const std::string url = "https://h/x?a=1&b='$(touch " + dir + "/pwned)'|c^d \"e\"";
  DefaultInteractor d;
  auto r = d.OpenURL(url);
  setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(r) << r.error().message();
  std::string got;
  // OpenURL may return before the script has written its line, so the log is polled up to 500
  // times at 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream in(log);
    std::getline(in, got);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(got, "1|" + url);
  // This file would appear if a shell had run the $(touch ...) part of the URL.
  EXPECT_NE(access((dir + "/pwned").c_str(), F_OK), 0);
  std::system(("rm -rf " + dir).c_str());
}

TEST(OpenURL, MissingOpenerIsAFailure) {
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  DefaultInteractor d;
  auto r = d.OpenURL("https://h/");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace cv::os
