#pragma once
// libcurl's callbacks run inside libcurl's C frames, which no exception (an
// allocation that fails) may cross.

#include <cstddef>
#include <exception>

namespace cv::curl {

// A write or header callback that calls F: what F throws is kept in the
// exchange's `Thrown` member and ends the transfer (0 bytes taken); the
// caller throws it again once libcurl has returned.
template <class X, std::exception_ptr X::*Thrown, size_t (*F)(char*, size_t, size_t, void*)>
size_t Guarded(char* data, size_t size, size_t nmemb, void* p) noexcept {
  try {
    return F(data, size, nmemb, p);
  } catch (...) {
    static_cast<X*>(p)->*Thrown = std::current_exception();
    return 0;
  }
}

}  // namespace cv::curl
