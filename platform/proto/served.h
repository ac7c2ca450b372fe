#pragma once
// The proto glue every served group version shares, from the version's form
// tag Form and its record list Records (the schema's message list):
//   wire.h:           CV_PROTO_VERSION(ns, NegativeLength, IntegerOverflow);
//   wire_register.cpp CV_PROTO_VERSION_DEFINE(ns, NegativeLength, IntegerOverflow,
//                                             SchemaSymbol, "path/generated.proto");
// Each package gets its own decoding error pair, so a caller can tell its
// errors by identity (and from another package's pair).

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/proto/message.h"
#include "platform/proto/registry.h"

#define CV_PROTO_NEGATIVE_LENGTH_TEXT "proto: negative length found during unmarshaling"
#define CV_PROTO_INTEGER_OVERFLOW_TEXT "proto: integer overflow"

// Declares, in namespace NS: the package's pair NEG and OVF, the message
// types ProtoMessages (in the order of the schema's message list), and
// RegisterProto, which registers the platform's messages (once), then the
// version's messages (each map entry right after its message), then the
// compressed schema; start-up only, runs once, and the registry fills its
// tables at the first lookup. Use at global scope.
#define CV_PROTO_VERSION(NS, NEG, OVF)                     \
  namespace NS {                                           \
  extern const ::cv::ErrorId NEG;                          \
  extern const ::cv::ErrorId OVF;                          \
  using ProtoMessages = Records;                           \
  void RegisterProto();                                    \
  }                                                        \
  CV_PROTO_WIRE_ERRORS(::NS::Form, ::NS::NEG, ::NS::OVF)

// Defines what CV_PROTO_VERSION declares, and NS::ProtoSchema over the
// embedded schema SYMBOL (cv_proto_schema) known as PATH. Use at global scope
// in the version's one registration file.
#define CV_PROTO_VERSION_DEFINE(NS, NEG, OVF, SYMBOL, PATH)                                     \
  namespace cv::proto::embedded {                                                               \
  extern const uint8_t SYMBOL[];                                                                \
  extern const size_t SYMBOL##_size;                                                            \
  }                                                                                             \
  namespace NS {                                                                                \
  const ::cv::ErrorId NEG{CV_PROTO_NEGATIVE_LENGTH_TEXT};                                       \
  const ::cv::ErrorId OVF{CV_PROTO_INTEGER_OVERFLOW_TEXT};                                      \
  const ::cv::proto::SchemaFile& ProtoSchema() {                                                \
    static const ::cv::proto::SchemaFile file{                                                  \
        PATH, std::span<const uint8_t>(::cv::proto::embedded::SYMBOL,                           \
                                       ::cv::proto::embedded::SYMBOL##_size)};                  \
    return file;                                                                                \
  }                                                                                             \
  void RegisterProto() {                                                                        \
    static const bool done = [] {                                                               \
      ::cv::proto::meta::RegisterProto();                                                       \
      ::cv::proto::Registry::Global().RegisterLazily(&::cv::proto::RegisterVersion<Form, ProtoMessages>); \
      return true;                                                                              \
    }();                                                                                        \
    (void)done;                                                                                 \
  }                                                                                             \
  }                                                                                             \
  static_assert(true)
