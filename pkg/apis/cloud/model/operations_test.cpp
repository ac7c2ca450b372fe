/*
 * Checks the operations of the cloud kinds on objects built in memory, with no server or stored
 * state. The cases centre on the edges: exact or parsed annotation text, missing keys, repeated
 * conditions where the first one decides, and domains chosen by list order. Setter tests also look
 * at the annotation map itself, since some effects, such as a key with an empty value, do not show
 * through the getters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/model/sets.h"

namespace cv::apis::cloud::model {
namespace {

// The three checks are not a complete split: for "true" and "" all of them are false.
TEST(Condition, StatusIsExact) {
  struct Case {
    const char* status;
    bool t, f, u;
  };
  const Case cases[] = {{"True", true, false, false}, {"False", false, true, false},
                        {"Unknown", false, false, true}, {"true", false, false, false}, {"", false, false, false}};
  for (const auto& c : cases) {
    // The trailing {} is a default transition time, which the checks do not look at.
    Condition cond{"Ready", c.status, "", "", {}};
    EXPECT_EQ(cond.IsTrue(), c.t) << c.status;
    EXPECT_EQ(cond.IsFalse(), c.f) << c.status;
    EXPECT_EQ(cond.IsUnknown(), c.u) << c.status;
  }
}

TEST(References, ToNamespacedNameCopiesAsIs) {
  EXPECT_EQ(PoolRef({"", "x"}).ToNamespacedName(), (meta::NamespacedName{"", "x"}));
  EXPECT_EQ(PoolMemberReference({"n", "m"}).ToNamespacedName(), (meta::NamespacedName{"n", "m"}));
  // With an empty namespace the text form drops the slash, giving "z" and not "/z".
  EXPECT_EQ(ZooKeeperSetReference({"", "z"}).ToNamespacedName().String(), "z");
  EXPECT_EQ(BookKeeperSetReference({"n", "b"}).ToNamespacedName().String(), "n/b");
}

// The member methods forward to the common templates; this shows that the fields are wired through
// correctly.
TEST(Toleration, MemberOperationsUseTheSharedRule) {
  // Empty key, value and effect together with "Exists" form the widest toleration.
  Toleration all{"", "Exists", "", ""};
  EXPECT_TRUE(all.MatchAllKeys());
  EXPECT_TRUE(all.MatchAllEffects());
  EXPECT_TRUE(all.MatchAllValues());
  EXPECT_TRUE(all.Tolerates(Taint{"k", "v", "NoSchedule", meta::Time::Unix(1)}));
  Toleration equal{"", "Equal", "", ""};
  EXPECT_FALSE(equal.MatchAllKeys());
  // Value and effect are equal here, so the key alone decides: under "Equal" an empty key does not
  // match "a".
  EXPECT_FALSE(equal.Tolerates(Taint{"a", "", "", nullptr}));
}

// Returns a default object of the given kind with a single annotation set, so each expectation
// depends on that key alone.
template <class Kind>
Kind WithAnnotation(std::string_view key, std::string_view value) {
  Kind k;
  // Indexing creates the map when it is absent, as it is in a new object.
  k.ObjectMeta.Annotations[key] = std::string(value);
  return k;
}

TEST(KindOperations, AnnotationReaders) {
  EXPECT_TRUE(PulsarCluster().IsInterceptorAllowed());
  // "False" and "no" are not the exact text "false", so the interceptor stays allowed.
  EXPECT_TRUE(WithAnnotation<PulsarCluster>(kAnnotationRestInterceptor, "False").IsInterceptorAllowed());
  EXPECT_TRUE(WithAnnotation<PulsarCluster>(kAnnotationRestInterceptor, "no").IsInterceptorAllowed());
  EXPECT_FALSE(WithAnnotation<PulsarCluster>(kAnnotationRestInterceptor, "false").IsInterceptorAllowed());

  // Exact match again: the capital letter is enough to make this false.
  EXPECT_FALSE(WithAnnotation<PoolMember>(kAnnotationUsePoolMemberDNSName, "True").UsePoolMemberDNS());
  EXPECT_TRUE(WithAnnotation<PoolMember>(kAnnotationUsePoolMemberDNSName, "true").UsePoolMemberDNS());
  EXPECT_FALSE(WithAnnotation<PoolMember>(kAnnotationWaitForImagePullSecret, "1").WaitForImagePullSecrets());
  EXPECT_TRUE(WithAnnotation<PoolMember>(kAnnotationWaitForImagePullSecret, "true").WaitForImagePullSecrets());
  EXPECT_FALSE(PoolMember().WaitForImagePullSecrets());

  // Istio flags are parsed as booleans, unlike the exact matches above, so "T" is accepted and
  // "yes" is not.
  EXPECT_TRUE(WithAnnotation<PulsarInstance>(kAnnotationIstioEnabled, "T").IsIstioEnabled());
  EXPECT_FALSE(WithAnnotation<PulsarInstance>(kAnnotationIstioEnabled, "yes").IsIstioEnabled());
  EXPECT_TRUE(WithAnnotation<PulsarInstance>(kAnnotationIstioMigrated, "1").IsIstioMigrated());
  EXPECT_FALSE(PulsarInstance().IsIstioMigrated());
}

TEST(KindOperations, Readiness) {
  PulsarCluster c;
  // The second entry says "True", but the first "Ready" entry settles the answer.
  c.Status.Conditions = {{"Ready", "False", "", "", {}}, {"Ready", "True", "", "", {}}};
  EXPECT_FALSE(c.IsReady());
  PoolMember pm;
  // "ClusterReady" and "Ready" are separate types; one does not imply the other.
  pm.Status.Conditions = {{"ClusterReady", "True", "", "", {}}};
  EXPECT_TRUE(pm.IsClusterReady());
  EXPECT_FALSE(pm.IsReady());
  ServiceAccount sa;
  // No conditions at all means not ready, and so does a null account on the next line.
  EXPECT_FALSE(IsReady(&sa));
  EXPECT_FALSE(IsReady(static_cast<const ServiceAccount*>(nullptr)));
  sa.Status.Conditions = {{"Ready", "True", "", "", {}}};
  EXPECT_TRUE(IsReady(&sa));
  Organization org;
  // Subscribed is repeated with "False" first, so it reads as false, while the unrelated payment
  // condition is still found behind it.
  org.Status.Conditions = {{"Subscribed", "False", "", "", {}}, {"Subscribed", "True", "", "", {}},
                           {"HasPaymentMethod", "True", "", "", {}}};
  EXPECT_FALSE(org.IsSubscribed());
  EXPECT_TRUE(org.HasPaymentMethod());
}

TEST(KindOperations, NamesAndDomains) {
  PulsarInstance i;
  EXPECT_EQ(i.StripeSubscriptionName(), "instance-");
  i.ObjectMeta.Name = "i1";
  EXPECT_EQ(i.StripeSubscriptionName(), "instance-i1");

  PoolMember pm;
  EXPECT_EQ(pm.IngressDomain(), "");
  // The typed domain is skipped and the first of the two untyped ones wins, so the answer is "b"
  // and not "c".
  pm.Spec.Domains = {{"a", "service", nullptr}, {"b", "", nullptr}, {"c", "", nullptr}};
  EXPECT_EQ(pm.IngressDomain(), "b");

  Organization org;
  EXPECT_EQ(org.GetServiceDomain(), nullptr);
  // Two service domains follow an untyped one; the lookup must return "b", the earlier of the two.
  org.Spec.Domains = {{"a", "", nullptr}, {"b", "service", nullptr}, {"c", "service", nullptr}};
  Domain* d = org.GetServiceDomain();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Name, "b");
  // Writing through the pointer must reach the organization's own list, which shows that no copy
  // was returned.
  d->Name = "changed";
  EXPECT_EQ(org.Spec.Domains[1].Name, "changed");
}

TEST(KindOperations, AnnotationWriters) {
  // "True" differs from the value the setter writes, so the reader does not accept it.
  ServiceAccount sa = WithAnnotation<ServiceAccount>(kAnnotationAllowedOriginSet, "True");
  EXPECT_FALSE(sa.IsAllowedOriginAnnotationSet());
  ServiceAccount bare;
  bare.SetAllowedOriginAnnotation();
  EXPECT_TRUE(bare.IsAllowedOriginAnnotationSet());
  EXPECT_EQ(bare.ObjectMeta.Annotations.size(), 1u);

  // The value is empty on purpose: presence of the key is what counts.
  User u = WithAnnotation<User>(kAnnotationInvitationLink, "");
  EXPECT_TRUE(u.IsInvited());
  u.SetInvitationSent();
  EXPECT_FALSE(u.IsInvited());
  User none;
  none.SetInvitationSent();
  EXPECT_EQ(none, User());
  // Erasing must not create an empty map as a side effect, since absent and empty are distinct.
  EXPECT_FALSE(none.ObjectMeta.Annotations.has_value());

  User old = WithAnnotation<User>(kAnnotationInvitationSent, "true");
  // An unrelated key shows that the conversion removes only the invitation keys.
  old.ObjectMeta.Annotations["keep"] = "1";
  EXPECT_TRUE(old.IsInvitedByOldAnnotation());
  old.ConvertOldAnnotation();
  EXPECT_FALSE(old.IsInvitedByOldAnnotation());
  EXPECT_EQ(old.ObjectMeta.Annotations, (record::Map<std::string>{{"keep", "1"}}));

  Organization org;
  EXPECT_EQ(org.GetStripeCustomerId(), "");
  org.SetStripeCustomerId("cus_1");
  EXPECT_EQ(org.GetStripeCustomerId(), "cus_1");
  EXPECT_EQ(org.ObjectMeta.Annotations.size(), 1u);
  // Setting "" overwrites "cus_1" but keeps the key, which the last check on this organization
  // confirms.
  org.SetStripeCustomerId("");
  EXPECT_EQ(org.GetStripeCustomerId(), "");
  EXPECT_TRUE(org.ObjectMeta.Annotations.contains(kAnnotationStripeCustomerId));

  StripeSubscription ss;
  EXPECT_EQ(ss.GetStripeSubscriptionId(), "");
  ss.SetStripeSubscriptionId("sub_1");
  EXPECT_EQ(ss.GetStripeSubscriptionId(), "sub_1");
}

// Runs the same conditions through all three set kinds, because their methods must agree.
TEST(SetKinds, ReadinessByTheFirstReadyCondition) {
  struct Case {
    std::vector<Condition> conditions;
    bool ready;
  };
  // Rows three and four hold the same two entries in opposite order and give opposite results. The
  // last two rows show that both type and status are case-sensitive.
  const Case cases[] = {
      {{}, false},
      {{{"Synced", "True", "", "", {}}}, false},
      {{{"Ready", "False", "", "", {}}, {"Ready", "True", "", "", {}}}, false},
      {{{"Ready", "True", "", "", {}}, {"Ready", "False", "", "", {}}}, true},
      {{{"Ready", "true", "", "", {}}}, false},
      {{{"ready", "True", "", "", {}}}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ZooKeeperSet zk;
    BookKeeperSet bk;
    MonitorSet mon;
    for (const auto& c : cases[i].conditions) {
      // With no conditions in the row nothing is appended, so the lists stay absent and readiness
      // must still be false.
      zk.Status.Conditions.push_back(c);
      bk.Status.Conditions.push_back(c);
      mon.Status.Conditions.push_back(c);
    }
    EXPECT_EQ(zk.IsReady(), cases[i].ready) << i;
    EXPECT_EQ(bk.IsReady(), cases[i].ready) << i;
    EXPECT_EQ(mon.IsReady(), cases[i].ready) << i;
  }
  // Messages differ so that the test can tell which of the two "A" entries came back.
  List<Condition> two = {{"A", "True", "", "first", {}}, {"A", "False", "", "second", {}}};
  ASSERT_NE(GetCondition(two, "A"), nullptr);
  EXPECT_EQ(GetCondition(two, "A")->Message, "first");
  EXPECT_EQ(GetCondition(two, "a"), nullptr);
}

TEST(SetKinds, IstioAnnotation) {
  // Covers accepted true spellings, two false ones, and two texts, "" and "yes", that must also
  // read as false.
  const std::pair<const char*, bool> cases[] = {{"true", true}, {"True", true}, {"TRUE", true}, {"1", true},
                                                {"t", true},    {"T", true},    {"false", false}, {"0", false},
                                                {"", false},    {"yes", false}};
  for (const auto& [value, want] : cases) {
    BookKeeperSet bk;
    // The key is written out rather than taken from the constant, so a change to the constant's
    // text makes the true cases fail.
    bk.ObjectMeta.Annotations = {{"annotations.cloud.corvane.io/istio-enabled", value}};
    EXPECT_EQ(bk.IsIstioEnabled(), want) << value;
  }
  MonitorSet none;
  EXPECT_FALSE(none.IsIstioEnabled());
  // A true value under some other key must not enable the flag.
  ZooKeeperSet other;
  other.ObjectMeta.Annotations = {{"x", "true"}};
  EXPECT_FALSE(other.IsIstioEnabled());
}

}  // namespace
}  // namespace cv::apis::cloud::model
