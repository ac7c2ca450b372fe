/*
 * Each test packs a value, unpacks the bytes and compares the result with what went in. In
 * nlohmann, == holds between 7, 7u and 7.0, so equality alone would miss a number that changed its
 * kind. The tests therefore also look at type(), or pack the result again and compare the bytes.
 */
#include "platform/kubectl/unstructured/packed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace cv::kubectl {
namespace {

using nlohmann::json;
using T = json::value_t;

TEST(PackedTest, ValuesComeBackOfTheSameKind) {
  struct Case {
    json value;
    T kind;
  } cases[] = {
      {nullptr, T::null},
      {false, T::boolean},
      {true, T::boolean},
      {json(int64_t{-1}), T::number_integer},
      {json(int64_t{7}), T::number_integer},
      {json(std::numeric_limits<int64_t>::min()), T::number_integer},
      {json(uint64_t{7}), T::number_unsigned},
      {json(std::numeric_limits<uint64_t>::max()), T::number_unsigned},
      {json(2.0), T::number_float},
      {json(-0.0), T::number_float},
      {json(1e300), T::number_float},
      {json(std::string("a\0b", 3)), T::string},
      {json(std::string(300, 'x')), T::string},  // a length of two bytes
      {json(""), T::string},
      {json::array(), T::array},
      {json::object(), T::object},
  };
  for (const auto& c : cases) {
    json back = Unpack(Pack(c.value));
    EXPECT_EQ(back.type(), c.kind) << c.value.dump();
    EXPECT_EQ(back, c.value) << c.value.dump();
    // -0.0 == 0.0 holds, so a lost sign would pass the equality check above; only the sign bit
    // shows it.
    if (c.value.is_number_float()) {
      EXPECT_EQ(std::signbit(back.get<double>()), std::signbit(c.value.get<double>()));
    }
  }
}

TEST(PackedTest, ContainersKeepTheirEntries) {
  json v = json::parse(R"({"b":[1,-2,3.5,"s",null,[],{},[[true]]],"a":{"x":{"y":"z"},"":1},"c":18446744073709551615})");
  std::string keys(200, 'k');
  // The prefixes run from 1 to 200 characters, so the keys are all distinct and "many" really gets
  // 200 members.
  for (int i = 0; i < 200; ++i) v["many"][keys.substr(0, i + 1)] = i;  // a count of two bytes
  std::string packed = Pack(v);
  json back = Unpack(packed);
  EXPECT_EQ(back, v);
  // Every kind inside as well: packed again, the same bytes.
  EXPECT_EQ(Pack(back), packed);
  EXPECT_TRUE(back["c"].is_number_unsigned());
  EXPECT_TRUE(back["b"][2].is_number_float());
}

// Deeper than the readers allow, without recursion either way.
TEST(PackedTest, DeepValues) {
  constexpr int kDepth = 200000;
  std::string text;
  // Even levels open an object and odd ones an array; the closing loop counts down so that each
  // bracket meets its own opener.
  for (int i = 0; i < kDepth; ++i) text += i % 2 ? "[" : "{\"k\":";
  text += "1";
  for (int i = kDepth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
  json v = json::parse(text, nullptr, true, false);
  std::string packed = Pack(v);
  // Bytes are compared instead of values because nlohmann's == recurses, and 200000 levels could
  // exhaust the stack.
  EXPECT_EQ(Pack(Unpack(packed)), packed);
}

}  // namespace
}  // namespace cv::kubectl
