/*
 * Wraps dlopen, dlclose and dlsym for the header's LoadOnce and table macros.
 */
#include "platform/base/dynlib.h"

#include <dlfcn.h>

namespace cv::dynlib {

void* Open(std::initializer_list<const char*> sonames) {
  for (const char* name : sonames) {
    // RTLD_NOW makes unresolved function references fail here, so the next name is tried.
    if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}

void Close(void* handle) {
  if (handle != nullptr) dlclose(handle);
}

void* Symbol(void* handle, const char* name) { return dlsym(handle, name); }

}  // namespace cv::dynlib
