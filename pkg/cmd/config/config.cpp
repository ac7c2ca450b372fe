/*
 * Builds the `cvctl config` group, whose `init` saves a complete default configuration and whose
 * `set` edits the saved one. Flag parsing fills the fields of an options record, and the command's
 * run function then works on that record, so the two share it for as long as the command lives.
 * `set` works in a fixed order: read the file, note its auth faults, apply the given flags, check
 * the result, save. A refusal at any step comes before the save, so a rejected change is not
 * written.
 */
#include "pkg/cmd/config/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "pkg/config/server_options.h"
#include "pkg/config/storage.h"
#include "platform/base/exit.h"
#include "platform/base/text.h"
#include "platform/cli/templates.h"
#include "platform/crypto/pem.h"

#ifndef CV_DEFAULT_SERVER
// The four defaults here can each be replaced at build time by defining the macro beforehand. This
// one is also used as the default audience, so replacing it changes both settings.
#define CV_DEFAULT_SERVER "https://api.corvane.io"
#endif
#ifndef CV_DEFAULT_ISSUER
#define CV_DEFAULT_ISSUER "https://auth.corvane.io/"
#endif
#ifndef CV_DEFAULT_CLIENT_ID
#define CV_DEFAULT_CLIENT_ID "hV4qTz8nKc2WmR7pXs9LbJ3dYf6GuA1e"
#endif
#ifndef CV_DEFAULT_LOGS_SERVICE
#define CV_DEFAULT_LOGS_SERVICE "https://logs.corvane.io"
#endif

namespace cv::cmd::config {

using cv::config::CvConfig;

namespace {

constexpr std::string_view kCACertWanted =
    "--cacert wants the CA certificate's base64 data: its PEM file encoded in base64 (as \"base64 -w0 ca.pem\" "
    "prints it), not a file path or the PEM text itself";

// Whether `data` decodes, as the connection profile decodes it, to PEM text
// whose blocks all parse, a certificate among them.
bool IsBase64PEM(const std::string& data) {
  // The failed decode must be tested first: `pem` holds no text then, and the short circuit keeps
  // it from being dereferenced.
  auto pem = cv::config::DecodeBase64(data);
  return pem && cv::crypto::IsCertificateBundle(*pem);
}

// Names the key of an auth section that no load would accept, and the flag
// that sets it.
std::string AuthFault(const cv::config::Auth& auth, std::string_view key) {
  // The fault keys equal their flag names except for "issuer", which is set by --issuer-endpoint
  // and can also be non-empty yet wrong. That is why it has its own branch, while "audience"
  // simply gives "audience is empty (set --audience)".
  std::string why;
  if (key == "issuer") {
    why = auth.IssuerEndpoint.empty()
              ? "issuer is empty (set --issuer-endpoint to the issuer's URL, such as https://issuer.example/)"
              : fmt::format("issuer {} is not a URL with a scheme (set --issuer-endpoint to one, such as "
                            "https://issuer.example/)",
                            GoQuote(auth.IssuerEndpoint));
  } else {
    why = fmt::format("{} is empty (set --{})", key, key);
  }
  return fmt::format("{}: {}", cv::config::kAuthInvalid, why);
}

}  // namespace

// Fields not assigned here, such as the namespace and the logs instance and cluster, keep the
// initial values of CvConfig.
CvConfig DefaultSiteConfig() {
  CvConfig c;
  c.Server = CV_DEFAULT_SERVER;
  c.InsecureSkipTLSVerify = false;
  c.Auth.IssuerEndpoint = CV_DEFAULT_ISSUER;
  c.Auth.Audience = CV_DEFAULT_SERVER;
  c.Auth.ClientID = CV_DEFAULT_CLIENT_ID;
  c.Logs.ServiceURL = CV_DEFAULT_LOGS_SERVICE;
  return c;
}

// Saves a fresh default configuration without reading the present one, so values changed earlier
// with `set` are not carried over.
Result<void> InitOptions::Run() {
  // Every site gives the same file: Site is not consulted.
  if (auto r = Options->SaveConfig(DefaultSiteConfig()); !r) return Fail("SaveConfig", std::move(r).error());
  Streams.Out() << "Wrote configuration file.\n";
  Streams.Out().flush();
  return {};
}

Result<void> SetOptions::Run(cli::Command& cmd) {
  // The auth section is checked once changed, not as read: setting again a
  // value that every load refuses mends the file.
  auto loaded = cv::config::ReadConfigFile(Options->configPath);
  // A missing file gets a hint and ends the process here; another read error, such as unreadable
  // content, goes back to the caller to report.
  if (!loaded) {
    if (loaded.error().Is(cv::config::ErrNotExist)) {
      Streams.Err() << "No configuration file exists; please initialize with `cvctl config init`.\n";
      Streams.Err().flush();
      cv::Exit(1);
    }
    return std::unexpected(std::move(loaded).error());
  }
  CvConfig cfg = std::move(*loaded);
  // This is the baseline for the checks below. It must be taken before the flags are applied,
  // because they change `cfg` in place.
  const auto faults = cfg.Auth.Faults();
  std::vector<std::string_view> set_keys;  // the auth keys given a value here
  int settings = 0;
  // Only a certificate given in this call is checked. One already in the file is left alone, so it
  // does not block a change to another setting.
  bool cacert = false;
  // Visits the flags given on the command line, not those at their defaults. An explicit empty
  // value, as in `--namespace ""`, is therefore applied and clears the setting, while an omitted
  // flag leaves the file's value as it was.
  cmd.Flags().Visit([&](cli::Flag& f) {
    ++settings;
    const std::string& n = f.Name;
    if (n == "server") cfg.Server = Server;
    else if (n == "cacert") {
      cfg.CertificateAuthorityData = CertificateAuthorityData;
      cacert = true;
    }
    else if (n == "insecure-skip-tls-verify") cfg.InsecureSkipTLSVerify = InsecureSkipTLSVerify;
    else if (n == "issuer-endpoint") {
      cfg.Auth.IssuerEndpoint = IssuerEndpoint;
      // Records the key as Faults() names it, not the flag name, since the two lists are compared
      // below.
      set_keys.push_back("issuer");
    } else if (n == "audience") {
      cfg.Auth.Audience = Audience;
      set_keys.push_back("audience");
    } else if (n == "client-id") {
      cfg.Auth.ClientID = ClientID;
      set_keys.push_back("client-id");
    }
    else if (n == "namespace") cfg.Context.Namespace = Namespace;
    else if (n == "logs-instance") cfg.Logs.Instance = LogsInstance;
    else if (n == "logs-cluster") cfg.Logs.Cluster = LogsCluster;
    else if (n == "logs-service-url") cfg.Logs.ServiceURL = LogsServiceURL;
  });
  // Stops before the save, so a call without settings shows the help and leaves the file
  // untouched.
  if (settings == 0) {
    (void)cmd.Help();
    cv::Exit(1);
  }
  // Anything else would be written and fail every later command. Empty
  // clears the setting.
  if (cacert && !CertificateAuthorityData.empty() && !IsBase64PEM(CertificateAuthorityData)) {
    return Fail(std::string(kCACertWanted));
  }
  // A faulty value given here, a fault the file did not have, or a change that
  // mends none of the faults it has is refused: every later load would refuse
  // the file. Faults are mended one key at a time.
  auto has = [](const std::vector<std::string_view>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // Example: the audience and client ID are both empty in the file. Giving a valid audience leaves
  // only "client-id", an old fault not set here, so the loop passes, and one fault against two
  // counts as progress. Giving `--audience ""` is refused in the loop even though that fault is
  // old.
  const auto left = cfg.Auth.Faults();
  for (std::string_view key : left) {
    if (has(set_keys, key) || !has(faults, key)) return Fail(AuthFault(cfg.Auth, key));
  }
  // After the loop, `left` holds only keys that were already in `faults`, so equal sizes mean that
  // nothing was mended. With "client-id" still faulty, a call that changes just the namespace is
  // refused here; with no faults left, it is saved.
  if (!left.empty() && left.size() == faults.size()) return Fail(AuthFault(cfg.Auth, left.front()));
  if (auto r = Options->SaveConfig(cfg); !r) return Fail("SaveConfig", std::move(r).error());
  Streams.Out() << "Updated configuration file.\n";
  Streams.Out().flush();
  return {};
}

// --site is stored in the shared Options rather than in the InitOptions record, which holds a
// pointer to the same object.
std::unique_ptr<cli::Command> NewCmdConfigInit(const cv::config::RootOptions& root, const IOStreams& streams) {
  auto o = std::make_shared<InitOptions>();
  o->Options = root.Options;
  o->Streams = streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "init";
  cmd->Short = "Initialize the specified site configuration file. By default will init the global configuration.";
  cmd->Example = cli::Examples(R"(
		# Initialize the configuration with the default settings
		cvctl config init)");
  cmd->RunE = [o](cli::Command&, const cli::ArgList&) { return o->Run(); };
  cmd->Flags().StringVar(&root.Options->Site, "site", "global",
                         "Choosing the site you want to use. Available option: [global]");
  (void)cmd->Flags().MarkHidden("site");
  // The command keeps the options record alive along with itself.
  cmd->Retain(o);
  return cmd;
}

// Each flag below is bound to the address of a field in `*o`. The record must therefore stay in
// place as long as the command can parse; the run function and Retain both hold it.
std::unique_ptr<cli::Command> NewCmdConfigSet(std::shared_ptr<cv::config::Options> options,
                                              const IOStreams& streams) {
  auto o = std::make_shared<SetOptions>();
  o->Options = std::move(options);
  o->Streams = streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "set";
  cmd->Short = "Set configuration setting(s).";
  cmd->Example = cli::Examples(R"(
		# Set the default namespace that the commands use
		cvctl config set --namespace my-namespace)");
  cmd->RunE = [o](cli::Command& c, const cli::ArgList&) { return o->Run(c); };
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&o->Server, "server", "s", "", "Set the service URL for Corvane Cloud API.");
  f.StringVar(&o->CertificateAuthorityData, "cacert", "",
              "Set the CA certificate for Corvane Cloud API (PEM, base64).");
  // The default of true is not written when the flag is omitted, because Run looks only at flags
  // that were given. `--insecure-skip-tls-verify=false` turns verification on in the file.
  f.BoolVar(&o->InsecureSkipTLSVerify, "insecure-skip-tls-verify", true, "Indicate whether to skip TLS verification.");
  f.StringVar(&o->IssuerEndpoint, "issuer-endpoint", "", "Set the OAuth 2.0 issuer endpoint.");
  f.StringVar(&o->Audience, "audience", "", "Set the OAuth 2.0 audience identifier for the Corvane Cloud API.");
  f.StringVar(&o->ClientID, "client-id", "", "Set the OAuth 2.0 client identifier for the Corvane Cloud CLI.");
  f.StringVarP(&o->Namespace, "namespace", "n", "", "Set the default namespace to be used in CLI commands.");
  f.StringVar(&o->LogsInstance, "logs-instance", "", "Set the default instance to be used in logs CLI commands.");
  f.StringVar(&o->LogsCluster, "logs-cluster", "", "Set the default cluster to be used in logs CLI commands.");
  f.StringVar(&o->LogsServiceURL, "logs-service-url", "", "Set the service URL to be used in logs CLI commands.");
  cmd->Retain(o);
  return cmd;
}

// Both sub-commands get the same Options object, so they save through the same settings. The group
// itself only shows its help.
std::unique_ptr<cli::Command> NewCmdConfig(const cv::config::RootOptions& root, const IOStreams& streams) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "config";
  cmd->Short = "Configuration-related commands.";
  cmd->Run = cli::ShowHelp();
  cmd->AddCommand(NewCmdConfigInit(root, streams));
  cmd->AddCommand(NewCmdConfigSet(root.Options, streams));
  return cmd;
}

}  // namespace cv::cmd::config
