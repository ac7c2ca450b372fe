// Conversions between the served and the internal form.
#include <gtest/gtest.h>

#include <string>

#include "pkg/apis/billing/v1alpha1/register.h"
#include "pkg/apis/billing/v1alpha1/tables.h"
#include "pkg/apis/billing/v1alpha1/types.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "platform/runtime/conversion.h"
#include "platform/runtime/testing/round_trips.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

// Each expansion ends in a comma, so ListEnd closes the list; the tuple keeps the records in the
// order of records.def.
#define CV_RECORD(Name) model::Name,
using InternalRecords = record::TupleOf<
#include "pkg/apis/billing/records.def"
    record::ListEnd>;

TEST(Conversion, RandomRecordsToTheInternalFormAndBack) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(RegisterGeneratedConversions(scheme));
  // The helper returns text, and an empty one means no fault, so a failing run prints what went
  // wrong. The extra parentheses keep the commas of the template arguments from splitting the
  // macro's arguments.
  EXPECT_EQ((runtime::testing::ConversionFaults<Form, billing::Form, InternalRecords>(scheme, 20261215, 10)), "");
}

// Lists and maps pass by their holder, so a write through the target's labels or list items shows
// in the source. Plain fields such as Name are copied, and the target's own TypeMeta is left as it
// was.
TEST(Conversion, TargetSharesTheSourcesHolders) {
  Subscription s;
  s.TypeMeta = {"Subscription", "billing.corvane.io/v1alpha1"};
  s.ObjectMeta.Name = "s";
  s.ObjectMeta.Labels = {{"a", "1"}};
  s.Spec.Once = {SubscriptionItem{.Key = "k"}};
  s.Status.Conditions = List<meta::Condition>::Empty();
  Subscription out;
  out.TypeMeta = {"Kept", "x/y"};
  ASSERT_TRUE(Convert_v1alpha1_Subscription_To_billing_Subscription(s, &out, nullptr));
  EXPECT_EQ(out.TypeMeta, (meta::TypeMeta{"Kept", "x/y"}));
  EXPECT_TRUE(out.Status.Conditions.has_value() && out.Status.Conditions.empty());
  EXPECT_FALSE(out.Spec.Recurring.has_value());
  out.ObjectMeta.Labels["b"] = "2";
  out.Spec.Once[0].Key = "changed";
  out.ObjectMeta.Name = "renamed";
  EXPECT_TRUE(s.ObjectMeta.Labels.contains("b"));
  EXPECT_EQ(s.Spec.Once[0].Key, "changed");
  EXPECT_EQ(s.ObjectMeta.Name, "s");
  // Assigning a whole list gives the target another holder, so the source keeps its single item.
  out.Spec.Once = {SubscriptionItem{}, SubscriptionItem{}};
  EXPECT_EQ(s.Spec.Once.size(), 1u);

  // The items of a list pass as one list, each keeping its type information.
  SubscriptionList list;
  list.Items = {s};
  SubscriptionList converted;
  ASSERT_TRUE(Convert_billing_SubscriptionList_To_v1alpha1_SubscriptionList(list, &converted, nullptr));
  EXPECT_TRUE(converted.Items.SharesWith(list.Items));
  EXPECT_EQ(converted.Items[0].TypeMeta, s.TypeMeta);

  // Records without fields convert and change nothing.
  PrivateOfferStatus p;
  EXPECT_TRUE(Convert_v1alpha1_PrivateOfferStatus_To_billing_PrivateOfferStatus(p, &p, nullptr));
}

TEST(Conversion, RegisteredInOrderWithoutTheReferences) {
  const auto& all = GeneratedConversions();
  // Two directions for each of 65 records make 130. Even indexes convert to the internal form and
  // the next odd index converts back, so the loop steps by two; strictly rising names also rule
  // out a record listed twice.
  ASSERT_EQ(all.size(), 130u);
  EXPECT_EQ(all.front().record, "CustomerPortalRequest");
  EXPECT_EQ(all.back().record, "Tier");
  for (size_t i = 0; i < all.size(); i += 2) {
    EXPECT_EQ(all[i].record, all[i + 1].record);
    EXPECT_TRUE(all[i].to_internal && !all[i + 1].to_internal) << all[i].record;
    EXPECT_EQ(all[i].in, all[i + 1].out);
    if (i + 2 < all.size()) {
      EXPECT_LT(all[i].record, all[i + 2].record);
    }
    EXPECT_NE(all[i].record, "PaymentIntentReference");
    EXPECT_NE(all[i].record, "SubscriptionReference");
  }
  runtime::Scheme scheme("test");
  ASSERT_TRUE(RegisterGeneratedConversions(scheme));
  PaymentIntentReference ref{"n", "ns"}, out;
  // Nothing is registered for this pair of keys, so the scheme refuses instead of copying.
  EXPECT_FALSE(scheme.Convert(runtime::KeyOf<PaymentIntentReference, Form>(), &ref,
                              runtime::KeyOf<PaymentIntentReference, billing::Form>(), &out));
  // A second registration replaces each function.
  ASSERT_TRUE(RegisterGeneratedConversions(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 130u);
}

TEST(Conversion, AddToSchemeCarriesThemOnce) {
  // Called twice to show that repeated setup does not double the entries AddToScheme brings in.
  InitConversions();
  InitConversions();
  runtime::Scheme scheme("test");
  ASSERT_TRUE(AddToScheme(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 130u);
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
