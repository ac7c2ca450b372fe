#pragma once
// The event parser over the scanner. Internal to cv_yaml.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/yaml/scanner.h"

namespace cv::yaml::internal {

enum class EventType : uint8_t {
  kStreamStart,
  kStreamEnd,
  kDocumentStart,
  kDocumentEnd,
  kAlias,
  kScalar,
  kSequenceStart,
  kSequenceEnd,
  kMappingStart,
  kMappingEnd,
};

struct Event {
  EventType type = EventType::kStreamStart;
  Mark start;
  Mark end;
  std::string anchor;  // also the name an alias refers to
  std::string tag;     // resolved through the %TAG handles; "" when none
  std::string value;
  // A scalar written plain with no tag (or the tag "!").
  bool plain_implicit = false;
  ScalarStyle style = ScalarStyle::kPlain;
};

// How deep collections nest at most when the scanner bounds its flow and
// indentation levels to `max_depth` each: block, indentless and flow levels.
inline constexpr size_t MaxNesting(size_t max_depth) { return 3 * max_depth + 8; }

class Parser {
 public:
  // `max_depth` bounds the scanner's flow and indentation levels, each; the
  // parser's own stacks are held to MaxNesting of it as well.
  Parser(std::string text, size_t max_depth)
      : scanner_(std::move(text), max_depth), max_depth_(max_depth), max_states_(MaxNesting(max_depth)) {}

  // The next event; false on an error (then see error()) or past the end.
  bool Next(Event& event);
  const SyntaxError& error() const { return error_.kind == SyntaxError::Kind::kNone ? scanner_.error() : error_; }

 private:
  enum class State : uint8_t {
    kStreamStart,
    kImplicitDocumentStart,
    kDocumentStart,
    kDocumentContent,
    kDocumentEnd,
    kBlockNode,
    kBlockSequenceFirstEntry,
    kBlockSequenceEntry,
    kIndentlessSequenceEntry,
    kBlockMappingFirstKey,
    kBlockMappingKey,
    kBlockMappingValue,
    kFlowSequenceFirstEntry,
    kFlowSequenceEntry,
    kFlowSequenceEntryMappingKey,
    kFlowSequenceEntryMappingValue,
    kFlowSequenceEntryMappingEnd,
    kFlowMappingFirstKey,
    kFlowMappingKey,
    kFlowMappingValue,
    kFlowMappingEmptyValue,
    kEnd,
  };

  Token* Peek() { return scanner_.Peek(); }
  void Skip() { scanner_.Skip(); }
  bool Fail(std::string problem, const Mark& problem_mark);
  bool FailIn(const Mark& context_mark, const char* problem, const Mark& problem_mark);
  State Pop();

  // The token after a collection's start (pushed as the context of errors)
  // when `first`, else the next token.
  Token* Open(bool first);
  // The end event of a collection at its closing token.
  bool Close(Event& e, EventType type, const Token& t);
  bool FailOpen(const char* problem, const Mark& problem_mark);
  // The node after an indicator token, or an empty scalar when one of
  // `empty_before` follows it; `next` is the state after that.
  bool AfterIndicator(Event& e, State next, std::initializer_list<TokenType> empty_before, bool indentless);

  bool StreamStart(Event& e);
  bool DocumentStart(Event& e, bool implicit);
  bool DocumentContent(Event& e);
  bool DocumentEnd(Event& e);
  bool Node(Event& e, bool block, bool indentless_sequence);
  bool BlockSequenceEntry(Event& e, bool first);
  bool IndentlessSequenceEntry(Event& e);
  bool BlockMappingKey(Event& e, bool first);
  bool BlockMappingValue(Event& e);
  bool FlowSequenceEntry(Event& e, bool first);
  bool FlowSequenceEntryMappingKey(Event& e);
  bool FlowSequenceEntryMappingValue(Event& e);
  bool FlowSequenceEntryMappingEnd(Event& e);
  bool FlowMappingKey(Event& e, bool first);
  bool FlowMappingValue(Event& e, bool empty);
  bool EmptyScalar(Event& e, const Mark& mark);
  bool ProcessDirectives();

  Scanner scanner_;
  SyntaxError error_;
  State state_ = State::kStreamStart;
  std::vector<State> states_;
  std::vector<Mark> marks_;
  std::vector<std::pair<std::string, std::string>> tag_directives_;
  // The document before ended with "...": another may follow without "---".
  bool after_end_marker_ = false;
  size_t max_depth_;
  size_t max_states_;
};

}  // namespace cv::yaml::internal
