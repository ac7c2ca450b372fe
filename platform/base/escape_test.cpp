/*
 * Checks EscapeUnprintable against a table of inputs and exact outputs.
 */
#include "platform/base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace cv {
namespace {

TEST(EscapeUnprintable, EscapesWhatGoQuoteEscapesAndNothingElse) {
  // Literals such as "\x9b" "2J" are split because a hex escape would take the 2 as another digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"User refused \"x\" \\ ü 日本", "User refused \"x\" \\ ü 日本"},
      {"\x1b]0;PWNED\x07\x1b[2J", "\\x1b]0;PWNED\\a\\x1b[2J"},
      {"a\r\nb\tc\x7f", "a\\r\\nb\\tc\\x7f"},
      {"C1 \xc2\x9b" "2J, raw \x9b" "2J, bidi \xe2\x80\xae", "C1 \\u009b2J, raw \\x9b2J, bidi \\u202e"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeUnprintable(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace cv
