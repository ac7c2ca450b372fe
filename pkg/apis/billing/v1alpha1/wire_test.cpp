#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/examples.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

using namespace model;
using proto::testing::NormalHex;
using proto::testing::ToHex;

template <class T>
std::string Encoded(const T& m) {
  auto b = proto::Marshal<Form>(m);
  EXPECT_TRUE(b) << b.error().message();
  EXPECT_EQ(proto::Size<Form>(m), static_cast<int64_t>(b ? b->size() : 0));
  return b ? ToHex(*b) : "";
}

TEST(Wire, WorkedEncodings) {
  SubscriptionSpec epoch;
  epoch.EndDate = meta::Time::Unix(0);
  SugerSubscriptionSpec suger;
  suger.ID = "a";
  StripeSubscriptionSpec due;
  due.DaysUntilDue = int64_t{-1};
  StripePriceSpec inactive;
  inactive.Active = false;
  OfferItem item;
  item.Key = "k";
  item.Metadata = {{"b", "2"}, {"a", "1"}};
  PublicOfferSpec with_stripe;
  with_stripe.Stripe.ensure();
  Tier tier;
  tier.FlatAmount = meta::Quantity::MustParse("1");
  PrivateOfferSpec lasting;
  lasting.Duration = meta::Duration(1'000'000'000);
  // An absent tier is written as an empty one, as Size counts it.
  OfferItemPrice gap;
  gap.Tiers.push_back(Opt<Tier>());
  gap.Tiers.push_back(Opt<Tier>(Tier{}));
  OfferReference long_kind;
  long_kind.Kind = std::string(300, 'k');

  struct Case {
    std::string got;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {Encoded(OfferReference{}), "0a 00 12 00 1a 00"},
           {Encoded(SubscriptionSpec{}), "12 00 42 00 5a 00"},
           {Encoded(epoch), "12 00 42 00 4a 04 08 00 10 00 5a 00"},
           {Encoded(with_stripe), "0a 00 12 00"},
           {Encoded(suger), "12 00 1a 00 22 01 61"},
           {Encoded(due), "0a 00 12 00 18 ff*9 01"},
           {Encoded(inactive), "38 00"},
           {Encoded(StripePriceSpec{}), ""},
           {Encoded(item), "0a 01 6b 12 06 0a 01 61 12 01 31 12 06 0a 01 62 12 01 32"},
           {Encoded(tier), "0a 03 0a 01 31"},
           {Encoded(lasting), "0a 00 2a 06 08 80 94 eb dc 03"},
           {Encoded(gap), "0a 04 0a 00 12 00 12 00 2a 00 2a 00"},
           {Encoded(long_kind).substr(0, 8), "0a ac 02"},
           {Encoded(PrivateOffer{}).substr(Encoded(PrivateOffer{}).size() - 5), "1a 00"},
           {Encoded(PrivateOfferStatus{}), ""},
           {Encoded(PublicOfferStatus{}), ""},
           {Encoded(StripePrivateOfferSpec{}), ""},
           {Encoded(StripePublicOfferSpec{}), ""},
       }) {
    EXPECT_EQ(c.got, NormalHex(c.want));
  }
}

// A list is its metadata, then one items field per element in list order.
TEST(Wire, ListsCarryTheirItemsInOrder) {
  TestClockList list;
  list.ListMeta.ResourceVersion = "7";
  list.Items.emplace_back().Spec.Name = "a";
  list.Items.emplace_back().Spec.Name = "b";
  auto nested = [](uint8_t key, std::vector<uint8_t> body) {
    std::vector<uint8_t> out{key, static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  std::vector<uint8_t> want = nested(0x0a, proto::Marshal<proto::Platform>(list.ListMeta).value());
  for (const TestClock& tc : list.Items) {
    std::vector<uint8_t> one = nested(0x12, proto::Marshal<Form>(tc).value());
    want.insert(want.end(), one.begin(), one.end());
  }
  EXPECT_EQ(ToHex(proto::Marshal<Form>(list).value()), ToHex(want));
  EXPECT_EQ(ToHex(proto::Marshal<Form>(TestClockList{}).value()),
            ToHex(nested(0x0a, proto::Marshal<proto::Platform>(meta::ListMeta{}).value())));
}

TEST(Wire, EncodersHonourTheirBuffers) {
  // An absent message: size 0, no bytes and no error.
  EXPECT_EQ(proto::Size<Form>(static_cast<const Subscription*>(nullptr)), 0);
  EXPECT_EQ(proto::XXX_Size<Form>(static_cast<const Subscription*>(nullptr)), 0);
  auto none = proto::Marshal<Form>(static_cast<const Subscription*>(nullptr));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A message without fields writes nothing, into no room.
  std::vector<uint8_t> untouched(3, 0xee);
  EXPECT_EQ(proto::MarshalToSizedBuffer<Form>(StripePublicOfferSpec{}, untouched).value(), 0u);
  EXPECT_EQ(proto::MarshalTo<Form>(PrivateOfferStatus{}, std::span<uint8_t>()).value(), 0u);
  EXPECT_EQ(untouched, std::vector<uint8_t>(3, 0xee));

  // Less room than Size: refused before a byte is written.
  const ProductReference ref{"p", "ns"};  // 0a 01 70 12 02 6e 73
  std::vector<uint8_t> small(6, 0xee);
  for (bool head : {true, false}) {
    auto r = head ? proto::MarshalTo<Form>(ref, small) : proto::MarshalToSizedBuffer<Form>(ref, small);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(proto::kErrShortBuffer));
    EXPECT_EQ(small, std::vector<uint8_t>(6, 0xee));
  }

  // XXX_Marshal fills the empty buffer of exactly Size() bytes of room that
  // the runtime makes, whatever the flag; any other buffer is refused whole.
  for (bool deterministic : {false, true}) {
    std::vector<uint8_t> buf;
    buf.reserve(7);
    ASSERT_TRUE(proto::XXX_Marshal<Form>(ref, buf, deterministic));
    EXPECT_EQ(ToHex(buf), "0a 01 70 12 02 6e 73");
  }
  std::vector<uint8_t> held{0xaa};
  held.reserve(8);
  auto r = proto::XXX_Marshal<Form>(ref, held, false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(proto::kErrMarshalBuffer));
  EXPECT_EQ(held, std::vector<uint8_t>{0xaa});
  std::vector<uint8_t> roomy;
  roomy.reserve(64);
  EXPECT_FALSE(proto::XXX_Marshal<Form>(ref, roomy, false));
  EXPECT_TRUE(roomy.empty());
  std::vector<uint8_t> zero;
  ASSERT_TRUE(proto::XXX_Marshal<Form>(PublicOfferStatus{}, zero, false));
  EXPECT_TRUE(zero.empty());
}

TEST(Wire, DebugText) {
  StripeSubscriptionSpec due0, due3;
  due0.DaysUntilDue = int64_t{0};
  due3.DaysUntilDue = int64_t{-3};
  StripeProductSpec empty_key;
  empty_key.DefaultPriceKey = std::string();
  StripePriceRecurrence monthly;
  monthly.Interval = "month";
  monthly.IntervalCount = int64_t{3};
  monthly.AggregateUsage = std::string("sum");
  StripePriceSpec usd;
  usd.Currency = std::string("usd");
  usd.Active = true;
  StripePriceSpec off;
  off.Active = false;
  OfferItem meta_item;
  meta_item.Metadata = {{"b", "2"}, {"a", "1"}, {"B", "3"}};
  OfferItemPrice tiers;
  tiers.Tiers.push_back(Opt<Tier>(Tier{}));
  tiers.Tiers.push_back(Opt<Tier>());
  ProductSpec one_price;
  one_price.Prices.push_back(ProductPrice{"k", {}});
  SugerSubscriptionSpec suger{"s1", "aws", "b1"};
  PublicOfferSpec odd_text;
  odd_text.Description = "a,}";
  SubscriptionIntentSpec intent;
  intent.OfferRef = OfferReference{"PublicOffer", "basic", ""};
  PrivateOfferSpec lasting;
  lasting.Duration = meta::Duration(30'000'000'000);
  SubscriptionSpec dates;
  dates.StartDate = meta::Time::Unix(86400);

  struct Case {
    std::string got;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {proto::String<Form>(static_cast<const Subscription*>(nullptr)), "nil"},
           {proto::String<Form>(PrivateOfferStatus{}), "&PrivateOfferStatus{}"},
           {proto::String<Form>(OfferReference{"PublicOffer", "basic", ""}),
            "&OfferReference{Kind:PublicOffer,Name:basic,Namespace:,}"},
           {proto::String<Form>(StripeSubscriptionSpec{}),
            "&StripeSubscriptionSpec{ID:,CollectionMethod:,DaysUntilDue:nil,}"},
           {proto::String<Form>(due0), "&StripeSubscriptionSpec{ID:,CollectionMethod:,DaysUntilDue:*0,}"},
           {proto::String<Form>(due3), "&StripeSubscriptionSpec{ID:,CollectionMethod:,DaysUntilDue:*-3,}"},
           {proto::String<Form>(empty_key), "&StripeProductSpec{DefaultPriceKey:*,}"},
           {proto::String<Form>(monthly),
            "&StripePriceRecurrence{Interval:month,IntervalCount:*3,UsageType:nil,AggregateUsage:*sum,}"},
           {proto::String<Form>(usd),
            "&StripePriceSpec{Name:nil,Currency:*usd,UnitAmount:<nil>,Recurring:nil,Tiers:[]*Tier{},TiersMode:nil,"
            "Active:*true,}"},
           {proto::String<Form>(off).substr(proto::String<Form>(off).find("Active")), "Active:*false,}"},
           {proto::String<Form>(meta_item),
            "&OfferItem{Key:,Metadata:map[string]string{B: 3,a: 1,b: 2,},PriceRef:nil,Price:nil,Quantity:<nil>,}"},
           {proto::String<Form>(OfferItem{}),
            "&OfferItem{Key:,Metadata:map[string]string{},PriceRef:nil,Price:nil,Quantity:<nil>,}"},
           {proto::String<Form>(tiers),
            "&OfferItemPrice{Product:ProductReference{Name:,Namespace:,},Currency:,UnitAmount:<nil>,Recurring:nil,"
            "Tiers:[]*Tier{&Tier{FlatAmount:<nil>,UnitAmount:<nil>,UpTo:<nil>,},nil,},TiersMode:nil,}"},
           {proto::String<Form>(one_price),
            "&ProductSpec{Name:,Description:nil,Stripe:nil,Prices:[]ProductPrice{ProductPrice{Key:k,Stripe:nil,},},"
            "Suger:nil,}"},
           {proto::String<Form>(suger), "&SugerSubscriptionSpec{Partner:aws,BuyerID:b1,ID:s1,}"},
           {proto::String<Form>(SugerEntitlementReviewStatus{}),
            "&SugerEntitlementReviewStatus{Conditions:[]Condition{},Organization:,BuyerID:,}"},
           {proto::String<Form>(odd_text),
            "&PublicOfferSpec{Description:a,},Stripe:nil,Once:[]OfferItem{},Recurring:[]OfferItem{},}"},
           {proto::String<Form>(TestClockSpec{"n", {}}),
            "&TestClockSpec{FrozenTime:0001-01-01 00:00:00 +0000 UTC,Name:n,}"},
           {proto::String<Form>(dates),
            "&SubscriptionSpec{Description:,Stripe:nil,Once:[]SubscriptionItem{},Recurring:[]SubscriptionItem{},"
            "StartDate:1970-01-02 00:00:00 +0000 UTC,EndDate:<nil>,Suger:nil,Type:,}"},
           {proto::String<Form>(lasting).substr(proto::String<Form>(lasting).find("Duration")),
            "Duration:&v1.Duration{Duration:30s,},}"},
           {proto::String<Form>(StripeSetupIntent{}), "&StripeSetupIntent{ID:,ClientSecret:[redacted],}"},
           {proto::String<Form>(StripePaymentIntent{}), "&StripePaymentIntent{ID:,ClientSecret:[redacted],}"},
       }) {
    EXPECT_EQ(c.got, c.want);
  }

  // Kinds and lists: metadata in the platform's form, spec and status
  // without their leading "&".
  SubscriptionIntent si;
  si.Spec = intent;
  std::string text = proto::String<Form>(si);
  EXPECT_TRUE(text.starts_with("&SubscriptionIntent{ObjectMeta:{")) << text;
  EXPECT_TRUE(text.ends_with(
      "},Spec:SubscriptionIntentSpec{OfferRef:&OfferReference{Kind:PublicOffer,Name:basic,Namespace:,},Suger:nil,"
      "Type:,},Status:SubscriptionIntentStatus{SubscriptionName:,PaymentIntentName:,SetupIntentName:,"
      "Conditions:[]Condition{},},}"))
      << text;
  EXPECT_TRUE(proto::String<Form>(PrivateOffer{}).ends_with(",Status:PrivateOfferStatus{},}"));
  SubscriptionIntentList list;
  list.Items.push_back(si);
  std::string lt = proto::String<Form>(list);
  EXPECT_TRUE(lt.starts_with("&SubscriptionIntentList{ListMeta:{")) << lt;
  EXPECT_NE(lt.find("},Items:[]SubscriptionIntent{SubscriptionIntent{ObjectMeta:{"), std::string::npos) << lt;
  EXPECT_TRUE(lt.ends_with("Conditions:[]Condition{},},},},}")) << lt;
  EXPECT_TRUE(proto::String<Form>(SubscriptionIntentList{}).ends_with(",Items:[]SubscriptionIntent{},}"));
}

// No text shows a byte of a client secret, wherever the intent stands.
TEST(Wire, ClientSecretsNeverShow) {
  const std::string secret = "pi_3Nq_secret_Zx81";
  PaymentIntentList payments;
  payments.Items.emplace_back().Spec.Stripe = StripePaymentIntent{"pi_1", secret};
  SetupIntent setup;
  setup.Spec.Stripe = StripeSetupIntent{"seti_1", secret};
  for (const std::string& text :
       {proto::String<Form>(payments), proto::String<Form>(setup), proto::String<Form>(*setup.Spec.Stripe),
        proto::String<Form>(payments.Items[0].Spec)}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("ClientSecret:[redacted],"), std::string::npos) << text;
  }
  // The wire carries it: it is the peer's data, not a text.
  EXPECT_NE(ToHex(proto::Marshal<Form>(setup).value()).find(ToHex({secret.begin(), secret.end()})), std::string::npos);
}

TEST(Wire, RegistrationAndDescriptor) {
  RegisterProto();
  RegisterProto();  // runs once
  const proto::Registry& r = proto::Registry::Global();

  // The 69 names, in schema order with each map entry right after its message.
  const auto& names = r.Names();
  auto first = std::find(names.begin(), names.end(), "corvane.billing.v1alpha1.CustomerPortalRequest");
  ASSERT_NE(first, names.end());
  std::vector<std::string> ours;
  for (auto it = first; it != names.end() && it->starts_with("corvane.billing.v1alpha1."); ++it) ours.push_back(*it);
  ASSERT_EQ(ours.size(), 69u);
  EXPECT_EQ(ours[4], "corvane.billing.v1alpha1.OfferItem");
  EXPECT_EQ(ours[5], "corvane.billing.v1alpha1.OfferItem.MetadataEntry");
  EXPECT_EQ(ours[6], "corvane.billing.v1alpha1.OfferItemPrice");
  EXPECT_EQ(ours[50], "corvane.billing.v1alpha1.SubscriptionItem");
  EXPECT_EQ(ours[51], "corvane.billing.v1alpha1.SubscriptionItem.MetadataEntry");
  EXPECT_EQ(ours[52], "corvane.billing.v1alpha1.SubscriptionList");
  EXPECT_EQ(ours.back(), "corvane.billing.v1alpha1.Tier");

  EXPECT_EQ(r.FindMessage("corvane.billing.v1alpha1.Tier"), (&proto::Ops<Tier, Form>::Info()));
  const proto::MapEntryInfo* e = r.FindMapEntry("corvane.billing.v1alpha1.SubscriptionItem.MetadataEntry");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key, proto::ValueKind::kString);
  EXPECT_EQ(e->value, proto::ValueKind::kString);

  const proto::SchemaFile* f = r.FindFile("corvane.io/cvctl/pkg/apis/billing/v1alpha1/generated.proto");
  ASSERT_NE(f, nullptr);
  // gzip, deflate, no flags, time stamp 0, extra flags 2, operating system 255.
  ASSERT_GT(f->gzipped.size(), 18u);
  EXPECT_EQ(ToHex({f->gzipped.begin(), f->gzipped.begin() + 10}), "1f 8b 08 00 00 00 00 00 02 ff");

  struct Index {
    proto::DescriptorRef d;
    int want;
  };
  for (const auto& [d, want] : std::vector<Index>{{proto::Descriptor<Form, CustomerPortalRequest>(), 0},
                                                  {proto::Descriptor<Form, OfferItem>(), 4},
                                                  {proto::Descriptor<Form, OfferItemPrice>(), 5},
                                                  {proto::Descriptor<Form, SubscriptionIntent>(), 45},
                                                  {proto::Descriptor<Form, SubscriptionItem>(), 49},
                                                  {proto::Descriptor<Form, SubscriptionList>(), 50},
                                                  {proto::Descriptor<Form, Tier>(), 66}}) {
    EXPECT_EQ(d.path, std::vector<int>{want});
    EXPECT_EQ(d.schema.data(), f->gzipped.data()) << "the same shared bytes";
  }
}

TEST(Wire, ResetGivesANewRecord) {
  Subscription s;
  s.ObjectMeta.Name = "s";
  s.ObjectMeta.Labels = {{"k", "v"}};
  s.Spec.Once.push_back(SubscriptionItem{"k", {{"a", "b"}}, {"p", ""}, {}});
  s.Status.Items.push_back(SubscriptionStatusSubscriptionItem{"p", "k", "si", ""});
  s.Status.PendingSetupIntent.ensure();
  proto::Reset<Form>(s);
  EXPECT_EQ(s, Subscription{});
  StripePublicOfferSpec none;
  proto::Reset<Form>(none);
  EXPECT_EQ(none, StripePublicOfferSpec{});
}

// The error pair is the package's own: equal texts, other values.
TEST(Wire, ErrorValuesAreThePackagesOwn) {
  const Error neg = Error::Of(ErrNegativeLength);
  const Error ovf = Error::Of(ErrIntegerOverflow);
  EXPECT_EQ(neg.message(), "proto: negative length found during unmarshaling");
  EXPECT_EQ(ovf.message(), "proto: integer overflow");
  EXPECT_TRUE(neg.Is(ErrNegativeLength));
  EXPECT_FALSE(neg.Is(ErrIntegerOverflow));
  EXPECT_FALSE(ovf.Is(ErrNegativeLength));
  EXPECT_FALSE(neg.Is(cloud::v1alpha1::WireNegativeLengthError));
  EXPECT_FALSE(neg.Is(proto::meta::WireNegativeLengthError));
  EXPECT_FALSE(ovf.Is(cloud::v1alpha1::WireIntegerOverflowError));
  EXPECT_FALSE(ovf.Is(proto::meta::WireIntegerOverflowError));
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
