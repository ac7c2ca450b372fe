// cvctl create and its typed sub-commands against the sandbox API server: the
// requests sent (line and body), what is printed and the exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test/e2e/auth_sandbox.h"
#include "test/e2e/rest_sandbox.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {
namespace {

// Runs cvctl create as a child process against a sandbox API server and compares the exit status,
// both output streams and the logged requests with literal expectations. The helpers before the
// fixture build the expected request lines and JSON bodies as text, so key order and empty fields
// count. In the table test each row rebuilds the server's objects, clears faults and log,
// optionally injects a fault, runs the command and then reads the log back. The server is shared
// by the whole fixture, so that reset has to come before a run. The last test stands apart with
// its own TLS server and token issuer, because it checks credentials that the table rows must not
// send.
const std::string kCloud = "/apis/cloud.corvane.io/v1alpha1/namespaces/";
// Compared as raw text, so the order of the two parameters matters as much as their values. The
// --field-manager row writes out its own query because only the manager differs there.
const std::string kCreate = "?fieldManager=cvctl-create&timeout=30s";
// NAME and NS are placeholders that Body fills in. The null creationTimestamp stays, since cvctl
// sends it in its create bodies.
const std::string kMeta = R"("metadata":{"name":"NAME","namespace":"NS","creationTimestamp":null})";

// A body with the metadata of NAME in NS.
std::string Body(const std::string& kind, const std::string& name, const std::string& ns, const std::string& rest,
                 const std::string& api_version = "cloud.corvane.io/v1alpha1") {
  // Only the first match of each placeholder is replaced, and NAME goes first. A name holding
  // upper-case "NS" would therefore catch the second replacement, so names passed here must not
  // contain it. With "u" and "default" the result is
  // "metadata":{"name":"u","namespace":"default","creationTimestamp":null}.
  std::string meta = kMeta;
  meta.replace(meta.find("NAME"), 4, name);
  meta.replace(meta.find("NS"), 2, ns);
  // `rest` is a bare list of members without outer braces or a leading comma, such as
  // "spec":{},"status":{}. The order kind, apiVersion, metadata, rest is the order the command
  // must send, as the bodies are compared as strings.
  return R"({"kind":")" + kind + R"(","apiVersion":")" + api_version + R"(",)" + meta + "," + rest + "}";
}

// Builds an object to seed, not one to compare, so its key order is free. Unlike the `rest` of
// Body, `spec` is a complete JSON object with its braces. The namespace is fixed to default, which
// is also where GetInstance looks.
std::string Instance(const std::string& name, const std::string& spec) {
  return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","metadata":{"name":")" + name +
         R"(","namespace":"default"},"spec":)" + spec + "}";
}

// One request reduced to the two strings the tests compare. Headers are left out and checked
// separately from the same log.
struct Sent {
  std::string line;  // "METHOD path?query"
  std::string body;
  // Lets a whole vector of requests be compared with EXPECT_EQ, member by member and in order.
  friend bool operator==(const Sent&, const Sent&) = default;
};

// GoogleTest picks this up to print a mismatch as readable request lines instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Sent& s) { return os << s.line << " " << s.body; }

// Turns the server's log into comparable requests, in the order logged. The body is kept as the
// string received and not parsed, so a reordered key or an extra empty field shows up as a
// difference.
std::vector<Sent> SentRequests(const SandboxServer& s) {
  std::vector<Sent> out;
  // The parsed log is kept alive for the loop (a range over a temporary's
  // member would dangle).
  const auto log = nlohmann::json::parse(s.Requests());
  for (const auto& e : log["items"]) {
    std::string line = e["method"].get<std::string>() + " " + e["path"].get<std::string>();
    // A missing rawQuery counts as empty, and the question mark is added only for a real query. An
    // entry with method GET, path /x and query a=1 becomes "GET /x?a=1".
    std::string q = e.value("rawQuery", "");
    if (!q.empty()) line += "?" + q;
    // A body that is not a string becomes "", which is what GetInstance expects for its GET.
    out.push_back({line, e["body"].is_string() ? e["body"].get<std::string>() : ""});
  }
  return out;
}

// Holds one server for all tests of the suite and a fresh temporary directory per test, as
// GoogleTest builds a new fixture object each time. Objects, faults and log entries outlive a test
// on the server, so SetUp resets them, and a test that makes independent runs has to call Reset
// between them.
class CreateE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SandboxAPIServer(); }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { Reset(); }

  // Three instances in "default": a standard one, a free plan, a free type.
  void Reset() {
    // Many rows create the same names, such as ci and pc, so an object left by one row would get
    // in the way of the next.
    server_->Control("DELETE", "/_sandbox/objects");
    // A fault still in place could answer requests of a later row that expects success.
    server_->Control("DELETE", "/_sandbox/faults");
    // The three instances separate plan from type: the pulsarcluster rows expect a refusal for
    // freeinst, whose plan is free, and success for freetype, whose type is free but whose plan is
    // paid.
    server_->Control("POST", "/_sandbox/seed",
                     "[" + Instance("inst", R"({"availabilityMode":"zonal","plan":"standard"})") + "," +
                         Instance("freeinst", R"({"availabilityMode":"zonal","plan":"free"})") + "," +
                         Instance("freetype", R"({"availabilityMode":"zonal","plan":"paid","type":"free"})") + "]");
    // Comes last so that the next comparison sees only what was sent after the reset.
    server_->ClearRequests();
  }

  // Runs one command line with a configuration that points at the shared server. The file is
  // written anew on every call, so the extra_config of one row, such as a context namespace, does
  // not carry over to the next.
  ProcessResult Run(std::vector<std::string> args, const std::string& extra_config = "") {
    std::filesystem::create_directories(dir_.Path("cfg"));
    WriteFile(dir_.Path("cfg/config"), ConfigFile(server_->url(), extra_config), 0600);
    ProcessOptions o;
    o.env["CVCTL_CONFIG_DIR"] = dir_.Path("cfg");
    // Longer than the 30s timeout the requests themselves carry, so a request that runs into its
    // own limit can still be reported by cvctl before the process is stopped.
    o.timeout = std::chrono::seconds(60);
    // The global flags and "create" go in front, so rows list only what follows the verb: {"user",
    // "u"} runs as cvctl --keyring-backend file create user u.
    args.insert(args.begin(), {"--keyring-backend", "file", "create"});
    return RunCvctl(args, dir_.path(), o);
  }

  static inline SandboxAPIServer* server_ = nullptr;
  TempDir dir_;
};

// Rows fill this by position. The last two members have defaults and are usually left out, but a
// row that sets a fault must also give extra_config before it, if only as "".
struct Case {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  // The complete list in order. An empty list is a check too: the command must fail or finish
  // without sending anything.
  std::vector<Sent> sent;
  std::string extra_config = "";
  std::string fault = "";  // injected before the run
};

const std::string kNoRequest;

// The form in which cvctl reports a failure on stderr. The unknown sub-command row spells out its
// text instead, because there an "Error:" line and a blank line come first.
std::string Err(const std::string& msg) { return "error: " + msg + "\n"; }
// `n` is the number of names cvctl counted, which is not always the number of words given: for
// "serviceaccount -- ci" the expected count is 0.
std::string NameCount(const std::string& cmd, int n) {
  return Err("exactly one NAME is required, got " + std::to_string(n) + "\nSee 'cvctl create " + cmd +
             " -h' for help and examples");
}
// `group_path` must end in "namespaces/", as the namespace follows it directly. Namespace "other"
// and plural "serviceaccounts" give POST
// /apis/cloud.corvane.io/v1alpha1/namespaces/other/serviceaccounts with the query of kCreate.
Sent Post(const std::string& ns, const std::string& plural, const std::string& body,
          const std::string& group_path = kCloud) {
  return {"POST " + group_path + ns + "/" + plural + kCreate, body};
}
// The lookup pulsarcluster makes before it creates anything. It has the timeout parameter but no
// fieldManager, and no body.
Sent GetInstance(const std::string& name) {
  return {"GET " + kCloud + "default/pulsarinstances/" + name + "?timeout=30s", ""};
}

std::string SA(const std::string& name, const std::string& ns = "default") {
  return Body("ServiceAccount", name, ns, R"("spec":{},"status":{})");
}
// The name pc and the default namespace are fixed, so rows using this helper differ only in
// `spec`.
std::string Cluster(const std::string& spec) {
  return Body("PulsarCluster", "pc", "default", R"("spec":)" + spec + R"(,"status":{})");
}
// What is sent when only the instance and location are given: 2 broker and 3 bookkeeper replicas,
// with resourceSpec left as an empty object. The pool member reference is sent with empty strings
// rather than omitted, so the text has to contain it.
const std::string kDefaultClusterSpec =
    R"({"instanceName":"inst","location":"l","poolMemberRef":{"namespace":"","name":""},)"
    R"("broker":{"replicas":2,"resourceSpec":{}},"bookkeeper":{"replicas":3,"resourceSpec":{}}})";

// Checks the create commands row by row. A wrong row does not stop the others, since the loop uses
// only non-fatal expectations.
TEST_F(CreateE2E, TypedSubCommands) {
  // Flink clusters live in another API group, so their rows pass this path to Post and the
  // matching apiVersion to Body.
  const std::string flink = "/apis/flink.corvane.io/v1alpha1/namespaces/";
  // Some rows pin choices that are easy to break. Users come before service accounts in a role
  // binding whatever the flag order, and "bob,carol" stays one user. A pool without a slash takes
  // the namespace in effect, while "corvane/shared-aws" is split into namespace and name. A dry
  // run of a service account sends nothing, but one of pulsarcluster still fetches the instance
  // and can fail on it. An empty NAME is refused locally by most commands, whereas user sends it
  // and reports the server's answer.
  const std::vector<Case> cases = {
      // The scaffold: NAME, namespace, dry run and printing.
      {"serviceaccount", {"serviceaccount", "ci"}, 0, "serviceaccount.cloud.corvane.io/ci created\n", "",
       {Post("default", "serviceaccounts", SA("ci"))}},
      {"-n", {"serviceaccount", "ci", "-n", "other"}, 0, "serviceaccount.cloud.corvane.io/ci created\n", "",
       {Post("other", "serviceaccounts", SA("ci", "other"))}},
      {"context namespace", {"serviceaccount", "ci"}, 0, "serviceaccount.cloud.corvane.io/ci created\n", "",
       {Post("ctx", "serviceaccounts", SA("ci", "ctx"))}, "context:\n  namespace: ctx\n"},
      {"no NAME", {"serviceaccount"}, 1, "", NameCount("serviceaccount", 0), {}},
      {"two NAMEs", {"serviceaccount", "a", "b"}, 1, "", NameCount("serviceaccount", 2), {}},
      {"arguments after --", {"serviceaccount", "ci", "--", "a", "b"}, 0,
       "serviceaccount.cloud.corvane.io/ci created\n", "", {Post("default", "serviceaccounts", SA("ci"))}},
      {"NAME after --", {"serviceaccount", "--", "ci"}, 1, "", NameCount("serviceaccount", 0), {}},
      {"empty NAME", {"serviceaccount", ""}, 1, "", Err("must specify a name for the service account"), {}},
      {"dry run", {"serviceaccount", "ci", "--dry-run"}, 0, "serviceaccount.cloud.corvane.io/ci created (dry run)\n",
       "", {}},
      {"dry run yaml", {"serviceaccount", "ci", "--dry-run", "-o", "yaml"}, 0,
       "apiVersion: cloud.corvane.io/v1alpha1\nkind: ServiceAccount\nmetadata:\n  creationTimestamp: null\n"
       "  name: ci\n  namespace: default\nspec: {}\nstatus: {}\n",
       "", {}},
      {"-o NAME", {"serviceaccount", "ci", "-o", "NAME"}, 0, "serviceaccount.cloud.corvane.io/ci\n", "",
       {Post("default", "serviceaccounts", SA("ci"))}},
      {"-o jsonpath", {"serviceaccount", "ci", "--dry-run", "-o", "jsonpath={.kind}/{.metadata.namespace}"}, 0,
       "ServiceAccount/default", "", {}},
      {"--template without -o", {"serviceaccount", "ci", "--dry-run", "--template", "{{.metadata.name}}"}, 0, "ci",
       "", {}},
      {"unknown -o", {"serviceaccount", "ci", "-o", "bogus"}, 1, "",
       Err("unable to match a printer suitable for the output format \"bogus\", allowed formats are: "
           "go-template,go-template-file,json,jsonpath,jsonpath-as-json,jsonpath-file,name,template,templatefile,yaml"),
       {}},
      {"--field-manager", {"serviceaccount", "ci", "--field-manager", "me"}, 0,
       "serviceaccount.cloud.corvane.io/ci created\n", "",
       {{"POST " + kCloud + "default/serviceaccounts?fieldManager=me&timeout=30s", SA("ci")}}},

      // user
      {"user", {"user", "u", "--email", "u@example.com"}, 0, "user.cloud.corvane.io/u created\n", "",
       {Post("default", "users", Body("User", "u", "default", R"("spec":{"email":"u@example.com"},"status":{})"))}},
      {"user deprecated flag", {"user", "u", "--email", "e", "--first-name", "Fred", "--type", "x"}, 0,
       "user.cloud.corvane.io/u created\n",
       "Flag --first-name has been deprecated, not used\nFlag --type has been deprecated, not used\n",
       {Post("default", "users", Body("User", "u", "default", R"("spec":{"email":"e"},"status":{})"))}},
      {"user empty NAME goes to the server", {"user", "", "--email", "e"}, 1, "",
       Err("failed to create user: User.cloud.corvane.io \"\" is invalid: metadata.name: Required value: name or "
           "generateName is required"),
       // An empty name is left out of the metadata, as every empty optional field.
       {Post("default", "users",
             R"({"kind":"User","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"namespace":"default",)"
             R"("creationTimestamp":null},"spec":{"email":"e"},"status":{}})")}},

      // rolebinding
      {"rolebinding subjects in order",
       {"rolebinding", "rb", "--role", "admin", "--user", "alice", "--serviceaccount", "ci", "--user", "bob,carol"}, 0,
       "rolebinding.cloud.corvane.io/rb created\n", "",
       {Post("default", "rolebindings",
             Body("RoleBinding", "rb", "default",
                  R"("spec":{"subjects":[{"kind":"User","name":"alice","apiGroup":"cloud.corvane.io"},)"
                  R"({"kind":"User","name":"bob,carol","apiGroup":"cloud.corvane.io"},)"
                  R"({"kind":"ServiceAccount","name":"ci","apiGroup":"cloud.corvane.io"}],)"
                  R"("roleRef":{"kind":"Role","name":"admin","apiGroup":"cloud.corvane.io"}},"status":{})"))}},
      {"rolebinding no NAME", {"rolebinding", "", "--role", "admin"}, 1, "",
       Err("must specify a name for the role binding"), {}},
      {"rolebinding no role", {"rolebinding", "rb", "--user", "alice"}, 1, "", Err("must specify a role"), {}},
      {"rolebinding no subject", {"rolebinding", "rb", "--role", "admin"}, 1, "",
       Err("must specify a user and/or service account"), {}},

      // pulsarinstance
      {"pulsarinstance defaults", {"pulsarinstance", "pi"}, 0, "pulsarinstance.cloud.corvane.io/pi created\n", "",
       {Post("default", "pulsarinstances",
             Body("PulsarInstance", "pi", "default",
                  R"("spec":{"availabilityMode":"zonal","type":"standard"},"status":{"auth":null})"))}},
      {"pulsarinstance pool", {"pulsarinstance", "pi", "--pool", "shared-aws"}, 0,
       "pulsarinstance.cloud.corvane.io/pi created\n", "",
       {Post("default", "pulsarinstances",
             Body("PulsarInstance", "pi", "default",
                  R"("spec":{"poolRef":{"namespace":"default","name":"shared-aws"},"availabilityMode":"zonal",)"
                  R"("type":"standard"},"status":{"auth":null})"))}},
      {"pulsarinstance namespaced pool",
       {"pulsarinstance", "pi", "--pool", "corvane/shared-aws", "--availability-mode", "regional"}, 0,
       "pulsarinstance.cloud.corvane.io/pi created\n", "",
       {Post("default", "pulsarinstances",
             Body("PulsarInstance", "pi", "default",
                  R"("spec":{"poolRef":{"namespace":"corvane","name":"shared-aws"},"availabilityMode":"regional",)"
                  R"("type":"standard"},"status":{"auth":null})"))}},
      {"pulsarinstance no NAME", {"pulsarinstance", ""}, 1, "", Err("must specify the pulsar instance NAME"), {}},

      // pulsarcluster: the instance first, also in a dry run
      {"pulsarcluster defaults", {"pulsarcluster", "pc", "--instance-name", "inst", "--location", "l"}, 0,
       "pulsarcluster.cloud.corvane.io/pc created\n", "",
       {GetInstance("inst"), Post("default", "pulsarclusters", Cluster(kDefaultClusterSpec))}},
      {"pulsarcluster node type and replicas",
       {"pulsarcluster", "pc", "--instance-name", "inst", "--location", "l", "--node-type", "n1",
        "--bookie-replicas", "5", "--broker-replicas", "1"},
       0, "pulsarcluster.cloud.corvane.io/pc created\n", "",
       {GetInstance("inst"),
        Post("default", "pulsarclusters",
             Cluster(R"({"instanceName":"inst","location":"l","poolMemberRef":{"namespace":"","name":""},)"
                     R"("broker":{"replicas":1,"resourceSpec":{"nodeType":"n1"}},)"
                     R"("bookkeeper":{"replicas":5,"resourceSpec":{"nodeType":"n1"}}})"))}},
      {"pulsarcluster free type, paid plan", {"pulsarcluster", "pc", "--instance-name", "freetype", "--location", "l"},
       0, "pulsarcluster.cloud.corvane.io/pc created\n", "",
       {GetInstance("freetype"),
        Post("default", "pulsarclusters",
             Cluster(R"({"instanceName":"freetype","location":"l","poolMemberRef":{"namespace":"","name":""},)"
                     R"("broker":{"replicas":2,"resourceSpec":{}},"bookkeeper":{"replicas":3,"resourceSpec":{}}})"))}},
      {"pulsarcluster free plan", {"pulsarcluster", "pc", "--instance-name", "freeinst", "--location", "l"}, 1, "",
       Err("creating a cluster under instance of type 'free' is no longer allowed"), {GetInstance("freeinst")}},
      {"pulsarcluster free plan dry run",
       {"pulsarcluster", "pc", "--instance-name", "freeinst", "--location", "l", "--dry-run"}, 1, "",
       Err("creating a cluster under instance of type 'free' is no longer allowed"), {GetInstance("freeinst")}},
      {"pulsarcluster missing instance dry run",
       {"pulsarcluster", "pc", "--instance-name", "gone", "--location", "l", "--dry-run"}, 1, "",
       Err("failed fetch metadata for given instance: pulsarinstances.cloud.corvane.io \"gone\" not found"),
       {GetInstance("gone")}},
      {"pulsarcluster dry run json",
       {"pulsarcluster", "pc", "--instance-name", "inst", "--location", "l", "--dry-run", "-o", "json"}, 0,
       "{\n    \"kind\": \"PulsarCluster\",\n    \"apiVersion\": \"cloud.corvane.io/v1alpha1\",\n"
       "    \"metadata\": {\n        \"name\": \"pc\",\n        \"namespace\": \"default\",\n"
       "        \"creationTimestamp\": null\n    },\n    \"spec\": {\n        \"instanceName\": \"inst\",\n"
       "        \"location\": \"l\",\n        \"poolMemberRef\": {\n            \"namespace\": \"\",\n"
       "            \"name\": \"\"\n        },\n        \"broker\": {\n            \"replicas\": 2,\n"
       "            \"resourceSpec\": {}\n        },\n        \"bookkeeper\": {\n            \"replicas\": 3,\n"
       "            \"resourceSpec\": {}\n        }\n    },\n    \"status\": {}\n}\n",
       "", {GetInstance("inst")}},
      {"pulsarcluster no location", {"pulsarcluster", "pc", "--instance-name", "inst"}, 1, "",
       Err("must specify the instance name and the location"), {}},
      {"pulsarcluster no NAME", {"pulsarcluster", "", "--instance-name", "inst", "--location", "l"}, 1, "",
       Err("must specify a name for the pulsar cluster"), {}},

      // flinkcluster
      {"flinkcluster defaults", {"flinkcluster", "fc", "--instance-name", "inst", "--location", "l"}, 0,
       "flinkcluster.flink.corvane.io/fc created\n", "",
       {Post("default", "flinkclusters",
             Body("FlinkCluster", "fc", "default",
                  R"("spec":{"instanceName":"inst","location":"l","replicas":1,"resource":{"nodeType":"tiny-1"},)"
                  R"("poolMemberRef":{"namespace":"","name":""}},"status":{})",
                  "flink.corvane.io/v1alpha1"),
             flink)}},
      {"flinkcluster empty node type",
       {"flinkcluster", "fc", "--instance-name", "inst", "--location", "l", "--replicas", "3", "--node-type", ""}, 0,
       "flinkcluster.flink.corvane.io/fc created\n", "",
       {Post("default", "flinkclusters",
             Body("FlinkCluster", "fc", "default",
                  R"("spec":{"instanceName":"inst","location":"l","replicas":3,"resource":{},)"
                  R"("poolMemberRef":{"namespace":"","name":""}},"status":{})",
                  "flink.corvane.io/v1alpha1"),
             flink)}},
      {"flinkcluster no instance", {"flinkcluster", "fc", "--location", "l"}, 1, "",
       Err("must specify the instance name and the location"), {}},
      {"flinkcluster no NAME", {"flinkcluster", "", "--instance-name", "inst", "--location", "l"}, 1, "",
       Err("must specify a name for the flink cluster"), {}},

      // serviceaccountbinding
      {"serviceaccountbinding",
       {"serviceaccountbinding", "sab", "--service-account-name", "sa", "--pool-member", "corvane/test"}, 0,
       "serviceaccountbinding.cloud.corvane.io/sab created\n", "",
       {Post("default", "serviceaccountbindings",
             Body("ServiceAccountBinding", "sab", "default",
                  R"("spec":{"serviceAccountName":"sa","poolMemberRef":{"namespace":"corvane","name":"test"}},)"
                  R"("status":{})"))}},
      {"serviceaccountbinding pool member in the namespace in effect",
       {"serviceaccountbinding", "sab", "--pool-member", "test"}, 0,
       "serviceaccountbinding.cloud.corvane.io/sab created\n", "",
       {Post("default", "serviceaccountbindings",
             Body("ServiceAccountBinding", "sab", "default",
                  R"("spec":{"poolMemberRef":{"namespace":"default","name":"test"}},"status":{})"))}},
      {"serviceaccountbinding no pool member", {"serviceaccountbinding", "sab", "--service-account-name", "sa"}, 1,
       "", Err("must specify a pool member for the service account binding"), {}},
      {"serviceaccountbinding no NAME", {"serviceaccountbinding", "", "--pool-member", "p"}, 1, "",
       Err("must specify a name for the service account binding"), {}},

      // server failures, wrapped by the command
      {"forbidden", {"serviceaccount", "ci"}, 1, "", Err("failed to create service account: no access for you"),
       {Post("default", "serviceaccounts", SA("ci"))}, "",
       R"({"method":"POST","status":403,"reason":"Forbidden","message":"no access for you"})"},
      {"unauthorized", {"rolebinding", "rb", "--role", "r", "--user", "u"}, 1, "",
       Err("failed to create rolebinding: Unauthorized"),
       {Post("default", "rolebindings",
             Body("RoleBinding", "rb", "default",
                  R"("spec":{"subjects":[{"kind":"User","name":"u","apiGroup":"cloud.corvane.io"}],)"
                  R"("roleRef":{"kind":"Role","name":"r","apiGroup":"cloud.corvane.io"}},"status":{})"))},
       "", R"({"method":"POST","status":401,"reason":"Unauthorized","message":"Unauthorized"})"},
      {"internal error", {"pulsarinstance", "pi"}, 1, "", Err("failed to create pulsar instance: it broke"),
       {Post("default", "pulsarinstances",
             Body("PulsarInstance", "pi", "default",
                  R"("spec":{"availabilityMode":"zonal","type":"standard"},"status":{"auth":null})"))},
       "", R"({"method":"POST","status":500,"reason":"InternalError","message":"it broke"})"},
      {"already exists", {"pulsarcluster", "pc", "--instance-name", "inst", "--location", "l"}, 1, "",
       Err("failed to create pulsar cluster: pulsarclusters.cloud.corvane.io \"pc\" already exists"),
       {GetInstance("inst"), Post("default", "pulsarclusters", Cluster(kDefaultClusterSpec))}, "",
       R"({"method":"POST","status":409,"reason":"AlreadyExists",)"
       R"("message":"pulsarclusters.cloud.corvane.io \"pc\" already exists"})"},
      {"instance fetch forbidden", {"pulsarcluster", "pc", "--instance-name", "inst", "--location", "l"}, 1, "",
       Err("failed fetch metadata for given instance: not yours"), {GetInstance("inst")}, "",
       R"({"method":"GET","status":403,"reason":"Forbidden","message":"not yours"})"},

      // the group
      {"unknown sub-command", {"foo"}, 1, "",
       "Error: must specify one of -f and -k\n\nerror: unknown command \"foo\"\nSee 'cvctl create -h' for help and "
       "examples\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has reset the server only for the first row; each further row needs this so that its
    // objects and log start out the same.
    Reset();
    // Must follow Reset, which deletes faults. The log is already cleared by then and the rows
    // still list only cvctl's requests, so the comparison relies on control calls staying out of
    // the log.
    if (!c.fault.empty()) server_->Control("POST", "/_sandbox/faults", c.fault);
    auto r = Run(c.args, c.extra_config);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Compares number, order and exact text at once. For pulsarcluster this proves that the GET of
    // the instance comes before the POST, and that a refused instance leads to no POST.
    EXPECT_EQ(SentRequests(*server_), c.sent);
    // Nothing is logged in: no request carries credentials.
    const auto log = nlohmann::json::parse(server_->Requests());
    // Covers each logged request of the row, including the ones answered with an injected error.
    for (const auto& e : log["items"]) {
      EXPECT_FALSE(e["headers"].contains("Authorization")) << e.dump();
    }
  }
}

// Covers the two failures that print usage text. Only the beginning of stderr is compared, so the
// list of flags after it can change freely.
TEST_F(CreateE2E, RequiredFlagAndBareGroup) {
  auto r = Run({"user", "u"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: required flag(s) \"email\" not set\nUsage:\n  cvctl create user [NAME] [flags]"))
      << r.err;
  // The missing flag is reported twice: on stderr with "Error: " and the usage, and on stdout as
  // the bare message.
  EXPECT_EQ(r.out, "required flag(s) \"email\" not set\n");

  // With no sub-command and no file, the usage shown is that of create -f, and stdout stays empty.
  r = Run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: must specify one of -f and -k\n\nCreate a resource from a file or from stdin.\n"
                                "\nJSON and YAML formats are accepted.\n\nUsage:\n  cvctl create -f FILENAME\n"))
      << r.err;
  // The log has not been cleared since SetUp, so this covers both runs: neither may have contacted
  // the API server.
  EXPECT_EQ(SentRequests(*server_), std::vector<Sent>{});
}

TEST_F(CreateE2E, YamlPrintsTheAnswerOrTheObjectBuilt) {
  // pulsarinstance prints the server's answer, pulsarcluster what it sent.
  auto r = Run({"pulsarinstance", "pi", "-o", "yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // cvctl never sends a uid in the create bodies expected above, so finding one proves that the
  // printed object came from the server. The newline and two spaces tie it to a nested key instead
  // of any text containing "uid".
  EXPECT_NE(r.out.find("\n  uid: "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.starts_with("apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarInstance\n")) << r.out;
  // Needs no Reset in between: the first run created an instance named pi, while this one uses the
  // seeded inst.
  r = Run({"pulsarcluster", "pc", "--instance-name", "inst", "--location", "l", "-o", "yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // An exact match, so a uid or any other field filled in by the server would fail it. The YAML
  // keys are sorted, which puts bookkeeper before broker although the JSON body has them the other
  // way round.
  EXPECT_EQ(r.out,
            "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  creationTimestamp: null\n"
            "  name: pc\n  namespace: default\nspec:\n  bookkeeper:\n    replicas: 3\n    resourceSpec: {}\n"
            "  broker:\n    replicas: 2\n    resourceSpec: {}\n  instanceName: inst\n  location: l\n"
            "  poolMemberRef:\n    name: \"\"\n    namespace: \"\"\nstatus: {}\n");
}

// A service account logged in over https: both requests of pulsarcluster carry its token.
TEST(CreateAuthE2E, PulsarClusterWithALoggedInGrantOverHTTPS) {
  // Issuer and API server get the same secret, so that the server can check the tokens the issuer
  // signs.
  const std::string secret = "create-secret";
  SandboxIssuer issuer({"--jwt-secret", secret, "--client", "sa:sec:sa@example.com"});
  SandboxAPIServer api({"--tls", "--jwt-secret", secret});
  // This server is new and belongs to this test alone, so it is seeded once with the one instance
  // the command looks up and needs no reset.
  api.Control("POST", "/_sandbox/seed", Instance("inst", R"({"availabilityMode":"zonal","plan":"standard"})"));
  CvctlHome h;
  ASSERT_EQ(h.Cvctl({"auth"}).status, 0);
  // The server's own CA certificate goes into the configuration, base64 encoded, so that cvctl can
  // verify the TLS connection to it.
  auto r =
      h.ActivateServiceAccount(issuer.url(), api.url(), "certificate-authority-data: " + Base64(api.ca_pem()) + "\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Drops whatever activation may have sent, because the checks below count on exactly two
  // entries.
  api.ClearRequests();

  r = h.Cvctl({"create", "pulsarcluster", "pc", "--instance-name", "inst", "--location", "l"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pulsarcluster.cloud.corvane.io/pc created\n");
  EXPECT_EQ(SentRequests(api), (std::vector<Sent>{GetInstance("inst"),
                                                  Post("default", "pulsarclusters", Cluster(kDefaultClusterSpec))}));
  // Taking a copy with auto is what makes this valid: the parsed document is a temporary, and a
  // reference into it would dangle after this statement.
  auto log = nlohmann::json::parse(api.Requests())["items"];
  // Fatal, because the entries are indexed right below.
  ASSERT_EQ(log.size(), 2u);
  // A missing header reads as "", so the next check fails with a message instead of throwing.
  std::string first = log[0]["headers"].value("Authorization", "");
  // A JWT starts with "ey" because its header is JSON beginning with {" in base64url. This tells a
  // real token from an empty or placeholder value without fixing its content.
  EXPECT_TRUE(first.starts_with("Bearer ey")) << first;
  // The POST must carry the very same token as the GET, so one command uses one token for both
  // requests.
  EXPECT_EQ(log[1]["headers"].value("Authorization", ""), first);
}

}  // namespace
}  // namespace cv::e2e
