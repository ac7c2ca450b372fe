/*
 * Declares the spec and status records for the set kinds, their options and AWS subscriptions,
 * then generates the top-level kinds and their lists with one macro. The macro pastes the kind's
 * name onto Spec and Status, so both records must be declared above it under exactly those names.
 * Sharing, node resources and references come from the included pool, pulsar and common headers,
 * so a change there also changes these records. Readiness is worked out from the Conditions list
 * in a status.
 */
#pragma once
// BookKeeper sets, ZooKeeper sets, their options, monitor sets and AWS
// subscriptions: the records that only cloud.corvane.io/v1alpha2 serves.

#include <cstdint>
#include <string>
#include <string_view>

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "platform/meta/quantity.h"
#include "platform/meta/types.h"
#include "platform/record/holders.h"

namespace cv::apis::cloud::model {

using AvailabilityMode = std::string;
using PullPolicy = std::string;

struct AWSSubscriptionSpec {
  std::string CustomerID;
  std::string ProductCode;
  friend bool operator==(const AWSSubscriptionSpec&, const AWSSubscriptionSpec&) = default;
};

struct AWSSubscriptionStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const AWSSubscriptionStatus&, const AWSSubscriptionStatus&) = default;
};

// Has the same members as BookKeeperNodeResourceSpec in pulsar.h but is a separate type, so a
// member added to one does not appear in the other and values have to be copied across field by
// field.
struct BookKeeperResourceSpec {
  std::string NodeType;
  Opt<meta::Quantity> StorageSize;
  friend bool operator==(const BookKeeperResourceSpec&, const BookKeeperResourceSpec&) = default;
};

struct BookKeeperSetSpec {
  model::PoolMemberReference PoolMemberRef;
  Opt<int32_t> Replicas;
  model::AvailabilityMode AvailabilityMode;
  Opt<model::BookKeeperResourceSpec> ResourceSpec;
  std::string Image;
  // Held by value, unlike the optional reference in PulsarClusterSpec, so a BookKeeper set always
  // carries a ZooKeeper reference, even if its contents are empty.
  model::ZooKeeperSetReference ZooKeeperSetRef;
  Opt<model::SharingConfig> Sharing;
  Opt<model::BookkeeperNodeResource> Resources;
  friend bool operator==(const BookKeeperSetSpec&, const BookKeeperSetSpec&) = default;
};

// GetCondition goes by the first match, so a later duplicate of a condition type has no effect on
// readiness; update the existing entry instead of appending another. MetadataServiceUri is an
// empty string until it is filled.
struct BookKeeperSetStatus {
  List<model::Condition> Conditions;
  std::string MetadataServiceUri;
  friend bool operator==(const BookKeeperSetStatus&, const BookKeeperSetStatus&) = default;
};

struct BookKeeperSetOptionSpec {
  model::BookKeeperSetReference BookKeeperSetReference;
  friend bool operator==(const BookKeeperSetOptionSpec&, const BookKeeperSetOptionSpec&) = default;
};

struct BookKeeperSetOptionStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const BookKeeperSetOptionStatus&, const BookKeeperSetOptionStatus&) = default;
};

// Carries neither an Image nor a resource block, unlike the BookKeeper and ZooKeeper set specs, so
// code written over all three cannot count on those members.
struct MonitorSetSpec {
  model::PoolMemberReference PoolMemberRef;
  Opt<int32_t> Replicas;
  model::AvailabilityMode AvailabilityMode;
  Opt<meta::LabelSelector> Selector;
  friend bool operator==(const MonitorSetSpec&, const MonitorSetSpec&) = default;
};

struct MonitorSetStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const MonitorSetStatus&, const MonitorSetStatus&) = default;
};

struct ZooKeeperResourceSpec {
  std::string NodeType;
  Opt<meta::Quantity> StorageSize;
  friend bool operator==(const ZooKeeperResourceSpec&, const ZooKeeperResourceSpec&) = default;
};

// Resources is the plain DefaultNodeResource, without the ledger and journal disks that
// BookKeeperSetSpec gets from BookkeeperNodeResource.
struct ZooKeeperSetSpec {
  model::PoolMemberReference PoolMemberRef;
  Opt<int32_t> Replicas;
  model::AvailabilityMode AvailabilityMode;
  Opt<model::ZooKeeperResourceSpec> ResourceSpec;
  std::string Image;
  model::PullPolicy ImagePullPolicy;
  Opt<model::SharingConfig> Sharing;
  Opt<model::DefaultNodeResource> Resources;
  friend bool operator==(const ZooKeeperSetSpec&, const ZooKeeperSetSpec&) = default;
};

struct ZooKeeperSetStatus {
  std::string ClusterConnectionString;
  List<model::Condition> Conditions;
  friend bool operator==(const ZooKeeperSetStatus&, const ZooKeeperSetStatus&) = default;
};

struct ZooKeeperSetOptionSpec {
  model::ZooKeeperSetReference ZooKeeperSetReference;
  friend bool operator==(const ZooKeeperSetOptionSpec&, const ZooKeeperSetOptionSpec&) = default;
};

struct ZooKeeperSetOptionStatus {
  List<model::Condition> Conditions;
  friend bool operator==(const ZooKeeperSetOptionStatus&, const ZooKeeperSetOptionStatus&) = default;
};

// The first condition in `conditions` of type `type` (exact match), or nullptr.
const Condition* GetCondition(const List<Condition>& conditions, std::string_view type);
// Whether the first condition of type "Ready" has the status "True".
bool IsReady(const List<Condition>& conditions);

// The operations of the set kinds: readiness by their status conditions and
// the Istio annotation.
#define CV_SET_OPS                 \
  bool IsReady() const;            \
  bool IsIstioEnabled() const;
#define CV_NO_OPS

// The six kinds and their lists share one shape.
#define CV_SET_KIND(Kind, OPS)                                       \
  struct Kind final : meta::Object {                                 \
    meta::TypeMeta TypeMeta;                                         \
    meta::ObjectMeta ObjectMeta;                                     \
    model::Kind##Spec Spec;                                          \
    model::Kind##Status Status;                                      \
    OPS                                                              \
    CV_META_OBJECT_KIND(Kind)                                        \
    friend bool operator==(const Kind&, const Kind&) = default;      \
  };                                                                 \
  struct Kind##List final : meta::Object {                           \
    meta::TypeMeta TypeMeta;                                         \
    meta::ListMeta ListMeta;                                         \
    List<model::Kind> Items;                                         \
    CV_META_LIST_KIND(Kind##List)                                    \
    friend bool operator==(const Kind##List&, const Kind##List&) = default; \
  };
// Each use defines two structs; MonitorSet, for example, yields MonitorSet, built from
// MonitorSetSpec and MonitorSetStatus, and MonitorSetList. The second argument is expanded in the
// class body: CV_SET_OPS adds the two queries, CV_NO_OPS adds nothing. The macro ends in its own
// semicolon, so none follows here. Inside these classes the member IsReady hides the free
// function, so a method body that wants the free one must write model::IsReady.
CV_SET_KIND(AWSSubscription, CV_NO_OPS)
CV_SET_KIND(BookKeeperSet, CV_SET_OPS)
CV_SET_KIND(BookKeeperSetOption, CV_NO_OPS)
CV_SET_KIND(MonitorSet, CV_SET_OPS)
CV_SET_KIND(ZooKeeperSet, CV_SET_OPS)
CV_SET_KIND(ZooKeeperSetOption, CV_NO_OPS)
#undef CV_SET_KIND
#undef CV_SET_OPS
#undef CV_NO_OPS

}  // namespace cv::apis::cloud::model
