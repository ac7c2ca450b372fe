/*
 * Runs JSONPath templates from text to output and compares the result, or the error text, with
 * fixed expectations. Most cases go through Eval, which parses and executes a template and reports
 * failure of either step the same way. Further tests cover the printer's error text, JSON output,
 * the pruning of list items, the relaxed expression syntax, malformed input, and deep nesting run
 * on a separate thread.
 */
#include "platform/kubectl/printers/jsonpath.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kubectl/printers/test_fixtures.h"

namespace cv::kubectl {
namespace {

// One row of the table; `error` decides whether `want` is matched against the output or the
// message.
struct Case {
  const char* tmpl;
  const char* want;  // output, or the start of the error
  bool error = false;
};

// Parse and execution failures both end up in `failed` and `err`. `failed` is set on every call,
// but `err` keeps its old text when the call succeeds.
std::string Eval(const std::string& tmpl, const nlohmann::json& data, bool allow_missing, bool* failed,
                std::string* err) {
  JSONPath p("out");
  p.AllowMissingKeys(allow_missing);
  if (auto r = p.Parse(tmpl); !r) {
    *failed = true;
    *err = r.error().message();
    return "";
  }
  std::ostringstream out;
  auto r = p.Execute(out, data);
  *failed = !r;
  if (!r) *err = r.error().message();
  // On a failed execution this is whatever had been written before the error.
  return out.str();
}

// Outputs as kubectl printed them for the deployment fixture.
TEST(JSONPathTest, MatchesKubectl) {
  // The slice rows run over two containers, nginx at 0 and busybox at 1. [-1] picks the last and
  // [:-1] leaves it out, [::2] visits index 0 alone, and [] acts as [0:1]. A {range} without {end}
  // still runs over its items, and text outside braces is copied as it stands.
  const Case cases[] = {
      {"{.metadata.name}", "web"},
      {"{.spec.template.spec.containers[*].name}", "nginx busybox"},
      {"{.spec.template.spec.containers[0]}",
       R"({"image":"nginx","name":"nginx","ports":[{"containerPort":80}],"resources":{}})"},
      {"{.spec.template.spec.containers[-1].name}", "busybox"},
      {"{.spec.template.spec.containers[0:1].image}", "nginx"},
      {"{.spec.template.spec.containers[1:].name}", "busybox"},
      {"{.spec.template.spec.containers[::2].name}", "nginx"},
      {"{.spec.template.spec.containers[:-1].name}", "nginx"},
      {"{.spec.template.spec.containers[0:0].name}", ""},
      {"{.spec.template.spec.containers[]}",
       R"({"image":"nginx","name":"nginx","ports":[{"containerPort":80}],"resources":{}})"},
      {"{..name}", "web nginx busybox"},
      {"{..containerPort}", "80"},
      {R"({.spec.template.spec.containers[?(@.name=="busybox")].image})", "busybox"},
      {R"({.spec.template.spec.containers[?(@.name!="busybox")].image})", "nginx"},
      {R"({.spec.template.spec.containers[?(@.name>"c")].name})", "nginx"},
      {"{.spec.template.spec.containers[?(@.ports)].name}", "nginx"},
      {R"({range .spec.template.spec.containers[*]}{.name}{"\t"}{.image}{"\n"}{end})",
       "nginx\tnginx\nbusybox\tbusybox\n"},
      {"{range .spec.template.spec.containers[*]}[{.name}]{end}{.kind}", "[nginx][busybox]Deployment"},
      {"{range .spec.template.spec.containers[*]}{.name}", "nginxbusybox"},
      {"{range .spec.template.spec.containers[*]}{.name}:{range .ports[*]}{.containerPort},{end};{end}|{.kind}",
       "nginx:80,;busybox:;|Deployment"},
      {R"({range .spec.template.spec.containers[*]}{.name}{range .nope[*]}X{end}{"\n"}{end})", "nginx\nbusybox\n"},
      {"{.metadata.creationTimestamp}", "null"},
      {"{.status}", "{}"},
      {"{.spec.replicas}", "3"},
      {"{.metadata.labels}", R"({"app":"web"})"},
      {"{.metadata.labels.*}", "web"},
      {"{.spec.template.spec.containers[*].ports[*]}", R"({"containerPort":80})"},
      {"{.nope}", ""},
      {"{.}", ""},
      {"{.metadata.name.x}", ""},
      {"{.foo.bar[*]}", ""},
      {"{.spec.x[?(@.a==\"b\")]}", ""},
      {"name: {.metadata.name} end", "name: web end"},
      {".metadata.name", ".metadata.name"},
      {"{.metadata['name']}", "web"},
      {"{.metadata.name}{.kind}", "webDeployment"},
      {"{$.kind}", "Deployment"},
      {"{@.kind}", "Deployment"},
      {"{true}", "true"},
      {"{3}", "3"},
      {R"({.kind} {"literal"} {'single'})", "Deployment literal single"},
      // errors
      {"{.spec.template.spec.containers[5].name}", "array index out of bounds: index 5, length 2", true},
      {"{.spec.template.spec.containers[2:1].name}", "array index out of bounds: index 2, length 2", true},
      {"{.kind[0]}", "string is not array or slice", true},
      {"{[]}", "map[string]interface {} is not array or slice", true},
      {"{end}", "not in range, nothing to end", true},
      {"{.kind}{end}", "not in range, nothing to end", true},
      {"{.metadata[?(@.a==\"b\")]}",
       "map[creationTimestamp:<nil> labels:map[app:web] name:web] is not array or slice and cannot be filtered",
       true},
      {"{.metadata.creationTimestamp[?(@.a==\"b\")]}", "<nil> is not array or slice and cannot be filtered", true},
      {"{.spec.template.spec.containers[?(@.resources==1)].name}", "invalid type for comparison", true},
      {"{.metadata.name", "unclosed action", true},
      {R"({.spec.template.spec.containers[?(@.name=="a" && @.image=="b")]})",
       "unrecognized character in action: U+0026 '&'", true},
      {R"({.spec.template.spec.containers[*]["name","image"]})", R"(invalid array index "name")", true},
      {R"({.a}{"\q"})", R"(unquote string "\q" error invalid syntax)", true},
  };
  // Shared by the whole table, since Eval takes it as const.
  auto data = testing::Deployment();
  for (const auto& c : cases) {
    bool failed = false;
    // Declared afresh for each row because Eval does not clear it on success.
    std::string err;
    // Missing keys are allowed here, which is why rows such as {.nope} expect empty output and no
    // error.
    std::string out = Eval(c.tmpl, data, true, &failed, &err);
    // Shows both the output and the error, so a row that fails or passes unexpectedly can be
    // diagnosed from the log.
    EXPECT_EQ(failed, c.error) << c.tmpl << " -> " << out << err;
    if (c.error) {
      // The message is compared in full, so rewording an error in the parser or the engine means
      // changing its row.
      EXPECT_EQ(err, c.want) << c.tmpl;
    } else {
      EXPECT_EQ(out, c.want) << c.tmpl;
    }
  }
}

// Objects from the server keep integers as integers, so numeric filters work.
TEST(JSONPathTest, NumericFiltersOnIntegers) {
  auto data = testing::Deployment();
  bool failed = false;
  std::string err;
  EXPECT_EQ(Eval("{.spec.template.spec.containers[?(@.ports[0].containerPort==80)].name}", data, true, &failed, &err),
            "nginx");
  // 80 is not >= 81, so the container is filtered out without an error.
  EXPECT_EQ(Eval("{.spec.template.spec.containers[?(@.ports[0].containerPort>=81)].name}", data, true, &failed, &err),
            "");
  // Covers the call just above; each Eval overwrites the flag.
  EXPECT_FALSE(failed) << err;
  // 80.5 is parsed as a float while the port is an integer, and comparing the two is an error, not
  // a conversion.
  EXPECT_EQ(Eval("{.spec.template.spec.containers[?(@.ports[0].containerPort<80.5)].name}", data, true, &failed, &err),
            "");
  EXPECT_TRUE(failed);
  EXPECT_EQ(err, "incompatible types for comparison");
}

TEST(JSONPathTest, MissingKeysFailUnlessAllowed) {
  auto data = testing::Deployment();
  bool failed = false;
  std::string err;
  Eval("{.metadata.nope}", data, false, &failed, &err);
  EXPECT_TRUE(failed);
  EXPECT_EQ(err, "nope is not found");
  // Inside a filter a missing key means no match, even when missing keys are not allowed: the
  // container without ports is skipped and the call succeeds.
  EXPECT_EQ(Eval("{.spec.template.spec.containers[?(@.ports)].name}", data, false, &failed, &err), "nginx");
  EXPECT_FALSE(failed);
}

TEST(JSONPathTest, JSONOutputPrintsEachActionAsAnArray) {
  JSONPath p;
  ASSERT_TRUE(p.Parse("{.metadata.name}{.spec.template.spec.containers[*].name}"));
  // Switched on after parsing: the setting affects execution.
  p.EnableJSONOutput(true);
  std::ostringstream out;
  ASSERT_TRUE(p.Execute(out, testing::Deployment()));
  // Two actions give two separate arrays, each followed by a newline, and a single result is still
  // wrapped in one.
  EXPECT_EQ(out.str(), "[\n    \"web\"\n]\n[\n    \"nginx\",\n    \"busybox\"\n]\n");
}

// The object has one item, so index 1 fails at execution and the printer wraps the engine's error
// with the template and a dump of the object in Go syntax.
TEST(JSONPathTest, PrinterErrorCarriesTemplateAndObject) {
  auto p = JSONPathPrinter::New("{.items[1]}");
  ASSERT_TRUE(p);
  std::ostringstream out;
  auto r = (*p)->PrintObj(nlohmann::json::parse(R"({"kind":"List","items":[{"a":1.5,"b":null,"c":"x\"y"}]})"), out);
  ASSERT_FALSE(r);
  // The dump lists "items" before "kind" although the input has them the other way round, as
  // nlohmann::json keeps object keys sorted. The null and the escaped quote pin down how such
  // values are shown.
  EXPECT_EQ(r.error().message(),
            "error executing jsonpath \"{.items[1]}\": Error executing template: array index out of bounds: index 1, "
            "length 1. Printing more information for debugging the template:\n"
            "\ttemplate was:\n\t\t{.items[1]}\n"
            "\tobject given to jsonpath engine was:\n"
            "\t\tmap[string]interface {}{\"items\":[]interface {}{map[string]interface {}{\"a\":1.5, "
            "\"b\":interface {}(nil), \"c\":\"x\\\"y\"}}, \"kind\":\"List\"}\n\n\n");
  // The debugging text travels in the error; the output stream must stay untouched.
  EXPECT_EQ(out.str(), "");
}

// Items pruned for a template print what the whole items print; templates
// that may read everything, or may fail (a failure prints the whole object),
// leave the items whole.
TEST(JSONPathTest, ItemPrunerKeepsWhatTheTemplateReads) {
  // The first item carries managedFields, which no pruning template below reads, so pruning has
  // something to remove. The second has a string for spec, so a path such as .spec.n meets a value
  // that is not an object.
  const nlohmann::json list = nlohmann::json::parse(R"({"apiVersion":"v1","kind":"List","metadata":{"resourceVersion":""},
      "items":[{"kind":"K","metadata":{"name":"a","labels":{"x":"1"},"managedFields":[{"m":1}]},"spec":{"n":[1,2],"s":"t"}},
               {"kind":"K","metadata":{"name":"b"},"spec":"flat","status":{"ok":true}}]})");
  // The rows that prune reach into items through [*] and then plain field names. Whole items,
  // indexes, filters, unions, recursive descent and nested ranges turn pruning off.
  const struct {
    const char* tmpl;
    bool prunes;
  } cases[] = {
      {"{.items[*].metadata.name}", true},
      {"{.kind} {.metadata.resourceVersion}: {.items[*].spec.n} {.items[*].spec}", true},
      {R"({range .items[*]}{.metadata.name}{"\t"}{.spec.s}{.status}{1}{"\n"}{end})", true},
      {"{.items[*].nope.deeper}", true},
      {"{.items[*]}", false},
      {"{.items}", false},
      {"{.items[0].metadata.name}", false},
      {"{.items[*].spec.n[0]}", false},
      {"{.items[*].metadata.labels[*]}", false},
      {"{..name}", false},
      {"{.items[?(@.kind==\"K\")].metadata.name}", false},
      {"{.items[*]['metadata','spec']}", false},
      {"{range .items[0:1]}{.metadata.name}{end}", false},
      {"{range .items[*]}{range .spec.n[*]}{@}{end}{end}", false},
      {"{}", false},
  };
  for (const auto& c : cases) {
    for (bool allow : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.tmpl << (allow ? " allowing" : " not allowing") << " missing keys");
      JSONPath p("out");
      p.AllowMissingKeys(allow);
      ASSERT_TRUE(p.Parse(c.tmpl));
      auto prune = p.ListItemPruner();
      // Without allowed missing keys a template may fail on an absent field, so no pruner is
      // expected for any row.
      EXPECT_EQ(prune != nullptr, c.prunes && allow);
      if (!prune) continue;
      // The pruner edits items in place, so it works on a copy and the whole list stays available
      // for comparison.
      nlohmann::json pruned = list;
      for (auto& item : pruned["items"]) prune(item);
      // Without this check a pruner that did nothing would pass the comparison of outputs.
      EXPECT_NE(pruned, list);
      std::ostringstream want, got;
      ASSERT_TRUE(p.Execute(want, list));
      ASSERT_TRUE(p.Execute(got, pruned));
      // The rule under test: removing what the template does not read must not change a byte of
      // the output.
      EXPECT_EQ(got.str(), want.str());
    }
  }
}

TEST(JSONPathTest, RelaxedExpressions) {
  // Braces and the leading dot may each be left out; the four spellings come to one form.
  for (const char* in : {"metadata.name", ".metadata.name", "{metadata.name}", "{.metadata.name}"}) {
    auto r = RelaxedJSONPathExpression(in);
    ASSERT_TRUE(r) << in;
    EXPECT_EQ(*r, "{.metadata.name}") << in;
  }
  // Two actions do not make a single expression, so this is refused.
  EXPECT_FALSE(RelaxedJSONPathExpression("{a}{b}"));
  // Empty input is accepted and stays empty, without braces being added.
  EXPECT_EQ(*RelaxedJSONPathExpression(""), "");
}

}  // namespace
}  // namespace cv::kubectl

namespace cv::kubectl {
namespace {

TEST(JSONPathTest, MalformedTemplatesFail) {
  // Some of these fail in the parser and others give a tree. The loop does not assert which; it
  // runs whatever parsed.
  for (const char* t : {"{", "{[", "{[1", "{[?(@.a", "{[?(@.a)", "{\"x", "{..}..}", "{....a}", "{[a]}", "{[1:2:3:4]}",
                        "{.a[?(@.b=)]}", "{#}", "{[-]}"}) {
    JSONPath p;
    auto r = p.Parse(t);
    if (r) {
      std::ostringstream out;
      (void)p.Execute(out, testing::Deployment());  // parses oddly but must not misbehave
    }
  }
  JSONPath p;
  // A slice has at most three parts, so the fourth leaves text over and the parse fails.
  EXPECT_FALSE(p.Parse("{.a[1:2:3:4]}"));
  EXPECT_FALSE(p.FindResults(nlohmann::json::object()));  // never parsed
}

}  // namespace
}  // namespace cv::kubectl

namespace cv::kubectl {
namespace {

// Repeat("ab", 3) gives "ababab".
std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Nesting, as kubectl parses and runs it for the object of `create
// configmap foo` (its parse errors without the leading "error parsing
// jsonpath <t>, "), on a thread of 8 MiB: filters and brackets do not
// nest; {range}s do, 100,000 deep in kubectl, which crashes on 300,000.
TEST(JSONPathTest, DeepNestingMatchesKubectl) {
  // A filter ends at the first ")" and a bracket at the first "]", so the nested ones are cut
  // short: 10,000 "[" lose the one that opened the array and the error shows 9,999. The union
  // splits at its first comma, so its first member "a" is the one reported. The last row goes one
  // past the limit of 200,000 ranges.
  auto data = nlohmann::json::parse(R"({"kind":"ConfigMap","metadata":{"creationTimestamp":null,"name":"foo"}})");
  const std::pair<std::string, std::string> cases[] = {
      {"{.items" + Repeat("[?(@.a", 1000) + "==1" + Repeat(")]", 1000) + "}", "unterminated filter"},
      {"{" + Repeat("[", 10000) + Repeat("]", 10000) + "}", "invalid array index " + Repeat("[", 9999)},
      {"{.metadata" + Repeat("[a,", 10000) + "b" + Repeat("]", 10000) + "}", "invalid array index a"},
      {"{" + Repeat("(", 100) + Repeat(")", 100) + "}", "unrecognized character in action: U+0028 '('"},
      {Repeat("{", 10000) + Repeat("}", 10000), "unrecognized character in action: U+007B '{'"},
      {"{" + Repeat("..a", 1000) + "}", ""},
      {"{.metadata" + Repeat(".a", 100000) + "}", ""},
      {Repeat("{range .metadata}", 30000) + "x" + Repeat("{end}", 30000), ""},
      {Repeat("{range .metadata}", 200001) + Repeat("{end}", 200001), "range nested deeper than 200000"},
  };
  std::vector<std::string> got;
  // The thread only collects results; they are compared after join, on the test's own thread.
  // Capturing by reference is sound because join comes before any of the locals is read.
  std::thread([&] {
    for (const auto& [tmpl, want] : cases) {
      bool failed = false;
      std::string err;
      std::string out = Eval(tmpl, data, true, &failed, &err);
      got.push_back(failed ? err : out);
    }
  }).join();
  // The label is cut to 60 characters, as the templates run to hundreds of thousands.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first.substr(0, 60);
}

// A 10,000-deep object (as deep as the readers let data nest) through
// recursive descent and printing, on a thread of 8 MiB.
TEST(JSONPathTest, DeepObject) {
  // Counts the "a" levels; the outer object holding "d" adds one more.
  const size_t n = 9998;
  auto data = nlohmann::json::parse(R"({"d":)" + Repeat(R"({"a":)", n) + "1" + Repeat("}", n) + "}");
  std::string whole, names;
  std::thread([&] {
    bool failed = false;
    std::string err;
    whole = Eval("{.d}", data, true, &failed, &err);
    names = Eval("{..nope}", data, true, &failed, &err);
  }).join();
  // {.d} selects the value inside the outer object, so the expected text has the "a" levels
  // without the "d" wrapper.
  EXPECT_EQ(whole, Repeat(R"({"a":)", n) + "1" + Repeat("}", n));
  // The descent has to visit every level to find that the name is nowhere, which exercises the
  // full depth.
  EXPECT_EQ(names, "");
}

}  // namespace
}  // namespace cv::kubectl
