// Go text/template's executor over the JSON DOM.
#include "platform/kubectl/printers/template.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/json/writer.h"
#include "platform/kubectl/printers/template_parse.h"
#include "platform/kubectl/printers/template_internal.h"
#include "platform/kubectl/printers/template_value.h"

namespace cv::kubectl {

namespace gotemplate {
namespace {

// Runs a parsed template tree against a JSON document and writes the text to a stream.
// GoTemplate::Parse stores the trees by template name, and Execute builds a fresh State for each
// run, whose Walk methods handle control flow while the Eval methods turn pipelines, commands and
// arguments into Val values. The walk shares three pieces of state: the variable stack, the
// template being run, and the node last visited, which gives errors their position. Failures
// inside State travel as thrown ExecError and become a Result in Execute. GoTemplatePrinter adds
// the command-line side: it normalises numbers first and prints debugging text when a run fails.
struct ExecError {
  std::string msg;
};
// Thrown by WalkNode to unwind the nested Walk calls of a loop body. WalkRange catches both
// signals: ContinueSignal around one round, BreakSignal around the whole loop.
struct BreakSignal {};
struct ContinueSignal {};

// index item idx...
Result<Val> Index(const std::vector<Val>& a) {
  Val item = Unwrap(a[0]);
  if (item.k == VK::kInvalid) return Fail("index of untyped nil");
  for (size_t i = 1; i < a.size(); ++i) {
    Val idx = Unwrap(a[i]);
    if (item.k == VK::kNil) return Fail("index of nil pointer");
    if (item.k == VK::kSlice || item.k == VK::kString) {
      if (idx.k == VK::kInvalid) return Fail("cannot index slice/array with nil");
      if (idx.k != VK::kInt) return Fail("cannot index slice/array with type " + idx.TypeName());
      size_t len = item.k == VK::kSlice ? item.ref->size() : item.Str().size();
      // For a length of 3, index 4 fails here, while index 3 passes and gets the reflect message
      // below. Both checks must come before the element access.
      if (idx.i < 0 || static_cast<size_t>(idx.i) > len) return Fail(fmt::format("index out of range: {}", idx.i));
      // Go lets the length itself through its check; reflect refuses it.
      if (static_cast<size_t>(idx.i) == len) {
        return Fail(item.k == VK::kSlice ? "reflect: slice index out of range" : "reflect: string index out of range");
      }
      if (item.k == VK::kSlice) {
        Val e = FromData((*item.ref)[idx.i], true);
        // The element refers into the container's JSON, so it shares the container's owner.
        // Without this, an element of a value made during the run could outlive its data.
        e.own = item.own;
        item = e;
      } else {
        // Strings are indexed by byte, not by character: index "abc" 1 gives 98. The cast to
        // unsigned char keeps bytes above 127 from turning negative.
        item = MakeInt(static_cast<unsigned char>(item.Str()[idx.i]), "uint8");
      }
    } else if (item.k == VK::kMap) {
      if (idx.k != VK::kString) {
        if (idx.k == VK::kInvalid) return Fail("value is nil; should be of type string");
        return Fail("value has type " + idx.TypeName() + "; should be string");
      }
      auto it = item.ref->find(std::string(idx.Str()));
      if (it == item.ref->end()) {
        // A missing key is not an error here, unlike in EvalField with missing_error_ set. It
        // gives a nil, and a further index on that nil fails with "index of nil pointer".
        Val nil;
        nil.k = VK::kNil;
        nil.iface = true;
        item = nil;
      } else {
        Val e = FromData(*it, true);
        e.own = item.own;
        item = e;
      }
    } else {
      return Fail("can't index item of type " + item.StaticType());
    }
  }
  return item;
}

// slice item [i [j [k]]]
Result<Val> Slice(const std::vector<Val>& a) {
  Val item = Unwrap(a[0]);
  if (item.k == VK::kInvalid) return Fail("slice of untyped nil");
  if (a.size() > 4) return Fail(fmt::format("too many slice indexes: {}", a.size() - 1));
  size_t len;
  if (item.k == VK::kString) {
    if (a.size() == 4) return Fail("cannot 3-index slice a string");
    len = item.Str().size();
  } else if (item.k == VK::kSlice) {
    len = item.ref->size();
  } else {
    return Fail("can't slice item of type " + item.TypeName());
  }
  // The defaults cover omitted indexes, so slice x 2 runs from 2 to the end. For slice "hello" 1 3
  // the array becomes {1, 3, 5} and the result is substr(1, 2), "el".
  int64_t idx[3] = {0, static_cast<int64_t>(len), static_cast<int64_t>(len)};
  for (size_t i = 1; i < a.size(); ++i) {
    Val x = Unwrap(a[i]);
    if (x.k != VK::kInt) return Fail("cannot index slice/array with type " + x.TypeName());
    // Unlike in Index, a position equal to the length is valid here, because it marks an end or an
    // empty tail.
    if (x.i < 0 || static_cast<size_t>(x.i) > len) return Fail(fmt::format("index out of range: {}", x.i));
    idx[i - 1] = x.i;
  }
  if (idx[0] > idx[1]) return Fail(fmt::format("invalid slice index: {} > {}", idx[0], idx[1]));
  if (item.k == VK::kString) return MakeString(std::string(item.Str().substr(idx[0], idx[1] - idx[0])));
  return WithDataStack([&] {
    // The chosen elements are copied into a new array that the result owns, so it does not depend
    // on the item's storage.
    json out = json::array();
    for (int64_t i = idx[0]; i < idx[1]; ++i) out.push_back((*item.ref)[i]);
    return OwnData(std::move(out));
  });
}

// exists item idx...: whether the path leads to a value. The item itself
// always does, missing or nil too, as kubectl's reflection reads it.
Val Exists(const std::vector<Val>& a) {
  if (a.size() == 1) return MakeBool(true);
  Val v = a[0];
  for (size_t i = 1; i < a.size(); ++i) {
    Val item = Unwrap(v);
    if (item.k == VK::kInvalid || item.k == VK::kNil) return MakeBool(false);
    Val idx = Unwrap(a[i]);
    if (item.k == VK::kSlice || item.k == VK::kString) {
      if (idx.k != VK::kInt) return MakeBool(false);
      size_t len = item.k == VK::kSlice ? item.ref->size() : item.Str().size();
      if (idx.i < 0 || static_cast<size_t>(idx.i) >= len) return MakeBool(false);
      // No owner is passed on here, because the argument list keeps the root value alive for the
      // whole call. For a string only the presence of the byte matters, so a zero stands in for
      // it, and any further index on that gives false.
      v = item.k == VK::kSlice ? FromData((*item.ref)[idx.i], true) : MakeInt(0);
    } else if (item.k == VK::kMap) {
      if (idx.k != VK::kString) return MakeBool(false);
      auto it = item.ref->find(std::string(idx.Str()));
      if (it == item.ref->end()) return MakeBool(false);
      v = FromData(*it, true);
    } else {
      return MakeBool(false);
    }
  }
  Val last = Unwrap(v);
  return MakeBool(last.k != VK::kInvalid && last.k != VK::kNil);
}

// Holds the state of one execution. The tree set, the names, the text and the stream are borrowed,
// so they must outlive the object.
class State {
 public:
  State(const std::map<std::string, NodePtr>& set, const std::string& parse_name, std::string_view text,
        std::ostream& out, bool missing_error)
      : set_(set), parse_name_(parse_name), text_(text), out_(out), missing_error_(missing_error) {}

  // The name must be a key of set_, which Parse sees to for the main template. The root value is
  // stored as $ at the bottom of the variable stack, so it stays reachable after dot changes.
  void Run(const std::string& name, const Val& dot) {
    name_ = &name;
    vars_.push_back({"$", dot});
    Walk(dot, *set_.at(name));
  }

 private:
  // Builds the position from the node last passed to At, so callers set that node before a step
  // that can fail. If evaluating arguments has moved it on, they set it again to blame the whole
  // command.
  [[noreturn]] void Errorf(const std::string& msg) {
    if (node_ == nullptr) throw ExecError{fmt::format("template: {}: {}", *name_, msg)};
    std::string_view before = text_.substr(0, std::min(node_->pos, text_.size()));
    auto nl = before.rfind('\n');
    size_t col = nl == std::string_view::npos ? node_->pos : node_->pos - nl - 1;
    int line = 1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    // Both names are needed: parse_name_ names the text that the line and column refer to, while
    // name_ is the defined template being run, which may differ.
    throw ExecError{fmt::format("template: {}:{}:{}: executing {} at <{}>: {}", parse_name_, line, col,
                                GoQuote(*name_), node_->String(), msg)};
  }
  void At(const TNode& n) { node_ = &n; }

  // One level of the walk over the tree, refused past kMaxExecDepth.
  void Walk(const Val& dot, const TNode& n) {
    // The destructor lowers the count on each way out, including the exceptions used for break,
    // continue and errors, so a loop with many continues does not use up the depth limit.
    struct Level {
      size_t& depth;
      ~Level() { --depth; }
    } level{levels_};
    if (++levels_ > kMaxExecDepth) Errorf("exceeded maximum nesting depth");
    EnsureStack([&] { WalkNode(dot, n); });
  }

  void WalkNode(const Val& dot, const TNode& n) {
    switch (n.type) {
      case NT::kAction: {
        Val v = EvalPipeline(dot, *n.pipe);
        // An action that declares or assigns a variable prints nothing. Evaluation has moved the
        // current node, so At points back to the action before the value is printed.
        if (n.pipe->decl.empty()) {
          At(n);
          out_ << (v.k == VK::kInvalid ? std::string("<no value>") : Sprint(v));
        }
        return;
      }
      case NT::kBreak: throw BreakSignal{};
      case NT::kContinue: throw ContinueSignal{};
      case NT::kIf: case NT::kWith: {
        // The mark is taken before the pipeline runs, so a variable declared in the condition is
        // visible in both branches and dropped afterwards.
        size_t mark = vars_.size();
        Val v = EvalPipeline(dot, *n.pipe);
        auto [truth, ok] = IsTrue(Unwrap(v));
        if (!ok) Errorf("if/with can't use " + Sprint(v));
        if (truth) {
          // Only the true branch of a with gets the new dot; the else branch keeps the outer one.
          Walk(n.type == NT::kWith ? v : dot, *n.list);
        } else if (n.else_list) {
          Walk(dot, *n.else_list);
        }
        vars_.resize(mark);
        return;
      }
      case NT::kList:
        // A list does not cut the variable stack itself, so a variable declared by one action is
        // visible to its later siblings. The enclosing if, with, range or template call removes
        // it.
        for (const auto& c : n.nodes) Walk(dot, *c);
        return;
      case NT::kRange: WalkRange(dot, n); return;
      case NT::kTemplate: WalkTemplate(dot, n); return;
      case NT::kText: out_ << n.text; return;
      default: Errorf("unknown node: " + n.String());
    }
  }

  // The called template runs with its own variables, only $ at first.
  void WalkTemplate(const Val& dot, const TNode& n) {
    At(n);
    auto it = set_.find(n.text);
    if (it == set_.end()) Errorf("template " + GoQuote(n.text) + " not defined");
    // The check comes before the increment, so kMaxTemplateDepth calls may be nested and the next
    // one fails. This stops a template that calls itself without end.
    if (depth_ == kMaxTemplateDepth) Errorf(fmt::format("exceeded maximum template depth ({})", kMaxTemplateDepth));
    // The argument is evaluated before the swap below, because it may use the caller's variables.
    // Without a pipeline the called template gets an invalid value as dot.
    Val newdot = n.pipe ? EvalPipeline(dot, *n.pipe) : Val{};
    std::vector<std::pair<std::string, Val>> vars;
    vars.push_back({"$", newdot});
    // After the two swaps the locals hold the caller's variables and name, which are put back once
    // the call returns.
    std::swap(vars, vars_);
    const std::string* name = &it->first;
    std::swap(name, name_);
    ++depth_;
    Walk(newdot, *it->second);
    --depth_;
    name_ = name;
    vars_ = std::move(vars);
  }

  void WalkRange(const Val& dot, const TNode& r) {
    At(r);
    size_t outer = vars_.size();
    Val v = EvalPipeline(dot, *r.pipe);
    v = Unwrap(v);
    // Two marks are needed. This one lies above the loop variables that the pipeline pushed, so
    // each round drops what its body declared but keeps them; outer lies below them and removes
    // them at the end.
    size_t mark = vars_.size();
    auto one = [&](const Val& index, const Val& elem) {
      const auto& decl = r.pipe->decl;
      if (!decl.empty()) {
        if (r.pipe->is_assign) {
          // With one variable it receives the element; with two, the first receives the index or
          // key and the second the element.
          SetVar(decl[0]->ident[0], decl.size() > 1 ? index : elem);
        } else {
          // The pipeline pushed the declared variables in order, so for $i, $e the top of the
          // stack is $e and the slot below it is $i. Both held the whole collection until this
          // round overwrites them.
          vars_[vars_.size() - 1].second = elem;
        }
      }
      if (decl.size() > 1) {
        if (r.pipe->is_assign) {
          SetVar(decl[1]->ident[0], elem);
        } else {
          vars_[vars_.size() - 2].second = index;
        }
      }
      try {
        Walk(elem, *r.list);
      } catch (const ContinueSignal&) {
      }
      vars_.resize(mark);
    };
    bool ran = false;
    try {
      if (v.k == VK::kSlice) {
        for (size_t i = 0; i < v.ref->size(); ++i) {
          // Set before the body runs, so a break in the first round still counts as having run and
          // the else list is skipped.
          ran = true;
          Val elem = FromData((*v.ref)[i], true);
          // An element may be assigned to a variable from outside the loop, so it shares ownership
          // with the collection and stays valid after the loop ends.
          elem.own = v.own;
          one(MakeInt(static_cast<int64_t>(i)), elem);
        }
      } else if (v.k == VK::kMap) {
        // Keys come in the order of the JSON object, which nlohmann::json keeps sorted, so the
        // output does not depend on the order in the input.
        for (auto it = v.ref->begin(); it != v.ref->end(); ++it) {
          ran = true;
          Val elem = FromData(it.value(), true);
          elem.own = v.own;
          one(MakeString(it.key()), elem);
        }
      } else if (v.k != VK::kInvalid) {
        Errorf("range can't iterate over " + Sprint(v));
      }
    } catch (const BreakSignal&) {
      // A break skips the cleanup at the end of the round, so the variables of the body are
      // dropped here.
      vars_.resize(mark);
    }
    // The else list is walked outside the try block, so a break or continue in it acts on an
    // enclosing range, not on this one.
    if (!ran && r.else_list) Walk(dot, *r.else_list);
    vars_.resize(outer);
  }

  // Searches from the top of the stack, so the innermost variable of that name is changed. The
  // slot is changed in place, so an assignment to an outer variable inside an if or range lasts
  // after that block ends.
  void SetVar(const std::string& name, const Val& v) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) {
        vars_[i].second = v;
        return;
      }
    }
    Errorf("undefined variable: " + name);
  }
  Val VarValue(const std::string& name) {
    for (size_t i = vars_.size(); i-- > 0;) {
      if (vars_[i].first == name) return vars_[i].second;
    }
    Errorf("undefined variable: " + name);
  }

  // Pipelines nest as deep as the parser lets them.
  Val EvalPipeline(const Val& dot, const TNode& pipe) {
    return EnsureStack([&] { return EvalPipelineHere(dot, pipe); });
  }

  Val EvalPipelineHere(const Val& dot, const TNode& pipe) {
    At(pipe);
    // An empty optional means that no command came before, which differs from one that gave an
    // invalid value. In the second case the next command still receives an argument, and the
    // argument count depends on this.
    std::optional<Val> value;
    for (const auto& cmd : pipe.nodes) {
      value = Unwrap(EvalCommand(dot, *cmd, value));
    }
    Val v = value ? *value : Val{};
    // All declared names receive the same value here. For a range with two variables, WalkRange
    // replaces them in each round.
    for (const auto& d : pipe.decl) {
      if (pipe.is_assign) {
        SetVar(d->ident[0], v);
      } else {
        vars_.push_back({d->ident[0], v});
      }
    }
    return v;
  }

  // The first entry of args is the operand itself, so more than one entry, or a piped value, means
  // that something was passed to a plain value, as in {{1 2}}.
  void NotAFunction(const std::vector<NodePtr>& args, const std::optional<Val>& final) {
    if (args.size() > 1 || final) Errorf("can't give argument to non-function " + args[0]->String());
  }

  Val EvalCommand(const Val& dot, const TNode& cmd, const std::optional<Val>& final) {
    const TNode& first = *cmd.nodes[0];
    // These kinds set the error position or check arguments in their own way. The constants and
    // dot share the steps below the switch.
    switch (first.type) {
      case NT::kField: At(first); return EvalFieldChain(dot, dot, first, first.ident, cmd.nodes, final);
      case NT::kChain: return EvalChain(dot, first, cmd.nodes, final);
      case NT::kIdentifier: return EvalFunction(dot, first, cmd, cmd.nodes, final);
      case NT::kPipe: NotAFunction(cmd.nodes, final); return EvalPipeline(dot, first);
      case NT::kVariable: return EvalVariable(dot, first, cmd.nodes, final);
      default: break;
    }
    At(first);
    NotAFunction(cmd.nodes, final);
    switch (first.type) {
      case NT::kBool: return MakeBool(first.bool_value);
      case NT::kDot: return dot;
      case NT::kNil: Errorf("nil is not a command");
      case NT::kNumber: return IdealConstant(first);
      case NT::kString: return MakeString(first.text);
      default: Errorf("can't evaluate command " + GoQuote(first.String()));
    }
  }

  Val IdealConstant(const TNode& n) {
    At(n);
    // Characters are handled first, since the source text of a literal such as '.' would look like
    // a float to the test below.
    if (n.is_char) return MakeInt(n.int_value);
    // The spelling decides when a number fits both types: 1e3 becomes a float, while 0x1e stays an
    // integer because its e is a hex digit. The x is looked for at positions 1 and 2 to allow for
    // a sign, as in -0x1e.
    bool floaty = n.text.find_first_of(".eEpP") != std::string::npos &&
                  !(n.text.size() > 1 && (n.text[1] == 'x' || n.text[1] == 'X' || (n.text.size() > 2 && (n.text[2] == 'x' || n.text[2] == 'X'))));
    if (n.is_float && floaty) return MakeFloat(n.float_value);
    if (n.is_int) return MakeInt(n.int_value);
    if (n.is_float) return MakeFloat(n.float_value);
    Errorf(n.text + " overflows int");
  }

  Val EvalChain(const Val& dot, const TNode& chain, const std::vector<NodePtr>& args, const std::optional<Val>& final) {
    if (chain.node->type == NT::kNil) Errorf("indirection through explicit nil in " + chain.String());
    Val pipe = EvalArg(dot, *chain.node);
    return EvalFieldChain(dot, pipe, chain, chain.ident, args, final);
  }

  Val EvalVariable(const Val& dot, const TNode& var, const std::vector<NodePtr>& args,
                   const std::optional<Val>& final) {
    At(var);
    Val value = VarValue(var.ident[0]);
    if (var.ident.size() == 1) {
      NotAFunction(args, final);
      return value;
    }
    // The first identifier is the variable and the rest are fields: $x.a.b reads $x and then
    // follows {a, b} from its value.
    std::vector<std::string> rest(var.ident.begin() + 1, var.ident.end());
    return EvalFieldChain(dot, value, var, rest, args, final);
  }

  Val EvalFieldChain(const Val& dot, Val receiver, const TNode& node, const std::vector<std::string>& ident,
                     const std::vector<NodePtr>& args, const std::optional<Val>& final) {
    (void)dot;
    (void)node;
    // Only the last field gets the arguments and the piped value. For .a.b.c the loop resolves a
    // and b without any, and the final call resolves c.
    for (size_t i = 0; i + 1 < ident.size(); ++i) receiver = EvalField(ident[i], {}, std::nullopt, receiver);
    return EvalField(ident.back(), args, final, receiver);
  }

  Val EvalField(const std::string& name, const std::vector<NodePtr>& args, const std::optional<Val>& final,
                const Val& receiver) {
    // An invalid receiver comes from an earlier missing key. Unless missing keys are errors it
    // passes along the chain, so .a.b.c with no a prints "<no value>"; a nil receiver fails in
    // either mode.
    if (receiver.k == VK::kInvalid) {
      if (missing_error_) Errorf("nil data; no entry for key " + GoQuote(name));
      return Val{};
    }
    if (receiver.k == VK::kNil) Errorf("nil pointer evaluating interface {}." + name);
    bool has_args = args.size() > 1 || final.has_value();
    if (receiver.k == VK::kMap) {
      if (has_args) Errorf(name + " is not a method but has arguments");
      auto it = receiver.ref->find(name);
      if (it == receiver.ref->end()) {
        if (missing_error_) Errorf("map has no entry for key " + GoQuote(name));
        return Val{};
      }
      Val r = FromData(*it, true);
      r.own = receiver.own;  // keeps made values alive
      return r;
    }
    Errorf("can't evaluate field " + name + " in type " + receiver.StaticType());
  }

  // An argument for a function taking interface{} or reflect.Value.
  Val EvalArg(const Val& dot, const TNode& n) {
    At(n);
    switch (n.type) {
      case NT::kDot: return dot;
      case NT::kNil: return Val{};
      case NT::kField: return EvalFieldChain(dot, dot, n, n.ident, {}, std::nullopt);
      case NT::kVariable: return EvalVariable(dot, n, {}, std::nullopt);
      case NT::kPipe: return EvalPipeline(dot, n);
      case NT::kIdentifier: {
        std::vector<NodePtr> none;
        return EvalFunction(dot, n, n, none, std::nullopt);
      }
      case NT::kChain: return EvalChain(dot, n, {}, std::nullopt);
      case NT::kBool: return MakeBool(n.bool_value);
      case NT::kNumber: return IdealConstant(n);
      case NT::kString: return MakeString(n.text);
      default: Errorf("can't handle " + n.String() + " for arg of type interface {}");
    }
  }

  // An argument for a string parameter: a constant must be a string, any
  // other value must hold one.
  Val EvalStringArg(const Val& dot, const TNode& n) {
    At(n);
    switch (n.type) {
      case NT::kString: return MakeString(n.text);
      case NT::kNil: Errorf("cannot assign nil to string");
      case NT::kBool: case NT::kNumber: Errorf("expected string; found " + n.String());
      default: return ValidateString(EvalArg(dot, n));
    }
  }
  Val ValidateString(const Val& v) {
    if (v.k == VK::kString) return v;
    if (v.k == VK::kInvalid) Errorf("invalid value; expected string");
    Errorf("wrong type for value; expected string; got " + (v.k == VK::kNil ? "interface {}" : v.TypeName()));
  }

  Val EvalFunction(const Val& dot, const TNode& ident, const TNode& cmd, const std::vector<NodePtr>& args,
                   const std::optional<Val>& final) {
    At(ident);
    const std::string& name = ident.text;
    // `args` holds the function's own node first; it is empty for a function
    // that is a chain's operand, which is called with no arguments.
    size_t given = (args.empty() ? 0 : args.size() - 1) + (final ? 1 : 0);
    // and / or evaluate lazily.
    if (name == "and" || name == "or") {
      if (given < 1) {
        At(cmd);
        Errorf(fmt::format("wrong number of args for {}: want at least 1 got 0", name));
      }
      Val v;
      for (size_t i = 1; i < args.size(); ++i) {
        v = EvalArg(dot, *args[i]);
        bool truth = IsTrue(Unwrap(v)).first;
        // The result is the deciding argument itself, not a bool: and 0 5 gives 0 and or 0 5 gives
        // 5. Later arguments are not evaluated, and if none decides, the last one is returned.
        if ((name == "and") != truth) return v;
      }
      if (final) v = *final;
      return v;
    }
    // The count is checked before any argument is evaluated.
    Signature sig = SignatureOf(name);
    if (given < sig.params || (!sig.variadic && given > sig.params)) {
      Errorf(fmt::format("wrong number of args for {}: want {}{} got {}", name, sig.variadic ? "at least " : "",
                         sig.params, given));
    }
    std::vector<Val> argv;
    for (size_t i = 1; i < args.size(); ++i) {
      argv.push_back(i == 1 && sig.string_first ? EvalStringArg(dot, *args[i]) : EvalArg(dot, *args[i]));
    }
    // The piped value becomes the last argument. It gets the string check only when there are no
    // written arguments, since it is then also the first parameter.
    if (final) argv.push_back(args.size() == 1 && sig.string_first ? ValidateString(*final) : *final);
    auto r = Call(name, argv, args);
    if (!r) {
      At(cmd);
      Errorf("error calling " + name + ": " + r.error().message());
    }
    return *r;
  }

  // The parameters of a function: how many, whether more may follow, and
  // whether the first is a string (the others take any value).
  struct Signature {
    size_t params;
    bool variadic;
    bool string_first = false;
  };
  [[gnu::noinline]] Signature SignatureOf(const std::string& name) {
    // Call reads its arguments by position without checking how many there are, so these counts
    // must match what each branch uses. A new function needs an entry here and a branch there; and
    // and or are missing because they are handled before the lookup.
    static const std::map<std::string, Signature, std::less<>> kSignatures = {
        {"base64decode", {1, false, true}}, {"call", {1, true}},  {"eq", {1, true}},      {"exists", {1, true}},
        {"ge", {2, false}},                 {"gt", {2, false}},   {"html", {0, true}},    {"index", {1, true}},
        {"js", {0, true}},                  {"le", {2, false}},   {"len", {1, false}},    {"lt", {2, false}},
        {"ne", {2, false}},                 {"not", {1, false}},  {"print", {0, true}},   {"printf", {1, true, true}},
        {"println", {0, true}},             {"slice", {1, true}}, {"urlquery", {0, true}},
    };
    auto it = kSignatures.find(name);
    if (it == kSignatures.end()) Errorf(GoQuote(name) + " is not a defined function");
    return it->second;
  }

  // Groups values for comparison. Zero covers whatever has no basic kind, such as maps, slices,
  // nil and invalid values.
  static int BasicKind(const Val& v) {
    switch (v.k) {
      case VK::kBool: return 1;
      case VK::kInt: return 2;
      case VK::kFloat: return 3;
      case VK::kString: return 4;
      default: return 0;
    }
  }

  static Result<bool> Eq(const Val& a0, const std::vector<Val>& rest) {
    Val a = Unwrap(a0);
    if (rest.empty()) return Fail("missing argument for comparison");
    int k1 = BasicKind(a);
    // True as soon as one of the values matches, so eq 1 1 "a" is true, but eq 1 "a" 1 fails
    // because the string is met first.
    for (const Val& b0 : rest) {
      Val b = Unwrap(b0);
      int k2 = BasicKind(b);
      bool truth = false;
      if (k1 != k2) {
        // An integer and a float do not compare, even when equal in value. If either side is
        // invalid the pair just counts as unequal and the search goes on.
        if (a.k != VK::kInvalid && b.k != VK::kInvalid) return Fail("incompatible types for comparison");
      } else {
        switch (k1) {
          case 1: truth = a.b == b.b; break;
          case 2: truth = a.i == b.i; break;
          case 3: truth = a.f == b.f; break;
          case 4: truth = a.Str() == b.Str(); break;
          default:
            if (a.k == VK::kInvalid || b.k == VK::kInvalid) {
              truth = a.k == b.k;
            } else if (a.k != b.k) {
              return Fail(Sprintf("non-comparable types %s: %v, %s: %v",
                                  {a, MakeString(a.TypeName()), MakeString(b.TypeName()), b}));
            } else {
              return Fail(Sprintf("non-comparable type %s: %v", {b, MakeString(b.TypeName())}));
            }
        }
      }
      if (truth) return true;
    }
    return false;
  }

  static Result<bool> Lt(const Val& a0, const Val& b0) {
    Val a = Unwrap(a0), b = Unwrap(b0);
    int k1 = BasicKind(a), k2 = BasicKind(b);
    if (k1 == 0 || k2 == 0) return Fail("invalid type for comparison");
    if (k1 != k2) return Fail("incompatible types for comparison");
    switch (k1) {
      case 1: return Fail("invalid type for comparison");
      case 2: return a.i < b.i;
      case 3: return a.f < b.f;
      default: return a.Str() < b.Str();
    }
  }

  [[gnu::noinline]] Result<Val> Call(const std::string& name, const std::vector<Val>& a, const std::vector<NodePtr>& args) {
    if (name == "not") return MakeBool(!IsTrue(Unwrap(a[0])).first);
    if (name == "len") {
      Val v = Unwrap(a[0]);
      // Looks at the value before unwrapping, because the checks below see only the unwrapped
      // form.
      if (a[0].k == VK::kNil) return Fail("len of nil pointer");
      if (v.k == VK::kInvalid) return Fail("reflect: call of reflect.Value.Type on zero Value");
      if (v.k == VK::kString) return MakeInt(static_cast<int64_t>(v.Str().size()));
      if (v.k == VK::kMap || v.k == VK::kSlice) return MakeInt(static_cast<int64_t>(v.ref->size()));
      return Fail("len of type " + v.TypeName());
    }
    if (name == "index") return Index(a);
    if (name == "slice") return Slice(a);
    if (name == "print") return MakeString(SprintArgs(a, false));
    if (name == "println") return MakeString(SprintArgs(a, true));
    if (name == "printf") {
      std::vector<Val> rest(a.begin() + 1, a.end());
      for (auto& v : rest) v = Unwrap(v);
      return MakeString(Sprintf(a[0].Str(), rest));
    }
    if (name == "html") return MakeString(HTMLEscape(EvalArgs(a)));
    if (name == "js") return MakeString(JSEscape(EvalArgs(a)));
    if (name == "urlquery") return MakeString(QueryEscape(EvalArgs(a)));
    if (name == "eq") {
      // The first argument is compared with each of the others, so eq a b c means a equals b or a
      // equals c.
      CV_ASSIGN_OR_RETURN(bool t, Eq(a[0], std::vector<Val>(a.begin() + 1, a.end())));
      return MakeBool(t);
    }
    if (name == "ne") {
      CV_ASSIGN_OR_RETURN(bool t, Eq(a[0], {a[1]}));
      return MakeBool(!t);
    }
    if (name == "lt" || name == "le" || name == "gt" || name == "ge") {
      CV_ASSIGN_OR_RETURN(bool lt, Lt(a[0], a[1]));
      if (name == "lt") return MakeBool(lt);
      if (name == "ge") return MakeBool(!lt);
      // The four orderings are built from Lt and Eq. For gt 3 3, lt is false, Eq makes le true,
      // and the result is !true, false. Eq cannot fail here, since Lt has already accepted both
      // kinds as equal and basic.
      bool le = lt;
      if (!lt) {
        CV_ASSIGN_OR_RETURN(le, Eq(a[0], {a[1]}));
      }
      return MakeBool(name == "le" ? le : !le);
    }
    if (name == "call") {
      Val f = Unwrap(a[0]);
      if (f.k == VK::kInvalid) return Fail("call of nil");
      // The written operand is quoted in the message when there is one. A piped value has no node
      // in args, so the text stays empty.
      return Fail("non-function " + (args.size() > 1 ? args[1]->String() : std::string("")) + " of type " +
                  f.TypeName());
    }
    if (name == "exists") return Exists(a);
    if (name == "base64decode") {
      CV_ASSIGN_OR_RETURN(auto d, Base64Decode(a[0].Str()));
      return MakeString(std::move(d));
    }
    Errorf(GoQuote(name) + " is not a defined function");
  }

  const std::map<std::string, NodePtr>& set_;
  const std::string& parse_name_;
  std::string_view text_;
  std::ostream& out_;
  bool missing_error_;
  // Points at a name owned outside the object: the one given to Run, or a key of set_ during a
  // template call.
  const std::string* name_ = nullptr;
  const TNode* node_ = nullptr;
  // One flat stack for all open scopes, innermost last. A block remembers the size on entry and
  // cuts back to it, and lookups run from the end so that inner names hide outer ones.
  std::vector<std::pair<std::string, Val>> vars_;
  size_t levels_ = 0;      // of the walk
  size_t depth_ = 0;       // templates called
};

}  // namespace
}  // namespace gotemplate

using nlohmann::json;
using gotemplate::BreakSignal;
using gotemplate::ContinueSignal;
using gotemplate::ExecError;
using gotemplate::FromData;
using gotemplate::NodePtr;
using gotemplate::ParseError;
using gotemplate::State;

struct GoTemplate::Impl {
  std::string name;
  // Kept after parsing because nodes store only an offset, from which errors work out the line and
  // column.
  std::string text;
  std::map<std::string, NodePtr> set;
  bool missing_error = false;
};

GoTemplate::GoTemplate() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it. The same goes for the
// move operations, after which the source has no Impl and can only be destroyed or assigned to.
GoTemplate::~GoTemplate() = default;
GoTemplate::GoTemplate(GoTemplate&&) noexcept = default;
GoTemplate& GoTemplate::operator=(GoTemplate&&) noexcept = default;

Result<GoTemplate> GoTemplate::Parse(std::string_view name, std::string_view text) {
  GoTemplate t;
  t.impl_->name = std::string(name);
  t.impl_->text = std::string(text);
  try {
    // Templates defined in the text go straight into the set, while the main body comes back as
    // root and is added under its own name. Either way that name has an entry afterwards, which
    // Run relies on.
    NodePtr root = gotemplate::ParseTree(t.impl_->name, t.impl_->text, t.impl_->set);
    // A main template that is only definitions does not replace an earlier one.
    if (!t.impl_->set.contains(t.impl_->name) || !root->nodes.empty()) t.impl_->set[t.impl_->name] = std::move(root);
  } catch (const ParseError& e) {
    return Fail(e.msg);
  }
  return t;
}

void GoTemplate::SetMissingKeyError(bool error) { impl_->missing_error = error; }

// The data is borrowed for the length of the call. Output goes straight to the stream, so text
// written before an error stays there.
Result<void> GoTemplate::Execute(std::ostream& out, const json& data) const {
  State s(impl_->set, impl_->name, impl_->text, out, impl_->missing_error);
  try {
    s.Run(impl_->name, FromData(data, false));
  } catch (const ExecError& e) {
    return Fail(e.msg);
  } catch (const json::exception& e) {
    return Fail(fmt::format("template: {}: {}", impl_->name, e.what()));
  } catch (const BreakSignal&) {
  } catch (const ContinueSignal&) {
  }
  return {};
}

Result<std::unique_ptr<GoTemplatePrinter>> GoTemplatePrinter::New(std::string_view tmpl) {
  // The fixed name "output" is what appears as the template name in error messages.
  CV_ASSIGN_OR_RETURN(auto t, GoTemplate::Parse("output", tmpl));
  return std::unique_ptr<GoTemplatePrinter>(new GoTemplatePrinter(std::string(tmpl), std::move(t)));
}

namespace {

// The numbers of `j` as kubectl's template sees them: it writes the object as
// JSON and reads it back, so a float that Go writes as an integer ("2" for
// 2.0) becomes an int64, and an unsigned number beyond int64 a float64.
void ReadBackNumbers(json& j) {
  if (j.is_structured()) {
    EnsureStack([&] {
      for (auto& e : j) ReadBackNumbers(e);
    });
  } else if (j.is_number_float()) {
    std::string text;
    cv::json::AppendDouble(text, j.get<double>());
    int64_t i = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
    // The whole text must parse as an integer: 2.0 is written "2" and becomes 2, while for "1.5"
    // parsing stops at the point and the float stays. A whole number too large for int64 reports a
    // range error and stays a float as well.
    if (ec == std::errc() && end == text.data() + text.size()) j = i;
  } else if (j.is_number_unsigned()) {
    // 9223372036854775807 still fits in int64 and is left alone; 9223372036854775808 becomes a
    // double.
    if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) j = j.get<double>();
  }
}

}  // namespace

Result<void> GoTemplatePrinter::PrintObj(const json& given, std::ostream& out) {
  return WithDataStack([&]() -> Result<void> {
    // A copy is needed because the numbers are rewritten in place. The debugging text below prints
    // this changed copy, not the object as given.
    json obj = given;
    ReadBackNumbers(obj);
    auto r = tmpl_.Execute(out, obj);
    if (!r) {
      out << "Error executing template: " << r.error().message()
          << ". Printing more information for debugging the template:\n"
          << "\ttemplate was:\n\t\t" << raw_ << "\n"
          << "\traw data was:\n\t\t" << cv::json::Marshal(obj) << "\n"
          << "\tobject given to template engine was:\n\t\t" << GoSprint(obj) << "\n\n";
      return Fail(fmt::format("error executing template {}: {}", GoQuote(raw_), r.error().message()));
    }
    return {};
  });
}

Result<void> GoTemplatePrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  // The event is wrapped in an outer object, so a template for events reaches the resource through
  // .object and the kind of event through .type.
  json event = json::object({{"type", std::string(type)}, {"object", obj}});
  return PrintObj(event, out);
}

}  // namespace cv::kubectl
