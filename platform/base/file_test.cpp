/*
 * Runs ReplaceFile, MakePrivateDirs, ReadAll and ReadAnyFile on real files, mostly in a temporary
 * directory that is made for each test and removed after it. The fixture's helpers read, write and
 * inspect files by other means than the functions under test, so the results are checked
 * independently. Error messages are compared whole, including the path they name.
 */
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
    // mkdtemp writes the chosen name into tmpl, which therefore has to be a writable array.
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
    // Sets the exact bits, whatever the umask did when the file was created.
    chmod(p.c_str(), mode);
  }
  // Follows symlinks, and gives -1, which no real mode equals, when the status cannot be read.
  int Mode(const std::string& p) {
    struct stat st{};
    return stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  // Hidden names count too, so a leftover ".config.tmp-..." file would show.
  size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  std::string dir_;
};

TEST_F(ReplaceFileTest, NewAndExistingFilesGetTheirModes) {
  std::string p = dir_ + "/config";
  ASSERT_TRUE(ReplaceFile(p, "one\n", 0644).has_value());
  EXPECT_EQ(Read(p), "one\n");
  EXPECT_EQ(Mode(p), 0644);

  // Differs from the 0644 passed next, so the check can tell a kept mode from a requested one.
  chmod(p.c_str(), 0600);
  ASSERT_TRUE(ReplaceFile(p, "two\n", 0644).has_value());
  EXPECT_EQ(Read(p), "two\n");
  EXPECT_EQ(Mode(p), 0600);
  EXPECT_EQ(Entries(), 1u);  // no temporary file left
}

TEST_F(ReplaceFileTest, ASymlinkKeepsPointingAtItsReplacedTarget) {
  fs::create_directories(dir_ + "/real");
  Write(dir_ + "/real/config", "old\n", 0640);
  // The relative target has to be resolved against the link's directory, not the working
  // directory.
  fs::create_symlink("real/config", dir_ + "/link");
  ASSERT_TRUE(ReplaceFile(dir_ + "/link", "new\n", 0644).has_value());
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link"));
  EXPECT_EQ(Read(dir_ + "/real/config"), "new\n");
  EXPECT_EQ(Mode(dir_ + "/real/config"), 0640);
}

// Links in a world-writable sticky directory (as /tmp) are followed only when
// they are the process's own or the directory owner's, as the kernel does; a
// refused link leaves the file it points at as it was. Links of another owner
// need lchown, so root.
TEST_F(ReplaceFileTest, SymlinksInStickyDirectoriesFollowTheKernelsRule) {
  if (geteuid() != 0) GTEST_SKIP() << "lchown to another user needs root";
  // chown accepts a numeric id that belongs to no account.
  constexpr uid_t kOther = 54321;
  struct Case {
    const char* name;
    mode_t dir_mode;
    uid_t dir_owner, link_owner;
    bool followed;
  };
  const uid_t me = geteuid();
  // Only the first case meets all three conditions for refusal: sticky, world-writable, and a link
  // owned by neither the process nor the directory's owner. Each other case changes one or two of
  // them.
  const Case cases[] = {
      {"another user's link in a sticky world-writable directory", 01777, me, kOther, false},
      {"own link there", 01777, kOther, me, true},
      {"the directory owner's link there", 01777, kOther, kOther, true},
      {"another user's link, directory not sticky", 0777, me, kOther, true},
      {"another user's link, sticky but not world-writable", 01775, me, kOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shared = dir_ + "/shared", victim = dir_ + "/victim";
    // Rebuilt for each case, so no owner, mode or link carries over from the one before.
    fs::remove_all(shared);
    fs::create_directories(shared);
    ASSERT_EQ(chown(shared.c_str(), c.dir_owner, 0), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.dir_mode), 0);
    Write(victim, "victim\n", 0644);
    fs::create_symlink(victim, shared + "/key");
    ASSERT_EQ(lchown((shared + "/key").c_str(), c.link_owner, 0), 0);
    // The hop through a link of our own in a private directory is checked too.
    fs::remove(dir_ + "/mine");
    // Gives a chain of two links, mine to shared/key to victim, where the first may always be
    // followed and the second depends on the case.
    fs::create_symlink("shared/key", dir_ + "/mine");

    for (const std::string& p : {shared + "/key", dir_ + "/mine"}) {
      // Force has to turn the victim's 0644 into 0600, which KeepExisting would not do.
      auto r = ReplaceFile(p, "secret\n", 0600, Perm::Force);
      if (c.followed) {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(Read(victim), "secret\n");
        EXPECT_EQ(Mode(victim), 0600);
        // Restores content and mode, so the second path starts from the same state.
        Write(victim, "victim\n", 0644);
      } else {
        ASSERT_FALSE(r.has_value()) << p;
        // The message names the path the caller gave, even when the refused link is a later one in
        // the chain.
        EXPECT_EQ(r.error().message(), "open " + p + ": permission denied");
        EXPECT_EQ(Read(victim), "victim\n");
        EXPECT_EQ(Mode(victim), 0644);
        EXPECT_TRUE(fs::is_symlink(shared + "/key"));
      }
    }
  }
}

TEST_F(ReplaceFileTest, AMissingDirectoryIsNotCreated) {
  std::string p = dir_ + "/missing/config";
  auto r = ReplaceFile(p, "x", 0644);
  ASSERT_FALSE(r.has_value());
  // What fails is opening the temporary file, yet the message shows the requested path and not the
  // temporary name.
  EXPECT_EQ(r.error().message(), "open " + p + ": no such file or directory");
  EXPECT_FALSE(fs::exists(dir_ + "/missing"));
}

// Missing directories are made 0700, existing ones (and symlinks to them)
// kept as they are; anything else in the way, at the end or above, is named.
TEST_F(ReplaceFileTest, MakePrivateDirsMakesWhatIsMissingAndRefusesFiles) {
  // Longer than the 255 bytes Linux file systems commonly allow for one name, so mkdir itself
  // fails.
  const std::string long_name(300, 'n');
  struct Case {
    const char* name;
    std::string dir;  // below dir_
    std::string want_error;  // "" for success; "@" stands for dir_
  };
  const Case cases[] = {
      {"all missing", "a/b/c", ""},
      {"parent kept", "kept/new", ""},
      {"exists", "kept", ""},
      {"trailing slash", "t/u/", ""},
      {"symlink to a directory", "link/sub", ""},
      {"file at the end", "file", "@/file is a file, not a directory"},
      {"file above", "file/sub/deeper", "@/file is a file, not a directory"},
      {"name too long", "x/" + long_name + "/y", "mkdir @/x/" + long_name + ": file name too long"},
  };
  ASSERT_EQ(mkdir((dir_ + "/kept").c_str(), 0755), 0);
  // mkdir is subject to the umask, so the mode is set again exactly.
  ASSERT_EQ(chmod((dir_ + "/kept").c_str(), 0755), 0);
  fs::create_symlink("kept", dir_ + "/link");
  Write(dir_ + "/file", "x", 0600);
  // A fixed umask makes the modes below predictable: 0700 less 022 is still 0700.
  const mode_t old_umask = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ + "/" + c.dir;
    auto r = MakePrivateDirs(dir);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r.has_value());
      std::string want = c.want_error;
      for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, dir_);
      EXPECT_EQ(r.error().message(), want);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(fs::is_directory(dir));
  }
  umask(old_umask);
  // The entry kept/sub was made through the symlink as link/sub, and t/u came from the path with a
  // trailing slash.
  for (const char* made : {"a", "a/b", "a/b/c", "kept/new", "t", "t/u", "kept/sub"}) {
    EXPECT_EQ(Mode(dir_ + "/" + made), 0700) << made;
  }
  // An existing parent is not tightened to 0700.
  EXPECT_EQ(Mode(dir_ + "/kept"), 0755);
  EXPECT_TRUE(fs::is_symlink(dir_ + "/link"));
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/file"));
}

// A reader takes a byte past its bound at most, from a file of any kind,
// and tells the step that failed.
TEST_F(ReplaceFileTest, ReadsOfAnyFileStopABytePastTheBound) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // 100 bytes fit in the pipe's buffer, so the write does not block although nobody reads yet.
  ASSERT_EQ(write(fds[1], std::string(100, 'x').data(), 100), 100);
  int err = 0;
  auto over = ReadAll(fds[0], "pipe", 10, &err);
  ASSERT_FALSE(over);
  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(over.error().message(), "read pipe: file too large");
  // With the write end closed, the read below would see end of file rather than hang if the pipe
  // had been drained.
  close(fds[1]);
  char rest[128];
  EXPECT_EQ(read(fds[0], rest, sizeof rest), 89);  // 11 bytes taken
  close(fds[0]);

  Write(dir_ + "/ten", std::string(10, 'y'), 0644);
  // Ten bytes pass a bound of 10 and fail one of 9, as only exceeding it is an error. /dev/zero
  // has no end, so the bound alone stops the reading. A directory can be opened read-only and
  // fails at the read, so its step is "read", while a missing file fails at "open".
  struct Case {
    std::string path;
    size_t bound;
    std::string want;  // the text, or the error
    std::string_view op;
    int err;
  } cases[] = {
      {dir_ + "/ten", 10, std::string(10, 'y'), "", 0},
      {dir_ + "/ten", 9, "read " + dir_ + "/ten: file too large", "read", EFBIG},
      {"/dev/zero", 1 << 20, "read /dev/zero: file too large", "read", EFBIG},
      {"/dev/null", 0, "", "", 0},
      {dir_, 10, "read " + dir_ + ": is a directory", "read", EISDIR},
      {dir_ + "/missing", 10, "open " + dir_ + "/missing: no such file or directory", "open", ENOENT},
  };
  for (const auto& c : cases) {
    ReadFailure failure;
    auto got = ReadAnyFile(c.path, c.bound, &failure);
    // Text and error share one column; the step and errno checked next tell success from failure.
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.path;
    EXPECT_EQ(failure.op, c.op) << c.path;
    EXPECT_EQ(failure.err, c.err) << c.path;
  }
}

}  // namespace
}  // namespace cv::file
