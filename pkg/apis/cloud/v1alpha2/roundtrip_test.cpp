// decode(encode(x)) == x, deep copies that share nothing, and conversions to
// the internal form and back, for randomly filled instances of every record of
// the version. The JSON operations are the library's own (declared in
// families.h); only the filler is instantiated here.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/v1alpha2/tables.h"
#include "pkg/apis/cloud/v1alpha2/zz_generated_conversion.h"
#include "platform/meta/testing/random_fill.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha2 {
namespace {

template <class T>
void RoundTrip(meta::testing::RandomFiller& filler, int round) {
  T v;
  filler.Fill<Form>(v);
  std::string json = record::ToJson<Form>(v);
  auto back = record::ParseJson<Form, T>(json);
  ASSERT_TRUE(back) << record::kTable<T, Form>.name << ": " << back.error().message() << "\n" << json;
  EXPECT_TRUE(*back == v) << record::kTable<T, Form>.name << " round " << round << "\n" << json;
  EXPECT_EQ(record::ToJson<Form>(*back), json);
}

TEST(RandomRoundTrips, EveryRecord) {
  static_assert(std::tuple_size_v<Records> == 33);
  meta::testing::RandomFiller filler(20240607);
  for (int round = 0; round < 20; ++round) {
    std::apply([&](auto... t) { (RoundTrip<decltype(t)>(filler, round), ...); }, Records{});
  }
}

// Appends to `bad` the path of every holder of `b`, at any depth, that does
// not have its own storage in `a`'s state.
template <class T>
void Independent(const T& a, const T& b, const std::string& path, std::string& bad) {
  if constexpr (record::kIsOpt<T> || record::kIsList<T> || record::kIsMap<T>) {
    if (a.has_value() != b.has_value() || a.SharesWith(b)) {
      bad += path + " ";
      return;
    }
    if constexpr (record::kIsOpt<T>) {
      if (a.has_value()) Independent(*a, *b, path, bad);
    } else if constexpr (record::kIsList<T>) {
      for (size_t i = 0; i < a.size() && i < b.size(); ++i) Independent(a[i], b[i], path + "[]", bad);
    }
  } else if constexpr (record::HasTable<T, Form> && !std::is_empty_v<T>) {
    record::ForEachField(record::kTable<T, Form>,
                         [&](const auto& f) { Independent(f.Get(a), f.Get(b), path + "." + std::string(f.go), bad); });
  }
}

template <class T>
void CopyOf(meta::testing::RandomFiller& filler, std::string& bad) {
  const std::string name(record::kTable<T, Form>.name);
  T source;
  filler.Fill<Form>(source);
  T copy = *DeepCopy(&source);
  T into;
  filler.Fill<Form>(into);
  DeepCopyInto(source, &into);
  if (!(copy == source) || !(into == source)) bad += name + "(unequal) ";
  Independent(source, copy, name, bad);
  Independent(source, into, name, bad);
}

TEST(RandomDeepCopies, EveryRecord) {
  meta::testing::RandomFiller filler(6105);
  std::string bad;
  for (int round = 0; round < 10; ++round) {
    std::apply([&](auto... t) { (CopyOf<decltype(t)>(filler, bad), ...); }, v1alpha2::Records{});
  }
  EXPECT_EQ(bad, "");
}

template <class T>
constexpr bool kHasTypeMeta = requires(T t) { t.TypeMeta; };

// Appends to `bad` the name of every top-level holder of `out` that is not
// `in`'s own storage.
template <class T>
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

template <class T>
void ConvertBack(const runtime::Scheme& scheme, meta::testing::RandomFiller& filler, std::string& bad) {
  const std::string name(record::kTable<T, Form>.name);
  T served;
  filler.Fill<Form>(served);
  T internal, back;
  if (!scheme.Convert(runtime::KeyOf<T, Form>(), &served, runtime::KeyOf<T, cloud::Form>(), &internal) ||
      !scheme.Convert(runtime::KeyOf<T, cloud::Form>(), &internal, runtime::KeyOf<T, Form>(), &back)) {
    bad += name + "(failed) ";
    return;
  }
  Shared(served, internal, bad);
  if constexpr (kHasTypeMeta<T>) {
    // Fresh destinations keep their empty type information.
    if (!(internal.TypeMeta == meta::TypeMeta{})) bad += name + "(type information) ";
    back.TypeMeta = served.TypeMeta;
  }
  if (!(back == served)) bad += name + "(unequal) ";
}

TEST(RandomConversions, EveryRecordToTheInternalFormAndBack) {
  runtime::Scheme scheme("test");
  ASSERT_TRUE(RegisterConversions(scheme));
  EXPECT_EQ(scheme.ConversionCount(), 66u);
  meta::testing::RandomFiller filler(20261215);
  std::string bad;
  for (int round = 0; round < 10; ++round) {
    std::apply([&](auto... t) { (ConvertBack<decltype(t)>(scheme, filler, bad), ...); }, Records{});
  }
  EXPECT_EQ(bad, "");
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha2
