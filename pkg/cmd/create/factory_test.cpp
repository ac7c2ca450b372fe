// The typed create sub-commands take their client set from the command factory.
#include <gtest/gtest.h>

#include "pkg/cmd/create/subscription.h"
#include "pkg/cmd/create/typed.h"
#include "pkg/cmdutil/testing/profile.h"
#include "platform/base/exit.h"

namespace cv::cmd::create {
namespace {

// The function passed to each constructor replaces the command's own run step, so the test sees
// the completed options and no request is sent.
TEST(CreateFactory, SubCommandsUseTheFactorysClientset) {
  cmdutil::testing::Profile p;
  std::shared_ptr<client::clientset::Interface> seen;
  auto sa = NewCmdCreateServiceAccount(p.factory, [&](ServiceAccountOptions& o) {
    seen = o.Clientset;
    EXPECT_EQ(o.Namespace, "org");
    return Result<void>{};
  });
  sa->SetArgs({"ci"});
  ASSERT_TRUE(sa->Execute());
  EXPECT_EQ(seen, p.clientset);
  EXPECT_EQ(p.made_count, 1);

  // Cleared so that the second comparison cannot pass on the pointer left by the first command.
  seen.reset();
  auto sub = NewCmdCreateSubscription(p.factory, [&](CreateSubscriptionOptions& o) {
    seen = o.Clientset;
    return Result<void>{};
  });
  sub->SetArgs({"s"});
  ASSERT_TRUE(sub->Execute());
  EXPECT_EQ(seen, p.clientset);
}

// The factory's failure is printed as it reads, and nothing runs.
TEST(CreateFactory, TheFactorysFailureIsTheCommandsText) {
  cmdutil::testing::Profile p;
  p.fail = true;
  bool ran = false;
  auto user = NewCmdCreateUser(p.factory, [&](UserOptions&) {
    ran = true;
    return Result<void>{};
  });
  // The arguments are valid, so the failure can only come from the factory.
  user->SetArgs({"ann", "--email", "ann@example.test"});
  user->SetStreams(p.options->Streams);
  // Exiting surfaces here as an ExitCalled exception, which lets the test read the code.
  try {
    (void)user->Execute();
    ADD_FAILURE() << "no exit";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  // The exact text shows that completion adds no prefix of its own to the factory's message.
  EXPECT_EQ(p.err.str(), "error: NewForConfig: bad TLS data\n");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cv::cmd::create
