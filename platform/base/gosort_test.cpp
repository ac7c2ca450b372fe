/*
 * Checks that GoSort leaves equal keys in one exact order, not merely a sorted one. Each case
 * gives a length and a key for each starting index; the test sorts a vector of those indexes and
 * compares it, printed, with the expected string. As every element is its own starting position, a
 * mismatch shows which tie moved.
 */
#include "platform/base/gosort.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace cv {
namespace {

// Orders of elements with equal keys as kubectl 1.32 (Go's sort.Sort) left
// them, seen in the events kubectl describe sorted: insertion sort, the
// broken patterns and equal partitions of short runs, the ninther and the
// reversal of long descending runs.
TEST(GoSortTest, TiesAsGosSortLeavesThem) {
  struct Case {
    const char* name;
    size_t n;
    // Takes an element's starting index, not its present place. In the first case only index 0 has
    // key 1, so 0 must come last in want.
    std::function<int(size_t)> key;
    const char* want;
  };
  // The inner lambda keeps the pointer, not a copy of the text, so s must outlive the case, as a
  // string literal does.
  auto digits = [](const char* s) { return [s](size_t i) { return s[i] - '0'; }; };
  const Case cases[] = {
      {"one high first", 14, digits("10000000000000"), "6 8 2 3 4 5 1 13 10 9 7 11 12 0"},
      {"three values", 40, digits("1012001210220112000101221201020002111120"),
       "30 16 39 32 4 5 18 31 28 9 26 17 12 1 20 34 19 14 6 13 2 21 37 36 24 35 0 27 8 29 10 7 3 33 15 25 23 22 38 "
       "11"},
      {"saw of 7", 130, [](size_t i) { return static_cast<int>(i % 7); },
       "119 70 84 63 91 77 56 7 49 98 42 126 105 35 14 0 28 112 21 57 106 120 22 78 71 1 113 85 64 29 127 92 15 50 8 "
       "99 36 43 121 128 23 79 72 37 44 114 100 2 9 107 65 51 16 86 93 58 30 108 122 38 129 87 94 3 52 59 31 115 17 "
       "80 45 24 10 73 101 66 32 53 4 74 11 81 123 18 116 67 25 109 88 39 102 60 46 95 103 26 96 75 5 47 124 82 12 54 "
       "19 40 89 117 33 61 110 68 76 13 62 20 111 34 118 104 83 27 90 41 55 125 69 6 48 97"},
      {"descending in threes", 150, [](size_t i) { return static_cast<int>((150 - i) / 3); },
       "149 148 147 146 145 144 143 142 141 140 139 138 137 136 135 134 133 132 131 130 129 128 127 126 125 124 123 "
       "122 121 120 119 118 117 116 115 114 113 112 111 110 109 108 107 106 105 104 103 102 101 100 99 98 97 96 95 94 "
       "93 92 91 90 89 88 87 86 85 84 83 82 81 80 79 76 78 77 74 75 73 70 72 71 69 68 67 66 65 64 61 63 62 59 60 58 "
       "57 56 55 52 54 53 50 51 49 48 47 46 45 44 43 40 42 41 39 38 37 34 36 35 31 33 32 30 29 28 27 26 25 22 24 23 "
       "21 20 19 18 17 16 13 15 14 11 12 10 9 8 7 6 5 4 3 2 1 0"},
  };
  for (const auto& c : cases) {
    std::vector<size_t> order(c.n);
    for (size_t i = 0; i < c.n; ++i) order[i] = i;
    // Both callbacks go through order, so a key travels with its element when two entries are
    // swapped.
    GoSort(
        c.n, [&](size_t i, size_t j) { return c.key(order[i]) < c.key(order[j]); },
        [&](size_t i, size_t j) { std::swap(order[i], order[j]); });
    std::ostringstream got;
    for (size_t i = 0; i < order.size(); ++i) got << (i ? " " : "") << order[i];
    EXPECT_EQ(got.str(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace cv
