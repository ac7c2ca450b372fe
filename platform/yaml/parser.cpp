/*
 * Turns the scanner's tokens into a stream of YAML events, one per call to Next, without recursing
 * into nested collections. Where parsing stands is kept in state_, while states_ holds the states
 * to return to once the nodes now open are complete. A method that expects a child node pushes its
 * follow-up state and then calls Node, which pops it at once for a scalar or alias and leaves it
 * in place for a collection until that collection's end event. marks_ remembers where open
 * collections began, for error messages. Tag handles live for one document, from ProcessDirectives
 * to DocumentEnd.
 */
#include "platform/yaml/parser.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "platform/yaml/tags.h"

namespace cv::yaml::internal {

// Returns false so that a caller can record the error and leave in one return statement. Setting
// the kind also stops the parser, because Next refuses to continue once it is no longer kNone.
bool Parser::Fail(std::string problem, const Mark& problem_mark) {
  error_.kind = SyntaxError::Kind::kParser;
  error_.problem = std::move(problem);
  error_.problem_mark = problem_mark;
  return false;
}

bool Parser::FailIn(const Mark& context_mark, const char* problem, const Mark& problem_mark) {
  error_.context_mark = context_mark;
  return Fail(problem, problem_mark);
}

// The stack must not be empty. This holds because whoever leads to a node pushes a return state
// first, beginning with the kDocumentEnd that DocumentStart pushes.
Parser::State Parser::Pop() {
  State s = states_.back();
  states_.pop_back();
  return s;
}

bool Parser::Next(Event& e) {
  e = Event{};
  if (error_.kind != SyntaxError::Kind::kNone) return false;
  // Input nested too deeply ends here as an ordinary error rather than as unbounded stack growth.
  // The check runs before each step, and marks_ can be empty when only states_ has grown, hence
  // the fallback mark.
  if (states_.size() > max_states_ || marks_.size() > max_states_) {
    return Fail(fmt::format("exceeded max depth of {}", max_depth_), marks_.empty() ? Mark{} : marks_.back());
  }
  switch (state_) {
    case State::kStreamStart: return StreamStart(e);
    case State::kImplicitDocumentStart: return DocumentStart(e, true);
    case State::kDocumentStart: return DocumentStart(e, false);
    case State::kDocumentContent: return DocumentContent(e);
    case State::kDocumentEnd: return DocumentEnd(e);
    case State::kBlockNode: return Node(e, true, false);
    case State::kBlockSequenceFirstEntry: return BlockSequenceEntry(e, true);
    case State::kBlockSequenceEntry: return BlockSequenceEntry(e, false);
    case State::kIndentlessSequenceEntry: return IndentlessSequenceEntry(e);
    case State::kBlockMappingFirstKey: return BlockMappingKey(e, true);
    case State::kBlockMappingKey: return BlockMappingKey(e, false);
    case State::kBlockMappingValue: return BlockMappingValue(e);
    case State::kFlowSequenceFirstEntry: return FlowSequenceEntry(e, true);
    case State::kFlowSequenceEntry: return FlowSequenceEntry(e, false);
    case State::kFlowSequenceEntryMappingKey: return FlowSequenceEntryMappingKey(e);
    case State::kFlowSequenceEntryMappingValue: return FlowSequenceEntryMappingValue(e);
    case State::kFlowSequenceEntryMappingEnd: return FlowSequenceEntryMappingEnd(e);
    case State::kFlowMappingFirstKey: return FlowMappingKey(e, true);
    case State::kFlowMappingKey: return FlowMappingKey(e, false);
    case State::kFlowMappingValue: return FlowMappingValue(e, false);
    case State::kFlowMappingEmptyValue: return FlowMappingValue(e, true);
    case State::kEnd: return false;
  }
  return false;
}

bool Parser::StreamStart(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  if (t->type != TokenType::kStreamStart) return Fail("did not find expected <stream-start>", t->start);
  state_ = State::kImplicitDocumentStart;
  e.type = EventType::kStreamStart;
  e.start = t->start;
  e.end = t->end;
  Skip();
  return true;
}

// Handles three cases: a bare document with no "---", an explicit one with optional directives,
// and the end of the stream. A bare document is accepted only at the start of the stream or after
// "...", so in "a", "...", "b" the last line opens a second document.
bool Parser::DocumentStart(Event& e, bool implicit) {
  Token* t = Peek();
  if (!t) return false;
  // A document that ended with "..." may be followed by one without "---".
  bool open = implicit || after_end_marker_;
  if (!implicit) {
    // DocumentEnd has already consumed one "...", so this drops further repeated markers.
    while (t->type == TokenType::kDocumentEnd) {
      Skip();
      if (!(t = Peek())) return false;
    }
  }
  after_end_marker_ = false;
  auto type = t->type;
  if (open && type != TokenType::kVersionDirective && type != TokenType::kTagDirective &&
      type != TokenType::kDocumentStart && type != TokenType::kStreamEnd) {
    Mark start = t->start, end = t->end;
    if (!ProcessDirectives()) return false;
    states_.push_back(State::kDocumentEnd);
    // The token just seen belongs to the content, so parsing goes straight to a node. The explicit
    // branch uses kDocumentContent instead, because nothing at all may follow "---".
    state_ = State::kBlockNode;
    e.type = EventType::kDocumentStart;
    e.start = start;
    e.end = end;
    return true;
  }
  if (type != TokenType::kStreamEnd) {
    Mark start = t->start;
    if (!ProcessDirectives()) return false;
    if (!(t = Peek())) return false;
    // Directives must be followed by "---", and so must a document that comes after another
    // without a "..." between them.
    if (t->type != TokenType::kDocumentStart) return Fail("did not find expected <document start>", t->start);
    states_.push_back(State::kDocumentEnd);
    state_ = State::kDocumentContent;
    e.type = EventType::kDocumentStart;
    e.start = start;
    e.end = t->end;
    Skip();
    return true;
  }
  state_ = State::kEnd;
  e.type = EventType::kStreamEnd;
  e.start = t->start;
  e.end = t->end;
  Skip();
  return true;
}

// Consumes the directives ahead of a document and then fills in the default handles. It also has
// to run for bare documents, since otherwise "!!" would be undefined in them.
bool Parser::ProcessDirectives() {
  bool version_seen = false;
  Token* t = Peek();
  if (!t) return false;
  while (t->type == TokenType::kVersionDirective || t->type == TokenType::kTagDirective) {
    if (t->type == TokenType::kVersionDirective) {
      if (version_seen) return Fail("found duplicate %YAML directive", t->start);
      if (t->major != 1 || t->minor != 1) return Fail("found incompatible YAML document", t->start);
      version_seen = true;
    } else {
      // The table is emptied at the end of each document, so redefining a handle is an error only
      // within the same document.
      for (const auto& [handle, prefix] : tag_directives_) {
        if (handle == t->value) return Fail("found duplicate %TAG directive", t->start);
      }
      tag_directives_.emplace_back(t->value, t->suffix);
    }
    Skip();
    if (!(t = Peek())) return false;
  }
  using Directive = std::pair<std::string_view, std::string_view>;
  // Defaults are added after the loop and only where missing, so a %TAG line may redefine "!" or
  // "!!" without counting as a duplicate.
  for (const auto& [handle, prefix] : {Directive{"!", "!"}, Directive{"!!", kStdTagPrefix}}) {
    bool present = false;
    for (const auto& d : tag_directives_) present = present || d.first == handle;
    if (!present) tag_directives_.emplace_back(handle, prefix);
  }
  return true;
}

bool Parser::DocumentContent(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  switch (t->type) {
    case TokenType::kVersionDirective:
    case TokenType::kTagDirective:
    case TokenType::kDocumentStart:
    case TokenType::kDocumentEnd:
    case TokenType::kStreamEnd:
      // Takes back the kDocumentEnd pushed by DocumentStart, as Node would have done. The token
      // stays unread for DocumentEnd, so "---" directly followed by "---" yields a document
      // holding one empty scalar.
      state_ = Pop();
      return EmptyScalar(e, t->start);
    default:
      return Node(e, true, false);
  }
}

bool Parser::DocumentEnd(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  e.type = EventType::kDocumentEnd;
  e.start = t->start;
  // Without a "..." the end event has zero width and sits at the start of the next token, which is
  // left unread.
  e.end = t->start;
  if (t->type == TokenType::kDocumentEnd) {
    e.end = t->end;
    Skip();
    after_end_marker_ = true;
  }
  tag_directives_.clear();
  state_ = State::kDocumentStart;
  return true;
}

// Reads optional anchor and tag in either order, then the content. The return state must already
// be on states_. A collection's opening token is only looked at here, since Open consumes it on
// the first entry. With block false, block collections are not accepted; with indentless_sequence
// true, a "-" may start a sequence that has no opening token of its own.
bool Parser::Node(Event& e, bool block, bool indentless_sequence) {
  Token* t = Peek();
  if (!t) return false;
  if (t->type == TokenType::kAlias) {
    state_ = Pop();
    e.type = EventType::kAlias;
    e.start = t->start;
    e.end = t->end;
    e.anchor = std::move(t->value);
    Skip();
    return true;
  }
  Mark start = t->start, end = t->start, tag_mark;
  bool has_tag = false;
  std::string handle, suffix;
  // Both helpers move text out of the current token before skipping it, and then refresh t, which
  // may become null.
  auto take_anchor = [&] {
    e.anchor = std::move(t->value);
    end = t->end;
    Skip();
    t = Peek();
  };
  auto take_tag = [&] {
    has_tag = true;
    handle = std::move(t->value);
    suffix = std::move(t->suffix);
    tag_mark = t->start;
    end = t->end;
    Skip();
    t = Peek();
  };
  if (t->type == TokenType::kAnchor) {
    take_anchor();
    if (!t) return false;
    if (t->type == TokenType::kTag) take_tag();
  } else if (t->type == TokenType::kTag) {
    take_tag();
    if (!t) return false;
    if (t->type == TokenType::kAnchor) take_anchor();
  }
  // Catches a null left by the second helper call above.
  if (!t) return false;
  if (has_tag) {
    // With an empty handle the suffix is already the whole tag. Otherwise the handle is replaced
    // by its prefix, so "!!" with "str" becomes kStdTagPrefix followed by "str".
    if (handle.empty()) {
      e.tag = std::move(suffix);
    } else {
      for (const auto& [h, prefix] : tag_directives_) {
        if (h == handle) {
          e.tag = prefix + suffix;
          break;
        }
      }
      if (e.tag.empty()) return FailIn(start, "found undefined tag handle", tag_mark);
    }
  }
  e.start = start;
  e.end = end;
  bool implicit = e.tag.empty();
  // Covers "k:" followed by "- a" at the same indentation as k. The "-" stays unread because
  // IndentlessSequenceEntry expects to find it.
  if (indentless_sequence && t->type == TokenType::kBlockEntry) {
    state_ = State::kIndentlessSequenceEntry;
    e.type = EventType::kSequenceStart;
    e.end = t->end;
    return true;
  }
  switch (t->type) {
    case TokenType::kScalar:
      state_ = Pop();
      e.type = EventType::kScalar;
      e.end = t->end;
      e.value = std::move(t->value);
      e.style = t->style;
      // An untagged plain 1 sets the flag and an untagged quoted "1" does not. The tag "!" sets it
      // whatever the style.
      e.plain_implicit = (e.tag.empty() && t->style == ScalarStyle::kPlain) || e.tag == "!";
      Skip();
      return true;
    case TokenType::kFlowSequenceStart:
      state_ = State::kFlowSequenceFirstEntry;
      e.type = EventType::kSequenceStart;
      e.end = t->end;
      return true;
    case TokenType::kFlowMappingStart:
      state_ = State::kFlowMappingFirstKey;
      e.type = EventType::kMappingStart;
      e.end = t->end;
      return true;
    case TokenType::kBlockSequenceStart:
      // Leaving the switch leads to the check below: an anchor or tag makes this an empty scalar,
      // and anything else is an error.
      if (!block) break;
      state_ = State::kBlockSequenceFirstEntry;
      e.type = EventType::kSequenceStart;
      e.end = t->end;
      return true;
    case TokenType::kBlockMappingStart:
      if (!block) break;
      state_ = State::kBlockMappingFirstKey;
      e.type = EventType::kMappingStart;
      e.end = t->end;
      return true;
    default:
      break;
  }
  if (!e.anchor.empty() || !e.tag.empty()) {
    // An anchor or a tag with no content: an empty scalar.
    state_ = Pop();
    e.type = EventType::kScalar;
    e.plain_implicit = implicit;
    return true;
  }
  return FailIn(start, "did not find expected node content", t->start);
}

// On the first entry, records where the collection began and consumes its opening token. Each mark
// pushed here is removed by either Close or FailOpen. The result is null if no token could be
// read.
Token* Parser::Open(bool first) {
  Token* t = Peek();
  if (t && first) {
    marks_.push_back(t->start);
    Skip();
    t = Peek();
  }
  return t;
}

// Ends a collection entered through Open and resumes the state its parent pushed. The marks are
// copied from t before Skip consumes that token.
bool Parser::Close(Event& e, EventType type, const Token& t) {
  state_ = Pop();
  marks_.pop_back();
  e.type = type;
  e.start = t.start;
  e.end = t.end;
  Skip();
  return true;
}

// Reports the innermost open collection's start as the context of the error.
bool Parser::FailOpen(const char* problem, const Mark& problem_mark) {
  Mark context = marks_.back();
  marks_.pop_back();
  return FailIn(context, problem, problem_mark);
}

// Handles what follows a "-", "?" or ":" indicator, which must be the current token, already
// peeked by the caller. If the next token is in empty_before, the node is missing: an empty scalar
// is placed right after the indicator and next becomes the current state directly. Otherwise next
// is pushed for Node to return to. For "-" followed by "- a", the first entry is empty and the
// second is a.
bool Parser::AfterIndicator(Event& e, State next, std::initializer_list<TokenType> empty_before, bool indentless) {
  Mark mark = Peek()->end;
  Skip();
  Token* t = Peek();
  if (!t) return false;
  for (TokenType type : empty_before) {
    if (t->type == type) {
      state_ = next;
      return EmptyScalar(e, mark);
    }
  }
  states_.push_back(next);
  return Node(e, true, indentless);
}

bool Parser::BlockSequenceEntry(Event& e, bool first) {
  Token* t = Open(first);
  if (!t) return false;
  if (t->type == TokenType::kBlockEntry) {
    return AfterIndicator(e, State::kBlockSequenceEntry, {TokenType::kBlockEntry, TokenType::kBlockEnd}, false);
  }
  if (t->type == TokenType::kBlockEnd) return Close(e, EventType::kSequenceEnd, *t);
  return FailOpen("did not find expected '-' indicator", t->start);
}

bool Parser::IndentlessSequenceEntry(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  if (t->type == TokenType::kBlockEntry) {
    // This sequence sits among the tokens of its parent mapping, so an empty "-" may also be
    // followed by the parent's next key or value.
    return AfterIndicator(e, State::kIndentlessSequenceEntry,
                          {TokenType::kBlockEntry, TokenType::kKey, TokenType::kValue, TokenType::kBlockEnd}, false);
  }
  // Any other token ends the sequence and is left for the parent mapping. No mark is popped,
  // because this kind of sequence never went through Open.
  state_ = Pop();
  e.type = EventType::kSequenceEnd;
  e.start = t->start;
  e.end = t->start;
  return true;
}

bool Parser::BlockMappingKey(Event& e, bool first) {
  Token* t = Open(first);
  if (!t) return false;
  if (t->type == TokenType::kKey) {
    // The final true lets a key or value be a sequence whose dashes are not indented further than
    // the mapping.
    return AfterIndicator(e, State::kBlockMappingValue, {TokenType::kKey, TokenType::kValue, TokenType::kBlockEnd},
                          true);
  }
  if (t->type == TokenType::kBlockEnd) return Close(e, EventType::kMappingEnd, *t);
  return FailOpen("did not find expected key", t->start);
}

bool Parser::BlockMappingValue(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  if (t->type == TokenType::kValue) {
    return AfterIndicator(e, State::kBlockMappingKey, {TokenType::kKey, TokenType::kValue, TokenType::kBlockEnd},
                          true);
  }
  // A key without ":" gets an empty value, and the token is left for the next key or the end of
  // the mapping.
  state_ = State::kBlockMappingKey;
  return EmptyScalar(e, t->start);
}

// Entries after the first need a "," before them. The end token is tested again after the comma,
// so "[a, ]" closes normally with one entry, while "[a, , b]" fails in Node.
bool Parser::FlowSequenceEntry(Event& e, bool first) {
  Token* t = Open(first);
  if (!t) return false;
  if (t->type != TokenType::kFlowSequenceEnd) {
    if (!first) {
      if (t->type != TokenType::kFlowEntry) return FailOpen("did not find expected ',' or ']'", t->start);
      Skip();
      if (!(t = Peek())) return false;
    }
    if (t->type == TokenType::kKey) {
      // A single pair "[k: v]" is a one-entry mapping.
      state_ = State::kFlowSequenceEntryMappingKey;
      e.type = EventType::kMappingStart;
      e.start = t->start;
      e.end = t->end;
      Skip();
      return true;
    }
    if (t->type != TokenType::kFlowSequenceEnd) {
      states_.push_back(State::kFlowSequenceEntry);
      return Node(e, false, false);
    }
  }
  return Close(e, EventType::kSequenceEnd, *t);
}

bool Parser::FlowSequenceEntryMappingKey(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  if (t->type != TokenType::kValue && t->type != TokenType::kFlowEntry && t->type != TokenType::kFlowSequenceEnd) {
    states_.push_back(State::kFlowSequenceEntryMappingValue);
    return Node(e, false, false);
  }
  Mark mark = t->end;
  Skip();
  state_ = State::kFlowSequenceEntryMappingValue;
  return EmptyScalar(e, mark);
}

// Gives the pair an empty value when ":" is absent or when "," or "]" follows it directly. Those
// two tokens stay unread because FlowSequenceEntry checks for them.
bool Parser::FlowSequenceEntryMappingValue(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  if (t->type == TokenType::kValue) {
    Skip();
    if (!(t = Peek())) return false;
    if (t->type != TokenType::kFlowEntry && t->type != TokenType::kFlowSequenceEnd) {
      states_.push_back(State::kFlowSequenceEntryMappingEnd);
      return Node(e, false, false);
    }
  }
  state_ = State::kFlowSequenceEntryMappingEnd;
  return EmptyScalar(e, t->start);
}

bool Parser::FlowSequenceEntryMappingEnd(Event& e) {
  Token* t = Peek();
  if (!t) return false;
  // The pair had no brackets, so its end has zero width and neither stack is popped. The top of
  // states_ still belongs to the enclosing sequence.
  state_ = State::kFlowSequenceEntry;
  e.type = EventType::kMappingEnd;
  e.start = t->start;
  e.end = t->start;
  return true;
}

// As in a flow sequence, a comma is required between entries and allowed before the closing brace.
// A key token leads to a possible value, as in "{a: 1}". In "{a, b: 1}" the a has no key token, so
// kFlowMappingEmptyValue supplies its value.
bool Parser::FlowMappingKey(Event& e, bool first) {
  Token* t = Open(first);
  if (!t) return false;
  if (t->type != TokenType::kFlowMappingEnd) {
    if (!first) {
      if (t->type != TokenType::kFlowEntry) return FailOpen("did not find expected ',' or '}'", t->start);
      Skip();
      if (!(t = Peek())) return false;
    }
    if (t->type == TokenType::kKey) {
      Skip();
      if (!(t = Peek())) return false;
      if (t->type != TokenType::kValue && t->type != TokenType::kFlowEntry && t->type != TokenType::kFlowMappingEnd) {
        states_.push_back(State::kFlowMappingValue);
        return Node(e, false, false);
      }
      state_ = State::kFlowMappingValue;
      return EmptyScalar(e, t->start);
    }
    if (t->type != TokenType::kFlowMappingEnd) {
      states_.push_back(State::kFlowMappingEmptyValue);
      return Node(e, false, false);
    }
  }
  return Close(e, EventType::kMappingEnd, *t);
}

// With empty set, the key was a lone node, so an empty value is produced without consuming a
// token. Otherwise the value is empty when ":" is absent or has "," or "}" right after it.
bool Parser::FlowMappingValue(Event& e, bool empty) {
  Token* t = Peek();
  if (!t) return false;
  if (empty) {
    state_ = State::kFlowMappingKey;
    return EmptyScalar(e, t->start);
  }
  if (t->type == TokenType::kValue) {
    Skip();
    if (!(t = Peek())) return false;
    if (t->type != TokenType::kFlowEntry && t->type != TokenType::kFlowMappingEnd) {
      states_.push_back(State::kFlowMappingKey);
      return Node(e, false, false);
    }
  }
  state_ = State::kFlowMappingKey;
  return EmptyScalar(e, t->start);
}

// Leaves state_ alone, so callers must set the next state themselves. The value, anchor and tag
// remain empty from the reset in Next.
bool Parser::EmptyScalar(Event& e, const Mark& mark) {
  e.type = EventType::kScalar;
  e.start = mark;
  e.end = mark;
  e.plain_implicit = true;
  return true;
}

}  // namespace cv::yaml::internal
