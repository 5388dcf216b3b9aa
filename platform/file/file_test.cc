#include "platform/file/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file/testing/temp_folder.h"

namespace vistamorph::file {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const char* name) { return folder_.Path(name); }
  std::vector<std::string> Names() { return folder_.Names(); }
  void Put(const std::string& path, const std::string& bytes) {
    int fd = OpenWrite(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Write(fd, bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
    Close(fd);
  }
  std::string Get(const std::string& path) {
    int fd = OpenRead(path);
    if (fd < 0) return "<missing>";
    std::string bytes(static_cast<size_t>(Size(fd)), '\0');
    Read(fd, bytes.data(), static_cast<int64_t>(bytes.size()));
    Close(fd);
    return bytes;
  }
  vistamorph::testing::TempFolder folder_;
  const std::string dir_ = folder_.path();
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
  // A pipe named like a picture is refused at once instead of waiting for a
  // writer.
  ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0600), 0);
  EXPECT_LT(OpenRead(Path("pipe.bmp")), 0);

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

TEST_F(FileTest, AReplacementTakesTheOldPlaceOnlyWhenCommitted) {
  std::string path = Path("picture.jpg");
  Put(path, "old bytes, longer than the new");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    Replacement r(path);
    ASSERT_GE(r.Handle(), 0);
    ASSERT_EQ(Write(r.Handle(), "new", 3), 3);
    EXPECT_EQ(Get(path), "old bytes, longer than the new")
        << "untouched while the new bytes are written";
    EXPECT_TRUE(r.Commit());
    EXPECT_FALSE(r.Commit()) << "only once";
  }
  EXPECT_EQ(Get(path), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the old permission bits stay";
  EXPECT_EQ(Names(), std::vector<std::string>{"picture.jpg"});
}

TEST_F(FileTest, AnAbandonedReplacementLeavesEverythingAsItWas) {
  std::string path = Path("keep.bmp");
  Put(path, "good picture");
  {
    Replacement r(path);
    ASSERT_GE(r.Handle(), 0);
    ASSERT_EQ(Write(r.Handle(), "half", 4), 4);
  }  // never committed
  {
    Replacement r(Path("new.bmp"));
    ASSERT_GE(r.Handle(), 0);
    r.Abandon();
    EXPECT_FALSE(r.Commit());
  }
  EXPECT_EQ(Get(path), "good picture");
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.bmp"});

  // Nowhere to put the new bytes: nothing is made, nothing is touched.
  Replacement nowhere(Path("no/such/folder/x.bmp"));
  EXPECT_LT(nowhere.Handle(), 0);
  EXPECT_FALSE(nowhere.Commit());
  Replacement folder(dir_);
  EXPECT_LT(folder.Handle(), 0);
  EXPECT_FALSE(folder.Commit());
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.bmp"});
}

TEST_F(FileTest, AReplacementFollowsLinksAndWritesDevicesDirectly) {
  std::string real = Path("real.jpg");
  std::string link = Path("link.jpg");
  Put(real, "old");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  {
    Replacement r(link);
    ASSERT_EQ(Write(r.Handle(), "new", 3), 3);
    EXPECT_TRUE(r.Commit());
  }
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(Get(real), "new");

  // A device cannot be renamed over; it takes the bytes as they come.
  Replacement null("/dev/null");
  ASSERT_GE(null.Handle(), 0);
  EXPECT_EQ(Write(null.Handle(), "x", 1), 1);
  EXPECT_TRUE(null.Commit());
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace vistamorph::file
