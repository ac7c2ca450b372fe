// decode(encode(x)) == x for randomly filled instances of every record of the
// version. The JSON operations are the library's own (declared in
// families.h); only the filler is instantiated here.
#include <gtest/gtest.h>

#include <tuple>

#include "pkg/apis/cloud/v1alpha1/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables_pulsar.h"
#include "platform/meta/testing/random_fill.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1 {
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
  static_assert(std::tuple_size_v<Records> == 115);
  meta::testing::RandomFiller filler(20240607);
  for (int round = 0; round < 20; ++round) {
    std::apply([&](auto... t) { (RoundTrip<decltype(t)>(filler, round), ...); }, Records{});
  }
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
