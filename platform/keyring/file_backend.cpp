// Encrypted files: one JWE compact serialization per item
// (PBES2-HS256+A128KW key management, A256GCM content).

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/base/file.h"
#include "platform/base/path.h"
#include "platform/crypto/pbkdf2.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/keyring/backends.h"

namespace cv::keyring::internal {

namespace {

// This name goes into the header and also into the PBKDF2 salt, so changing it changes the key
// derived for every file already written.
constexpr std::string_view kAlg = "PBES2-HS256+A128KW";
constexpr std::string_view kEnc = "A256GCM";

using Bytes = std::string;

// The content key does not unwrap: the key-encryption key, and so the
// passphrase, is not the one the file was written with.
const ErrorId kErrWrongKey{"key unwrap failed: integrity check failed"};
// No passphrase tried opens the file.
const ErrorId kErrIncorrectPassphrase{"incorrect passphrase"};

// `e`, as the failure of an item that is cut short or damaged.
Error Damaged(const Error& e) { return Error(e.message(), &ErrItemUnreadable); }

// Owns the OpenSSL context, so that each early return below frees it. It must not be copied: both
// copies would free the same context.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

unsigned char* U(Bytes& b) { return reinterpret_cast<unsigned char*>(b.data()); }
// Overwrites a secret before its memory is given back.
void Wipe(Bytes& b) {
  // Through a volatile pointer the stores count as visible effects, so the compiler may not drop
  // them although the buffer is not read again.
  volatile char* p = b.data();
  for (size_t i = 0; i < b.size(); ++i) p[i] = 0;
}

const unsigned char* U(std::string_view b) {
  return reinterpret_cast<const unsigned char*>(b.data());
}

// The PBKDF2 salt is the algorithm name, a zero byte and the salt from the header, as PBES2 in JWE
// requires: 18 + 1 + 16 = 35 bytes for a 16-byte salt. Only the last part is stored in `p2s`. The
// result is a 16-byte AES-128 key, and a count of zero or less fails.
Result<Bytes> DeriveKek(std::string_view passphrase, std::string_view salt_input, int iterations) {
  Bytes salt(kAlg);
  salt += '\0';
  salt.append(salt_input);
  Bytes kek(16, '\0');
  if (iterations <= 0 || !crypto::Pbkdf2HmacSha256(passphrase, salt, static_cast<uint32_t>(iterations), U(kek), 16)) {
    return Fail("PBKDF2 failed");
  }
  return kek;
}

// AES key wrap (RFC 3394) with the default IV.
Result<Bytes> KeyWrap(std::string_view kek, std::string_view key, bool wrap) {
  CipherCtx ctx;
  // Wrap ciphers have to be allowed on the context by this flag before the init that selects one.
  EVP_CIPHER_CTX_set_flags(ctx.p, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  if (EVP_CipherInit_ex(ctx.p, EVP_aes_128_wrap(), nullptr, U(kek), nullptr, wrap ? 1 : 0) != 1) {
    return Fail("key wrap setup failed");
  }
  // Wrapping adds 8 bytes and unwrapping takes them off (32 to 40 and back), so this is room
  // enough both ways; the resize below cuts it to what was written.
  Bytes out(key.size() + 16, '\0');
  int n = 0, m = 0;
  if (EVP_CipherUpdate(ctx.p, U(out), &n, U(key), static_cast<int>(key.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.p, U(out) + n, &m) != 1) {
    // Unwrapping checks a built-in integrity value, so a failure here means the wrong key. Decrypt
    // relies on this very id to tell a wrong passphrase from a damaged file.
    if (!wrap) return Fail(kErrWrongKey);
    return Fail("key wrap failed");
  }
  out.resize(static_cast<size_t>(n + m));
  return out;
}

Result<void> GcmSeal(std::string_view key, std::string_view iv, std::string_view aad,
                     std::string_view plain, Bytes& cipher, Bytes& tag) {
  CipherCtx ctx;
  int n = 0;
  cipher.assign(plain.size(), '\0');
  tag.assign(16, '\0');
  // The order matters: choose the cipher, set the IV length, and only then give key and IV. An
  // update with a null output feeds the associated data, which must come before the plaintext. The
  // tag exists only after the final call.
  if (EVP_EncryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) !=
          1 ||
      EVP_EncryptInit_ex(ctx.p, nullptr, nullptr, U(key), U(iv)) != 1 ||
      EVP_EncryptUpdate(ctx.p, nullptr, &n, U(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.p, U(cipher), &n, U(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.p, U(cipher) + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1) {
    return Fail("AES-GCM encryption failed");
  }
  return {};
}

Result<Bytes> GcmOpen(std::string_view key, std::string_view iv, std::string_view aad,
                      std::string_view cipher, std::string_view tag) {
  CipherCtx ctx;
  int n = 0;
  Bytes plain(cipher.size(), '\0');
  Bytes t(tag);
  // The same order as in GcmSeal, with the expected tag set before the final call, which compares
  // it. The plaintext is returned only once that call has succeeded. The 16 bytes read from the
  // tag rest on ParseJwe's size check.
  if (EVP_DecryptInit_ex(ctx.p, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) !=
          1 ||
      EVP_DecryptInit_ex(ctx.p, nullptr, nullptr, U(key), U(iv)) != 1 ||
      EVP_DecryptUpdate(ctx.p, nullptr, &n, U(aad), static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.p, U(plain), &n, U(cipher), static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.p, EVP_CTRL_GCM_SET_TAG, 16, t.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.p, U(plain) + n, &n) != 1) {
    // The content key had already unwrapped, so this is reported as an unreadable item and not as
    // a wrong passphrase.
    return Fail(Error("message authentication failed", &ErrItemUnreadable));
  }
  return plain;
}

Result<Bytes> Random(size_t n) {
  Bytes b(n, '\0');
  if (RAND_bytes(U(b), static_cast<int>(n)) != 1) return Fail("no random bytes available");
  return b;
}

// The compact serialization of `payload` under `kek`, the key derived for
// `salt` and `iterations`.
Result<std::string> SealJwe(std::string_view payload, std::string_view kek, std::string_view salt,
                            int iterations, std::string_view created) {
  json::Writer h;
  h.BeginObject();
  h.Key("alg");
  h.String(kAlg);
  h.Key("created");
  h.String(created);
  h.Key("enc");
  h.String(kEnc);
  h.Key("p2c");
  h.Int(iterations);
  h.Key("p2s");
  h.String(Base64Encode(salt, true));
  h.EndObject();
  // The encoded header is also the associated data of the encryption. The very same text must go
  // into the output, as OpenJwe authenticates the header as written and does not encode it again.
  std::string header = Base64Encode(h.str(), true);
  // Each call makes a new content key and IV, so a GCM key and IV pair is not used for two
  // payloads even when the caller passes the same `kek`.
  CV_ASSIGN_OR_RETURN(Bytes cek, Random(32));
  auto wrapped = KeyWrap(kek, cek, true);
  if (!wrapped) return Fail(wrapped.error());
  CV_ASSIGN_OR_RETURN(Bytes iv, Random(12));
  Bytes cipher, tag;
  auto sealed = GcmSeal(cek, iv, header, payload, cipher, tag);
  // Wiped before the result is looked at, so that a failed encryption clears the key too.
  Wipe(cek);
  CV_RETURN_IF_ERROR(sealed);
  return fmt::format("{}.{}.{}.{}.{}", header, Base64Encode(*wrapped, true), Base64Encode(iv, true),
                     Base64Encode(cipher, true), Base64Encode(tag, true));
}

}  // namespace

// Keep `iterations` between kMinIterations and kMaxIterations: DeriveKek accepts any positive
// count, but ParseJwe refuses a header outside that range.
Result<std::string> JweEncrypt(std::string_view payload, std::string_view passphrase,
                               std::string_view created, int iterations) {
  CV_ASSIGN_OR_RETURN(Bytes salt, Random(16));
  CV_ASSIGN_OR_RETURN(Bytes kek, DeriveKek(passphrase, salt, iterations));
  auto jwe = SealJwe(payload, kek, salt, iterations, created);
  Wipe(kek);
  return jwe;
}

namespace {

// A parsed JWE compact serialization.
struct Jwe {
  // A view into the text given to ParseJwe, which must outlive this struct; the other parts are
  // decoded copies.
  std::string_view header;  // protected header, base64url as written (the AAD)
  Bytes salt;
  int count = 0;
  Bytes wrapped, iv, cipher, tag;
};

Result<Jwe> ParseJwe(std::string_view compact) {
  std::string_view parts[5];
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    size_t dot = compact.find('.', start);
    // The first four parts must end at a dot and the fifth must not. "a.b.c" fails at i = 2, where
    // no dot is found, and a sixth part fails at i = 4, where one is.
    if ((dot == std::string_view::npos) != (i == 4)) return Fail("not a JWE compact serialization");
    parts[i] = compact.substr(start, dot == std::string_view::npos ? dot : dot - start);
    start = dot + 1;
  }
  // Line ends after the last part are tolerated, as in a file that ends with a newline.
  while (!parts[4].empty() && (parts[4].back() == '\n' || parts[4].back() == '\r')) {
    parts[4].remove_suffix(1);
  }
  CV_ASSIGN_OR_RETURN(Bytes header_json, Base64Decode(parts[0], true));
  json::ParseLimits limits;
  limits.max_depth = 8;
  limits.max_bytes = 1 << 16;
  auto header = json::Parse(header_json, limits);
  if (!header || !header->is_object()) return Fail("JWE header is not a JSON object");
  // A member that is missing or not a string reads as empty, and so fails the algorithm or salt
  // check that uses it.
  auto text = [&](const char* k) -> std::string {
    auto it = header->find(k);
    return it != header->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (text("alg") != kAlg || text("enc") != kEnc) {
    return Fail("unsupported JWE algorithms (want PBES2-HS256+A128KW and A256GCM)");
  }
  // Compressed content and critical extensions are not implemented here, so a header that asks for
  // either is refused instead of being misread.
  if (header->contains("zip") || header->contains("crit")) {
    return Fail("unsupported JWE header parameters");
  }
  auto p2c = header->find("p2c");
  // The count comes from the file and sets how long the derivation runs, so it is bounded before
  // any key is derived. The bounds also make the narrowing to int below lossless. An unsigned
  // value too large for int64_t turns negative and fails the lower bound.
  if (p2c == header->end() || !p2c->is_number_integer() || p2c->get<int64_t>() < kMinIterations ||
      p2c->get<int64_t>() > kMaxIterations) {
    return Fail(fmt::format("JWE PBES2 count must be between {} and {}", kMinIterations,
                            kMaxIterations));
  }
  Jwe jwe;
  jwe.header = parts[0];
  jwe.count = static_cast<int>(p2c->get<int64_t>());
  CV_ASSIGN_OR_RETURN(jwe.salt, Base64Decode(text("p2s"), true));
  if (jwe.salt.size() < 8) return Fail("JWE PBES2 salt is too short");
  CV_ASSIGN_OR_RETURN(jwe.wrapped, Base64Decode(parts[1], true));
  CV_ASSIGN_OR_RETURN(jwe.iv, Base64Decode(parts[2], true));
  CV_ASSIGN_OR_RETURN(jwe.cipher, Base64Decode(parts[3], true));
  CV_ASSIGN_OR_RETURN(jwe.tag, Base64Decode(parts[4], true));
  // 40 is the 32-byte content key plus the 8 bytes that wrapping adds; 12 and 16 are the IV and
  // tag sizes that SealJwe writes.
  if (jwe.wrapped.size() != 40 || jwe.iv.size() != 12 || jwe.tag.size() != 16) {
    return Fail("JWE parts have the wrong sizes");
  }
  return jwe;
}

// The payload, given the key-encryption key derived for the JWE's salt and count.
Result<Bytes> OpenJwe(const Jwe& jwe, std::string_view kek) {
  // A wrong `kek` already fails here with kErrWrongKey, before any content is decrypted.
  CV_ASSIGN_OR_RETURN(Bytes cek, KeyWrap(kek, jwe.wrapped, false));
  if (cek.size() != 32) return Fail(Error("JWE content key has the wrong size", &ErrItemUnreadable));
  auto plain = GcmOpen(cek, jwe.iv, jwe.header, jwe.cipher, jwe.tag);
  Wipe(cek);
  return plain;
}

}  // namespace

Result<std::string> JweDecrypt(std::string_view compact, std::string_view passphrase) {
  CV_ASSIGN_OR_RETURN(Jwe jwe, ParseJwe(compact));
  CV_ASSIGN_OR_RETURN(Bytes kek, DeriveKek(passphrase, jwe.salt, jwe.count));
  auto plain = OpenJwe(jwe, kek);
  // The result is held in `plain` so that the key is wiped on failure as well as on success.
  Wipe(kek);
  return plain;
}

namespace {

// The time of writing, RFC 3339 in UTC.
std::string NowText() {
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  // The text is 20 characters and a terminating zero, which fits.
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Reads errno when called, so call it before anything else that may change errno, such as close.
std::string Errno(std::string_view op, std::string_view path) {
  return fmt::format("{} {}: {}", op, path, std::strerror(errno));
}

// Keeps each item in its own encrypted file under one directory, with one passphrase for the
// store. Get goes from stat to the memo, and on a miss through ReadFile, Passphrase, Decrypt and
// DecodeItem; Set seals the item, replaces the file and updates the memo. `mu_` and `cache_mu_`
// are separate, so a thread waiting at the prompt does not hold up key lookups.
class FileKeyring final : public Keyring {
 public:
  FileKeyring(std::string dir, PromptFunc prompt, std::function<Result<void>()> ready)
      : dir_(std::move(dir)), prompt_(std::move(prompt)), ready_(std::move(ready)) {}

  std::string_view Backend() const override { return kFileBackend; }

  ~FileKeyring() override {
    for (auto& [id, kek] : keks_) Wipe(kek);
    if (passphrase_) Wipe(*passphrase_);
  }

  // An item read or written by this process is served from memory while its
  // file stays the one that was read or written.
  Result<Item> Get(std::string_view key) override {
    // Even a read creates a missing directory; the key is then reported as not found.
    CV_RETURN_IF_ERROR(ResolveDir());
    std::string path = PathOf(key);
    struct stat st;
    // A failed stat is not reported here: ReadFile below meets the same path and tells a missing
    // file from a real error.
    if (stat(path.c_str(), &st) == 0) {
      if (auto item = items_.Find(key, FileId::Of(st))) return *item;
    }
    CV_ASSIGN_OR_RETURN(std::optional<File> file, ReadFile(path));
    if (!file) {
      items_.Forget(key);
      return Fail(ErrKeyNotFound);
    }
    // Asked for only once the file is known to exist, so a missing key never causes a prompt.
    CV_ASSIGN_OR_RETURN(std::string pass, Passphrase());
    CV_ASSIGN_OR_RETURN(Bytes plain, Decrypt(path, file->content, pass));
    auto item = DecodeItem(plain);
    Wipe(plain);
    if (!item) return Fail(fmt::format("unable to read {}", path), Damaged(item.error()));
    // The identity comes from the descriptor that was read, not from the earlier stat, as the file
    // may have been replaced in between.
    items_.Remember(*item, file->id);
    return item;
  }

  // Never returns metadata: an existing item gives ErrMetadataNeedsCredentials and a missing one
  // ErrKeyNotFound, in both cases without asking for the passphrase.
  Result<Metadata> GetMetadata(std::string_view key) override {
    CV_RETURN_IF_ERROR(ResolveDir());
    struct stat st;
    if (stat(PathOf(key).c_str(), &st) != 0) {
      if (errno == ENOENT) return Fail(ErrKeyNotFound);
      return Fail(Errno("stat", PathOf(key)));
    }
    return Fail(ErrMetadataNeedsCredentials);
  }

  // Each write has a fresh salt.
  Result<void> Set(const Item& item) override {
    CV_RETURN_IF_ERROR(ResolveDir());
    CV_ASSIGN_OR_RETURN(std::string pass, Passphrase());
    // An empty passphrase serves only to read old files, through the fallback in Decrypt.
    if (pass.empty()) {
      return Fail("refusing to encrypt the keyring file with an empty passphrase");
    }
    // Has to come before anything is written, since it is what keeps the store under one
    // passphrase.
    CV_RETURN_IF_ERROR(OpensStoredItems(pass));
    CV_ASSIGN_OR_RETURN(Bytes salt, Random(16));
    // Kek also caches the new key under its salt, so this process can open the file again without
    // a second derivation.
    CV_ASSIGN_OR_RETURN(Bytes kek, Kek(pass, salt, kWriteIterations));
    std::string payload = EncodeItem(item);
    auto jwe = SealJwe(payload, kek, salt, kWriteIterations, NowText());
    Wipe(payload);
    Wipe(kek);
    if (!jwe) return Fail(jwe.error());
    CV_ASSIGN_OR_RETURN(FileId id, WriteAtomic(PathOf(item.key), *jwe));
    // Reached only after the file is in place. When the write fails, the memo still holds the
    // earlier version, which goes on matching the unchanged file.
    items_.Remember(item, id);
    return {};
  }

  Result<void> Remove(std::string_view key) override {
    CV_RETURN_IF_ERROR(ResolveDir());
    std::string path = PathOf(key);
    // Forgotten before the unlink, so if that fails the next Get reads the file again.
    items_.Forget(key);
    if (unlink(path.c_str()) != 0) {
      if (errno == ENOENT) return Fail(ErrKeyNotFound);
      return Fail(Errno("remove", path));
    }
    return {};
  }

  // Asks for the passphrase ahead of work done under NoAsking, where Passphrase would answer
  // ErrUnlockNeeded. For a write it asks even when the item does not exist yet.
  Result<void> Unlock(std::string_view key, bool for_write) override {
    {
      // The lock ends with this block because Passphrase takes the same non-recursive mutex.
      std::lock_guard l(mu_);
      if (passphrase_) return {};
    }
    CV_RETURN_IF_ERROR(ResolveDir());
    struct stat st;
    // No item: Get tells so without asking.
    if (!for_write && stat(PathOf(key).c_str(), &st) != 0) return {};
    CV_RETURN_IF_ERROR(Passphrase());
    return {};
  }

  // Tells whether a passphrase is at hand or could be asked for, without asking. It does not test
  // the directory. `ready_` runs with `mu_` held, so it must not call back into methods that take
  // that lock. Without a `ready_`, having a prompt is enough.
  Result<void> Writable() override {
    std::lock_guard l(mu_);
    if (passphrase_) return {};
    if (!prompt_) return Fail("no passphrase prompt for the encrypted-file keyring");
    if (!ready_) return {};
    if (auto r = ready_(); !r) return Fail(fmt::format("the passphrase of {} cannot be asked for", dir_), r.error());
    return {};
  }

  Result<std::vector<std::string>> Keys() override {
    CV_RETURN_IF_ERROR(ResolveDir());
    CV_ASSIGN_OR_RETURN(std::vector<std::string> keys, ItemFiles());
    // Names are unescaped before sorting because the two orders differ: "a/b" is stored as
    // "a%2Fb", which sorts before "a-b", while the key itself sorts after it. No file is decrypted
    // for the list.
    for (auto& name : keys) name = UnescapeFileName(name);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

 private:
  struct File {
    std::string content;
    FileId id;
  };

  // The key-encryption key of `pass` for a salt and count, derived once per
  // process (kept in memory only).
  Result<Bytes> Kek(std::string_view pass, std::string_view salt, int count) {
    // The id records only whether the passphrase is empty. That suffices while an instance uses
    // just its one kept passphrase and the empty fallback, giving "1:600000:" or "0:600000:"
    // before the salt. Using another passphrase would need a different id, or the wrong key would
    // be returned.
    std::string id = fmt::format("{}:{}:", pass.empty() ? 0 : 1, count);
    id.append(salt);
    {
      std::lock_guard l(cache_mu_);
      if (auto it = keks_.find(id); it != keks_.end()) return it->second;
    }
    // Derived outside the lock because it is slow. Two threads may derive the same key at once;
    // they store equal values. Callers get a copy, which they may wipe without touching the cache.
    CV_ASSIGN_OR_RETURN(Bytes kek, DeriveKek(pass, salt, count));
    std::lock_guard l(cache_mu_);
    keks_.insert_or_assign(std::move(id), kek);
    return kek;
  }

  Result<Bytes> Decrypt(const std::string& path, std::string_view content, const std::string& pass) {
    auto jwe = ParseJwe(content);
    if (!jwe) return Fail(fmt::format("unable to decrypt {}", path), Damaged(jwe.error()));
    auto open = [&](std::string_view p) -> Result<Bytes> {
      CV_ASSIGN_OR_RETURN(Bytes kek, Kek(p, jwe->salt, jwe->count));
      auto plain = OpenJwe(*jwe, kek);
      Wipe(kek);
      return plain;
    };
    auto plain = open(pass);
    if (!plain && plain.error().Is(kErrWrongKey) && !pass.empty()) {
      // Files written under an empty passphrase are still read; the next
      // save writes them under the passphrase given.
      if (auto fallback = open(""); fallback) plain = std::move(fallback);
    }
    if (!plain && plain.error().Is(kErrWrongKey)) {
      return Fail(Error(fmt::format("incorrect passphrase for {}", dir_), &kErrIncorrectPassphrase));
    }
    if (!plain) return Fail(fmt::format("unable to decrypt {}", path), plain.error());
    return plain;
  }

  std::string PathOf(std::string_view key) const {
    return cv::path::Join(dir_, EscapeFileName(key));
  }

  // Creates the directory (0700, parents included) when it is missing.
  Result<void> ResolveDir() { return cv::file::MakePrivateDirs(dir_); }

  // The file's content and identity; nullopt when it does not exist.
  static Result<std::optional<File>> ReadFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::optional<File>();
      return Fail(Errno("open", path));
    }
    File out;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      std::string msg = Errno("stat", path);
      close(fd);
      return Fail(msg);
    }
    out.id = FileId::Of(st);
    char buf[8192];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::string msg = Errno("read", path);
        close(fd);
        return Fail(msg);
      }
      if (n == 0) break;
      out.content.append(buf, static_cast<size_t>(n));
      if (out.content.size() > (size_t{1} << 24)) {
        close(fd);
        return Fail(Error(fmt::format("{} is too large", path), &ErrItemUnreadable));
      }
    }
    close(fd);
    return std::optional<File>(std::move(out));
  }

  // The names of the items' files.
  Result<std::vector<std::string>> ItemFiles() const {
    DIR* d = opendir(dir_.c_str());
    if (d == nullptr) return Fail(Errno("open", dir_));
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;  // ".", "..", temporary files
      struct stat st;
      if (stat(cv::path::Join(dir_, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(std::move(name));
    }
    closedir(d);
    return names;
  }

  // A write under a passphrase that does not open the items already stored
  // would leave the store split between two passphrases, the earlier items
  // unreadable with the later one: it is refused. Items this process has
  // read or written are not opened again; files that are not items of this
  // store's form are no sign of another passphrase.
  Result<void> OpensStoredItems(const std::string& pass) {
    CV_ASSIGN_OR_RETURN(std::vector<std::string> names, ItemFiles());
    for (const auto& name : names) {
      std::string path = cv::path::Join(dir_, name);
      std::string key = UnescapeFileName(name);
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (items_.Find(key, FileId::Of(st))) continue;
      auto file = ReadFile(path);
      if (!file || !*file) continue;
      auto plain = Decrypt(path, (*file)->content, pass);
      if (!plain) {
        if (plain.error().Is(kErrIncorrectPassphrase)) {
          return Fail(fmt::format("incorrect passphrase for {}: it does not open the items stored there, and nothing "
                                  "was written",
                                  dir_));
        }
        continue;
      }
      auto item = DecodeItem(*plain);
      Wipe(*plain);
      if (item && item->key == key) items_.Remember(*item, (*file)->id);
    }
    return {};
  }

  // The identity of the file written.
  Result<FileId> WriteAtomic(const std::string& path, std::string_view content) {
    struct stat st {};
    CV_RETURN_IF_ERROR(cv::file::ReplaceFile(path, content, 0600, cv::file::Perm::Force, &st));
    return FileId::Of(st);
  }

  // Asked once; kept for the life of the process. Not asked under a lock
  // (NoAsking): Unlock asks it.
  Result<std::string> Passphrase() {
    std::lock_guard l(mu_);
    if (passphrase_) return *passphrase_;
    if (!prompt_) return Fail("no passphrase prompt for the encrypted-file keyring");
    if (NoAsking::Active()) return Fail(ErrUnlockNeeded);
    CV_ASSIGN_OR_RETURN(std::string p, prompt_(fmt::format("Enter passphrase to unlock {}", dir_)));
    passphrase_ = std::move(p);
    return *passphrase_;
  }

  std::string dir_;
  PromptFunc prompt_;
  std::function<Result<void>()> ready_;
  std::mutex mu_;
  std::optional<std::string> passphrase_;
  std::mutex cache_mu_;
  std::map<std::string, Bytes> keks_;
  ItemMemo<FileId> items_;
};

}  // namespace

std::shared_ptr<Keyring> OpenFile(const Config& c) {
  if (c.file_dir.empty()) return nullptr;
  return std::make_shared<FileKeyring>(cv::path::Clean(c.file_dir), c.file_password_func, c.file_password_ready);
}

}  // namespace cv::keyring::internal
