/*
 * Checks the host-to-directory mapping, the base64 decoding and the profile built from a real file
 * in a temporary directory. The profile tests rewrite that file between calls, and the order of
 * writes and calls matters: a ServerOptions keeps its first successful build, so new file content
 * reaches only an object that has not built yet.
 */
#include "pkg/config/server_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "pkg/config/storage.h"

namespace cv::config {
namespace {

TEST(ComputeDiscoverCacheDir, MapsHostsAndStaysInsideTheParent) {
  struct Case {
    std::string host, want;
  } cases[] = {
      {"https://api.example.com:6443", "/c/api.example.com_6443"},
      {"http://api.example.com:6443", "/c/api.example.com_6443"},
      {"api.example.com", "/c/api.example.com"},
      {"https://h/prefix/(x)", "/c/h/prefix/(x)"},
      {"https://h:1/a b?c=d", "/c/h_1/a_b_c_d"},
      {"https://ünï:1", "/c/_n__1"},
      {"https://../../etc", "/c/_/_/etc"},
      {"https://h/../..", "/c/h/_/_"},
      {"https://./x", "/c/_/x"},
      {"xhttps://h", "/c/xh"},
  };
  for (const auto& c : cases) EXPECT_EQ(computeDiscoverCacheDir("/c", c.host), c.want) << c.host;
}

TEST(DecodeBase64, StandardAlphabetWithPadding) {
  EXPECT_EQ(*DecodeBase64("aGVsbG8="), "hello");
  EXPECT_EQ(*DecodeBase64("aGVs\nbG8h"), "hello!");
  // In turn: padding missing, a character outside the alphabet, data after the padding, and '-'
  // from the URL-safe alphabet.
  for (std::string bad : {"aGVsbG8", "a!==", "aGVsbG8=x", "aGV-bG8="}) {
    auto r = DecodeBase64(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message().find("illegal base64 data at input byte"), std::string::npos);
  }
}

// A store over a file in a temporary directory.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/cv-so-XXXXXX";
    dir_ = mkdtemp(tmpl);
    store_ = FileStorage(dir_, dir_ + "/config", nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& extra) {
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next load sees the whole text. The auth section is added because LoadConfig rejects a file
    // whose auth section does not validate; extra has to end with a newline to keep the YAML keys
    // apart.
    std::ofstream(dir_ + "/config") << extra
                                    << "auth:\n  issuer: https://issuer.example\n  audience: aud\n  client-id: cid\n";
  }
  std::string dir_;
  FileStorage store_;
};

TEST_F(ProfileTest, NamespaceRuleAndOneBuildPerProcess) {
  ServerOptions so;
  so.Complete(store_);
  EXPECT_EQ(so.HTTPCacheDir, dir_ + "/cache/http");
  EXPECT_EQ(so.DiscoveryCacheDir, dir_ + "/cache/discovery");
  EXPECT_EQ(so.CacheTTL, std::chrono::minutes(10));

  // Missing file: the failure, and a later call reads the file again.
  auto missing = so.Namespace();
  ASSERT_FALSE(missing);
  // The identity survives the "configuration error" wrapping in ReadConfigFile.
  EXPECT_TRUE(missing.error().Is(ErrNotExist)) << missing.error().message();
  Write("server: https://api.example\ncontext:\n  namespace: org\n");
  auto ns = so.Namespace();
  ASSERT_TRUE(ns) << ns.error().message();
  // The false says that the namespace comes from the file and not from the override.
  EXPECT_EQ(*ns, std::pair(std::string("org"), false));
  auto cfg = so.ToRESTConfig();
  ASSERT_TRUE(cfg) << cfg.error().message();
  EXPECT_EQ(cfg->host, "https://api.example");
  EXPECT_EQ(cfg->timeout, std::chrono::seconds(30));
  ASSERT_TRUE(cfg->auth_provider);
  EXPECT_EQ(cfg->auth_provider->name, "corvane");

  // Built once: a changed file does not reach the profile.
  Write("server: https://other.example\n");
  EXPECT_EQ(so.ToRESTConfig()->host, "https://api.example");

  // -n wins; it works even without a server.
  ServerOptions flagged;
  flagged.NamespaceOverride = "given";
  flagged.Complete(store_);
  // Complete does not read the file, so this write still precedes the build that Namespace
  // triggers. The empty server only matters to ClientConfig, which fails on the same profile.
  Write("server: \"\"\n");
  EXPECT_EQ(*flagged.Namespace(), std::pair(std::string("given"), true));
  auto bad = flagged.ClientConfig();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid configuration: no server found for cluster \"default\"");

  ServerOptions plain;
  plain.Complete(store_);
  Write("server: http://api.example\n");
  auto pc = plain.ClientConfig();
  ASSERT_TRUE(pc);
  EXPECT_FALSE(pc->auth_provider);  // no credentials over plain http
  EXPECT_EQ(plain.Namespace()->first, "default");
}

TEST_F(ProfileTest, CertificateAuthorityData) {
  ServerOptions so;
  so.Complete(store_);
  Write("server: https://api.example\ncertificate-authority-data: bm90IGJhc2U2NA=!\n");
  auto r = so.ClientConfig();
  ASSERT_FALSE(r);
  // Byte 14, counted from zero, is the first '='; the '!' sits at 15.
  EXPECT_EQ(r.error().message(),
            "configuration error: Unable to decode the certificate authority data: illegal base64 data at input byte 14");

  ServerOptions good;
  good.Complete(store_);
  // UEVN is base64 for "PEM"; the decoded bytes reach ca_data without having to be a certificate.
  Write("server: https://api.example\ncertificate-authority-data: UEVN\ninsecure-skip-tls-verify: true\n");
  auto g = good.ClientConfig();
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(g->tls.ca_data, "PEM");
  EXPECT_TRUE(g->tls.insecure);
}

}  // namespace
}  // namespace cv::config
