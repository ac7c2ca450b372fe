#pragma once
// Tests only: the generated families of a served version checked on randomly
// filled instances of every record: decode(encode(x)) == x in JSON, deep
// copies that equal their source and share no storage with it, and
// conversions to the internal form and back that share every holder and give
// the record back. Each check appends what went wrong to `bad`.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>

#include "platform/meta/testing/random_fill.h"
#include "platform/record/field.h"
#include "platform/record/holders.h"
#include "platform/record/json.h"
#include "platform/runtime/scheme.h"

namespace cv::runtime::testing {

template <class Form, class T>
void RoundTrip(meta::testing::RandomFiller& filler, int round) {
  T v;
  filler.Fill<Form>(v);
  std::string json = record::ToJson<Form>(v);
  auto back = record::ParseJson<Form, T>(json);
  ASSERT_TRUE(back) << record::kTable<T, Form>.name << ": " << back.error().message() << "\n" << json;
  EXPECT_TRUE(*back == v) << record::kTable<T, Form>.name << " round " << round << "\n" << json;
  EXPECT_EQ(record::ToJson<Form>(*back), json);
}

// JSON round trips of `rounds` random instances of every record of Records.
template <class Form, class Records>
void ExpectJsonRoundTrips(uint64_t seed, int rounds) {
  meta::testing::RandomFiller filler(seed);
  for (int round = 0; round < rounds; ++round) {
    std::apply([&](auto... t) { (RoundTrip<Form, decltype(t)>(filler, round), ...); }, Records{});
  }
}

// Appends to `bad` the path of every holder of `b`, at any depth, that does
// not have its own storage in `a`'s state.
template <class Form, class T>
void Independent(const T& a, const T& b, const std::string& path, std::string& bad) {
  if constexpr (record::kIsOpt<T> || record::kIsList<T> || record::kIsMap<T>) {
    if (a.has_value() != b.has_value() || a.SharesWith(b)) {
      bad += path + " ";
      return;
    }
    if constexpr (record::kIsOpt<T>) {
      if (a.has_value()) Independent<Form>(*a, *b, path, bad);
    } else if constexpr (record::kIsList<T>) {
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) Independent<Form>(a[i], b[i], path + "[]", bad);
    }
  } else if constexpr (record::HasTable<T, Form> && !std::is_empty_v<T>) {
    record::ForEachField(record::kTable<T, Form>, [&](const auto& f) {
      Independent<Form>(f.Get(a), f.Get(b), path + "." + std::string(f.go), bad);
    });
  }
}

// DeepCopy and DeepCopyInto (found with the record) of a random instance.
template <class Form, class T>
void CopyOf(meta::testing::RandomFiller& filler, std::string& bad) {
  const std::string name(record::kTable<T, Form>.name);
  T source;
  filler.Fill<Form>(source);
  T copy = *DeepCopy(&source);
  T into;
  filler.Fill<Form>(into);
  DeepCopyInto(source, &into);
  if (!(copy == source) || !(into == source)) bad += name + "(unequal) ";
  Independent<Form>(source, copy, name, bad);
  Independent<Form>(source, into, name, bad);
}

// What is wrong with the deep copies of `rounds` random instances of every
// record of Records; empty when nothing is.
template <class Form, class Records>
std::string DeepCopyFaults(uint64_t seed, int rounds) {
  meta::testing::RandomFiller filler(seed);
  std::string bad;
  for (int round = 0; round < rounds; ++round) {
    std::apply([&](auto... t) { (CopyOf<Form, decltype(t)>(filler, bad), ...); }, Records{});
  }
  return bad;
}

template <class T>
constexpr bool kHasTypeMeta = requires(T t) { t.TypeMeta; };

// Appends to `bad` the name of every top-level holder of `out` that is not
// `in`'s own storage.
template <class Form, class T>
void Shared(const T& in, const T& out, std::string& bad) {
  record::ForEachField(record::kTable<T, Form>, [&](const auto& f) {
    using M = typename std::decay_t<decltype(f)>::Member;
    if constexpr (record::kIsOpt<M> || record::kIsList<M> || record::kIsMap<M>) {
      if (f.Get(out).has_value() != f.Get(in).has_value() ||
          (f.Get(in).has_value() && !f.Get(out).SharesWith(f.Get(in)))) {
        bad += std::string(f.go) + " ";
      }
    }
  });
}

template <class Form, class Internal, class T>
void ConvertBack(const Scheme& scheme, meta::testing::RandomFiller& filler, std::string& bad) {
  const std::string name(record::kTable<T, Form>.name);
  T served;
  filler.Fill<Form>(served);
  T internal, back;
  if (!scheme.Convert(KeyOf<T, Form>(), &served, KeyOf<T, Internal>(), &internal) ||
      !scheme.Convert(KeyOf<T, Internal>(), &internal, KeyOf<T, Form>(), &back)) {
    bad += name + "(failed) ";
    return;
  }
  Shared<Form>(served, internal, bad);
  if constexpr (kHasTypeMeta<T>) {
    // Fresh destinations keep their empty type information.
    if (!(internal.TypeMeta == meta::TypeMeta{})) bad += name + "(type information) ";
    back.TypeMeta = served.TypeMeta;
  }
  if (!(back == served)) bad += name + "(unequal) ";
}

// What is wrong with converting `rounds` random instances of every record of
// Records to the internal form and back through `scheme`; empty when nothing is.
template <class Form, class Internal, class Records>
std::string ConversionFaults(const Scheme& scheme, uint64_t seed, int rounds) {
  meta::testing::RandomFiller filler(seed);
  std::string bad;
  for (int round = 0; round < rounds; ++round) {
    std::apply([&](auto... t) { (ConvertBack<Form, Internal, decltype(t)>(scheme, filler, bad), ...); }, Records{});
  }
  return bad;
}

// The random round trips of a served version, as a typed suite; V gives Form,
// Internal (the internal form's), Records, ConvertedRecords (those the
// internal form has too), the seeds kJsonSeed, kCopySeed and kConversionSeed,
// RegisterConversions(Scheme&) and kConversions, the number it registers.
template <class V>
class ServedRoundTrips : public ::testing::Test {};
TYPED_TEST_SUITE_P(ServedRoundTrips);

TYPED_TEST_P(ServedRoundTrips, JsonOfEveryRecord) {
  ExpectJsonRoundTrips<typename TypeParam::Form, typename TypeParam::Records>(TypeParam::kJsonSeed, 20);
}

TYPED_TEST_P(ServedRoundTrips, DeepCopiesOfEveryRecord) {
  EXPECT_EQ((DeepCopyFaults<typename TypeParam::Form, typename TypeParam::Records>(TypeParam::kCopySeed, 10)), "");
}

TYPED_TEST_P(ServedRoundTrips, ConversionsOfEveryRecordToTheInternalFormAndBack) {
  Scheme scheme("test");
  ASSERT_TRUE(TypeParam::RegisterConversions(scheme));
  EXPECT_EQ(scheme.ConversionCount(), TypeParam::kConversions);
  EXPECT_EQ((ConversionFaults<typename TypeParam::Form, typename TypeParam::Internal,
                              typename TypeParam::ConvertedRecords>(scheme, TypeParam::kConversionSeed, 10)),
            "");
}

REGISTER_TYPED_TEST_SUITE_P(ServedRoundTrips, JsonOfEveryRecord, DeepCopiesOfEveryRecord,
                            ConversionsOfEveryRecordToTheInternalFormAndBack);

// ServedRoundTrips of the served version whose namespace is current (its
// Form, Records, ConvertedRecords and RegisterGeneratedConversions), as the
// instance NAME, with INTERNAL the internal form and the seeds and the
// conversion count as above.
#define CV_SERVED_ROUND_TRIPS(NAME, INTERNAL, JSON_SEED, COPY_SEED, CONVERSION_SEED, CONVERSIONS)         \
  using NAME##Form = Form;                                                                                 \
  using NAME##Records = Records;                                                                          \
  using NAME##ConvertedRecords = ConvertedRecords;                                                        \
  struct NAME##Traits {                                                                                   \
    using Form = NAME##Form;                                                                              \
    using Internal = INTERNAL;                                                                            \
    using Records = NAME##Records;                                                                        \
    using ConvertedRecords = NAME##ConvertedRecords;                                                      \
    static constexpr uint64_t kJsonSeed = JSON_SEED, kCopySeed = COPY_SEED, kConversionSeed = CONVERSION_SEED; \
    static constexpr size_t kConversions = CONVERSIONS;                                                   \
    static Result<void> RegisterConversions(::cv::runtime::Scheme& s) { return RegisterGeneratedConversions(s); } \
  };                                                                                                      \
  using namespace ::cv::runtime::testing;                                                                 \
  INSTANTIATE_TYPED_TEST_SUITE_P(NAME, ServedRoundTrips, NAME##Traits)

}  // namespace cv::runtime::testing
