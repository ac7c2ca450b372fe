/*
 * Pins the shared readers of the common API package with plain local records, which works because
 * the matching and condition templates need only the named text fields. The tests cover taint
 * toleration, condition lookup and the parsing of the two Istio annotations.
 */
#include <gtest/gtest.h>

#include "pkg/apis/common/common.h"
#include "pkg/apis/common/toleration.h"

namespace cv::apis::common {
namespace {

// Any group's records with these fields get the same rule.
struct Tol {
  std::string Key, Operator, Value, Effect;
};
struct Taint {
  std::string Key, Value, Effect;
};

// An empty key matches any taint key only with Exists; with Equal or no operator it must equal the
// taint's key, so it then fits only a taint without a key. An unlisted operator such as "Odd"
// skips the value check, but not the key or effect check.
TEST(Tolerates, MatchingRule) {
  struct Case {
    Tol tol;
    Taint taint;
    bool want;
  };
  const Case cases[] = {
      {{"", "Exists", "", ""}, {"a", "v", "NoSchedule"}, true},
      {{"", "Exists", "", ""}, {"", "", ""}, true},
      {{"", "Equal", "", ""}, {"a", "", ""}, false},
      {{"", "", "", ""}, {"a", "", ""}, false},
      {{"", "", "", ""}, {"", "", "NoExecute"}, true},
      {{"a", "Equal", "", ""}, {"a", "", "NoExecute"}, true},
      {{"a", "Equal", "", ""}, {"a", "v", "NoExecute"}, false},
      {{"a", "", "v", ""}, {"a", "v", "X"}, true},
      {{"a", "Odd", "", ""}, {"a", "anything", "E"}, true},
      {{"a", "Odd", "", ""}, {"b", "anything", "E"}, false},
      {{"", "Exists", "", "E1"}, {"a", "", "E2"}, false},
      {{"", "Exists", "", "E1"}, {"a", "", "E1"}, true},
      {{"A", "Exists", "", ""}, {"a", "", ""}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tolerates(c.tol, c.taint), c.want)
        << "key=" << c.tol.Key << " op=" << c.tol.Operator << " value=" << c.tol.Value
        << " effect=" << c.tol.Effect << " vs taint " << c.taint.Key << "/" << c.taint.Value << "/"
        << c.taint.Effect;
  }
}

struct Cond {
  std::string Type, Status;
};

// Ready "False" before Ready "True" gives false, as the search stops at the first match; type and
// status are compared with case.
TEST(IsTrueFor, FirstMatchingConditionDecides) {
  using L = std::vector<Cond>;
  EXPECT_FALSE(IsTrueFor(L{{"Ready", "False"}, {"Ready", "True"}}, "Ready"));
  EXPECT_TRUE(IsTrueFor(L{{"Other", "False"}, {"Ready", "True"}}, "Ready"));
  EXPECT_FALSE(IsTrueFor(L{}, "Ready"));
  EXPECT_FALSE(IsTrueFor(L{{"ready", "True"}}, "Ready"));
  EXPECT_FALSE(IsTrueFor(L{{"Ready", "true"}}, "Ready"));
  EXPECT_FALSE(IsTrueFor(record::List<Cond>(), "Ready"));
}

TEST(IsIstioEnabled, PlatformBooleanText) {
  struct Case {
    const char* value;
    bool want;
  };
  // Only certain whole spellings count as true: "True" and "TRUE" pass, while "tRUE" and " true"
  // with its leading space do not.
  const Case cases[] = {{"T", true},  {"1", true},   {"true", true},   {"TRUE", true}, {"True", true},
                        {"yes", false}, {"", false}, {" true", false}, {"tRUE", false}, {"0", false}};
  for (const auto& c : cases) {
    meta::ObjectMeta m;
    m.Annotations = {{std::string(kAnnotationIstioEnabled), c.value}, {std::string(kAnnotationIstioMigrated), c.value}};
    EXPECT_EQ(IsIstioEnabled(m), c.want) << c.value;
    EXPECT_EQ(IsIstioMigrated(m), c.want) << c.value;
  }
  meta::ObjectMeta none;
  EXPECT_FALSE(IsIstioEnabled(none));
  meta::ObjectMeta other;
  // A true value under an unrelated key must not count.
  other.Annotations = {{"x", "true"}};
  EXPECT_FALSE(IsIstioMigrated(other));
}

}  // namespace
}  // namespace cv::apis::common
