/*
 * Packs a JSON value into a compact byte string and builds it again from that. Each value is a tag
 * byte, then its payload: fixed-width numbers, or a count followed by characters, elements or key
 * and value pairs. Pack and Unpack walk the tree with a stack of open containers instead of
 * recursion, so deep nesting takes heap and not call stack. Both must agree on the tags and the
 * order.
 */
#include "platform/kubectl/unstructured/packed.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

namespace cv::kubectl {

using nlohmann::json;

namespace {

enum Tag : char { kNull, kFalse, kTrue, kInt, kUint, kDouble, kString, kArray, kObject, kDiscarded };

void PutCount(std::string& out, uint64_t n) {
  // Seven bits a byte, lowest first, with the top bit set while more follow: 300 is written as
  // 0xAC 0x02.
  while (n >= 0x80) {
    out += static_cast<char>(n | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void PutBytes(std::string& out, std::string_view s) {
  PutCount(out, s.size());
  out += s;
}

template <class T>
void PutFixed(std::string& out, char tag, T v) {
  out += tag;
  char b[sizeof v];
  // The bytes are copied in the machine's own order, so they read back only where the layout of
  // numbers is the same.
  std::memcpy(b, &v, sizeof v);
  out.append(b, sizeof v);
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  char Tag() { return s_[p_++]; }
  uint64_t Count() {
    uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      auto b = static_cast<unsigned char>(s_[p_++]);
      n |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return n;
    }
  }
  // The view points into the packed bytes, so callers copy it into a string of their own.
  std::string_view Bytes() {
    size_t n = Count();
    std::string_view out = s_.substr(p_, n);
    p_ += n;
    return out;
  }
  template <class T>
  T Fixed() {
    T v;
    std::memcpy(&v, s_.data() + p_, sizeof v);
    p_ += sizeof v;
    return v;
  }

 private:
  std::string_view s_;
  size_t p_ = 0;
};

}  // namespace

std::string Pack(const json& root) {
  using T = json::value_t;
  std::string out;
  struct Open {
    const json* container;
    json::const_iterator next;
  };
  std::vector<Open> open;
  const json* v = &root;
  while (true) {
    switch (v->type()) {
      case T::null:
      // Binary values share the tag of null and come back as null.
      case T::binary: out += kNull; break;
      case T::discarded: out += kDiscarded; break;
      case T::boolean: out += v->get<bool>() ? kTrue : kFalse; break;
      case T::number_integer: PutFixed(out, kInt, v->get<int64_t>()); break;
      case T::number_unsigned: PutFixed(out, kUint, v->get<uint64_t>()); break;
      case T::number_float: PutFixed(out, kDouble, v->get<double>()); break;
      case T::string:
        out += kString;
        PutBytes(out, v->get_ref<const std::string&>());
        break;
      case T::array:
      case T::object:
        out += v->is_array() ? kArray : kObject;
        PutCount(out, v->size());
        open.push_back({v, v->begin()});
        break;
    }
    // The next value, past the containers that end first.
    while (!open.empty() && open.back().next == open.back().container->end()) open.pop_back();
    // With nothing left open the root is complete; a root that is no container ends here after the
    // first round.
    if (open.empty()) return out;
    Open& o = open.back();
    // A key has no tag. {"a":1} packs as the object tag, count 1, length 1, "a", then the tagged
    // number.
    if (o.container->is_object()) PutBytes(out, o.next.key());
    v = &*o.next;
    // Advanced before the value is written, so that on coming back from a nested container the
    // iterator is already at the next sibling.
    ++o.next;
  }
}

// Expects the whole output of Pack. `v` is the place to fill next: the root, then a slot inside
// the innermost open container.
json Unpack(std::string_view packed) {
  Reader r(packed);
  json root;
  struct Open {
    json* container;
    uint64_t left;
  };
  std::vector<Open> open;
  json* v = &root;
  while (true) {
    switch (r.Tag()) {
      // The slot was created as null, so there is nothing to store.
      case kNull: break;
      case kDiscarded: *v = json(json::value_t::discarded); break;
      case kFalse: *v = false; break;
      case kTrue: *v = true; break;
      case kInt: *v = r.Fixed<int64_t>(); break;
      case kUint: *v = r.Fixed<uint64_t>(); break;
      case kDouble: *v = r.Fixed<double>(); break;
      case kString: *v = std::string(r.Bytes()); break;
      case kArray: {
        uint64_t n = r.Count();
        *v = json::array();
        // Sized whole, so that the elements filled later stay where they are.
        v->get_ref<json::array_t&>().resize(n);
        open.push_back({v, n});
        break;
      }
      case kObject:
        *v = json::object();
        open.push_back({v, r.Count()});
        break;
    }
    while (!open.empty() && open.back().left == 0) open.pop_back();
    if (open.empty()) return root;
    Open& o = open.back();
    --o.left;
    if (o.container->is_array()) {
      auto& a = o.container->get_ref<json::array_t&>();
      // `left` has already been lowered: with 3 elements it is 2 the first time, which gives index
      // 0, and 0 the last time, which gives index 2.
      v = &a[a.size() - 1 - o.left];
    } else {
      // Keys come in the map's own order: each goes at the end.
      auto& m = o.container->get_ref<json::object_t&>();
      // Adding a member to the map does not move the others, so pointers to open containers stay
      // good.
      v = &m.emplace_hint(m.end(), std::string(r.Bytes()), json())->second;
    }
  }
}

}  // namespace cv::kubectl
