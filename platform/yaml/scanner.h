#pragma once
// The YAML 1.1 scanner and parser behind Load: text to tokens to events, with
// the line breaks, indentation rules, escapes and error texts of Go's YAML
// library. Internal to cv_yaml.
//
// Where that library (and so this reader) departs from libyaml 0.2.5 on
// purpose, as kubectl reads YAML (rows in yaml_test.cpp):
//   - "\/" is no escape ("found unknown escape character"); "\'" is one.
//   - "x:" before a flow indicator ("[x:]", "{x:}", "[x:, y]") is the plain
//     scalar "x:", not a key.
//   - In the flow context '?' ends a plain scalar: "[a?b]" is refused.
//   - A tag takes flow indicators: "[!a,b]" is refused.
//   - A byte order mark is skipped only at the start of the stream; at
//     column 0 of a later line it is content ("\uFEFFj: 2").
//   - "%YAML 1.2" is refused ("found incompatible YAML document").
//   - A document may follow "..." without "---".
//   - An empty flow collection cannot be an implicit key ("{}: v" is refused
//     with "did not find expected key").
//   - The text is checked in windows of 512 bytes as the scanner asks for
//     it, so a syntax error before a faulty window wins.
//   - A possible simple key is checked for its line and length only where
//     it is needed: before the token it would precede is handed out, at
//     the ':' of its level, and where it is removed. A required key that
//     has run past its line is told at the position reached then, after
//     the token that follows it is read ("-\n[x,\ny\n": line 4, after the
//     plain scalar "y" and its line break), not where that token starts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cv::yaml::internal {

// A position: characters from the start, 0-based line and column.
struct Mark {
  size_t index = 0;
  int line = 0;
  int column = 0;
};

enum class ScalarStyle : uint8_t { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

enum class TokenType : uint8_t {
  kStreamStart,
  kStreamEnd,
  kVersionDirective,
  kTagDirective,
  kDocumentStart,
  kDocumentEnd,
  kBlockSequenceStart,
  kBlockMappingStart,
  kBlockEnd,
  kFlowSequenceStart,
  kFlowSequenceEnd,
  kFlowMappingStart,
  kFlowMappingEnd,
  kBlockEntry,
  kFlowEntry,
  kKey,
  kValue,
  kAlias,
  kAnchor,
  kTag,
  kScalar,
};

struct Token {
  TokenType type = TokenType::kStreamStart;
  Mark start;
  Mark end;
  // Scalar text, anchor or alias name, tag or directive handle.
  std::string value;
  // Tag suffix, or a tag directive's prefix.
  std::string suffix;
  ScalarStyle style = ScalarStyle::kPlain;
  int major = 0;
  int minor = 0;
};

// What went wrong, as the library records it: the problem and where it was
// found, and the construct being read.
struct SyntaxError {
  enum class Kind : uint8_t { kNone, kReader, kScanner, kParser };
  Kind kind = Kind::kNone;
  std::string problem;
  Mark problem_mark;
  Mark context_mark;
  // "yaml: [line N: ]problem", with that library's line numbering.
  std::string Message() const;
};

// Raw input as the scanner reads it: UTF-16 (after its byte order mark) as
// UTF-8, a UTF-8 byte order mark dropped (kubectl's file reader drops it
// before Go's reader starts). The scanner checks the text itself, as it goes.
std::string PrepareInput(std::string_view raw);

class Scanner {
 public:
  // `text` comes from PrepareInput; `max_depth` bounds the flow level and the
  // indentation levels, each.
  Scanner(std::string text, size_t max_depth);

  // The next token, or nullptr on an error (then see error()); its strings
  // may be moved from before Skip.
  Token* Peek();
  // Drops the token Peek returned.
  void Skip();
  const SyntaxError& error() const { return error_; }

 private:
  struct SimpleKey {
    bool possible = false;
    bool required = false;
    size_t token_number = 0;
    Mark mark;
  };

  // Character classes at byte offset `at` from the current position.
  char At(size_t at = 0) const {
    size_t p = pos_ + at;
    if (p >= decoded_) [[unlikely]] return Beyond(p);
    return buf_[p];
  }
  // The text is checked a window at a time (Go's reader): the characters up
  // to `p`, or NUL past the text or a fault of it.
  char Beyond(size_t p) const;
  bool DecodeWindow() const;
  // At least `chars` characters from the current one checked, as Go's
  // scanner asks its reader for them.
  bool Need(size_t chars) const;
  // A fault of the text met: it is the scanner's error.
  bool ReaderFailed();
  bool IsZ(size_t at = 0) const { return At(at) == '\0'; }
  bool IsBlank(size_t at = 0) const { return At(at) == ' ' || At(at) == '\t'; }
  bool IsBreak(size_t at = 0) const;
  bool IsBreakZ(size_t at = 0) const { return IsBreak(at) || IsZ(at); }
  bool IsBlankZ(size_t at = 0) const { return IsBlank(at) || IsBreakZ(at); }
  bool IsAlpha(size_t at = 0) const;
  bool IsDigit(size_t at = 0) const { return At(at) >= '0' && At(at) <= '9'; }
  bool IsHex(size_t at = 0) const;
  int AsHex(size_t at = 0) const;
  bool IsDocumentIndicator() const;

  void SkipChar();
  void SkipLine();
  void ReadChar(std::string& s);
  template <class Special>
  void CopyRun(std::string& s, Special special);
  void ReadLine(std::string& s);

  bool Fail(const Mark& context_mark, std::string problem);
  bool DepthError();

  bool FetchMoreTokens();
  bool FetchNextToken();
  // Whether `key` is still possible: one that ran past its line or 1024
  // characters is not, and fails the scanner when it is required (then
  // `ok` is false).
  bool KeyIsValid(SimpleKey& key, bool& ok);
  bool SaveSimpleKey();
  bool RemoveSimpleKey();
  bool IncreaseFlowLevel();
  void DecreaseFlowLevel();
  bool RollIndent(int column, long number, TokenType type, const Mark& mark);
  void UnrollIndent(int column);
  void Insert(long at, Token token);
  Token Simple(TokenType type, const Mark& start, const Mark& end) const;
  // Skips an indicator of `length` characters and queues its token.
  bool Indicator(TokenType type, int length = 1);

  void FetchStreamStart();
  bool FetchStreamEnd();
  bool FetchDirective();
  bool FetchDocumentIndicator(TokenType type);
  bool FetchFlowCollectionStart(TokenType type);
  bool FetchFlowCollectionEnd(TokenType type);
  bool FetchFlowEntry();
  bool FetchBlockEntry();
  bool FetchKey();
  bool FetchValue();
  template <class Scan>
  bool FetchKeyable(Scan scan);
  bool FetchBlockScalar(bool literal);

  void ScanToNextToken();
  bool ScanDirective(Token& token);
  bool ScanDirectiveName(const Mark& start, std::string& name);
  bool ScanVersionDirectiveNumber(const Mark& start, int& number);
  bool ScanTagHandle(bool directive, const Mark& start, std::string& handle);
  bool ScanTagUri(std::string_view head, const Mark& start, std::string& uri);
  bool ScanUriEscapes(const Mark& start, std::string& s);
  bool ScanAnchor(TokenType type, Token& token);
  bool ScanTag(Token& token);
  bool ScanBlockScalar(bool literal, Token& token);
  bool ScanBlockScalarBreaks(int& indent, std::string& breaks, const Mark& start, Mark& end);
  // The white space between the words of a quoted or plain scalar: blanks
  // before a line break, and the line breaks, which fold.
  struct Gap {
    std::string whitespaces, leading_break, trailing_breaks;
    bool leading_blanks = false;
    // Appends what the gap stands for to `s` and empties it.
    void FoldInto(std::string& s);
  };
  // Reads a gap; a tab before `tab_column` on a later line is refused.
  bool ScanGap(Gap& gap, int tab_column, const Mark& start);
  bool ScanFlowScalar(bool single, Token& token);
  bool ScanPlainScalar(Token& token);

  std::string buf_;  // the text and a few NUL bytes after it
  size_t text_size_;
  // The text checked so far (bytes, characters), and read into Go's raw
  // buffer.
  mutable size_t decoded_ = 0, decoded_chars_ = 0, read_end_ = 0;
  mutable bool window_started_ = false, eof_ = false;
  mutable SyntaxError reader_error_;
  size_t pos_ = 0;
  Mark mark_;
  SyntaxError error_;

  bool stream_start_produced_ = false;
  bool stream_end_produced_ = false;
  std::deque<Token> tokens_;
  size_t tokens_parsed_ = 0;
  bool token_available_ = false;

  int indent_ = -1;
  std::vector<int> indents_;
  bool simple_key_allowed_ = false;
  std::vector<SimpleKey> simple_keys_;
  // The level of the key each token number waits for (the token that key
  // would go before), as Go's reader keeps it.
  std::unordered_map<size_t, size_t> keys_by_token_;
  int flow_level_ = 0;
  size_t max_depth_;
};

}  // namespace cv::yaml::internal
