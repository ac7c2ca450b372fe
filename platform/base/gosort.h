/*
 * Sorts elements it reaches only through two callbacks on indexes, so it never holds or copies
 * one. GoSort wraps the callbacks in a GoSorter, whose Sort starts PdqSort: each round picks a
 * pivot, splits the range around it, recurses into one side and loops on the other. Short ranges
 * end in InsertionSort, and ranges that keep splitting badly end in HeapSort. Where ties land
 * depends on the exact sequence of less and swap calls, so even a change that still sorts
 * correctly can alter the result.
 */
#pragma once
// Go's sort.Sort: pattern-defeating quicksort, not stable. Where kubectl
// sorts with it, elements that compare equal come out in the order this
// gives, which no standard sort reproduces.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace cv {

namespace internal {

// Go's sort.Sort over indexes [0, n): less(i, j) and swap(i, j) as Go's
// sort.Interface has them.
template <typename Less, typename Swap>
class GoSorter {
 public:
  GoSorter(Less& less, Swap& swap) : less_(less), swap_(swap) {}

  void Sort(size_t n) {
    if (n <= 1) return;
    // The limit is how many unbalanced splits are borne before heapsort takes over, the bit width
    // of n: 6 for n = 40. It keeps the worst case at O(n log n).
    PdqSort(0, n, static_cast<int>(std::bit_width(n)));
  }

 private:
  enum class Hint { kUnknown, kIncreasing, kDecreasing };

  void InsertionSort(size_t a, size_t b) {
    for (size_t i = a + 1; i < b; ++i) {
      for (size_t j = i; j > a && less_(j, j - 1); --j) swap_(j, j - 1);
    }
  }

  // Restores a max-heap below lo. lo and hi are offsets within the heap, and first turns them into
  // indexes of the whole range.
  void SiftDown(size_t lo, size_t hi, size_t first) {
    size_t root = lo;
    while (true) {
      size_t child = 2 * root + 1;
      if (child >= hi) return;
      if (child + 1 < hi && less_(first + child, first + child + 1)) ++child;
      if (!less_(first + root, first + child)) return;
      swap_(first + root, first + child);
      root = child;
    }
  }

  void HeapSort(size_t a, size_t b) {
    size_t first = a, hi = b - a;
    // The test decrements before the body runs, so the unsigned i goes from (hi - 1) / 2 down to 0
    // without wrapping.
    for (size_t i = (hi - 1) / 2 + 1; i-- > 0;) SiftDown(i, hi, first);
    for (size_t i = hi; i-- > 0;) {
      swap_(first, first + i);
      SiftDown(0, i, first);
    }
  }

  // Recurses only into the shorter side, so its depth stays below log2(n).
  void PdqSort(size_t a, size_t b, int limit) {
    constexpr size_t kMaxInsertion = 12;
    bool was_balanced = true, was_partitioned = true;
    while (true) {
      size_t length = b - a;
      if (length <= kMaxInsertion) {
        InsertionSort(a, b);
        return;
      }
      if (limit == 0) {
        HeapSort(a, b);
        return;
      }
      // The previous split was lopsided, so some elements are moved before the next pivot is
      // chosen, and one unit of the limit is spent.
      if (!was_balanced) {
        BreakPatterns(a, b);
        --limit;
      }
      auto [pivot, hint] = ChoosePivot(a, b);
      if (hint == Hint::kDecreasing) {
        ReverseRange(a, b);
        // The pivot's element moved with the reversal: with a = 0 and b = 40, index 20 becomes 39
        // - 20 = 19.
        pivot = (b - 1) - (pivot - a);
        hint = Hint::kIncreasing;
      }
      if (was_balanced && was_partitioned && hint == Hint::kIncreasing && PartialInsertionSort(a, b)) return;
      // The element at a - 1 comes from an earlier split and is not greater than anything in [a,
      // b). If it is not less than the pivot either, the pivot equals the smallest value here, and
      // all its equals can be set aside at once.
      if (a > 0 && !less_(a - 1, pivot)) {
        a = PartitionEqual(a, b, pivot);
        continue;
      }
      auto [mid, already] = Partition(a, b, pivot);
      was_partitioned = already;
      size_t left = mid - a, right = b - mid;
      // For a length of 40 the threshold is 5, so a shorter side of 4 counts as unbalanced.
      size_t threshold = length / 8;
      if (left < right) {
        was_balanced = left >= threshold;
        PdqSort(a, mid, limit);
        a = mid + 1;
      } else {
        was_balanced = right >= threshold;
        PdqSort(mid + 1, b, limit);
        b = mid;
      }
    }
  }

  // Indexes are signed here: j can step below a.
  std::pair<size_t, bool> Partition(size_t a, size_t b, size_t pivot) {
    // The pivot waits at a, out of the way of both scans, which compare against it there.
    swap_(a, pivot);
    ptrdiff_t i = static_cast<ptrdiff_t>(a) + 1, j = static_cast<ptrdiff_t>(b) - 1;
    auto less = [&](ptrdiff_t x, size_t y) { return less_(static_cast<size_t>(x), y); };
    auto not_less = [&](ptrdiff_t x, size_t y) { return !less_(static_cast<size_t>(x), y); };
    while (i <= j && less(i, a)) ++i;
    while (i <= j && not_less(j, a)) --j;
    if (i > j) {
      swap_(static_cast<size_t>(j), a);
      return {static_cast<size_t>(j), true};
    }
    swap_(static_cast<size_t>(i), static_cast<size_t>(j));
    ++i;
    --j;
    while (true) {
      while (i <= j && less(i, a)) ++i;
      while (i <= j && not_less(j, a)) --j;
      if (i > j) break;
      swap_(static_cast<size_t>(i), static_cast<size_t>(j));
      ++i;
      --j;
    }
    // j has stopped on the last element less than the pivot, or on a itself, so this swap puts the
    // pivot in its final place.
    swap_(static_cast<size_t>(j), a);
    return {static_cast<size_t>(j), false};
  }

  // Needs a range with nothing less than the pivot. Gathers the pivot's equals at the front and
  // returns the index after them, at least a + 1, so the caller's loop advances.
  size_t PartitionEqual(size_t a, size_t b, size_t pivot) {
    swap_(a, pivot);
    ptrdiff_t i = static_cast<ptrdiff_t>(a) + 1, j = static_cast<ptrdiff_t>(b) - 1;
    while (true) {
      while (i <= j && !less_(a, static_cast<size_t>(i))) ++i;
      while (i <= j && less_(a, static_cast<size_t>(j))) --j;
      if (i > j) break;
      swap_(static_cast<size_t>(i), static_cast<size_t>(j));
      ++i;
      --j;
    }
    return static_cast<size_t>(i);
  }

  // Repairs a nearly sorted range; true means it is sorted. False may come after some swaps, and
  // comes after the fifth repair without another look.
  bool PartialInsertionSort(size_t a, size_t b) {
    constexpr int kMaxSteps = 5;
    constexpr size_t kShortestShifting = 50;
    size_t i = a + 1;
    for (int step = 0; step < kMaxSteps; ++step) {
      while (i < b && !less_(i, i - 1)) ++i;
      if (i == b) return true;
      if (b - a < kShortestShifting) return false;
      swap_(i, i - 1);
      // As Go has it, the shift to the left may pass below a.
      if (i - a >= 2) {
        for (size_t j = i - 1; j >= 1; --j) {
          if (!less_(j, j - 1)) break;
          swap_(j, j - 1);
        }
      }
      if (b - i >= 2) {
        for (size_t j = i + 1; j < b; ++j) {
          if (!less_(j, j - 1)) break;
          swap_(j, j - 1);
        }
      }
    }
    return false;
  }

  void BreakPatterns(size_t a, size_t b) {
    size_t length = b - a;
    if (length < 8) return;
    uint64_t random = length;
    // The power of two above length is at most twice it, so one subtraction brings a draw into
    // range: for length 40, a draw of 63 out of 64 becomes 23.
    size_t modulus = size_t{1} << std::bit_width(length);
    // For length 40 this is a + 19, so the three swaps touch 19, 20 and 21, around the middle.
    size_t idx = a + (length / 4) * 2 - 1;
    for (size_t i = 0; i < 3; ++i) {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      size_t other = static_cast<size_t>(random) & (modulus - 1);
      if (other >= length) other -= length;
      swap_(idx + i, a + other);
    }
  }

  std::pair<size_t, Hint> ChoosePivot(size_t a, size_t b) {
    constexpr size_t kShortestNinther = 50;
    // Four medians of at most three exchanges each. Only ranges of 50 or more run all four, so a
    // shorter one never reports kDecreasing.
    constexpr int kMaxSwaps = 4 * 3;
    size_t l = b - a;
    int swaps = 0;
    size_t i = a + l / 4 * 1, j = a + l / 4 * 2, k = a + l / 4 * 3;
    if (l >= 8) {
      if (l >= kShortestNinther) {
        i = Median(i - 1, i, i + 1, swaps);
        j = Median(j - 1, j, j + 1, swaps);
        k = Median(k - 1, k, k + 1, swaps);
      }
      j = Median(i, j, k, swaps);
    }
    if (swaps == 0) return {j, Hint::kIncreasing};
    if (swaps == kMaxSwaps) return {j, Hint::kDecreasing};
    return {j, Hint::kUnknown};
  }

  // Exchanges the local indexes, not the elements; the count of exchanges is what tells
  // ChoosePivot the direction.
  void Order2(size_t& a, size_t& b, int& swaps) {
    if (less_(b, a)) {
      ++swaps;
      std::swap(a, b);
    }
  }

  size_t Median(size_t a, size_t b, size_t c, int& swaps) {
    Order2(a, b, swaps);
    Order2(b, c, swaps);
    Order2(a, b, swaps);
    return b;
  }

  void ReverseRange(size_t a, size_t b) {
    for (size_t i = a, j = b - 1; i < j; ++i, --j) swap_(i, j);
  }

  Less& less_;
  Swap& swap_;
};

}  // namespace internal

// Sorts the n elements that less(i, j) and swap(i, j) reach by index, in
// the order Go's sort.Sort leaves them.
template <typename Less, typename Swap>
void GoSort(size_t n, Less less, Swap swap) {
  internal::GoSorter<Less, Swap>(less, swap).Sort(n);
}

}  // namespace cv
