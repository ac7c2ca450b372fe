/*
 * Turns YAML text into tokens on demand. A caller takes tokens with Peek and Skip; Peek runs
 * FetchNextToken, which picks a Fetch method by the next character, and that one calls a Scan
 * method to read the text. The fetchers share the token queue, the indentation stack and one
 * possible simple key per flow level, because only a later ':' shows that an earlier token was a
 * key. The text is checked as UTF-8 window by window while it is scanned, and a fault found there
 * takes the place of a scanner error. Once an error is set, Peek gives no more tokens.
 */
#include "platform/yaml/scanner.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/base/text.h"

namespace cv::yaml::internal {
namespace {

// The length of the UTF-8 sequence that byte `b` starts (the text is valid).
size_t Width(char c) {
  // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass as
  // one-byte characters.
  auto b = static_cast<unsigned char>(c);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  // A continuation byte also ends up here, so callers must stand at the start of a character.
  return 4;
}

// YAML's printable set: tab, line feed, carriage return, the visible ASCII
// range, NEL, and the rest of Unicode but surrogates, U+FFFE and U+FFFF.
bool Printable(int32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0x7E) || r == 0x85 ||
         (r >= 0xA0 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

std::string SyntaxError::Message() const {
  int line = 0;
  if (problem_mark.line != 0) {
    line = problem_mark.line;
    // The scanner's marks count lines from 0, the parser's are taken as they are.
    if (kind == Kind::kScanner) ++line;
  } else if (context_mark.line != 0) {
    line = context_mark.line;
  }
  std::string msg = problem.empty() ? "unknown problem parsing YAML content" : problem;
  if (line != 0) return fmt::format("yaml: line {}: {}", line, msg);
  return "yaml: " + msg;
}

// Text with a UTF-16 byte order mark is handed to DecodeText with the mark still on it; a UTF-8
// mark is cut off here. Nothing is validated at this point, as DecodeWindow does that during the
// scan.
std::string PrepareInput(std::string_view raw) {
  if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) return DecodeText(raw);
  if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
  return std::string(raw);
}

// text_size_ is read from buf_ after the move and before the padding, so buf_ has to be declared
// before text_size_ in the class.
Scanner::Scanner(std::string text, size_t max_depth)
    : buf_(std::move(text)), text_size_(buf_.size()), max_depth_(max_depth) {
  // Lookahead may run a few bytes past the text. The padding makes those reads yield NUL, which
  // ends scanning loops without a bounds check in each.
  buf_.append(8, '\0');
}

// Go's reader fills a buffer of 512 bytes at a time (what is left of an
// incomplete character and the next bytes), and checks all it holds as
// UTF-8 and YAML's printable set whenever the scanner wants characters not
// checked yet: a fault of the text is met there, after whatever the
// scanner met before it.
bool Scanner::DecodeWindow() const {
  constexpr size_t kRawBuffer = 512;
  if (!window_started_) {
    window_started_ = true;
    read_end_ = std::min(text_size_, kRawBuffer);
  } else if (read_end_ >= text_size_) {
    // All bytes are already in the window, so a character still cut short at its end can no longer
    // be completed and the loop below reports it.
    eof_ = true;
  } else {
    // The new window starts at the first unchecked byte. If a three-byte character starts at byte
    // 511, the first window stops before it and the next one covers bytes 511 to 1022.
    read_end_ = std::min(text_size_, decoded_ + kRawBuffer);
  }
  auto fail = [this](const char* problem) {
    reader_error_.kind = SyntaxError::Kind::kReader;
    reader_error_.problem = problem;
    return false;
  };
  while (decoded_ < read_end_) {
    auto octet = static_cast<unsigned char>(buf_[decoded_]);
    // Width 0 marks a byte that cannot start a character: a continuation byte (0x80 to 0xBF) or
    // 0xF8 and above.
    size_t width = octet < 0x80 ? 1 : (octet & 0xE0) == 0xC0 ? 2 : (octet & 0xF0) == 0xE0 ? 3 : (octet & 0xF8) == 0xF0 ? 4 : 0;
    if (width == 0) return fail("invalid leading UTF-8 octet");
    if (width > read_end_ - decoded_) {
      if (eof_) return fail("incomplete UTF-8 octet sequence");
      break;
    }
    int32_t value = width == 1 ? octet : width == 2 ? (octet & 0x1F) : width == 3 ? (octet & 0x0F) : (octet & 0x07);
    for (size_t k = 1; k < width; ++k) {
      auto trailing = static_cast<unsigned char>(buf_[decoded_ + k]);
      if ((trailing & 0xC0) != 0x80) return fail("invalid trailing UTF-8 octet");
      value = (value << 6) + (trailing & 0x3F);
    }
    // Refuses a character written in more bytes than it needs: C1 81 decodes to 65, which is below
    // 0x80 and so must take one byte.
    if ((width == 2 && value < 0x80) || (width == 3 && value < 0x800) || (width == 4 && value < 0x10000)) {
      return fail("invalid length of a UTF-8 sequence");
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return fail("invalid Unicode character");
    if (!Printable(value)) return fail("control characters are not allowed");
    decoded_ += width;
    // Counted in characters, not bytes, because Need compares it with mark_.index.
    ++decoded_chars_;
  }
  return true;
}

// Makes sure that `chars` characters from the current one are checked, or that the text ends
// sooner, which is also a success. Callers may ignore a false result: the fault stays in
// reader_error_, and FetchMoreTokens looks at it after each fetch.
bool Scanner::Need(size_t chars) const {
  while (decoded_chars_ < mark_.index + chars && decoded_ < text_size_) {
    if (!DecodeWindow()) return false;
  }
  return true;
}

// Reads byte `p`, decoding further windows first if it is not checked yet. After a reader fault,
// unchecked bytes read as NUL, so the scan sees an end of text and stops soon after; bytes past
// the text come from the padding.
char Scanner::Beyond(size_t p) const {
  while (p >= decoded_ && decoded_ < text_size_ && reader_error_.kind == SyntaxError::Kind::kNone) {
    if (!DecodeWindow()) break;
  }
  return p < decoded_ || p >= text_size_ ? buf_[p] : '\0';
}

// Knows CR, LF, NEL (C2 85), LS (E2 80 A8) and PS (E2 80 A9). For CR LF it answers at the CR, and
// SkipLine and ReadLine then take both bytes.
bool Scanner::IsBreak(size_t at) const {
  char c = At(at);
  if (c == '\r' || c == '\n') return true;
  if (c == '\xC2') return At(at + 1) == '\x85';
  if (c == '\xE2') return At(at + 1) == '\x80' && (At(at + 2) == '\xA8' || At(at + 2) == '\xA9');
  return false;
}

// Takes digits, '_' and '-' besides letters, as anchors, directive names and tag handles are read
// with it.
bool Scanner::IsAlpha(size_t at) const {
  char c = At(at);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

bool Scanner::IsHex(size_t at) const {
  char c = At(at);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Only meaningful where IsHex holds; other characters give a meaningless number.
int Scanner::AsHex(size_t at) const {
  char c = At(at);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - '0';
}

// The three characters count only at column 0 with a blank, a break or the end after them: "--- a"
// is an indicator, "---a" is not.
bool Scanner::IsDocumentIndicator() const {
  return mark_.column == 0 &&
         ((At(0) == '-' && At(1) == '-' && At(2) == '-') || (At(0) == '.' && At(1) == '.' && At(2) == '.')) &&
         IsBlankZ(3);
}

// Index and column count characters while pos_ counts bytes. It must not be used on a line break,
// since it would leave the line number as it was; SkipLine is for those.
void Scanner::SkipChar() {
  ++mark_.index;
  ++mark_.column;
  pos_ += Width(At());
}

// CR LF is two characters for the index but one line. Away from a break nothing moves.
void Scanner::SkipLine() {
  if (At() == '\r' && At(1) == '\n') {
    mark_.index += 2;
    mark_.column = 0;
    ++mark_.line;
    pos_ += 2;
  } else if (IsBreak()) {
    ++mark_.index;
    mark_.column = 0;
    ++mark_.line;
    pos_ += Width(At());
  }
}

void Scanner::ReadChar(std::string& s) {
  size_t w = Width(At());
  s.append(buf_, pos_, w);
  pos_ += w;
  ++mark_.index;
  ++mark_.column;
}

// Copies the character at the current position and the run of visible ASCII
// characters after it that `special` does not pick.
template <class Special>
void Scanner::CopyRun(std::string& s, Special special) {
  // A multi-byte character is copied alone, so that index and column grow by one and not by its
  // bytes. Callers loop until their text ends.
  if (static_cast<unsigned char>(At()) >= 0x80) {
    ReadChar(s);
    return;
  }
  // The first character is taken without asking `special`, so the caller must already know it
  // belongs to the text; it also means that each call makes progress. "a b" in a block scalar
  // takes two calls, "a" and then " b".
  size_t n = 1;
  while (true) {
    auto c = static_cast<unsigned char>(At(n));
    if (c <= 0x20 || c >= 0x7F || special(static_cast<char>(c))) break;
    ++n;
  }
  s.append(buf_, pos_, n);
  pos_ += n;
  mark_.index += n;
  mark_.column += static_cast<int>(n);
}

// A line break as scalar content: CR LF, CR, LF and NEL read as LF; LS and PS
// are kept.
void Scanner::ReadLine(std::string& s) {
  if (At() == '\r' && At(1) == '\n') {
    s.push_back('\n');
    pos_ += 2;
    // Counts one character of the pair; the shared step at the end counts the other.
    ++mark_.index;
  } else if (At() == '\r' || At() == '\n') {
    s.push_back('\n');
    pos_ += 1;
  } else if (At() == '\xC2' && At(1) == '\x85') {
    s.push_back('\n');
    pos_ += 2;
  } else if (At() == '\xE2' && At(1) == '\x80' && (At(2) == '\xA8' || At(2) == '\xA9')) {
    s.append(buf_, pos_, 3);
    pos_ += 3;
  } else {
    // Away from a break, `s` and the mark stay unchanged. ScanBlockScalar depends on this when its
    // last line ends with the text and not with a break.
    return;
  }
  ++mark_.index;
  mark_.column = 0;
  ++mark_.line;
}

// Records the error at the current mark and returns false, so callers can return its result
// directly. Call it before moving on, or the reported position shifts.
bool Scanner::Fail(const Mark& context_mark, std::string problem) {
  // After a reader fault the scanner sees NULs in place of text, so its own complaint would be
  // misleading; the reader's error is kept.
  if (ReaderFailed()) return false;
  error_.kind = SyntaxError::Kind::kScanner;
  error_.context_mark = context_mark;
  error_.problem = std::move(problem);
  error_.problem_mark = mark_;
  return false;
}

// Relies on simple_keys_ not being empty, which holds once FetchStreamStart has pushed the first
// entry.
bool Scanner::DepthError() {
  return Fail(simple_keys_.back().mark, fmt::format("exceeded max depth of {}", max_depth_));
}

// Returns null after an error and also once the stream end token has been taken. The pointer leads
// into the queue, so it must not be used after Skip.
Token* Scanner::Peek() {
  if (error_.kind != SyntaxError::Kind::kNone) return nullptr;
  if (!token_available_ && !FetchMoreTokens()) return nullptr;
  if (tokens_.empty()) return nullptr;
  return &tokens_.front();
}

// Clearing token_available_ makes the next Peek test the new front token for a waiting key.
// Counting in tokens_parsed_ keeps token numbers, which are this count plus the place in the
// queue, correct.
void Scanner::Skip() {
  if (tokens_.empty()) return;
  token_available_ = false;
  ++tokens_parsed_;
  tokens_.pop_front();
}

Token Scanner::Simple(TokenType type, const Mark& start, const Mark& end) const {
  Token t;
  t.type = type;
  t.start = start;
  t.end = end;
  return t;
}

// `at` is a place in the queue, not a token number: callers subtract tokens_parsed_ first. A
// negative value appends.
void Scanner::Insert(long at, Token token) {
  if (at < 0) {
    tokens_.push_back(std::move(token));
  } else {
    tokens_.insert(tokens_.begin() + at, std::move(token));
  }
}

// Fetches until the front token is certain. A token that may be a key is held back, because a
// later ':' would put a key token, and perhaps a mapping start, in front of it.
bool Scanner::FetchMoreTokens() {
  while (true) {
    if (!tokens_.empty()) {
      // The next token goes out unless a key may still go before it.
      auto at = keys_by_token_.find(tokens_parsed_);
      if (at == keys_by_token_.end()) break;
      bool ok = true;
      // Tells apart three cases: a key still possible means fetching more, an expired one lets the
      // token out, and an expired key that was required is an error.
      bool valid = KeyIsValid(simple_keys_[at->second], ok);
      if (!ok) return false;
      if (!valid) break;
    }
    if (stream_end_produced_) break;
    // A fetch can succeed on text cut short by a reader fault, since unchecked bytes look like the
    // end, so the reader is asked even after success.
    if (!FetchNextToken() || ReaderFailed()) return false;
  }
  token_available_ = true;
  return true;
}

// A token that may start a simple key: an anchor, an alias, a tag, a quoted
// or a plain scalar.
template <class Scan>
bool Scanner::FetchKeyable(Scan scan) {
  // The key must be saved before the scan, while mark_ and the queue length still describe the
  // start of this token.
  if (!SaveSimpleKey()) return false;
  // Cleared before the scan because ScanPlainScalar may set it again when it runs over a line
  // break. For "&a k: v" the anchor saves the key, and "k" then leaves it alone, so the key token
  // goes before the anchor.
  simple_key_allowed_ = false;
  Token t;
  if (!scan(t)) return false;
  Insert(-1, std::move(t));
  return true;
}

// Besides testing, it copies the reader's fault into error_, replacing an error already there.
bool Scanner::ReaderFailed() {
  if (reader_error_.kind == SyntaxError::Kind::kNone) return false;
  error_ = reader_error_;
  return true;
}

bool Scanner::FetchNextToken() {
  Need(1);
  if (!stream_start_produced_) {
    FetchStreamStart();
    return true;
  }
  ScanToNextToken();
  // Blocks indented deeper than this column are closed before the token is chosen, so their end
  // tokens come ahead of it in the queue.
  UnrollIndent(mark_.column);
  // Four characters cover "---" or "..." and the one after it, which decides whether it is an
  // indicator.
  Need(4);

  if (IsZ()) return FetchStreamEnd();
  char c = At();
  // Away from column 0 a '%' is refused at the end of this method, as it is among kIndicators.
  if (mark_.column == 0 && c == '%') return FetchDirective();
  if (mark_.column == 0 && c == '-' && At(1) == '-' && At(2) == '-' && IsBlankZ(3)) {
    return FetchDocumentIndicator(TokenType::kDocumentStart);
  }
  if (mark_.column == 0 && c == '.' && At(1) == '.' && At(2) == '.' && IsBlankZ(3)) {
    return FetchDocumentIndicator(TokenType::kDocumentEnd);
  }
  switch (c) {
    case '[': return FetchFlowCollectionStart(TokenType::kFlowSequenceStart);
    case '{': return FetchFlowCollectionStart(TokenType::kFlowMappingStart);
    case ']': return FetchFlowCollectionEnd(TokenType::kFlowSequenceEnd);
    case '}': return FetchFlowCollectionEnd(TokenType::kFlowMappingEnd);
    case ',': return FetchFlowEntry();
    default: break;
  }
  if (c == '-' && IsBlankZ(1)) return FetchBlockEntry();
  if (c == '?' && (flow_level_ > 0 || IsBlankZ(1))) return FetchKey();
  // In the flow context no blank is needed after ':', so {"a":1} works. In {a:1} the plain scalar
  // swallows the ':' and this line is never reached for it.
  if (c == ':' && (flow_level_ > 0 || IsBlankZ(1))) return FetchValue();
  if (c == '*') return FetchKeyable([this](Token& t) { return ScanAnchor(TokenType::kAlias, t); });
  if (c == '&') return FetchKeyable([this](Token& t) { return ScanAnchor(TokenType::kAnchor, t); });
  if (c == '!') return FetchKeyable([this](Token& t) { return ScanTag(t); });
  if (c == '|' && flow_level_ == 0) return FetchBlockScalar(true);
  if (c == '>' && flow_level_ == 0) return FetchBlockScalar(false);
  if (c == '\'') return FetchKeyable([this](Token& t) { return ScanFlowScalar(true, t); });
  if (c == '"') return FetchKeyable([this](Token& t) { return ScanFlowScalar(false, t); });

  // A plain scalar starts with any non-blank character but the indicators;
  // '-' followed by a non-blank, and in the block context '?' and ':'
  // followed by a non-blank, start one too.
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (!(IsBlankZ() || kIndicators.find(c) != std::string_view::npos) || (c == '-' && !IsBlank(1)) ||
      (flow_level_ == 0 && (c == '?' || c == ':') && !IsBlankZ(1))) {
    return FetchKeyable([this](Token& t) { return ScanPlainScalar(t); });
  }
  // Reached by '@' and '`', by '|' and '>' in the flow context, and by a tab where a block line
  // could start a key, since ScanToNextToken does not skip that tab.
  return Fail(mark_, "found character that cannot start any token");
}

// `ok` is only written on failure, so callers set it to true first. A false result with `ok` still
// true just means that there is no usable key.
bool Scanner::KeyIsValid(SimpleKey& key, bool& ok) {
  if (!key.possible) return false;
  // A simple key is limited to one line and 1024 characters.
  if (key.mark.line < mark_.line || key.mark.index + 1024 < mark_.index) {
    if (key.required) ok = Fail(key.mark, "could not find expected ':'");
    key.possible = false;
    return false;
  }
  return true;
}

// Notes the next token as a possible key of this level. Where keys are not allowed, an earlier key
// stays untouched.
bool Scanner::SaveSimpleKey() {
  // In the block context a key is required where the column is the
  // indentation level.
  bool required = flow_level_ == 0 && indent_ == mark_.column;
  if (simple_key_allowed_) {
    SimpleKey k;
    k.possible = true;
    k.required = required;
    // The number the next appended token will get: with 3 tokens taken and 2 queued it is 5.
    k.token_number = tokens_parsed_ + tokens_.size();
    k.mark = mark_;
    // A level holds one key, so the former one goes first, and fails if it was required.
    if (!RemoveSimpleKey()) return false;
    simple_keys_.back() = k;
    keys_by_token_[k.token_number] = simple_keys_.size() - 1;
  }
  return true;
}

// Called when a token arrives that rules out the waiting key of this level; a required key turns
// that into an error.
bool Scanner::RemoveSimpleKey() {
  SimpleKey& k = simple_keys_.back();
  if (k.possible) {
    if (k.required) return Fail(k.mark, "could not find expected ':'");
    k.possible = false;
    keys_by_token_.erase(k.token_number);
  }
  return true;
}

bool Scanner::IncreaseFlowLevel() {
  SimpleKey k;
  k.mark = mark_;
  // The opening bracket is not queued yet, so this is the same number SaveSimpleKey has just given
  // to the key of the collection itself.
  k.token_number = tokens_parsed_ + tokens_.size();
  simple_keys_.push_back(k);
  ++flow_level_;
  return static_cast<size_t>(flow_level_) <= max_depth_ || DepthError();
}

// Go's reader forgets the key waiting on the token number of the level it
// leaves: for an empty flow collection that is the key the collection
// itself may start, which is then no longer waited for (so "{}: v" is
// refused as it refuses it).
void Scanner::DecreaseFlowLevel() {
  if (flow_level_ > 0) {
    --flow_level_;
    keys_by_token_.erase(simple_keys_.back().token_number);
    simple_keys_.pop_back();
  }
}

// Opens a block if `column` is deeper than the current one; at the same column the block is
// already open and no token is added. `number` is a token number to insert at, or -1 to append.
bool Scanner::RollIndent(int column, long number, TokenType type, const Mark& mark) {
  if (flow_level_ > 0) return true;
  if (indent_ < column) {
    indents_.push_back(indent_);
    indent_ = column;
    if (indents_.size() > max_depth_) return DepthError();
    if (number > -1) number -= static_cast<long>(tokens_parsed_);
    Insert(number, Simple(type, mark, mark));
  }
  return true;
}

// Adds one block end for each level left: with blocks at 0, 2 and 4, column 0 gives two. Column -1
// closes them all, since the stack's lowest level is -1.
void Scanner::UnrollIndent(int column) {
  if (flow_level_ > 0) return;
  while (indent_ > column) {
    Insert(-1, Simple(TokenType::kBlockEnd, mark_, mark_));
    indent_ = indents_.back();
    indents_.pop_back();
  }
}

bool Scanner::Indicator(TokenType type, int length) {
  Mark start = mark_;
  for (int i = 0; i < length; ++i) SkipChar();
  Insert(-1, Simple(type, start, mark_));
  return true;
}

void Scanner::FetchStreamStart() {
  // Below any column, so that a first token at column 0 already opens a block.
  indent_ = -1;
  // The entry of the block context, which stays at the bottom; the uses of simple_keys_.back()
  // need it.
  simple_keys_.push_back(SimpleKey{});
  simple_key_allowed_ = true;
  stream_start_produced_ = true;
  Insert(-1, Simple(TokenType::kStreamStart, mark_, mark_));
}

bool Scanner::FetchStreamEnd() {
  // The stream ends on a line of its own.
  if (mark_.column != 0) {
    mark_.column = 0;
    ++mark_.line;
  }
  UnrollIndent(-1);
  // A required key that has not met its ':' by the end of the text fails here.
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Insert(-1, Simple(TokenType::kStreamEnd, mark_, mark_));
  stream_end_produced_ = true;
  return true;
}

bool Scanner::FetchDirective() {
  UnrollIndent(-1);
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = false;
  Token t;
  if (!ScanDirective(t)) return false;
  Insert(-1, std::move(t));
  return true;
}

bool Scanner::FetchDocumentIndicator(TokenType type) {
  UnrollIndent(-1);
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = false;
  return Indicator(type, 3);
}

bool Scanner::FetchFlowCollectionStart(TokenType type) {
  // The key is saved first, as it belongs to the outer level: in "[a]: v" the whole sequence is
  // the key.
  if (!SaveSimpleKey() || !IncreaseFlowLevel()) return false;
  simple_key_allowed_ = true;
  return Indicator(type);
}

bool Scanner::FetchFlowCollectionEnd(TokenType type) {
  // The inner level's key has to go before DecreaseFlowLevel drops its entry.
  if (!RemoveSimpleKey()) return false;
  DecreaseFlowLevel();
  simple_key_allowed_ = false;
  return Indicator(type);
}

bool Scanner::FetchFlowEntry() {
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = true;
  return Indicator(TokenType::kFlowEntry);
}

bool Scanner::FetchBlockEntry() {
  if (flow_level_ == 0) {
    // Refuses "a: - b", as the ':' after a simple key allows no new key on the same line.
    if (!simple_key_allowed_) {
      return Fail(mark_, "block sequence entries are not allowed in this context");
    }
    // In "a:" followed by "- b" at the same column nothing is opened, so the entry token comes
    // without a sequence start.
    if (!RollIndent(mark_.column, -1, TokenType::kBlockSequenceStart, mark_)) return false;
  }
  // In the flow context the parser reports the '-'.
  if (!RemoveSimpleKey()) return false;
  simple_key_allowed_ = true;
  return Indicator(TokenType::kBlockEntry);
}

bool Scanner::FetchKey() {
  if (flow_level_ == 0) {
    if (!simple_key_allowed_) return Fail(mark_, "mapping keys are not allowed in this context");
    if (!RollIndent(mark_.column, -1, TokenType::kBlockMappingStart, mark_)) return false;
  }
  if (!RemoveSimpleKey()) return false;
  // In the block context the explicit key may itself be a mapping, as in "? a: b". In the flow
  // context no simple key is looked for right after '?'.
  simple_key_allowed_ = flow_level_ == 0;
  return Indicator(TokenType::kKey);
}

bool Scanner::FetchValue() {
  SimpleKey& k = simple_keys_.back();
  bool ok = true;
  bool valid = KeyIsValid(k, ok);
  if (!ok) return false;
  if (valid) {
    // For "a: 1" at the start, the stream start is token 0 and "a" is token 1. With one token
    // taken, the key token goes to place 0, and RollIndent then puts the mapping start at place 0
    // too, giving mapping start, key, scalar, value. The order of the two inserts matters.
    Insert(static_cast<long>(k.token_number - tokens_parsed_), Simple(TokenType::kKey, k.mark, k.mark));
    // The mapping's indentation is the column of the key, not that of the ':'.
    if (!RollIndent(k.mark.column, static_cast<long>(k.token_number), TokenType::kBlockMappingStart, k.mark)) {
      return false;
    }
    simple_keys_.back().possible = false;
    keys_by_token_.erase(simple_keys_.back().token_number);
    // Keeps "a: b: c" out: "b" is not saved as a key, so the second ':' ends in the error below.
    simple_key_allowed_ = false;
  } else {
    // The ':' of a complex key.
    if (flow_level_ == 0) {
      if (!simple_key_allowed_) return Fail(mark_, "mapping values are not allowed in this context");
      if (!RollIndent(mark_.column, -1, TokenType::kBlockMappingStart, mark_)) return false;
    }
    simple_key_allowed_ = flow_level_ == 0;
  }
  return Indicator(TokenType::kValue);
}

bool Scanner::FetchBlockScalar(bool literal) {
  if (!RemoveSimpleKey()) return false;
  // A block scalar ends at the start of a line, where a new key may begin.
  simple_key_allowed_ = true;
  Token t;
  if (!ScanBlockScalar(literal, t)) return false;
  Insert(-1, std::move(t));
  return true;
}

void Scanner::ScanToNextToken() {
  while (true) {
    Need(1);
    // Tabs are white space in the flow context, and in the block context
    // after a token on the same line.
    while (At() == ' ' || ((flow_level_ > 0 || !simple_key_allowed_) && At() == '\t')) {
      SkipChar();
      Need(1);
    }
    if (At() == '#') {
      while (!IsBreakZ()) {
        SkipChar();
        Need(1);
      }
    }
    if (!IsBreak()) break;
    // Two characters, so that CR LF is seen as one break.
    Need(2);
    SkipLine();
    // In the block context a new line may start a key. In the flow context only the indicators
    // decide that.
    if (flow_level_ == 0) simple_key_allowed_ = true;
  }
}

bool Scanner::ScanDirective(Token& token) {
  Mark start = mark_;
  SkipChar();
  std::string name;
  if (!ScanDirectiveName(start, name)) return false;
  if (name == "YAML") {
    while (IsBlank()) SkipChar();
    int major = 0, minor = 0;
    if (!ScanVersionDirectiveNumber(start, major)) return false;
    if (At() != '.') return Fail(start, "did not find expected digit or '.' character");
    SkipChar();
    if (!ScanVersionDirectiveNumber(start, minor)) return false;
    // The end mark is taken here, before trailing blanks and a comment are skipped.
    token = Simple(TokenType::kVersionDirective, start, mark_);
    token.major = major;
    token.minor = minor;
  } else if (name == "TAG") {
    while (IsBlank()) SkipChar();
    std::string handle, prefix;
    if (!ScanTagHandle(true, start, handle)) return false;
    if (!IsBlank()) return Fail(start, "did not find expected whitespace");
    while (IsBlank()) SkipChar();
    if (!ScanTagUri({}, start, prefix)) return false;
    if (!IsBlankZ()) return Fail(start, "did not find expected whitespace or line break");
    token = Simple(TokenType::kTagDirective, start, mark_);
    token.value = std::move(handle);
    token.suffix = std::move(prefix);
  } else {
    return Fail(start, "found unknown directive name");
  }
  while (IsBlank()) SkipChar();
  if (At() == '#') {
    while (!IsBreakZ()) SkipChar();
  }
  if (!IsBreakZ()) return Fail(start, "did not find expected comment or line break");
  if (IsBreak()) SkipLine();
  return true;
}

bool Scanner::ScanDirectiveName(const Mark& start, std::string& name) {
  while (IsAlpha()) ReadChar(name);
  if (name.empty()) return Fail(start, "could not find expected directive name");
  if (!IsBlankZ()) return Fail(start, "found unexpected non-alphabetical character");
  return true;
}

bool Scanner::ScanVersionDirectiveNumber(const Mark& start, int& number) {
  int value = 0;
  size_t length = 0;
  while (IsDigit()) {
    // Nine digits always fit an int (999999999 is below 2147483647), so the sum cannot overflow.
    if (++length > 9) return Fail(start, "found extremely long version number");
    value = value * 10 + (At() - '0');
    SkipChar();
  }
  if (length == 0) return Fail(start, "did not find expected version number");
  number = value;
  return true;
}

// Reads "!", "!!" or "!name!". For a tag such as "!foo" it returns "!foo", which ScanTag then
// treats as the start of the suffix.
bool Scanner::ScanTagHandle(bool directive, const Mark& start, std::string& handle) {
  if (At() != '!') return Fail(start, "did not find expected '!'");
  ReadChar(handle);
  while (IsAlpha()) ReadChar(handle);
  if (At() == '!') {
    ReadChar(handle);
  } else if (directive && handle != "!") {
    // Only a %TAG directive needs a whole handle; a tag goes on as a URI.
    return Fail(start, "did not find expected '!'");
  }
  return true;
}

bool Scanner::ScanTagUri(std::string_view head, const Mark& start, std::string& uri) {
  // A head counts as a tag even if nothing follows, which lets the lone "!" through. With an empty
  // head at least one URI character is required.
  bool has_tag = !head.empty();
  // The head's leading '!' is not part of the URI.
  if (head.size() > 1) uri.append(head.substr(1));
  static constexpr std::string_view kUriChars = ";/?:@&=+$,.!~*'()[]%";
  while (IsAlpha() || kUriChars.find(At()) != std::string_view::npos) {
    if (At() == '%') {
      if (!ScanUriEscapes(start, uri)) return false;
    } else {
      ReadChar(uri);
    }
    has_tag = true;
  }
  if (!has_tag) return Fail(start, "did not find expected tag URI");
  return true;
}

bool Scanner::ScanUriEscapes(const Mark& start, std::string& s) {
  // 1024 only means that the first octet has not been read; that octet then sets the real count.
  // "%C3%A9" gives 2, and the second octet must be a continuation byte.
  int width = 1024;
  while (width > 0) {
    if (!(At() == '%' && IsHex(1) && IsHex(2))) return Fail(start, "did not find URI escaped octet");
    auto octet = static_cast<unsigned char>((AsHex(1) << 4) + AsHex(2));
    if (width == 1024) {
      if ((octet & 0x80) == 0) {
        width = 1;
      } else if ((octet & 0xE0) == 0xC0) {
        width = 2;
      } else if ((octet & 0xF0) == 0xE0) {
        width = 3;
      } else if ((octet & 0xF8) == 0xF0) {
        width = 4;
      } else {
        return Fail(start, "found an incorrect leading UTF-8 octet");
      }
    } else if ((octet & 0xC0) != 0x80) {
      return Fail(start, "found an incorrect trailing UTF-8 octet");
    }
    s.push_back(static_cast<char>(octet));
    SkipChar();
    SkipChar();
    SkipChar();
    --width;
  }
  return true;
}

bool Scanner::ScanAnchor(TokenType type, Token& token) {
  Mark start = mark_;
  SkipChar();
  std::string name;
  while (IsAlpha()) ReadChar(name);
  char c = At();
  // The name must not be empty and has to be followed by a blank, a break, the end or one of these
  // characters, so "[*a, *b]" reads as two aliases while "*a.b" is an error.
  if (name.empty() ||
      !(IsBlankZ() || c == '?' || c == ':' || c == ',' || c == ']' || c == '}' || c == '%' || c == '@' || c == '`')) {
    return Fail(start, "did not find expected alphabetic or numeric character");
  }
  token = Simple(type, start, mark_);
  token.value = std::move(name);
  return true;
}

bool Scanner::ScanTag(Token& token) {
  Mark start = mark_;
  std::string handle, suffix;
  if (At(1) == '<') {
    // Verbatim: !<uri>, with an empty handle.
    SkipChar();
    SkipChar();
    if (!ScanTagUri({}, start, suffix)) return false;
    if (At() != '>') return Fail(start, "did not find the expected '>'");
    SkipChar();
  } else {
    // !suffix or !handle!suffix.
    if (!ScanTagHandle(false, start, handle)) return false;
    if (handle.size() > 1 && handle.front() == '!' && handle.back() == '!') {
      if (!ScanTagUri({}, start, suffix)) return false;
    } else {
      // "!!str" took the branch above, with handle "!!" and suffix "str". "!foo" comes here and
      // ends as handle "!" and suffix "foo".
      if (!ScanTagUri(handle, start, suffix)) return false;
      handle = "!";
      // The non-specific tag '!'.
      if (suffix.empty()) std::swap(handle, suffix);
    }
  }
  if (!IsBlankZ()) return Fail(start, "did not find expected whitespace or line break");
  token = Simple(TokenType::kTag, start, mark_);
  token.value = std::move(handle);
  token.suffix = std::move(suffix);
  return true;
}

bool Scanner::ScanBlockScalar(bool literal, Token& token) {
  Mark start = mark_;
  SkipChar();
  int chomping = 0;
  int increment = 0;
  // Chomping sign and indentation digit may come in either order: "|-2" and "|2-" mean the same.
  if (At() == '+' || At() == '-') {
    chomping = At() == '+' ? 1 : -1;
    SkipChar();
    if (IsDigit()) {
      if (At() == '0') return Fail(start, "found an indentation indicator equal to 0");
      increment = At() - '0';
      SkipChar();
    }
  } else if (IsDigit()) {
    if (At() == '0') return Fail(start, "found an indentation indicator equal to 0");
    increment = At() - '0';
    SkipChar();
    if (At() == '+' || At() == '-') {
      chomping = At() == '+' ? 1 : -1;
      SkipChar();
    }
  }
  while (IsBlank()) SkipChar();
  if (At() == '#') {
    while (!IsBreakZ()) SkipChar();
  }
  if (!IsBreakZ()) return Fail(start, "did not find expected comment or line break");
  if (IsBreak()) SkipLine();
  Mark end = mark_;

  int indent = 0;
  // The digit counts from the enclosing block: "|2" inside a block at column 2 means column 4. An
  // indent of 0 is left for ScanBlockScalarBreaks to find out.
  if (increment > 0) indent = indent_ >= 0 ? indent_ + increment : increment;

  std::string s, leading_break, trailing_breaks;
  if (!ScanBlockScalarBreaks(indent, trailing_breaks, start, end)) return false;

  bool leading_blank = false;
  // Each round reads one line that starts at the scalar's column; spaces beyond it belong to the
  // content. A less indented line ends the scalar.
  while (mark_.column == indent && !IsZ()) {
    bool trailing_blank = IsBlank();
    // Folding joins lines that neither start nor end indented by a space.
    if (!literal && !leading_blank && !trailing_blank && !leading_break.empty() && leading_break[0] == '\n') {
      // With '>', the lines "a", "b", an empty one and "c" give "a b", a line feed, then "c": a
      // single break becomes a space, while an empty line leaves its own break instead.
      if (trailing_breaks.empty()) s.push_back(' ');
    } else {
      s += leading_break;
    }
    leading_break.clear();
    s += trailing_breaks;
    trailing_breaks.clear();
    leading_blank = IsBlank();
    while (!IsBreakZ()) CopyRun(s, [](char) { return false; });
    ReadLine(leading_break);
    if (!ScanBlockScalarBreaks(indent, trailing_breaks, start, end)) return false;
  }
  // For "a" and one empty line after it, '-' yields just "a", no sign keeps the line's own break,
  // and '+' keeps the empty line's break too.
  if (chomping != -1) s += leading_break;
  if (chomping == 1) s += trailing_breaks;

  token = Simple(TokenType::kScalar, start, end);
  token.value = std::move(s);
  token.style = literal ? ScalarStyle::kLiteral : ScalarStyle::kFolded;
  return true;
}

// Skips indentation and empty lines before the next content line, collecting the breaks. With
// `indent` 0 it skips all leading spaces and sets `indent` from the widest run; later calls use
// that fixed value. `end` stays right after the last break.
bool Scanner::ScanBlockScalarBreaks(int& indent, std::string& breaks, const Mark& start, Mark& end) {
  end = mark_;
  int max_indent = 0;
  while (true) {
    while ((indent == 0 || mark_.column < indent) && At() == ' ') SkipChar();
    if (mark_.column > max_indent) max_indent = mark_.column;
    if ((indent == 0 || mark_.column < indent) && At() == '\t') {
      return Fail(start, "found a tab character where an indentation space is expected");
    }
    if (!IsBreak()) break;
    ReadLine(breaks);
    end = mark_;
  }
  if (indent == 0) {
    indent = max_indent;
    // Content must be deeper than the enclosing block. In "a: |" followed by "b: 1" the indent
    // becomes 1, so the line at column 0 is not taken and the scalar is empty.
    if (indent < indent_ + 1) indent = indent_ + 1;
    if (indent < 1) indent = 1;
  }
  return true;
}

// Adds the gap to the text and empties it, so a call on an empty gap adds nothing. One break
// between "a" and "b" gives "a b"; two breaks give one line feed between them.
void Scanner::Gap::FoldInto(std::string& s) {
  if (leading_blanks) {
    // A line feed folds to a space, or to the empty lines after it; LS and
    // PS are kept.
    if (!leading_break.empty() && leading_break[0] == '\n') {
      if (trailing_breaks.empty()) {
        s.push_back(' ');
      } else {
        s += trailing_breaks;
      }
    } else {
      s += leading_break;
      s += trailing_breaks;
    }
    leading_break.clear();
    trailing_breaks.clear();
    leading_blanks = false;
  } else {
    s += whitespaces;
    whitespaces.clear();
  }
}

// Collects blanks and breaks between two pieces of a scalar. The first break goes to leading_break
// and the others to trailing_breaks, as FoldInto treats them differently.
bool Scanner::ScanGap(Gap& gap, int tab_column, const Mark& start) {
  while (IsBlank() || IsBreak()) {
    if (IsBlank()) {
      // Only tabs in the indentation of a following line are refused. Quoted scalars pass -1,
      // which no column is below, so they allow them.
      if (gap.leading_blanks && mark_.column < tab_column && At() == '\t') {
        return Fail(start, "found a tab character that violates indentation");
      }
      if (!gap.leading_blanks) {
        ReadChar(gap.whitespaces);
      } else {
        SkipChar();
      }
    } else if (!gap.leading_blanks) {
      // Blanks before a line break are not part of the text.
      gap.whitespaces.clear();
      ReadLine(gap.leading_break);
      gap.leading_blanks = true;
    } else {
      ReadLine(gap.trailing_breaks);
    }
  }
  return true;
}

bool Scanner::ScanFlowScalar(bool single, Token& token) {
  Mark start = mark_;
  SkipChar();
  std::string s;
  Gap gap;
  while (true) {
    Need(4);
    // Documents are split at "---" lines before they are read: such a line
    // ends the text of the scalar.
    if (IsDocumentIndicator()) {
      return Fail(start, At() == '-' ? "found unexpected end of stream" : "found unexpected document indicator");
    }
    if (IsZ()) return Fail(start, "found unexpected end of stream");

    while (!IsBlankZ()) {
      char c = At();
      if (single && c == '\'' && At(1) == '\'') {
        s.push_back('\'');
        SkipChar();
        SkipChar();
      } else if (single && c == '\'') {
        break;
      } else if (!single && c == '"') {
        break;
      } else if (!single && c == '\\' && IsBreak(1)) {
        // An escaped line break.
        SkipChar();
        SkipLine();
        // leading_break stays empty, so FoldInto adds no space, and ScanGap drops the next line's
        // leading blanks. A backslash at the end of "a" with an indented "b" below gives "ab".
        gap.leading_blanks = true;
        break;
      } else if (!single && c == '\\') {
        int code_length = 0;
        switch (At(1)) {
          case '0': s.push_back('\0'); break;
          case 'a': s.push_back('\x07'); break;
          case 'b': s.push_back('\x08'); break;
          case 't':
          case '\t': s.push_back('\x09'); break;
          case 'n': s.push_back('\x0A'); break;
          case 'v': s.push_back('\x0B'); break;
          case 'f': s.push_back('\x0C'); break;
          case 'r': s.push_back('\x0D'); break;
          case 'e': s.push_back('\x1B'); break;
          case ' ': s.push_back(' '); break;
          case '"': s.push_back('"'); break;
          case '\'': s.push_back('\''); break;
          case '\\': s.push_back('\\'); break;
          case 'N': s += "\xC2\x85"; break;
          case '_': s += "\xC2\xA0"; break;
          case 'L': s += "\xE2\x80\xA8"; break;
          case 'P': s += "\xE2\x80\xA9"; break;
          case 'x': code_length = 2; break;
          case 'u': code_length = 4; break;
          case 'U': code_length = 8; break;
          default: return Fail(start, "found unknown escape character");
        }
        SkipChar();
        SkipChar();
        if (code_length > 0) {
          // Eight hex digits do not fit a signed 32-bit integer; the wider type lets the range
          // test below see the true value.
          int64_t value = 0;
          for (int k = 0; k < code_length; ++k) {
            if (!IsHex(static_cast<size_t>(k))) return Fail(start, "did not find expected hexdecimal number");
            value = (value << 4) + AsHex(static_cast<size_t>(k));
          }
          if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return Fail(start, "found invalid Unicode character escape code");
          }
          AppendRune(s, value);
          for (int k = 0; k < code_length; ++k) SkipChar();
        }
      } else {
        // Stops at both quotes and the backslash in either style. One that has no meaning in this
        // style is taken as the first character of the next run.
        CopyRun(s, [](char ch) { return ch == '\'' || ch == '"' || ch == '\\'; });
      }
    }
    // The inner loop stops at the closing quote or at a gap; only the quote ends the scalar.
    if (At() == (single ? '\'' : '"')) break;
    if (!ScanGap(gap, -1, start)) return false;
    gap.FoldInto(s);
  }
  SkipChar();
  token = Simple(TokenType::kScalar, start, mark_);
  token.value = std::move(s);
  token.style = single ? ScalarStyle::kSingleQuoted : ScalarStyle::kDoubleQuoted;
  return true;
}

bool Scanner::ScanPlainScalar(Token& token) {
  std::string s;
  Gap gap;
  // Following lines have to be deeper than the current block.
  int indent = indent_ + 1;
  Mark start = mark_;
  Mark end = mark_;
  while (true) {
    Need(4);
    if (IsDocumentIndicator()) break;
    // Tested only at the start and after a gap, so the '#' in "a#b" is text while the one in "a
    // #b" starts a comment.
    if (At() == '#') break;
    while (!IsBlankZ()) {
      char c = At();
      // ": " ends the scalar; in the flow context so do the flow indicators.
      if ((c == ':' && IsBlankZ(1)) ||
          (flow_level_ > 0 && (c == ',' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}'))) {
        break;
      }
      // The gap is added only once more text follows it, so trailing blanks and breaks never enter
      // the value.
      gap.FoldInto(s);
      // The run stops at each ':' so that the loop can look at the character after it: "a:b" is
      // copied as "a" and then ":b".
      CopyRun(s, [this](char ch) {
        return ch == ':' || (flow_level_ > 0 && (ch == ',' || ch == '?' || ch == '[' || ch == ']' || ch == '{' || ch == '}'));
      });
      end = mark_;
    }
    if (!(IsBlank() || IsBreak())) break;
    if (!ScanGap(gap, indent, start)) return false;
    // In the flow context indentation does not end a scalar.
    if (flow_level_ == 0 && mark_.column < indent) break;
  }
  token = Simple(TokenType::kScalar, start, end);
  token.value = std::move(s);
  token.style = ScalarStyle::kPlain;
  // The gap after the text crossed a line break that ScanToNextToken will not see, so a key is
  // allowed again here.
  if (gap.leading_blanks) simple_key_allowed_ = true;
  return true;
}

}  // namespace cv::yaml::internal
