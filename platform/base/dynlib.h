#pragma once
// Shared libraries loaded on first use instead of at start-up.
//
// A user lists the functions it calls in an X-macro and declares a table:
//
//   #define MY_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct FooApi { CV_DYNLIB_TABLE(MY_FUNCTIONS) };
//   const FooApi* Foo() { return cv::dynlib::LoadOnce<FooApi>({"libfoo.so.1"}); }
//
// Each member has the type of the declared function; Foo() is nullptr when no
// library of the list loads or one of the functions is missing.

#include <initializer_list>
#include <mutex>

namespace cv::dynlib {

// The first of `sonames` that loads (RTLD_NOW | RTLD_LOCAL), or nullptr.
void* Open(std::initializer_list<const char*> sonames);
void Close(void* handle);
void* Symbol(void* handle, const char* name);

// The table of Api resolved from the first library of `sonames` that loads,
// once per process and thread-safely; nullptr when that fails. The library
// stays loaded for the life of the process.
template <class Api>
const Api* LoadOnce(std::initializer_list<const char*> sonames) {
  static Api api;
  static const Api* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [&] {
    void* h = Open(sonames);
    if (h == nullptr) return;
    if (!api.Resolve(h)) {
      Close(h);
      return;
    }
    loaded = &api;
  });
  return loaded;
}

}  // namespace cv::dynlib

#define CV_DYNLIB_MEMBER_(name) decltype(&::name) name = nullptr;
#define CV_DYNLIB_RESOLVE_(name)                                                     \
  name = reinterpret_cast<decltype(&::name)>(::cv::dynlib::Symbol(handle, #name)); \
  ok = ok && name != nullptr;

// Members named after the functions of LIST, and Resolve(handle) that fills
// them all and tells whether every one was found.
#define CV_DYNLIB_TABLE(LIST)   \
  LIST(CV_DYNLIB_MEMBER_)       \
  bool Resolve(void* handle) {  \
    bool ok = true;             \
    LIST(CV_DYNLIB_RESOLVE_)    \
    return ok;                  \
  }
