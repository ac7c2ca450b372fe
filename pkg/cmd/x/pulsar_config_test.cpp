/*
 * Checks how a Pulsar client configuration is edited as YAML: text is parsed into an update
 * context, a cluster's entries are set, and the encoded result is compared with the expected text.
 * The Update helper runs that path in memory for the first two tests. The refusal test separates
 * documents that fail to parse from those that fail when entries are set. The last test works on a
 * real file, with threads that open, edit and save it side by side.
 */
#include "pkg/cmd/x/pulsar_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/file.h"
#include "platform/yaml/yaml.h"

namespace cv::cmd::x {
namespace {

// The empty second member comes out as `bookie-service-url: ""`, so the expected texts list that
// key instead of leaving it out.
const PulsarContext kContext{"https://admin.c1.example", ""};
const PulsarAuthInfo kAuth{"/home/u/.config/pulsar/config", "https://issuer.example", "cid", "urn:aud", "admin", ""};

// Works under the fixed name c1. ASSERT macros need a void function, so the helper uses EXPECT and
// returns an empty string by hand after a failed parse, when there is no context to edit.
std::string Update(const std::string& before, bool use_context = true) {
  auto uc = parseUpdateContext("/home/u/.config/pulsar/config", before);
  EXPECT_TRUE(uc.has_value()) << uc.error().message();
  if (!uc) return "";
  auto r = uc->SetEntries("c1", kContext, kAuth);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  if (use_context) uc->SetCurrentContext("c1");
  return uc->Encode();
}

TEST(PulsarConfig, NewFileHasBothEntriesAndTheCurrentContext) {
  const std::string want = R"(auth-info:
  c1:
    locationoforigin: /home/u/.config/pulsar/config
    issuer_endpoint: https://issuer.example
    client_id: cid
    audience: urn:aud
    scope: admin
    key_file: ""
contexts:
  c1:
    admin-service-url: https://admin.c1.example
    bookie-service-url: ""
current-context: c1
)";
  // Empty text, a null document, a lone comment and null sections all count as having no entries,
  // so the four inputs must give the same file.
  for (const char* empty : {"", "~\n", "# only a comment\n", "auth-info: null\ncontexts:\n"}) {
    SCOPED_TRACE(empty);
    EXPECT_EQ(Update(empty), want);
  }
}

TEST(PulsarConfig, ForeignDataIsKeptAndTheSameNameReplacedWhole) {
  const std::string before = R"(zeta: 1
contexts:
  c1:
    admin-service-url: https://old
    extra-key: gone
  other:
    admin-service-url: https://other
    flag: 'yes'
auth-info:
  other:
    scope: "123"
    list:
    - a
    - b
current-context: other
alpha: {nested: true}
)";
  const std::string want_tail = R"(contexts:
  c1:
    admin-service-url: https://admin.c1.example
    bookie-service-url: ""
  other:
    admin-service-url: https://other
    flag: "yes"
current-context: other
zeta: 1
)";
  std::string got = Update(before, /*use_context=*/false);
  // rfind with position 0 matches at the start only, so this is a prefix test. Keys come out
  // sorted (alpha, auth-info, contexts, ...) and the flow mapping `{nested: true}` is rewritten in
  // block style.
  EXPECT_EQ(got.rfind("alpha:\n  nested: true\nauth-info:\n  c1:\n", 0), 0u) << got;
  // The quotes around 123 must survive, or the next reader would take the string for a number.
  EXPECT_NE(got.find("  other:\n    list:\n    - a\n    - b\n    scope: \"123\"\n"), std::string::npos) << got;
  EXPECT_NE(got.find(want_tail), std::string::npos) << got;
  // The old c1 entry is replaced, not merged: a key that the new entry lacks disappears with it.
  EXPECT_EQ(got.find("extra-key"), std::string::npos) << got;
}

TEST(PulsarConfig, UnusableDocumentsAreRefused) {
  struct Case {
    std::string text;
    // False when parseUpdateContext itself must fail; true when the text parses and SetEntries has
    // to refuse it.
    bool parses;
    std::string error;
  } cases[] = {
      {"- a\n- b\n", false,
       "unable to process the Pulsar client configuration data: yaml: unmarshal errors:\n  line 1: cannot "
       "unmarshal !!seq into map[string]interface {}"},
      {"a: [\n", false, "unable to process the Pulsar client configuration data: yaml: line"},
      {"a: 1\na: 2\n", false, "unable to process the Pulsar client configuration data: yaml: unmarshal errors"},
      {"contexts:\n- c1\n", true, "unable to process the Pulsar client configuration data: contexts is not a mapping"},
      {"auth-info: text\n", true, "unable to process the Pulsar client configuration data: auth-info is not a mapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto uc = parseUpdateContext("/p", c.text);
    ASSERT_EQ(uc.has_value(), c.parses);
    if (!uc) {
      EXPECT_EQ(uc.error().message().rfind(c.error, 0), 0u) << uc.error().message();
      continue;
    }
    // A refused SetEntries must leave the document as it was. With `contexts` as a list, for
    // example, no c1 may be left behind under auth-info.
    std::string before = uc->Encode();
    auto r = uc->SetEntries("c1", kContext, kAuth);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message().rfind(c.error, 0), 0u) << r.error().message();
    EXPECT_EQ(uc->Encode(), before);
  }
}

// Writers that all read the file before any of them writes (as parallel
// runs do while they fetch the cluster) each keep their own context.
TEST(PulsarConfig, ParallelSavesKeepEveryContext) {
  char tmpl[] = "/tmp/cv-pulsar-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, path = dir + "/config";
  ASSERT_TRUE(file::ReplaceFile(path, "contexts:\n  old:\n    admin-service-url: https://old\n", 0644));
  constexpr int kWriters = 10;
  std::latch all_read(kWriters);
  // Each thread writes its own slot and the slots are read after the joins, so no lock is needed.
  std::vector<std::string> errors(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      auto uc = openUpdateContextAt(path);
      // Arrives before looking at the result: a writer that failed to open and returned early
      // would otherwise leave the others waiting on the latch forever.
      all_read.arrive_and_wait();
      if (!uc) return void(errors[i] = uc.error().message());
      std::string name = "c" + std::to_string(i);
      if (auto r = uc->SetEntries(name, kContext, kAuth); !r) return void(errors[i] = r.error().message());
      uc->SetCurrentContext(name);
      // By now each writer holds a view of the file from before the first write. The checks below
      // hold only if Save builds on what the file contains at that moment.
      if (auto r = uc->Save(); !r) errors[i] = r.error().message();
    });
  }
  for (auto& t : writers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");

  auto text = file::ReadFile(path, 1 << 20);
  ASSERT_TRUE(text) << text.error().message();
  auto node = yaml::Load(*text);
  ASSERT_TRUE(node) << *text;
  auto doc = yaml::ToJSON(*node);
  ASSERT_TRUE(doc) << *text;
  EXPECT_TRUE((*doc)["contexts"].contains("old")) << *text;
  for (int i = 0; i < kWriters; ++i) {
    const std::string name = "c" + std::to_string(i);
    EXPECT_TRUE((*doc)["contexts"].contains(name)) << name << "\n" << *text;
    EXPECT_TRUE((*doc)["auth-info"].contains(name)) << name << "\n" << *text;
  }
  // The writer that saves last decides the current context, and that order varies from run to run,
  // so just the common prefix is checked.
  EXPECT_TRUE((*doc)["current-context"].get<std::string>().starts_with("c")) << *text;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cv::cmd::x
