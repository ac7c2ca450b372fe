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

namespace detail {

// The shared pointer behind every holder: a copy clones the held value, a
// move hands it over, ShareFrom shares it.
template <class Self, class Held>
class Holder {
 public:
  bool has_value() const { return p_ != nullptr; }
  void reset() { p_.reset(); }

  // Makes this holder refer to the value `o` holds (no copy).
  void ShareFrom(const Self& o) { p_ = Of(o).p_; }
  bool SharesWith(const Self& o) const { return p_ && p_ == Of(o).p_; }

  friend bool operator==(const Self& a, const Self& b) {
    const std::shared_ptr<Held>& x = Of(a).p_;
    const std::shared_ptr<Held>& y = Of(b).p_;
    if (!x || !y) return !x && !y;
    return x == y || *x == *y;
  }

 protected:
  Holder() = default;
  explicit Holder(std::shared_ptr<Held> p) : p_(std::move(p)) {}
  Holder(const Holder& o) : p_(o.p_ ? std::make_shared<Held>(*o.p_) : nullptr) {}
  Holder(Holder&&) noexcept = default;
  Holder& operator=(const Holder& o) {
    if (this != &o) p_ = o.p_ ? std::make_shared<Held>(*o.p_) : nullptr;
    return *this;
  }
  Holder& operator=(Holder&&) noexcept = default;
  ~Holder() = default;

  // The held value, created default when unset.
  Held& held() {
    if (!p_) p_ = std::make_shared<Held>();
    return *p_;
  }

  std::shared_ptr<Held> p_;

 private:
  static const Holder& Of(const Self& s) { return s; }
};

// A holder of a standard container: unset, present but empty, or elements.
template <class Self, class C>
class Collection : public Holder<Self, C> {
 public:
  using iterator = typename C::iterator;
  using const_iterator = typename C::const_iterator;

  // A present collection without elements.
  static Self Empty() {
    Self s;
    s.held();
    return s;
  }

  size_t size() const { return this->p_ ? this->p_->size() : 0; }
  bool empty() const { return !this->p_ || this->p_->empty(); }

  iterator begin() { return this->p_ ? this->p_->begin() : iterator(); }
  iterator end() { return this->p_ ? this->p_->end() : iterator(); }
  const_iterator begin() const { return this->p_ ? this->p_->cbegin() : const_iterator(); }
  const_iterator end() const { return this->p_ ? this->p_->cend() : const_iterator(); }

  // The elements, or nullptr when unset.
  const C* get() const { return this->p_.get(); }
  // Present and empty afterwards.
  void clear() { this->held().clear(); }

 protected:
  using Holder<Self, C>::Holder;
};

}  // namespace detail

// An optional value: unset, or a value.
template <class T>
class Opt : public detail::Holder<Opt<T>, T> {
  using Base = detail::Holder<Opt<T>, T>;
  using Base::p_;

 public:
  using value_type = T;

  Opt() = default;
  Opt(std::nullptr_t) {}  // NOLINT: unset
  Opt(const T& v) : Base(std::make_shared<T>(v)) {}  // NOLINT
  Opt(T&& v) : Base(std::make_shared<T>(std::move(v))) {}  // NOLINT
  Opt& operator=(const T& v) { p_ = std::make_shared<T>(v); return *this; }
  Opt& operator=(T&& v) { p_ = std::make_shared<T>(std::move(v)); return *this; }
  Opt& operator=(std::nullptr_t) { p_.reset(); return *this; }
  // Numbers convert to the held number type: `Opt<int64_t> x = 0` holds 0
  // (the literal 0 is not taken for "unset").
  template <class U>
    requires(std::is_arithmetic_v<U> && std::is_arithmetic_v<T> && !std::is_same_v<U, T>)
  Opt(U v) : Base(std::make_shared<T>(static_cast<T>(v))) {}  // NOLINT
  template <class U>
    requires(std::is_arithmetic_v<U> && std::is_arithmetic_v<T> && !std::is_same_v<U, T>)
  Opt& operator=(U v) {
    p_ = std::make_shared<T>(static_cast<T>(v));
    return *this;
  }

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
  T& ensure() { return this->held(); }
};

// A list: unset, present but empty, or elements.
template <class T>
class List : public detail::Collection<List<T>, std::vector<T>> {
  using Base = detail::Collection<List<T>, std::vector<T>>;
  using Base::p_;

 public:
  using value_type = T;
  using vector_type = std::vector<T>;

  List() = default;
  List(std::nullptr_t) {}  // NOLINT: unset
  List(std::initializer_list<T> il) : Base(std::make_shared<vector_type>(il)) {}
  List(vector_type v) : Base(std::make_shared<vector_type>(std::move(v))) {}  // NOLINT
  List& operator=(std::nullptr_t) { p_.reset(); return *this; }

  T& operator[](size_t i) { return (*p_)[i]; }
  const T& operator[](size_t i) const { return (*p_)[i]; }
  T& front() { return p_->front(); }
  const T& front() const { return p_->front(); }
  T& back() { return p_->back(); }
  const T& back() const { return p_->back(); }

  // The elements, making the list present when unset.
  vector_type& vec() { return this->held(); }

  void push_back(const T& v) { vec().push_back(v); }
  void push_back(T&& v) { vec().push_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    return vec().emplace_back(std::forward<A>(a)...);
  }
};

// A map from text keys, iterated in byte order of the keys: unset, present but
// empty, or entries.
template <class V>
class Map : public detail::Collection<Map<V>, std::map<std::string, V, std::less<>>> {
  using Base = detail::Collection<Map<V>, std::map<std::string, V, std::less<>>>;
  using Base::p_;

 public:
  using mapped_type = V;
  using map_type = std::map<std::string, V, std::less<>>;

  Map() = default;
  Map(std::nullptr_t) {}  // NOLINT: unset
  Map(std::initializer_list<std::pair<const std::string, V>> il) : Base(std::make_shared<map_type>(il)) {}
  Map(map_type m) : Base(std::make_shared<map_type>(std::move(m))) {}  // NOLINT
  Map& operator=(std::nullptr_t) { p_.reset(); return *this; }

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

  // The entries, making the map present when unset.
  map_type& map() { return this->held(); }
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
