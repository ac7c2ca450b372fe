#pragma once
// Unicode property tables behind GoIsPrint, LetterClassOf and ToTitle:
// text_tables.cpp, written by scripts/gen_unicode_tables.py from the Unicode
// Character Database at the version Go's unicode package uses.

#include <cstdint>
#include <span>

namespace cv::unicode {

// The printable runes of Go's strconv.IsPrint (letters, marks, numbers,
// punctuation, symbols and U+0020) as sorted, disjoint, closed ranges: those
// below U+10000 and those from it.
struct Range16 {
  uint16_t lo, hi;
};
struct Range32 {
  uint32_t lo, hi;
};
extern const std::span<const Range16> kPrint16;
extern const std::span<const Range32> kPrint32;

// Runes lo..lo+span, sorted and disjoint, of one letter class whose simple
// title case is the rune plus kTitleDeltas[delta]; kPair: an upper-case letter
// at each even offset from lo and its lower-case one after it, both with the
// upper-case one as title case. Runes in no run are no letter and their own
// title case.
enum RunKind : uint8_t { kNoLetter, kUpper, kLower, kOther, kPair };
struct LetterRun {
  uint32_t lo : 21;
  uint32_t kind : 3;
  uint32_t delta : 8;
  uint16_t span;
};
extern const std::span<const LetterRun> kLetterRuns;
extern const std::span<const int32_t> kTitleDeltas;

}  // namespace cv::unicode
