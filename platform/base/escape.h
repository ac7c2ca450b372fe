#pragma once
// Outside text written into a message without quotes around it.

#include <string>
#include <string_view>

namespace cv {

// `text` with every rune that GoQuote would not write as itself (controls,
// C1 controls, invalid UTF-8 ...) written as GoQuote escapes it ("\x1b",
// "\a", "\u009b", "\xff"); all else, quotes and backslashes too, as it is.
// For text of a server or a file inside a message of the program's own
// wording, so that none of its bytes can drive the terminal.
std::string EscapeUnprintable(std::string_view text);

}  // namespace cv
