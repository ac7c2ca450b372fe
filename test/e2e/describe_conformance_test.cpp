// cvctl describe side by side with kubectl against the sandbox: the same
// standard output, standard error and status; and the flags that cvctl
// describe refuses.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

// Fixed UIDs and creation times, so that both programs print the same; one
// object with labels, annotations (a long and a multi-line one), nested spec
// and status, and two events about it.
const char* kFixture = R"([
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha","namespace":"default",
 "uid":"00000000-0000-0000-0000-00000000000a","creationTimestamp":"2024-01-02T03:04:05Z",
 "labels":{"env":"dev","app":"broker"},
 "annotations":{"note":"hello","long":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","multi":"one\ntwo\n"}},
 "spec":{"replicas":3,"ratio":1.5,"paused":false,"none":null,"empty":{},"tags":["a","b"],
  "broker":{"image":"img:1","resources":{"cpu":"1"}},"listeners":[{"name":"p","port":6650},{"name":"h","port":8080}]},
 "status":{"phase":"Ready","conditions":[{"type":"Ready","status":"True"}]}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpine","namespace":"default",
 "uid":"00000000-0000-0000-0000-00000000000b","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"replicas":1}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"bravo","namespace":"other",
 "uid":"00000000-0000-0000-0000-00000000000c","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"replicas":2}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Organization","metadata":{"name":"org",
 "uid":"00000000-0000-0000-0000-00000000000d","creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"displayName":"Org"}},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"alpha.1","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"alpha","namespace":"default",
  "uid":"00000000-0000-0000-0000-00000000000a"},
 "reason":"Created","message":"cluster created","type":"Normal","source":{"component":"controller"},
 "firstTimestamp":"2024-01-02T03:04:05Z","lastTimestamp":"2024-01-02T03:04:05Z","count":1},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"alpha.2","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"alpha","namespace":"default",
  "uid":"00000000-0000-0000-0000-00000000000a"},
 "reason":"BackOff","message":"  retrying  \n","type":"Warning","source":{"component":"other-controller"},
 "firstTimestamp":"2024-01-01T03:04:05Z","lastTimestamp":"2024-06-02T03:04:05Z","count":5},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"alpine.1","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"alpine","namespace":"default",
  "uid":"00000000-0000-0000-0000-0000000000ff"},
 "reason":"Stale","message":"about an older alpine","type":"Normal","source":{"component":"controller"},
 "firstTimestamp":"2024-01-02T03:04:05Z","lastTimestamp":"2024-01-02T03:04:05Z","count":1}
])";

// Sandbox state for the first two tests. The class hands itself to ConformanceTest as the template
// argument, which lets the base name the static SeedSandbox without an instance. What the cases
// can find depends on how the objects of kFixture relate to one another, so a change to a name,
// namespace or UID there changes what the cases below exercise.
class DescribeConformance : public ConformanceTest<DescribeConformance> {
 public:
  // Posts the whole fixture as one JSON array. Relations to keep: alpha and alpine share the
  // prefix "alp", bravo sits in another namespace, org has none, and the event alpine.1 names
  // alpine but carries a UID ending in ff while the object's ends in 0b, so a match by name alone
  // would wrongly take it as alpine's.
  static void SeedSandbox(SandboxAPIServer& server) { server.Control("POST", "/_sandbox/seed", kFixture); }
};

TEST_F(DescribeConformance, SameAnswersAsKubectl) {
  // Successes and failures are mixed on purpose: "alp" is no object's full name but the start of
  // two, "nope" is asked for alone and beside a name that exists, "-n empty" selects a namespace
  // the fixture puts nothing in, and the last two cases give an unknown type and no type at all.
  const std::vector<std::vector<std::string>> cases = {
      {"describe", "pulsarclusters"},
      {"describe", "pulsarclusters", "alpha"},
      {"describe", "pulsarclusters", "alpine"},
      {"describe", "pulsarclusters", "alp"},
      {"describe", "pulsarclusters/alpine"},
      {"describe", "pulsarclusters/alpine", "pulsarclusters/nope"},
      {"describe", "pulsarclusters", "alpine", "nope"},
      {"describe", "pulsarclusters", "nope"},
      {"describe", "pulsarclusters", "bravo", "-n", "other"},
      {"describe", "pulsarclusters", "-n", "empty"},
      {"describe", "organizations", "org"},
      {"describe", "pulsar", "alpha"},
      {"describe", "foo"},
      {"describe"},
  };
  // No expected text is written down here; the other program's answer is the expectation. A case
  // whose two answers agree for an unwanted reason, such as a misspelt name that neither finds,
  // would still pass.
  ExpectSameAnswers(cases);
}

// kubectl's describe accepts these flags, so a side-by-side comparison would differ by design. The
// expected text is therefore spelled out and only cvctl is run.
TEST_F(DescribeConformance, RefusesTheFlagsItRemoved) {
  // The parser's own answer to a flag that does not exist.
  struct Case {
    // Arguments after the program name, the subcommand first.
    std::vector<std::string> args;
    // The bare parser message, without the "Error: " prefix or a newline, because standard output
    // and standard error frame it differently.
    std::string message;
  };
  // Covers a short flag followed by a value, a short flag alone, and a long flag with its value
  // joined by "=" or given as the next argument. The message names the flag without its value:
  // "--show-events=false" is reported as "--show-events".
  const std::vector<Case> cases = {
      {{"describe", "-f", "x.yaml"}, "unknown shorthand flag: 'f' in -f"},
      {{"describe", "pulsarclusters", "-l", "env=dev"}, "unknown shorthand flag: 'l' in -l"},
      {{"describe", "pulsarclusters", "-A"}, "unknown shorthand flag: 'A' in -A"},
      {{"describe", "pulsarclusters", "alpha", "--show-events=false"}, "unknown flag: --show-events"},
      {{"describe", "pulsarclusters", "--chunk-size", "1"}, "unknown flag: --chunk-size"},
  };
  for (const auto& c : cases) {
    // Puts the argument list into a failure's output; without it a failed expectation would not
    // tell which case of the loop it came from.
    SCOPED_TRACE(JoinArgs(c.args));
    auto r = Cvctl(c.args);
    EXPECT_EQ(r.status, 1);
    // Standard output must hold the message and one newline and nothing else, so a script that
    // reads it gets no usage text mixed in.
    EXPECT_EQ(r.out, c.message + "\n");
    // Standard error repeats the message behind "Error: " and goes on with the usage. Only the
    // beginning is compared, as the usage runs on past it. For the last case that is "Error:
    // unknown flag: --chunk-size", then "Usage:" on a line of its own. The stream is printed on
    // failure because EXPECT_TRUE by itself shows just a boolean.
    EXPECT_TRUE(r.err.starts_with("Error: " + c.message + "\nUsage:\n  cvctl describe (-f FILENAME")) << r.err;
  }
  // The same parser error as for a flag no command has.
  auto other = Cvctl({"api-resources", "-f", "x.yaml"});
  // The text is that of the first case above, though the subcommand is another one. Status and
  // standard error are not looked at here.
  EXPECT_EQ(other.out, "unknown shorthand flag: 'f' in -f\n");

  // Help that is asked for counts as success, unlike the usage shown after a refused flag, which
  // comes with status 1.
  auto help = Cvctl({"describe", "--help"});
  EXPECT_EQ(help.status, 0);
  // The blank line and "Global Flags:" directly after the help entry are part of the match, so it
  // pins that --help is the one local flag listed. Giving describe a flag of its own that shows in
  // the help makes this fail.
  EXPECT_NE(help.out.find("Flags:\n  -h, --help   help for describe\n\nGlobal Flags:"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Show details of a specific resource."), std::string::npos);
}

// Namespaces as kubectl's own describer prints them: labels, annotations,
// phase and conditions; then, where the server serves them, the namespace's
// resource quotas (by name, resources in order, quantities in their
// canonical form) and limit ranges, or the words for none.
const char* kNamespaces = R"json([
{"apiVersion":"v1","kind":"Namespace","metadata":{"name":"labelled","labels":{"b":"2","a":"1"},
 "annotations":{"note":"hi","multi":"l1\nl2\n","kubectl.kubernetes.io/last-applied-configuration":"{}",
  "esc":"a\u001b[2Jb\rc"}},
 "status":{"phase":"Terminating","conditions":[{"type":"NamespaceDeletionContentFailure","status":"True",
  "reason":"R","message":"m\u001b","lastTransitionTime":"2024-01-01T00:00:00+02:00"},{"type":"Other","status":"False"}]}},
{"apiVersion":"v1","kind":"Namespace","metadata":{"name":"bare"}},
{"apiVersion":"v1","kind":"Namespace","metadata":{"name":"badtime"},
 "status":{"conditions":[{"type":"x","lastTransitionTime":"yesterday"}]}},
{"apiVersion":"v1","kind":"ResourceQuota","metadata":{"name":"compute","namespace":"quoted"},
 "spec":{"scopes":["NotTerminating","BestEffort","Other"],"hard":{"pods":"10"}},
 "status":{"hard":{"pods":"10","limits.cpu":"2000m","requests.memory":"1Gi","zz":"1.5","count/x":"1e3"},
  "used":{"pods":"1","limits.cpu":"500m","other":"3"}}},
{"apiVersion":"v1","kind":"ResourceQuota","metadata":{"name":"another","namespace":"quoted"},"status":{}},
{"apiVersion":"v1","kind":"LimitRange","metadata":{"name":"limits","namespace":"quoted"},
 "spec":{"limits":[{"type":"Container","max":{"cpu":"2"},"min":{"cpu":"100m"},"default":{"cpu":"500m"},
  "defaultRequest":{"cpu":"200m"},"maxLimitRequestRatio":{"cpu":"4"}},{"type":"Pod","max":{"memory":"4Gi"}},
  {"type":"PersistentVolumeClaim","min":{"storage":"1Gi"}}]}},
{"apiVersion":"v1","kind":"LimitRange","metadata":{"name":"empty","namespace":"quoted"},"spec":{"limits":[]}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha","namespace":"other"}}
])json";

// Sandbox state for namespace descriptions. Besides the seeded objects, the tests depend on the
// server's "quotas" setting, which is changed while a test runs and has to be put back by the test
// that changes it.
class DescribeNamespaces : public ConformanceTest<DescribeNamespaces> {
 public:
  // The array has Namespace objects for labelled, bare and badtime. The names quoted and other
  // occur just as the namespace of other objects, and the tests describe those two as well.
  static void SeedSandbox(SandboxAPIServer& server) { server.Control("POST", "/_sandbox/seed", kNamespaces); }
};

TEST_F(DescribeNamespaces, AsKubectlsDescriber) {
  // "quo" is a prefix of quoted, "nosuch" matches nothing, and badtime has a condition whose
  // transition time is the word "yesterday", which does not parse as a time. The case with "-n
  // other" adds a namespace flag to a kind that itself lives in no namespace. One case uses
  // TYPE/NAME twice with two spellings of the type.
  const std::vector<std::vector<std::string>> cases = {
      {"describe", "namespace"},
      {"describe", "ns", "labelled"},
      {"describe", "ns", "bare", "-n", "other"},
      {"describe", "namespaces/quoted", "ns/other"},
      {"describe", "ns", "quo"},
      {"describe", "ns", "badtime"},
      {"describe", "ns", "nosuch"},
  };
  // The setting lives on the server and outlasts an iteration, so the order matters: the loop ends
  // with quotas served, and the fault cases after it run in that state.
  for (bool served : {false, true}) {
    SCOPED_TRACE(served ? "quotas served" : "quotas not served");
    server_->Control("POST", "/_sandbox/config", served ? R"({"quotas": true})" : R"({"quotas": false})");
    for (const auto& args : cases) {
      SCOPED_TRACE(JoinArgs(args));
      ExpectSameRequests(args, "/api/v1/namespaces");
    }
    // Kept apart from the list because its output is inspected once more below; quoted is the
    // namespace that has the quotas and limit ranges.
    auto quoted = ExpectSameRequests({"describe", "ns", "quoted"}, "/api/v1/namespaces");
    // Comparing the search result with "served" checks both passes in one line: the heading must
    // be there when quotas are served and missing when they are not. Equal answers alone would not
    // show that the setting had any effect. The quota "another" is expected first although it is
    // seeded after "compute", since quotas are listed by name.
    EXPECT_EQ(quoted.out.find("Resource Quotas\n  Name:     another\n") != std::string::npos, served) << quoted.out;
  }
  // A quota list that cannot be read fails the description.
  for (const std::string fault : {R"({"method":"GET","path":"/api/v1/namespaces/quoted/resourcequotas","status":403})",
                                  R"({"method":"GET","path":"/api/v1/namespaces/quoted/limitranges","status":200,"body":"[]"})",
                                  R"({"method":"GET","path":"/api/v1/namespaces/quoted/resourcequotas","status":200,)"
                                  R"("body":"{\"items\":[{\"status\":{\"hard\":{\"pods\":\"many\"}}}]}"})"}) {
    // The fault is the sole thing that differs between the iterations, so it serves as the trace.
    // The three are a refused quota list, a limit range list whose body is an array instead of an
    // object, and a quota whose amount "many" is no quantity.
    SCOPED_TRACE(fault);
    auto want = ExpectSameUnderFault(fault, {"describe", "ns", "quoted"});
    // Two programs that both overlooked the fault would also agree. Requiring status 1 makes sure
    // that the unreadable list really made the command fail.
    EXPECT_EQ(want.status, 1);
  }
  // The loop left quotas switched on. Turning them off keeps the setting from reaching a test that
  // runs against the same server afterwards.
  server_->Control("POST", "/_sandbox/config", R"({"quotas": false})");
}

// An object not found in a namespace that does not exist is told as the
// namespace's absence, the name prefix searched all the same.
TEST_F(DescribeNamespaces, MissingNamespacesAsKubectl) {
  // In the second case neither name can be found, because the seeded alpha is in "other". The
  // third case is the counterpart: "other" does exist, so there the object alone is missing. The
  // last asks for a kind without a namespace while naming one that does not exist.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"describe", "pulsarclusters", "nope", "-n", "nosuchns"},
           {"describe", "pulsarclusters/nope", "pulsarclusters/alpha", "-n", "nosuchns"},
           {"describe", "pulsarclusters", "nope", "-n", "other"},
           {"describe", "organizations", "nope", "-n", "nosuchns"},
       }) {
    SCOPED_TRACE(JoinArgs(args));
    ExpectSameRequests(args, "/namespaces/");
  }
}

// A corpus for the describer: one object of every served kind; objects of
// every shape describe prints (no labels or annotations and many, multi-line,
// long and Unicode annotations, owners, finalizers, deletion, nested maps,
// lists of maps, scalars and lists, empty maps and lists, nulls, booleans,
// numbers, keys made into words, conditions); managed fields of every shape;
// and text that would drive a terminal, in the object and in its event.
const char* kCorpus = R"json([
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"bare",
 "uid":"00000000-0000-0000-0000-0000000000b1","creationTimestamp":"2024-01-02T03:04:05Z"}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"many",
 "uid":"00000000-0000-0000-0000-0000000000b2","creationTimestamp":"2024-01-02T03:04:05Z",
 "labels":{"z":"1","a":"2","app.kubernetes.io/name":"x","e":"","nl":"a\nb"},
 "annotations":{"b":"2","a":"1","empty":"","nl":"x\n","multi":"l1\nl2\n\nl4\n\n","tab":"a\tb",
  "long137":"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
  "long138":"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
  "kubectl.kubernetes.io/last-applied-configuration":"{}\n",
  "u":"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
  "cut":"\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\u65e5\nz"}},
 "spec":{"replicas":1}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"owned",
 "uid":"00000000-0000-0000-0000-0000000000b3","creationTimestamp":"2024-01-02T03:04:05Z","generateName":"own-",
 "ownerReferences":[{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarInstance","name":"k-pulsarinstance",
  "uid":"00000000-0000-0000-0000-0000000000c1","controller":true,"blockOwnerDeletion":false}],
 "finalizers":["cloud.corvane.io/cleanup","other"],"deletionTimestamp":"2024-01-03T03:04:05Z",
 "deletionGracePeriodSeconds":30},"spec":{"replicas":1}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"shapes",
 "uid":"00000000-0000-0000-0000-0000000000b4","creationTimestamp":"2024-01-02T03:04:05Z"},
 "spec":{"nested":{"deeper":{"deepest":{"v":1}}},"lom":[{"a":1,"b":[1,2]},{"c":{"d":null}},{}],
  "los":["a",1,true,null,1.5],"lol":[[1,2],[],[{"a":1}],{"k":[1]}],"em":{},"el":[],"nul":null,"t":true,"f":false,
  "i64max":9223372036854775807,"i64min":-9223372036854775808,"fl":1.0,"fe":1.5e300,"fn":2.5e-10,"fz":-0.0,
  "f21":1e21,"f20":1e20,"fsmall":0.0001,"f5":0.00001,"str":"a\tb","strnl":"l1\nl2","pct":"%s %d %%",
  "uni":"\u65e5\u672c\u8a9e \u2713 \u00e9","huge":123456789012345678901234567890,
  "keys":{"a1b":1,"x509Cert":1,"HTTPProxy":1,"ipv6Address":1,"my-key":1,"my.key":1,"my_key":1,"tlsURL":1,
   "podCIDR":1,"apiURL":1,"uidOSB":1,"GUIDs":1,"a--b":1,"-a":1,"a-":1,"ABC":1,"aBC":1,"ID":1,"id":1,"Id":1,"k8s":1,
   "_x":1,"1a":1,"":1," sp ":1,"apiVersion":1,"\u00c5ngstr\u00f6mX":1,
   "metadata":{"name":"n","labels":{"a":"b"},"annotations":{"note":"{}"},
    "managedFields":[{"manager":"m"}]}}},
 "status":{"phase":"Ready","observedGeneration":3,"conditions":[{"type":"Ready","status":"True","reason":"Ok",
  "message":"fine","lastTransitionTime":"2024-01-02T03:04:05Z","observedGeneration":3},
  {"type":"Degraded","status":"False","lastTransitionTime":null}]}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"odd",
 "uid":"00000000-0000-0000-0000-0000000000b5","creationTimestamp":"2024-01-02T03:04:05Z",
 "labels":{"a":"b","n":1},"annotations":{"x":null}},"spec":5,"status":"x","extra":{"a":1},"zz":[1]},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"mf-string",
 "uid":"00000000-0000-0000-0000-0000000000d1","creationTimestamp":"2024-01-02T03:04:05Z","managedFields":"x"}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"mf-map",
 "uid":"00000000-0000-0000-0000-0000000000d2","creationTimestamp":"2024-01-02T03:04:05Z","managedFields":{"a":1}}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"mf-junk",
 "uid":"00000000-0000-0000-0000-0000000000d3","creationTimestamp":"2024-01-02T03:04:05Z",
 "managedFields":[{"manager":5,"time":"not a time"},"x",42,null,[1],{"fieldsV1":{"f:a":{}}}]}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"mf-null",
 "uid":"00000000-0000-0000-0000-0000000000d4","creationTimestamp":"2024-01-02T03:04:05Z","managedFields":null}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"mf-empty",
 "uid":"00000000-0000-0000-0000-0000000000d5","creationTimestamp":"2024-01-02T03:04:05Z","managedFields":[],
 "annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{}"}}},
{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"esc",
 "uid":"00000000-0000-0000-0000-0000000000e5","creationTimestamp":"2024-01-02T03:04:05Z",
 "labels":{"k\u001b[1m":"v\u001b]0;title\u0007"},
 "annotations":{"a\r":"x\ry\u001b[2J","multi":"l1\u001b[A\r\nl2\r",
  "long":"\u001b[31mxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\u001b[0m"}},
 "spec":{"title":"\u001b]0;pwned\u0007","clear":"\u001b[2J\u001b[H","cr":"safe\rEVIL",
  "bell":"\u0007\b\u007f\u009b31m\u0000","k\u001bey":{"n\r":"\u001b"},"list":["\u001b[31mred","\r"],"vt":"a\u000bb\fc\td"}},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"esc.1","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"esc","namespace":"default",
  "uid":"00000000-0000-0000-0000-0000000000e5"},
 "reason":"Bad\u001b[2J","message":" \u001b]0;t\u0007\rdone \n","type":"Warn\ring","source":{"component":"ctl\u001b"},
 "firstTimestamp":"2024-01-02T03:04:05Z","lastTimestamp":"2024-01-02T03:04:05Z","count":1},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"bare.1","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"bare","namespace":"default",
  "uid":"00000000-0000-0000-0000-0000000000b1"},
 "reason":"Both","message":"\u00a0 made \u2028","type":"Normal","eventTime":"2024-03-01T00:00:00.000000Z",
 "firstTimestamp":"2023-01-01T00:00:00Z","lastTimestamp":"2024-03-02T00:00:00Z","count":1},
{"apiVersion":"v1","kind":"Event","metadata":{"name":"bare.2","namespace":"default"},
 "involvedObject":{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","name":"bare","namespace":"default",
  "uid":"00000000-0000-0000-0000-0000000000b1"},
 "reason":"Series","message":"s","type":"Warning","eventTime":"2024-03-01T00:00:00.000000Z",
 "series":{"count":3,"lastObservedTime":"2024-04-01T00:00:00.000000Z"},"reportingComponent":"rc"}
])json";

// The kinds the sandbox serves through get: group version, kind, namespaced.
const std::vector<std::tuple<std::string, std::string, bool>> kKinds = {
    {"cloud.corvane.io/v1alpha1", "ClusterRoleBinding", false}, {"cloud.corvane.io/v1alpha1", "Organization", false},
    {"cloud.corvane.io/v1alpha1", "Pool", true}, {"cloud.corvane.io/v1alpha1", "PoolMember", true},
    {"cloud.corvane.io/v1alpha1", "PoolOption", true}, {"cloud.corvane.io/v1alpha1", "PulsarCluster", true},
    {"cloud.corvane.io/v1alpha1", "PulsarInstance", true}, {"cloud.corvane.io/v1alpha1", "RoleBinding", true},
    {"cloud.corvane.io/v1alpha1", "Secret", true}, {"cloud.corvane.io/v1alpha1", "ServiceAccount", true},
    {"cloud.corvane.io/v1alpha1", "ServiceAccountBinding", true},
    {"cloud.corvane.io/v1alpha1", "StripeSubscription", true}, {"cloud.corvane.io/v1alpha1", "User", true},
    {"cloud.corvane.io/v1alpha2", "AWSSubscription", false}, {"cloud.corvane.io/v1alpha2", "BookKeeperSet", true},
    {"cloud.corvane.io/v1alpha2", "BookKeeperSetOption", true}, {"cloud.corvane.io/v1alpha2", "MonitorSet", true},
    {"cloud.corvane.io/v1alpha2", "ZooKeeperSet", true}, {"cloud.corvane.io/v1alpha2", "ZooKeeperSetOption", true},
    {"billing.corvane.io/v1alpha1", "PaymentIntent", true}, {"billing.corvane.io/v1alpha1", "PrivateOffer", true},
    {"billing.corvane.io/v1alpha1", "Product", true}, {"billing.corvane.io/v1alpha1", "PublicOffer", false},
    {"billing.corvane.io/v1alpha1", "SetupIntent", true}, {"billing.corvane.io/v1alpha1", "Subscription", true},
    {"billing.corvane.io/v1alpha1", "SubscriptionIntent", true}, {"billing.corvane.io/v1alpha1", "TestClock", false},
    {"authorization.corvane.io/v1alpha1", "IamAccount", true}, {"flink.corvane.io/v1alpha1", "FlinkCluster", true},
    {"v1", "Event", true},
};

// Works on its own copy, so the caller's string stays as it was. The seed and the test cases both
// build names through it, "PulsarCluster" giving "k-pulsarcluster", and have to agree or the
// generated objects would not be found.
std::string Lower(std::string s) {
  // tolower takes an int that must be EOF or fit an unsigned char. Where char is signed, a byte
  // above 127 would be passed as a negative number without the inner cast, which is undefined
  // behaviour.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sandbox state for the remaining tests: the hand-written corpus plus one generated object for
// each entry of kKinds. A new entry there yields both a seeded object and a describe case. Tests
// that need further objects seed them into a namespace of their own, "applied" or "events", which
// leaves the listings of "default" as the corpus made them.
class DescribeCorpus : public ConformanceTest<DescribeCorpus> {
 public:
  // Seeds in two requests. The tests describe objects of both, for example "bare" and
  // "k-pulsarinstance" in one command, so the second has to add to the first and not replace it.
  static void SeedSandbox(SandboxAPIServer& server) {
    server.Control("POST", "/_sandbox/seed", kCorpus);
    nlohmann::json objs = nlohmann::json::array();
    for (const auto& [api_version, kind, namespaced] : kKinds) {
      // Numbers the objects from 1, as the array is still empty for the first kind.
      std::string uid = std::to_string(objs.size() + 1);
      // Pads the number with zeros to the twelve digits of a UID's last group: "1" gets eleven
      // zeros, "30" gets ten. The result has decimal digits only, while the corpus UIDs each have
      // a letter in that group, so no generated object shares a UID with one there and picks up
      // its events.
      uid = "00000000-0000-0000-0000-" + std::string(12 - uid.size(), '0') + uid;
      // The JSON library turns a braced list into an object when its elements are all pairs that
      // start with a string, and into an array otherwise. The condition therefore has one more
      // pair of braces than the labels: it makes "conditions" an array holding one object.
      // Removing that pair would turn it into a plain object.
      nlohmann::json o = {{"apiVersion", api_version},
                          {"kind", kind},
                          {"metadata",
                           {{"name", "k-" + Lower(kind)},
                            {"uid", uid},
                            {"creationTimestamp", "2024-01-02T03:04:05Z"},
                            {"labels", {{"kind", kind}}}}},
                          {"spec", {{"displayName", kind}, {"count", 1}}},
                          {"status", {{"conditions", {{{"type", "Ready"}, {"status", "True"}}}}}}};
      // Kinds without a namespace, such as Organization, must not carry the key at all, so it is
      // added afterwards instead of being written empty above.
      if (namespaced) o["metadata"]["namespace"] = "default";
      objs.push_back(std::move(o));
    }
    // Sends all the generated objects in one request, as a single array.
    server.Control("POST", "/_sandbox/seed", objs.dump());
  }
};

// Every kind by its name, and the corpus by every form of naming: kinds,
// singular, qualified and short names, categories, name prefixes,
// TYPE/NAME, several names and types, namespaces, unknown names and kinds.
TEST_F(DescribeCorpus, EveryKindShapeAndNamingAsKubectl) {
  // Not const, since the loop below adds to it. "mf-" is a prefix of five corpus objects. The
  // cases with a stray comma, a missing half of TYPE/NAME or a shortened group such as
  // "pulsarcluster.cloud" probe how the type argument is split and matched; three of that sort go
  // through get, which takes the same kind of argument.
  std::vector<std::vector<std::string>> cases = {
      {"describe", "pulsarcluster", "bare"},
      {"describe", "pulsarcluster", "many"},
      {"describe", "pulsarcluster", "owned"},
      {"describe", "pulsarcluster", "shapes"},
      {"describe", "pulsarcluster", "odd"},
      {"describe", "pulsarclusters"},
      {"describe", "PulsarCluster", "bare"},
      {"describe", "pulsarclusters.cloud.corvane.io", "owned"},
      {"describe", "pulsarclusters.v1alpha1.cloud.corvane.io", "bare"},
      {"describe", "pulsarcluster/bare"},
      {"describe", "pulsarcluster/bare", "organization/k-organization"},
      {"describe", "pulsarcluster", "mf-"},
      {"describe", "pulsarcluster", "zzz"},
      {"describe", "pulsarcluster/zzz"},
      {"describe", "pulsarcluster", "bare", "many"},
      {"describe", "pulsarcluster", "bare", "zzz", "many"},
      {"describe", "pulsarcluster,pulsarinstance"},
      {"describe", "pulsarcluster,pulsarinstance", "bare", "k-pulsarinstance"},
      {"describe", "pulsar", "bare"},
      {"describe", "all"},
      {"describe", "internal"},
      {"describe", "flink"},
      {"describe", "ev"},
      {"describe", "ev", "bare.1"},
      {"describe", "organizations"},
      {"describe", "organization", "k-organization", "-n", "other"},
      {"describe", "pulsarclusters", "-n", "other"},
      {"describe", "pulsarcluster", "bare", "-n", "other"},
      {"describe", "selfregistrations"},
      {"describe", "selfregistrations", "x"},
      {"describe", "nosuchkind"},
      {"describe", "nosuchkind", "x"},
      {"describe", "pulsarcluster/"},
      {"describe", "/bare"},
      {"describe", "pulsarcluster.cloud", "bare"},
      {"describe", "PulsarCluster.cloud", "bare"},
      {"describe", "pulsarcluster.cloud.corvane.i", "bare"},
      {"describe", "pulsarclusters.cloud/bare"},
      {"describe", "pulsarcluster.nosuch", "bare"},
      {"describe", "pulsarcluster,"},
      {"describe", ",pulsarcluster"},
      {"describe", "pulsarcluster,,organization"},
      {"describe", "pulsarcluster,", "bare"},
      {"get", "pulsarcluster.cloud"},
      {"get", "pulsarcluster,", "bare"},
      {"get", ""},
  };
  // Adds one case per kind, with the type qualified by its group. For PulsarCluster the part of
  // "cloud.corvane.io/v1alpha1" before the slash gives "pulsarclusters.cloud.corvane.io" and the
  // name is "k-pulsarcluster". The plural is formed by adding "s", so a kind with an irregular
  // plural would need a case of its own.
  for (const auto& [api_version, kind, namespaced] : kKinds) {
    cases.push_back({"describe", Lower(kind) + "s." + api_version.substr(0, api_version.find('/')), "k-" + Lower(kind)});
  }
  // Event has the group version "v1", with no slash: find returns npos, substr keeps the whole
  // string, and the loop builds "events.v1", taking a version for a group. That case is replaced
  // by the plain name. This relies on Event being the last entry of kKinds; an entry added after
  // it would lose its own case here instead.
  cases.back() = {"describe", "events", "k-event"};
  ExpectSameAnswers(cases);
}

// Objects as apply and a controller leave them carry managed fields and the
// last-applied configuration; neither is described, and the columns of the
// metadata close up around what is left.
TEST_F(DescribeCorpus, ManagedFieldsAndLastAppliedLeftOutAsKubectl) {
  // Stands in for a controller: with this reaction in place, the PulsarInstance applied below gets
  // a status that the manifest does not have.
  server_->Control("POST", "/_sandbox/reactions",
                   R"({"resource":"pulsarinstances","group":"cloud.corvane.io","merge":{"status":{"phase":"Ready"}}})");
  const std::string ns = "applied";
  // Builds one YAML document. The spec text has to bring its own two-space indent and end in a
  // newline, because it is appended as it is and the "---" separators below must start on a fresh
  // line.
  auto manifest = [&](const std::string& kind, const std::string& name, const std::string& spec) {
    return "apiVersion: cloud.corvane.io/v1alpha1\nkind: " + kind + "\nmetadata:\n  name: " + name +
           "\n  namespace: " + ns + "\n  labels:\n    env: dev\n  annotations:\n    note: hi\nspec:\n" + spec;
  };
  // Three documents in one file: csa is changed again by the next file, ctl is the kind the
  // reaction watches, and alone is seeded over further down.
  WriteFile(dir_.Path("csa.yaml"), manifest("PulsarCluster", "csa", "  instanceName: i\n") + "---\n" +
                                       manifest("PulsarInstance", "ctl", "  type: serverless\n") + "---\n" +
                                       manifest("PulsarCluster", "alone", "  instanceName: i\n"));
  // The same object as before with instanceName going from i to j and a new broker section, so
  // that applying it is an update and not a creation.
  WriteFile(dir_.Path("csa2.yaml"), manifest("PulsarCluster", "csa", "  instanceName: j\n  broker:\n    replicas: 2\n"));
  WriteFile(dir_.Path("ssa.yaml"), manifest("PulsarCluster", "ssa", "  instanceName: i\n"));
  // Order matters: csa2.yaml has to follow csa.yaml, otherwise csa would be created from the
  // second manifest and then changed to the first. The last file goes through server-side apply,
  // the other two through client-side apply.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"apply", "-f", dir_.Path("csa.yaml")},
           {"apply", "-f", dir_.Path("csa2.yaml")},
           {"apply", "--server-side", "-f", dir_.Path("ssa.yaml")}}) {
    auto r = Cvctl(args);
    // Stops the test on a failed apply. Going on would prove little, as both programs would then
    // agree that the objects are not found.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The last-applied configuration as the only annotation.
  server_->Control("POST", "/_sandbox/seed",
                   R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alone",)"
                   R"("namespace":"applied","annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{}\n"},)"
                   R"("managedFields":[{"manager":"cvctl","operation":"Update"}]},"spec":{"instanceName":"i"}})");
  // Posts the same resource and group with a null merge in place of the status merge set at the
  // start, before anything is compared.
  server_->Control("POST", "/_sandbox/reactions", R"({"resource":"pulsarinstances","group":"cloud.corvane.io","merge":null})");
  // Besides the objects in "applied", singly and as a list, this takes the corpus objects whose
  // managedFields are a string, a map, a list of junk, null and an empty list. The last of them
  // also has the last-applied configuration as its sole annotation, like alone.
  ExpectSameAnswers({
      {"describe", "pulsarcluster", "csa", "-n", ns},
      {"describe", "pulsarcluster", "ssa", "-n", ns},
      {"describe", "pulsarcluster", "alone", "-n", ns},
      {"describe", "pulsarinstance", "ctl", "-n", ns},
      {"describe", "pulsarclusters", "-n", ns},
      {"describe", "pulsarcluster", "mf-string"},
      {"describe", "pulsarcluster", "mf-map"},
      {"describe", "pulsarcluster", "mf-junk"},
      {"describe", "pulsarcluster", "mf-null"},
      {"describe", "pulsarcluster", "mf-empty"},
  });
}

// Events as kubectl's describer finds them: every page, by a field selector
// with its values escaped, oldest first with Go's zero time as unset; a search
// that fails describes no events.
TEST_F(DescribeCorpus, EventsAsKubectlFindsThem) {
  const std::string ns = "events";
  nlohmann::json objs = nlohmann::json::array();
  // Adds a cluster to the shared array. The UID is passed in because the events about the cluster
  // must repeat it; nothing here checks that the two match.
  auto object = [&](const std::string& name, const std::string& uid) {
    objs.push_back({{"apiVersion", "cloud.corvane.io/v1alpha1"},
                    {"kind", "PulsarCluster"},
                    {"metadata", {{"name", name}, {"namespace", ns}, {"uid", uid},
                                  {"creationTimestamp", "2024-01-02T03:04:05Z"}}}});
  };
  // Adds an event about a cluster. The last timestamp is a JSON value and not a string so that
  // null can stand for "leave the field out". The event's name doubles as its message, which makes
  // it recognisable in the described output.
  auto event = [&](const std::string& about, const std::string& uid, const std::string& name,
                   const nlohmann::json& last) {
    nlohmann::json e = {{"apiVersion", "v1"},
                        {"kind", "Event"},
                        {"metadata", {{"name", name}, {"namespace", ns}}},
                        {"involvedObject", {{"apiVersion", "cloud.corvane.io/v1alpha1"}, {"kind", "PulsarCluster"},
                                            {"name", about}, {"namespace", ns}, {"uid", uid}}},
                        {"reason", "R"}, {"message", name}, {"type", "Normal"},
                        {"firstTimestamp", "2024-01-02T03:04:05Z"}, {"count", 1}};
    // With null the key is missing altogether and not written as a JSON null. That is a different
    // input from the zero time, and the "zero" object below has one event of either sort.
    if (!last.is_null()) e["lastTimestamp"] = last;
    objs.push_back(std::move(e));
  };
  object("paged", "00000000-0000-0000-0000-0000000000f1");
  // kubectl lists in chunks of 500 by default, so 503 events need a second page with the last 3.
  // Seconds are 10 + i % 40, which stays two digits wide and within 10 to 49: i = 39 gives 49 and
  // i = 40 gives 10 again. Times thus repeat and do not rise with i, so sorting has work to do and
  // the order among equal times has to agree too.
  for (int i = 0; i < 503; ++i) {
    event("paged", "00000000-0000-0000-0000-0000000000f1", "paged." + std::to_string(i),
          "2024-01-02T03:04:" + std::to_string(10 + i % 40) + "Z");
  }
  // A comma separates the terms of a field selector. Unescaped, this name would be cut after "a"
  // and the rest read as another term.
  object("a,b", "00000000-0000-0000-0000-0000000000f2");
  event("a,b", "00000000-0000-0000-0000-0000000000f2", "comma", "2024-01-02T03:04:05Z");
  // The C++ literal stands for the name back\sl=x. Backslash and equals sign both have a meaning
  // in a field selector, the one as the escape character and the other as an operator.
  object("back\\sl=x", "00000000-0000-0000-0000-0000000000f3");
  event("back\\sl=x", "00000000-0000-0000-0000-0000000000f3", "backslash", "2024-01-02T03:04:05Z");
  // Three events that differ in their last timestamp: Go's zero time, none at all, and a real one.
  // The first two have to be treated alike.
  object("zero", "00000000-0000-0000-0000-0000000000f4");
  event("zero", "00000000-0000-0000-0000-0000000000f4", "zero.a", "0001-01-01T00:00:00Z");
  event("zero", "00000000-0000-0000-0000-0000000000f4", "zero.b", nullptr);
  event("zero", "00000000-0000-0000-0000-0000000000f4", "zero.c", "2024-01-02T03:04:05Z");
  // One request carries the whole array, 4 clusters and 508 events, before the first command runs.
  server_->Control("POST", "/_sandbox/seed", objs.dump());
  ExpectSameAnswers({
      {"describe", "pulsarcluster", "paged", "-n", ns},
      {"describe", "pulsarcluster", "a,b", "-n", ns},
      {"describe", "pulsarcluster", "back\\sl=x", "-n", ns},
      {"describe", "pulsarcluster", "zero", "-n", ns},
  });
  // A refusal and a server error are both tried, since a failed search must not fail the
  // description whichever of the two it was.
  for (int status : {403, 500}) {
    SCOPED_TRACE(status);
    // Built as JSON and not as a literal because the status varies. The path is the event list of
    // "default", so fetching the object itself is not disturbed.
    const std::string fault = nlohmann::json{{"method", "GET"}, {"path", "/api/v1/namespaces/default/events"},
                                             {"times", 1}, {"status", status}}
                                  .dump();
    auto want = ExpectSameUnderFault(fault, {"describe", "pulsarcluster", "bare"});
    EXPECT_NE(want.out.find("Events:                <none>"), std::string::npos) << want.out;
  }
}

// An answer that is no JSON fails with Go's words for it, as kubectl's.
TEST_F(DescribeCorpus, AnswersThatAreNoJSONAsKubectl) {
  // In turn: text after a complete object, a byte order mark before one, a bare letter, a number
  // with a leading zero, and a number that fits the grammar but is too large for a double.
  for (const std::string body :
       {R"({"kind":"PulsarCluster"}x)", "\xEF\xBB\xBF{}", "x", R"({"a":01})", R"({"a":1e999})"}) {
    SCOPED_TRACE(body);
    const std::string path = "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters/bare";
    // The body travels as a string inside the fault's own JSON. By default dump throws on a string
    // that is not valid UTF-8; the replace handler writes U+FFFD instead. The bodies above are
    // valid and arrive unchanged, but one with broken bytes would reach the sandbox altered. The
    // arguments before the handler keep the output compact and leave non-ASCII text unescaped.
    const std::string fault = nlohmann::json{{"method", "GET"}, {"path", path}, {"times", 1}, {"status", 200},
                                             {"body", body}}
                                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    ExpectSameUnderFault(fault, {"get", "pulsarcluster", "bare"});
  }
}

// ESC and CR of what the server chose are printed "^[" and "\r" by describe
// and the column printers, raw by JSONPath and templates; other controls
// stay as they are.
TEST_F(DescribeCorpus, TerminalEscapesAsKubectl) {
  // The escape sequence sits in the header line here, so it comes from the user's file and not
  // from the server. The second line gives the path for each of the three headers.
  WriteFile(dir_.Path("columns"), "NAME\x1b[2J  TITLE  LIST\n.metadata.name .spec.title .spec.list\n");
  // The custom-columns literal is split after "k\x1b" for a reason: a hex escape in C++ takes as
  // many hex digits as follow, so the "e" of "ey" would be read as part of it. In describe, "e" is
  // a prefix that matches esc alone among the clusters of "default".
  ExpectSameAnswers({
      {"describe", "pulsarcluster", "esc"},
      {"describe", "pulsarclusters", "e"},
      {"get", "pulsarcluster", "esc", "-o",
       "custom-columns=N\x1b:.metadata.name,L:.metadata.labels,T:.spec.title,C:.spec.cr,B:.spec.bell,K:.spec.k\x1b"
       "ey,LS:.spec.list[*],V:.spec.vt"},
      {"get", "pulsarcluster", "esc", "bare", "-o", "custom-columns-file=" + dir_.Path("columns")},
      {"get", "pulsarcluster", "esc", "bare", "--sort-by", ".spec.title", "-o", "custom-columns=N:.metadata.name,T:.spec.title"},
      {"get", "pulsarclusters", "--sort-by", "{.metadata.name}", "-o", "custom-columns-file=" + dir_.Path("columns")},
      {"get", "pulsarcluster", "esc", "--show-labels"},
      {"get", "pulsarcluster", "esc", "-o", "jsonpath={.spec.title}{.spec.cr}{.metadata.labels}"},
      {"get", "pulsarcluster", "esc", "-o", "go-template={{.spec.title}}{{.spec.cr}}{{.metadata.labels}}"},
  });
  // A table the server made: its cells escaped (and cut at a line break),
  // its column names printed as they came, as kubectl prints them.
  nlohmann::json table = nlohmann::json::parse(R"json({"kind":"Table","apiVersion":"meta.k8s.io/v1",
    "metadata":{"resourceVersion":"1"},"columnDefinitions":[
     {"name":"Na\u001bme\r","type":"string","format":"name","priority":0},
     {"name":"Note\u0007\tx","type":"string","format":"","priority":0},{"name":"n","type":"integer","format":"","priority":0}],
    "rows":[{"cells":["a\u001b[2J\u0007","x\ty\u000bz\u0001",5],"object":null},
     {"cells":["b","l1\fl2\r",{"k\u001b":"v\r"}],"object":null}]})json");
  const std::string fault =
      nlohmann::json{{"method", "GET"}, {"path", "/apis/cloud.corvane.io/v1alpha1/namespaces/default/pulsarclusters"},
                     {"times", 1}, {"status", 200}, {"body", table.dump()}}
          .dump();
  auto want = ExpectSameUnderFault(fault, {"get", "pulsarclusters"});
  // Pins the escaping itself, since two programs printing the raw byte would agree as well. In the
  // cell, ESC becomes "^[" and the "[2J" after it is ordinary text, which gives "a^[[2J".
  EXPECT_NE(want.out.find("a^[[2J"), std::string::npos) << want.out;
}

}  // namespace
}  // namespace cv::e2e
