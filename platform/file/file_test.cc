#include "platform/file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace vistamorph::file {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vm_file_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string Path(const char* name) { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileTest, WriteEndsTheFileAfterTheBytesJustWritten) {
  std::string path = Path("a.bin");
  int fd = OpenWrite(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Write(fd, "0123456789", 10), 10);
  Close(fd);

  fd = OpenWrite(path);  // opening does not empty the file
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Size(fd), 10);
  EXPECT_EQ(Write(fd, "ab", 2), 2);
  EXPECT_EQ(Size(fd), 2);
  EXPECT_EQ(Seek(fd, 1, kFromBeginning), 1);
  EXPECT_EQ(Write(fd, "X", 1), 1);
  EXPECT_EQ(Size(fd), 2);
  Close(fd);

  fd = OpenRead(path);
  ASSERT_GE(fd, 0);
  char buf[8] = {};
  EXPECT_EQ(Read(fd, buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "aX");
  EXPECT_EQ(Read(fd, buf, 8), 0);
  Close(fd);
}

TEST_F(FileTest, SeekReportsPositionsAndRefusesNegativeOnes) {
  std::string path = Path("s.bin");
  int fd = OpenWrite(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Write(fd, "abcdef", 6), 6);
  EXPECT_EQ(Seek(fd, -2, kFromEnd), 4);
  EXPECT_EQ(Seek(fd, 1, kFromCurrent), 5);
  EXPECT_EQ(Seek(fd, -10, kFromCurrent), -1);
  EXPECT_EQ(Seek(fd, 0, kFromCurrent), 5);
  Close(fd);
}

TEST_F(FileTest, ReadersShareAndExcludeWriters) {
  std::string path = Path("shared.bin");
  int w = OpenWrite(path);
  ASSERT_GE(w, 0);
  EXPECT_LT(OpenRead(path), 0) << "a file being written is not readable";
  EXPECT_LT(OpenWrite(path), 0);
  Close(w);

  int r1 = OpenRead(path);
  int r2 = OpenRead(path);
  EXPECT_GE(r1, 0);
  EXPECT_GE(r2, 0);
  EXPECT_LT(OpenWrite(path), 0) << "readers keep writers out";
  Close(r1);
  Close(r2);
  w = OpenWrite(path);
  EXPECT_GE(w, 0);
  Close(w);
}

TEST_F(FileTest, FoldersAndMissingFiles) {
  EXPECT_FALSE(IsExistingFile(dir_));
  EXPECT_FALSE(IsExistingFile(Path("missing")));
  EXPECT_FALSE(IsExistingFile(""));
  EXPECT_LT(OpenRead(dir_), 0);
  EXPECT_LT(OpenRead(Path("missing")), 0);
  EXPECT_LT(OpenWrite(dir_), 0);
  EXPECT_LT(OpenWrite(Path("no/such/folder")), 0);

  int fd = OpenWrite(Path("made"));
  ASSERT_GE(fd, 0);
  Close(fd);
  EXPECT_TRUE(IsExistingFile(Path("made")));

  // No handle: everything fails quietly.
  char c = 0;
  EXPECT_EQ(Read(-1, &c, 1), 0);
  EXPECT_EQ(Write(-1, &c, 1), 0);
  EXPECT_EQ(Size(-1), 0);
  EXPECT_EQ(Seek(-1, 0, kFromBeginning), -1);
}

}  // namespace
}  // namespace vistamorph::file
