/*
 * Reports the client's version, assembled from build-time macros, and the server's, fetched
 * through a discovery client. Complete checks the output format and creates that client unless
 * only the client version is wanted; Run then collects both records in a Version and prints it as
 * text, JSON or YAML. NewCmdVersion wires the two in that order. JSON and YAML walk the same field
 * table, so both show the same fields.
 */
#include "pkg/cmd/version/version.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/cli/templates.h"
#include "platform/json/writer.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"
#include "platform/yaml/yaml.h"

#ifndef CV_VERSION_MAJOR
// The empty defaults here and below let the file compile when the build passes no version
// definitions.
#define CV_VERSION_MAJOR ""
#endif
#ifndef CV_VERSION_MINOR
#define CV_VERSION_MINOR ""
#endif
#ifndef CV_GIT_VERSION
#define CV_GIT_VERSION ""
#endif
#ifndef CV_GIT_COMMIT
#define CV_GIT_COMMIT ""
#endif
#ifndef CV_GIT_TREE_STATE
#define CV_GIT_TREE_STATE ""
#endif
#ifndef CV_BUILD_DATE
#define CV_BUILD_DATE ""
#endif

namespace cv::cmd::version {
namespace {

#if defined(_WIN32)
// The system and architecture names follow Go's spelling, such as darwin, amd64 and 386;
// ClientInfo joins them into a platform like "linux/amd64".
constexpr const char* kOS = "windows";
#elif defined(__APPLE__)
constexpr const char* kOS = "darwin";
#elif defined(__linux__)
constexpr const char* kOS = "linux";
#else
constexpr const char* kOS = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#elif defined(__i386__)
constexpr const char* kArch = "386";
#elif defined(__arm__)
constexpr const char* kArch = "arm";
#else
constexpr const char* kArch = "unknown";
#endif

#if defined(__clang__)
// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// gcc.
constexpr const char* kCompiler = "clang";
constexpr const char* kToolchain = "clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* kCompiler = "gcc";
constexpr const char* kToolchain = "g++ " __VERSION__;
#else
constexpr const char* kCompiler = "unknown";
constexpr const char* kToolchain = "unknown";
#endif

// A field added to this table appears in both output formats without a change to the writers.
constexpr auto& kInfoTable = record::kTable<runtime::VersionInfo, meta::Form>;

// Streams the fields in table order, and writes empty ones too.
void WriteInfo(json::Writer& w, const runtime::VersionInfo& v) {
  w.BeginObject();
  record::ForEachField(kInfoTable, [&](const auto& f) {
    w.Key(f.json);
    w.String(f.Get(v));
  });
  w.EndObject();
}

// Builds a tree for the YAML form. nlohmann::json keeps object keys sorted, so the table order is
// lost here, unlike in WriteInfo.
nlohmann::json InfoDOM(const runtime::VersionInfo& v) {
  nlohmann::json j = nlohmann::json::object();
  record::ForEachField(kInfoTable, [&](const auto& f) { j[std::string(f.json)] = f.Get(v); });
  return j;
}

}  // namespace

runtime::VersionInfo ClientInfo() {
  runtime::VersionInfo v;
  v.Major = CV_VERSION_MAJOR;
  v.Minor = CV_VERSION_MINOR;
  v.GitVersion = CV_GIT_VERSION;
  v.GitCommit = CV_GIT_COMMIT;
  v.GitTreeState = CV_GIT_TREE_STATE;
  // An undefined or empty tree state is reported as "clean".
  if (v.GitTreeState.empty()) v.GitTreeState = "clean";
  v.BuildDate = CV_BUILD_DATE;
  v.GoVersion = kToolchain;
  v.Compiler = kCompiler;
  v.Platform = fmt::format("{}/{}", kOS, kArch);
  return v;
}

std::string VersionJSON(const Version& v) {
  json::Writer w("  ");
  w.BeginObject();
  // A version that is not set leaves out its key entirely; it is not written as null.
  if (v.ClientVersion) {
    w.Key("clientVersion");
    WriteInfo(w, *v.ClientVersion);
  }
  if (v.ServerVersion) {
    w.Key("serverVersion");
    WriteInfo(w, *v.ServerVersion);
  }
  w.EndObject();
  return w.Take();
}

std::string VersionYAML(const Version& v) {
  nlohmann::json j = nlohmann::json::object();
  if (v.ClientVersion) j["clientVersion"] = InfoDOM(*v.ClientVersion);
  if (v.ServerVersion) j["serverVersion"] = InfoDOM(*v.ServerVersion);
  return yaml::Marshal(j);
}

Result<void> VersionOptions::Complete() {
  // The format is checked first, so a bad value fails before any discovery client is created, even
  // with ClientOnly.
  if (!Output.empty() && Output != "yaml" && Output != "json") {
    return Fail("--output must be 'yaml' or 'json'");
  }
  if (ClientOnly) return {};
  // Server side: the discovery client of the connection profile.
  CV_ASSIGN_OR_RETURN(discoveryClient, Options->ToDiscoveryClient());
  return {};
}

// Gathers everything before writing, so a failed server query leaves no partial output. Short
// matters only for the plain text form; JSON and YAML ignore it.
Result<void> VersionOptions::Run() {
  Version v;
  v.ClientVersion = ClientInfo();
  // Server side: fresh data, and a failure before anything is printed.
  if (!ClientOnly && discoveryClient) {
    discoveryClient->Invalidate();
    CV_ASSIGN_OR_RETURN(v.ServerVersion, discoveryClient->ServerVersion());
  }
  std::ostream& out = Streams.Out();
  if (Output == "json") {
    out << VersionJSON(v);
  } else if (Output == "yaml") {
    out << VersionYAML(v);
  } else if (Output.empty()) {
    if (Short) {
      out << "Client Version: " << v.ClientVersion->GitVersion << "\n";
      if (v.ServerVersion) out << "Server Version: " << v.ServerVersion->GitVersion << "\n";
    } else {
      out << "Client Version: " << runtime::VersionInfoDump(*v.ClientVersion) << "\n";
      if (v.ServerVersion) out << "Server Version: " << runtime::VersionInfoDump(*v.ServerVersion) << "\n";
    }
  } else {
    // Reached only when Run is called without a successful Complete, which rejects such values.
    return Fail(fmt::format("VersionOptions were not validated: --output={} should have been rejected",
                            cli::GoQuote(Output)));
  }
  out.flush();
  return {};
}

std::unique_ptr<cli::Command> NewCmdVersion(const cv::config::RootOptions& root, const IOStreams& streams) {
  auto o = std::make_shared<VersionOptions>();
  o->Options = root.Options;
  o->Streams = streams;
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "version";
  cmd->Short = "Print the client and server version information.";
  cmd->Long = "Print the client and server version information.";
  cmd->Example = cli::Examples(R"(
		# Print the client and server versions for the current context
		cvctl version)");
  // Complete must come first, as it creates the discovery client that Run uses; its error stops
  // the command before Run.
  cmd->RunE = [o](cli::Command&, const cli::ArgList&) -> Result<void> {
    CV_RETURN_IF_ERROR(o->Complete());
    return o->Run();
  };
  cmd->Flags().BoolVar(&o->ClientOnly, "client", false, "Client version (No server version is required).");
  cmd->Flags().BoolVar(&o->Short, "short", false, "Print the version number only.");
  cmd->Flags().StringVarP(&o->Output, "output", "o", "", " The output is in 'yaml' file or the 'json' format.");
  // Keeps the options alive for the flags, which write into them through raw pointers.
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::cmd::version
