// auth login / activate-service-account / whoami / logout against the sandbox
// issuer, with the encrypted-file credential store (passphrase typed on a pty).

#include <gtest/gtest.h>

#include "test/e2e/auth_sandbox.h"

namespace cv::e2e {
namespace {

class AuthTour : public ::testing::Test, public CvctlHome {};

TEST_F(AuthTour, LoginWhoamiActivateLogout) {
  SandboxIssuer issuer({"--auto-approve", "0", "--interval", "1", "--client", "sa:sec:sa@example.com"});
  ASSERT_EQ(Cvctl({"auth"}).status, 0);  // the pre-run creates the directory
  Configure(issuer.url());

  auto r = Cvctl({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Not logged in.\n");

  r = Cvctl({"auth", "login", "--skip-open"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: " +
                                issuer.url() + "/activate\n2. Enter the following code: "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\nWaiting for login to complete...\nLogged in as sandbox-user@example.com.\n"
                              "Welcome to Corvane Cloud!\n"))
      << r.out;
  EXPECT_EQ(FileMode(home().Path(".cvctl/credentials")), 0700);
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "sandbox-user@example.com\n");

  WriteFile(home().Path("key.json"),
            R"({"type":"cv_service_account","client_id":"sa","client_secret":"sec","client_email":"sa@example.com"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home().Path("key.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Logged in as sa@example.com.\nWelcome to Corvane Cloud!\n");
  EXPECT_EQ(Cvctl({"auth", "whoami"}).out, "sa@example.com\n");

  WriteFile(home().Path("other.json"), R"({"type":"authorized_user","client_id":"x"})");
  r = Cvctl({"auth", "activate-service-account", "-f", home().Path("other.json")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "activation failed: could not get client credentials: open " + home().Path("other.json") +
                       ": unsupported format\n");

  for (int i = 0; i < 2; ++i) {
    r = Cvctl({"auth", "logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Goodbye!\n");
  }
  r = Cvctl({"auth", "whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Not logged in.\n");
}

}  // namespace
}  // namespace cv::e2e
