#pragma once
// Tests only: throw-away certificates made with the openssl command: a
// self-signed one for 127.0.0.1/localhost, and a CA of the test's own with
// leaves it signs. Their folder is removed with the last certificate made in
// it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace cv::http::testing {

// A folder removed, with all it holds, when this goes.
struct CertDir {
  std::string path;
  explicit CertDir(std::string p) : path(std::move(p)) {}
  ~CertDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  CertDir(const CertDir&) = delete;
  CertDir& operator=(const CertDir&) = delete;
};

struct TestCert {
  std::string dir;
  std::string cert_file, key_file;
  std::string cert_pem;
  std::shared_ptr<const CertDir> folder;  // shared by every certificate made in `dir`
};

inline std::string ReadFileText(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A self-signed certificate made by `openssl req -x509` with `options`, in a
// new temporary directory; empty cert_pem on failure.
inline TestCert MakeSelfSigned(const std::string& options) {
  TestCert c;
  char tmpl[] = "/tmp/cv-cert-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return c;
  c.dir = tmpl;
  c.folder = std::make_shared<const CertDir>(c.dir);
  c.cert_file = c.dir + "/cert.pem";
  c.key_file = c.dir + "/key.pem";
  std::string cmd = "openssl req -x509 -nodes -days 2 " + options + " -keyout " + c.key_file + " -out " +
                    c.cert_file + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return c;
  c.cert_pem = ReadFileText(c.cert_file);
  return c;
}

// A certificate for 127.0.0.1 and localhost.
inline TestCert MakeTestCert(const std::string& cn = "localhost") {
  return MakeSelfSigned("-newkey rsa:2048 -subj /CN=" + cn + " -addext subjectAltName=IP:127.0.0.1,DNS:localhost");
}

// A CA certificate and its key.
inline TestCert MakeTestCA() {
  return MakeSelfSigned("-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -subj /CN=test-ca "
                        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
}

// A leaf for subject CN `cn` signed by `ca`, in the CA's directory under
// `name`, with `extensions` (openssl x509 -extfile lines; "" for none, so no
// subjectAltName); empty cert_pem on failure.
inline TestCert MakeSignedCert(const TestCert& ca, const std::string& name, const std::string& cn,
                               const std::string& extensions) {
  TestCert c;
  c.dir = ca.dir;
  c.folder = ca.folder;
  c.cert_file = ca.dir + "/" + name + ".pem";
  c.key_file = ca.dir + "/" + name + "-key.pem";
  const std::string csr = ca.dir + "/" + name + ".csr", ext = ca.dir + "/" + name + ".ext";
  {
    std::ofstream f(ext);
    f << extensions << "\n";
  }
  std::string cmd = "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + cn +
                    " -keyout " + c.key_file + " -out " + csr + " >/dev/null 2>&1 && openssl x509 -req -days 2 -in " +
                    csr + " -CA " + ca.cert_file + " -CAkey " + ca.key_file + " -CAcreateserial -extfile " + ext +
                    " -out " + c.cert_file + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return c;
  c.cert_pem = ReadFileText(c.cert_file);
  return c;
}

}  // namespace cv::http::testing
