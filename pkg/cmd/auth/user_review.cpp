/*
 * Asks the server which organizations the caller can reach and prints them as JSON. The command's
 * RunE first completes the options, which obtains the client, and then calls either Run or the
 * function the caller supplied.
 */
#include "pkg/apis/authorization/v1alpha1/tables.h"
#include "pkg/apis/authorization/v1alpha1/types.h"
#include "pkg/cmd/auth/auth.h"
#include "platform/cli/templates.h"
#include "platform/record/json.h"

namespace cv::cmd::auth {

namespace authzv1 = apis::authorization::v1alpha1;

Result<void> UserReviewOptions::Complete(const cmdutil::Factory& f) {
  // Run dereferences Clientset, so this has to succeed first.
  CV_ASSIGN_OR_RETURN(Clientset, f.Clientset());
  return {};
}

Result<void> UserReviewOptions::Run() {
  CV_ASSIGN_OR_RETURN(auto review, Clientset->AuthorizationV1alpha1()->SelfSubjectUserReviews()->Create(
                                       http::Context{}, authzv1::SelfSubjectUserReview{}, meta::CreateOptions{}));
  // Each user becomes one JSON value on a line of its own, with no enclosing array; an empty list
  // prints nothing.
  for (const auto& user : review.Status.Users) Streams.Out() << record::ToJson<authzv1::Form>(user) << "\n";
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdUserReview(std::shared_ptr<cmdutil::Factory> factory,
                                               cmdutil::RunFunc<UserReviewOptions> runF) {
  auto o = std::make_shared<UserReviewOptions>();
  o->Options = factory->Options;
  o->Streams = factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "user-review";
  cmd->Short = "Returns a list of organizations a user has access to.";
  cmd->Long = "Returns a list of organizations a user has access to.";
  cmd->Example = cli::Examples(R"(
		# List the organizations the user has access to
		cvctl auth user-review)");
  cmd->Hidden = true;
  cmd->Args = cli::NoArgs();
  cmd->RunE = [o, factory, runF](cli::Command&, const cli::ArgList&) -> Result<void> {
    CV_RETURN_IF_ERROR(o->Complete(*factory));
    // A supplied runF replaces Run but still receives completed options.
    return runF ? runF(*o) : o->Run();
  };
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::auth
