/*
 * Pins the validators of the cloud kinds through tables of small edits. RunCases builds a base
 * object, lets a case change it and compares the whole error list from the kind's registered
 * strategy with the expected one, so order, paths, values and messages all count. StrategyOf finds
 * that strategy by kind name. The last test captures stderr instead, to pin the trace line that
 * validation logs at verbosity 5.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/strategy.h"
#include "platform/base/log.h"

namespace cv::apis::cloud {
namespace {

using apiserver::field::ErrorType;
using apiserver::field::JsonText;
using Want = apiserver::field::Error;

constexpr auto kReq = ErrorType::kRequired;
constexpr auto kInv = ErrorType::kInvalid;
constexpr auto kDup = ErrorType::kDuplicate;

template <class K>
struct Case {
  std::string name;
  std::function<void(K&)> edit;  // applied to a valid object
  // In the order the validator reports them, as type, path, rejected value and message; empty when
  // the edited object must pass.
  std::vector<Want> want;
};

// Builds the object anew for each case, so no edit leaks into the next. EXPECT_EQ lets the loop go
// on, and one run reports each failing case by name. K is named at the call because it cannot be
// deduced from a lambda.
template <class K>
void RunCases(const apiserver::StorageStrategy& s, std::function<K()> valid, const std::vector<Case<K>>& cases) {
  for (const auto& c : cases) {
    K obj = valid();
    c.edit(obj);
    EXPECT_EQ(s.Validate({}, obj), c.want) << c.name;
  }
}

// `kind` must be registered, as the lookup result is dereferenced at once.
const apiserver::StorageStrategy& StrategyOf(std::string_view kind) { return *Lookup(kind)->Strategy; }

Subject Sub(std::string kind, std::string ns, std::string group = "cloud.corvane.io") {
  return {std::move(kind), "n", std::move(ns), std::move(group)};
}

// The role reference's group is not checked here: the second case empties it and gets no error for
// it. The namespace rules apply to service accounts only, so a Group subject with an empty
// namespace gets just the kind error.
TEST(Validate, ClusterRoleBinding) {
  auto valid = [] {
    ClusterRoleBinding b;
    b.Spec.RoleRef = {"ClusterRole", "superadmin", "cloud.corvane.io"};
    return b;
  };
  RunCases<ClusterRoleBinding>(StrategyOf("ClusterRoleBinding"), valid, {
      {"valid", [](auto&) {}, {}},
      {"role kind and name", [](auto& b) { b.Spec.RoleRef = {"Role", "admin", ""}; },
       {{kInv, "spec.roleRef.kind", "Role", "Invalid Kind: allowed values are [ClusterRole]"},
        {kInv, "spec.roleRef.name", "admin", "Only 'superadmin' Role supported for now"}}},
      {"service account without namespace gets both errors",
       [](auto& b) { b.Spec.Subjects = {Sub("ServiceAccount", "")}; },
       {{kReq, "spec.subjects[0].namespace", "", "Subject Namespace is required"},
        {kInv, "spec.subjects[0].namespace", "", "Subject must be in a reserved namespace"}}},
      {"service account outside the reserved namespaces",
       [](auto& b) { b.Spec.Subjects = {Sub("ServiceAccount", "cv-system"), Sub("ServiceAccount", "kube-system")}; },
       {{kInv, "spec.subjects[1].namespace", "kube-system", "Subject must be in a reserved namespace"}}},
      {"reserved namespaces, users anywhere",
       [](auto& b) {
         // Neither namespace nor group is checked for a user: the last one passes with team-a and
         // "other".
         b.Spec.Subjects = {Sub("ServiceAccount", "cv-system"), Sub("ServiceAccount", "corvane"), Sub("User", ""),
                            Sub("User", "team-a", "other")};
       },
       {}},
      {"a group subject gets only the kind error", [](auto& b) { b.Spec.Subjects = {Sub("Group", "")}; },
       {{kInv, "spec.subjects[0].kind", "Group", "Subject Kind must be 'User' or 'ServiceAccount'"}}},
  });
}

// Paths carry no index, so in the last case only the order tells that the first three errors
// belong to the first subject and the fourth to the second.
TEST(Validate, RoleBinding) {
  auto valid = [] {
    RoleBinding b;
    b.ObjectMeta.Namespace = "team-a";
    b.Spec.RoleRef = {"Role", "admin", "cloud.corvane.io"};
    return b;
  };
  RunCases<RoleBinding>(StrategyOf("RoleBinding"), valid, {
      {"valid subjects", [](auto& b) { b.Spec.Subjects = {Sub("User", ""), Sub("ServiceAccount", "team-a")}; }, {}},
      {"subject in another namespace", [](auto& b) { b.Spec.Subjects = {Sub("User", "team-b")}; },
       {{kInv, "Subject.Namespace", "team-b", "Namespace must be empty or be the same as the role binding"}}},
      {"cluster role kind, no name error", [](auto& b) { b.Spec.RoleRef.Kind = "ClusterRole"; },
       {{kInv, "RoleRef.Kind", "ClusterRole", "Invalid Kind: allowed values are ['Role']"}}},
      {"every role reference rule",
       [](auto& b) { b.Spec.RoleRef = {"", "viewer", "x"}; },
       {{kInv, "RoleRef.APIGroup", "x", "APIGroup must be 'cloud.corvane.io'"},
        {kInv, "RoleRef.Kind", "", "Invalid Kind: allowed values are ['Role']"},
        {kInv, "RoleRef.Name", "viewer", "Only 'admin' Role supported for now"}}},
      {"subject rules all run, paths without positions",
       [](auto& b) { b.Spec.Subjects = {Sub("Group", "x", "a"), Sub("User", "", "b")}; },
       {{kInv, "Subject.APIGroup", "a", "APIGroup must be 'cloud.corvane.io'"},
        {kInv, "Subject.Kind", "Group", "Kind must be 'User' or 'ServiceAccount'"},
        {kInv, "Subject.Namespace", "x", "Namespace must be empty or be the same as the role binding"},
        {kInv, "Subject.APIGroup", "b", "APIGroup must be 'cloud.corvane.io'"}}},
  });
}

// An empty address fails twice, as missing and as invalid, while "ab" fails once. The days count
// under send_invoice only: 0 passes, -1 is invalid and unset is required.
TEST(Validate, Organization) {
  auto valid = [] {
    Organization o;
    o.Spec.BillingAccount.emplace().Email = "a@b";
    return o;
  };
  // Returns an edit that replaces the whole Stripe part. It captures by copy, because `method` and
  // `days` are gone when RunCases calls it; nullptr leaves the days unset.
  auto stripe = [](std::string method, Opt<int64_t> days) {
    return [=](Organization& o) { o.Spec.Stripe = OrganizationStripe{method, days}; };
  };
  RunCases<Organization>(StrategyOf("Organization"), valid, {
      {"valid", [](auto&) {}, {}},
      {"no billing account", [](auto& o) { o.Spec.BillingAccount.reset(); }, {{kReq, "spec.billingAccount", "", ""}}},
      {"empty address", [](auto& o) { o.Spec.BillingAccount->Email = ""; },
       {{kReq, "spec.billingAccount.email", "", ""}, {kInv, "spec.billingAccount.email", "", ""}}},
      {"address without @", [](auto& o) { o.Spec.BillingAccount->Email = "ab"; },
       {{kInv, "spec.billingAccount.email", "ab", ""}}},
      {"send_invoice with 0 days", stripe("send_invoice", 0), {}},
      {"send_invoice with -1 days", stripe("send_invoice", -1), {{kInv, "spec.stripe.daysUntilDue", int64_t{-1}, ""}}},
      {"send_invoice without days", stripe("send_invoice", nullptr), {{kReq, "spec.stripe.daysUntilDue", "", ""}}},
      {"charge_automatically ignores days", stripe("charge_automatically", -1), {}},
      {"unknown collection method", stripe("cash", nullptr), {{kInv, "spec.stripe.collectionMethod", "cash", ""}}},
      {"unknown type", [](auto& o) { o.Spec.Type = "azure"; }, {{kInv, "spec.type", "azure", ""}}},
      {"known type", [](auto& o) { o.Spec.Type = "suger"; }, {}},
  });
}

// An unknown type is reported as required, like an empty one. Paths start at the field inside the
// spec, except the monitoring ones, which start with "spec.".
TEST(Validate, PoolMember) {
  auto valid = [] {
    PoolMember pm;
    // Without a domain, each case would also get the "domains" error.
    pm.Spec.Domains = {Domain{"d", "", nullptr}};
    pm.Spec.Type = "generic";
    pm.Spec.Generic = GenericPoolMemberSpec{"l", "https://e", MasterAuth{}};
    return pm;
  };
  // Leaves the generic part in place, which draws no error once the type is gcloud. Counts of 0
  // pass with a cluster name; without one, a 0 for either is refused.
  auto gcloud = [](std::string cluster, int32_t initial, int32_t max) {
    return [=](PoolMember& pm) {
      pm.Spec.Type = "gcloud";
      pm.Spec.GCloud = GCloudPoolMemberSpec{"loc", initial, max, "", "", cluster};
    };
  };
  auto taints = [](PoolMember& pm) {
    // Three taints yield four errors: the first k lacks its effect, the second k has one but
    // repeats the key, and the last lacks both key and effect, which leaves its path as
    // "taints[]".
    pm.Spec.Taints = {Taint{"k", "", "", nullptr}, Taint{"k", "", "NoSchedule", nullptr}, Taint{"", "", "", nullptr}};
  };
  const std::vector<Want> taint_errors = {{kReq, "taints[k].effect", "", ""},
                                          {kDup, "taints[k].key", "k", ""},
                                          {kReq, "taints[].key", "", ""},
                                          {kReq, "taints[].effect", "", ""}};
  // Missing domains are reported first and do not stop the taint checks.
  std::vector<Want> without_domains = {{kReq, "domains", "", ""}};
  without_domains.insert(without_domains.end(), taint_errors.begin(), taint_errors.end());
  RunCases<PoolMember>(StrategyOf("PoolMember"), valid, {
      {"valid generic", [](auto&) {}, {}},
      {"unknown type", [](auto& pm) { pm.Spec.Type = "azure"; }, {{kReq, "type", "", ""}}},
      {"no type", [](auto& pm) { pm.Spec.Type = ""; }, {{kReq, "type", "", ""}}},
      {"gcloud with a cluster name", gcloud("c", 0, 0), {}},
      {"gcloud initial count", gcloud("", 0, 3), {{kInv, "initialNodeCount", int64_t{0}, ""}}},
      {"gcloud maximum count", gcloud("", 3, 0), {{kInv, "maxNodeCount", int64_t{0}, ""}}},
      {"gcloud without location",
       [&](auto& pm) {
         gcloud("c", 1, 1)(pm);
         // Cleared after the builder's call, which replaces the whole GCloud part.
         pm.Spec.GCloud->Location = "";
       },
       {{kReq, "location", "", ""}}},
      {"aws without its part", [](auto& pm) { pm.Spec.Type = "aws"; }, {{kReq, "aws", "", ""}}},
      {"aws part empty",
       [](auto& pm) {
         pm.Spec.Type = "aws";
         pm.Spec.AWS.emplace();
       },
       {{kReq, "region", "", ""}, {kReq, "clusterName", "", ""}}},
      {"generic part empty", [](auto& pm) { pm.Spec.Generic.emplace(); },
       {{kReq, "endpoint", "", ""}, {kReq, "masterAuth", "", ""}}},
      {"generic without its part", [](auto& pm) { pm.Spec.Generic.reset(); }, {{kReq, "generic", "", ""}}},
      {"taints", taints, taint_errors},
      {"taints without domains",
       [&](auto& pm) {
         taints(pm);
         pm.Spec.Domains = List<Domain>::Empty();
       },
       without_domains},
      {"monitoring present but empty", [](auto& pm) { pm.Spec.Monitoring.emplace(); },
       {{kReq, "spec.monitoring.project", "", ""},
        {kReq, "spec.monitoring.vmagentSecretRef.name", "", ""},
        {kReq, "spec.monitoring.vminsertBackendServiceName", "", ""},
        {kReq, "spec.monitoring.vmTenant", "", ""}}},
  });

  // Updates are validated like creates; the stored object is not read.
  PoolMember bad;
  // Type and generic part are valid, which leaves the missing domains as the only error.
  bad.Spec.Type = "generic";
  bad.Spec.Generic = valid().Spec.Generic;
  EXPECT_EQ(StrategyOf("PoolMember").ValidateUpdate({}, bad, bad), (std::vector<Want>{{kReq, "domains", "", ""}}));
}

// A ZooKeeper set reference alone passes without the bookkeeper part, a BookKeeper set reference
// alone does not, and the part together with both references is refused.
TEST(Validate, PulsarCluster) {
  auto valid = [] {
    PulsarCluster c;
    c.Spec.BookKeeper.emplace();
    return c;
  };
  RunCases<PulsarCluster>(StrategyOf("PulsarCluster"), valid, {
      {"bookkeeper part", [](auto&) {}, {}},
      {"only a ZooKeeper set reference",
       [](auto& c) {
         c.Spec.BookKeeper.reset();
         c.Spec.ZooKeeperSetRef.emplace();
       },
       {}},
      {"only a BookKeeper set reference",
       [](auto& c) {
         c.Spec.BookKeeper.reset();
         c.Spec.BookKeeperSetRef.emplace();
       },
       {{kReq, "spec.bookkeeper", "", "bookkeeper field is required"}}},
      {"bookkeeper part with a BookKeeper set reference",
       [](auto& c) {
         // The error carries the whole part as JSON text, so the 3 set here has to show up in the
         // expected string, where unset members appear as null.
         c.Spec.BookKeeper->Replicas = 3;
         c.Spec.BookKeeperSetRef.emplace();
         c.Spec.ZooKeeperSetRef.emplace();
       },
       {{kInv, "spec.bookkeeper",
         JsonText{R"({"Replicas":3,"ResourceSpec":null,"Image":"","AutoScalingPolicy":null,"Resources":null})"},
         "bookkeeper field cannot be specified in combination with bookKeeperSetRef field"}}},
  });
}

// The instance messages end in a space that the exact comparison needs. Type and mode are checked
// independently: with both empty, both errors come, the type's first.
TEST(Validate, PulsarInstanceAndUser) {
  auto instance = [] {
    PulsarInstance i;
    i.Spec.Type = "standard";
    i.Spec.AvailabilityMode = "zonal";
    return i;
  };
  RunCases<PulsarInstance>(StrategyOf("PulsarInstance"), instance, {
      {"valid", [](auto&) {}, {}},
      {"free and regional", [](auto& i) {
         i.Spec.Type = "free";
         i.Spec.AvailabilityMode = "regional";
       }, {}},
      {"empty type and mode",
       [](auto& i) {
         i.Spec.Type = "";
         i.Spec.AvailabilityMode = "";
       },
       {{kInv, "spec.type", "", "Type mode must be either 'standard' or 'free' "},
        {kInv, "spec.availabilityMode", "", "Availability mode must be either 'zonal' or 'regional' "}}},
  });
  // Shared by the required and the invalid error. An empty address gets only the first, unlike an
  // organization's billing address, which gets both.
  const std::string detail = "spec.email should contain a valid email address";
  RunCases<User>(StrategyOf("User"), [] { return User{}; }, {
      {"no address", [](auto&) {}, {{kReq, "spec.email", "", detail}}},
      {"no @", [](auto& u) { u.Spec.Email = "alice"; }, {{kInv, "spec.email", "alice", detail}}},
      {"@ anywhere", [](auto& u) { u.Spec.Email = "alice@"; }, {}},
  });
}

TEST(Validate, TraceLineAtVerbosityFive) {
  PoolMember pm;
  pm.ObjectMeta.Name = "pm-1";
  Secret secret;
  secret.ObjectMeta.Name = "s";
  // An empty `line` means that nothing may be logged at either verbosity, as for PoolOption, which
  // is handed the PoolMember object.
  struct Row {
    std::string kind;
    const meta::Object* obj;
    std::string line;
  } rows[] = {{"PoolMember", &pm, "Validating fields for PoolMember pm-1\n"},
              {"Secret", &secret, "Validating fields for Secret s\n"},
              {"PoolOption", &pm, ""}};
  for (const auto& r : rows) {
    for (int v : {0, 5}) {
      log::SetVerbosity(v);
      ::testing::internal::CaptureStderr();
      (void)StrategyOf(r.kind).Validate({}, *r.obj);
      // Ends the capture started above. GoogleTest allows one stderr capture at a time, so each
      // pass must collect its own before the next.
      std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, v == 5 && !r.line.empty() ? "I] " + r.line : "") << r.kind << " at " << v;
    }
  }
  // The verbosity outlives this test, so it goes back to 0 for tests that run later.
  log::SetVerbosity(0);
}

}  // namespace
}  // namespace cv::apis::cloud
