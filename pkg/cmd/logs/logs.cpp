/*
 * Fetches log pages over REST and prints their messages. NewCmdLogs binds the flags to one shared
 * LogOptions, whose Run fills empty settings from the configuration and then calls getLogs in a
 * loop. The (position, record) pair that getLogs returns is the cursor of the next request.
 * config_ and browseMode_ are set by Run and read by getLogs, so getLogs depends on Run having
 * prepared them. With a key file, getLogs asks token() for a bearer token, which is kept across
 * pages.
 */
#include "pkg/cmd/logs/logs.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>

#include "pkg/auth/cache/cache.h"
#include "platform/cli/templates.h"
#include "platform/http/http.h"
#include "platform/json/reader.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/reporter.h"
#include "platform/meta/status.h"
#include "platform/rest/client.h"
#include "platform/rest/config.h"

namespace cv::cmd::logs {
namespace {

// Pause between two requests when following; Run spends it through the injected clock, not through
// a direct sleep.
constexpr auto kFollowInterval = std::chrono::seconds(2);

// A failure of the log request as the command reports it.
Error LogRequestError(const Error& err) {
  // When the server answered with a status that lists causes, the first cause's message stands
  // alone; the outer message and further causes are not shown.
  if (const meta::Status* s = meta::StatusOf(err)) {
    if (s->Details.has_value() && !s->Details->Causes.empty()) {
      return Error(fmt::format("error: {}", s->Details->Causes[0].Message));
    }
  }
  return Error(fmt::format("error: {}", err.message()));
}

}  // namespace

// Reads the count and its unit, then subtracts in nanoseconds and converts to milliseconds last.
// With now at 1700000000123 ms, "10m" is 10 * 60000000000 ns and gives "1699999400123". Text of
// the wrong form is not an error but yields an empty string, which Run treats as no start time.
Result<std::string> SinceTimestamp(const std::string& since, TimePoint now) {
  // "-" + since must match ^-(\d+)(s|m|h)$.
  if (since.size() < 2) return std::string();
  char unit = since.back();
  std::string digits = since.substr(0, since.size() - 1);
  if (unit != 's' && unit != 'm' && unit != 'h') return std::string();
  for (char c : digits) {
    if (c < '0' || c > '9') return std::string();
  }
  const int64_t unit_ns = unit == 's' ? int64_t{1000000000} : unit == 'm' ? int64_t{60000000000} : int64_t{3600000000000};
  // The largest count whose product with the unit still fits in int64_t, for example 2562047 for
  // hours.
  const int64_t max = std::numeric_limits<int64_t>::max() / unit_ns;
  int64_t n = 0;
  for (char c : digits) {
    // Tested before the multiplication, so n * 10 + digit never exceeds max. For hours, n = 256204
    // followed by 8 fails because (2562047 - 8) / 10 is 256203; followed by 7 the bound is 256204
    // and it passes.
    if (n > (max - (c - '0')) / 10) return Fail(fmt::format("invalid --since value \"{}\": out of range", since));
    n = n * 10 + (c - '0');
  }
  int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // now_ns is far from the int64 limits: subtracting at most INT64_MAX cannot wrap.
  int64_t start_ns = now_ns - n * unit_ns;
  // Integer division truncates toward zero, so a start before 1970 is rounded up to the next
  // millisecond, not down.
  return std::to_string(start_ns / 1000000);
}

// Returns the kept token while it is valid. Otherwise it reads the instance from the cloud API,
// derives the issuer and then the flow from it, and authorizes; each step needs the one before,
// and the first failure is returned.
Result<std::string> LogOptions::token() {
  // Kept while fresh, as the token cache keeps the logged-in user's.
  if (token_ && cv::auth::cache::validateAccessToken(*token_, clock->Now())) return token_->access_token;
  // The stale token is dropped before the new attempt, so a failed step leaves nothing behind for
  // the next call.
  token_.reset();
  tokenOptions->KeyFile = KeyFile;
  tokenOptions->FlowClock = clock;
  CV_ASSIGN_OR_RETURN(clientset, cmdFactory->Clientset());
  CV_ASSIGN_OR_RETURN(auto instance, clientset->CloudV1alpha1()->PulsarInstances(Organization)->Get(
                                         http::Context{}, Instance, meta::GetOptions{}));
  CV_ASSIGN_OR_RETURN(cv::auth::Issuer issuer, tokenOptions->GetIssuer(instance));
  CV_ASSIGN_OR_RETURN(auto flow, tokenOptions->GetFlow(issuer));
  CV_ASSIGN_OR_RETURN(cv::auth::AuthorizationGrant grant, flow->Authorize());
  // A grant without a token is not an error here: the empty string makes getLogs send no
  // Authorization header.
  if (!grant.token) return std::string();
  token_ = std::move(grant.token);
  return token_->access_token;
}

// Requests one page, prints it and returns the advanced cursor. A failed request is an error,
// while a reply without a usable list of entries prints nothing and hands back the cursor it was
// given.
Result<std::pair<int64_t, int64_t>> LogOptions::getLogs(const std::string& timestamp, int64_t position,
                                                        int64_t record) {
  std::string bearer;
  if (!KeyFile.empty()) {
    CV_ASSIGN_OR_RETURN(bearer, token());
  }
  // Works on a copy, since the changes below are for this request and config_ is used again for
  // the next page.
  rest::Config config = config_;
  config.api_path = "";
  config.group_version.reset();
  // Replaces the TLS settings as a whole, so CA data from the profile is not carried over. It has
  // to happen before the host URL is built, which depends on these settings.
  if (InsecureSkipTLSVerifyBackend) config.tls = http::TLSConfig{.ca_data = "", .insecure = true};
  // An empty URL is the local host; one without a scheme takes it from the TLS settings.
  config.host = rest::HostURL(ServiceURL, config.tls);
  // Credentials go over TLS only; a key-file token replaces the user's.
  bool plain = !http::IsHTTPS(config.host);
  if (plain || !KeyFile.empty()) config.auth_provider.reset();
  // The service is addressed by its origin alone.
  if (auto u = http::ParseURL(config.host); u && !u->path.empty() && u->path != "/") {
    return Fail(fmt::format("init rest client failed: host must be a URL or a host:port pair: {}",
                            http::QuoteURL(ServiceURL)));
  }
  auto client = rest::RESTClient::UnversionedFor(config);
  if (!client) return Fail(fmt::format("init rest client failed: {}", client.error().message()));

  rest::Request req = (*client)->Get();
  req.AbsPath({"v1alpha1", "logs"})
      .Param("organization", Organization)
      .Param("instance", Instance)
      .Param("cluster", Cluster)
      .Param("component", Component)
      .Param("name", Name)
      .Param("pulsar_tenant", PulsarTenant)
      .Param("pulsar_namespace", PulsarNamespace)
      .Param("size", Size)
      .Param("log_browse_mode", browseMode_)
      .Param("timestamp", timestamp)
      .Param("next_position", std::to_string(position))
      .Param("next_record", std::to_string(record))
      .Param("replica_id", std::to_string(ReplicaID))
      .Timeout(config.timeout);
  if (!bearer.empty() && !plain) req.SetHeader("Authorization", "Bearer " + bearer);
  rest::Answer answer = req.Do();
  if (auto r = answer.Error(); !r) return Fail(LogRequestError(r.error()));

  auto page = json::Parse(answer.Body());
  if (!page || !page->is_object()) return std::pair{position, record};
  auto data = page->find("data");
  if (data == page->end() || !data->is_array()) return std::pair{position, record};
  // Entries are printed in the order received, and the last usable position and record win. An
  // entry that is not an object is skipped; one without a text message still prints an empty line.
  for (const auto& entry : *data) {
    if (!entry.is_object()) continue;
    if (auto m = entry.find("message"); m != entry.end() && m->is_string()) {
      Streams.Out() << m->get_ref<const std::string&>() << "\n";
    } else {
      Streams.Out() << "\n";
    }
    // Each half of the cursor moves on its own: an entry lacking an integer position or record
    // leaves that half as it was.
    if (auto p = entry.find("position"); p != entry.end() && p->is_number_integer()) position = p->get<int64_t>();
    if (auto r = entry.find("record"); r != entry.end() && r->is_number_integer()) record = r->get<int64_t>();
  }
  // Flushed per page so that followed output shows up before the pause.
  Streams.Out().flush();
  return std::pair{position, record};
}

Result<void> LogOptions::Run(const kubectl::Factory& factory) {
  cv::config::CvConfig cfg = Options->LoadConfigOrDie();
  // A value given by flag wins; the configuration only fills what is still empty.
  if (Organization.empty()) Organization = cfg.Context.Namespace;
  if (ServiceURL.empty()) ServiceURL = cfg.Logs.ServiceURL;
  if (Instance.empty()) Instance = cfg.Logs.Instance;
  if (Cluster.empty()) Cluster = cfg.Logs.Cluster;
  auto config = factory.ToRESTConfig();
  if (!config) return Fail("generate rest config error", config.error());
  config_ = std::move(*config);

  std::string timestamp = Timestamp;
  // An explicit timestamp takes precedence, and the since text is then not even parsed.
  if (timestamp.empty() && !Since.empty()) {
    CV_ASSIGN_OR_RETURN(timestamp, SinceTimestamp(Since, clock->Now()));
  }
  browseMode_ = Previous ? "previous" : "next";

  int64_t position = 0, record = 0;
  // One round per page. The cursor starts at (0, 0), and an error from any page ends the command.
  for (;;) {
    CV_ASSIGN_OR_RETURN(auto last, getLogs(timestamp, position, record));
    std::tie(position, record) = last;
    // Without a start time, the first page's position becomes the timestamp and a second request
    // follows at once, with or without Follow. This branch runs at most once, as the converted
    // number is never empty.
    if (timestamp.empty()) {
      timestamp = std::to_string(position);
      continue;
    }
    // Following also ends when either half of the cursor is not positive, for example when the
    // first page with a start time is empty and leaves (0, 0).
    if (!Follow || position <= 0 || record <= 0) return {};
    clock->Sleep(kFollowInterval);
  }
}

std::unique_ptr<cli::Command> NewCmdLogs(std::shared_ptr<kubectl::Factory> factory,
                                         std::shared_ptr<cmdutil::Factory> cmd_factory, RunLogsFunc runF) {
  auto o = std::make_shared<LogOptions>();
  o->Options = cmd_factory->Options;
  o->Streams = cmd_factory->Streams;
  o->cmdFactory = cmd_factory;
  // Only the shared options and streams are set here; token() adds the key file and the clock
  // later, once the flags have been parsed.
  o->tokenOptions = std::make_shared<auth::GetTokenOptions>();
  o->tokenOptions->Options = cmd_factory->Options;
  o->tokenOptions->Streams = cmd_factory->Streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "logs";
  cmd->Short = "Display the logs of pulsar cluster.";
  cmd->Long = cli::LongDesc(R"(
		Display the logs of pulsar cluster.

		The log service URL, the organization, the instance and the cluster default
		to the values that 'cvctl config set' stores in the configuration file.)");
  cmd->Example = cli::Examples(R"(
		# Display the logs of pulsar cluster
		cvctl logs -o organization -i instance -c cluster -p sink -f --since 10m \
		  --name logs --pulsar-tenant public --pulsar-namespace default --previous)");
  // The lambda shares ownership of the options, so it sees the values that flag parsing wrote into
  // them.
  cmd->Run = [o, factory, runF](cli::Command&, const cli::ArgList&) {
    Result<void> r = runF ? runF(*o) : o->Run(*factory);
    kubectl::CheckErr(r, o->Streams.Err());
  };
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&o->ServiceURL, "service-url", "u", "", "Log Service URL");
  f.StringVarP(&o->Organization, "organization", "o", "", "Organization Name");
  f.StringVarP(&o->Instance, "instance", "i", "", "Instance Name");
  f.StringVarP(&o->Cluster, "cluster", "c", "", "Cluster Name");
  f.StringVarP(&o->Component, "component", "p", "function", "Name of function/sink/source");
  f.StringVar(&o->Name, "name", "", "Component Name");
  f.StringVar(&o->PulsarTenant, "pulsar-tenant", "", "Pulsar Tenant");
  f.StringVar(&o->PulsarNamespace, "pulsar-namespace", "", "Pulsar Namespace");
  // Kept as text and passed on unparsed in the size parameter.
  f.StringVarP(&o->Size, "size", "s", "20", "Logs tail size");
  // The default is sent like any other value, as replica_id=-1.
  f.IntVarP(&o->ReplicaID, "replica-id", "r", -1, "See which replica of which function, sink, source");
  f.StringVar(&o->Since, "since", "", "Since time of logs, numbers end with s|m|h, for example one hour ago: 1h");
  f.StringVar(&o->Timestamp, "timestamp", "", "Start timestamp of logs, for example: 1662430984225");
  f.BoolVarP(&o->Follow, "follow", "f", false, "Continuous get logs without auto exit");
  f.BoolVar(&o->Previous, "previous", false, "Browse the log with mode previous");
  f.BoolVarP(&o->InsecureSkipTLSVerifyBackend, "insecure-skip-tls-verify-backend", "k", false,
             "Skip verifying the identity.");
  f.StringVar(&o->KeyFile, "key-file", "", "Path to the private key file");
  (void)cmd->MarkFlagRequired("name");
  (void)cmd->MarkFlagRequired("pulsar-tenant");
  (void)cmd->MarkFlagRequired("pulsar-namespace");
  // The flags hold raw pointers into the options, which therefore must live as long as the
  // command.
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::logs
