// Definitions of the libcurl functions this project calls. Each forwards to
// the real function in libcurl.so.4, which is loaded on the first call. When
// the library cannot be loaded every function fails cleanly: handle
// constructors return nullptr, the others an error code.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <mutex>

#include "platform/base/dynlib.h"
#include "platform/curl/init.h"

// CV_DYNLIB_TABLE turns each row into a member of Api, which the definitions below call as
// a->name. A new libcurl call in the project needs a row here as well as a definition below.
#define CV_CURL_FUNCTIONS(X)  \
  X(curl_global_init)         \
  X(curl_free)                \
  X(curl_slist_append)        \
  X(curl_slist_free_all)      \
  X(curl_easy_init)           \
  X(curl_easy_cleanup)        \
  X(curl_easy_reset)          \
  X(curl_easy_setopt)         \
  X(curl_easy_getinfo)        \
  X(curl_easy_perform)        \
  X(curl_easy_pause)          \
  X(curl_easy_strerror)       \
  X(curl_share_init)          \
  X(curl_share_setopt)        \
  X(curl_share_cleanup)       \
  X(curl_url)                 \
  X(curl_url_cleanup)         \
  X(curl_url_get)             \
  X(curl_url_set)             \
  X(curl_url_strerror)        \
  X(curl_multi_init)          \
  X(curl_multi_cleanup)       \
  X(curl_multi_add_handle)    \
  X(curl_multi_remove_handle) \
  X(curl_multi_perform)       \
  X(curl_multi_poll)          \
  X(curl_multi_wakeup)        \
  X(curl_multi_info_read)

namespace {

// The members bear the names of the C functions, so a-> is what tells the library's function from
// the forwarder: a bare curl_easy_init() inside its own definition below would call itself without
// end.
struct Api {
  CV_DYNLIB_TABLE(CV_CURL_FUNCTIONS)
};

// The loaded functions, or nullptr when libcurl is not available.
const Api* Lib() { return cv::dynlib::LoadOnce<Api>({"libcurl.so.4"}); }

using FunctionPtr = void (*)();

constexpr const char* kNotLoaded = "libcurl could not be loaded";

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_global_init(flags) : CURLE_FAILED_INIT;
}

// There is nothing to do without the library: memory that libcurl would have to free cannot exist
// then.
void curl_free(void* p) {
  if (const Api* a = Lib()) a->curl_free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* s) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_slist_append(list, s) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Api* a = Lib()) a->curl_slist_free_all(list);
}

CURL* curl_easy_init() {
  const Api* a = Lib();
  return a != nullptr ? a->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* h) {
  if (const Api* a = Lib()) a->curl_easy_cleanup(h);
}

// Every option takes one argument whose type follows from the option's
// number range: long, object pointer, function pointer, curl_off_t or blob.
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  // A variadic argument cannot be passed on as it stands: it has to be read with its exact type
  // and given to libcurl's own variadic function again. The check comes before va_start, so the
  // early return owes no va_end.
  const Api* a = Lib();
  if (a == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  const int o = option;
  // The bounds rise, so each test looks at its upper end alone: CURLOPT_MAXREDIRS (68) is read as
  // a long, CURLOPT_URL (10002) as an object pointer, CURLOPT_WRITEFUNCTION (20011) as a function
  // pointer and CURLOPT_MAXFILESIZE_LARGE (30117) as a curl_off_t. In another order the tests
  // would read arguments with the wrong type.
  if (o < CURLOPTTYPE_OBJECTPOINT) {
    rc = a->curl_easy_setopt(h, option, va_arg(ap, long));
  } else if (o < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = a->curl_easy_setopt(h, option, va_arg(ap, void*));
  } else if (o < CURLOPTTYPE_OFF_T) {
    rc = a->curl_easy_setopt(h, option, va_arg(ap, FunctionPtr));
  } else if (o < CURLOPTTYPE_BLOB) {
    rc = a->curl_easy_setopt(h, option, va_arg(ap, curl_off_t));
  } else {
    rc = a->curl_easy_setopt(h, option, va_arg(ap, void*));
  }
  // The branches store rc instead of returning it, since va_end has to run before the function is
  // left.
  va_end(ap);
  return rc;
}

// Every info item is written through a pointer.
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  const Api* a = Lib();
  if (a == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  // The void* stands for long*, char** and the other result pointers; libcurl picks the real type
  // from info. Without the library nothing is written, so the caller's variable keeps its earlier
  // value.
  CURLcode rc = a->curl_easy_getinfo(h, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

void curl_easy_reset(CURL* h) {
  if (const Api* a = Lib()) a->curl_easy_reset(h);
}

CURLcode curl_easy_perform(CURL* h) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_easy_perform(h) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_pause(CURL* h, int bitmask) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_easy_pause(h, bitmask) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_easy_strerror(code) : kNotLoaded;
}

CURLSH* curl_share_init() {
  const Api* a = Lib();
  return a != nullptr ? a->curl_share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* sh, CURLSHoption option, ...) {
  const Api* a = Lib();
  if (a == nullptr) return CURLSHE_INVALID;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  // Share options are not numbered by argument kind, so the type is chosen per option. SHARE and
  // UNSHARE take an enum, read as an int; the default reads a pointer, as CURLSHOPT_USERDATA
  // needs. An option taking anything else needs a case of its own.
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = a->curl_share_setopt(sh, option, va_arg(ap, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC:
      rc = a->curl_share_setopt(sh, option, va_arg(ap, FunctionPtr));
      break;
    default:
      rc = a->curl_share_setopt(sh, option, va_arg(ap, void*));
      break;
  }
  va_end(ap);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH* sh) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_share_cleanup(sh) : CURLSHE_INVALID;
}

CURLU* curl_url() {
  const Api* a = Lib();
  return a != nullptr ? a->curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  if (const Api* a = Lib()) a->curl_url_cleanup(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_url_get(u, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* content, unsigned int flags) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_url_set(u, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_url_strerror(code) : kNotLoaded;
}

CURLM* curl_multi_init() {
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_cleanup(m) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_add_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_remove_handle(m, h) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_perform(m, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* m, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                          int* ret) {
  // Without the library this returns at once and does not wait timeout_ms, so a loop has to look
  // at the code to avoid spinning.
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_poll(m, extra_fds, extra_nfds, timeout_ms, ret)
                      : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* m) {
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_wakeup(m) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* msgs_in_queue) {
  // nullptr is also libcurl's way to say that no message is left, so a draining loop ends without
  // the library too; *msgs_in_queue is not written then.
  const Api* a = Lib();
  return a != nullptr ? a->curl_multi_info_read(m, msgs_in_queue) : nullptr;
}

}  // extern "C"

// The call goes through the forwarder above and so loads libcurl as well. The code is dropped:
// where the library is missing, the handle constructors return nullptr and callers notice it
// there.
void cv::curl::GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
