/*
 * Computes, applies and cleans JSON merge patches held as DOM values. The three-way patch parses
 * its texts, diffs the live object and then the original against the modified document, and
 * filters the first diff down to its values and the second to its nulls. The halves are checked
 * for conflicts and merged, lists are stripped of null map entries, and the result is either
 * refused by the identity checks or marshalled. Recursive steps go through EnsureStack, because
 * documents may be nested thousands of levels deep.
 */
#include "platform/kubectl/mergepatch.h"

#include <nlohmann/json.hpp>

#include <functional>

#include "platform/base/stack.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

using nlohmann::json;

// Errors made below carry the address of one of these, which callers test with Is(). The extern
// declarations in the header give these constants external linkage.
const ErrorId kErrPreconditionFailed{"precondition failed"};
const ErrorId kErrPatchConflict{"patch conflict"};

namespace {

// A copy of `v`, on a stack that the DOM's own recursion fits.
json Copy(const json& v) {
  return WithDataStack([&] { return v; });
}

// Numbers of any representation count as one type, as they do once decoded.
int TypeClass(const json& v) {
  if (v.is_null()) return 0;
  if (v.is_boolean()) return 1;
  if (v.is_number()) return 2;
  if (v.is_string()) return 3;
  if (v.is_array()) return 4;
  return 5;
}

// Numbers compare as doubles, so 1 equals 1.0 and yields no patch entry.
bool SameValue(const json& a, const json& b) {
  if (TypeClass(a) != TypeClass(b)) return false;
  if (a.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!EnsureStack([&] { return SameValue(a[i], b[i]); })) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of `a` in `b` proves that the key sets match.
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a.items()) {
      auto it = b.find(k);
      if (it == b.end() || !EnsureStack([&] { return SameValue(v, *it); })) return false;
    }
    return true;
  }
  return a == b;
}

json Diff(const json& a, const json& b) {
  json into = json::object();
  for (const auto& [key, bv] : b.items()) {
    auto ai = a.find(key);
    // A missing key or a change of type takes the new value whole; there is nothing to compare
    // inside it.
    if (ai == a.end() || TypeClass(*ai) != TypeClass(bv)) {
      into[key] = Copy(bv);
      continue;
    }
    if (bv.is_object()) {
      json d = EnsureStack([&] { return Diff(*ai, bv); });
      // An empty nested diff means equal maps. Storing it would make unchanged keys look patched.
      if (!d.empty()) into[key] = std::move(d);
    } else if (!SameValue(*ai, bv)) {
      into[key] = Copy(bv);
    }
  }
  for (const auto& [key, av] : a.items()) {
    (void)av;
    if (!b.contains(key)) into[key] = nullptr;
  }
  return into;
}

// With keep_null only the deletions (nulls) of a patch, else everything but them.
json KeepOrDeleteNull(const json& m, bool keep_null) {
  json out = json::object();
  for (const auto& [key, val] : m.items()) {
    if (val.is_null()) {
      if (keep_null) out[key] = nullptr;
    } else if (val.is_object()) {
      // An explicitly empty map is a value, not an empty patch.
      if (val.empty()) {
        if (!keep_null) out[key] = val;
        continue;
      }
      json sub = EnsureStack([&] { return KeepOrDeleteNull(val, keep_null); });
      // A map left empty by the filter is dropped: {"m":{"w":null}} without its nulls yields {},
      // not {"m":{}}.
      if (!sub.empty()) out[key] = std::move(sub);
    } else if (!keep_null) {
      out[key] = Copy(val);
    }
  }
  return out;
}

// Keys found on one side only never conflict, so {"m":{"z":3}} and {"m":{"y":null}} pass, while a
// value against a null for the same key collides.
bool HasConflicts(const json& left, const json& right) {
  if (left.is_object()) {
    if (!right.is_object()) return true;
    for (const auto& [key, lv] : left.items()) {
      auto ri = right.find(key);
      if (ri != right.end() && EnsureStack([&] { return HasConflicts(lv, *ri); })) return true;
    }
    return false;
  }
  if (left.is_array()) {
    if (!right.is_array() || left.size() != right.size()) return true;
    for (size_t i = 0; i < left.size(); ++i) {
      if (EnsureStack([&] { return HasConflicts(left[i], right[i]); })) return true;
    }
    return false;
  }
  return !SameValue(left, right);
}

json PruneNulls(const json& v) {
  if (!v.is_object()) return Copy(v);
  json out = json::object();
  for (const auto& [k, x] : v.items()) {
    if (!x.is_null()) out[k] = EnsureStack([&] { return PruneNulls(x); });
  }
  return out;
}

Result<json> ParseDoc(std::string_view text) {
  if (text.empty()) return json::object();
  auto doc = cv::json::Parse(text);
  if (!doc) return Fail("Invalid JSON Document");
  return std::move(*doc);
}

// The lists of a patch, at any depth, without null map entries.
void DropNullEntriesInLists(json& patch) {
  for (auto& [key, v] : patch.items()) {
    if (v.is_array()) {
      DropNullEntries(v);
    } else if (v.is_object()) {
      EnsureStack([&] { DropNullEntriesInLists(v); });
    }
  }
}

// Takes its own copy because AsDecodedNumbers rewrites the numbers in place for the message.
cv::Error PreconditionFailed(json patch) {
  AsDecodedNumbers(patch);
  return cv::Error("precondition failed for: " + GoSprint(patch), &kErrPreconditionFailed);
}

}  // namespace

void DropNullEntries(json& v) {
  if (v.is_array()) {
    for (json& e : v) EnsureStack([&] { DropNullEntries(e); });
    return;
  }
  if (!v.is_object()) return;
  for (auto it = v.begin(); it != v.end();) {
    if (it->is_null()) {
      // erase returns the following entry, so only the other branch advances.
      it = v.erase(it);
    } else {
      EnsureStack([&] { DropNullEntries(*it); });
      ++it;
    }
  }
}

json CreateMergePatch(const json& original, const json& modified) {
  if (original.is_object() && modified.is_object()) return Diff(original, modified);
  return modified;
}

json ApplyMergePatch(json doc, const json& patch) {
  if (!patch.is_object()) return patch;
  if (!doc.is_object()) doc = json::object();
  for (const auto& [key, pv] : patch.items()) {
    if (pv.is_null()) {
      doc.erase(key);
      continue;
    }
    auto it = doc.find(key);
    if (pv.is_object() && it != doc.end() && it->is_object()) {
      *it = EnsureStack([&] { return ApplyMergePatch(std::move(*it), pv); });
    } else if (pv.is_object()) {
      // Applying to an empty object instead of copying keeps nested nulls out: {"b":null,"c":1} is
      // stored as {"c":1}.
      doc[key] = EnsureStack([&] { return ApplyMergePatch(json::object(), pv); });
    } else {
      doc[key] = PruneNulls(pv);
    }
  }
  return doc;
}

Result<std::string> CreateThreeWayJSONMergePatch(std::string_view original, std::string_view modified,
                                                 std::string_view current) {
  CV_ASSIGN_OR_RETURN(json orig, ParseDoc(original));
  CV_ASSIGN_OR_RETURN(json mod, ParseDoc(modified));
  CV_ASSIGN_OR_RETURN(json cur, ParseDoc(current));

  // For current {"a":5,"live":true} and modified {"a":1} the diff is {"a":1,"live":null}. Dropping
  // the null keeps a key that only the live object has from being deleted.
  json add_and_change = KeepOrDeleteNull(CreateMergePatch(cur, mod), false);
  // Deletions come from the original instead: {"a":1,"b":2} against {"a":1} leaves {"b":null}.
  json deletions = KeepOrDeleteNull(CreateMergePatch(orig, mod), true);
  if (HasConflicts(add_and_change, deletions)) {
    return Fail(Error("patch " + cv::json::Marshal(add_and_change) + " conflicts with changes made from original to modified " +
                          cv::json::Marshal(deletions),
                      &kErrPatchConflict));
  }
  // Deletions carry only nulls and additions none, so a deep union of the two.
  json patch = deletions;
  // A std::function, so that the lambda can call itself by name.
  std::function<void(json&, const json&)> merge = [&](json& into, const json& from) {
    for (const auto& [k, v] : from.items()) {
      auto it = into.find(k);
      if (v.is_object() && it != into.end() && it->is_object()) {
        EnsureStack([&] { merge(*it, v); });
      } else {
        into[k] = Copy(v);
      }
    }
  };
  merge(patch, add_and_change);
  // Lists are sent as they are meant: without null map entries.
  DropNullEntriesInLists(patch);

  // Unchanged keys never enter the patch, so mere presence means a change, be it a new value or a
  // deletion.
  if (patch.contains("apiVersion") || patch.contains("kind")) return Fail(PreconditionFailed(std::move(patch)));
  if (auto m = patch.find("metadata"); m != patch.end() && m->is_object() && m->contains("name")) {
    return Fail(PreconditionFailed(std::move(patch)));
  }
  return cv::json::Marshal(patch);
}

}  // namespace cv::kubectl
