/*
 * Builds the compile-time table of each record in this version: a row ties a C++ member to its
 * JSON name, its omission mode and its protobuf field number. A table is found by overload, with
 * the record's Tag choosing the record and this version's Form choosing the version, so one model
 * type can have different rows in another version. Shared records forward to v1alpha1's tables,
 * the rest list their own rows, and the kinds with their lists come from records.def. The protobuf
 * encoding and the debug text rest on these rows, so a changed name or number changes the served
 * format.
 */
#pragma once
// Every field table of cloud.corvane.io/v1alpha2. The records this version
// shares with v1alpha1 keep v1alpha1's rows.

#include "pkg/apis/cloud/model/sets.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_common.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pulsar.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/cloud/v1alpha2/form.h"
#include "platform/meta/tables.h"
#include "platform/record/field.h"

namespace cv::apis::cloud::v1alpha2 {

// Forwards to the v1alpha1 table itself, not to a copy, so editing a shared row over there changes
// the output of both versions. A record whose rows must differ between the versions needs its own
// CvTable here instead.
#define CV_SHARED_TABLE(Name)                                    \
  constexpr auto CvTable(record::Tag<model::Name>, Form) {       \
    return record::kTable<model::Name, v1alpha1::Form>;          \
  }
CV_SHARED_TABLE(BookKeeperSetReference)
CV_SHARED_TABLE(BookkeeperNodeResource)
CV_SHARED_TABLE(Condition)
CV_SHARED_TABLE(DefaultNodeResource)
CV_SHARED_TABLE(PoolMemberReference)
CV_SHARED_TABLE(SharingConfig)
CV_SHARED_TABLE(ZooKeeperSetReference)
#undef CV_SHARED_TABLE

constexpr auto CvTable(record::Tag<model::AWSSubscriptionSpec>, Form) {
  using T = model::AWSSubscriptionSpec;
  // The omission mode does not drop an empty text from the protobuf bytes: with both members empty
  // the record still encodes as 0a 00 12 00, that is fields 1 and 2, each of length 0.
  return record::MakeTable<T>("AWSSubscriptionSpec",
      CV_FIELD(CustomerID, "customerID", kOmitEmpty, 1),
      CV_FIELD(ProductCode, "productCode", kOmitEmpty, 2));
}

// The statuses that hold only conditions.
#define CV_CONDITIONS_TABLE(Name)                               \
  constexpr auto CvTable(record::Tag<model::Name>, Form) {      \
    using T = model::Name;                                      \
    return record::MakeTable<T>(#Name,                          \
        CV_FIELD(Conditions, "conditions", kOmitEmpty, 1));     \
  }
// With no conditions such a status encodes to zero bytes, since a list writes one entry per
// element.
CV_CONDITIONS_TABLE(AWSSubscriptionStatus)
CV_CONDITIONS_TABLE(BookKeeperSetOptionStatus)
CV_CONDITIONS_TABLE(MonitorSetStatus)
CV_CONDITIONS_TABLE(ZooKeeperSetOptionStatus)
#undef CV_CONDITIONS_TABLE

// BookKeeperResourceSpec and ZooKeeperResourceSpec have the same rows.
#define CV_RESOURCE_SPEC_TABLE(Name)                            \
  constexpr auto CvTable(record::Tag<model::Name>, Form) {      \
    using T = model::Name;                                      \
    return record::MakeTable<T>(#Name,                          \
        CV_FIELD(NodeType, "nodeType", kOmitEmpty, 1),          \
        CV_FIELD(StorageSize, "storageSize", kOmitEmpty, 2));   \
  }
CV_RESOURCE_SPEC_TABLE(BookKeeperResourceSpec)
CV_RESOURCE_SPEC_TABLE(ZooKeeperResourceSpec)
#undef CV_RESOURCE_SPEC_TABLE

constexpr auto CvTable(record::Tag<model::BookKeeperSetSpec>, Form) {
  using T = model::BookKeeperSetSpec;
  // The two references are plain members and are written even when empty, each as a nested message
  // of four bytes. Replicas is optional: absent it adds no bytes, while a present 0 is written as
  // 10 00.
  return record::MakeTable<T>("BookKeeperSetSpec",
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 1),
      CV_FIELD(Replicas, "replicas", kAlways, 2),
      CV_FIELD(AvailabilityMode, "availabilityMode", kOmitEmpty, 3).Cast("AvailabilityMode"),
      CV_FIELD(ResourceSpec, "resourceSpec", kOmitEmpty, 4),
      CV_FIELD(Image, "image", kOmitEmpty, 5),
      CV_FIELD(ZooKeeperSetRef, "zooKeeperSetRef", kAlways, 6),
      CV_FIELD(Sharing, "sharing", kOmitEmpty, 7),
      CV_FIELD(Resources, "resources", kOmitEmpty, 8));
}

constexpr auto CvTable(record::Tag<model::BookKeeperSetStatus>, Form) {
  using T = model::BookKeeperSetStatus;
  // An empty status is 12 00 on the wire: nothing for the conditions, then the empty uri as field
  // 2.
  return record::MakeTable<T>("BookKeeperSetStatus",
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 1),
      CV_FIELD(MetadataServiceUri, "metadataServiceUri", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::BookKeeperSetOptionSpec>, Form) {
  using T = model::BookKeeperSetOptionSpec;
  // The member carries the same name as its type, so the debug text shows BookKeeperSetReference
  // twice, while the JSON name is bookKeeperSetRef.
  return record::MakeTable<T>("BookKeeperSetOptionSpec",
      CV_FIELD(BookKeeperSetReference, "bookKeeperSetRef", kAlways, 1).Cast("BookKeeperSetReference"));
}

constexpr auto CvTable(record::Tag<model::MonitorSetSpec>, Form) {
  using T = model::MonitorSetSpec;
  // Selector is optional, and a present but empty one differs from none: it is written as 22 00.
  return record::MakeTable<T>("MonitorSetSpec",
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 1),
      CV_FIELD(Replicas, "replicas", kAlways, 2),
      CV_FIELD(AvailabilityMode, "availabilityMode", kOmitEmpty, 3).Cast("AvailabilityMode"),
      CV_FIELD(Selector, "selector", kOmitEmpty, 4));
}

constexpr auto CvTable(record::Tag<model::ZooKeeperSetSpec>, Form) {
  using T = model::ZooKeeperSetSpec;
  // Field numbers belong to one message only. Number 6 is the image pull policy here but the
  // ZooKeeper reference in BookKeeperSetSpec, so rows can't be copied between the two without
  // checking their numbers.
  return record::MakeTable<T>("ZooKeeperSetSpec",
      CV_FIELD(PoolMemberRef, "poolMemberRef", kAlways, 1),
      CV_FIELD(Replicas, "replicas", kAlways, 2),
      CV_FIELD(AvailabilityMode, "availabilityMode", kOmitEmpty, 3).Cast("AvailabilityMode"),
      CV_FIELD(ResourceSpec, "resourceSpec", kOmitEmpty, 4),
      CV_FIELD(Image, "image", kOmitEmpty, 5),
      CV_FIELD(ImagePullPolicy, "imagePullPolicy", kOmitEmpty, 6).Cast("PullPolicy"),
      CV_FIELD(Sharing, "sharing", kOmitEmpty, 7),
      CV_FIELD(Resources, "resources", kOmitEmpty, 8));
}

constexpr auto CvTable(record::Tag<model::ZooKeeperSetStatus>, Form) {
  using T = model::ZooKeeperSetStatus;
  // The rows are not in number order, and field 1 is not used. The wire bytes and the debug text
  // follow the numbers, with conditions (2) before the connection string (3), so don't renumber
  // the rows to match their position.
  return record::MakeTable<T>("ZooKeeperSetStatus",
      CV_FIELD(ClusterConnectionString, "clusterConnectionString", kOmitEmpty, 3),
      CV_FIELD(Conditions, "conditions", kOmitEmpty, 2));
}

constexpr auto CvTable(record::Tag<model::ZooKeeperSetOptionSpec>, Form) {
  using T = model::ZooKeeperSetOptionSpec;
  return record::MakeTable<T>("ZooKeeperSetOptionSpec",
      CV_FIELD(ZooKeeperSetReference, "zooKeeperSetRef", kAlways, 1).Cast("ZooKeeperSetReference"));
}

// The six kinds and their lists are of the standard shape (model/sets.h).
#define CV_KIND(Kind, plural, namespaced) CV_STANDARD_KIND_TABLES(Kind)
#include "pkg/apis/cloud/v1alpha2/records.def"

}  // namespace cv::apis::cloud::v1alpha2
