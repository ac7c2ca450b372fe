/*
 * Starts real programs and brings them to a known state before a test uses them: a server, a
 * password store with its own GnuPG key, or a keyring daemon on a private bus. Short commands go
 * through Run and give back a result, while daemons are spawned and stopped by the object that
 * owns them. The env_ map ties the programs of one store or service together, so it has to be
 * filled before the first command that depends on it.
 */
#include "test/e2e/support/peers.h"

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

namespace cv::e2e {

using namespace std::chrono_literals;

std::string MissingProgram(const std::vector<std::string>& programs) {
  for (const auto& p : programs) {
    if (cv::testing::Which(p).empty()) return p;
  }
  return "";
}

namespace {

// A program that outlasts the 60 s is killed by RunProcess and comes back with a nonzero status
// (128 + 9 = 137), so callers that check the status see a hang as a failure.
ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& in = "") {
  ProcessOptions o;
  o.env = env;
  o.in = in;
  o.timeout = 60s;
  return RunProcess(program, args, o);
}

void MakePrivateDir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && !Exists(path)) throw std::runtime_error("mkdir " + path);
  // Sets the mode again because mkdir leaves an existing directory as it was. Only the last level
  // is created, so the parent has to exist.
  chmod(path.c_str(), 0700);
}

std::vector<std::string> EnvList(const std::map<std::string, std::string>& env) {
  ProcessOptions o;
  o.env = env;
  return ChildEnvironment(o);
}

}  // namespace

// at(0) throws on an empty argv before anything is started. For {"srv", "run", "-v"} the name in
// messages is "srv run".
PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : name_(argv.at(0) + (argv.size() > 1 ? " " + argv[1] : "")) {
  ProcessOptions o;
  o.env = env;
  o.inherit_env = true;
  p_ = cv::testing::Spawn(argv, ChildEnvironment(o), /*merge_stderr=*/false);
  if (p_.pid <= 0) throw std::runtime_error("cannot start " + name_);
}

std::string PeerProcess::ReadLine(const std::string& prefix, std::chrono::milliseconds timeout) {
  // Fixed once for the whole call, so lines that do not match use up the same time. They are also
  // dropped: a later call cannot find them.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto line = cv::testing::ReadLine(p_, left);
    if (!line) throw std::runtime_error(name_ + " printed no line \"" + prefix + "...\"");
    if (line->starts_with(prefix)) return line->substr(prefix.size());
  }
}

PassStore::PassStore(const std::string& home, const std::string& passphrase) : passphrase_(passphrase) {
  MakePrivateDir(home + "/gnupg");
  env_ = {{"HOME", home}, {"GNUPGHOME", home + "/gnupg"}};
  if (!passphrase.empty()) {
    const std::string pinentry = cv::testing::Which("pinentry-curses");
    if (pinentry.empty()) throw std::runtime_error("pinentry-curses is not installed");
    // Written before the first gpg command, since that command starts the agent and the agent
    // reads this file as it starts.
    WriteFile(home + "/gnupg/gpg-agent.conf", "pinentry-program " + pinentry + "\n");
  }
  std::vector<std::string> gen_args = {"--batch", "--passphrase", passphrase, "--quick-gen-key",
                                       "cv e2e <cv-e2e@example.invalid>", "default", "default", "never"};
  // Goes in right after --batch, ahead of --quick-gen-key, whose own arguments follow it. Loopback
  // lets gpg take the passphrase from the command line where the agent would otherwise open the
  // pinentry.
  if (!passphrase.empty()) gen_args.insert(gen_args.begin() + 1, {"--pinentry-mode", "loopback"});
  auto gen = Run("gpg", gen_args, env_);
  if (gen.status != 0) throw std::runtime_error("gpg --quick-gen-key: " + gen.err);
  auto init = Pass({"init", "cv-e2e@example.invalid"});
  if (init.status != 0) throw std::runtime_error("pass init: " + init.err);
}

PassStore::~PassStore() { Forget(); }

// The status is not looked at, so an agent that is not running is no error, and the destructor can
// use this too.
void PassStore::Forget() const { Run("gpgconf", {"--kill", "gpg-agent"}, env_); }

void PassStore::Unlock() const {
  const std::string file = env_.at("GNUPGHOME") + "/unlock.gpg";
  // Encrypting needs only the public key, so no passphrase is asked for here. --yes lets a second
  // call overwrite the file of the first.
  auto enc = Run("gpg", {"--batch", "--yes", "-e", "-r", "cv-e2e@example.invalid", "-o", file}, env_, "x");
  if (enc.status != 0) throw std::runtime_error("gpg -e: " + enc.err);
  // Decrypting needs the private key, which is what makes the agent take in the passphrase.
  // Getting "x" back shows that the key was really opened.
  auto dec = Run("gpg", {"--batch", "--pinentry-mode", "loopback", "--passphrase", passphrase_, "-d", file}, env_);
  if (dec.status != 0 || dec.out != "x") throw std::runtime_error("gpg -d: " + dec.err);
}

ProcessResult PassStore::Pass(const std::vector<std::string>& args, const std::string& in) const {
  return Run("pass", args, env_, in);
}

SecretService::SecretService(const std::string& dir, bool with_keyring) {
  try {
    Start(dir, with_keyring);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so whatever Start got
    // going is stopped here, the keyring before its bus.
    cv::testing::Stop(keyring_);
    cv::testing::Stop(bus_);
    throw;
  }
}

void SecretService::Start(const std::string& dir, bool with_keyring) {
  MakePrivateDir(dir);
  MakePrivateDir(dir + "/run");
  WriteFile(dir + "/bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + dir + R"(/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  env_ = {{"HOME", dir}, {"XDG_DATA_HOME", dir + "/data"}, {"XDG_CONFIG_HOME", dir + "/config"},
          {"XDG_RUNTIME_DIR", dir + "/run"}};
  // --nofork keeps the daemon as the direct child, so the pid held in bus_ is the one to stop. The
  // address printed on descriptor 1 also tells that the bus is up.
  bus_ = cv::testing::Spawn({"dbus-daemon", "--config-file=" + dir + "/bus.conf", "--nofork", "--print-address=1"},
                            EnvList(env_));
  auto address = bus_.pid > 0 ? cv::testing::ReadLine(bus_, 20s) : std::nullopt;
  if (!address || address->empty()) throw std::runtime_error("dbus-daemon printed no address");
  // Has to be in env_ before StartKeyring, as the keyring daemon and the dbus-send probes find the
  // private bus through it.
  env_["DBUS_SESSION_BUS_ADDRESS"] = *address;
  if (!with_keyring) return;
  StartKeyring(false);
}

namespace {
// Shared by the first start and by Unlock: the replacing daemon must open the login keyring that
// the first one created with it.
constexpr const char* kKeyringPassword = "e2e-keyring-password";
constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
}  // namespace

// --unlock reads the password of the login keyring, which it creates;
// --replace takes the place of the daemon that runs.
void SecretService::StartKeyring(bool replace) {
  std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  if (replace) argv.push_back("--replace");
  cv::testing::Process daemon = cv::testing::Spawn(argv, EnvList(env_));
  if (daemon.pid <= 0) throw std::runtime_error("cannot start gnome-keyring-daemon");
  const std::string password = kKeyringPassword;
  const bool written = write(daemon.in, password.data(), password.size()) >= 0;
  // End of file marks the end of the password for the daemon.
  close(daemon.in);
  daemon.in = -1;
  if (replace) cv::testing::Stop(keyring_);  // it has left, or leaves now
  // Stored before the checks below can throw, so that the owner still stops the new daemon. A
  // failed write is reported only after this for the same reason.
  keyring_ = daemon;
  if (!written) throw std::runtime_error("write password");
  auto deadline = std::chrono::steady_clock::now() + 30s;
  // Owning the name is not enough, since the collection may not exist or be open yet. Locked()
  // counts a failed call as locked, so the wait goes on through that stage.
  while (!Owned() || Locked()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("gnome-keyring-daemon did not take org.freedesktop.secrets, its login unlocked");
    }
    std::this_thread::sleep_for(50ms);
  }
}

bool SecretService::Locked() const {
  auto r = Run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets", kLoginCollection,
                             "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.Secret.Collection",
                             "string:Locked"},
               env_);
  // Only a clear "boolean false" counts as unlocked; an error or an unexpected reply reads as
  // locked.
  return r.status != 0 || r.out.find("boolean false") == std::string::npos;
}

void SecretService::Lock() const {
  auto r = Run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                             "org.freedesktop.Secret.Service.Lock", std::string("array:objpath:") + kLoginCollection},
               env_);
  // The state is asked for again because a Lock call can succeed without having locked the
  // collection, for instance by returning a prompt.
  if (r.status != 0 || !Locked()) throw std::runtime_error("the login collection did not lock: " + r.err);
}

// Changes keyring_pid(), while the bus and env() stay as they were.
void SecretService::Unlock() { StartKeyring(true); }

SecretService::~SecretService() {
  cv::testing::Stop(keyring_);
  cv::testing::Stop(bus_);
}

// Asks the bus itself, not the service, so it gets an answer before the keyring daemon has claimed
// its name.
bool SecretService::Owned() const {
  auto r = Run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
               env_);
  return r.status == 0 && r.out.find("boolean true") != std::string::npos;
}

ProcessResult SecretService::SecretTool(const std::vector<std::string>& args) const {
  return Run("secret-tool", args, env_);
}

}  // namespace cv::e2e
