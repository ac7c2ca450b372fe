#pragma once
// Tests only: a throw-away self-signed certificate for 127.0.0.1/localhost,
// made with the openssl command.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cv::http::testing {

struct TestCert {
  std::string dir;
  std::string cert_file, key_file;
  std::string cert_pem;
};

inline std::string ReadFileText(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Makes a certificate in a new temporary directory; empty cert_pem on failure.
inline TestCert MakeTestCert(const std::string& cn = "localhost") {
  TestCert c;
  char tmpl[] = "/tmp/cv-cert-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return c;
  c.dir = tmpl;
  c.cert_file = c.dir + "/cert.pem";
  c.key_file = c.dir + "/key.pem";
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + cn +
                    " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " + c.key_file +
                    " -out " + c.cert_file + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return c;
  c.cert_pem = ReadFileText(c.cert_file);
  return c;
}

}  // namespace cv::http::testing
