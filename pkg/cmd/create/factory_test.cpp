// The typed create sub-commands take their client set from the command factory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "pkg/cmd/create/subscription.h"
#include "pkg/cmd/create/typed.h"
#include "platform/base/exit.h"

namespace cv::cmd::create {
namespace {

class CreateFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cv_create_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    options_ = std::make_shared<config::Options>(IOStreams{&in_, &out_, &err_, -1});
    options_->ConfigDir = dir_;
    options_->configPath = dir_ + "/config";
    config::CvConfig cfg;
    cfg.Server = "https://api.test";
    cfg.Context.Namespace = "org";
    cfg.Auth.IssuerEndpoint = "https://issuer.test/";
    cfg.Auth.ClientID = "cid";
    cfg.Auth.Audience = "urn:aud";
    ASSERT_TRUE(options_->SaveConfig(cfg));
    options_->ServerOptions::Complete(*options_);
    factory_ = std::make_shared<cmdutil::Factory>(options_, options_->Streams);
    rest::Config rc;
    rc.host = "https://api.test";
    auto cs = client::clientset::NewForConfig(rc);
    ASSERT_TRUE(cs) << cs.error().message();
    clientset_ = std::move(*cs);
    factory_->Clientset = [this]() -> Result<std::shared_ptr<client::clientset::Interface>> {
      ++made_;
      if (fail_) return Fail("ToRESTConfig", Error("no server"));
      return clientset_;
    };
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  std::istringstream in_;
  std::ostringstream out_, err_;
  std::shared_ptr<config::Options> options_;
  std::shared_ptr<cmdutil::Factory> factory_;
  std::shared_ptr<client::clientset::Interface> clientset_;
  int made_ = 0;
  bool fail_ = false;
};

TEST_F(CreateFactory, SubCommandsUseTheFactorysClientset) {
  std::shared_ptr<client::clientset::Interface> seen;
  auto sa = NewCmdCreateServiceAccount(factory_, [&](ServiceAccountOptions& o) {
    seen = o.Clientset;
    EXPECT_EQ(o.Namespace, "org");
    return Result<void>{};
  });
  sa->SetArgs({"ci"});
  ASSERT_TRUE(sa->Execute());
  EXPECT_EQ(seen, clientset_);
  EXPECT_EQ(made_, 1);

  seen.reset();
  auto sub = NewCmdCreateSubscription(factory_, [&](CreateSubscriptionOptions& o) {
    seen = o.Clientset;
    return Result<void>{};
  });
  sub->SetArgs({"s"});
  ASSERT_TRUE(sub->Execute());
  EXPECT_EQ(seen, clientset_);
}

TEST_F(CreateFactory, TheFactorysFailureIsTheCommandsText) {
  fail_ = true;
  bool ran = false;
  auto user = NewCmdCreateUser(factory_, [&](UserOptions&) {
    ran = true;
    return Result<void>{};
  });
  user->SetArgs({"ann", "--email", "ann@example.test"});
  user->SetStreams(options_->Streams);
  try {
    (void)user->Execute();
    ADD_FAILURE() << "no exit";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(err_.str(), "error: ToRESTConfig: no server\n");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cv::cmd::create
