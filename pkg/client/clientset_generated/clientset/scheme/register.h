#pragma once
// The client scheme: the registry through which every typed client encodes
// what it sends and decodes what it receives, with its codec factory and
// parameter codec. Built once, by Init (called first in main), and read-only
// afterwards; the accessors build it on first use too.

#include "platform/base/error.h"
#include "platform/runtime/codec.h"
#include "platform/runtime/register.h"
#include "platform/runtime/scheme.h"

namespace cv::client::clientset::scheme {

struct ClientScheme {
  ClientScheme();
  runtime::Scheme scheme;
  runtime::CodecFactory codecs;
  runtime::ParameterCodec parameter_codec;
};

// The group versions' registration functions, in this order:
// authorization.corvane.io/v1alpha1, billing.corvane.io/v1alpha1,
// cloud.corvane.io/v1alpha1, cloud.corvane.io/v1alpha2, flink.corvane.io/v1alpha1.
const runtime::SchemeBuilder& LocalSchemeBuilder();

// Registers the metadata kinds under v1, then runs `builder`; the first error
// stops and is returned.
Result<void> Register(runtime::Scheme& scheme, const runtime::SchemeBuilder& builder);

// Builds the client scheme; a registration error ends the process at once
// (its text on standard error, exit status 2) before any command runs.
void Init();

const ClientScheme& Get();
inline const runtime::Scheme& Scheme() { return Get().scheme; }
inline const runtime::CodecFactory& Codecs() { return Get().codecs; }
inline const runtime::ParameterCodec& ParameterCodec() { return Get().parameter_codec; }

// Registers with Register into `cs`, ending the process on failure (what Init does).
void RegisterOrDie(ClientScheme& cs, const runtime::SchemeBuilder& builder);

}  // namespace cv::client::clientset::scheme
