#pragma once
// Tests only: a C locale whose decimal point is a comma (de_DE's numbers), to
// show that formatting and reading numbers does not go through the C locale.

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace cv::testing {

// LC_NUMERIC of de_DE.UTF-8 over the C locale: the installed one, else one
// that localedef makes once into a temporary directory; nullptr when neither
// can be had (no locale sources on the machine).
inline locale_t DecimalCommaLocale() {
  static locale_t loc = [] {
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    if (c == nullptr) return c;
    if (locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", c)) return l;
    std::string dir = ::testing::TempDir() + "cv-locale-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return locale_t{};
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return locale_t{};
    // newlocale reads LOCPATH each time it loads a locale.
    const char* old = getenv("LOCPATH");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("LOCPATH", dir.c_str(), 1);
    locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", c);
    if (saved) {
      setenv("LOCPATH", saved->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    return l;
  }();
  return loc;
}

// The calling thread uses DecimalCommaLocale() while this lives; a test
// without it is skipped.
class DecimalCommaScope {
 public:
  DecimalCommaScope() : old_(DecimalCommaLocale() ? uselocale(DecimalCommaLocale()) : locale_t{}) {}
  ~DecimalCommaScope() {
    if (old_ != locale_t{}) uselocale(old_);
  }
  DecimalCommaScope(const DecimalCommaScope&) = delete;
  DecimalCommaScope& operator=(const DecimalCommaScope&) = delete;
  bool active() const { return old_ != locale_t{}; }

 private:
  locale_t old_;
};

}  // namespace cv::testing
