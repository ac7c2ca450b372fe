/*
 * Runs the forwarders against the libcurl of the machine, so the tests fail where libcurl.so.4
 * cannot be loaded. No transfer is started: handles are made, options are set and read back, and
 * URLs are parsed, with each test cleaning up what it created.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

namespace {

TEST(CurlShim, LoadsAndCreatesHandles) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  curl_easy_cleanup(h);
  CURLM* m = curl_multi_init();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(curl_multi_cleanup(m), CURLM_OK);
  CURLSH* sh = curl_share_init();
  ASSERT_NE(sh, nullptr);
  EXPECT_EQ(curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS), CURLSHE_OK);
  EXPECT_EQ(curl_share_cleanup(sh), CURLSHE_OK);
  // Without the library the text would be that of kNotLoaded, so this shows that libcurl itself
  // answered.
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// Each argument kind reaches libcurl intact: the values read back, and a
// value of the wrong kind would be rejected or misread.
TEST(CurlShim, ForwardsEachOptionKind) {
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  const char* url = "http://example.invalid:8123/a/b?c=d";
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_VERBOSE, 0L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXREDIRS, 7L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_URL, url), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard), CURLE_OK);
  // 1 << 40 needs more than 32 bits, so it tries the curl_off_t branch beyond the width of an int.
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{1} << 40), CURLE_OK);
  // A negative long and off_t are refused, so a mangled sign shows up.
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXREDIRS, -2L), CURLE_BAD_FUNCTION_ARGUMENT);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{-5}), CURLE_BAD_FUNCTION_ARGUMENT);
  // The string belongs to the handle, so it is compared before the cleanup and not freed.
  char* effective = nullptr;
  ASSERT_EQ(curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
  ASSERT_NE(effective, nullptr);
  EXPECT_STREQ(effective, url);
  // Starts at -1 so that the 0 expected below must have been written by libcurl.
  long code = -1;
  ASSERT_EQ(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
  EXPECT_EQ(code, 0);
  curl_easy_cleanup(h);
}

TEST(CurlShim, UrlParts) {
  CURLU* u = curl_url();
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(curl_url_set(u, CURLUPART_URL, "https://h.example:9443/p?q=1", 0), CURLUE_OK);
  char* host = nullptr;
  ASSERT_EQ(curl_url_get(u, CURLUPART_HOST, &host, 0), CURLUE_OK);
  EXPECT_STREQ(host, "h.example");
  curl_free(host);
  // A port above 65535 has to be refused.
  EXPECT_NE(curl_url_set(u, CURLUPART_URL, "https://h.example:99999/", 0), CURLUE_OK);
  EXPECT_NE(curl_url_strerror(CURLUE_BAD_HANDLE), nullptr);
  curl_url_cleanup(u);
  curl_slist* l = curl_slist_append(nullptr, "A: b");
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(l->data, "A: b");
  curl_slist_free_all(l);
}

}  // namespace
