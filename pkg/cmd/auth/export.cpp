/*
 * Waits until a service account is ready and writes its private key to a file. The flags are bound
 * to a shared ExportOptions; when the command runs, Complete adds the clock, namespace, name and
 * client set, and Run polls the account through them. Run uses the client set without checking it,
 * so Complete has to succeed first. The key arrives Base64-encoded in the account's status.
 */
#include <chrono>

#include <fmt/format.h>

#include "pkg/cmd/auth/auth.h"
#include "platform/base/base64.h"
#include "platform/base/exit.h"
#include "platform/base/file.h"
#include "platform/cli/templates.h"

namespace cv::cmd::auth {

namespace {

// Some condition of the type "Ready" is "True" (any of them counts).
bool AnyReady(const apis::cloud::v1alpha1::ServiceAccount& sa) {
  for (const auto& c : sa.Status.Conditions) {
    if (c.Type == "Ready" && c.Status == "True") return true;
  }
  return false;
}

}  // namespace

Result<void> ExportOptions::Complete(const cmdutil::Factory& f, const cli::ArgList& args) {
  PollClock = f.FlowClock;
  auto ns = Options->Namespace();
  if (!ns) return Fail("ToRawKubeConfigLoader", ns.error());
  Namespace = ns->first;
  ResourceName = args.empty() ? std::string() : args[0];
  // Also catches an empty argument, which satisfies the minimum count of one.
  if (ResourceName.empty()) return Fail("please specify the service account to export");
  CV_ASSIGN_OR_RETURN(Clientset, f.Clientset());
  return {};
}

Result<void> ExportOptions::Run() {
  auto accounts = Clientset->CloudV1alpha1()->ServiceAccounts(Namespace);
  CV_ASSIGN_OR_RETURN(auto sa, accounts->Get(http::Context{}, ResourceName, meta::GetOptions{}));
  // Each pass fetches the account again, so readiness is judged on fresh status. A failed fetch
  // ends the wait with its error.
  while (!AnyReady(sa)) {
    // Checked after the first fetch: with --no-wait, an account that is already ready is still
    // exported.
    if (SkipWait) {
      Streams.Err() << fmt::format("Service account '{}/{}' isn't ready.\n", Namespace, ResourceName);
      // Flushed first, because Exit ends the process here.
      Streams.Err().flush();
      Exit(1);
    }
    PollClock->Sleep(std::chrono::seconds(1));
    CV_ASSIGN_OR_RETURN(sa, accounts->Get(http::Context{}, ResourceName, meta::GetOptions{}));
  }
  // Ready but without a key: fail before the target file is touched, so no empty key file replaces
  // an existing one.
  if (sa.Status.PrivateKeyData.empty()) return Fail("service account is in an unexpected state");
  auto key = Base64Decode(sa.Status.PrivateKeyData);
  if (!key) return Fail("DecodeString", key.error());
  // Replaced whole and synced, never cut in place: a failed write keeps the
  // old key. The mode is 0600 even over a file that had another.
  if (auto w = file::ReplaceFile(KeyFile, *key, 0600, file::Perm::Force); !w) return Fail("WriteFile", w.error());
  Streams.Out() << fmt::format("Wrote private key file '{}'.\n", KeyFile);
  Streams.Out().flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdExport(std::shared_ptr<cmdutil::Factory> factory,
                                           cmdutil::RunFunc<ExportOptions> runF) {
  auto o = std::make_shared<ExportOptions>();
  o->Options = factory->Options;
  o->Streams = factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "export-service-account [NAME]";
  cmd->Short = "Export the service account credentials.";
  cmd->Long = "Export the service account credentials.";
  cmd->Example = cli::Examples(R"(
		# Export a service account to a file
		cvctl auth export-service-account SERVICE_ACCOUNT_NAME --key-file serviceaccount.json)");
  cmd->Args = cli::MinimumNArgs(1);
  // A callback receives the options after Complete, with namespace and client set already filled
  // in.
  cmd->RunE = [o, factory, runF](cli::Command&, const cli::ArgList& args) -> Result<void> {
    CV_RETURN_IF_ERROR(o->Complete(*factory, args));
    return runF ? runF(*o) : o->Run();
  };
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&o->KeyFile, "key-file", "f", "", "Path to the private key file.");
  (void)cmd->MarkFlagRequired("key-file");
  f.BoolVar(&o->SkipWait, "no-wait", false, "Skip waiting for service account readiness.");
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::auth
