#pragma once
// The oracle fixture of a served version and the agreement tests every
// version runs (oracle.h); compiled into a cv_proto_oracle test.

#include <gtest/gtest.h>

#include "platform/proto/testing/oracle.h"

namespace cv::proto::testing {

// The oracle over the schema file kFile (of the test's schema set), after
// the version's Register (its RegisterProto).
template <class Form, class Messages, void (*Register)(), const char* kFile>
class VersionOracle : public ::testing::Test {
 public:
  using VersionForm = Form;
  using VersionMessages = Messages;
  static constexpr const char* kSchemaFile = kFile;

  static Oracle& TheOracle() {
    static Oracle* o = new Oracle(CV_SCHEMA_SET, kFile);
    return *o;
  }

 protected:
  void SetUp() override {
    Register();
    ASSERT_NE(TheOracle().file, nullptr) << TheOracle().errors;
  }
};

}  // namespace cv::proto::testing

// Decoding and merging agree with libprotobuf over DECODE_SEEDS and
// MERGE_SEEDS seeds, more than SCRAMBLED * seeds / 2 scrambled and CHANGED *
// seeds / 2 merged messages; the wire tables match the schema's WIRE_FIELDS
// fields.
#define CV_PROTO_ORACLE_AGREES(FIXTURE, DECODE_SEEDS, SCRAMBLED, MERGE_SEEDS, CHANGED, WIRE_FIELDS)           \
  TEST_F(FIXTURE, DecodingAgreesWithLibprotobuf) {                                                           \
    constexpr int kSeeds = DECODE_SEEDS;                                                                     \
    int scrambled = ::cv::proto::testing::ExpectDecodingAgrees<VersionForm, VersionMessages>(TheOracle(), kSeeds); \
    EXPECT_GT(scrambled, (SCRAMBLED) * kSeeds / 2);                                                          \
  }                                                                                                          \
  TEST_F(FIXTURE, MergeAgreesWithLibprotobuf) {                                                              \
    constexpr int kSeeds = MERGE_SEEDS;                                                                      \
    int changed = ::cv::proto::testing::ExpectMergeAgrees<VersionForm, VersionMessages>(TheOracle(), kSeeds);  \
    EXPECT_GT(changed, (CHANGED) * kSeeds / 2);                                                              \
  }                                                                                                          \
  TEST_F(FIXTURE, WireTablesMatchTheSchema) {                                                                \
    EXPECT_EQ((::cv::proto::testing::ExpectWireTablesMatchSchema<VersionForm, VersionMessages>(TheOracle().file)), \
              WIRE_FIELDS);                                                                                  \
  }                                                                                                          \
  static_assert(true)
