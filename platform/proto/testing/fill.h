/*
 * Fills a record with pseudo-random values by walking its type at compile time. Fill picks a
 * branch by type; a record with a wire table goes to Table, which calls Fill on each field in
 * turn, so the two recurse until scalars or the depth limit. All draws come from one generator, so
 * a seed and a fixed order of calls reproduce the same record.
 */
#pragma once
// Seeded random records for codec tests: every field of a wire table gets a
// value, with a bias towards the edges (empty, zero, negative, length-prefix
// boundaries, absent elements).

#include <cstdint>
#include <random>
#include <string>

#include "platform/proto/message.h"
#include "platform/meta/tables.h"
#include "platform/proto/meta/wire.h"

namespace cv::proto::testing {

template <class T, class Form>
concept HasTable = requires { Wire<T, Form>::kFields; };

template <class Form>
class Filler {
 public:
  explicit Filler(uint64_t seed) : rng_(seed) {}

  template <class T>
  void Fill(T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
      v = Text();
    } else if constexpr (std::is_same_v<T, bool>) {
      v = Pick(2) == 1;
    } else if constexpr (std::is_same_v<T, int32_t>) {
      static constexpr int32_t kEdges[] = {0, 1, -1, 127, 128, 2147483647, -2147483647 - 1, 300};
      v = Pick(3) == 0 ? static_cast<int32_t>(rng_()) : kEdges[Pick(std::size(kEdges))];
    } else if constexpr (std::is_same_v<T, int64_t>) {
      static constexpr int64_t kEdges[] = {0, 1, -1, 16384, INT64_MAX, INT64_MIN, 1LL << 35};
      v = Pick(3) == 0 ? static_cast<int64_t>(rng_()) : kEdges[Pick(std::size(kEdges))];
    } else if constexpr (record::kIsOpt<T>) {
      // Present in three of five draws; otherwise the field is left untouched.
      if (Pick(5) < 3) Fill(v.ensure());
    } else if constexpr (record::kIsList<T>) {
      // Lists in records nested five or more deep stay empty, which curbs growth.
      if (depth_ > 4) return;
      size_t n = Pick(4);
      for (size_t i = 0; i < n; ++i) {
        if constexpr (record::kIsOpt<typename T::value_type>) {
          typename T::value_type e;
          if (Pick(3) != 0) Fill(e.ensure());
          v.push_back(std::move(e));
        } else {
          Fill(v.emplace_back());
        }
      }
    } else if constexpr (record::kIsMap<T>) {
      size_t n = Pick(4);
      // Text() may repeat a key, often the empty one, so the map can end up with fewer than n
      // entries.
      for (size_t i = 0; i < n; ++i) Fill(v[Text()]);
    } else if constexpr (std::is_same_v<T, cv::meta::Time>) {
      // Whole seconds from -100000000 to 3899999999, so times before 1970 occur too.
      if (Pick(3) != 0) v = cv::meta::Time::Unix(static_cast<int64_t>(rng_() % 4000000000ULL) - 100000000);
    } else if constexpr (std::is_same_v<T, cv::meta::Duration>) {
      v = cv::meta::Duration(static_cast<int64_t>(rng_() % 100000000000ULL) - 1000);
    } else if constexpr (std::is_same_v<T, cv::meta::Quantity>) {
      static constexpr const char* kTexts[] = {"0", "100m", "1.5", "2048Mi", "5Gi", "1e3", "-2k", "0.001"};
      v = cv::meta::Quantity::MustParse(kTexts[Pick(std::size(kTexts))]);
    } else if constexpr (std::is_same_v<T, record::RawJson>) {
      v.raw = Pick(2) ? "{\"f:name\":{}}" : "{}";
    } else if constexpr (HasTable<T, Form>) {
      Table<Form>(v);
    } else {
      // Types without a table under Form fall back to the Platform one; having neither stops the
      // build.
      static_assert(HasTable<T, Platform>, "no filler for this type");
      Table<Platform>(v);
    }
  }

 private:
  template <class F, class T>
  void Table(T& v) {
    ++depth_;
    // The outermost record is at depth 1; from depth 7 on, fields are left as they are, which ends
    // recursive types.
    if (depth_ <= 6) {
      std::apply([&](const auto&... f) { (Fill(f.Mut(v)), ...); }, Wire<T, F>::kFields);
    }
    --depth_;
  }

  size_t Pick(size_t n) { return static_cast<size_t>(rng_() % n); }

  std::string Text() {
    // 127 is the longest length with a one-byte varint prefix; 128 needs two.
    static constexpr size_t kLengths[] = {0, 0, 1, 2, 3, 5, 8, 127, 128};
    size_t len = kLengths[Pick(std::size(kLengths))];
    std::string s(len, 'a');
    // Printable ASCII, 0x20 to 0x7e, hence valid UTF-8.
    for (char& c : s) c = static_cast<char>(' ' + Pick(95));
    return s;
  }

  std::mt19937_64 rng_;
  int depth_ = 0;
};

}  // namespace cv::proto::testing
