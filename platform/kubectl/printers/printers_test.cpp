/*
 * Runs printers built by NewPrinter and NewGetPrinter on small JSON objects and compares the exact
 * text, or the exact error message, with what is expected. Most cases go through Output, which
 * makes the flags for one format, and PrintWith, which builds a new printer and returns what it
 * wrote. Cases about state kept between prints, such as YAML separators, streamed lists and
 * flushing, hold on to one printer instead. Server lists are first flattened by ExtractList and
 * wrapped again by NewList, so a printer sees a "List" whose items carry their own kind.
 */
#include "platform/kubectl/printers/printers.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kubectl/printers/jsonpath.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {
namespace {

using nlohmann::json;

// The server's list answer: items without kind, as typed lists come.
const char* kServerList =
    R"({"kind":"PulsarClusterList","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"resourceVersion":"6"},)"
    R"("items":[{"metadata":{"name":"c10","namespace":"default","labels":{"app":"web","tier":"a/b"},)"
    R"("managedFields":[{"manager":"m"}]},"spec":{"instanceName":"i-c10","broker":{"replicas":3}}},)"
    R"({"metadata":{"name":"c2","namespace":"default","labels":{}},"spec":{"instanceName":"i-c2","broker":{"replicas":2}}},)"
    R"({"metadata":{"name":"alpha","namespace":"other","labels":{"app":"db"}},"spec":{"instanceName":"i-alpha","broker":{"replicas":5}}}]})";

// What get prints for several objects: a v1 List of the flattened items.
json GetList() { return NewList(ExtractList(json::parse(kServerList))); }

// Builds a new printer on each call, so no count of earlier prints carries over from one call to
// the next. The checks are EXPECT, not ASSERT, because a function that returns a value cannot use
// ASSERT; a failed factory therefore gives "" and a failed print gives whatever was written before
// the failure.
std::string PrintWith(const PrintFlags& flags, const json& obj, bool get = true) {
  auto p = get ? NewGetPrinter(flags) : NewPrinter(flags);
  EXPECT_TRUE(p) << (p ? "" : p.error().message());
  if (!p) return "";
  std::ostringstream out;
  auto r = (*p)->PrintObj(obj, out);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return out.str();
}

// Leaves the other flags at their defaults, so managed fields are hidden and headers are shown
// unless the test changes the result.
PrintFlags Output(std::string format) {
  PrintFlags f;
  f.output_format = std::move(format);
  return f;
}

TEST(PrintersTest, JSONListAsKubectlPrintsIt) {
  // The item has neither kind nor apiVersion. ExtractList is expected to fill both in from the
  // list: "PulsarClusterList" gives "PulsarCluster", and the apiVersion is taken as it stands.
  json list = NewList(ExtractList(json::parse(
      R"({"kind":"PulsarClusterList","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"resourceVersion":"6"},
          "items":[{"metadata":{"name":"c2","labels":{},"managedFields":[{"manager":"x"}]},"spec":{"n":2,"s":"<&>"}}]})")));
  EXPECT_EQ(PrintWith(Output("json"), list),
            "{\n"
            "    \"apiVersion\": \"v1\",\n"
            "    \"items\": [\n"
            "        {\n"
            "            \"apiVersion\": \"cloud.corvane.io/v1alpha1\",\n"
            "            \"kind\": \"PulsarCluster\",\n"
            "            \"metadata\": {\n"
            "                \"labels\": {},\n"
            "                \"name\": \"c2\"\n"
            "            },\n"
            "            \"spec\": {\n"
            "                \"n\": 2,\n"
            "                \"s\": \"\\u003c\\u0026\\u003e\"\n"
            "            }\n"
            "        }\n"
            "    ],\n"
            "    \"kind\": \"List\",\n"
            "    \"metadata\": {\n"
            "        \"resourceVersion\": \"\"\n"
            "    }\n"
            "}\n");
  // The same list with show_managed_fields set must keep the field, which shows that the flag
  // causes the omission above and not the JSON printer itself.
  PrintFlags show = Output("json");
  show.show_managed_fields = true;
  EXPECT_NE(PrintWith(show, list).find("managedFields"), std::string::npos);
  // An object without a kind is refused with an error by the JSON printer instead of being
  // printed.
  auto p = NewPrinter(Output("json"));
  std::ostringstream out;
  EXPECT_FALSE((*p)->PrintObj(json::parse(R"({"metadata":{"name":"x"}})"), out));
}

TEST(PrintersTest, YAMLSeparatesLaterPrints) {
  // One printer has to serve both prints: the "---" depends on the count that YAMLPrinter keeps,
  // so a second printer would start again without a separator.
  auto p = NewPrinter(Output("yaml"));
  ASSERT_TRUE(p);
  std::ostringstream out;
  json obj = json::parse(R"({"apiVersion":"v1","kind":"K","metadata":{"name":"a","managedFields":[{}]}})");
  ASSERT_TRUE((*p)->PrintObj(obj, out));
  // An event counts as a print and so gets the "---" too. Unlike PrintObj just before it, the
  // event keeps managedFields, as the expected text shows.
  ASSERT_TRUE((*p)->PrintEvent("ADDED", obj, out));
  EXPECT_EQ(out.str(),
            "apiVersion: v1\nkind: K\nmetadata:\n  name: a\n"
            "---\nobject:\n  apiVersion: v1\n  kind: K\n  metadata:\n    managedFields:\n    - {}\n    name: a\n"
            "type: ADDED\n");
}

// `get pulsarclusters -o yaml` as kubectl printed the server's list answer.
TEST(PrintersTest, YAMLListAsKubectlPrintsIt) {
  json answer = json::parse(
      R"({"kind":"PulsarClusterList","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"resourceVersion":"6"},)"
      R"("items":[{"metadata":{"name":"c10","namespace":"default","uid":"c9efb1ea-1707-4302-82a9-d4ded60b936a",)"
      R"("generation":1,"creationTimestamp":"2026-12-10T08:01:21Z","labels":{"app":"web","tier":"a/b"},)"
      R"("resourceVersion":"3"},"spec":{"instanceName":"i-c10","broker":{"replicas":3}}},)"
      R"({"metadata":{"name":"c2","namespace":"default","uid":"2ebde0e7-2ddb-4c61-a1c5-aa43f21979cf","generation":1,)"
      R"("creationTimestamp":"2026-12-10T08:01:21Z","labels":{},"resourceVersion":"4"},)"
      R"("spec":{"instanceName":"i-c2","broker":{"replicas":2}}}]})");
  // Quotes mark the strings that YAML would otherwise read as another type: resourceVersion "3"
  // and the timestamp are quoted, while the number in generation is not. Sequence dashes stand at
  // the indentation of their key, and the list's own resourceVersion becomes "" although the
  // server sent "6".
  EXPECT_EQ(PrintWith(Output("yaml"), ObjectForPrinting(ExtractList(answer), false)),
            "apiVersion: v1\nitems:\n- apiVersion: cloud.corvane.io/v1alpha1\n  kind: PulsarCluster\n  metadata:\n"
            "    creationTimestamp: \"2026-12-10T08:01:21Z\"\n    generation: 1\n    labels:\n      app: web\n"
            "      tier: a/b\n    name: c10\n    namespace: default\n    resourceVersion: \"3\"\n"
            "    uid: c9efb1ea-1707-4302-82a9-d4ded60b936a\n  spec:\n    broker:\n      replicas: 3\n"
            "    instanceName: i-c10\n- apiVersion: cloud.corvane.io/v1alpha1\n  kind: PulsarCluster\n  metadata:\n"
            "    creationTimestamp: \"2026-12-10T08:01:21Z\"\n    generation: 1\n    labels: {}\n    name: c2\n"
            "    namespace: default\n    resourceVersion: \"4\"\n    uid: 2ebde0e7-2ddb-4c61-a1c5-aa43f21979cf\n"
            "  spec:\n    broker:\n      replicas: 2\n    instanceName: i-c2\nkind: List\nmetadata:\n"
            "  resourceVersion: \"\"\n");
}

TEST(PrintersTest, NamesAndOperations) {
  // Each name is the kind in lower case, then the group from the part of apiVersion before the
  // slash. A core apiVersion such as "v1" has no group, hence plain "namespace/n" below.
  EXPECT_EQ(PrintWith(Output("name"), GetList()),
            "pulsarcluster.cloud.corvane.io/c10\npulsarcluster.cloud.corvane.io/c2\n"
            "pulsarcluster.cloud.corvane.io/alpha\n");
  // With no output format the operation follows the name, as in "namespace/n created". Asking for
  // -o name explicitly drops it again, so that scripts get only the name.
  PrintFlags created;
  created.operation = "created";
  json ns = json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"n"}})");
  EXPECT_EQ(PrintWith(created, ns, false), "namespace/n created\n");
  created.output_format = "name";
  EXPECT_EQ(PrintWith(created, ns, false), "namespace/n\n");
  // A missing name is no error: "<unknown>" is printed in its place.
  EXPECT_EQ(PrintWith(Output("name"), json::parse(R"({"apiVersion":"v1","kind":"Namespace"})")),
            "namespace/<unknown>\n");
}

// Items that test the emitters' context: long and multi-line strings, nested
// sequences, empty containers, managed fields, an item without kind.
const char* kStreamItems[] = {
    R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"a","managedFields":[{"manager":"m"}]},)"
    R"("spec":{"note":"a long text that goes on and on past the eighty columns where the emitter folds plain scalars",)"
    R"("script":"line one\nline two\n","args":[["x","y"],[]],"empty":{}}})",
    R"({"apiVersion":"v1","kind":"Thing","metadata":{"name":"b"},"data":[{"k":"v"},{"k":"w: x"}]})",
    R"({"metadata":{"name":"c"}})",
};

// Streaming a list prints what printing the whole list does, for every
// format that streams, with 0 to 3 items and with a second print.
TEST(PrintersTest, StreamedListsPrintAsWholeLists) {
  for (const char* format : {"json", "yaml", "name"}) {
    // The bound is inclusive: n = 0 covers a list without items, whose head only End can write,
    // and n = 3 adds the last item, which has no kind.
    for (size_t n = 0; n <= std::size(kStreamItems); ++n) {
      SCOPED_TRACE(testing::Message() << format << " with " << n << " items");
      std::vector<json> items;
      for (size_t i = 0; i < n; ++i) items.push_back(json::parse(kStreamItems[i]));
      // Each way of printing gets its own printer, since YAMLPrinter counts its prints. Sharing
      // one would put a "---" before the second way's first list and make the texts differ.
      auto whole = NewGetPrinter(Output(format));
      auto streamed = NewGetPrinter(Output(format));
      ASSERT_TRUE(whole && streamed);
      std::ostringstream want, got;
      Result<void> want_r, got_r;
      // A default Result<void> is a success, so the first pass runs; a failed pass ends the loop.
      // The second pass covers what a printer writes between two lists.
      for (int pass = 0; pass < 2 && want_r; ++pass) {
        // Rebuilt for each pass because PrintOwned may take the list apart.
        json list = NewList(items, "");
        want_r = (*whole)->PrintOwned(list, want);
      }
      for (int pass = 0; pass < 2 && got_r; ++pass) {
        auto stream = (*streamed)->StreamList(got);
        ASSERT_NE(stream, nullptr);
        // Copied on purpose: Item may change or empty what it is given, and `items` is needed
        // again for the second pass.
        for (json item : items) {
          got_r = stream->Item(item);
          if (!got_r) break;
        }
        // End closes the list, so it is called only when every item has gone through.
        if (got_r) got_r = stream->End();
      }
      EXPECT_EQ(got.str(), want.str());
      // Failure has to match too: same text written up to that point, same outcome and same
      // message.
      EXPECT_EQ(got_r.has_value(), want_r.has_value());
      if (!got_r && !want_r) {
        EXPECT_EQ(got_r.error().message(), want_r.error().message());
      }
    }
  }
  // These formats have no stream and must say so with nullptr, which tells the caller to collect
  // the whole list and print it at once.
  for (const char* format : {"jsonpath={.items[*].metadata.name}", "go-template={{.kind}}", "custom-columns=N:.kind"}) {
    auto p = NewGetPrinter(Output(format));
    ASSERT_TRUE(p) << format;
    std::ostringstream out;
    EXPECT_EQ((*p)->StreamList(out), nullptr) << format;
  }
}

TEST(PrintersTest, WatchEventsInJSON) {
  auto p = NewGetPrinter(Output("json"));
  ASSERT_TRUE(p);
  std::ostringstream out;
  // The object's keys are sorted, so apiVersion moves ahead of kind, but the envelope is not:
  // "type" stands before "object", unlike in the YAML event, where "object" comes first.
  ASSERT_TRUE((*p)->PrintEvent("ADDED", json::parse(R"({"kind":"K","apiVersion":"v1","metadata":{"name":"a"}})"), out));
  EXPECT_EQ(out.str(), R"({"type":"ADDED","object":{"apiVersion":"v1","kind":"K","metadata":{"name":"a"}}})"
                       "\n");
}

// Texts as kubectl printed them for the same clusters.
TEST(PrintersTest, CustomColumnsAndSortingMatchKubectl) {
  PrintFlags f = Output("custom-columns=N:.metadata.name,R:.spec.broker.replicas,L:.metadata.labels,X:.nope");
  f.sort_by = ".spec.broker.replicas";
  EXPECT_EQ(PrintWith(f, GetList()),
            "N       R     L                       X\n"
            "c2      2     map[]                   <none>\n"
            "c10     3     map[app:web tier:a/b]   <none>\n"
            "alpha   5     map[app:db]             <none>\n");
  // These strings compare byte by byte, so "i-c10" comes before "i-c2" because '1' is less than
  // '2'; digits inside a string are not read as numbers.
  f = Output("custom-columns=N:.metadata.name,I:.spec.instanceName");
  f.sort_by = ".spec.instanceName";
  EXPECT_EQ(PrintWith(f, GetList()), "N       I\nalpha   i-alpha\nc10     i-c10\nc2      i-c2\n");
  // Sorting works in front of a format other than columns too. c2 has no app label and comes
  // first, then "db" and then "web".
  f = Output("name");
  f.sort_by = ".metadata.labels.app";
  EXPECT_EQ(PrintWith(f, GetList()),
            "pulsarcluster.cloud.corvane.io/c2\npulsarcluster.cloud.corvane.io/alpha\n"
            "pulsarcluster.cloud.corvane.io/c10\n");
  f = Output("custom-columns=A:.spec.broker.replicas,B:{.spec.x[*]}");
  f.no_headers = true;
  EXPECT_EQ(PrintWith(f, GetList()), "3     <none>\n2     <none>\n5     <none>\n");
}

// Text the server chose in custom columns, as kubectl printed it: ESC and CR
// of every value escaped ("^[", "\r"), other controls kept, the headers the
// user wrote as they are; sorted, from a columns file and in watch events
// alike. JSONPath and templates print the values raw, as asked for.
TEST(PrintersTest, CustomColumnsEscapeServerTextAsKubectl) {
  using namespace std::string_literals;
  const json esc = json::parse(
      R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"esc",)json"
      R"json("namespace":"default","labels":{"k\u001b[1m":"v\u001b]0;title\u0007"}},"spec":{"title":"\u001b]0;pwned\u0007",)json"
      R"json("cr":"safe\rEVIL","bell":"\u0007\b\u007f\u009b31m\u0000","k\u001bey":{"n\r":"\u001b"},)json"
      R"json("list":["\u001b[31mred","\r"],"vt":"a\u000bb\fc\td"}})json");
  const json h1 = json::parse(R"({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"h1"}})");
  // The literal is split after \x1b because a hex escape takes as many hex digits as follow, and
  // the 'e' of "ey" would be read as one of them.
  PrintFlags all = Output(
      "custom-columns=N\x1b:.metadata.name,L:.metadata.labels,T:.spec.title,C:.spec.cr,B:.spec.bell,K:.spec.k\x1b"
      "ey,LS:.spec.list[*],V:.spec.vt,M:.spec.missing");
  // The s suffix keeps the text whole past the NUL in the bell column, where a plain literal would
  // end. Controls that are kept still act on the layout: vertical tab and tab end a cell and form
  // feed ends the line, so the V value spreads over two lines as "a     b" and "c     d". A [*]
  // path joins its results with commas.
  EXPECT_EQ(PrintWith(all, esc),
            "N\x1b    L                          T             C            B          K             LS             V     M\n"
            "esc   map[k^[[1m:v^[]0;title\x07]   ^[]0;pwned\x07   safe\\rEVIL   \x07\x08\x7f\xc2\x9b" "31m\x00   map[n\\r:^[]   "
            "^[[31mred,\\r   a     b\nc     d                          <none>\n"s);
  // Escaping must also hold behind the SortingPrinter; h1 has no title and therefore comes first.
  PrintFlags sorted = Output("custom-columns=N:.metadata.name,T:.spec.title");
  sorted.sort_by = ".spec.title";
  EXPECT_EQ(PrintWith(sorted, NewList({esc, h1})), "N     T\nh1    <none>\nesc   ^[]0;pwned\x07\n");

  // A path to the list itself prints it as one value in brackets, separated by spaces, where [*]
  // above gave commas. The ESC in the header is kept and counts as one character of width: "NAME",
  // ESC and "[2J" make 8, plus 3 gives 11.
  auto file = CustomColumnsPrinter::FromTemplate("NAME\x1b[2J  TITLE  LIST\n.metadata.name .spec.title .spec.list\n");
  ASSERT_TRUE(file);
  std::ostringstream out;
  ASSERT_TRUE((*file)->PrintObj(NewList({esc, h1}), out));
  EXPECT_EQ(out.str(), "NAME\x1b[2J   TITLE         LIST\nesc        ^[]0;pwned\x07   [^[[31mred \\r]\nh1         <none>        <none>\n");

  // Columns of a watch event are looked up in an object holding "type" and "object", so paths to
  // the resource start with .object.
  auto watch = NewGetPrinter(Output("custom-columns=T:.type,N:.object.metadata.name,X:.object.spec.title,L:.object.metadata.labels"));
  ASSERT_TRUE(watch);
  out.str("");
  ASSERT_TRUE((*watch)->PrintEvent("ADDED", esc, out));
  EXPECT_EQ(out.str(), "T       N     X             L\nADDED   esc   ^[]0;pwned\x07   map[k^[[1m:v^[]0;title\x07]\n");

  EXPECT_EQ(PrintWith(Output("jsonpath={.spec.title}{.spec.cr}{.metadata.labels}"), esc),
            "\x1b]0;pwned\x07safe\rEVIL{\"k\\u001b[1m\":\"v\\u001b]0;title\\u0007\"}");
  EXPECT_EQ(PrintWith(Output("go-template={{.spec.title}}{{.spec.cr}}{{.metadata.labels}}"), esc),
            "\x1b]0;pwned\x07safe\rEVILmap[k\x1b[1m:v\x1b]0;title\x07]");
}

// An object 10,000 deep (as deep as the readers let data nest) through
// custom columns, --sort-by and the JSONPath and template printers, on a
// thread of 8 MiB.
TEST(PrintersTest, DeepObjects) {
  // The list, its items array, the item and its spec add four levels, so the whole is 9,994 deep
  // and stays just under 10,000.
  const size_t n = 9990;
  std::string deep = R"({"metadata":{"name":"deep"},"spec":{"d":)";
  for (size_t i = 0; i < n; ++i) deep += R"({"a":)";
  // The n braces close the nested maps and the last two close spec and the object.
  deep += "1" + std::string(n, '}') + "}}";
  std::string map;
  for (size_t i = 0; i < n; ++i) map += "map[a:";
  map += "1" + std::string(n, ']');
  json list = NewList({json::parse(deep), json::parse(R"({"metadata":{"name":"b"},"spec":{"d":0}})")});
  std::vector<std::pair<PrintFlags, std::string>> cases;
  cases.emplace_back(Output("custom-columns=N:.metadata.name,D:.spec.d"), "");
  cases.back().first.sort_by = ".metadata.name";
  cases.back().second = "N      D\nb      0\ndeep   " + map + "\n";
  cases.emplace_back(Output("custom-columns=N:.metadata.name"), "N\nb\ndeep\n");
  // Only the deep object has a value at this path, and it is a map. The other counts as missing
  // and goes first, so the sort succeeds, although maps in all objects are an error in SortErrors.
  cases.back().first.sort_by = ".spec.d.a.a";
  // The path to a missing key inside the deep object prints nothing, so only the name of the
  // second item remains.
  cases.emplace_back(Output("jsonpath={.items[0].spec.d.a.a.b}{.items[1].metadata.name}"), "b");
  // Each spec has one key, so the two lengths print as "1" and "1" with nothing between them.
  cases.emplace_back(Output("go-template={{range .items}}{{len .spec}}{{end}}"), "11");
  std::vector<std::string> got;
  std::thread([&] {
    for (const auto& [flags, want] : cases) {
      auto p = NewGetPrinter(flags);
      std::ostringstream out;
      auto r = (*p)->PrintObj(list, out);
      // A failed print stores its message in place of the text, so the comparison after the join
      // shows the reason.
      got.push_back(r ? out.str() : r.error().message());
    }
  }).join();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].second) << cases[i].first.output_format;
}

TEST(PrintersTest, SortErrors) {
  std::vector<json> objs = ExtractList(json::parse(kServerList));
  // A field missing from some objects sorts them first, but a field found in none of them is an
  // error, which catches a mistyped path.
  auto r = SortObjects(objs, ".nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), R"(couldn't find any field with path "{.nope}" in the list of objects)");
  r = SortObjects(objs, ".metadata.labels");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "Field {.metadata.labels} in *unstructured.Unstructured is an unsortable type: interface, err: "
            "unsortable type: map[string]interface {}");
  // Compared as quantities, 2 < 512Mi < 1Gi, with the object that has no value first. A comparison
  // of bytes would put "1Gi" ahead of "2". The path "v" is accepted without dot or braces.
  std::vector<json> q = {json::parse(R"({"v":"1Gi"})"), json::parse(R"({"v":"512Mi"})"), json::parse(R"({})"),
                         json::parse(R"({"v":"2"})")};
  ASSERT_TRUE(SortObjects(q, "v"));
  EXPECT_EQ(json(q).dump(), R"([{},{"v":"2"},{"v":"512Mi"},{"v":"1Gi"}])");
}

TEST(PrintersTest, SortsTableRowsByTheirObjects) {
  json table = json::parse(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1",
      "columnDefinitions":[{"name":"Name","type":"string","format":"name"}],
      "rows":[{"cells":["b"],"object":{"metadata":{"name":"b"}}},{"cells":["a"],"object":{"metadata":{"name":"a"}}}]})");
  // An empty output format selects the table, and the sort reads each row's object, not its cells.
  // The rows must move together with their cells: b, a becomes a, b.
  PrintFlags f;
  f.sort_by = "{.metadata.name}";
  EXPECT_EQ(PrintWith(f, table), "NAME\na\nb\n");
}

TEST(PrintersTest, CustomColumnsSpecsAndFiles) {
  auto bad = CustomColumnsPrinter::FromSpec("NAME", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unexpected custom-columns spec: NAME, expected <header>:<json-path-expr>");
  auto t = CustomColumnsPrinter::FromTemplate("NAME   KIND\n{.metadata.name} kind\n");
  ASSERT_TRUE(t);
  // A field spec is stored in its full form: "kind", without dot or braces, becomes "{.kind}".
  EXPECT_EQ((*t)->columns()[1].field_spec, "{.kind}");
  auto mismatch = CustomColumnsPrinter::FromTemplate("NAME KIND X\n.metadata.name kind\n");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "number of headers (3) and field specifications (2) don't match");
  std::ostringstream out;
  ASSERT_TRUE((*t)->PrintEvent("ADDED", json::parse(R"({"kind":"K","metadata":{"name":"a"}})"), out));
  EXPECT_EQ(out.str(), "NAME     KIND\n<none>   <none>\n");
}

TEST(PrintersTest, FormatSelectionAndErrors) {
  struct Case {
    PrintFlags flags;
    bool get;
    const char* err;  // nullptr: a printer is made
  };
  auto flags = [](std::string o, std::string tmpl = "") {
    PrintFlags f;
    f.output_format = std::move(o);
    f.template_argument = std::move(tmpl);
    return f;
  };
  // The allowed formats depend on the factory: custom-columns is unknown to NewPrinter but
  // accepted by NewGetPrinter, whose error list also names wide. Upper-case "JSON" is accepted,
  // and a template given with no format is enough to choose a printer.
  const Case cases[] = {
      {flags("foo"), false,
       "unable to match a printer suitable for the output format \"foo\", allowed formats are: "
       "go-template,go-template-file,json,jsonpath,jsonpath-as-json,jsonpath-file,name,template,templatefile,yaml"},
      {flags("custom-columns=A:.a"), false,
       "unable to match a printer suitable for the output format \"custom-columns=A:.a\", allowed formats are: "
       "go-template,go-template-file,json,jsonpath,jsonpath-as-json,jsonpath-file,name,template,templatefile,yaml"},
      {flags("foo"), true,
       "unable to match a printer suitable for the output format \"foo\", allowed formats are: "
       "custom-columns,custom-columns-file,go-template,go-template-file,json,jsonpath,jsonpath-as-json,"
       "jsonpath-file,name,template,templatefile,wide,yaml"},
      {flags("jsonpath="), false, "template format specified but no template given"},
      {flags("go-template="), true, "template format specified but no template given"},
      {flags("custom-columns="), true, "custom-columns format specified but no custom columns given"},
      {flags("jsonpath={.a"), true, "error parsing jsonpath {.a, unclosed action\n"},
      {flags("go-template={{foo}}"), true,
       "error parsing template {{foo}}, template: output:1: function \"foo\" not defined\n"},
      {flags("jsonpath-file=/nonexistent/x"), true,
       "error reading --template /nonexistent/x, open /nonexistent/x: no such file or directory\n"},
      {flags("", "{{.kind}}"), true, nullptr},
      {flags("JSON"), false, nullptr},
      {flags("wide"), true, nullptr},
      {flags(""), true, nullptr},
      {flags("custom-columns=A:.a"), true, nullptr},
  };
  for (const auto& c : cases) {
    auto p = c.get ? NewGetPrinter(c.flags) : NewPrinter(c.flags);
    if (c.err == nullptr) {
      EXPECT_TRUE(p) << c.flags.output_format << ": " << (p ? "" : p.error().message());
    } else {
      ASSERT_FALSE(p) << c.flags.output_format;
      EXPECT_EQ(p.error().message(), c.err);
      // Only an unknown format counts as having no compatible printer. A known format with a bad
      // or missing argument, such as "jsonpath=", is a different error, so a caller can tell the
      // two apart.
      EXPECT_EQ(IsNoCompatiblePrinterError(p.error()), std::string_view(c.err).starts_with("unable to match"));
    }
  }
  EXPECT_EQ(PrintWith(flags("", "{{.kind}}"), json::parse(R"({"kind":"K"})")), "K");
}

TEST(PrintersTest, TemplateFiles) {
  std::string dir = ::testing::TempDir();
  std::string path = dir + "/cv_kubectl_tmpl.txt";
  {
    // The inner scope closes the stream, so the text is on disk before the printer opens the file.
    std::ofstream f(path);
    f << "{.kind}/{.metadata.name}";
  }
  EXPECT_EQ(PrintWith(Output("jsonpath-file=" + path), json::parse(R"({"kind":"K","metadata":{"name":"a"}})")),
            "K/a");
  {
    // Opening the file again truncates it, so nothing of the JSONPath text is left in front of the
    // columns.
    std::ofstream f(path);
    f << "NAME\n.metadata.name\n";
  }
  EXPECT_EQ(PrintWith(Output("custom-columns-file=" + path), json::parse(R"({"kind":"K","metadata":{"name":"a"}})")),
            "NAME\na\n");

  // Read to a byte past 16 MiB at most; a directory as kubectl reads it.
  std::filesystem::resize_file(path, (size_t{16} << 20) + 1);
  // `big` is the same file as `path`, now 16,777,217 bytes, one more than the limit.
  const std::string big = path, dir_path = dir + "/cv_kubectl_tmpl.d";
  std::filesystem::create_directories(dir_path);
  // A directory gives two different results: the template reader reports the failed read, while
  // the columns reader goes on as if the file were empty and finds the header line missing.
  struct Case {
    std::string output, err;
  } cases[] = {
      {"go-template-file=" + big, "error reading --template " + big + ", read " + big + ": file too large\n"},
      {"jsonpath-file=" + big, "error reading --template " + big + ", read " + big + ": file too large\n"},
      {"custom-columns-file=" + big, "error reading template " + big + ", read " + big + ": file too large\n"},
      {"go-template-file=" + dir_path, "error reading --template " + dir_path + ", read " + dir_path + ": is a directory\n"},
      {"custom-columns-file=" + dir_path,
       "invalid template, missing header line. Expected format is one line of space separated headers, one line of "
       "space separated column specs."},
      {"custom-columns-file=/nonexistent/x",
       "error reading template /nonexistent/x, open /nonexistent/x: no such file or directory\n"},
  };
  for (const auto& c : cases) {
    auto p = NewGetPrinter(Output(c.output));
    ASSERT_FALSE(p) << c.output;
    EXPECT_EQ(p.error().message(), c.err);
  }
  std::remove(path.c_str());
  std::filesystem::remove(dir_path);
}


// A stream that tells what of its text has been handed on (flushed).
class HandedOn : public std::ostream {
 public:
  // The base is constructed before buf_, so the buffer does not exist yet at this point; ostream
  // only stores the pointer here and does not use it.
  HandedOn() : std::ostream(&buf_) {}
  std::string Written() const { return buf_.str(); }
  const std::string& Flushed() const { return buf_.flushed; }

 private:
  // std::ostream::flush calls sync on the buffer, which for a plain stringbuf does nothing. Taking
  // a copy of the text there makes Flushed lag behind Written until the next flush.
  struct Buf : std::stringbuf {
    std::string flushed;
    int sync() override {
      flushed = str();
      return 0;
    }
  } buf_;
};

// An action verb's printer hands each object on as soon as it has written
// it, in every format, failures too: nothing of it waits in a buffer.
TEST(PrintersTest, ActionPrintersHandEachObjectOn) {
  const json a = json::parse(R"({"apiVersion":"g/v1","kind":"K","metadata":{"name":"a"}})");
  const json b = json::parse(R"({"apiVersion":"g/v1","kind":"K","metadata":{"name":"b"}})");
  // The empty format stands for the usual "kind.group/name created" line, which is the case that
  // uses the operation set below.
  for (const std::string format : {"", "name", "json", "yaml", "jsonpath={.metadata.name}",
                                   "go-template={{.metadata.name}}"}) {
    SCOPED_TRACE(format);
    PrintFlags flags = Output(format);
    flags.operation = "created";
    auto p = NewPrinter(flags);
    ASSERT_TRUE(p);
    HandedOn out;
    ASSERT_TRUE((*p)->PrintObj(a, out));
    // Without this check, a printer that wrote nothing would pass the next line, as both texts
    // would be empty.
    EXPECT_NE(out.Written().find('a'), std::string::npos);
    EXPECT_EQ(out.Flushed(), out.Written());
    // PrintOwned may change its argument, and b is const and used again for the next format.
    json owned = b;
    ASSERT_TRUE((*p)->PrintOwned(owned, out));
    EXPECT_NE(out.Written().find('b'), std::string::npos);
    EXPECT_EQ(out.Flushed(), out.Written());
    ASSERT_TRUE((*p)->PrintEvent("ADDED", a, out));
    EXPECT_EQ(out.Flushed(), out.Written());
  }
  auto p = NewPrinter(Output("name"));
  HandedOn out;
  // The object has no kind, so the print fails without writing anything. The text already waiting
  // in the stream must still be flushed, which shows that the flush does not depend on success.
  out << "before ";
  EXPECT_FALSE((*p)->PrintObj(json::parse(R"({"metadata":{"name":"x"}})"), out));
  EXPECT_EQ(out.Flushed(), "before ");
  HandedOn line;
  WriteReport(line, "k \"a\" deleted\n");
  EXPECT_EQ(line.Flushed(), "k \"a\" deleted\n");
}

}  // namespace
}  // namespace cv::kubectl
