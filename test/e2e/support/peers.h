#pragma once
// Real third-party peers of black-box tests: long-running servers, and
// credential stores inside a directory of the test (`pass` with a throw-away
// GnuPG key, gnome-keyring's Secret Service on a private session bus).
// The constructors throw when a peer cannot start.

#include <map>
#include <string>
#include <vector>

#include "platform/keyring/testing/peers.h"
#include "test/e2e/support/process.h"

namespace cv::e2e {

// The first of `programs` that is not on PATH; "" when all are.
std::string MissingProgram(const std::vector<std::string>& programs);

// A server started from argv with the test's environment and the entries of
// `env`, in a process group of its own that is stopped at the end. Its
// standard error is the test's.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~PeerProcess() { cv::testing::Stop(p_); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line of its standard output that starts with `prefix`, without
  // the prefix; throws after `timeout`.
  std::string ReadLine(const std::string& prefix = "",
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  std::string name_;  // for messages: the program and its first argument
  cv::testing::Process p_;
};

// A password store in <home>/.password-store, encrypted to a new key whose
// keyring is <home>/gnupg: without a passphrase, or with `passphrase`, which
// gpg-agent asks for with pinentry-curses.
class PassStore {
 public:
  explicit PassStore(const std::string& home, const std::string& passphrase = "");
  ~PassStore();  // stops the GnuPG agent of the keyring
  PassStore(const PassStore&) = delete;
  PassStore& operator=(const PassStore&) = delete;

  // gpg-agent forgets the key's passphrase: the agent is stopped (the next
  // gpg starts another).
  void Forget() const;
  // gpg-agent learns the key's passphrase, given on no terminal (loopback),
  // and remembers it for a while.
  void Unlock() const;

  // HOME and GNUPGHOME of programs that use the store.
  const std::map<std::string, std::string>& env() const { return env_; }
  // The pass program on this store.
  ProcessResult Pass(const std::vector<std::string>& args, const std::string& in = "") const;

 private:
  std::map<std::string, std::string> env_;
  std::string passphrase_;
};

// A private D-Bus session bus (no service activation) with gnome-keyring's
// Secret Service on it, its default collection created and unlocked; with
// `with_keyring` false, the bus alone.
class SecretService {
 public:
  explicit SecretService(const std::string& dir, bool with_keyring = true);
  ~SecretService();
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  // The bus address and the keyring's directories, for programs that use it.
  const std::map<std::string, std::string>& env() const { return env_; }
  // secret-tool on this bus.
  ProcessResult SecretTool(const std::vector<std::string>& args) const;
  // The process id of gnome-keyring's daemon.
  int keyring_pid() const { return keyring_.pid; }
  // Locks the login collection, as the Secret Service's Lock method does.
  void Lock() const;
  // Unlocks it as a user can from a shell: a daemon that takes the place of
  // the one running, given the password on its standard input.
  void Unlock();
  // Whether the login collection is locked (or cannot be told).
  bool Locked() const;

 private:
  void Start(const std::string& dir, bool with_keyring);
  void StartKeyring(bool replace);
  bool Owned() const;
  std::map<std::string, std::string> env_;
  cv::testing::Process bus_, keyring_;
};

}  // namespace cv::e2e
