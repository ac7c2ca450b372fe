/*
 * Implements the methods of the cloud kinds as short reads and writes on an object's own metadata,
 * spec and status. Readiness goes through IsTrueFor on the conditions, flags go through exact or
 * parsed annotation values, and domain lookups return the first match in list order. Setters
 * change the object in memory only; nothing here stores it. The three set kinds get identical
 * method bodies from one macro.
 */
#include <fmt/format.h>

#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/model/sets.h"
#include "pkg/apis/common/common.h"
#include "pkg/apis/common/condition.h"

namespace cv::apis::cloud::model {

using common::AnnotationEquals;
using common::AnnotationValue;
using common::IsTrueFor;

// PulsarInstance

std::string PulsarInstance::StripeSubscriptionName() const {
  // An instance named "i1" gives "instance-i1"; an empty name gives "instance-".
  return fmt::format("instance-{}", ObjectMeta.Name);
}
bool PulsarInstance::IsFree() const { return Spec.Type == "free"; }
// Parsed as a boolean rather than compared with one text: "T" and "1" count as true, "yes" does
// not.
bool PulsarInstance::IsIstioEnabled() const { return common::IsIstioEnabled(ObjectMeta); }
bool PulsarInstance::IsIstioMigrated() const { return common::IsIstioMigrated(ObjectMeta); }

// PulsarCluster

bool PulsarCluster::IsReady() const { return IsTrueFor(Status.Conditions, kConditionReady); }
// Allowed by default: only the exact value "false" denies it, so a missing key or "no" still
// allows it.
bool PulsarCluster::IsInterceptorAllowed() const {
  return !AnnotationEquals(ObjectMeta, kAnnotationRestInterceptor, "false");
}

// PoolMember

bool PoolMember::IsReady() const { return IsTrueFor(Status.Conditions, kConditionReady); }
bool PoolMember::IsClusterReady() const { return IsTrueFor(Status.Conditions, kConditionClusterReady); }
// Opt-in, the reverse of the interceptor default: a missing key or "1" gives false.
bool PoolMember::WaitForImagePullSecrets() const {
  return AnnotationEquals(ObjectMeta, kAnnotationWaitForImagePullSecret, "true");
}
bool PoolMember::UsePoolMemberDNS() const {
  return AnnotationEquals(ObjectMeta, kAnnotationUsePoolMemberDNSName, "true");
}
// For domains a (type "service"), b and c (both with no type) the result is "b".
std::string PoolMember::IngressDomain() const {
  for (const auto& d : Spec.Domains) {
    if (d.Type.empty()) return d.Name;
  }
  // Callers cannot tell a missing domain from one whose name is empty.
  return "";
}

// ServiceAccount

bool ServiceAccount::IsReady() const { return IsTrueFor(Status.Conditions, kConditionReady); }
bool ServiceAccount::IsAllowedOriginAnnotationSet() const {
  return AnnotationEquals(ObjectMeta, kAnnotationAllowedOriginSet, "true");
}
void ServiceAccount::SetAllowedOriginAnnotation() {
  ObjectMeta.Annotations.insert_or_assign(std::string(kAnnotationAllowedOriginSet), "true");
}
// The null test comes first, so an absent account is simply not ready.
bool IsReady(const ServiceAccount* sa) { return sa != nullptr && sa->IsReady(); }

// User

bool User::IsInvited() const { return ObjectMeta.Annotations.contains(kAnnotationInvitationLink); }
// Erasing from an absent map leaves it absent, so a user who was never invited stays unchanged.
void User::SetInvitationSent() { ObjectMeta.Annotations.erase(kAnnotationInvitationLink); }
bool User::IsInvitedByOldAnnotation() const {
  return AnnotationEquals(ObjectMeta, kAnnotationInvitationSent, "true");
}
// Both keys go, because a remaining link key would still make IsInvited true.
void User::ConvertOldAnnotation() {
  ObjectMeta.Annotations.erase(kAnnotationInvitationSent);
  ObjectMeta.Annotations.erase(kAnnotationInvitationLink);
}

// Organization

std::string Organization::GetStripeCustomerId() const {
  return AnnotationValue(ObjectMeta, kAnnotationStripeCustomerId);
}
// An empty id is stored too: the key then exists although the getter returns "", just as for a
// missing key.
void Organization::SetStripeCustomerId(std::string_view id) {
  ObjectMeta.Annotations.insert_or_assign(std::string(kAnnotationStripeCustomerId), std::string(id));
}
// The pointer aims into Spec.Domains, so edits through it change the organization, and adding or
// removing domains can invalidate it.
Domain* Organization::GetServiceDomain() {
  for (auto& d : Spec.Domains) {
    if (d.Type == "service") return &d;
  }
  return nullptr;
}
const Domain* Organization::GetServiceDomain() const {
  // Reuses the mutable lookup. The cast does no harm because that lookup only reads, and the
  // result becomes const again on return.
  return const_cast<Organization*>(this)->GetServiceDomain();
}
bool Organization::IsSubscribed() const { return IsTrueFor(Status.Conditions, kConditionSubscribed); }
bool Organization::HasPaymentMethod() const {
  return IsTrueFor(Status.Conditions, kConditionHasPaymentMethod);
}

// StripeSubscription

std::string StripeSubscription::GetStripeSubscriptionId() const {
  return AnnotationValue(ObjectMeta, kAnnotationStripeSubscriptionId);
}
void StripeSubscription::SetStripeSubscriptionId(std::string_view id) {
  ObjectMeta.Annotations.insert_or_assign(std::string(kAnnotationStripeSubscriptionId), std::string(id));
}

// Conditions and the set kinds

const Condition* GetCondition(const List<Condition>& conditions, std::string_view type) {
  for (const auto& c : conditions) {
    if (c.Type == type) return &c;
  }
  return nullptr;
}

bool IsReady(const List<Condition>& conditions) { return IsTrueFor(conditions, kConditionReady); }

// The model:: qualifier is needed: inside the member, a plain IsReady would find the member itself
// and not the free function.
#define CV_SET_OPS_DEFS(Kind)                                                        \
  bool Kind::IsReady() const { return model::IsReady(Status.Conditions); }          \
  bool Kind::IsIstioEnabled() const { return common::IsIstioEnabled(ObjectMeta); }
CV_SET_OPS_DEFS(BookKeeperSet)
CV_SET_OPS_DEFS(MonitorSet)
CV_SET_OPS_DEFS(ZooKeeperSet)
#undef CV_SET_OPS_DEFS

}  // namespace cv::apis::cloud::model
