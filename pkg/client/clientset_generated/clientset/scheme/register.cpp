/*
 * Keeps one process-wide scheme, with its codecs, and fills it on first use. Get triggers the
 * registration and returns the scheme read-only; Init does the same for its effect alone. A
 * registration error is printed to standard error and ends the process with status 2, so callers
 * of Get have no error to handle.
 */
#include "pkg/client/clientset_generated/clientset/scheme/register.h"

#include <cstdio>

#include "pkg/apis/authorization/v1alpha1/register.h"
#include "pkg/apis/billing/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha2/register.h"
#include "pkg/apis/flink/v1alpha1/register.h"
#include "platform/base/exit.h"

namespace cv::client::clientset::scheme {

namespace {

ClientScheme& Mutable() {
  static ClientScheme cs;
  return cs;
}

}  // namespace

// The codecs are built from `scheme`, so it has to be declared before them in the class.
ClientScheme::ClientScheme()
    : scheme("pkg/client/clientset_generated/clientset/scheme/register.cpp"),
      codecs(scheme),
      parameter_codec(scheme) {}

const runtime::SchemeBuilder& LocalSchemeBuilder() {
  static const runtime::SchemeBuilder builder{
      apis::authorization::v1alpha1::AddToScheme,
      apis::billing::v1alpha1::AddToScheme,
      apis::cloud::v1alpha1::AddToScheme,
      apis::cloud::v1alpha2::AddToScheme,
      apis::flink::v1alpha1::AddToScheme,
  };
  return builder;
}

Result<void> Register(runtime::Scheme& scheme, const runtime::SchemeBuilder& builder) {
  CV_RETURN_IF_ERROR(runtime::AddToGroupVersion(scheme, {"", "v1"}));
  return builder.AddToScheme(scheme);
}

void RegisterOrDie(ClientScheme& cs, const runtime::SchemeBuilder& builder) {
  if (auto r = Register(cs.scheme, builder); !r) {
    std::fprintf(stderr, "%s\n", r.error().message().c_str());
    Exit(2);
  }
}

const ClientScheme& Get() {
  // A function-local static runs its initialiser once, and threads arriving meanwhile wait for it
  // to finish.
  static const bool registered = (RegisterOrDie(Mutable(), LocalSchemeBuilder()), true);
  (void)registered;
  return Mutable();
}

void Init() { (void)Get(); }

}  // namespace cv::client::clientset::scheme
