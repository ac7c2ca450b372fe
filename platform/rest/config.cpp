/*
 * Turns a REST configuration into what a client sends with: a base URL, a versioned path, a user
 * agent and a transport. DefaultServerURL completes the host through HostURL and then splits and
 * checks it. TransportFor separately stacks round trippers around a supplied or shared transport,
 * so the order of its steps decides which layer sees a request first.
 */
#include "platform/rest/config.h"

#include <fmt/format.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/path.h"
#include "platform/rest/auth_provider.h"

namespace cv::rest {

namespace {

std::string ProgramName() {
  std::ifstream f("/proc/self/cmdline");
  std::string argv0;
  // Arguments in cmdline are separated by NUL bytes, so this reads just the first. If the file
  // can't be read, argv0 stays empty and the fallback name is used.
  std::getline(f, argv0, '\0');
  std::string base = argv0.empty() ? "cvctl" : path::Base(argv0);
  return base.empty() ? "cvctl" : base;
}

std::string Arch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#else
  return "unknown";
#endif
}

}  // namespace

// Built on the first call and kept for the life of the process.
std::string DefaultUserAgent() {
  static const std::string agent =
      fmt::format("{}/v0.0.0 (linux/{}) kubernetes/$Format", ProgramName(), Arch());
  return agent;
}

std::string HostURL(std::string_view host, const http::TLSConfig& tls) {
  if (host.empty()) host = "localhost";
  if (host.find("://") != std::string_view::npos) return std::string(host);
  return (tls.empty() ? "http://" : "https://") + std::string(host);
}

Result<BaseURL> DefaultServerURL(const Config& config) {
  std::string host = HostURL(config.host, config.tls);
  auto u = http::ParseURL(host);
  BaseURL out;
  std::string versioned = config.api_path;
  if (config.group_version) versioned += "/" + config.group_version->String();
  // The added slash makes the path absolute and Clean removes doubled ones: "/apis" with group
  // version "apps/v1" gives "/apis/apps/v1". A bare "/" is stored as empty.
  versioned = path::Clean("/" + versioned);
  out.versioned_path = versioned == "/" ? "" : versioned;
  if (u && u->scheme != "http" && u->scheme != "https") {
    // Left to the transport, which speaks only http and https.
    out.origin_and_prefix = host;
    while (!out.origin_and_prefix.empty() && out.origin_and_prefix.back() == '/') out.origin_and_prefix.pop_back();
    return out;
  }
  if (!u || u->host.empty()) return Fail("host must be a URL or a host:port pair");
  // Request paths are appended to this URL, so a query in it would end up in the middle.
  if (!u->query.empty()) return Fail("host must be a URL or a host:port pair");
  // The parser gives an IPv6 host in its brackets.
  std::string origin = u->scheme + "://" + u->host;
  std::string port = u->port;
  bool default_port = (u->scheme == "https" && port == "443") || (u->scheme == "http" && port == "80");
  // Keep a port that was written, even a default one.
  if (!port.empty() && (!default_port || host.find(":" + port) != std::string::npos)) origin += ":" + port;
  // Trailing slashes go because the versioned path is either empty or starts with its own:
  // "/proxy/" and "/api/v1" join as "/proxy/api/v1".
  std::string prefix = u->path == "/" ? "" : u->path;
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  out.origin_and_prefix = origin + prefix;
  return out;
}

// Layers are added from the inside out: auth provider, then the caller's wrap_transport, then
// request errors, then the user agent outermost. The configuration's TLS settings and time-out are
// used only when it supplies no transport of its own.
Result<http::RoundTripperPtr> TransportFor(const Config& config) {
  http::RoundTripperPtr rt = config.transport;
  if (!rt) {
    http::TransportOptions opts;
    opts.tls = config.tls;
    opts.timeout = config.timeout;
    // One transport per TLS setting and limits for the whole process, so
    // that every client built reuses its keep-alive connections.
    CV_ASSIGN_OR_RETURN(rt, http::SharedTransport(opts));
  }
  if (config.auth_provider) {
    CV_ASSIGN_OR_RETURN(auto provider, GetAuthProvider(config.host, *config.auth_provider, nullptr));
    rt = provider->WrapTransport(std::move(rt));
  }
  if (config.wrap_transport) rt = config.wrap_transport(std::move(rt));
  return http::NewUserAgentRoundTripper(config.user_agent.empty() ? DefaultUserAgent() : config.user_agent,
                                        http::NewRequestErrorRoundTripper(std::move(rt)));
}

}  // namespace cv::rest
