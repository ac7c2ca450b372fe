// update-pulsar-config takes its client set from the command factory.
#include "pkg/cmd/x/x.h"

#include <gtest/gtest.h>

#include "pkg/cmdutil/testing/profile.h"

namespace cv::cmd::x {
namespace {

// Runs the command with a runF in place of Run, so the options can be inspected without fetching a
// cluster. No --context-name is given, hence the expected fallback to c1.
TEST(UpdatePulsarConfig, ClientsetFromTheFactory) {
  cmdutil::testing::Profile p;
  UpdatePulsarConfigOptions seen;
  auto cmd = NewCmdUpdatePulsarConfig(p.factory, [&](UpdatePulsarConfigOptions& o) {
    seen = o;
    return Result<void>{};
  });
  cmd->SetArgs({"--cluster-name", "c1"});
  ASSERT_TRUE(cmd->Execute());
  EXPECT_EQ(seen.clientset, p.clientset);
  EXPECT_EQ(seen.Namespace, "org");
  EXPECT_EQ(seen.ContextName, "c1");

  // The profile's factory function reads this flag on each call, so setting it now affects the
  // second command.
  p.fail = true;
  bool ran = false;
  auto failing = NewCmdUpdatePulsarConfig(p.factory, [&](UpdatePulsarConfigOptions&) {
    ran = true;
    return Result<void>{};
  });
  failing->SetArgs({"--cluster-name", "c1"});
  failing->SetStreams(p.options->Streams);
  auto r = failing->Execute();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "NewForConfig: bad TLS data");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cv::cmd::x
