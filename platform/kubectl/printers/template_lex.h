#pragma once
// The go-template lexer: text and actions as a stream of items.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cv::kubectl::gotemplate {

enum class It {
  kError, kBool, kChar, kCharConstant, kAssign, kDeclare, kEOF, kField, kIdentifier, kLeftDelim,
  kLeftParen, kNumber, kPipe, kRawString, kRightDelim, kRightParen, kSpace, kString, kText, kVariable,
  // keywords
  kBlock, kBreak, kContinue, kDot, kDefine, kElse, kEnd, kIf, kNil, kRange, kTemplate, kWith,
};

struct Item {
  It type;
  size_t pos;
  std::string val;
  int line;
};

// The items of `text`, ending in kEOF or at the first kError.
std::vector<Item> Lex(std::string_view text);

}  // namespace cv::kubectl::gotemplate
