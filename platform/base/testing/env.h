#pragma once
// Tests only: environment variables set or unset for a scope.

#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cv::testing {

// Sets each variable to its value, or unsets it where it has none, until the
// end of the scope; then puts back what was there before.
class ScopedEnv {
 public:
  using Var = std::pair<std::string, std::optional<std::string>>;
  using Vars = std::vector<Var>;

  ScopedEnv(std::initializer_list<Var> vars) : ScopedEnv(Vars(vars)) {}
  explicit ScopedEnv(const Vars& vars) {
    for (const auto& [name, value] : vars) {
      const char* old = getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ~ScopedEnv() {
    // Backwards, so that a name given twice gets its first value back.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Vars saved_;
};

}  // namespace cv::testing
