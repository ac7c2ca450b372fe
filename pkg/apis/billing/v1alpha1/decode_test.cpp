/*
 * Feeds hand-written wire bytes to the decoders of the billing messages and checks both the error
 * and what the record holds afterwards, since a failed decode keeps the parts read before the
 * failure. Table cases name their message by text, so the fixture registers the messages before
 * each test; other tests decode typed records directly to look at list sizes, presence and the
 * identity of error values. The last test damages valid encodings and asks that whatever still
 * decodes has a stable encoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkg/apis/billing/v1alpha1/tables.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "platform/proto/registry.h"
#include "platform/proto/testing/checks.h"
#include "platform/proto/testing/fill.h"

namespace cv::apis::billing::v1alpha1 {
namespace {

using namespace model;
using proto::testing::FromHex;

using Case = proto::testing::DecodeCase;
using proto::testing::Repeat;

void RunCases(const std::vector<Case>& cases) { proto::testing::RunDecodeCases(Form::kProtoPackage, cases); }

class Decode : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProto(); }
};

constexpr const char* kEOF = "unexpected EOF";
constexpr const char* kOverflow = "proto: integer overflow";
constexpr const char* kNegative = "proto: negative length found during unmarshaling";

// The failures of the tag loop, each with its exact text.
TEST_F(Decode, ErrorTable) {
  // The columns of a case are the message, the input in hex, the record's expected text, the
  // expected error and, where given, bytes decoded first. Text starting with ~ gives only a part
  // of the output.
  constexpr const char* kEmpty = "&OfferReference{Kind:,Name:,Namespace:,}";
  // A tag is the field number times 8 plus the wire type: 0a is field 1 with a length, and 25 is
  // field 4 with four fixed bytes, so two bytes after it end too early, with Kind already read as
  // a. Nine ff and 01 make a length of -1. The tag 82 80 80 80 40 is 2^34 + 2, whose field number
  // 2^31 turns into -2147483648 in 32 bits.
  RunCases({
      {"OfferReference", "", kEmpty},
      {"OfferReference", "0a 80 80 80 80 80 80 80 80 80 80", kEmpty, kOverflow},
      {"OfferReference", "80 80 80 80 80 80 80 80 80 80 01", kEmpty, kOverflow},
      {"OfferReference", "0a", kEmpty, kEOF},
      {"OfferReference", "8a", kEmpty, kEOF},
      {"OfferReference", "0a 02 61", kEmpty, kEOF},
      {"OfferReference", "0a 01 61 25 01 02", "~Kind:a,", kEOF},
      {"OfferReference", "0a ff ff ff ff ff ff ff ff ff 01", kEmpty, kNegative},
      {"OfferReference", "22 ff ff ff ff ff ff ff ff 7f", kEmpty, kNegative},
      {"OfferReference", "04", kEmpty, "proto: OfferReference: wiretype end group for non-group"},
      {"OfferReference", "00", kEmpty, "proto: OfferReference: illegal tag 0 (wire type 0)"},
      {"OfferReference", "82 80 80 80 40", kEmpty, "proto: OfferReference: illegal tag -2147483648 (wire type 2)"},
      {"OfferReference", "08 01", kEmpty, "proto: wrong wireType = 0 for field Kind"},
      {"OfferReference", "26", kEmpty, "proto: illegal wireType 6"},
      {"OfferReference", "27", kEmpty, "proto: illegal wireType 7"},
      {"StripeSubscriptionSpec", "1a 00", "~DaysUntilDue:nil,", "proto: wrong wireType = 2 for field DaysUntilDue"},
      {"StripeSubscriptionSpec", "1a 00", "~DaysUntilDue:*4,", "proto: wrong wireType = 2 for field DaysUntilDue",
       "18 04"},
      {"StripePriceSpec", "3a 00", "~Active:nil,", "proto: wrong wireType = 2 for field Active"},
      {"OfferItem", "10 00", "~Metadata:map[string]string{},", "proto: wrong wireType = 0 for field Metadata"},
      {"Tier", "08 00", "&Tier{FlatAmount:<nil>,UnitAmount:<nil>,UpTo:<nil>,}",
       "proto: wrong wireType = 0 for field FlatAmount"},
      // Kinds and lists, each with its own name and its members' names.
      {"CustomerPortalRequest", "04", "~", "proto: CustomerPortalRequest: wiretype end group for non-group"},
      {"CustomerPortalRequestList", "00", "~", "proto: CustomerPortalRequestList: illegal tag 0 (wire type 0)"},
      {"Product", "08 00", "~", "proto: wrong wireType = 0 for field ObjectMeta"},
      {"Product", "10 00", "~", "proto: wrong wireType = 0 for field Spec"},
      {"TestClock", "18 00", "~", "proto: wrong wireType = 0 for field Status"},
      {"ProductList", "08 00", "~", "proto: wrong wireType = 0 for field ListMeta"},
      {"ProductList", "10 00", "~Items:[]Product{},", "proto: wrong wireType = 0 for field Items"},
      {"ProductList", "12 05 0a 00", "~Items:[]Product{},", kEOF},
      // A nested decoder's error comes up unchanged.
      {"PublicOfferList", "12 01 04", "~", "proto: PublicOffer: wiretype end group for non-group"},
      {"PrivateOffer", "1a 01 04", "~Status:PrivateOfferStatus{},",
       "proto: PrivateOfferStatus: wiretype end group for non-group"},
      {"PublicOfferSpec", "1a 03 0a 01 6b 1a 01 04",
       "~Once:[]OfferItem{OfferItem{Key:k,Metadata:map[string]string{},PriceRef:nil,Price:nil,Quantity:<nil>,},"
       "OfferItem{Key:,",
       "proto: OfferItem: wiretype end group for non-group"},
      // The optional quantity is made before its payload is read.
      {"OfferItem", "2a 03 0a 01 78", "~Quantity:0,",
       "quantities must match the regular expression '^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'"},
  });
}

// Fields merge into what the record holds; unknown fields are dropped.
TEST_F(Decode, MergesAndUnknownFields) {
  // A field can occur twice, and the effect depends on its type. For Active, 38 00 38 80 01 reads
  // false, then 128, and a nonzero number is true. A repeated record merges: Price gets its
  // currency u from one occurrence and its product p from the next. In the first metadata case key
  // a goes from 1 to 2, while the entry with only the value v has an empty key and is overwritten
  // by the wholly empty entry after it.
  RunCases({
      // Field 1 is not a field of these two records.
      {"SugerSubscriptionSpec", "0a 01 78", "&SugerSubscriptionSpec{Partner:,BuyerID:,ID:,}"},
      {"SugerSubscriptionSpec", "22 01 78", "&SugerSubscriptionSpec{Partner:,BuyerID:,ID:x,}"},
      {"SugerEntitlementReviewStatus", "0a 01 78 12 01 79 22 01 6f",
       "&SugerEntitlementReviewStatus{Conditions:[]Condition{},Organization:o,BuyerID:,}"},
      {"TestClockSpec", "12 01 6e 0a 02 08 05", "&TestClockSpec{FrozenTime:1970-01-01 00:00:05 +0000 UTC,Name:n,}"},
      // Optional scalars: a new value per occurrence, the last one wins.
      {"OfferItemPriceRecurring", "10 01 10 02 1a 00",
       "&OfferItemPriceRecurring{Interval:,IntervalCount:*2,UsageType:*,AggregateUsage:nil,}"},
      {"StripePriceSpec", "38 00 38 80 01", "~Active:*true,}"},
      // A quantity is made by its first occurrence and decoded into again.
      {"Tier", "0a 00", "&Tier{FlatAmount:0,UnitAmount:<nil>,UpTo:<nil>,}"},
      {"Tier", "0a 03 0a 01 35 1a 04 0a 02 31 6b", "&Tier{FlatAmount:5,UnitAmount:<nil>,UpTo:1k,}"},
      // Lists append after what they hold, in wire order.
      {"TestClockStatus", "12 03 0a 01 42 12 00",
       "~Conditions:[]Condition{{A  0 0001-01-01 00:00:00 +0000 UTC  },{B  0 0001-01-01 00:00:00 +0000 UTC  },"
       "{  0 0001-01-01 00:00:00 +0000 UTC  },}",
       "", "12 03 0a 01 41"},
      {"OfferItemPrice", "2a 00 2a 00 2a 02 0a 00",
       "~Tiers:[]*Tier{&Tier{FlatAmount:<nil>,UnitAmount:<nil>,UpTo:<nil>,},&Tier{FlatAmount:<nil>,UnitAmount:<nil>,"
       "UpTo:<nil>,},&Tier{FlatAmount:0,UnitAmount:<nil>,UpTo:<nil>,},}"},
      {"ProductSpec", "22 03 0a 01 61 2a 00 22 03 0a 01 62",
       "~Prices:[]ProductPrice{ProductPrice{Key:a,Stripe:nil,},ProductPrice{Key:b,Stripe:nil,},},"
       "Suger:&SugerProductSpec{ProductID:,DimensionKey:,},}"},
      // Records: present when sent empty; two occurrences merge.
      {"PublicOfferSpec", "12 00", "~Stripe:&StripePublicOfferSpec{},"},
      {"PrivateOfferSpec", "12 04 08 01 10 02", "~Stripe:&StripePrivateOfferSpec{},"},
      {"OfferItem", "1a 00", "~PriceRef:&PriceReference{Product:ProductReference{Name:,Namespace:,},Key:,},"},
      {"OfferItem", "22 03 12 01 75 22 05 0a 03 0a 01 70",
       "~Price:&OfferItemPrice{Product:ProductReference{Name:p,Namespace:,},Currency:u,"},
      {"SubscriptionIntent", "12 03 22 01 62", "~Spec:SubscriptionIntentSpec{OfferRef:nil,Suger:nil,Type:b,},", "",
       "12 03 22 01 61"},
      {"Subscription", "12 04 22 02 0a 00", "~Once:[]SubscriptionItem{SubscriptionItem{Key:a,", "",
       "12 05 22 03 0a 01 61"},
      // Maps: one entry per occurrence, a key again overwrites, missing parts are empty.
      {"OfferItem", "12 06 0a 01 61 12 01 31 12 06 0a 01 61 12 01 32 12 03 12 01 76 12 00",
       "~Metadata:map[string]string{: ,a: 2,},"},
      {"SubscriptionItem", "12 06 0a 01 62 12 01 79", "~Metadata:map[string]string{a: x,b: y,},", "",
       "12 06 0a 01 61 12 01 78"},
      // Records without fields check the framing and keep nothing.
      {"PublicOfferStatus", "08 01 11 01 02 03 04 05 06 07 08 1a 00 23 24 2d 01 02 03 04", "&PublicOfferStatus{}"},
      {"PublicOfferStatus", "0c", "&PublicOfferStatus{}", "proto: PublicOfferStatus: wiretype end group for non-group"},
      {"PublicOfferStatus", "0f", "&PublicOfferStatus{}", "proto: illegal wireType 7"},
      {"PrivateOffer", "1a 02 08 01", "~Status:PrivateOfferStatus{},}"},
      // Kinds know fields 1 to 3, lists 1 and 2: the rest is skipped.
      {"SugerEntitlementReview", "20 05 4b 08 01 4c", "~Spec:SugerEntitlementReviewSpec{EntitlementID:,},"},
      {"SetupIntentList", "1a 02 08 01", "~Items:[]SetupIntent{},"},
  });
}

// Start-group keys nested deeper than the shared decoder's bound fail.
TEST_F(Decode, GroupNestingIsBounded) {
  constexpr const char* kDepth = "proto: exceeded maximum group nesting depth";
  // 23 opens a group of field 4 and 24 closes it; Tier has no such field, so the whole nest is
  // skipped. A depth of 100 passes, and the 0a 00 after it still sets FlatAmount, which shows that
  // skipping ended at the right byte; 101 fails. The 100000 openings without an end must fail on
  // depth too, not on the end of the input.
  RunCases({
      {"Tier", Repeat("23", 100) + Repeat("24", 100) + "0a 00", "&Tier{FlatAmount:0,UnitAmount:<nil>,UpTo:<nil>,}"},
      {"Tier", Repeat("23", 101) + Repeat("24", 101), "&Tier{FlatAmount:<nil>,UnitAmount:<nil>,UpTo:<nil>,}", kDepth},
      {"SubscriptionList", Repeat("7b", 100000), "~Items:[]Subscription{},", kDepth},
  });
}

TEST_F(Decode, ListsAppendAndLeaveTypeMetaAlone) {
  ProductList list;
  list.TypeMeta.Kind = "ProductList";
  list.Items.emplace_back().Spec.Name = "old";
  list.Items.emplace_back();
  // Three items arrive: an empty one, one whose Spec has the name n, and another empty one. They
  // follow the two already held, so the named one lands at index 3.
  ASSERT_TRUE(proto::Unmarshal<Form>(list, FromHex("12 00 12 05 12 03 0a 01 6e 12 00")));
  ASSERT_EQ(list.Items.size(), 5u);
  EXPECT_EQ(list.Items[0].Spec.Name, "old");
  EXPECT_EQ(list.Items[3].Spec.Name, "n");
  EXPECT_EQ(list.TypeMeta.Kind, "ProductList");
  for (const Product& p : list.Items) EXPECT_TRUE(p.TypeMeta.Kind.empty());

  // A failing item stays appended with what it got; a failing length appends nothing.
  auto r = proto::Unmarshal<Form>(list, FromHex("12 04 12 02 0a 00 12 01 0c"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "proto: Product: wiretype end group for non-group");
  // The first item decodes with an empty name and becomes index 5; the second fails on its
  // end-group tag 0c but was appended before decoding, so the size is 7.
  ASSERT_EQ(list.Items.size(), 7u);
  EXPECT_TRUE(list.Items[5].Spec.Name.empty());
  // The length 9 runs past the two bytes left, which is noticed before an item is made.
  EXPECT_FALSE(proto::Unmarshal<Form>(list, FromHex("12 09 0a 00")));
  EXPECT_EQ(list.Items.size(), 7u);

  // A map whose first entry fails inside is left present and empty; a wrong
  // wire type leaves it absent.
  OfferItem item;
  EXPECT_FALSE(proto::Unmarshal<Form>(item, FromHex("10 00")));
  EXPECT_FALSE(item.Metadata.has_value());
  // The entry is two bytes long but its key claims five. The map is made before the entry is read,
  // so it is present though nothing was stored.
  EXPECT_FALSE(proto::Unmarshal<Form>(item, FromHex("12 02 0a 05")));
  ASSERT_TRUE(item.Metadata.has_value());
  EXPECT_TRUE(item.Metadata.empty());

  // An absent tier is written as an empty one and reads back present.
  OfferItemPrice gap;
  gap.Tiers.push_back(Opt<Tier>());
  OfferItemPrice back;
  ASSERT_TRUE(proto::Unmarshal<Form>(back, proto::Marshal<Form>(gap).value()));
  ASSERT_EQ(back.Tiers.size(), 1u);
  EXPECT_TRUE(back.Tiers[0].has_value());
}

TEST_F(Decode, XXX_UnmarshalMerges) {
  CustomerPortalRequestSpec spec;
  spec.ReturnURL = "https://example.com/back";
  // The bytes carry field 3 alone, so a ReturnURL that survives shows the target is not cleared
  // first.
  ASSERT_TRUE(proto::XXX_Unmarshal<Form>(spec, FromHex("1a 03 0a 01 63")));
  EXPECT_EQ(spec.ReturnURL, "https://example.com/back");
  ASSERT_TRUE(spec.Stripe.has_value());
  EXPECT_EQ(spec.Stripe->Configuration, "c");
}

// The billing decoders return the billing pair; the platform's decoders
// inside object metadata return the platform's.
TEST_F(Decode, ErrorsAreThePackagesOwnValues) {
  // Decodes straight through the message's registry entry and returns the reader's own error,
  // because the checks compare error values with Is, not just their text. The reader points into
  // b, which must stay alive until decoding ends.
  auto fail = [](std::string_view message, std::string_view hex) {
    const proto::MessageInfo* info =
        proto::Registry::Global().FindMessage("corvane.billing.v1alpha1." + std::string(message));
    auto m = info->make();
    std::vector<uint8_t> b = FromHex(hex);
    proto::Reader r(b.data(), b.data() + b.size());
    EXPECT_FALSE(info->decode(m.get(), r));
    return r.error;
  };
  Error neg = fail("SubscriptionIntentSpec", "12 ff ff ff ff ff ff ff ff ff 01");
  EXPECT_TRUE(neg.Is(ErrNegativeLength));
  EXPECT_FALSE(neg.Is(cloud::v1alpha1::WireNegativeLengthError));
  EXPECT_FALSE(neg.Is(proto::meta::WireNegativeLengthError));
  // 20 is field 4, which Tier lacks, so the overflow arises while an unknown value is skipped;
  // that path must return the billing value as well.
  Error ovf = fail("Tier", "20 80 80 80 80 80 80 80 80 80 80");
  EXPECT_TRUE(ovf.Is(ErrIntegerOverflow));
  EXPECT_FALSE(ovf.Is(cloud::v1alpha1::WireIntegerOverflowError));
  // The item is 11 bytes long, 0b: one tag byte and a ten-byte length of -1 inside the
  // Subscription.
  EXPECT_TRUE(fail("SubscriptionList", "12 0b 12 ff ff ff ff ff ff ff ff ff 01").Is(ErrNegativeLength));
  // Here the bad length sits inside the object metadata in field 1, which the platform's decoder
  // reads.
  Error meta_neg = fail("TestClock", "0a 0b 0a ff ff ff ff ff ff ff ff ff 01");
  EXPECT_TRUE(meta_neg.Is(proto::meta::WireNegativeLengthError));
  EXPECT_FALSE(meta_neg.Is(ErrNegativeLength));
  EXPECT_TRUE(fail("Tier", "0a 01").Is(proto::kErrUnexpectedEOF));
}

// Every truncation and single bit flip of valid encodings of every message
// either fails or reads to a record whose encoding reads back to itself.
TEST_F(Decode, TruncationsAndBitFlips) {
  size_t inputs = 0;
  // The null pointers carry only types: the outer lambda unpacks the tuple's message types and
  // calls the inner one for each.
  [&]<class... T>(std::tuple<T...>*) {
    auto one = [&]<class M>(M*) {
      const proto::MessageInfo& info = proto::Ops<M, Form>::Info();
      for (uint64_t seed = 0; seed < 3; ++seed) {
        M m;
        proto::testing::Filler<Form>(seed * 131 + static_cast<uint64_t>(info.index)).Fill(m);
        const std::vector<uint8_t> good = proto::Marshal<Form>(m).value();
        std::vector<std::vector<uint8_t>> odd;
        for (size_t n = 0; n < good.size(); ++n) odd.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
        // The step limits the work on long encodings: below 64 bytes each byte is flipped, while
        // 640 bytes give a step of 11 and 59 positions.
        for (size_t i = 0; i < good.size(); i += 1 + good.size() / 64) {
          // In a single-byte tag, bit 0 changes the wire type, bit 3 the field number, and bit 7
          // makes the number run on into the next byte.
          for (int bit : {0, 3, 7}) {
            odd.push_back(good);
            odd.back()[i] ^= static_cast<uint8_t>(1 << bit);
          }
        }
        for (const auto& in : odd) {
          ++inputs;
          M got;
          if (!proto::Unmarshal<Form>(got, in)) continue;
          // The damaged input need not be in the encoder's own form, as unknown fields are
          // dropped, so later encodings are compared with this first one and not with the input.
          const std::vector<uint8_t> once = proto::Marshal<Form>(got).value();
          M again;
          // A failed assertion leaves the inner lambda only, so the remaining messages are still
          // tried.
          ASSERT_TRUE(proto::Unmarshal<Form>(again, once)) << info.full_name;
          ASSERT_EQ(proto::Marshal<Form>(again).value(), once) << info.full_name;
        }
      }
    };
    (one(static_cast<T*>(nullptr)), ...);
  }(static_cast<ProtoMessages*>(nullptr));
  // Guards against a pass that tried next to nothing.
  EXPECT_GT(inputs, 10000u);
}

}  // namespace
}  // namespace cv::apis::billing::v1alpha1
