#pragma once
// Label selectors as the API machinery reads them ("app=web,tier!=db",
// "env in (a,b)", "!legacy", "rank>3"), matched against an object's labels
// on the client: the objects of manifests that -l keeps.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl {

class LabelSelector {
 public:
  // The selector of `text`, or the parser's reason ("unable to parse
  // requirement: found '', expected: identifier", "found '=', expected: ','
  // or 'end of string'", ...). An empty text selects everything.
  static Result<LabelSelector> Parse(std::string_view text);
  bool Matches(const std::map<std::string, std::string>& labels) const;

  enum class Op { kEquals, kNotEquals, kIn, kNotIn, kExists, kDoesNotExist, kGreaterThan, kLessThan };
  struct Requirement {
    std::string key;
    Op op = Op::kExists;
    std::vector<std::string> values;  // sorted, each once
  };

 private:
  std::vector<Requirement> reqs_;
};

}  // namespace cv::kubectl
