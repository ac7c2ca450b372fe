/*
 * Runs whole cvctl command lines in-process and compares exit status, both output streams and the
 * files left on disk. The fixture gives each test its own home directory, and its Cvctl helper
 * builds a new command tree per call, so state passes from one call to the next only through the
 * environment and the config directory. Many tests depend on this: one call writes the config file
 * and a later one reads or overwrites it. The expected texts are compared byte for byte, so a
 * change to a flag, a help line or a default has to be made here too.
 */
#include "pkg/cmd/cmd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "pkg/cmd/version/version.h"
#include "platform/base/base64.h"
#include "platform/base/exit.h"
#include "test/e2e/support/process.h"

namespace cv::cmd {
namespace {

using e2e::Exists;
using e2e::FileMode;
using e2e::ReadFile;
using e2e::TempDir;
using e2e::WriteFile;

// What one command line left behind. The two streams are kept apart because a parser failure
// appears on both of them in different forms.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// The whole tree in-process, with HOME in a fresh directory.
class CvctlTest : public ::testing::Test {
 protected:
  // A CVCTL_CONFIG_DIR inherited from the caller's shell would win over HOME and send the tests to
  // a real directory, so it is removed before each test.
  void SetUp() override {
    setenv("HOME", home_.path().c_str(), 1);
    unsetenv("CVCTL_CONFIG_DIR");
  }
  // The environment belongs to the whole process, so a value set by one test would otherwise reach
  // the next. HOME needs no such step, because SetUp replaces it each time.
  void TearDown() override { unsetenv("CVCTL_CONFIG_DIR"); }

  // Runs one command line, given without the program name, with an empty standard input. The
  // status is what cmd::Run returns or, for a command that ends the process itself, the code
  // carried by the exception thrown in place of the exit.
  Ran Cvctl(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    IOStreams s{&in, &out, &err, ""};
    int status;
    try {
      status = cmd::Run(args, s);
    } catch (const ExitCalled& e) {
      status = e.code;
    }
    return {status, out.str(), err.str()};
  }

  // Dir and File follow home_ and not the environment, so they keep naming the original location
  // after a test has changed HOME or passed --config-dir.
  std::string Dir() const { return home_.Path(".cvctl"); }
  std::string File() const { return home_.Path(".cvctl/config"); }

  TempDir home_;
};

// The tail that sub-command help and usage texts share. It is kept once, so that a new persistent
// flag of the root is added here and in kRootHelp, which lists the same flags under its own
// heading.
constexpr const char* kGlobalFlags =
    "Global Flags:\n"
    "      --config-dir string        If present, the config directory to use\n"
    "      --keyring-backend string   If present, the backend to use\n"
    "  -n, --namespace string         If present, the namespace scope for this CLI request\n";

// The groups are listed alphabetically, not in the order in which NewCvctlCommand adds them. The
// completion and help entries are not among those it adds itself.
constexpr const char* kRootHelp =
    "Manage Corvane Cloud resources.\n"
    "\n"
    "Usage:\n"
    "  cvctl [flags]\n"
    "  cvctl [command]\n"
    "\n"
    "Available Commands:\n"
    "  api-resources Print the supported API resources on the server\n"
    "  apply         Apply a configuration to a resource by filename or stdin\n"
    "  auth          Authentication-related commands.\n"
    "  completion    Generate the autocompletion script for the specified shell\n"
    "  config        Configuration-related commands.\n"
    "  create        Create a resource from a file or from stdin.\n"
    "  delete        Delete resources by filenames, stdin, resources and names, or by resources and label selector\n"
    "  describe      Show details of a specific resource or group of resources\n"
    "  get           Display one or many resources\n"
    "  help          Help about any command\n"
    "  logs          Display the logs of pulsar cluster.\n"
    "  version       Print the client and server version information.\n"
    "  x             Experimental commands.\n"
    "\n"
    "Flags:\n"
    "      --config-dir string        If present, the config directory to use\n"
    "  -h, --help                     help for cvctl\n"
    "      --keyring-backend string   If present, the backend to use\n"
    "  -n, --namespace string         If present, the namespace scope for this CLI request\n"
    "\n"
    "Use \"cvctl [command] --help\" for more information about a command.\n";

// This is a std::string and not a constexpr pointer because kGlobalFlags is joined on at start-up,
// and two character pointers cannot be added.
const std::string kConfigHelp = std::string(
                                    "Configuration-related commands.\n"
                                    "\n"
                                    "Usage:\n"
                                    "  cvctl config [flags]\n"
                                    "  cvctl config [command]\n"
                                    "\n"
                                    "Available Commands:\n"
                                    "  init        Initialize the specified site configuration file. By default will "
                                    "init the global configuration.\n"
                                    "  set         Set configuration setting(s).\n"
                                    "\n"
                                    "Flags:\n"
                                    "  -h, --help   help for config\n"
                                    "\n") +
                                kGlobalFlags +
                                "\n"
                                "Use \"cvctl config [command] --help\" for more information about a command.\n";

// The exact bytes `config init` writes. Other tests derive their expected files from this text by
// replacing single lines, so key order and spacing matter here as much as the values.
constexpr const char* kDefaultConfig =
    "server: https://api.corvane.io\n"
    "certificate-authority-data: \"\"\n"
    "insecure-skip-tls-verify: false\n"
    "auth:\n"
    "  issuer: https://auth.corvane.io/\n"
    "  audience: https://api.corvane.io\n"
    "  client-id: hV4qTz8nKc2WmR7pXs9LbJ3dYf6GuA1e\n"
    "context: {}\n"
    "logs:\n"
    "  service-url: https://logs.corvane.io\n";

// A self-signed CA certificate.
constexpr const char* kPem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBcTCCARegAwIBAgIUUzZg4/sbq4kqOuhDbmfshOtz20AwCgYIKoZIzj0EAwIw\n"
    "DTELMAkGA1UEAwwCY2EwIBcNMjYxMjE2MTA0NjMyWhgPMjEyNjExMjIxMDQ2MzJa\n"
    "MA0xCzAJBgNVBAMMAmNhMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvHu4A6aX\n"
    "lnNeZx9kayUecZIp7yhi3eQOMHgK4SBA8K3vsEHZxpX6jbZSdNwQB5Z++QhCwOim\n"
    "PflkAS6OCYJIxqNTMFEwHQYDVR0OBBYEFA2JAzFKC2Hq3dMTgeBBa+06+D+rMB8G\n"
    "A1UdIwQYMBaAFA2JAzFKC2Hq3dMTgeBBa+06+D+rMA8GA1UdEwEB/wQFMAMBAf8w\n"
    "CgYIKoZIzj0EAwIDSAAwRQIgFHuz8LgobZKEflL73+HM/0T0NpxR2kAMbSVU05eQ\n"
    "BFICIQCZY57T2BjouYYSgMmrRcXWAsxX4LZs7X5g3WsctrYe5A==\n"
    "-----END CERTIFICATE-----\n";
// The form --cacert accepts, and also the form in which the file stores the certificate: ConfigSet
// expects this same string under certificate-authority-data.
const std::string kPemBase64 = Base64Encode(kPem);

// Asking for help by flag ends before the pre-run, which is the step that creates the directory.
// The repeated checks on Dir() hold that for the root, a group and single commands.
TEST_F(CvctlTest, HelpOnStandardOutput) {
  // --help shows help without creating the configuration directory.
  Ran r = Cvctl({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kRootHelp);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Exists(Dir()));

  r = Cvctl({"config", "-h"});
  EXPECT_EQ(r.out, kConfigHelp);
  EXPECT_FALSE(Exists(Dir()));

  r = Cvctl({"version", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Print the client and server version information.\n"
                               "\n"
                               "Usage:\n"
                               "  cvctl version [flags]\n"
                               "\n"
                               "Examples:\n"
                               "  # Print the client and server versions for the current context\n"
                               "  cvctl version\n"
                               "\n"
                               "Flags:\n"
                               "      --client          Client version (No server version is required).\n"
                               "  -h, --help            help for version\n"
                               "  -o, --output string    The output is in 'yaml' file or the 'json' format.\n"
                               "      --short           Print the version number only.\n"
                               "\n") +
                       kGlobalFlags);
  EXPECT_FALSE(Exists(Dir()));

  // The hidden --site does not show; config set's own -n shadows the root's.
  r = Cvctl({"config", "init", "--help"});
  // A hidden flag is left out of the help but still parsed;
  // ConfigInitWritesTheDefaultsWithMode0600 passes --site and succeeds.
  EXPECT_EQ(r.out.find("--site"), std::string::npos);
  r = Cvctl({"config", "set", "--help"});
  EXPECT_NE(r.out.find("  -n, --namespace string           Set the default namespace to be used in CLI commands.\n"),
            std::string::npos);
  // The default of true is only what the help shows. A `config set` without this flag leaves the
  // file's value alone, as the end of ConfigSet checks.
  EXPECT_NE(r.out.find("      --insecure-skip-tls-verify   Indicate whether to skip TLS verification. (default true)\n"),
            std::string::npos);
  // Matching the end of the text proves that the root's --namespace is gone from the global list,
  // since config set defines a flag of that name itself.
  EXPECT_TRUE(r.out.ends_with("\n\nGlobal Flags:\n"
                              "      --config-dir string        If present, the config directory to use\n"
                              "      --keyring-backend string   If present, the backend to use\n"))
      << r.out;
  EXPECT_FALSE(Exists(Dir()));
}

// The counterpart of the --help test: a bare `cvctl` and the `help` command print the same texts
// as the flag does, but they do pass through the pre-run and so leave a directory behind.
TEST_F(CvctlTest, RunsThatReachThePreRunCreateTheDirectory) {
  Ran r = Cvctl({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kRootHelp);
  // umask can be read only by setting it, so it is set to 0 and put back at once. The directory's
  // expected mode follows from it: 0755 stays 0755 under a mask of 022 and becomes 0700 under 077.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(FileMode(Dir()), static_cast<int>(0755 & ~mask));
  EXPECT_FALSE(Exists(File()));  // the file is neither read nor written

  TempDir other;
  // The first run has already created the directory in home_, so only a fresh home can show that
  // `help config` creates one as well.
  setenv("HOME", other.path().c_str(), 1);
  r = Cvctl({"help", "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kConfigHelp);
  EXPECT_TRUE(Exists(other.Path(".cvctl")));

  // A word that names no sub-command of a group shows the group's help.
  r = Cvctl({"config", "nosuch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kConfigHelp);
}

// Each failure is written twice: on the error stream with the "Error: " prefix and a usage hint or
// text, and bare on the output stream by RunTree.
TEST_F(CvctlTest, ParserFailuresOnBothStreams) {
  Ran r = Cvctl({"confg"});
  EXPECT_EQ(r.status, 1);
  // The message ends in a newline of its own and RunTree adds another, so the output stream ends
  // with an empty line in this case.
  const std::string msg = "unknown command \"confg\" for \"cvctl\"\n\nDid you mean this?\n\tconfig\n";
  EXPECT_EQ(r.err, "Error: " + msg + "\nRun 'cvctl --help' for usage.\n");
  EXPECT_EQ(r.out, msg + "\n");
  // An unknown command, like the unknown flag below, is found while parsing, before the pre-run
  // could create the directory.
  EXPECT_FALSE(Exists(Dir()));

  r = Cvctl({"version", "--nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "unknown flag: --nosuch\n");
  EXPECT_TRUE(r.err.starts_with("Error: unknown flag: --nosuch\nUsage:\n  cvctl version [flags]\n\nExamples:\n"));
  EXPECT_TRUE(r.err.ends_with(std::string(kGlobalFlags) + "\n")) << r.err;
  EXPECT_FALSE(Exists(Dir()));

  // The format names are matched by case, so JSON is refused although json is accepted.
  r = Cvctl({"version", "-o", "JSON"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "--output must be 'yaml' or 'json'\n");
  EXPECT_TRUE(r.err.starts_with("Error: --output must be 'yaml' or 'json'\nUsage:\n"));

  // Required flags are checked after the pre-run.
  r = Cvctl({"logs"});
  EXPECT_EQ(r.status, 1);
  // The missing flags are named together in one message, in alphabetical order.
  EXPECT_EQ(r.out, "required flag(s) \"name\", \"pulsar-namespace\", \"pulsar-tenant\" not set\n");
  EXPECT_TRUE(Exists(Dir()));
}

// The order is the flag, then CVCTL_CONFIG_DIR, then .cvctl under HOME. `config init` is the
// probe: the directory that ends up holding the file is the one that was chosen.
TEST_F(CvctlTest, ConfigDirectoryPrecedence) {
  TempDir t;
  struct Case {
    std::vector<std::string> flags;
    std::string env;  // "" for unset
    std::string expected;
  };
  const Case cases[] = {
      {{"--config-dir", t.Path("flag")}, t.Path("env"), t.Path("flag")},
      {{"--config-dir=" + t.Path("flag2")}, "", t.Path("flag2")},
      {{}, t.Path("env"), t.Path("env")},
      {{"--config-dir="}, t.Path("env2"), t.Path("env2")},  // an empty value counts as not given
      {{}, "", home_.Path(".cvctl")},
  };
  for (const Case& c : cases) {
    // The variable is set or removed for every case, since the value of the case before would
    // otherwise still apply.
    if (c.env.empty()) unsetenv("CVCTL_CONFIG_DIR");
    else setenv("CVCTL_CONFIG_DIR", c.env.c_str(), 1);
    std::vector<std::string> args = {"config", "init"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Ran r = Cvctl(args);
    EXPECT_EQ(r.status, 0) << c.expected << r.err;
    EXPECT_EQ(ReadFile(c.expected + "/config"), kDefaultConfig) << c.expected;
    // The directory that lost must not be created. Only the first case gets this far, with env set
    // and flag chosen; it has to stay ahead of the third case, which creates that same env
    // directory.
    if (!c.env.empty() && c.env != c.expected) {
      EXPECT_FALSE(Exists(c.env)) << c.env;
    }
  }
}

// Only the last level of the config directory is created. With `missing` absent, making
// `missing/child` fails in the pre-run, and so does each command that gets there, even `version
// --client`.
TEST_F(CvctlTest, MissingParentFailsEveryCommandButHelp) {
  const std::string dir = home_.Path("missing/child");
  const std::string msg = "mkdir " + dir + ": no such file or directory";
  // `logs` lacks its required flags here and yet reports the mkdir error, because the pre-run
  // comes before that check.
  const std::vector<std::vector<std::string>> commands = {
      {},           {"config"},          {"help", "config"}, {"config", "init"}, {"config", "set", "-n", "x"},
      {"version", "--client"}, {"x"}, {"logs"},
  };
  for (auto args : commands) {
    // The loop variable is a copy, so the flag can be put in front of the command without changing
    // the table. The entry {} becomes a bare `cvctl --config-dir DIR`.
    args.insert(args.begin(), {"--config-dir", dir});
    Ran r = Cvctl(args);
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.out, msg + "\n");
    EXPECT_TRUE(r.err.starts_with("Error: " + msg + "\nUsage:\n")) << r.err;
  }
  // Help by flag skips the pre-run, so it works with a directory that cannot be created, and does
  // not create the parent either.
  Ran r = Cvctl({"--config-dir", dir, "config", "init", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(Exists(home_.Path("missing")));
}

TEST_F(CvctlTest, ConfigInitWritesTheDefaultsWithMode0600) {
  Ran r = Cvctl({"config", "init"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Wrote configuration file.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(File()), kDefaultConfig);
  // The file is readable and writable by its owner alone, unlike the directory, whose mode starts
  // from 0755.
  EXPECT_EQ(FileMode(File()), 0600);

  // Asserted, because the check that init overwrites the file means nothing unless the file was
  // changed first.
  ASSERT_EQ(Cvctl({"config", "set", "-n", "ns"}).status, 0);
  r = Cvctl({"config", "init", "--site", "anything"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(File()), kDefaultConfig);  // overwritten; the namespace is gone
}

TEST_F(CvctlTest, ConfigInitWriteFailure) {
  // `config` alone only prints help, but its pre-run creates the config directory. That leaves the
  // file's name free for the mkdir on the next line, which needs the parent to exist.
  ASSERT_EQ(Cvctl({"config"}).status, 0);
  ASSERT_EQ(::mkdir(File().c_str(), 0755), 0);  // a directory where the file should be
  Ran r = Cvctl({"config", "init"});
  EXPECT_EQ(r.status, 1);
  const std::string msg = "SaveConfig: WriteFile: open " + File() + ": is a directory";
  EXPECT_EQ(r.out, msg + "\n");
  EXPECT_TRUE(r.err.starts_with("Error: " + msg + "\nUsage:\n  cvctl config init [flags]\n")) << r.err;
}

// `from` with the first `line` replaced.
std::string with(std::string from, const std::string& line, const std::string& replacement) {
  // Text that does not contain `line` comes back unchanged. A pattern that no longer matches
  // kDefaultConfig therefore gives an expected file equal to its source, not an error here.
  auto p = from.find(line);
  return p == std::string::npos ? from : from.replace(p, line.size(), replacement);
}

// Each case starts from a newly initialized file, applies one `config set` and compares the whole
// file, so a change to a key that was not named is caught too.
TEST_F(CvctlTest, ConfigSet) {
  const std::string def = kDefaultConfig;
  struct Case {
    std::vector<std::string> args;
    std::string file;  // expected contents afterwards
  };
  // The logs flags are given as cluster, instance, service URL but are written as service-url,
  // instance, cluster: the file's key order is fixed. An empty namespace gives `context: {}` again
  // and not an empty key.
  const Case cases[] = {
      {{"-n", "team"}, with(def, "context: {}\n", "context:\n  namespace: team\n")},
      {{"--namespace", ""}, def},
      {{"--insecure-skip-tls-verify"}, with(def, "insecure-skip-tls-verify: false", "insecure-skip-tls-verify: true")},
      {{"--insecure-skip-tls-verify=false"}, def},
      {{"--config-dir", "DIR"}, def},
      {{"--logs-cluster", "c1", "--logs-instance=i1", "--logs-service-url", "https://l"},
       with(def, "logs:\n  service-url: https://logs.corvane.io\n",
            "logs:\n  service-url: https://l\n  instance: i1\n  cluster: c1\n")},
      {{"-s", "https://s", "--cacert", kPemBase64, "--issuer-endpoint", "https://i/", "--audience", "aud",
        "--client-id", "cid"},
       "server: https://s\n"
       "certificate-authority-data: " + std::string(kPemBase64) + "\n"
       "insecure-skip-tls-verify: false\n"
       "auth:\n"
       "  issuer: https://i/\n"
       "  audience: aud\n"
       "  client-id: cid\n"
       "context: {}\n"
       "logs:\n"
       "  service-url: https://logs.corvane.io\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
    std::vector<std::string> args = {"config", "set"};
    // DIR stands for the fixture's own directory. Passing --config-dir alone counts as a setting
    // and reports an update although the file stays the same, while `config set` with no flag at
    // all fails, as ConfigSetFailures shows.
    for (const auto& a : c.args) args.push_back(a == "DIR" ? Dir() : a);
    Ran r = Cvctl(args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, "Updated configuration file.\n");
    EXPECT_EQ(ReadFile(File()), c.file) << c.args[0];
  }

  // Leaving the flag out keeps the file's value.
  ASSERT_EQ(Cvctl({"config", "set", "--insecure-skip-tls-verify"}).status, 0);
  // Sets an unrelated key, to show that the true written by the call before survives a command
  // that does not mention it.
  ASSERT_EQ(Cvctl({"config", "set", "-n", "x"}).status, 0);
  EXPECT_NE(ReadFile(File()).find("insecure-skip-tls-verify: true\n"), std::string::npos);
}

// --cacert takes the CA certificate's PEM file in base64; a path, the PEM
// text itself, base64 of something else or of PEM blocks that do not parse
// as certificates is refused and nothing written. Empty clears the setting.
TEST_F(CvctlTest, ConfigSetCacertWantsBase64Pem) {
  const std::string pem = std::string(kPem);
  // This block has the right markers but a body that is not a certificate; the next one has
  // markers and no body. Both get past a check that looks only for the PEM frame.
  const std::string no_der = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ0E=\n-----END CERTIFICATE-----\n";
  const std::string empty = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
  // Dropping four base64 characters removes exactly three bytes, so the value still decodes, but
  // its first line then starts with two dashes instead of five and is no PEM header. In the last
  // entry a good certificate comes first, so each block has to be checked and not just the first.
  const std::string refused[] = {"/etc/ssl/certs/ca.pem",
                                 pem,
                                 "Q0E=",
                                 Base64Encode(pem).substr(4),
                                 "not base64!",
                                 Base64Encode(no_der),
                                 Base64Encode(empty),
                                 Base64Encode(pem + no_der)};
  for (const std::string& value : refused) {
    SCOPED_TRACE(value);
    ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
    // The valid -n is sent along to show that a command is applied as a whole or not at all: the
    // file must still be the default, without the namespace.
    Ran r = Cvctl({"config", "set", "--cacert", value, "-n", "team"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(
        "Error: --cacert wants the CA certificate's base64 data: its PEM file encoded in base64 (as \"base64 -w0 "
        "ca.pem\" prints it), not a file path or the PEM text itself\n"))
        << r.err;
    EXPECT_EQ(ReadFile(File()), kDefaultConfig);
  }
  ASSERT_EQ(Cvctl({"config", "set", "--cacert", kPemBase64}).status, 0);
  // An empty value skips the certificate check and clears the key. The call before has stored a
  // certificate, so getting the default file back proves the removal.
  Ran r = Cvctl({"config", "set", "--cacert", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File()), kDefaultConfig);
}

TEST_F(CvctlTest, ConfigSetFailures) {
  // No file.
  Ran r = Cvctl({"config", "set", "-n", "x"});
  EXPECT_EQ(r.status, 1);
  // RunTree writes the message of every error returned to it on the output stream. Status 1 with
  // nothing there means that this command reported the problem and ended the process itself, which
  // is also why "Error: " is missing below.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No configuration file exists; please initialize with `cvctl config init`.\n");

  // No setting: the help, status 1, file untouched.
  ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
  r = Cvctl({"config", "set"});
  EXPECT_EQ(r.status, 1);
  // Here the help goes to the output stream, as it does when asked for, but the status is 1, so a
  // script notices that nothing was set.
  EXPECT_TRUE(r.out.starts_with("Set configuration setting(s).\n\nUsage:\n  cvctl config set [flags]\n")) << r.out;
  EXPECT_EQ(ReadFile(File()), kDefaultConfig);

  // An unknown key: the parser's way, file untouched.
  const std::string bad = std::string(kDefaultConfig) + "namespace: x\n";
  // Written directly, since `config set` offers no way to produce an unknown key. At the top level
  // `namespace` is unknown; the real setting lives under `context`.
  WriteFile(File(), bad, 0600);
  r = Cvctl({"config", "set", "-n", "y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("configuration error: ")) << r.out;
  EXPECT_TRUE(r.err.starts_with("Error: configuration error: ")) << r.err;
  EXPECT_EQ(ReadFile(File()), bad);

}

// A value that every later load refuses is refused before it is written,
// whichever key it is for; a file that already holds one is mended by
// setting that key.
TEST_F(CvctlTest, ConfigSetWritesNothingThatLoadsRefuse) {
  // The prefix that the refusals below share. The rest of each message names the key and the flag
  // that mends it.
  const std::string invalid = "configuration error: auth section is incomplete or invalid: ";
  struct Refused {
    std::vector<std::string> args;
    // The order matters: the second half of the test refers to entry 0, the issuer without a
    // scheme, and entry 3, the empty audience, by index. New entries belong at the end.
    std::string why;
  } refused[] = {
      {{"--issuer-endpoint", "127.0.0.1:36401"},
       "issuer \"127.0.0.1:36401\" is not a URL with a scheme (set --issuer-endpoint to one, such as "
       "https://issuer.example/)"},
      {{"--issuer-endpoint", "issuer.example/\x1b[2J", "-n", "team"},
       "issuer \"issuer.example/\\x1b[2J\" is not a URL with a scheme (set --issuer-endpoint to one, such as "
       "https://issuer.example/)"},
      {{"--issuer-endpoint", ""},
       "issuer is empty (set --issuer-endpoint to the issuer's URL, such as https://issuer.example/)"},
      {{"--audience", ""}, "audience is empty (set --audience)"},
      {{"--client-id", "", "--audience", "a"}, "client-id is empty (set --client-id)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1]);
    ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
    std::vector<std::string> args = {"config", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran r = Cvctl(args);
    EXPECT_EQ(r.status, 1);
    // In the second case the escape byte in the value must come back as the four visible
    // characters \x1b, so that a bad value cannot drive the terminal that shows the message.
    EXPECT_EQ(r.out, invalid + c.why + "\n");
    EXPECT_TRUE(r.err.starts_with("Error: " + invalid + c.why + "\nUsage:\n  cvctl config set [flags]\n")) << r.err;
    EXPECT_EQ(ReadFile(File()), kDefaultConfig);
  }

  // A file that holds one (written by hand, or by an older cvctl): other
  // changes are refused, naming it; setting it mends the file.
  const std::string broken = with(kDefaultConfig, "issuer: https://auth.corvane.io/", "issuer: 127.0.0.1:36401");
  WriteFile(File(), broken, 0600);
  // The namespace itself is valid. The command is refused because the resulting file would still
  // hold the broken issuer and so could not be loaded.
  Ran r = Cvctl({"config", "set", "-n", "team"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, invalid + refused[0].why + "\n");
  EXPECT_EQ(ReadFile(File()), broken);
  // The mending flag and another change may travel in one command, since the result is judged
  // after both are applied.
  r = Cvctl({"config", "set", "--issuer-endpoint", "https://127.0.0.1:36401/", "-n", "team"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(File()), with(with(kDefaultConfig, "issuer: https://auth.corvane.io/", "issuer: https://127.0.0.1:36401/"),
                                  "context: {}\n", "context:\n  namespace: team\n"));
  EXPECT_EQ(Cvctl({"config", "set", "-n", "other"}).status, 0);

  // Two faults are mended one key at a time: a change that mends one is
  // written; one that mends none is refused, naming what is left.
  const std::string two = with(broken, "audience: https://api.corvane.io", "audience: \"\"");
  WriteFile(File(), two, 0600);
  // The audience is already empty, so this mends nothing. The message names the audience, although
  // the issuer is broken as well.
  r = Cvctl({"config", "set", "--audience", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, invalid + refused[3].why + "\n");
  // The audience given here is good, but the issuer in the same command is not, so neither is
  // written.
  r = Cvctl({"config", "set", "--audience", "a", "--issuer-endpoint", "127.0.0.1:36401"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, invalid + refused[0].why + "\n");
  EXPECT_EQ(ReadFile(File()), two);
  // The audience is still empty after this, so the file cannot be loaded yet. It is written all
  // the same, because one of its two faults is gone.
  r = Cvctl({"config", "set", "--issuer-endpoint", "https://127.0.0.1:36401/"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string one = with(two, "issuer: 127.0.0.1:36401", "issuer: https://127.0.0.1:36401/");
  EXPECT_EQ(ReadFile(File()), one);
  // With one fault left, a change that does not touch it is refused again and names the audience.
  r = Cvctl({"config", "set", "-n", "team"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, invalid + refused[3].why + "\n");
  EXPECT_EQ(ReadFile(File()), one);
  // One fault may not be traded for another: this would mend the audience but break the issuer
  // that has just been repaired.
  r = Cvctl({"config", "set", "--audience", "a", "--issuer-endpoint", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, invalid + "issuer \"x\" is not a URL with a scheme (set --issuer-endpoint to one, such as "
                             "https://issuer.example/)\n");
  EXPECT_EQ(ReadFile(File()), one);
  // The last fault is mended here, and the next call shows that ordinary changes are accepted once
  // more.
  EXPECT_EQ(Cvctl({"config", "set", "--audience", "a"}).status, 0);
  EXPECT_EQ(Cvctl({"config", "set", "-n", "team"}).status, 0);
}

// Whatever value any key is given, the file that `config set` writes is one
// that the next load reads: or else nothing is written.
TEST_F(CvctlTest, ConfigSetOfAnyKeyLeavesALoadableFile) {
  // Ten flags with nine values give 90 pairs, each starting from a fresh default file. A new flag
  // of `config set` that stores text should be added here.
  const std::string flags[] = {"--server",    "--cacert",        "--insecure-skip-tls-verify", "--issuer-endpoint",
                               "--audience",  "--client-id",     "--namespace",                "--logs-instance",
                               "--logs-cluster", "--logs-service-url"};
  // The values are ones that plain YAML would misread: a line break that starts a new key, the
  // word null, an alias mark, a leading space, control bytes and bytes that are not UTF-8. The
  // last literal is split because the b of "bom" is a hex digit and would otherwise be taken into
  // the escape before it.
  const std::string values[] = {"", "127.0.0.1:36401", "a\nb: c", "\xff\xfe", "\x01\x7f", "null", "*alias", " lead",
                                "\xEF\xBB\xBF" "bom"};
  for (const auto& flag : flags) {
    for (const auto& value : values) {
      SCOPED_TRACE(flag + "=" + value);
      ASSERT_EQ(Cvctl({"config", "init"}).status, 0);
      // Flag and value form one argument because the boolean flag can stand alone and would not
      // take a separate word as its value.
      Ran r = Cvctl({"config", "set", flag + "=" + value});
      // A refusal is a correct outcome for a pair, provided that the file is still exactly the
      // default; the reload below is then skipped.
      if (r.status != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(ReadFile(File()), kDefaultConfig);
        continue;
      }
      // This command has to load the file before it can change it, so its success proves that the
      // value written above can be read back. That holds for --logs-cluster too, where the value
      // is replaced only after the load.
      r = Cvctl({"config", "set", "--logs-cluster", "next"});
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
}

// Checks the build's own version data first and then uses it to compose the expected output,
// because the commit, build date and compiler version differ from build to build.
TEST_F(CvctlTest, VersionClient) {
  const runtime::VersionInfo v = version::ClientInfo();
  // The delivered build's settings, and the facts of this build.
  EXPECT_EQ(v.Major, "0");
  EXPECT_EQ(v.Minor, "14");
  EXPECT_EQ(v.GitVersion, "0.14.2");
  // The commit may be empty; if present it has to be a full hash of 40 lowercase hex digits, not a
  // shortened one.
  EXPECT_TRUE(v.GitCommit.empty() || std::regex_match(v.GitCommit, std::regex("[0-9a-f]{40}"))) << v.GitCommit;
  EXPECT_TRUE(v.GitTreeState == "clean" || v.GitTreeState == "dirty") << v.GitTreeState;
  EXPECT_TRUE(std::regex_match(v.BuildDate, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << v.BuildDate;
  EXPECT_EQ(v.Compiler, "gcc");
  // The field keeps the name GoVersion, which is also its key in the output, but it carries the
  // version of the C++ compiler.
  EXPECT_TRUE(v.GoVersion.starts_with("g++ ")) << v.GoVersion;
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(v.Platform, "linux/amd64");
#endif
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  const std::string dump = "version.Info{Major:" + q(v.Major) + ", Minor:" + q(v.Minor) +
                           ", GitVersion:" + q(v.GitVersion) + ", GitCommit:" + q(v.GitCommit) +
                           ", GitTreeState:" + q(v.GitTreeState) + ", BuildDate:" + q(v.BuildDate) +
                           ", GoVersion:" + q(v.GoVersion) + ", Compiler:" + q(v.Compiler) +
                           ", Platform:" + q(v.Platform) + "}";
  // The JSON keeps the fields in the same order as the plain dump and ends without a newline. The
  // YAML below sorts its keys by name and does end with one.
  const std::string json = "{\n  \"clientVersion\": {\n    \"major\": " + q(v.Major) + ",\n    \"minor\": " +
                           q(v.Minor) + ",\n    \"gitVersion\": " + q(v.GitVersion) + ",\n    \"gitCommit\": " +
                           q(v.GitCommit) + ",\n    \"gitTreeState\": " + q(v.GitTreeState) +
                           ",\n    \"buildDate\": " + q(v.BuildDate) + ",\n    \"goVersion\": " + q(v.GoVersion) +
                           ",\n    \"compiler\": " + q(v.Compiler) + ",\n    \"platform\": " + q(v.Platform) +
                           "\n  }\n}";
  // Numbers and times are quoted so that they read back as text.
  const std::string yaml = "clientVersion:\n  buildDate: " + q(v.BuildDate) + "\n  compiler: " + v.Compiler +
                           "\n  gitCommit: " + v.GitCommit + "\n  gitTreeState: " + v.GitTreeState +
                           "\n  gitVersion: " + v.GitVersion + "\n  goVersion: " + v.GoVersion +
                           "\n  major: " + q(v.Major) + "\n  minor: " + q(v.Minor) + "\n  platform: " + v.Platform +
                           "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // An output format takes precedence over --short: the YAML case prints every field although
  // --short is given. Extra words after the command are ignored, not refused.
  const Case cases[] = {
      {{"version", "--client"}, "Client Version: " + dump + "\n"},
      {{"version", "--client", "--short"}, "Client Version: " + v.GitVersion + "\n"},
      {{"version", "-o", "json", "--client"}, json},
      {{"version", "--client", "--short", "-o", "yaml"}, yaml},
      {{"version", "--client", "extra", "words"}, "Client Version: " + dump + "\n"},
  };
  for (const Case& c : cases) {
    Ran r = Cvctl(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace cv::cmd
