#pragma once
// Fills any record with random values by walking its field table, so round
// trips can be checked for every record without writing fixtures by hand.
// Every holder state is produced: optionals unset or set, lists and maps unset,
// present-empty or filled. Values are chosen so that their JSON form reads back
// equal (times in whole seconds, quantities and durations from small sets).

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>

#include "platform/meta/tables.h"
#include "platform/record/field.h"
#include "platform/record/holders.h"
#include "platform/record/values.h"

namespace cv::meta::testing {

class RandomFiller {
 public:
  explicit RandomFiller(uint32_t seed, int max_depth = 6) : rng_(seed), max_depth_(max_depth) {}

  template <class Form, class T>
  void Fill(T& v) {
    FillValue<Form>(v, 0);
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  std::string Text() {
    static const char* kWords[] = {"", "a", "zonal", "Ready", "True", "ns-1", "x<y>&\"q\"", "\xC3\xA9t\xC3\xA9",
                                   "line\nbreak", "tab\tback\\slash"};
    return kWords[Pick(10)];
  }

  // omit_empty: the field is left out of JSON when empty, so a present but
  // empty list or map would read back unset; such fields get only the other states.
  template <class Form, class T>
  void FillValue(T& v, int depth, bool omit_empty = false) {
    if constexpr (std::is_same_v<T, std::string>) {
      v = Text();
    } else if constexpr (std::is_same_v<T, bool>) {
      v = Pick(2) == 1;
    } else if constexpr (std::is_integral_v<T>) {
      static const int64_t kVals[] = {0, 1, -1, 3, 1024, 2147483647, -2147483647 - 1};
      int64_t x = kVals[Pick(7)];
      if constexpr (sizeof(T) == 8) {
        if (Pick(4) == 0) x = Pick(2) ? INT64_MAX : INT64_MIN;
      }
      v = static_cast<T>(x);
    } else if constexpr (std::is_floating_point_v<T>) {
      static const double kVals[] = {0, 1.5, -2.25, 1e21, 3e-7};
      v = kVals[Pick(5)];
    } else if constexpr (std::is_same_v<T, Time>) {
      v = Pick(3) == 0 ? Time() : Time::Unix(1700000000 + Pick(100000));
    } else if constexpr (std::is_same_v<T, Duration>) {
      static const int64_t kNs[] = {0, 1500000000, 30000000000, 90000000000, 3600000000000, 500000000};
      v = Duration(kNs[Pick(6)]);
    } else if constexpr (std::is_same_v<T, Quantity>) {
      static const char* kQ[] = {"0", "1", "500m", "2Gi", "1536", "1e3", "100k", "-3Mi"};
      v = Quantity::MustParse(kQ[Pick(8)]);
    } else if constexpr (std::is_same_v<T, record::RawJson>) {
      static const char* kRaw[] = {"{}", "{\"f:spec\":{}}", "[1,2]"};
      v.raw = kRaw[Pick(3)];
    } else if constexpr (record::kIsOpt<T>) {
      if (depth >= max_depth_ || Pick(3) == 0) {
        v.reset();
      } else {
        FillValue<Form>(v.emplace(), depth + 1);
        // A set optional time of zero reads back as unset (its JSON is null).
        if constexpr (std::is_same_v<typename T::value_type, Time>) {
          if (v->IsZero()) *v = Time::Unix(1700000000);
        }
      }
    } else if constexpr (record::kIsList<T>) {
      int state = depth >= max_depth_ ? Pick(2) : Pick(4);
      if (omit_empty && state == 1) state = 0;
      if (state == 0) {
        v.reset();
      } else {
        v = T::Empty();
        int n = state == 1 ? 0 : 1 + Pick(3);
        for (int i = 0; i < n; ++i) FillValue<Form>(v.emplace_back(), depth + 1);
      }
    } else if constexpr (record::kIsMap<T>) {
      int state = depth >= max_depth_ ? Pick(2) : Pick(4);
      if (omit_empty && state == 1) state = 0;
      if (state == 0) {
        v.reset();
      } else {
        v = T::Empty();
        int n = state == 1 ? 0 : 1 + Pick(3);
        for (int i = 0; i < n; ++i) FillValue<Form>(v[Text() + std::to_string(Pick(5))], depth + 1);
      }
    } else {
      static_assert(record::HasTable<T, Form>, "no table for this record");
      record::ForEachField(record::kTable<T, Form>, [&](const auto& f) {
        FillValue<Form>(f.Get(v), depth + 1, f.presence == record::Presence::kOmitEmpty);
      });
    }
  }

  std::mt19937 rng_;
  int max_depth_;
};

}  // namespace cv::meta::testing
