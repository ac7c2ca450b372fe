/*
 * Runs selectors through LabelSelector::Parse from two tables. One pairs a selector with the
 * expected result of Matches on a fixed label map, the other pairs a malformed selector with its
 * full error text. Messages are compared for equality, so a change of wording, spacing or order of
 * checks in the parser shows up here. Each test walks its table in a loop with the selector as the
 * trace, so a new case is a new row.
 */
#include "platform/kubectl/labels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace cv::kubectl {
namespace {

TEST(LabelSelectorTest, ParseAndMatch) {
  // Some entries serve edge cases: `empty` has an empty value, `rank` an integer one, and the key
  // `in` is spelled like an operator.
  const std::map<std::string, std::string> labels = {
      {"app", "web"}, {"tier", "front"}, {"empty", ""}, {"rank", "7"}, {"in", "x"}};
  // Some rows are easy to misread. "missing!=x" and "missing notin (db)" match because an absent
  // label equals no value. "empty in (,x)" and "empty in ()" match because a gap or an empty list
  // counts as the empty value. "app>1" and "missing<1" do not match, since there is no integer on
  // the label side to compare.
  struct Case {
    const char* selector;
    bool matches;
  } cases[] = {
      {"", true},
      {"app=web", true},
      {"app==web", true},
      {"app=db", false},
      {"app!=db", true},
      {"app!=web", false},
      {"missing!=x", true},
      {"app=web,tier=front", true},
      {"app=web,tier=back", false},
      {"app in (db, web)", true},
      {"app in (db)", false},
      {"app notin (db)", true},
      {"missing notin (db)", true},
      {"app notin (web)", false},
      {"tier", true},
      {"missing", false},
      {"!missing", true},
      {"!app", false},
      {"empty=", true},
      {"empty in (,x)", true},
      {"empty in ()", true},
      {" app = web , !missing ", true},
      {"rank>6", true},
      {"rank>7", false},
      {"rank<8,rank>0", true},
      {"app>1", false},
      {"missing<1", false},
      {"in=x", true},
      {"app=in", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    auto s = LabelSelector::Parse(c.selector);
    // Ends the test at the first selector that does not parse, because the next line dereferences
    // the result.
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(s->Matches(labels), c.matches);
  }
}

// The parser's texts, as kubectl words them.
TEST(LabelSelectorTest, RefusalsReadAsKubectls) {
  // Two spaces stand before each "or", because the parser writes ", " after an example and " or "
  // before the next.
  const std::string value_rule =
      "a valid label must be an empty string or consist of alphanumeric characters, '-', '_' or '.', and must start "
      "and end with an alphanumeric character (e.g. 'MyValue',  or 'my_value',  or '12345', regex used for validation "
      "is '(([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9])?')";
  // Includes the "name part" prefix, so it serves both as the only error of "-a" and as the second
  // of the two errors of "x.com/".
  const std::string name_rule =
      "name part must consist of alphanumeric characters, '-', '_' or '.', and must start and end with an "
      "alphanumeric character (e.g. 'MyName',  or 'my.name',  or '123-abc', regex used for validation is "
      "'([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]')";
  // Messages without the "unable to parse requirement" prefix come from the loop over
  // requirements: in "a=b c" the first requirement is complete and the next token is wrong. The
  // 64-character rows lie one past the limit and use only letters, so the length error stands
  // alone. "a>b$" breaks both the integer and the character rule, which gives the bracketed pair.
  struct Bad {
    std::string selector;
    std::string message;
  } bad[] = {
      {"app in (x", "unable to parse requirement: found '', expected: ',' or ')'"},
      {"app in x", "unable to parse requirement: found 'x' expected: '('"},
      {"app in (=", "unable to parse requirement: found '=', expected: ',', ')' or identifier"},
      {"app in (b,=", "unable to parse requirement: found '=', expected: ',', or identifier"},
      {"=x", "found '=', expected: !, identifier, or 'end of string'"},
      {",", "found ',', expected: !, identifier, or 'end of string'"},
      {"a=b c", "found 'c', expected: ',' or 'end of string'"},
      {"a=b=c", "found '=', expected: ',' or 'end of string'"},
      {"app=web,", "found '', expected: identifier after ','"},
      {"a,,b", "found ',', expected: identifier after ','"},
      {"!", "unable to parse requirement: found '', expected: identifier"},
      {"!!a", "unable to parse requirement: found '!', expected: identifier"},
      {"a=!b", "unable to parse requirement: found '!', expected: identifier"},
      {"a b", "unable to parse requirement: found 'b', expected: in, notin, =, ==, !=, gt, lt"},
      {"a>b", "unable to parse requirement: values[0]: Invalid value: \"b\": for 'Gt', 'Lt' operators, the value must "
              "be an integer"},
      {"a>b$", "unable to parse requirement: [values[0]: Invalid value: \"b$\": for 'Gt', 'Lt' operators, the value "
               "must be an integer, values[0][a]: Invalid value: \"b$\": " + value_rule + "]"},
      {"app=WEB_", "unable to parse requirement: values[0][app]: Invalid value: \"WEB_\": " + value_rule},
      {"a=" + std::string(64, 'b'),
       "unable to parse requirement: values[0][a]: Invalid value: \"" + std::string(64, 'b') +
           "\": must be no more than 63 characters"},
      {"-a=b", "unable to parse requirement: <nil>: Invalid value: \"-a\": " + name_rule},
      {std::string(64, 'a'), "unable to parse requirement: <nil>: Invalid value: \"" + std::string(64, 'a') +
                                 "\": name part must be no more than 63 characters"},
      {"/a=1", "unable to parse requirement: <nil>: Invalid value: \"/a\": prefix part must be non-empty"},
      {"x.com/", "unable to parse requirement: <nil>: Invalid value: \"x.com/\": name part must be non-empty; " +
                     name_rule},
      {"A/b=c",
       "unable to parse requirement: <nil>: Invalid value: \"A/b\": prefix part a lowercase RFC 1123 subdomain must "
       "consist of lower case alphanumeric characters, '-' or '.', and must start and end with an alphanumeric "
       "character (e.g. 'example.com', regex used for validation is "
       "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')"},
      {"a/b/c=1",
       "unable to parse requirement: <nil>: Invalid value: \"a/b/c\": a qualified name must consist of alphanumeric "
       "characters, '-', '_' or '.', and must start and end with an alphanumeric character (e.g. 'MyName',  or "
       "'my.name',  or '123-abc', regex used for validation is '([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]') with an "
       "optional DNS subdomain prefix and '/' (e.g. 'example.com/MyName')"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.selector);
    auto s = LabelSelector::Parse(b.selector);
    // A selector that parses after all ends the test here, since error() has a meaning only for a
    // failed result.
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), b.message);
  }
}

}  // namespace
}  // namespace cv::kubectl
