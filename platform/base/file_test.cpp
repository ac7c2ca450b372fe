#include "platform/base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace cv::file {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cv-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Write(const std::string& p, const std::string& data, mode_t mode) {
    std::ofstream(p) << data;
    chmod(p.c_str(), mode);
  }
  int Mode(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  std::string dir_;
};

TEST_F(ReplaceFileTest, NewAndExistingFilesGetTheirModes) {
  std::string p = dir_ + "/config";
  ASSERT_TRUE(ReplaceFile(p, "one\n", 0644).has_value());
  EXPECT_EQ(Read(p), "one\n");
  EXPECT_EQ(Mode(p), 0644);

  chmod(p.c_str(), 0600);
  ASSERT_TRUE(ReplaceFile(p, "two\n", 0644).has_value());
  EXPECT_EQ(Read(p), "two\n");
  EXPECT_EQ(Mode(p), 0600);
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

TEST_F(ReplaceFileTest, ASymlinkKeepsPointingAtItsReplacedTarget) {
  fs::create_directories(dir_ + "/real");
  Write(dir_ + "/real/config", "old\n", 0640);
  fs::create_symlink("real/config", dir_ + "/link");
  ASSERT_TRUE(ReplaceFile(dir_ + "/link", "new\n", 0644).has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link"));
  EXPECT_EQ(Read(dir_ + "/real/config"), "new\n");
  EXPECT_EQ(Mode(dir_ + "/real/config"), 0640);
}

TEST_F(ReplaceFileTest, AMissingDirectoryIsNotCreated) {
  std::string p = dir_ + "/missing/config";
  auto r = ReplaceFile(p, "x", 0644);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "open " + p + ": no such file or directory");
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

}  // namespace
}  // namespace cv::file
