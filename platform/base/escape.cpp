/*
 * Copies text rune by rune, swapping each unprintable or invalid one for its GoQuote escape.
 */
#include "platform/base/escape.h"

#include "platform/base/text.h"

namespace cv {

std::string EscapeUnprintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = DecodeRune(text, i);
    std::string_view rune = text.substr(i, static_cast<size_t>(n));
    i += static_cast<size_t>(n);
    if (r >= 0 && GoIsPrint(r)) {
      out.append(rune);
      continue;
    }
    std::string q = GoQuote(rune);
    // Drops the quotes: for BEL, q is four characters and the middle two, \a, are kept.
    out.append(q, 1, q.size() - 2);
  }
  return out;
}

}  // namespace cv
