#pragma once
// A command factory over a saved profile in a temporary directory, for tests:
// server https://api.test, namespace "org", an issuer that is never reached,
// and a client set that the factory hands out until `fail` is set.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "pkg/cmdutil/factory.h"

namespace cv::cmdutil::testing {

class Profile {
 public:
  Profile() {
    char tmpl[] = "/tmp/cv_profile_test_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    options = std::make_shared<config::Options>(IOStreams{&in, &out, &err, ""});
    options->ConfigDir = dir;
    options->configPath = dir + "/config";
    config::CvConfig cfg;
    cfg.Server = "https://api.test";
    cfg.Context.Namespace = "org";
    cfg.Auth.IssuerEndpoint = "https://issuer.test/";
    cfg.Auth.ClientID = "cid";
    cfg.Auth.Audience = "urn:aud";
    if (!options->SaveConfig(cfg)) throw std::runtime_error("cannot save the profile");
    options->ServerOptions::Complete(*options);
    factory = std::make_shared<Factory>(options, options->Streams);
    rest::Config rc;
    rc.host = "https://api.test";
    auto made = client::clientset::NewForConfig(rc);
    if (!made) throw std::runtime_error(made.error().message());
    clientset = std::move(*made);
    factory->Clientset = [this]() -> Result<std::shared_ptr<client::clientset::Interface>> {
      ++made_count;
      if (fail) return Fail("NewForConfig", Error("bad TLS data"));
      return clientset;
    };
  }
  ~Profile() { std::filesystem::remove_all(dir); }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  std::string dir;
  std::istringstream in;
  std::ostringstream out, err;
  std::shared_ptr<config::Options> options;
  std::shared_ptr<Factory> factory;
  std::shared_ptr<client::clientset::Interface> clientset;
  int made_count = 0;
  bool fail = false;
};

}  // namespace cv::cmdutil::testing
