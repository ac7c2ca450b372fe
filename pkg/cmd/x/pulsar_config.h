#pragma once
// The Pulsar client configuration file (~/.config/pulsar/config) as a generic
// YAML tree: read, entries replaced, written back whole.

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::cmd::x {

struct PulsarContext {
  std::string AdminServiceURL;
  std::string BookieServiceURL;
};

struct PulsarAuthInfo {
  std::string LocationOfOrigin;
  std::string IssuerEndpoint;
  std::string ClientID;
  std::string Audience;
  std::string Scope;
  std::string KeyFile;
};

class updateContext {
 public:
  updateContext();
  ~updateContext();
  updateContext(updateContext&&) noexcept;
  updateContext& operator=(updateContext&&) noexcept;

  std::string ConfigPath;

  // Replaces the entry `name` of `contexts` and of `auth-info` whole; fails
  // when either is not a mapping of names.
  Result<void> SetEntries(const std::string& name, const PulsarContext& context, const PulsarAuthInfo& auth);
  void SetCurrentContext(const std::string& name);
  // The file's new contents: generic mappings in sorted key order, the
  // entries in their own key order, two-space indents.
  std::string Encode() const;
  // Replaces the file (never creating its directory) with its contents at
  // this moment and the changes above, under a lock of the side file
  // "<ConfigPath>.lock".
  Result<void> Save() const;
  void Close() {}

 private:
  friend Result<updateContext> parseUpdateContext(const std::string& path, std::string_view text);
  struct Document;
  std::unique_ptr<Document> content_;
};

// Reads ~/.config/pulsar/config; a missing file is an empty configuration.
Result<updateContext> openUpdateContext();
// The same for the file at `path`.
Result<updateContext> openUpdateContextAt(const std::string& path);
// The configuration of the file at `path` whose contents are `text`.
Result<updateContext> parseUpdateContext(const std::string& path, std::string_view text);

}  // namespace cv::cmd::x
