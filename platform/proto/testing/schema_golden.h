#pragma once
// Compares a printed schema with its committed file (a path below the source
// tree); with CV_UPDATE_SCHEMA set the file is rewritten and the test skipped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace cv::proto::testing {

inline void ExpectCommittedSchema(std::string_view file, const std::string& printed) {
  const char* src = std::getenv("CV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::string path = std::string(src) + "/" + std::string(file);
  if (std::getenv("CV_UPDATE_SCHEMA") != nullptr) {
    std::ofstream(path, std::ios::binary) << printed;
    GTEST_SKIP() << "rewrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(printed, committed);
}

}  // namespace cv::proto::testing
