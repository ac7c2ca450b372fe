#pragma once
// The go-template parse tree and its parser.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/stack.h"
#include "platform/kubectl/printers/template_internal.h"

namespace cv::kubectl::gotemplate {

enum class NT {
  kList, kText, kAction, kIf, kRange, kWith, kTemplate, kBreak, kContinue, kElse, kEnd, kPipe, kCommand,
  kField, kChain, kIdentifier, kVariable, kDot, kNil, kBool, kNumber, kString
};

struct TNode;
using NodePtr = std::unique_ptr<TNode>;

struct TNode {
  NT type;
  size_t pos = 0;
  int line = 0;
  std::string text;                // text, identifier, template name, number text, string value
  std::string quoted;              // string token as written
  std::vector<std::string> ident;  // field, variable, chain fields
  std::vector<NodePtr> nodes;      // list items, command args, pipe commands
  std::vector<NodePtr> decl;       // pipe declarations
  bool is_assign = false;
  NodePtr pipe, list, else_list, node;
  bool bool_value = false;
  bool is_int = false, is_float = false, is_char = false;
  int64_t int_value = 0;
  double float_value = 0;

  TNode() = default;
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;
  // Frees the subtree without recursion, however deep it nests.
  ~TNode();

  std::string String() const;
};

struct ParseError {
  std::string msg;
};

// Stack a level of nesting may take: a parenthesis or control action, in the
// parser and in the executor's walk. Measured, with room (RelWithDebInfo:
// parse 832 bytes, walk 1,456, a template call 2,480; under the sanitizer
// 8,577, 9,025 and 17,633; values of data 10,000 deep 2 and 32 MiB).
#ifdef CV_TEMPLATE_BIG_FRAMES
inline constexpr size_t kParseFrameBytes = 12288;
inline constexpr size_t kExecFrameBytes = 12288;
inline constexpr size_t kExecStackBytes = size_t{4} << 30;
#else
inline constexpr size_t kParseFrameBytes = 1024;
inline constexpr size_t kExecFrameBytes = 2048;
// What a walk that calls templates may take: 100,000 calls with bodies
// nested a few levels deep.
inline constexpr size_t kExecStackBytes = size_t{768} << 20;
#endif
// Room below a walk's deepest level: values of data go through Go's fmt
// and the JSON writer recursively, and an error prints a node.
inline constexpr size_t kLeafStackBytes = kDataStackBytes;

// Parentheses, control actions ({{if}}, {{range}}, {{with}}, {{block}}) and
// {{else if}} chains nested deeper than this fail to parse: kubectl handles
// 300,000 of them and crashes on 500,000 parentheses.
inline constexpr size_t kMaxParseDepth = 300000;

// Templates a template may call one inside the other, as Go's executor
// counts them.
inline constexpr size_t kMaxTemplateDepth = 100000;

// The lowest frame address a recursion may reach: `bytes` below the
// caller's, and `leaf` above the end of the stack.
[[gnu::always_inline]] inline uintptr_t StackFloor(size_t bytes, size_t leaf) {
  size_t left = StackLeft();
  if (left != 0) bytes = std::min(bytes, left > leaf ? left - leaf : 0);
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > bytes ? here - bytes : 0;
}
// Whether the caller's frame is below `floor`.
[[gnu::always_inline]] inline bool BelowFloor(uintptr_t floor) {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

// The stack a recursion may take: from the frame that starts it (`top`) its
// levels down to `floor`, and what the deepest calls down to `low`.
struct StackBounds {
  uintptr_t floor, low, top;
};
// Bounds for a recursion from the caller's frame: `bytes` for its levels and
// `leaf` below them.
[[gnu::always_inline]] inline StackBounds BoundStack(size_t bytes, size_t leaf) {
  uintptr_t floor = StackFloor(bytes, leaf);
  return {floor, floor - leaf, reinterpret_cast<uintptr_t>(__builtin_frame_address(0))};
}

// Throws `e` out of a recursion within `stack`, first clearing the
// sanitizer's poison there, callers' frames included (it clears that itself
// only within 64 MiB of the thread's first frame, else reports errors that
// are none).
template <class E>
[[noreturn, gnu::noinline]] void ThrowFrom(const StackBounds& stack, E e) {
#ifdef CV_TEMPLATE_BIG_FRAMES
  if (stack.top > stack.low) {
    __asan_unpoison_memory_region(reinterpret_cast<void*>(stack.low), stack.top - stack.low);
  }
#else
  (void)stack;
#endif
  throw std::move(e);
}

// After catching an exception thrown from as far down as `low`: clears the
// poison the frames it left behind there.
[[gnu::always_inline]] inline void ClearStackBelow(uintptr_t low) {
#ifdef CV_TEMPLATE_BIG_FRAMES
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 4096;
  if (here > low) __asan_unpoison_memory_region(reinterpret_cast<void*>(low), here - low);
#else
  (void)low;
#endif
}


// What a parse saw: the deepest nesting, and whether a template calls one
// ({{template}}, {{block}}).
struct ParseStats {
  size_t depth = 0;
  bool calls = false;
};

// Parses `text` into the tree of template `name`; {{define}}d templates go
// into `set`. Throws ParseError ("template: <name>:<line>: <what>"). Runs
// where it has kParseFrameBytes for each level `text` can nest: on a thread
// of its own when the caller's stack has not.
NodePtr ParseTree(const std::string& name, std::string_view text, std::map<std::string, NodePtr>& set,
                  ParseStats& stats);

}  // namespace cv::kubectl::gotemplate
