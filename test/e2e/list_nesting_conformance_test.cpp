// Lists inside lists, side by side with kubectl: a list's item is read as one
// object, so an item that is a list itself (a List, or any object with an
// "items" array) fails its whole list before any request about it, in
// manifests and in the server's lists alike; other documents of the stream go
// on. A top-level object with an "items" array is a list; an object named on
// the command line is taken whole.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

class ListNestingConformance : public NamespacedConformanceTest<ListNestingConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  // A user in namespace NS (each program's own in place of it).
  static std::string User(const std::string& name, const std::string& extra = "") {
    return R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"User","metadata":{"name":")" + name +
           R"(","namespace":"NS"})" + extra + "}";
  }
  static std::string List(const std::string& items, const std::string& kind = "List") {
    return R"({"apiVersion":"v1","kind":")" + kind + R"(","items":[)" + items + "]}";
  }

  // The requests about namespace `ns` since the log was cleared, "METHOD
  // path" with NS for the namespace; only the writes with `writes_only`.
  std::vector<std::string> RequestsIn(const std::string& ns, bool writes_only) const {
    std::vector<std::string> out;
    const auto log = nlohmann::json::parse(server_->Requests());
    for (const auto& e : log["items"]) {
      if (writes_only && e["method"] == "GET") continue;
      std::string path = e["path"];
      const std::string at = "/namespaces/" + ns;
      const size_t k = path.find(at);
      if (k == std::string::npos || (k + at.size() < path.size() && path[k + at.size()] != '/')) continue;
      out.push_back(std::string(e["method"]) + " " + ReplaceAll(path, at, "/namespaces/NS"));
    }
    return out;
  }

  // Values that the server gives each object, as describe shows them, and
  // the ages that end the rows of a table.
  static std::string EvenOutShown(const std::string& s) {
    static const std::regex kValues(R"((Resource Version|UID|Creation Timestamp):( +)\S+)");
    static const std::regex kAge(R"( [0-9]+s\n)");
    return std::regex_replace(std::regex_replace(s, kValues, "$1:$2X"), kAge, " Xs\n");
  }

  // kubectl, then cvctl, each in its namespace: `args` (FILE standing for
  // the file of `text`, NS for the namespace in both): the same answers and
  // the same requests about the namespace (the writes only for delete, which
  // reads back fewer objects than kubectl).
  void Same(const std::string& text, const std::vector<std::string>& args) {
    SCOPED_TRACE(JoinArgs(args) + "  " + text);
    ProcessResult result[2];
    std::vector<std::string> requests[2];
    for (int kubectl : {1, 0}) {
      const std::string ns = kubectl ? KNs() : CNs();
      const std::string file = File(ns + ".json", ReplaceAll(text, "NS", ns));
      std::vector<std::string> a;
      for (const auto& arg : args) a.push_back(arg == "FILE" ? file : arg);
      a.insert(a.end(), {"-n", ns});
      server_->ClearRequests();
      result[kubectl] = kubectl ? Kubectl(a) : Cvctl(a);
      requests[kubectl] = RequestsIn(ns, args.front() == "delete");
      result[kubectl].out = EvenOutShown(result[kubectl].out);
    }
    ExpectSameNormalized(result[1], result[0]);
    EXPECT_EQ(requests[0], requests[1]);
  }

  // The verbs that read manifests, in an order that leaves both programs'
  // objects alike after each step. Where `refused`, nothing of the text is
  // acted on, and server-side apply is run too.
  void SameVerbsOn(const std::string& text, bool refused = true) {
    std::vector<std::vector<std::string>> verbs = {
        {"create", "--validate=false", "-f", "FILE"},
        {"get", "-f", "FILE", "-o", "name"},
        {"get", "-f", "FILE"},
        {"apply", "--validate=false", "-f", "FILE"},
        {"create", "-f", "FILE"},
        {"apply", "-f", "FILE"},
        {"delete", "-f", "FILE"},
        {"delete", "-f", "FILE"},
    };
    if (refused) verbs.push_back({"apply", "--server-side", "--validate=false", "-f", "FILE"});
    for (const auto& args : verbs) Same(text, args);
  }
};

TEST_F(ListNestingConformance, AListInAList) {
  SameVerbsOn(List(List(User("a"))));
  SameVerbsOn(List(List(User("a"), "UserList")));
}

TEST_F(ListNestingConformance, AnItemWithItems) {
  SameVerbsOn(List(User("b", R"(,"items":[)" + User("b9") + "]")));
}

TEST_F(ListNestingConformance, AListBesideObjectsInAList) {
  SameVerbsOn(List(User("c1") + "," + List(User("c2"))));
  SameVerbsOn(List(User("d1") + "," + List("")));
}

// The other documents of the stream are acted on, the failure told after.
TEST_F(ListNestingConformance, OtherDocumentsGoOn) {
  SameVerbsOn(User("e1") + "\n" + List(List(User("e2"))) + "\n" + User("e3") + "\n", false);
  SameVerbsOn("apiVersion: cloud.corvane.io/v1alpha1\nkind: User\nmetadata: {name: f1, namespace: NS}\n---\n"
              "apiVersion: v1\nkind: List\nitems:\n- apiVersion: v1\n  kind: List\n  items:\n"
              "  - {apiVersion: cloud.corvane.io/v1alpha1, kind: User, metadata: {name: f2, namespace: NS}}\n---\n"
              "apiVersion: cloud.corvane.io/v1alpha1\nkind: User\nmetadata: {name: f3, namespace: NS}\n",
              false);
}

// A top-level object with an "items" array is read as a list: its items are
// the objects.
TEST_F(ListNestingConformance, ATopLevelObjectWithItemsIsAList) {
  SameVerbsOn(User("g", R"(,"items":[)" + User("g9") + "]"), false);
}

// The server's lists: a page whose item has an "items" array fails, and the
// next page is read all the same; an object named is taken whole, and the
// name printer refuses a list among the objects it prints.
TEST_F(ListNestingConformance, TheServersLists) {
  for (const std::string& ns : {KNs(), CNs()}) {
    server_->Control("POST", "/_sandbox/seed",
                     "[" + ReplaceAll(User("s0") + "," + User("s1", R"(,"items":[)" + User("s2") + "]") + "," +
                                          User("s3", R"(,"items":[)" + User("s4", R"(,"items":[)" + User("s5") + "]") +
                                                         "]") +
                                          "," + User("s9"),
                                      "NS", ns) +
                         "]");
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"get", "users"},
           {"get", "users", "-o", "name"},
           {"get", "users", "-o", "json"},
           {"get", "users", "--chunk-size=1", "-o", "yaml"},
           {"get", "users", "--chunk-size=1", "-o", "name"},
           {"get", "users", "--chunk-size=2", "-o", "json"},
           {"describe", "users"},
           {"delete", "users", "--all", "--dry-run=client"},
           {"get", "users", "s1", "-o", "json"},
           {"get", "users", "s1", "-o", "name"},
           {"get", "users", "s3", "-o", "name"},
           {"get", "users", "s0", "s1", "-o", "name"},
           {"get", "users", "s0", "s1", "-o", "yaml"},
           {"describe", "users", "s1"},
       }) {
    Same("", args);
  }
}

}  // namespace
}  // namespace cv::e2e
