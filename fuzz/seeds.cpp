// Writes the seed corpora of the fuzz targets into <dir>/<target>/: the
// codec's worked encodings, JSON of seeded random kinds, an encrypted store
// item, and the documents of the tests' fixtures.

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "fuzz/messages.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/tables.h"
#include "pkg/apis/cloud/v1alpha1/wire_examples.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/wire_examples.h"
#include "pkg/apis/flink/v1alpha1/tables.h"
#include "platform/keyring/backends.h"
#include "platform/proto/testing/fill.h"

namespace fs = std::filesystem;
using namespace cv::apis::cloud::v1alpha1;

namespace {

using billing_messages = cv::apis::billing::v1alpha1::ProtoMessages;

fs::path root;

// Makes the target's directory when needed and replaces a seed of the same name. Binary mode keeps
// newlines and control bytes as given.
void Put(const std::string& target, const std::string& name, std::string_view bytes) {
  fs::create_directories(root / target);
  std::ofstream(root / target / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string B64(std::string_view s) { return cv::keyring::internal::Base64Encode(s, true); }


}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];

  // A message's position here becomes its seed's first byte; proto_fuzz takes that byte modulo the
  // size of the same list and lands on the same message.
  const auto& all = cv::fuzz::Messages();
  // The worked encodings of the cloud versions.
  auto examples = [&](const std::vector<cv::proto::testing::WireExample>& list, const std::string& prefix) {
    // Counts only the examples that marshal, so the numbers in the file names have no gaps.
    int n = 0;
    for (const auto& e : list) {
      auto bytes = e.marshal();
      if (!bytes) continue;
      // Finds the position by address, not by name: the info must be one of the listed objects, as
      // the loop has no other end.
      size_t index = 0;
      while (all[index] != e.info) ++index;
      std::string seed(1, static_cast<char>(index));
      seed.append(bytes->begin(), bytes->end());
      Put("proto", prefix + std::to_string(n++), seed);
    }
  };
  examples(testing::WireExamples(), "example");
  // Both lists go to the proto directory and count from 0, so a prefix of its own keeps one from
  // overwriting the other.
  examples(cv::apis::cloud::v1alpha2::testing::WireExamples(), "v1alpha2-example");

  // Seeded random messages of the billing, Flink and cloud v1alpha2 versions.
  auto random_seeds = [&]<class F, class... T>(F, std::tuple<T...>*, const std::string& prefix) {
    // The argument is a null pointer that only carries the type M; it is not dereferenced.
    auto one = [&]<class M>(M*) {
      const cv::proto::MessageInfo* info = &cv::proto::Ops<M, F>::Info();
      size_t index = 0;
      while (all[index] != info) ++index;
      M m;
      cv::proto::testing::Filler<F>(index).Fill(m);
      auto bytes = cv::proto::Marshal<F>(m);
      if (!bytes) return;
      std::string seed(1, static_cast<char>(index));
      seed.append(bytes->begin(), bytes->end());
      Put("proto", prefix + std::to_string(index), seed);
    };
    (one(static_cast<T*>(nullptr)), ...);
  };
  random_seeds(cv::apis::billing::v1alpha1::Form{}, static_cast<billing_messages*>(nullptr), "billing");
  random_seeds(cv::apis::flink::v1alpha1::Form{}, static_cast<cv::apis::flink::v1alpha1::ProtoMessages*>(nullptr),
               "flink");
  random_seeds(cv::apis::cloud::v1alpha2::Form{}, static_cast<cv::apis::cloud::v1alpha2::ProtoMessages*>(nullptr),
               "v1alpha2-");

  [&]<class... T>(std::tuple<T...>*) {
    size_t i = 0;
    auto one = [&]<class K>(K*) {
      K k;
      // Each kind gets its own random seed: kind 0 is filled from 7, kind 1 from 38, kind 2 from
      // 69.
      cv::proto::testing::Filler<Form>(i * 31 + 7).Fill(k);
      Put("record_json", "kind" + std::to_string(i), std::string(1, static_cast<char>(i)) + ToJson(k));
      // The fold below goes through the tuple from left to right, so i is the kind's index in
      // Kinds and, as the first byte, picks that kind again in record_json_fuzz.
      ++i;
    };
    (one(static_cast<T*>(nullptr)), ...);
  }(static_cast<cv::fuzz::Kinds*>(nullptr));

  // The passphrase must be the one jwe_fuzz decrypts with, or the seed would not get as far as its
  // payload.
  auto jwe = cv::keyring::internal::JweEncrypt(R"({"access_token":"t","expiry":"2026-01-01T00:00:00Z"})", "fuzz",
                                               "2026-01-01T00:00:00Z", cv::keyring::internal::kMinIterations);
  if (jwe) Put("jwe", "item", *jwe);

  const std::string status =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",)"
      R"("message":"pulsarclusters.cloud.corvane.io \"c\" not found","reason":"NotFound",)"
      R"("details":{"name":"c","group":"cloud.corvane.io","kind":"pulsarclusters","causes":[{"reason":)"
      R"("FieldValueInvalid","message":"m","field":"spec.x"}]},"code":404})";
  Put("status", "notfound", status);
  Put("json", "status", status);
  Put("json", "nested", R"({"a":[1,2.5e3,-0,true,null,{"b":"\u00e9\ud83d\ude00"}],"c":{}})");
  // The first byte cuts the stream in two parts.
  Put("json_decoder", "status", "\x20" + status);
  // The byte 0x0b cuts the stream after 11 characters, {"type":"AD, inside a string. Then come
  // braces within strings, bare scalars and tru, a broken literal that ends the reading.
  Put("json_decoder", "stream",
      "\x0b" R"({"type":"ADDED","object":{"s":"}\"{["}} 5 "x" [1,{"}":"]"}] tru)" "\n" R"({"a":1e400} {"b")");

  // Over the fixed object of gotemplate_fuzz this prints a b,c: index 0 is false to if, so no
  // comma comes before the first name.
  Put("gotemplate", "fields", R"({{.metadata.name}} {{range $i, $e := .items}}{{if $i}},{{end}}{{$e.name}}{{end}})");
  Put("gotemplate", "funcs", R"({{printf "%v %q" (index .items 0) .s}}{{with .z}}x{{else}}{{len .items | print}}{{end}})");
  Put("gotemplate", "jsonpath", R"(j{range .items[*]}{.name}{"\t"}{.v[?(@>1)]}{end}{..name})");
  Put("discovery", "version", "\x00" R"({"major":"1","minor":"32","gitVersion":"v1.32.0"})");
  // 1 % 3 picks the group list reader; the byte 2 of the next seed falls to the default, the
  // resource list.
  Put("discovery", "groups",
      "\x01" R"({"kind":"APIGroupList","apiVersion":"v1","groups":[{"name":"cloud.corvane.io","versions":[)"
      R"({"groupVersion":"cloud.corvane.io/v1alpha1","version":"v1alpha1"}],"preferredVersion":)"
      R"({"groupVersion":"cloud.corvane.io/v1alpha1","version":"v1alpha1"}}]})");
  Put("discovery", "resources",
      "\x02" R"({"kind":"APIResourceList","apiVersion":"v1","groupVersion":"cloud.corvane.io/v1alpha1",)"
      R"("resources":[{"name":"pulsarclusters","singularName":"pulsarcluster","namespaced":true,)"
      R"("kind":"PulsarCluster","verbs":["get","list","create"],"shortNames":["pc"]},)"
      R"({"name":"pulsarclusters/status","namespaced":true,"kind":"PulsarCluster","verbs":["get"]}]})");

  Put("jwt", "token",
      B64(R"({"alg":"RS256","kid":"unknown"})") + "." + B64(R"({"sub":"u","exp":1,"n":[2,{"m":3}]})") + ".c2ln");

  const std::string config =
      "server: https://api.example.com\n"
      "certificate-authority-data: \"\"\n"
      "insecure-skip-tls-verify: false\n"
      "auth:\n"
      "  issuer: https://auth.example.com/\n"
      "  audience: https://api.example.com\n"
      "  client-id: abcdefABCDEF0123456789abcdefABCD\n"
      "context: {}\n"
      "logs:\n"
      "  service-url: https://logs.example.com\n";
  Put("config", "init", config);
  Put("yaml", "config", config);
  Put("yaml", "manifests",
      "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: a\n  labels: {x: y}\n"
      "spec:\n  instanceName: i\n  tolerations:\n  - key: k\n    value: &v \"1\"\n  - value: *v\n---\n"
      "list: [1, 2.5, ~, yes, 'q', \"\\u00e9\"]\n...\n");
  // Aliases multiply: c holds a twice and d holds c twice, so d expands to four copies of a.
  Put("yaml", "aliases",
      "a: &a {x: [1, 2], y: !!binary gA==}\nb: {<<: [*a, {z: 1}], y: .nan}\nc: &c [*a, *a]\nd: [*c, *c]\n"
      "e: {.inf: 1, -0.0: 2, 0.0: 3, f: 1, f: 2, ~: 4}\nt: !!timestamp 2001-12-14  21:59:43\n");
  Put("yaml", "deep", std::string(100, '[') + std::string(100, ']') + "\n---\n- - - - - {a: {b: [{c: x}]}}\n");
  // The first line and the # take 6 bytes and the x's 505, so the two-byte character lies at
  // offsets 511 and 512, across a 512-byte boundary.
  Put("yaml", "window", "a: b\n#" + std::string(505, 'x') + "\xC3\xA9\x01\n{}: v\n");
  // The first byte: pieces of 4 bytes, repeated keys refused.
  Put("manifests", "yaml",
      "\x83\xEF\xBB\xBF" "apiVersion: v1\r\nkind: ConfigMap\r\nmetadata: {name: a, name: b}\n--- # next\n"
      "\xEF\xBB\xBFkind: List\nitems: [{a: 1}]\n...\nx: y\n---\n---\nz: \xe2\x82\n--- x\n");
  // The byte 3 gives pieces of 1 + 3 % 16 = 4 bytes and leaves the high bit clear, so repeated
  // keys such as the second name are not refused.
  Put("manifests", "json",
      "\x03 {\"kind\": \"ConfigMap\", \"metadata\": {\"name\": \"a\", \"name\": \"b\"}}\nnull [1]\n"
      "{\"k\": 1e400} {\"k\": \"\xff\"} {\"cut");
  // The length is given because the text holds NUL bytes, which would end a plain C string. The
  // first byte makes pieces of 2 bytes, so the two halves of the surrogate pair 3D D8 00 DE come
  // in separate reads.
  Put("manifests", "utf16",
      std::string("\x01\xFF\xFE" "a\0:\0 \0\x3d\xd8\x00\xde\n\0-\0-\0-\0\n\0b\0:\0 \0" "1\0", 31));
  return 0;
}
