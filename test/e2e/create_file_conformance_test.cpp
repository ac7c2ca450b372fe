// cvctl create -f side by side with kubectl against the sandbox, each program
// in a namespace of its own.

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

using nlohmann::json;

// Runs the same create command lines through kubectl and cvctl and compares what they print, how
// they exit and what they store. A test writes its manifests into a temporary directory, runs both
// programs through helpers such as Same and SameSteps, and then often reads the sandbox's request
// log to see what was really sent. Where cvctl differs on purpose, the test runs the programs one
// by one and spells out the difference. Objects stay in the two namespaces for the length of a
// test, so the order of steps matters: a later create may meet a name that an earlier one took.
const char* kPath = "/apis/cloud.corvane.io/v1alpha1/namespaces/";

class CreateFileConformance : public NamespacedConformanceTest<CreateFileConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  // Keeps the order of the log, so posts[0] is the earliest POST in the namespace since the log
  // was last cleared.
  std::vector<json> Posts(const std::string& ns) const {
    std::vector<json> out;
    for (auto& w : Writes(ns)) {
      if (w["method"] == "POST") out.push_back(w);
    }
    return out;
  }
  // Counts across the whole log, whichever program sent the request, so one fetch by each program
  // gives 2. The path must match exactly: /openapi/v3 does not count the longer paths below it.
  // The log is const, so each entry must hold both keys; operator[] on a const json does not add a
  // missing one.
  int Gets(const std::string& path) const {
    int n = 0;
    const json log = json::parse(server_->Requests());
    for (const auto& e : log["items"]) n += e["method"] == "GET" && e["path"] == path;
    return n;
  }
  // An editor script: `body` runs with the file as $1.
  std::string Editor(const std::string& name, const std::string& body) {
    std::string path = File(name, "#!/bin/sh\n" + body + "\n");
    // The script is started by its path, which needs the execute bit.
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(CreateFileConformance, ManifestsFilesDirectoriesAndSelectors) {
  // Both documents are named alpha, so the second one asks for a name that the first may already
  // have taken.
  auto two = File("two.yaml", Manifest("alpha", "", "  replicas: 1\n") + "  note: x\n---\n" +
                                  Manifest("alpha", "", "  replicas: 2\n"));
  // The sub directory is there for -R: without it only the files directly in dir are read, with it
  // delta is found as well. By then bravo and charlie exist from the step before.
  std::filesystem::create_directories(dir_.Path("dir/sub"));
  File("dir/b.yaml", Manifest("bravo", "    app: x\n", "  replicas: 1\n"));
  // The resourceVersion gives the check at the end of the test something to catch: it must be gone
  // from the body that is posted.
  File("dir/c.json", R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster",)"
                     R"("metadata":{"name":"charlie","resourceVersion":"77"},"spec":{"replicas":1}})");
  // Passed over in a directory because of its extension; its text would not parse as an object.
  File("dir/notes.txt", "not a manifest\n");
  File("dir/sub/d.yaml", Manifest("delta", "    app: y\n", "  replicas: 1\n"));
  // One label value for each document, so that app=y picks foxtrot alone and app=z picks nothing.
  auto labelled = File("labelled.yaml", Manifest("echo", "    app: x\n", "  replicas: 1\n") + "---\n" +
                                            Manifest("foxtrot", "    app: y\n", "  replicas: 1\n"));
  auto mixed = File("mixed.yaml", Manifest("golf", "", "  replicas: 1\n", "elsewhere") + "---\n" +
                                      Manifest("hotel", "", "  replicas: 1\n"));
  auto empty = File("empty.yaml", "");
  std::filesystem::create_directories(dir_.Path("k"));
  // The prefix turns india into kz-india, which shows in the name printed by the -k step.
  File("k/kustomization.yaml", "namePrefix: kz-\nresources:\n- cluster.yaml\n");
  File("k/cluster.yaml", Manifest("india", "", "  replicas: 1\n"));
  // The steps share one namespace for each program and build on each other. The closing get
  // compares all that the creates before it have stored, not just what they printed.
  SameSteps({
      {"create", "-f", two},
      {"create", "-f", dir_.Path("dir")},
      {"create", "-f", dir_.Path("dir"), "-R"},
      {"create", "-f", labelled, "-l", "app=y"},
      {"create", "-f", labelled, "-l", "app=z"},
      {"create", "-f", labelled, "-l", "app=y,"},
      {"create", "-f", mixed, "-l", "app=z"},
      {"create", "-f", mixed},
      {"create", "-f", empty},
      {"create", "-f", two, "extra"},
      {"create", "-f", empty, "-k", dir_.Path("k")},
      {"create", "-k", dir_.Path("k"), "-o", "name"},
      {"get", "pulsarclusters", "-o", "yaml"},
  });
  // With -f - the manifest comes from standard input, which is the last argument here.
  Same({"create", "-f", "-", "-o", "yaml"}, {"create", "-f", "-", "-o", "yaml"},
       Manifest("juliet", "", "  replicas: 3\n"));
  // Sent without the manifest's resourceVersion, under the program's manager.
  auto posts = Posts(CNs());
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(posts.empty());
  for (const auto& p : posts) {
    // Query values are arrays because a parameter may be repeated; comparing with a one-element
    // array also rules out a second fieldManager.
    EXPECT_EQ(p["query"]["fieldManager"], json::array({"cvctl-create"})) << p.dump();
    // The body is kept as text, so this search finds the key at any depth.
    EXPECT_EQ(p["body"].get<std::string>().find("resourceVersion"), std::string::npos) << p.dump();
  }
}

TEST_F(CreateFileConformance, DryRunsAndAnnotations) {
  auto both = File("both.yaml", Manifest("alpha", "    app: x\n", "  replicas: 1\n") + "---\n" +
                                    Manifest("bravo", "", "  replicas: 1\n"));
  // A boolean --dry-run: kubectl's client dry run, without its warning.
  Same({"create", "-f", both, "--dry-run=client"}, {"create", "-f", both, "--dry-run"});
  // Repeated with -o yaml so that the object a dry run would create is compared too, and with the
  // flag's value written out.
  Same({"create", "-f", both, "--dry-run=client", "-o", "yaml"},
       {"create", "-f", both, "--dry-run=true", "-o", "yaml"});
  // Even server and client, which kubectl accepts, are refused, since the flag takes only what
  // Go's strconv.ParseBool can read. Only cvctl runs here because kubectl would take two of the
  // three.
  for (const std::string value : {"server", "client", "maybe"}) {
    auto got = Cvctl({"create", "-f", both, "--dry-run=" + value, "-n", CNs()});
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("invalid argument \"" + value + "\" for \"--dry-run\" flag: strconv.ParseBool: parsing \"" +
                           value + "\": invalid syntax"),
              std::string::npos)
        << got.err;
  }
  // The log has not been cleared since the test began, so this covers both dry runs and the three
  // refused values.
  EXPECT_TRUE(Posts(CNs()).empty());
  // The get afterwards shows whether the configuration saved by --save-config was stored as an
  // annotation, and not only printed.
  SameSteps({
      {"create", "-f", both, "--save-config", "-o", "json"},
      {"get", "pulsarclusters", "-o", "yaml"},
  });
  // One POST for each document of both.yaml; together with the empty list above it shows that the
  // dry runs added none.
  EXPECT_EQ(Posts(CNs()).size(), 2u);

  // --record: the command line, without each program's own connection flags.
  auto one = File("one.yaml", Manifest("charlie", "", "  replicas: 1\n"));
  // The dot inside the annotation's key is escaped for jsonpath, which would otherwise split the
  // key in two at kubernetes.
  const std::vector<std::string> args = {"create", "-f", one, "--record", "-o",
                                         "jsonpath={.metadata.annotations.kubernetes\\.io/change-cause}"};
  // The namespace goes at the end for both programs, so that the recorded command lines have their
  // arguments in the same order.
  auto want = Kubectl([&] { auto a = args; a.insert(a.end(), {"-n", KNs()}); return a; }());
  auto got = Cvctl([&] { auto a = args; a.insert(a.end(), {"-n", CNs()}); return a; }());
  ASSERT_EQ(got.status, 0) << got.err;
  // Each side loses the one flag that only its own program is given. The rest, including the path
  // of the manifest, must agree once Normalize has been applied.
  EXPECT_EQ(Normalize(ReplaceAll(got.out, " --keyring-backend=file", "")),
            Normalize(ReplaceAll(want.out, " --server=" + server_->url(), "")));
}

TEST_F(CreateFileConformance, ValidationFetchesTheSchemaOnce) {
  std::string text;
  // Three objects in one file, so that a schema fetched once per object would give 6 below instead
  // of 2.
  for (const char* n : {"alpha", "bravo", "charlie"}) text += Manifest(n, "", "  replicas: 1\n") + "---\n";
  auto three = File("three.yaml", text);
  auto nokind = File("nokind.yaml", "apiVersion: cloud.corvane.io/v1alpha1\nmetadata:\n  name: x\n");
  // The counts that follow must begin with this one command.
  server_->ClearRequests();
  Same({"create", "-f", three});
  EXPECT_EQ(Gets("/openapi/v3"), 2);  // once per program
  EXPECT_EQ(Gets("/openapi/v3/apis/cloud.corvane.io/v1alpha1"), 2);
  // The field manager only: validation is the client's.
  const json query = {{"fieldManager", json::array({"cvctl-create"})}};
  // The whole query is compared, not just one key, so any further parameter, such as one asking
  // the server to validate, makes this fail.
  for (const auto& p : Posts(CNs())) EXPECT_EQ(p["query"], query) << p.dump();
  // The same document without a kind, first with validation and then without, as the two paths may
  // stop at different points with different texts.
  SameSteps({
      {"create", "-f", nokind},
      {"create", "-f", nokind, "--validate=false"},
  });
  // strict, warn and ignore are values that kubectl knows; here they are as wrong as bogus,
  // because the flag is a boolean.
  for (const std::string value : {"strict", "warn", "ignore", "bogus"}) {
    auto got = Cvctl({"create", "-f", three, "--validate=" + value, "-n", CNs()});
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("invalid argument \"" + value + "\" for \"--validate\" flag: strconv.ParseBool"),
              std::string::npos)
        << got.err;
  }
}

// A server without OpenAPI documents, or without the v2 one that a list's
// items are checked against: each document asked for once, kubectl's words.
TEST_F(CreateFileConformance, ServersWithoutOpenAPIAreAskedOnce) {
  // Two items in one List, so a document fetched once per item would be counted twice.
  auto list = File("list.json", R"({"apiVersion":"v1","kind":"List","items":[)"
                                R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"a"}},)"
                                R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"b"}}]})");
  std::filesystem::create_directories(dir_.Path("m"));
  // Separate files rather than one, to show that what was learned about the server is kept from
  // one file to the next.
  for (const char* n : {"c", "d", "e"}) File(std::string("m/") + n + ".yaml", Manifest(n, "", "  replicas: 1\n"));
  // Maps from method and path to the number of requests. The List is expected to need the v2
  // document alone; plain objects ask for v3 and, when that is absent, for v2.
  const std::map<std::string, int> v2 = {{"GET /openapi/v2", 1}};
  const std::map<std::string, int> both = {{"GET /openapi/v2", 1}, {"GET /openapi/v3", 1}};
  server_->Control("POST", "/_sandbox/config", R"({"openapi":false})");
  EXPECT_EQ(SameRequestCounts({"create", "-f", list}, "/openapi/"), v2);
  EXPECT_EQ(SameRequestCounts({"create", "-f", dir_.Path("m")}, "/openapi/"), both);
  // With the documents served again the List must still ask for v2 once and leave v3 alone, so its
  // choice does not depend on a failure.
  server_->Control("POST", "/_sandbox/config", R"({"openapi":true})");
  EXPECT_EQ(SameRequestCounts({"create", "-f", list}, "/openapi/"), v2);
}

// While validating, a document that repeats a key in a mapping is refused,
// naming the file, the line and the key; the other objects are created.
// Without validation the later value wins, as kubectl has it.
TEST_F(CreateFileConformance, RepeatedKeysAreRefusedWhileValidating) {
  // The repeated key sits on the third line, inside a flow mapping, so the line reported is that
  // of the whole mapping.
  const std::string dup_name =
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata: {name: a, name: b}\n"
      "spec:\n  replicas: 1\n";
  auto yaml = File("dup.yaml", Manifest("alpha", "", "  replicas: 1\n") + "---\n" + dup_name);
  auto json_file = File("dup.json", "{\"apiVersion\": \"cloud.corvane.io/v1alpha1\", \"kind\": \"PulsarCluster\",\n"
                                    " \"metadata\": {\"name\": \"charlie\"},\n"
                                    " \"spec\": {\"replicas\": 1,\n"
                                    "          \"replicas\": 2}}\n");
  // Builds the full message, which is the same for JSON and YAML input; only the file, the line
  // and the key vary.
  auto refusal = [](const std::string& file, int line, const std::string& key) {
    return "error validating \"" + file + "\": error validating data: yaml: unmarshal errors:\n  line " +
           std::to_string(line) + ": key \"" + key +
           "\" already set in map; if you choose to ignore these errors, turn validation off with --validate=false";
  };
  auto got = Cvctl({"create", "-f", yaml, "-f", json_file, "-n", CNs()});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "pulsarcluster.cloud.corvane.io/alpha created\n");
  // The two refusals come in the order of the -f flags, and stderr holds nothing else.
  EXPECT_EQ(got.err, refusal(yaml, 10, "name") + "\n" + refusal(json_file, 4, "replicas") + "\n");
  // Only alpha was sent; a refused document never reaches the server.
  ASSERT_EQ(Posts(CNs()).size(), 1u);

  // A file without alpha is needed for the comparison: alpha now exists in cvctl's namespace but
  // not in kubectl's, so dup.yaml would give different answers.
  auto dup_only = File("dup-only.yaml", dup_name);
  // The later value shows in the name b and in the replicas printed for charlie. The get then
  // confirms that both objects are stored under those names.
  SameSteps({
      {"create", "-f", dup_only, "--validate=false"},
      {"create", "-f", json_file, "--validate=false", "-o", "jsonpath={.spec.replicas}"},
      {"get", "pulsarclusters", "b", "charlie", "-o", "name"},
  });
}

TEST_F(CreateFileConformance, RawPostsTheFileUnchanged) {
  // Key order and spacing that a re-encoding would lose.
  const std::string body =
      "{ \"kind\": \"PulsarCluster\",  \"apiVersion\": \"cloud.corvane.io/v1alpha1\",\n"
      "  \"metadata\": {\"name\": \"raw\"}, \"spec\": {\"replicas\": 1} }\n";
  auto file = File("raw.json", body);
  // The answers as the server sent them (compact JSON).
  static const std::regex kServerValues(R"re(("(?:uid|creationTimestamp|resourceVersion|time)":")[^"]*)re");
  auto want = Kubectl({"create", "--raw", kPath + KNs() + "/pulsarclusters", "-f", file});
  auto got = Cvctl({"create", "--raw", kPath + CNs() + "/pulsarclusters", "-f", file});
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(std::regex_replace(got.out, kServerValues, "$1X"),
            std::regex_replace(Normalize(want.out), kServerValues, "$1X"));
  auto posts = Posts(CNs());
  ASSERT_EQ(posts.size(), 1u);
  // Compared as text, byte for byte; a body that was parsed and written again would lose the
  // double spaces and the line break.
  EXPECT_EQ(posts[0]["body"], body);

  // Only the path and query of an absolute URL: always the configured server.
  server_->ClearRequests();
  // The .invalid domain never resolves, so success means that host and port were ignored. The
  // object is renamed raw2 because raw already exists. kPath is wrapped in a std::string since two
  // character pointers cannot be added.
  got = Cvctl({"create", "--raw", "http://elsewhere.invalid:1" + std::string(kPath) + CNs() +
                                           "/pulsarclusters?fieldManager=m#frag",
                    "-f", "-"},
                   std::chrono::seconds(60), ReplaceAll(body, "\"raw\"", "\"raw2\""));
  // Stops here on failure, as parsing an empty or plain-text output as JSON would throw.
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(json::parse(got.out)["metadata"]["name"], "raw2");
  posts = Posts(CNs());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["query"]["fieldManager"], json::array({"m"}));

  // Usage errors: kubectl's texts, then the hint that kubectl leaves out.
  const std::string hint = "See 'cvctl create -h' for help and examples\n";
  server_->ClearRequests();
  // Each entry follows create --raw, so its first word is the URL; in the last entry that URL is
  // itself the mistake.
  for (const auto& extra : std::vector<std::vector<std::string>>{
           {"/x", "-f", file, "--edit"},
           {"/x", "-f", file, "-f", file},
           {"/x", "-f", file, "-R"},
           {"/x", "-f", file, "-l", "a=b"},
           {"/x", "-f", file, "-o", "json"},
           {"/x", "-f", "https://example.invalid/m.yaml"},
           {"x y", "-f", file},
       }) {
    std::vector<std::string> args = {"create", "--raw"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(JoinArgs(args));
    auto want = Kubectl(args);
    // Makes sure that kubectl refused because of --raw. Some other error would make the comparison
    // below meaningless.
    ASSERT_TRUE(want.err.starts_with("error: --raw ")) << want.err;
    got = Cvctl(args);
    EXPECT_EQ(got.err, want.err + hint);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.status, 1);
  }
  // kubectl would send the request anyway; cvctl refuses and sends nothing.
  got = Cvctl({"create", "--raw", kPath + CNs() + "/pulsarclusters", "-f", file, "--dry-run"});
  EXPECT_EQ(got.err, "error: --raw and --dry-run are mutually exclusive\n" + hint);
  EXPECT_EQ(got.status, 1);
  // The log was cleared before the loop, so this also shows that the dry run posted nothing to the
  // namespace.
  EXPECT_TRUE(Writes(CNs()).empty());
}

TEST_F(CreateFileConformance, ManifestFromURLCarriesNoCredentials) {
  // A second server that only hands out manifests; the objects are still created on the configured
  // one.
  SandboxAPIServer other;
  // One copy for each namespace, so that the object fetched names the namespace of the program
  // that creates it.
  for (const auto& ns : {KNs(), CNs()}) {
    other.Control("POST", "/_sandbox/seed",
                  R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"fetched",)"
                  R"("namespace":")" + ns + R"("},"spec":{"replicas":2}})");
  }
  auto url = [&](const std::string& ns) { return other.url() + kPath + ns + "/pulsarclusters/fetched"; };
  Same({"create", "-f", url(KNs())}, {"create", "-f", url(CNs())});
  Same({"create", "-f", other.url() + "/missing.yaml"});
  // A password in the URL is shown as Go's HTTP client shows it (kubectl's
  // own text shows it whole).
  const std::string with_user = ReplaceAll(other.url(), "http://", "http://u:pw@") + "/missing.yaml";
  auto want = Kubectl({"create", "-f", with_user});
  auto got = Cvctl({"create", "-f", with_user});
  // Proves that kubectl really prints the password; otherwise the replacement on the next lines
  // would change nothing and show nothing.
  EXPECT_NE(want.err.find("u:pw@"), std::string::npos) << want.err;
  EXPECT_EQ(got.err, ReplaceAll(want.err, "u:pw@", "u:***@"));
  EXPECT_EQ(got.status, want.status);
  int fetches = 0;
  const json log = json::parse(other.Requests());
  for (const auto& e : log["items"]) {
    // Looks at cvctl's own fetch only; kubectl's and those of missing.yaml have other paths.
    if (e["path"] != std::string(kPath) + CNs() + "/pulsarclusters/fetched") continue;
    ++fetches;
    // Header names are case-insensitive, hence strcasecmp, where 0 means equal.
    for (const auto& [k, v] : e["headers"].items()) EXPECT_NE(strcasecmp(k.c_str(), "authorization"), 0);
  }
  // Without this the header check could pass on no request at all.
  EXPECT_EQ(fetches, 1);
}

// A manifest URL that answers other than 200 is told with the status line
// the server wrote, its reason phrase or none, escaped where it holds control
// bytes or bytes that are not UTF-8 (kubectl writes them raw); a failed
// exchange or a 5xx is tried again, three times in all, as kubectl tries it.
TEST_F(CreateFileConformance, ManifestURLFailuresTellTheServersStatus) {
  // The status line is what follows the protocol version. The cases vary the phrase (missing,
  // empty, with inner and trailing spaces) and how often the fault answers: 500 fills all three
  // tries, 503 only the first.
  struct Case {
    std::string status_line;
    int times;  // answers the fault gives; the sandbox's own 404 after them
  } cases[] = {
      {"404 File not found", 1},
      {"404", 1},
      {"404 ", 1},
      {"404  two  spaces ", 1},
      {"403 Forbidden", 1},
      {"410 Gone Away", 1},
      {"204 No Content", 1},
      {"302 Found", 1},
      {"999 Odd", 1},
      {"500 Boom", 3},
      {"503", 1},
      {"404 a\x1b[31mred\a caf\xe9", 1},
  };
  const std::string path = "/status.yaml";
  // The statuses of the requests for the URL.
  auto fetches = [&] {
    // The list gives both the number of tries and their answers: three times 500 for 500 Boom, but
    // 503 and then 404 for 503.
    std::vector<int> out;
    const json log = json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      if (e["path"] == path) out.push_back(e["status"]);
    }
    return out;
  };
  const std::vector<std::string> args = {"create", "-f", server_->url() + path};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line);
    // The sandbox writes the line's characters as latin-1 bytes.
    std::string latin1;
    // JSON text must be UTF-8, and dump() throws on a lone 0xE9, so such a byte is written as the
    // character of the same number: 0xE9 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9. The loop
    // variable is unsigned because a signed char would be negative and pass the test for ASCII.
    for (unsigned char ch : c.status_line) {
      if (ch < 0x80) {
        latin1 += static_cast<char>(ch);
      } else {
        latin1 += {static_cast<char>(0xC0 | (ch >> 6)), static_cast<char>(0x80 | (ch & 0x3F))};
      }
    }
    const std::string fault = json{{"path", path},
                                   {"status", std::stoi(c.status_line.substr(0, 3))},
                                   {"body", ""},
                                   {"statusLine", latin1},
                                   {"times", c.times}}
                                  .dump();
    // The fault is set anew for each program, since the first would use up its answers, and
    // deleted afterwards so that none is left for the next run. Clearing the log keeps the tries
    // of the two apart.
    auto run = [&](bool kubectl) {
      server_->ClearRequests();
      server_->Control("POST", "/_sandbox/faults", fault);
      auto r = kubectl ? Kubectl(args) : Cvctl(args);
      server_->Control("DELETE", "/_sandbox/faults", "");
      return std::pair{r, fetches()};
    };
    auto [want, want_fetches] = run(true);
    auto [got, got_fetches] = run(false);
    // A 5xx answered once is followed by the sandbox's own 404.
    const std::string told = c.status_line.starts_with('5') && c.times < 3 ? "404 Not Found" : c.status_line;
    // Checks kubectl's own text first, so that the comparison with cvctl rests on the status line
    // meant and not on some other failure.
    EXPECT_NE(want.err.find("server reported " + told + ", status code="), std::string::npos) << want.err;
    EXPECT_EQ(got.out, want.out);
    // Only the last case holds these three bytes; for the others the replacements change nothing
    // and the texts must be identical.
    EXPECT_EQ(got.err, ReplaceAll(ReplaceAll(ReplaceAll(want.err, "\x1b", "\\x1b"), "\a", "\\a"), "\xe9", "\\xe9"));
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got_fetches, want_fetches);
  }
}

TEST_F(CreateFileConformance, EditBeforeCreate) {
  const std::string seen = dir_.Path("seen");
  std::filesystem::create_directories(dir_.Path("tmp"));
  // Notes the mode of the file it was given, then adds a label below the name: a line "  name:
  // alpha" is followed by "  labels:" and "    added: "yes"". The pattern is anchored at two
  // spaces, the indent of metadata.name.
  auto add_label = Editor("label.sh", "stat -c %a \"$1\" > " + seen +
                                          "\nsed -i 's/^  name: \\(.*\\)$/  name: \\1\\n  labels:\\n    added: \"yes\"/' "
                                          "\"$1\"");
  auto unchanged = Editor("same.sh", "true");
  auto emptied = Editor("empty.sh", ": > \"$1\"");
  auto one = File("one.yaml", Manifest("alpha", "", "  replicas: 1\n"));
  // TMPDIR keeps the programs' temporary files inside the test's own directory.
  auto env = [&](const std::string& editor) {
    return std::map<std::string, std::string>{{"KUBE_EDITOR", editor}, {"TMPDIR", dir_.Path("tmp")}};
  };
  auto same = [&](const std::vector<std::string>& args, const std::string& editor) { Same(args, args, "", env(editor)); };
  same({"create", "-f", one, "--edit"}, add_label);
  // Each launch overwrites the file, so this is the mode seen by the last one: readable and
  // writable by the owner alone.
  EXPECT_EQ(ReadFile(seen), "600\n");
  same({"create", "-f", one, "--edit", "--validate=false"}, unchanged);
  same({"create", "-f", one, "--edit", "--validate=false"}, emptied);
  // Emptied while validating: aborted at once (kubectl validates first,
  // reopens the file and ends in an error).
  const std::string launches = dir_.Path("launches");
  // Appends a line per launch, so a single x further down means that the editor was opened once
  // and not again.
  auto emptied_counted = Editor("empty-counted.sh", "echo x >> " + launches + "\n: > \"$1\"");
  auto got_empty =
      Cvctl({"create", "-f", one, "--edit", "-n", CNs()}, std::chrono::seconds(60), "", env(emptied_counted));
  EXPECT_EQ(got_empty.err, "Edit cancelled, saved file was empty.\n");
  EXPECT_EQ(got_empty.out, "");
  EXPECT_EQ(got_empty.status, 0);
  EXPECT_EQ(ReadFile(launches), "x\n");
  same({"create", "-f", one, "--edit", "-o", "json"}, unchanged);
  // The second creation fails: the edit is kept in a file of its own.
  auto want = Kubectl({"create", "-f", one, "--edit", "-n", KNs()}, std::chrono::seconds(60), "", env(add_label));
  auto got = Cvctl({"create", "-f", one, "--edit", "-n", CNs()}, std::chrono::seconds(60), "", env(add_label));
  static const std::regex kCopy("stored to \"[^\"]*\"");
  EXPECT_EQ(std::regex_replace(Normalize(got.err), kCopy, "X"), std::regex_replace(Normalize(want.err), kCopy, "X"));
  EXPECT_EQ(got.status, 1);
  std::smatch m;
  // The match points into got.err, which must stay unchanged while m is in use.
  ASSERT_TRUE(std::regex_search(got.err, m, std::regex("stored to \"([^\"]*)\"")));
  // The copy must hold the edited text, not the manifest as it was before the editor ran.
  EXPECT_NE(ReadFile(m[1]).find("added: \"yes\""), std::string::npos);
  Same({"get", "pulsarcluster", "alpha", "-o", "jsonpath={.metadata.labels}"});
}

}  // namespace
}  // namespace cv::e2e
