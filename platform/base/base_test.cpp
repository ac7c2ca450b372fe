#include <gtest/gtest.h>

#include "platform/base/error.h"
#include "platform/base/path.h"
#include "platform/base/text.h"

namespace cv {
namespace {

const ErrorId kNotFound{"thing not found"};

struct CodeDetail : ErrorDetail {
  int code = 0;
};

Result<int> Half(int x) {
  if (x % 2) return Fail("odd");
  return x / 2;
}

Result<int> Quarter(int x) {
  CV_ASSIGN_OR_RETURN(int h, Half(x));
  CV_ASSIGN_OR_RETURN(int q, Half(h));
  return q;
}

TEST(Error, WrapKeepsIdentityAndDetail) {
  auto d = std::make_shared<CodeDetail>();
  d->code = 7;
  Error inner("bad", d);
  Error e = Error::Wrap("LoadGrant", Error::Wrap("outer", Error::Of(kNotFound)));
  EXPECT_EQ(e.message(), "LoadGrant: outer: thing not found");
  EXPECT_TRUE(e.Is(kNotFound));
  EXPECT_EQ(e.As<CodeDetail>(), nullptr);
  Error w = Error::Wrap("ctx", inner);
  ASSERT_NE(w.As<CodeDetail>(), nullptr);
  EXPECT_EQ(w.As<CodeDetail>()->code, 7);
  EXPECT_FALSE(w.Is(kNotFound));
  // Same text is not the same identity.
  EXPECT_FALSE(Error("thing not found").Is(kNotFound));
}

TEST(Error, Macros) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().message(), "odd");
}

TEST(Text, GoQuoteEscapesWhatCouldHideText) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"a\"b\\c\n\t\x01\x7f", R"("a\"b\\c\n\t\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                  // a surrogate is not UTF-8
      {"ab\xe2\x80\xaeqwe", R"("ab\u202eqwe")"},              // right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9", R"("\u2066x\u2069")"},    // isolates
      {"a\xe2\x80\x8b\xe2\x80\x8f", R"("a\u200b\u200f")"},    // zero-width space, RTL mark
      {"\xef\xbb\xbf\xc2\xad\xc2\x85", R"("\ufeff\u00ad\u0085")"},  // BOM, soft hyphen, C1
      {"\xe2\x80\xa8", R"("\u2028")"},                        // line separator
  };
  for (const auto& c : cases) EXPECT_EQ(GoQuote(c.in), c.want) << c.want;
}

TEST(Path, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"/", "/"},         {"a//b", "a/b"},       {"a/./b/", "a/b"},
      {"a/../..", ".."},   {"/../a", "/a"},    {"a/b/../c", "a/c"},   {"./", "."},
      {"../../x", "../../x"},
  };
  for (const auto& c : cases) EXPECT_EQ(path::Clean(c.in), c.want) << c.in;
  EXPECT_EQ(path::Join("/home/u", ".cvctl", "config"), "/home/u/.cvctl/config");
  EXPECT_EQ(path::Join("", "x"), "x");
  EXPECT_EQ(path::Base("/a/b/"), "b");
  EXPECT_EQ(path::Dir("/a/b"), "/a");
}

}  // namespace
}  // namespace cv
