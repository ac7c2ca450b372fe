/*
 * Fills missing spec fields of the three set kinds in place. The macro at the end wraps these
 * functions for single objects and for lists, and RegisterDefaults hands the wrapped forms to the
 * scheme.
 */
#include "pkg/apis/cloud/v1alpha2/defaults.h"

namespace cv::apis::cloud::v1alpha2 {

void SetDefaults_BookKeeperSet(BookKeeperSet* obj) {
  auto& spec = obj->Spec;
  if (!spec.Replicas) spec.Replicas = 3;
  if (spec.AvailabilityMode.empty()) spec.AvailabilityMode = "zonal";
  // The namespace comes from the object itself, so it must be set before defaulting; if it is
  // empty, the reference stays empty too. PoolMemberRef gets no such default.
  if (spec.ZooKeeperSetRef.Namespace.empty()) spec.ZooKeeperSetRef.Namespace = obj->ObjectMeta.Namespace;
}

void SetDefaults_MonitorSet(MonitorSet* obj) {
  auto& spec = obj->Spec;
  // By Kubernetes rules an empty label selector matches everything and an absent one nothing, so
  // the two are not interchangeable.
  if (!spec.Selector) spec.Selector.emplace();
  if (!spec.Replicas) spec.Replicas = 1;
  if (spec.AvailabilityMode.empty()) spec.AvailabilityMode = "zonal";
}

void SetDefaults_ZooKeeperSet(ZooKeeperSet* obj) {
  auto& spec = obj->Spec;
  if (!spec.Replicas) spec.Replicas = 1;
  if (spec.AvailabilityMode.empty()) spec.AvailabilityMode = "zonal";
  if (spec.ImagePullPolicy.empty()) spec.ImagePullPolicy = "Always";
}

#define CV_OBJECT_DEFAULTS(Kind)                                                \
  void SetObjectDefaults_##Kind(Kind* obj) { SetDefaults_##Kind(obj); }         \
  void SetObjectDefaults_##Kind##List(Kind##List* list) {                       \
    for (size_t i = 0, n = list->Items.size(); i < n; ++i) SetObjectDefaults_##Kind(&list->Items[i]); \
  }
CV_OBJECT_DEFAULTS(BookKeeperSet)
CV_OBJECT_DEFAULTS(MonitorSet)
CV_OBJECT_DEFAULTS(ZooKeeperSet)
#undef CV_OBJECT_DEFAULTS

}  // namespace cv::apis::cloud::v1alpha2
