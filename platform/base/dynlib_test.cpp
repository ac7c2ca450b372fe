#include "platform/base/dynlib.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

// Declared only: no library defines it.
extern "C" int cv_dynlib_test_absent(int);

namespace {

#define CV_TEST_PRESENT(X) X(getpid) X(strlen)
#define CV_TEST_WITH_ABSENT(X) X(getpid) X(cv_dynlib_test_absent)

struct Present {
  CV_DYNLIB_TABLE(CV_TEST_PRESENT)
};
struct Fallback {
  CV_DYNLIB_TABLE(CV_TEST_PRESENT)
};
struct MissingLibrary {
  CV_DYNLIB_TABLE(CV_TEST_PRESENT)
};
struct MissingSymbol {
  CV_DYNLIB_TABLE(CV_TEST_WITH_ABSENT)
};

TEST(DynLib, ResolvesEveryFunctionOnceOrNothing) {
  const Present* p = cv::dynlib::LoadOnce<Present>({"libc.so.6"});
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getpid(), getpid());
  EXPECT_EQ(p->strlen("four"), 4u);
  EXPECT_EQ(cv::dynlib::LoadOnce<Present>({"libc.so.6"}), p);

  // The first library of the list that loads is used.
  const Fallback* f = cv::dynlib::LoadOnce<Fallback>({"libcv-dynlib-test-absent.so.0", "libc.so.6"});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->strlen("xy"), 2u);

  EXPECT_EQ(cv::dynlib::LoadOnce<MissingLibrary>({"libcv-dynlib-test-absent.so.0"}), nullptr);
  // One missing function fails the whole table.
  EXPECT_EQ(cv::dynlib::LoadOnce<MissingSymbol>({"libc.so.6"}), nullptr);
}

}  // namespace
