/*
 * Resolves clusters, contexts and credentials entries held in memory, plus overrides, into the
 * settings a REST client needs. Each query starts by choosing a context name, and ConfirmUsable
 * checks what that name leads to before ClientConfig reads the cluster or Namespace falls back to
 * the context. Nothing is cached, so every call works from the stored copies again.
 */
#include "platform/rest/clientcmd.h"

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "platform/base/text.h"

namespace cv::rest::clientcmd {

// `access` is kept as a plain pointer and not freed here: it may be null, else it must outlive
// this object.
DirectClientConfig::DirectClientConfig(api::Config config, std::string context_name,
                                       ConfigOverrides overrides, const ConfigAccess* access)
    : config_(std::move(config)),
      context_name_(std::move(context_name)),
      overrides_(std::move(overrides)),
      access_(access) {}

// The first non-empty name wins: override, then constructor argument, then the configuration's
// current context. The result may still be empty.
std::string DirectClientConfig::ContextName() const {
  if (!overrides_.current_context.empty()) return overrides_.current_context;
  if (!context_name_.empty()) return context_name_;
  return config_.current_context;
}

// An unknown name gives an empty Context instead of an error, so callers that need a real one run
// ConfirmUsable first.
api::Context DirectClientConfig::GetContext() const {
  auto it = config_.contexts.find(ContextName());
  return it == config_.contexts.end() ? api::Context{} : it->second;
}

// Problems are collected so that one failure can report several. With an unknown context "dev" and
// no cluster stored under the empty name, the text is "invalid configuration: [context was not
// found for specified context: dev, cluster has no server defined]".
Result<void> DirectClientConfig::ConfirmUsable() const {
  std::vector<std::string> errs;
  std::string name = ContextName();
  if (config_.clusters.empty() && config_.contexts.empty() && config_.auth_infos.empty()) {
    return Fail(
        "invalid configuration: no configuration has been provided, try setting KUBERNETES_MASTER "
        "environment variable");
  }
  // An empty name is no error here; the lookup then goes on with the empty cluster name.
  if (!name.empty() && !config_.contexts.contains(name)) {
    errs.push_back(fmt::format("context was not found for specified context: {}", name));
  }
  api::Context ctx = GetContext();
  auto cl = config_.clusters.find(ctx.cluster);
  if (cl == config_.clusters.end()) {
    errs.push_back("cluster has no server defined");
  } else if (cl->second.server.empty()) {
    errs.push_back(ctx.cluster.empty() ? "default cluster has no server defined"
                                       : fmt::format("no server found for cluster \"{}\"", ctx.cluster));
  } else if (!cl->second.certificate_authority.empty() && !cl->second.certificate_authority_data.empty()) {
    errs.push_back(fmt::format(
        "certificate-authority-data and certificate-authority are both specified for {}. "
        "certificate-authority-data will override.",
        ctx.cluster));
  }
  if (errs.empty()) return {};
  if (errs.size() == 1) return Fail("invalid configuration: " + errs[0]);
  return Fail(fmt::format("invalid configuration: [{}]", fmt::join(errs, ", ")));
}

Result<rest::Config> DirectClientConfig::ClientConfig() const {
  CV_RETURN_IF_ERROR(ConfirmUsable());
  api::Context ctx = GetContext();
  // at() cannot throw here, because ConfirmUsable has already failed for a cluster that is not in
  // the map.
  const api::Cluster& cluster = config_.clusters.at(ctx.cluster);
  rest::Config out;
  out.host = cluster.server;
  if (!overrides_.timeout.empty()) {
    CV_ASSIGN_OR_RETURN(out.timeout, ParseTimeout(overrides_.timeout));
  }
  // Credentials and TLS settings only go to TLS servers.
  if (http::IsHTTPS(cluster.server)) {
    out.tls.ca_data = cluster.certificate_authority_data;
    out.tls.insecure = cluster.insecure_skip_tls_verify;
    // An entry that is not found leaves auth_provider unset and the call still succeeds.
    if (auto ai = config_.auth_infos.find(ctx.auth_info); ai != config_.auth_infos.end()) {
      out.auth_provider = ai->second.auth_provider;
    }
  }
  return out;
}

Result<std::pair<std::string, bool>> DirectClientConfig::Namespace() const {
  // Returned ahead of ConfirmUsable so that an override works without any usable context. The bool
  // is true only on this path.
  if (!overrides_.namespace_.empty()) return std::pair{overrides_.namespace_, true};
  CV_RETURN_IF_ERROR(ConfirmUsable());
  api::Context ctx = GetContext();
  if (ctx.namespace_.empty()) return std::pair{std::string("default"), false};
  return std::pair{ctx.namespace_, false};
}

Result<std::chrono::milliseconds> ParseTimeout(const std::string& s) {
  static constexpr const char* kMsg =
      "Invalid timeout value. Timeout must be a single integer in seconds, or an integer followed "
      "by a corresponding time unit (e.g. 1s | 2m | 3h)";
  if (s.empty() || s == "0") return std::chrono::milliseconds(0);
  long long n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be consumed to count as seconds: "30" gives 30000 ms, while "1m30s" stops
  // at the "m" and goes on to the duration loop.
  if (ec == std::errc() && p == s.data() + s.size()) {
    if (n < 0) return Fail(kMsg);
    return std::chrono::milliseconds(n * 1000);
  }
  // A duration: a sequence of number+unit.
  double total_ms = 0;
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
    // Each round must begin with a digit or a dot, which rejects signs and spaces and also
    // guarantees that the loop advances.
    if (start == i) return Fail(kMsg);
    std::optional<double> v = ParseDouble(std::string_view(s).substr(start, i - start));
    if (!v) return Fail(kMsg);
    size_t ustart = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    std::string unit = s.substr(ustart, i - ustart);
    double mult;
    // Factors are milliseconds per unit, so "1m30s" adds 60000 and 30000 to make 90000. A number
    // without a unit, as in "1m30", reaches the final else and fails.
    if (unit == "h") mult = 3600e3;
    else if (unit == "m") mult = 60e3;
    else if (unit == "s") mult = 1e3;
    else if (unit == "ms") mult = 1;
    else if (unit == "us" || unit == "µs") mult = 1e-3;
    else if (unit == "ns") mult = 1e-6;
    else return Fail(kMsg);
    total_ms += *v * mult;
  }
  // The cast drops any fraction of a millisecond: "1500us" totals 1.5 and gives 1.
  return std::chrono::milliseconds(static_cast<long long>(total_ms));
}

}  // namespace cv::rest::clientcmd
