#pragma once
// Value holders of the resource model. Each is backed by a shared pointer:
// copying a holder clones what it holds (so a record's copy constructor is its
// deep copy), moving is cheap, and ShareFrom makes two holders refer to one
// value (used only where storage is handed over on purpose).

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cv::record {

// An optional value: unset, or a value.
template <class T>
class Opt {
 public:
  using value_type = T;

  Opt() = default;
  Opt(std::nullptr_t) {}  // NOLINT: unset
  Opt(const T& v) : p_(std::make_shared<T>(v)) {}  // NOLINT
  Opt(T&& v) : p_(std::make_shared<T>(std::move(v))) {}  // NOLINT
  Opt(const Opt& o) : p_(o.p_ ? std::make_shared<T>(*o.p_) : nullptr) {}
  Opt(Opt&&) noexcept = default;
  Opt& operator=(const Opt& o) {
    if (this != &o) p_ = o.p_ ? std::make_shared<T>(*o.p_) : nullptr;
    return *this;
  }
  Opt& operator=(Opt&&) noexcept = default;
  Opt& operator=(const T& v) { p_ = std::make_shared<T>(v); return *this; }
  Opt& operator=(T&& v) { p_ = std::make_shared<T>(std::move(v)); return *this; }
  Opt& operator=(std::nullptr_t) { p_.reset(); return *this; }
  // Numbers convert to the held number type: `Opt<int64_t> x = 0` holds 0
  // (the literal 0 is not taken for "unset").
  template <class U>
    requires(std::is_arithmetic_v<U> && std::is_arithmetic_v<T> && !std::is_same_v<U, T>)
  Opt(U v) : p_(std::make_shared<T>(static_cast<T>(v))) {}  // NOLINT
  template <class U>
    requires(std::is_arithmetic_v<U> && std::is_arithmetic_v<T> && !std::is_same_v<U, T>)
  Opt& operator=(U v) {
    p_ = std::make_shared<T>(static_cast<T>(v));
    return *this;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }
  T value_or(T def) const { return p_ ? *p_ : std::move(def); }

  // Sets a fresh value (default-constructed unless arguments are given).
  template <class... A>
  T& emplace(A&&... a) {
    p_ = std::make_shared<T>(std::forward<A>(a)...);
    return *p_;
  }
  // The value, created default when unset.
  T& ensure() {
    if (!p_) p_ = std::make_shared<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

  // Makes this holder refer to the value `o` holds (no copy).
  void ShareFrom(const Opt& o) { p_ = o.p_; }
  bool SharesWith(const Opt& o) const { return p_ && p_ == o.p_; }

  friend bool operator==(const Opt& a, const Opt& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return a.p_ == b.p_ || *a.p_ == *b.p_;
  }

 private:
  std::shared_ptr<T> p_;
};

// A list: unset, present but empty, or elements.
template <class T>
class List {
 public:
  using value_type = T;
  using vector_type = std::vector<T>;
  using iterator = typename vector_type::iterator;
  using const_iterator = typename vector_type::const_iterator;

  List() = default;
  List(std::nullptr_t) {}  // NOLINT: unset
  List(std::initializer_list<T> il) : p_(std::make_shared<vector_type>(il)) {}
  List(vector_type v) : p_(std::make_shared<vector_type>(std::move(v))) {}  // NOLINT
  List(const List& o) : p_(o.p_ ? std::make_shared<vector_type>(*o.p_) : nullptr) {}
  List(List&&) noexcept = default;
  List& operator=(const List& o) {
    if (this != &o) p_ = o.p_ ? std::make_shared<vector_type>(*o.p_) : nullptr;
    return *this;
  }
  List& operator=(List&&) noexcept = default;
  List& operator=(std::nullptr_t) { p_.reset(); return *this; }

  // A present list without elements.
  static List Empty() {
    List l;
    l.p_ = std::make_shared<vector_type>();
    return l;
  }

  bool has_value() const { return p_ != nullptr; }
  size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }

  iterator begin() { return p_ ? p_->begin() : iterator(); }
  iterator end() { return p_ ? p_->end() : iterator(); }
  const_iterator begin() const { return p_ ? p_->cbegin() : const_iterator(); }
  const_iterator end() const { return p_ ? p_->cend() : const_iterator(); }

  T& operator[](size_t i) { return (*p_)[i]; }
  const T& operator[](size_t i) const { return (*p_)[i]; }
  T& front() { return p_->front(); }
  const T& front() const { return p_->front(); }
  T& back() { return p_->back(); }
  const T& back() const { return p_->back(); }

  // The elements, making the list present when unset.
  vector_type& vec() {
    if (!p_) p_ = std::make_shared<vector_type>();
    return *p_;
  }
  // The elements, or nullptr when unset.
  const vector_type* get() const { return p_.get(); }

  void push_back(const T& v) { vec().push_back(v); }
  void push_back(T&& v) { vec().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return vec().emplace_back(std::forward<A>(a)...);
  }
  // Present and empty afterwards.
  void clear() { vec().clear(); }
  // Unset afterwards.
  void reset() { p_.reset(); }

  void ShareFrom(const List& o) { p_ = o.p_; }
  bool SharesWith(const List& o) const { return p_ && p_ == o.p_; }

  friend bool operator==(const List& a, const List& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return a.p_ == b.p_ || *a.p_ == *b.p_;
  }

 private:
  std::shared_ptr<vector_type> p_;
};

// A map from text keys, iterated in byte order of the keys: unset, present but
// empty, or entries.
template <class V>
class Map {
 public:
  using mapped_type = V;
  using map_type = std::map<std::string, V, std::less<>>;
  using iterator = typename map_type::iterator;
  using const_iterator = typename map_type::const_iterator;

  Map() = default;
  Map(std::nullptr_t) {}  // NOLINT: unset
  Map(std::initializer_list<std::pair<const std::string, V>> il)
      : p_(std::make_shared<map_type>(il)) {}
  Map(map_type m) : p_(std::make_shared<map_type>(std::move(m))) {}  // NOLINT
  Map(const Map& o) : p_(o.p_ ? std::make_shared<map_type>(*o.p_) : nullptr) {}
  Map(Map&&) noexcept = default;
  Map& operator=(const Map& o) {
    if (this != &o) p_ = o.p_ ? std::make_shared<map_type>(*o.p_) : nullptr;
    return *this;
  }
  Map& operator=(Map&&) noexcept = default;
  Map& operator=(std::nullptr_t) { p_.reset(); return *this; }

  static Map Empty() {
    Map m;
    m.p_ = std::make_shared<map_type>();
    return m;
  }

  bool has_value() const { return p_ != nullptr; }
  size_t size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }

  iterator begin() { return p_ ? p_->begin() : iterator(); }
  iterator end() { return p_ ? p_->end() : iterator(); }
  const_iterator begin() const { return p_ ? p_->cbegin() : const_iterator(); }
  const_iterator end() const { return p_ ? p_->cend() : const_iterator(); }

  // The value under `key`, or nullptr.
  const V* find(std::string_view key) const {
    if (!p_) return nullptr;
    auto it = p_->find(key);
    return it == p_->end() ? nullptr : &it->second;
  }
  V* find(std::string_view key) {
    if (!p_) return nullptr;
    auto it = p_->find(key);
    return it == p_->end() ? nullptr : &it->second;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value under `key`, inserted default when missing (the map becomes present).
  V& operator[](std::string_view key) {
    auto& m = map();
    auto it = m.find(key);
    if (it == m.end()) it = m.emplace(std::string(key), V{}).first;
    return it->second;
  }
  void insert_or_assign(std::string key, V v) { map().insert_or_assign(std::move(key), std::move(v)); }
  bool erase(std::string_view key) {
    if (!p_) return false;
    auto it = p_->find(key);
    if (it == p_->end()) return false;
    p_->erase(it);
    return true;
  }

  map_type& map() {
    if (!p_) p_ = std::make_shared<map_type>();
    return *p_;
  }
  const map_type* get() const { return p_.get(); }
  void clear() { map().clear(); }
  void reset() { p_.reset(); }

  void ShareFrom(const Map& o) { p_ = o.p_; }
  bool SharesWith(const Map& o) const { return p_ && p_ == o.p_; }

  friend bool operator==(const Map& a, const Map& b) {
    if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
    return a.p_ == b.p_ || *a.p_ == *b.p_;
  }

 private:
  std::shared_ptr<map_type> p_;
};

template <class T>
inline constexpr bool kIsOpt = false;
template <class T>
inline constexpr bool kIsOpt<Opt<T>> = true;
template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<List<T>> = true;
template <class T>
inline constexpr bool kIsMap = false;
template <class T>
inline constexpr bool kIsMap<Map<T>> = true;

}  // namespace cv::record
