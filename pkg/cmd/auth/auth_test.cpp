// `auth login` and `auth activate-service-account` in-process, through the
// command factory: a scripted issuer behind the transport, a browser opener
// that succeeds or fails, a grant store in memory and a fake clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pkg/auth/store/store.h"
#include "pkg/cmd/auth/auth.h"
#include "pkg/cmdutil/factory.h"
#include "platform/cli/command.h"

namespace cv::cmd::auth {
namespace {

namespace fs = std::filesystem;

// The trailing slash belongs to the issuer. The scripted discovery address has a single slash
// after the host, so the two must be joined without doubling it.
constexpr std::string_view kIssuer = "https://issuer.test/";

// Answers by method and URL; records every request.
class ScriptedIssuer final : public cv::auth::HTTPAuthTransport {
 public:
  // The default script lets a login succeed: discovery, then the device code, then the token. A
  // test changes one step by answering the same method and URL again.
  ScriptedIssuer() {
    Answer("GET", "https://issuer.test/.well-known/openid-configuration", 200,
           R"({"token_endpoint":"https://issuer.test/token",)"
           R"("device_authorization_endpoint":"https://issuer.test/device"})");
    // The user code carries an escape character between AB and CD, so the expected output "ABCD"
    // shows that the prompt strips it. The plain and the complete verification addresses differ,
    // which lets a test tell the one printed from the one opened.
    Answer("POST", "https://issuer.test/device", 200,
           R"({"device_code":"dc","user_code":"AB\u001bCD","verification_uri":"https://issuer.test/go",)"
           R"("verification_uri_complete":"https://issuer.test/go?c=ABCD","expires_in":600,"interval":1})");
    Answer("POST", "https://issuer.test/token", 200,
           R"({"access_token":"at","token_type":"Bearer","expires_in":3600})");
  }
  // Assigns through operator[], so a second answer for the same method and URL replaces the first
  // instead of queueing behind it.
  void Answer(std::string method, std::string url, int status, std::string body) {
    answers[{std::move(method), std::move(url)}] = {status, std::move(body)};
  }
  // The request is recorded before the lookup, so one without a route still counts in `requests`.
  // The URL must match exactly, query included. A missing route is a transport error, not a 404
  // response.
  Result<oauth2::Response> Do(const oauth2::Request& req) override {
    requests.push_back(req);
    auto it = answers.find({req.method, req.url});
    if (it == answers.end()) return Fail("no route to " + req.url);
    oauth2::Response r;
    r.status = it->second.first;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = it->second.second;
    return r;
  }
  std::map<std::pair<std::string, std::string>, std::pair<int, std::string>> answers;
  std::vector<oauth2::Request> requests;
};

// Stands in for the desktop's browser. The address is recorded before the outcome is decided, so a
// failed attempt also leaves an entry in `opened`.
class Browser final : public os::Interactor {
 public:
  explicit Browser(bool works) : works_(works) {}
  Result<void> OpenURL(std::string_view url) override {
    opened.emplace_back(url);
    if (!works_) return Fail("exec: \"xdg-open\": executable file not found in $PATH");
    return {};
  }
  std::vector<std::string> opened;

 private:
  bool works_;
};

// Keeps grants by audience, so a test can look up exactly what a command stored.
class MemStore final : public cv::auth::store::Store {
 public:
  Result<cv::auth::AuthorizationGrant> LoadGrant(std::string_view a) override {
    auto it = grants.find(std::string(a));
    if (it == grants.end()) return Fail(cv::auth::ErrAuthDataNotAvailable);
    return it->second;
  }
  Result<void> Logout() override { return {}; }
  Result<void> SaveGrant(std::string_view a, cv::auth::AuthorizationGrant g) override {
    // Refuses before the map is touched, so a failed save leaves earlier grants as they were.
    if (fail_save) return Fail("disk full");
    grants[std::string(a)] = std::move(g);
    return {};
  }
  // A fixed name whatever the audience or the stored token. The scripted token "at" therefore
  // needs no readable claims, and a greeting in the output does not show that a token was parsed.
  Result<std::string> WhoAmI(std::string_view) override { return std::string("ann@example.test"); }
  std::map<std::string, cv::auth::AuthorizationGrant> grants;
  bool fail_save = false;
};

// Each test gets its own directory, configuration file, store and factory. The commands reach
// these through the factory, as they would outside the tests.
class AuthCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/cv_auth_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    options_ = std::make_shared<config::Options>(IOStreams{&in_, &out_, &err_, ""});
    options_->ConfigDir = dir_;
    options_->configPath = dir_ + "/config";
    config::CvConfig cfg;
    cfg.Server = "https://api.test";
    cfg.Auth.IssuerEndpoint = std::string(kIssuer);
    cfg.Auth.ClientID = "cid";
    cfg.Auth.Audience = "urn:aud";
    // Written to disk because the commands load the configuration themselves through the options.
    // The client id and audience set above come back in the requests and as the key of the stored
    // grant.
    ASSERT_TRUE(options_->SaveConfig(cfg));
    options_->Store = store_;
    factory_ = std::make_shared<cmdutil::Factory>(options_, options_->Streams);
    // These lambdas read the members when a command runs, not now. A test can therefore replace
    // `browser_` or `issuer_` after SetUp and the next command picks up the new one.
    factory_->Browser = [this] { return browser_; };
    factory_->IssuerTransport = [this] { return issuer_; };
    factory_->FlowClock = &clock_;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The arguments start after the command's own name, since the leaf command is executed directly
  // and not through `auth`.
  Result<void> Run(cli::Command& cmd, std::vector<std::string> args) {
    cmd.SetArgs(std::move(args));
    return cmd.Execute();
  }

  // The order of these members matters: they are destroyed in reverse, so the streams and the
  // clock, which the options and the factory refer to by address, go after the factory.
  std::string dir_;
  std::istringstream in_;
  std::ostringstream out_, err_;
  std::shared_ptr<config::Options> options_;
  std::shared_ptr<MemStore> store_ = std::make_shared<MemStore>();
  std::shared_ptr<ScriptedIssuer> issuer_ = std::make_shared<ScriptedIssuer>();
  std::shared_ptr<Browser> browser_ = std::make_shared<Browser>(true);
  FakeClock clock_;
  std::shared_ptr<cmdutil::Factory> factory_;
};

// The seams: flags parsed into the options, the factory's parties handed over,
// nothing run.
TEST_F(AuthCommands, RunFuncReceivesTheParsedOptions) {
  // Copied out of the callback, because the command owns the options it passes by reference.
  LoginOptions seen;
  auto login = NewCmdLogin(factory_, [&](LoginOptions& o) {
    seen = o;
    return Result<void>{};
  });
  ASSERT_TRUE(Run(*login, {"--skip-open", "--no-refresh"}));
  EXPECT_TRUE(seen.SkipOpen);
  EXPECT_TRUE(seen.NoRefresh);
  EXPECT_FALSE(seen.DumpToken);
  // Shared pointers compare by address, so these checks require the very objects of the fixture,
  // not equal ones.
  EXPECT_EQ(seen.osInteractor, browser_);
  EXPECT_EQ(seen.Transport, issuer_);
  EXPECT_EQ(seen.FlowClock, &clock_);

  ActivateOptions act;
  auto activate = NewCmdActivate(factory_, [&](ActivateOptions& o) {
    act = o;
    return Result<void>{};
  });
  ASSERT_TRUE(Run(*activate, {"-f", "key.json"}));
  EXPECT_EQ(act.KeyFile, "key.json");
  EXPECT_EQ(act.Transport, issuer_);
  // Covers both commands above: with a callback in place, neither flow contacted the issuer.
  EXPECT_TRUE(issuer_->requests.empty());
}

// Covers the two prompts. The manual steps appear when the browser cannot be opened as well as
// when the user skips it; `opened` tells these apart, with 1 for the failed attempt and 0 for
// --skip-open.
TEST_F(AuthCommands, Login) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool browser_works;
    std::string want_out;
    size_t opened;
  } cases[] = {
      {"browser opened", {}, true,
       "We've launched your web browser to complete the login process.\nVerification code: ABCD\n\n"
       "Waiting for login to complete...\nLogged in as ann@example.test.\nWelcome to Corvane Cloud!\n",
       1},
      {"browser fails", {}, false,
       "Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: "
       "https://issuer.test/go\n2. Enter the following code: ABCD\n\nWaiting for login to complete...\n"
       "Logged in as ann@example.test.\nWelcome to Corvane Cloud!\n",
       1},
      {"skip open", {"--skip-open"}, true,
       "Please follow these steps to complete the login procedure:\n1. Using your web browser, go to: "
       "https://issuer.test/go\n2. Enter the following code: ABCD\n\nWaiting for login to complete...\n"
       "Logged in as ann@example.test.\nWelcome to Corvane Cloud!\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    browser_ = std::make_shared<Browser>(c.browser_works);
    // The issuer and the store are shared by the cases, so their records are cleared to keep the
    // counts below per case.
    issuer_->requests.clear();
    store_->grants.clear();
    out_.str("");
    // A new command for each case, since parsed flags stay in a command's options and --skip-open
    // would carry over.
    auto cmd = NewCmdLogin(factory_);
    ASSERT_TRUE(Run(*cmd, c.args));
    EXPECT_EQ(out_.str(), c.want_out);
    EXPECT_EQ(browser_->opened.size(), c.opened);
    if (c.opened) {
      // The browser gets the address with the code built in, while the printed steps give the
      // plain address and the code separately.
      EXPECT_EQ(browser_->opened[0], "https://issuer.test/go?c=ABCD");
    }
    // Discovery, device code and token, in that order; the indexes below depend on it. A single
    // token request is enough because the script grants the token at once.
    ASSERT_EQ(issuer_->requests.size(), 3u);
    EXPECT_NE(issuer_->requests[1].body.find("client_id=cid"), std::string::npos);
    EXPECT_NE(issuer_->requests[2].body.find("device_code=dc"), std::string::npos);
    ASSERT_EQ(store_->grants.count("urn:aud"), 1u);
    EXPECT_EQ(store_->grants["urn:aud"].token->access_token, "at");
  }
}

// Breaks one step of the login per case and checks which prefix the user sees, so that
// configuration, login and storage failures stay distinct.
TEST_F(AuthCommands, LoginFailures) {
  struct Case {
    std::string name;
    std::string method, url;
    int status;
    std::string body;
    bool fail_save;
    std::string want;
  } cases[] = {
      {"no discovery", "GET", "https://issuer.test/.well-known/openid-configuration", 404, "<html>", false,
       "configuration error: unable to use device code flow: could not get well known endpoints from url "
       "https://issuer.test/.well-known/openid-configuration: the issuer answered 404 Not Found"},
      {"device code refused", "POST", "https://issuer.test/device", 500, "{}", false,
       "login failed: a non-success status code was received: 500"},
      {"token refused", "POST", "https://issuer.test/token", 400,
       R"({"error":"access_denied","error_description":"denied"})", false, "login failed: could not exchange code"},
      {"store fails", "", "", 0, "", true, "unable to store the authorization data: disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script for each case, or the broken answer of the previous one would still apply.
    issuer_ = std::make_shared<ScriptedIssuer>();
    // An empty method leaves the script intact: the storage case needs the whole flow to succeed
    // before the save fails.
    if (!c.method.empty()) issuer_->Answer(c.method, c.url, c.status, c.body);
    store_->fail_save = c.fail_save;
    auto cmd = NewCmdLogin(factory_);
    auto r = Run(*cmd, {"--skip-open"});
    ASSERT_FALSE(r);
    // Compares as many characters as `want` has, so a case may leave out the tail of a message
    // that comes from lower layers. The full text is printed on a mismatch.
    EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << r.error().message();
  }
  store_->fail_save = false;
}

// Activation uses a key file instead of a browser, so the cases concern the flag and the file:
// absent, unreadable or of another type.
TEST_F(AuthCommands, ActivateServiceAccount) {
  std::string key = dir_ + "/key.json";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // a command reads it.
  std::ofstream(key) << R"({"type":"cv_service_account","client_id":"sa-id","client_secret":"s3cret",)"
                        R"("client_email":"sa@example.test"})";
  std::string wrong = dir_ + "/wrong.json";
  // Has an id and a secret, so the type is what makes this file unacceptable.
  std::ofstream(wrong) << R"({"type":"other","client_id":"x","client_secret":"y"})";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string want_error;  // empty: success
  } cases[] = {
      {"key file", {"--key-file", key}, ""},
      {"no key file flag", {}, "required flag(s) \"key-file\" not set"},
      {"missing file", {"-f", dir_ + "/none.json"},
       "activation failed: could not get client credentials: open " + dir_ + "/none.json: No such file"},
      {"wrong type", {"-f", wrong},
       "activation failed: could not get client credentials: open " + wrong + ": unsupported format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->grants.clear();
    issuer_->requests.clear();
    out_.str("");
    auto cmd = NewCmdActivate(factory_);
    // Without the flag, the command line itself refuses the call and the options' Run is not
    // reached.
    auto r = Run(*cmd, c.args);
    if (c.want_error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(out_.str(), "Logged in as ann@example.test.\nWelcome to Corvane Cloud!\n");
      // Discovery and token: this flow asks for no device code, so the form sits at index 1.
      ASSERT_EQ(issuer_->requests.size(), 2u);
      const std::string& form = issuer_->requests[1].body;
      EXPECT_NE(form.find("grant_type=client_credentials"), std::string::npos) << form;
      EXPECT_NE(form.find("client_secret=s3cret"), std::string::npos) << form;
      ASSERT_EQ(store_->grants.count("urn:aud"), 1u);
      // The stored grant carries the client credentials from the key file, not just the token they
      // produced.
      EXPECT_EQ(store_->grants["urn:aud"].client_credentials->client_id, "sa-id");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message().substr(0, c.want_error.size()), c.want_error) << r.error().message();
      // A failed activation must not leave a grant behind; the store was emptied at the start of
      // the case.
      EXPECT_TRUE(store_->grants.empty());
    }
  }
}

// An https issuer whose document sends a form to a plain http endpoint is
// refused before anything is posted.
TEST_F(AuthCommands, PlainHttpEndpointsOfAnHttpsIssuerGetNoForm) {
  // A valid key file, so the activation case can fail on account of the endpoint alone.
  std::string key = dir_ + "/key.json";
  std::ofstream(key) << R"({"type":"cv_service_account","client_id":"sa-id","client_secret":"s3cret"})";
  const std::string doc = "https://issuer.test/.well-known/openid-configuration";
  // In each case one endpoint is plain http and the other is https, and the bad one is the
  // endpoint that the chosen flow posts to. The login case spells the scheme in capitals, which
  // must be refused just the same.
  struct Case {
    std::string name;
    std::string token, device;
    bool login;
    std::string want;
  } cases[] = {
      {"activate", "http://issuer.test/token", "https://issuer.test/device", false,
       "configuration error: unable to use client credential flow: could not use well known endpoints from url " +
           doc + ": token_endpoint http://issuer.test/token is not https"},
      {"login", "https://issuer.test/token", "HTTP://issuer.test/device", true,
       "configuration error: unable to use device code flow: could not use well known endpoints from url " + doc +
           ": device_authorization_endpoint HTTP://issuer.test/device is not https"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    issuer_ = std::make_shared<ScriptedIssuer>();
    // Replaces the discovery document alone. The https answers for device and token stay scripted,
    // but nothing should ask for them.
    issuer_->Answer("GET", doc, 200,
                    R"({"token_endpoint":")" + c.token + R"(","device_authorization_endpoint":")" + c.device + "\"}");
    auto cmd = c.login ? NewCmdLogin(factory_) : NewCmdActivate(factory_);
    auto r = Run(*cmd, c.login ? std::vector<std::string>{"--skip-open"} : std::vector<std::string>{"-f", key});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
    // The one request is the GET for the discovery document, so neither the client secret nor the
    // client id was posted.
    ASSERT_EQ(issuer_->requests.size(), 1u);
    EXPECT_EQ(issuer_->requests[0].method, "GET");
    EXPECT_TRUE(store_->grants.empty());
  }
}

}  // namespace
}  // namespace cv::cmd::auth
