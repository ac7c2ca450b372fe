// Letter classes and title case of every rune, from the generated tables.
#include <algorithm>
#include <cstdint>

#include "platform/base/text.h"
#include "platform/base/text_tables.h"

namespace cv {

namespace {

// The run that holds r, if any.
const unicode::LetterRun* FindRun(int32_t r) {
  // The callers answer runes below 0x80 themselves, so r is not negative here and the cast keeps
  // its value.
  auto runs = unicode::kLetterRuns;
  auto u = static_cast<uint32_t>(r);
  auto it = std::upper_bound(runs.begin(), runs.end(), u,
                             [](uint32_t v, const unicode::LetterRun& run) { return v < run.lo; });
  if (it == runs.begin()) return nullptr;
  --it;
  // The run starts at or below u, so the subtraction cannot wrap; `span` is inclusive, and a rune
  // in a gap after the run gives null.
  return u - it->lo <= it->span ? &*it : nullptr;
}

}  // namespace

LetterClass LetterClassOf(int32_t r) {
  if (r < 0x80) {
    if (r >= 'A' && r <= 'Z') return LetterClass::kUpper;
    if (r >= 'a' && r <= 'z') return LetterClass::kLower;
    return LetterClass::kNone;
  }
  const unicode::LetterRun* run = FindRun(r);
  if (run == nullptr) return LetterClass::kNone;
  switch (run->kind) {
    case unicode::kUpper: return LetterClass::kUpper;
    case unicode::kLower: return LetterClass::kLower;
    case unicode::kOther: return LetterClass::kOther;
    // With lo 0x100, 0x100 is upper case and 0x101 lower case.
    case unicode::kPair: return (r - static_cast<int32_t>(run->lo)) % 2 == 0 ? LetterClass::kUpper : LetterClass::kLower;
    default: return LetterClass::kNone;
  }
}

int32_t ToTitle(int32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - ('a' - 'A') : r;
  const unicode::LetterRun* run = FindRun(r);
  if (run == nullptr) return r;
  // Clearing the lowest bit of the offset leads both letters of a pair to the upper-case one:
  // 0x101 has offset 1, which becomes 0, so 0x100.
  if (run->kind == unicode::kPair) return static_cast<int32_t>(run->lo) + ((r - static_cast<int32_t>(run->lo)) & ~1);
  // `delta` is an index into the table of differences, not the difference itself.
  return r + unicode::kTitleDeltas[run->delta];
}

}  // namespace cv
