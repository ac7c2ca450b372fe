/*
 * Chooses and opens the credential store that a Config allows, and holds pieces the back ends
 * share. Open turns the config into a list of names and OpenFirst walks it to the first back end
 * that opens; the Secret Service, when another can stand in for it, is wrapped so that the choice
 * falls at the first call. TerminalPrompt makes a function that asks for a passphrase, while
 * NoAsking counts, per thread, the scopes where nothing may ask. EncodeItem and DecodeItem must
 * agree on the JSON member names.
 */
#include "platform/keyring/keyring.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/base/base64.h"
#include "platform/base/terminal.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/keyring/backends.h"

namespace cv::keyring {

const ErrorId ErrKeyNotFound{"The specified item could not be found in the keyring"};
const ErrorId ErrMetadataNeedsCredentials{
    "The keyring backend needs credentials to read the item's metadata"};
const ErrorId ErrNoAvailImpl{"Specified keyring backend not available"};
const ErrorId ErrItemUnreadable{"the stored item cannot be read back"};
const ErrorId ErrUnlockNeeded{"the keyring would ask, or wait for the foreground, while a lock is held"};

namespace {
thread_local int no_asking = 0;  // NoAsking objects alive on this thread
}  // namespace

// A count instead of a flag lets these nest: with two alive, the end of the inner one leaves 1 and
// Active stays true. The count is the thread's own, so an object must end on the thread that made
// it, and work handed to another thread is not covered.
NoAsking::NoAsking() { ++no_asking; }
NoAsking::~NoAsking() { --no_asking; }
bool NoAsking::Active() { return no_asking > 0; }

const std::vector<std::string_view>& AllBackends() {
  static const std::vector<std::string_view> all = {kWinCredBackend,       kKeychainBackend,
                                                    kSecretServiceBackend, kKWalletBackend,
                                                    kPassBackend,          kFileBackend};
  return all;
}

std::vector<std::string_view> AvailableBackends() {
  // wincred, keychain: other platforms. kwallet: no KWallet support here.
  return {kSecretServiceBackend, kPassBackend, kFileBackend};
}

namespace {

// The Secret Service when it turns out to be available at the first use,
// else the back end that follows it: learning whether it is loads libsecret
// and asks the bus, which commands that never use the store need not pay.
class SecretServiceOrFallback final : public Keyring {
 public:
  SecretServiceOrFallback(Config config, std::shared_ptr<Keyring> fallback)
      : config_(std::move(config)), fallback_(std::move(fallback)) {}

  Result<Item> Get(std::string_view key) override { return Chosen().Get(key); }
  Result<Metadata> GetMetadata(std::string_view key) override { return Chosen().GetMetadata(key); }
  Result<void> Set(const Item& item) override { return Chosen().Set(item); }
  Result<void> Remove(std::string_view key) override { return Chosen().Remove(key); }
  Result<std::vector<std::string>> Keys() override { return Chosen().Keys(); }
  Result<void> Writable() override { return Chosen().Writable(); }
  Result<void> Unlock(std::string_view key, bool for_write) override { return Chosen().Unlock(key, for_write); }
  std::string_view Backend() const override { return Chosen().Backend(); }

 private:
  // The first call of any method, Backend included, settles the choice for this object's life.
  // call_once makes concurrent first callers wait for the one that opens the service; chosen_ is
  // not written afterwards, so later reads need no lock.
  Keyring& Chosen() const {
    std::call_once(once_, [this] {
      chosen_ = internal::OpenSecretService(config_);
      if (!chosen_) chosen_ = fallback_;
    });
    return *chosen_;
  }

  const Config config_;
  const std::shared_ptr<Keyring> fallback_;
  mutable std::once_flag once_;
  mutable std::shared_ptr<Keyring> chosen_;
};

// The first available back end of `order`, or nullptr.
std::shared_ptr<Keyring> OpenFirst(const Config& config, std::span<const std::string> order) {
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string& name = order[i];
    if (name == kSecretServiceBackend) {
      if (!internal::SessionBusConfigured()) continue;
      // Without a back end to stand in, availability must be known now.
      auto fallback = OpenFirst(config, order.subspan(i + 1));
      // The recursion has tried the names after this one: in the default order secret-service is
      // at index 2, so it got kwallet, pass and file. If none opened, the Secret Service's own
      // result ends the search, null or not.
      if (!fallback) return internal::OpenSecretService(config);
      return std::make_shared<SecretServiceOrFallback>(config, std::move(fallback));
    }
    std::shared_ptr<Keyring> kr;
    if (name == kPassBackend) kr = internal::OpenPass(config);
    else if (name == kFileBackend) kr = internal::OpenFile(config);
    // A name with no branch above, such as wincred or kwallet, leaves kr null and is passed over.
    if (kr) return kr;
  }
  return nullptr;
}

}  // namespace

Result<std::shared_ptr<Keyring>> Open(const Config& config) {
  std::vector<std::string> order = config.allowed_backends;
  if (order.empty()) {
    for (auto b : AllBackends()) order.emplace_back(b);
  }
  if (auto kr = OpenFirst(config, order)) return kr;
  return Fail(ErrNoAvailImpl);
}

namespace {

// The terminal at `tty`; when there is none, why not.
Result<cv::term::Terminal> OpenTerminal(const std::string& tty, const std::string& turn_dir = "") {
  auto t = cv::term::Terminal::Open(tty, turn_dir);
  if (!t) return Fail("no terminal to ask on");
  return t;
}

}  // namespace

Result<void> TerminalPromptReady(const std::string& tty) {
  CV_RETURN_IF_ERROR(OpenTerminal(tty));
  return {};
}

PromptFunc TerminalPrompt(std::ostream* err, std::string tty, std::string turn_dir) {
  // The function keeps its own copies of both strings but only the pointer err, so that stream
  // must outlive it. The terminal is opened anew for each prompt.
  return [err, tty = std::move(tty), turn_dir = std::move(turn_dir)](std::string_view prompt) -> Result<std::string> {
    auto t = OpenTerminal(tty, turn_dir);
    if (!t) return Fail("cannot read the passphrase", t.error());
    // Nothing is shown, nor the terminal's settings read, before this
    // process's turn at the terminal.
    if (auto turn = t->WaitTurn(); !turn) return Fail("cannot read the passphrase", turn.error());
    // Standard error shows the prompt only when it is this terminal.
    const bool on_err = err != nullptr && cv::term::SameTerminal(STDERR_FILENO, t->fd());
    auto show = [&](std::string_view text) {
      if (on_err) {
        *err << text << std::flush;
      } else {
        t->Write(text);
      }
    };
    show(prompt);
    auto line = cv::term::ReadPassword(*t, prompt);
    // The Enter that ended the unechoed line did not move the cursor, so the line break is written
    // here, before the check below, and a failed read gets it too.
    show("\n");
    if (!line) return Fail("cannot read the passphrase", line.error());
    return line;
  };
}

namespace internal {


std::string Base64Encode(std::string_view bytes, bool url) {
  return cv::Base64Encode(bytes, url ? kRawURLEncoding : kStdEncoding);
}

// Padding is tolerated in either encoding.
Result<std::string> Base64Decode(std::string_view s, bool url) {
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  auto r = cv::Base64Decode(s, url ? kRawURLEncoding : kRawStdEncoding);
  if (!r) return Fail("illegal base64 data");
  return std::move(*r);
}

// Escaping % itself keeps the mapping reversible: the key a/b becomes a%2Fb, while the key a%2Fb
// becomes a%252Fb. A dot matters only in front, where it would make a hidden file or the names .
// and .., so .. becomes %2E. and a.b stays as it is.
std::string EscapeFileName(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c == '%') out += "%25";
    else if (c == '/') out += "%2F";
    else if (c == '.' && i == 0) out += "%2E";
    else out += c;
  }
  return out;
}

std::string UnescapeFileName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Two characters must follow the %; a cut-off or unknown sequence such as %2 or %41 is copied
    // as it stands. Skipping 2 here and 1 in the loop keeps a decoded % from being read again:
    // a%252Fb gives a%2Fb, not a/b.
    if (name[i] == '%' && i + 2 < name.size()) {
      std::string_view hex = name.substr(i + 1, 2);
      if (hex == "25") { out += '%'; i += 2; continue; }
      if (hex == "2F" || hex == "2f") { out += '/'; i += 2; continue; }
      if (hex == "2E" || hex == "2e") { out += '.'; i += 2; continue; }
    }
    out += name[i];
  }
  return out;
}

std::string EncodeItem(const Item& item) {
  json::Writer w;
  w.BeginObject();
  w.Key("Key");
  w.String(item.key);
  w.Key("Data");
  // The data may be any bytes, which a JSON string cannot hold, so it goes in as base64;
  // DecodeItem reads it with the same false.
  w.String(Base64Encode(item.data, false));
  w.Key("Label");
  w.String(item.label);
  w.Key("Description");
  w.String(item.description);
  w.Key("KeychainNotTrustApplication");
  w.Bool(item.keychain_not_trust_application);
  w.Key("KeychainNotSynchronizable");
  w.Bool(item.keychain_not_synchronizable);
  w.EndObject();
  return w.Take();
}

Result<Item> DecodeItem(std::string_view text) {
  json::ParseLimits limits;
  limits.max_depth = 16;
  CV_ASSIGN_OR_RETURN(nlohmann::json v, json::Parse(text, limits));
  if (!v.is_object()) return Fail("keyring item is not a JSON object");
  Item item;
  // A missing or null member leaves the default in place and is no error; a member of another type
  // fails with its name. Unknown members are ignored.
  auto str = [&](const char* k, std::string& out) -> Result<void> {
    auto it = v.find(k);
    if (it == v.end() || it->is_null()) return {};
    if (!it->is_string()) return Fail(std::string("keyring item member ") + k + " is not a string");
    out = it->get<std::string>();
    return {};
  };
  auto flag = [&](const char* k, bool& out) -> Result<void> {
    auto it = v.find(k);
    if (it == v.end() || it->is_null()) return {};
    if (!it->is_boolean()) {
      return Fail(std::string("keyring item member ") + k + " is not a boolean");
    }
    out = it->get<bool>();
    return {};
  };
  std::string data;
  CV_RETURN_IF_ERROR(str("Key", item.key));
  CV_RETURN_IF_ERROR(str("Data", data));
  CV_RETURN_IF_ERROR(str("Label", item.label));
  CV_RETURN_IF_ERROR(str("Description", item.description));
  CV_RETURN_IF_ERROR(flag("KeychainNotTrustApplication", item.keychain_not_trust_application));
  CV_RETURN_IF_ERROR(flag("KeychainNotSynchronizable", item.keychain_not_synchronizable));
  CV_ASSIGN_OR_RETURN(item.data, Base64Decode(data, false));
  return item;
}

}  // namespace internal

}  // namespace cv::keyring
