// The validation rules of the internal cloud kinds.
#include <fmt/format.h>

#include <algorithm>

#include "pkg/apis/cloud/strategy.h"
#include "pkg/apis/cloud/v1alpha1/tables/tables_pulsar.h"
#include "platform/base/log.h"
#include "platform/meta/tables.h"
#include "platform/record/written.h"

namespace cv::apis::cloud {

namespace {

using apiserver::field::Duplicate;
using apiserver::field::Invalid;
using apiserver::field::JsonText;
using apiserver::field::Path;
using apiserver::field::Required;

// An unchecked cast: the caller must pass an object of kind K, as each strategy does with its own
// kind. Another kind would be undefined behaviour.
template <class K>
const K& As(const meta::Object& obj) {
  return static_cast<const K&>(obj);
}

void Trace(std::string_view kind, const meta::Object& obj) {
  // Tests the level first so that the text is formatted only when it will be logged.
  if (log::Enabled(5)) log::V(5, fmt::format("Validating fields for {} {}", kind, obj.GetObjectMeta()->Name));
}

bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

}  // namespace

// Trace only.
#define CV_TRACE_ONLY(Kind)                                                           \
  ErrorList Kind##Strategy::Validate(const Context&, const meta::Object& obj) const { \
    Trace(#Kind, obj);                                                                \
    return {};                                                                        \
  }
// These kinds have no field rules at this step: the error list is empty for every object.
CV_TRACE_ONLY(AWSSubscription)
CV_TRACE_ONLY(BookKeeperSet)
CV_TRACE_ONLY(MonitorSet)
CV_TRACE_ONLY(Pool)
CV_TRACE_ONLY(Secret)
CV_TRACE_ONLY(ServiceAccount)
CV_TRACE_ONLY(ServiceAccountBinding)
CV_TRACE_ONLY(StripeSubscription)
CV_TRACE_ONLY(ZooKeeperSet)
#undef CV_TRACE_ONLY

ErrorList ClusterRoleBindingStrategy::Validate(const Context&, const meta::Object& obj) const {
  // All checks add to one list, so a single call reports every problem instead of stopping at the
  // first.
  Trace("ClusterRoleBinding", obj);
  const auto& spec = As<ClusterRoleBinding>(obj).Spec;
  ErrorList errs;
  const Path root("spec");
  if (spec.RoleRef.Kind != "ClusterRole") {
    errs.push_back(Invalid(root.Child("roleRef").Child("kind"), spec.RoleRef.Kind,
                           "Invalid Kind: allowed values are [ClusterRole]"));
  }
  if (spec.RoleRef.Name != "superadmin") {
    errs.push_back(Invalid(root.Child("roleRef").Child("name"), spec.RoleRef.Name,
                           "Only 'superadmin' Role supported for now"));
  }
  // The number counts all subjects, including those skipped below, so it matches the position in
  // the request: the second subject is subjects[1].
  int i = 0;
  for (const auto& s : spec.Subjects) {
    // One named element that reads as if indexed.
    const Path p = root.Child(fmt::format("subjects[{}]", i++));
    if (s.Kind != "User" && s.Kind != "ServiceAccount") {
      errs.push_back(Invalid(p.Child("kind"), s.Kind, "Subject Kind must be 'User' or 'ServiceAccount'"));
      // With an unknown kind the namespace rules can't be chosen, so just the kind is reported for
      // this subject.
      continue;
    }
    // A User may have any namespace here; the rules below apply to service accounts.
    if (s.Kind != "ServiceAccount") continue;
    if (s.Namespace.empty()) errs.push_back(Required(p.Child("namespace"), "Subject Namespace is required"));
    // Runs for an empty namespace too, apart from the check above it.
    if (std::ranges::find(ReservedNamespaces, s.Namespace) == std::end(ReservedNamespaces)) {
      errs.push_back(Invalid(p.Child("namespace"), s.Namespace, "Subject must be in a reserved namespace"));
    }
  }
  return errs;
}

ErrorList RoleBindingStrategy::Validate(const Context&, const meta::Object& obj) const {
  Trace("RoleBinding", obj);
  const auto& rb = As<RoleBinding>(obj);
  const auto& ref = rb.Spec.RoleRef;
  ErrorList errs;
  // The paths start at the record types and carry no positions: kept as the
  // server has always reported them.
  if (ref.APIGroup != kGroupName) {
    errs.push_back(Invalid(Path("RoleRef").Child("APIGroup"), ref.APIGroup, "APIGroup must be 'cloud.corvane.io'"));
  }
  if (ref.Kind != "Role") {
    errs.push_back(Invalid(Path("RoleRef").Child("Kind"), ref.Kind, "Invalid Kind: allowed values are ['Role']"));
  }
  if (ref.Name != "admin") {
    errs.push_back(Invalid(Path("RoleRef").Child("Name"), ref.Name, "Only 'admin' Role supported for now"));
  }
  // The three checks are independent, so one subject can add up to three errors.
  for (const auto& s : rb.Spec.Subjects) {
    if (s.APIGroup != kGroupName) {
      errs.push_back(Invalid(Path("Subject").Child("APIGroup"), s.APIGroup, "APIGroup must be 'cloud.corvane.io'"));
    }
    if (s.Kind != "User" && s.Kind != "ServiceAccount") {
      errs.push_back(Invalid(Path("Subject").Child("Kind"), s.Kind, "Kind must be 'User' or 'ServiceAccount'"));
    }
    // Empty passes; any other value must equal the binding's own namespace, so a binding in ns1
    // can't name a subject in ns2.
    if (!s.Namespace.empty() && s.Namespace != rb.ObjectMeta.Namespace) {
      errs.push_back(Invalid(Path("Subject").Child("Namespace"), s.Namespace,
                             "Namespace must be empty or be the same as the role binding"));
    }
  }
  return errs;
}

ErrorList OrganizationStrategy::Validate(const Context&, const meta::Object& obj) const {
  Trace("Organization", obj);
  const auto& spec = As<Organization>(obj).Spec;
  ErrorList errs;
  const Path root("spec");
  // Without a billing account only its absence is reported, since there is no email to look at.
  if (!spec.BillingAccount) {
    errs.push_back(Required(root.Child("billingAccount"), ""));
  } else {
    const auto& email = spec.BillingAccount->Email;
    const Path p = root.Child("billingAccount").Child("email");
    if (email.empty()) errs.push_back(Required(p, ""));
    // An empty email has no @ either, so it yields both Required and Invalid, unlike in
    // UserStrategy, which returns after the first.
    if (!Contains(email, '@')) errs.push_back(Invalid(p, email, ""));
  }
  if (spec.Stripe) {
    const auto& method = spec.Stripe->CollectionMethod;
    // An empty method is accepted and means that no choice was made.
    if (!method.empty() && method != "charge_automatically" && method != "send_invoice") {
      errs.push_back(Invalid(root.Child("stripe").Child("collectionMethod"), method, ""));
    }
    // The due days matter only when invoices are sent. Then they must be present and not negative:
    // 0 passes, -1 is Invalid. With another method the value is not looked at.
    if (method == "send_invoice") {
      const Path p = root.Child("stripe").Child("daysUntilDue");
      if (!spec.Stripe->DaysUntilDue) {
        errs.push_back(Required(p, ""));
      } else if (*spec.Stripe->DaysUntilDue < 0) {
        errs.push_back(Invalid(p, *spec.Stripe->DaysUntilDue, ""));
      }
    }
  }
  // The empty text is in the list, so an organization without a type is valid.
  static constexpr std::string_view kTypes[] = {"", "aws", "suger", "gcloud", "generic"};
  if (std::ranges::find(kTypes, spec.Type) == std::end(kTypes)) {
    errs.push_back(Invalid(root.Child("type"), spec.Type, ""));
  }
  return errs;
}

ErrorList PoolMemberStrategy::ValidateDomains(const Context&, const PoolMember& pm) const {
  // The path starts at the field, without spec in front. The provider and taint checks do the
  // same, while the monitoring check uses the full path.
  if (pm.Spec.Domains.empty()) return {Required(Path("domains"), "")};
  return {};
}

ErrorList PoolMemberStrategy::ValidateGCloud(const Context&, const PoolMember& pm) const {
  const auto& g = pm.Spec.GCloud;
  // Returns at once, because the checks below read through the optional.
  if (!g) return {Required(Path("gcloud"), "")};
  ErrorList errs;
  if (g->Location.empty()) errs.push_back(Required(Path("location"), ""));
  // A cluster name exempts the node counts.
  if (g->ClusterName.empty() && g->InitialNodeCount <= 0) {
    // The count is widened to int64_t for the error value. Without a cluster name, counts of 0 and
    // 3 give one error, for the initial count.
    errs.push_back(Invalid(Path("initialNodeCount"), int64_t{g->InitialNodeCount}, ""));
  }
  if (g->ClusterName.empty() && g->MaxNodeCount <= 0) {
    errs.push_back(Invalid(Path("maxNodeCount"), int64_t{g->MaxNodeCount}, ""));
  }
  return errs;
}

// Needs both the region and the cluster name; there is no case in which one replaces the other.
ErrorList PoolMemberStrategy::ValidateAws(const Context&, const PoolMember& pm) const {
  const auto& a = pm.Spec.AWS;
  if (!a) return {Required(Path("aws"), "")};
  ErrorList errs;
  if (a->Region.empty()) errs.push_back(Required(Path("region"), ""));
  if (a->ClusterName.empty()) errs.push_back(Required(Path("clusterName"), ""));
  return errs;
}

ErrorList PoolMemberStrategy::ValidateGeneric(const Context&, const PoolMember& pm) const {
  const auto& g = pm.Spec.Generic;
  if (!g) return {Required(Path("generic"), "")};
  ErrorList errs;
  if (g->Endpoint.empty()) errs.push_back(Required(Path("endpoint"), ""));
  // Only the presence of the credentials is checked, not what they contain.
  if (!g->MasterAuth) errs.push_back(Required(Path("masterAuth"), ""));
  return errs;
}

// The caller owns the key set and passes the same one for every taint of an object, since that is
// how repeats are found.
ErrorList PoolMemberStrategy::ValidateTaint(const Context&, std::set<std::string>& keys, const Path& path,
                                            const Taint& taint) const {
  ErrorList errs;
  if (taint.Key.empty()) {
    errs.push_back(Required(path.Child("key"), ""));
  } else if (!keys.insert(taint.Key).second) {
    errs.push_back(Duplicate(path.Child("key"), taint.Key));
  }
  // Checked whatever the key's result, so one taint can give two errors.
  if (taint.Effect.empty()) errs.push_back(Required(path.Child("effect"), ""));
  return errs;
}

ErrorList PoolMemberStrategy::ValidateMonitoring(const Context&, const PoolMember& pm) const {
  const auto& m = pm.Spec.Monitoring;
  // Monitoring is optional as a whole, but once it is present all four values below are required.
  if (!m) return {};
  const Path p = Path("spec").Child("monitoring");
  ErrorList errs;
  if (m->Project.empty()) errs.push_back(Required(p.Child("project"), ""));
  if (m->VMagentSecretRef.Name.empty()) errs.push_back(Required(p.Child("vmagentSecretRef").Child("name"), ""));
  if (m->VMinsertBackendServiceName.empty()) errs.push_back(Required(p.Child("vminsertBackendServiceName"), ""));
  if (m->VMTenant.empty()) errs.push_back(Required(p.Child("vmTenant"), ""));
  return errs;
}

// Collects the errors in a fixed order: domains, the provider section, taints, monitoring. No step
// stops the later ones.
ErrorList PoolMemberStrategy::Validate(const Context& ctx, const meta::Object& obj) const {
  Trace("PoolMember", obj);
  const auto& pm = As<PoolMember>(obj);
  ErrorList errs = ValidateDomains(ctx, pm);
  auto append = [&errs](ErrorList more) { errs.insert(errs.end(), more.begin(), more.end()); };
  // Only the section named by the type is checked. A section for another provider that is also
  // filled in is not looked at.
  if (pm.Spec.Type == "aws") {
    append(ValidateAws(ctx, pm));
  } else if (pm.Spec.Type == "gcloud") {
    append(ValidateGCloud(ctx, pm));
  } else if (pm.Spec.Type == "generic") {
    append(ValidateGeneric(ctx, pm));
  } else {
    // Reached for an empty type and for any other unlisted text; both are reported as Required.
    errs.push_back(Required(Path("type"), ""));
  }
  // Lives for one call, so keys are unique within one pool member and not across them.
  std::set<std::string> keys;
  for (const auto& t : pm.Spec.Taints) append(ValidateTaint(ctx, keys, Path("taints").Key(t.Key), t));
  append(ValidateMonitoring(ctx, pm));
  return errs;
}

// Applies the same rules as on creation and ignores the previous object, so no field is held
// unchangeable here.
ErrorList PoolMemberStrategy::ValidateUpdate(const Context& ctx, const meta::Object& obj, const meta::Object&) const {
  return Validate(ctx, obj);
}

ErrorList PulsarClusterStrategy::Validate(const Context&, const meta::Object& obj) const {
  Trace("PulsarCluster", obj);
  const auto& spec = As<PulsarCluster>(obj).Spec;
  ErrorList errs;
  const Path p = Path("spec").Child("bookkeeper");
  // Tests the ZooKeeper set reference, not the BookKeeper one: kept as the
  // server has always decided.
  if (!spec.ZooKeeperSetRef && !spec.BookKeeper) errs.push_back(Required(p, "bookkeeper field is required"));
  // This and the check above exclude each other, as one needs bookkeeper absent and the other
  // present, so at most one error results.
  if (spec.BookKeeperSetRef && spec.BookKeeper) {
    // The error quotes the value as JSON with v1alpha1's field names, because the record is
    // written through that version's tables.
    errs.push_back(Invalid(p, JsonText{record::WrittenForm<v1alpha1::Form>(*spec.BookKeeper)},
                           "bookkeeper field cannot be specified in combination with bookKeeperSetRef field"));
  }
  return errs;
}

// Neither field has a default here, so an empty type or availability mode is reported like any
// other wrong value.
ErrorList PulsarInstanceStrategy::Validate(const Context&, const meta::Object& obj) const {
  Trace("PulsarInstance", obj);
  const auto& spec = As<PulsarInstance>(obj).Spec;
  ErrorList errs;
  const Path root("spec");
  // The details end with a blank, as the server has always written them.
  if (spec.Type != "free" && spec.Type != "standard") {
    errs.push_back(Invalid(root.Child("type"), spec.Type, "Type mode must be either 'standard' or 'free' "));
  }
  if (spec.AvailabilityMode != "zonal" && spec.AvailabilityMode != "regional") {
    errs.push_back(Invalid(root.Child("availabilityMode"), spec.AvailabilityMode,
                           "Availability mode must be either 'zonal' or 'regional' "));
  }
  return errs;
}

// Returns at most one error. Beyond being non-empty, the email only has to contain an @, so a@b
// passes.
ErrorList UserStrategy::Validate(const Context&, const meta::Object& obj) const {
  Trace("User", obj);
  const auto& email = As<User>(obj).Spec.Email;
  static constexpr std::string_view kDetail = "spec.email should contain a valid email address";
  const Path p = Path("spec").Child("email");
  if (email.empty()) return {Required(p, kDetail)};
  if (!Contains(email, '@')) return {Invalid(p, email, kDetail)};
  return {};
}

}  // namespace cv::apis::cloud
