/*
 * Fills records with random values, encodes them to JSON, parses them back and compares.
 * RoundTripAll draws every record from one seeded filler, so a run is repeatable.
 */
#pragma once
// Random round trips over the field tables: decode(encode(x)) == x.

#include <gtest/gtest.h>

#include <tuple>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "pkg/apis/cloud/v1alpha1/tables_identity.h"
#include "pkg/apis/cloud/v1alpha1/tables_organization.h"
#include "pkg/apis/cloud/v1alpha1/tables_pool.h"
#include "pkg/apis/cloud/v1alpha1/tables_pulsar.h"
#include "platform/meta/testing/random_fill.h"
#include "platform/record/json.h"

namespace cv::apis::cloud::v1alpha1::testing {

template <class T>
void RoundTrip(meta::testing::RandomFiller& filler, int round) {
  T v;
  filler.Fill<Form>(v);
  std::string json = record::ToJson<Form>(v);
  auto back = record::ParseJson<Form, T>(json);
  // Ends this record's round trip only, before the result is dereferenced; the caller goes on to
  // the next type.
  ASSERT_TRUE(back) << record::kTable<T, Form>.name << ": " << back.error().message() << "\n" << json;
  EXPECT_TRUE(*back == v) << record::kTable<T, Form>.name << " round " << round << "\n" << json;
  EXPECT_EQ(record::ToJson<Form>(*back), json);
}

// Round trips of every type of the tuple, `rounds` times each.
template <class Tuple>
void RoundTripAll(uint32_t seed, int rounds) {
  meta::testing::RandomFiller filler(seed);
  for (int round = 0; round < rounds; ++round) {
    // The empty tuple only supplies the types. The comma fold runs them in tuple order, so adding
    // or moving a type changes the random values that later ones receive.
    std::apply([&](auto... t) { (RoundTrip<decltype(t)>(filler, round), ...); }, Tuple{});
  }
}

}  // namespace cv::apis::cloud::v1alpha1::testing
