/*
 * Holds a table of sample records, each paired with the protobuf bytes or the size it must encode
 * to. Each row is a small function that fills a record and returns a WireExample, and WireExamples
 * runs them in order and collects the results. Most rows spell out the whole encoding; the others
 * fix just a size, or the start or end of the bytes where the middle is long or not of interest.
 * The expected bytes follow from the field numbers in tables.h, so a changed number or a new field
 * written when empty needs new bytes here.
 */
#pragma once
// Worked encodings and sizes of cloud.corvane.io/v1alpha2 messages, shared by
// the byte-exact unit test and the libprotobuf oracle test.

#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha2/families.h"
#include "platform/proto/testing/examples.h"

namespace cv::apis::cloud::v1alpha2::testing {

using proto::testing::WireExample;

// Builds a fresh vector on each call, so a caller may change or keep its copy.
inline std::vector<WireExample> WireExamples() {
  using namespace model;
  using proto::testing::Bytes;
  using proto::testing::Make;
  using proto::testing::Sized;
  using Row = WireExample (*)();
  // The unary plus turns each captureless lambda into a plain function pointer, which lets rows of
  // different record types share one constexpr array. In the hex text, ff*9 stands for nine ff
  // bytes. The size 27 for replicas -1 adds up as 6 for the pool reference, 1 + 10 for the tag and
  // the number, 4 for two empty texts and 6 for the ZooKeeper reference.
  static constexpr Row kRows[] = {
      // Value texts are written when empty; the size counts both.
      +[] { return Bytes<Form, PoolMemberReference>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<Form, BookKeeperSetReference>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<Form, ZooKeeperSetReference>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<Form, AWSSubscriptionSpec>("empty", [](auto&) {}, "0a 00 12 00"); },
      +[] { return Bytes<Form, PoolMemberReference>("ns, pm", [](auto& m) { m = {"ns", "pm"}; },
                                                    "0a 02 6e 73 12 02 70 6d"); },
      +[] {
        // 128 is the first length that needs two varint bytes, 80 01. The total is 1 tag byte + 2
        // length bytes + 128 letters + 2 bytes for the empty product code = 133.
        auto e = Make<Form, AWSSubscriptionSpec>("128-byte customer", [](auto& m) { m.CustomerID.assign(128, 'a'); });
        // The start and the end are given as hex and the size fixes the run of letters between
        // them.
        e.hex_prefix = "0a 80 01 61";
        e.hex_suffix = "61 12 00";
        e.expect_size = 133;
        return e;
      },
      // Optional int32: absent writes nothing, 0 is written, negatives take 10 bytes.
      +[] { return Bytes<Form, BookKeeperSetSpec>("nothing set", [](auto&) {},
                                                  "0a 04 0a 00 12 00 1a 00 2a 00 32 04 0a 00 12 00"); },
      +[] { return Bytes<Form, BookKeeperSetSpec>("replicas 3", [](auto& m) { m.Replicas = 3; },
                                                  "0a 04 0a 00 12 00 10 03 1a 00 2a 00 32 04 0a 00 12 00"); },
      +[] { return Bytes<Form, BookKeeperSetSpec>("replicas 0", [](auto& m) { m.Replicas = 0; },
                                                  "0a 04 0a 00 12 00 10 00 1a 00 2a 00 32 04 0a 00 12 00"); },
      +[] { return Bytes<Form, BookKeeperSetSpec>("replicas -1", [](auto& m) { m.Replicas = -1; },
                                                  "0a 04 0a 00 12 00 10 ff*9 01 1a 00 2a 00 32 04 0a 00 12 00"); },
      +[] { return Sized<Form, BookKeeperSetSpec>("replicas -1", [](auto& m) { m.Replicas = -1; }, 27); },
      +[] { return Bytes<Form, ZooKeeperSetSpec>("nothing set", [](auto&) {}, "0a 04 0a 00 12 00 1a 00 2a 00 32 00"); },
      +[] { return Bytes<Form, MonitorSetSpec>("nothing set", [](auto&) {}, "0a 04 0a 00 12 00 1a 00"); },
      +[] { return Bytes<Form, MonitorSetSpec>("empty selector", [](auto& m) { m.Selector.emplace(); },
                                               "0a 04 0a 00 12 00 1a 00 22 00"); },
      // A present empty sharing config is written; absent, nothing.
      +[] { return Bytes<Form, ZooKeeperSetSpec>("empty sharing", [](auto& m) { m.Sharing.emplace(); },
                                                 "0a 04 0a 00 12 00 1a 00 2a 00 32 00 3a 00"); },
      +[] { return Bytes<Form, SharingConfig>("no namespaces", [](auto&) {}, ""); },
      +[] { return Bytes<Form, SharingConfig>("a, bc", [](auto& m) { m.Namespaces = {"a", "bc"}; },
                                              "0a 01 61 0a 02 62 63"); },
      // Resources: the default resource last, as field 7, after the disks.
      +[] { return Bytes<Form, DefaultNodeResource>("zeros", [](auto&) {}, "18 00 20 00"); },
      +[] { return Bytes<Form, DefaultNodeResource>("50 and -5",
                                                    [](auto& m) {
                                                      // 50 fits one byte, 32. A negative int32 is
                                                      // sign-extended to 64 bits before it is written as a
                                                      // varint, so -5 takes ten bytes, fb to 01.
                                                      m.HeapPercentage = 50;
                                                      m.DirectPercentage = -5;
                                                    },
                                                    "18 32 20 fb ff ff ff ff ff ff ff ff 01"); },
      +[] { return Bytes<Form, BookkeeperNodeResource>("no disks", [](auto&) {}, "3a 04 18 00 20 00"); },
      +[] { return Bytes<Form, BookkeeperNodeResource>("disks 1Gi and 2Gi",
                                                       [](auto& m) {
                                                         // A quantity is a nested message holding its text:
                                                         // 0a 03 31 47 69 is field 1 with the three letters
                                                         // 1Gi, and 2a 05 in front makes those five bytes
                                                         // field 5.
                                                         m.LedgerDisk = meta::Quantity::MustParse("1Gi");
                                                         m.JournalDisk = meta::Quantity::MustParse("2Gi");
                                                       },
                                                       "2a 05 0a 03 31 47 69 32 05 0a 03 32 47 69 3a 04 18 00 20 00"); },
      // Statuses: conditions only, or with a value text; the kind writes them always.
      +[] { return Bytes<Form, AWSSubscriptionStatus>("no conditions", [](auto&) {}, ""); },
      +[] { return Bytes<Form, BookKeeperSetOptionStatus>("no conditions", [](auto&) {}, ""); },
      +[] { return Bytes<Form, MonitorSetStatus>("no conditions", [](auto&) {}, ""); },
      +[] { return Bytes<Form, ZooKeeperSetOptionStatus>("no conditions", [](auto&) {}, ""); },
      +[] { return Bytes<Form, BookKeeperSetStatus>("empty", [](auto&) {}, "12 00"); },
      +[] { return Bytes<Form, ZooKeeperSetStatus>("empty", [](auto&) {}, "1a 00"); },
      +[] {
        // Only the end is fixed, which leaves out the metadata that comes first. 12 04 is the spec
        // with its two empty texts, and 1a 00 is the status, written although it is empty.
        auto e = Make<Form, AWSSubscription>("empty", [](auto&) {});
        e.hex_suffix = "12 04 0a 00 12 00 1a 00";
        return e;
      },
      +[] {
        // The status has length 2 because its empty metadata service uri is still written.
        auto e = Make<Form, BookKeeperSet>("empty", [](auto&) {});
        e.hex_suffix = "1a 02 12 00";
        return e;
      },
      +[] {
        // The two 1a bytes are at different levels: the outer one is the kind's status, the inner
        // one is field 3 of that status, the connection string.
        auto e = Make<Form, ZooKeeperSet>("empty", [](auto&) {});
        e.hex_suffix = "1a 02 1a 00";
        return e;
      },
      +[] {
        // Sets the connection string first, yet the conditions must come first in the bytes, since
        // the order follows the field numbers.
        auto e = Make<Form, ZooKeeperSetStatus>("two conditions and a connection string", [](auto& m) {
          m.ClusterConnectionString = "zk";
          m.Conditions = {Condition{"A", "", "", "", {}}, Condition{"B", "", "", "", {}}};
        });
        // 12 opens the first condition, and 1a 02 7a 6b is field 3 with the two letters zk. The
        // conditions' own bytes are left open.
        e.hex_prefix = "12";
        e.hex_suffix = "1a 02 7a 6b";
        return e;
      },
  };
  std::vector<WireExample> out;
  for (Row r : kRows) out.push_back(r());
  return out;
}

}  // namespace cv::apis::cloud::v1alpha2::testing
