#pragma once
// Included by one file of a test program: the program's operator new calls
// the OnAllocation(n) that file defines before each allocation, which may
// throw std::bad_alloc to make it fail. Memory comes from malloc, so that
// sanitizers see matching pairs.

#include <cstddef>
#include <cstdlib>
#include <new>

void OnAllocation(size_t n);

// The compiler cannot tell that these pair up.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  OnAllocation(n);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
// The library's own nothrow forms (std::stable_sort's buffer) would come from
// the sanitizer's allocator and be freed here.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
