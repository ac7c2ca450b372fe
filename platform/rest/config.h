#pragma once
// REST configuration: where a client talks to and how.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"
#include "platform/base/error.h"
#include "platform/http/http.h"
#include "platform/meta/types.h"

namespace cv::rest {

class RateLimiter;

using GroupVersion = meta::GroupVersion;

struct AuthProviderConfig {
  std::string name;
  std::map<std::string, std::string> config;
};

struct Config {
  std::string host;      // scheme://host[:port][/prefix]; see HostURL
  std::string api_path;  // "/api" or "/apis" (may be empty for unversioned clients)
  std::optional<GroupVersion> group_version;
  std::string content_type;  // "" = "application/json"
  std::string accept;        // "" = "<content type>, */*"
  std::string user_agent;    // "" = DefaultUserAgent()
  http::TLSConfig tls;
  std::optional<AuthProviderConfig> auth_provider;
  // Limit on every exchange (watches included); 0 = none.
  std::chrono::milliseconds timeout{0};
  // Token bucket: qps 0 = kDefaultQPS, burst 0 = kDefaultBurst (limiter.h);
  // negative qps = no limiter.
  float qps = 0;
  int burst = 0;
  std::shared_ptr<RateLimiter> rate_limiter;  // shared limiter in place of qps/burst
  // The waits between tries of a request; none: the system's clock.
  Clock* clock = nullptr;
  // Replaces the libcurl transport (tests, caches); wrapped like it.
  http::RoundTripperPtr transport;
  // Applied around the auth provider's transport (e.g. an HTTP cache).
  std::function<http::RoundTripperPtr(http::RoundTripperPtr)> wrap_transport;
};

// "<program>/v0.0.0 (<os>/<arch>) kubernetes/$Format".
std::string DefaultUserAgent();

// The transport chain of a configuration: base (config.transport, else the
// process's shared libcurl transport of the TLS settings and time-out, see
// http::SharedTransport), the auth provider (https hosts only),
// wrap_transport, then the user agent.
Result<http::RoundTripperPtr> TransportFor(const Config& config);

// `host` with its scheme: an empty host is "localhost", and a host without a
// scheme gets https when `tls` has settings (certificate authority data, or
// verification switched off), else http.
std::string HostURL(std::string_view host, const http::TLSConfig& tls);

// The host URL of a configuration and the base path of its API
// ("https://h:1" and "/apis/g/v"). An unusable host fails with
// "host must be a URL or a host:port pair".
struct BaseURL {
  std::string origin_and_prefix;  // no trailing slash
  std::string versioned_path;     // api_path + "/" + group/version, cleaned
};
Result<BaseURL> DefaultServerURL(const Config& config);

}  // namespace cv::rest
