/*
 * Exercises the file services on real files, pipes, links and devices in a temporary folder. Plain
 * handles come first: where a write ends the file, how seeking reports, and how readers and
 * writers lock each other out. Replacements follow, from construction through Write to Commit or
 * Abandon, with the folder listing showing whether anything was left behind. The parameterised
 * tests run with both named and unnamed new files, through a process-wide switch that has to be
 * put back afterwards. Work that may block, die or change process limits runs in a forked child,
 * which reports through its exit status or signal.
 */
#include "platform/file/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/file/process.h"
#include "platform/file/testing/temp_folder.h"

namespace vistamorph::file {
namespace {

// The mask can only be read by setting it, so it is zero for a moment and then put back. The mask
// belongs to the whole process: a file made by another thread in between would get wider bits.
mode_t Umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const char* name) { return folder_.Path(name); }
  std::vector<std::string> Names() { return folder_.Names(); }
  // OpenWrite keeps the old bytes and Write cuts the file after the new ones, so a shorter text
  // fully replaces a longer one. An empty text would cut nothing, because Write returns before the
  // truncation when the count is 0. A failed assertion here ends only Put, not the test that
  // called it.
  void Put(const std::string& path, const std::string& bytes) {
    int fd = OpenWrite(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Write(fd, bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
    Close(fd);
  }
  // Takes the shared lock of OpenRead, so "<missing>" also stands for a file that a writer still
  // holds.
  std::string Get(const std::string& path) {
    int fd = OpenRead(path);
    if (fd < 0) return "<missing>";
    std::string bytes(static_cast<size_t>(Size(fd)), '\0');
    Read(fd, bytes.data(), static_cast<int64_t>(bytes.size()));
    Close(fd);
    return bytes;
  }
  vistamorph::testing::TempFolder folder_;
  // Initialised from folder_, so it has to stay declared after it.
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
  // The position starts at 0, so the end moves to 2 and the other eight old bytes are cut off.
  EXPECT_EQ(Write(fd, "ab", 2), 2);
  EXPECT_EQ(Size(fd), 2);
  EXPECT_EQ(Seek(fd, 1, kFromBeginning), 1);
  // One byte written at position 1 ends at 2, which is where the file already ended, so the size
  // stays 2.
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
  // 5 - 10 would be -5; lseek refuses that and leaves the position at 5, as the next line
  // confirms.
  EXPECT_EQ(Seek(fd, -10, kFromCurrent), -1);
  EXPECT_EQ(Seek(fd, 0, kFromCurrent), 5);
  Close(fd);
}

TEST_F(FileTest, ReadersShareAndExcludeWriters) {
  std::string path = Path("shared.bin");
  int w = OpenWrite(path);
  ASSERT_GE(w, 0);
  // flock locks belong to each separate open, not to the process, so two handles within this one
  // test exclude each other as two programs would.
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
  // Works only because both readers are closed; one shared lock left would still refuse the
  // writer.
  w = OpenWrite(path);
  EXPECT_GE(w, 0);
  Close(w);
}

TEST_F(FileTest, FoldersAndMissingFiles) {
  EXPECT_FALSE(IsExistingFile(dir_));
  EXPECT_FALSE(IsExistingFile(Path("missing")));
  EXPECT_FALSE(IsExistingFile(""));
  // A folder can be opened for reading, so it is the regular-file test in OpenRead that refuses
  // it. For writing, open itself fails.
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
  // Bits that a new file would not usually get: under umask 022 it would have 0644, so finding
  // 0640 after the commit shows they were copied from the old file.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  {
    Replacement r(path);
    ASSERT_GE(r.Handle(), 0);
    ASSERT_EQ(Write(r.Handle(), "new", 3), 3);
    // Get can lock and read the old file because the writer's exclusive lock is on a different
    // file, the one not yet given this name.
    EXPECT_EQ(Get(path), "old bytes, longer than the new")
        << "untouched while the new bytes are written";
    EXPECT_TRUE(r.Commit());
    // The first Commit gave up the handle, and without one Commit returns false at once.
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
    // Leaving the block runs the destructor, which abandons the new file.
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

TEST_F(FileTest, AReplacementWritesDevicesDirectly) {
  struct stat st;
  // A device cannot be renamed over; it takes the bytes as they come.
  Replacement null("/dev/null");
  ASSERT_GE(null.Handle(), 0);
  // The choice follows what the name holds: a device is opened directly, and Commit then does no
  // more than close it.
  EXPECT_TRUE(null.IsStream());
  EXPECT_EQ(Write(null.Handle(), "x", 1), 1);
  EXPECT_TRUE(null.Commit());
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A pipe nobody reads is refused at once instead of waited on; one with a
  // reader takes the bytes, more than its buffer holds at a time.
  std::string pipe = Path("pipe.jpg");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  {
    Replacement unread(pipe);
    EXPECT_LT(unread.Handle(), 0);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_LT(OpenWrite(pipe), 0);
  }
  // Opened before the fork so that the child's open for writing finds a reader instead of failing
  // with ENXIO. O_NONBLOCK keeps this open from waiting for a writer.
  int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 256 KiB is more than the 64 KiB a Linux pipe holds by default. The child's writes therefore
    // have to block and go on as the parent drains the pipe, which needs O_NONBLOCK cleared again
    // on its handle.
    const std::string big(256 << 10, 'x');
    Replacement r(pipe);
    bool ok = r.Handle() >= 0 &&
              Write(r.Handle(), big.data(), int64_t{256} << 10) == 256 << 10 &&
              r.Commit();
    // _exit skips destructors and exit handlers, so the child does not go through the test
    // program's own teardown.
    _exit(ok ? 0 : 1);
  }
  // Until the child opens the pipe, reading finds no writer and gives 0.
  int64_t got = 0;
  char buffer[4096];
  for (int idle = 0; got < int64_t{256} << 10 && idle < 20000;) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) {
      got += n;
    } else {
      // Counts both an end of file (no writer yet) and EAGAIN (a writer, but nothing to read). The
      // count is never reset, so the waits add up to about 20000 ms before the loop gives up.
      ++idle;
      usleep(1000);
    }
  }
  close(reader);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, int64_t{256} << 10);
}

// Both ways of making the new file: unnamed where the file system can, and
// a named, locked temporary where it cannot.
class ClaimTest : public FileTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    UseNamedTemporariesForTesting(GetParam());
  }
  void TearDown() override {
    // The switch is shared by the whole process; left on, it would change the tests that run after
    // this one.
    UseNamedTemporariesForTesting(false);
    FileTest::TearDown();
  }
  // Names other than the given ones, with temporaries counted apart.
  void ExpectOnly(const std::vector<std::string>& expected,
                  size_t temporaries = 0) {
    std::vector<std::string> names;
    size_t found = 0;
    for (const std::string& name : Names()) {
      if (IsTemporaryName(name)) {
        ++found;
      } else {
        names.push_back(name);
      }
    }
    // Compared element by element, so callers list the expected names in sorted order.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(found, temporaries);
  }
};

TEST_P(ClaimTest, ANameIsClaimedOnlyWhileFreeAndOnlyWithTheWholeFile) {
  const std::string path = Path("new.jpg");
  {
    Replacement r(path, Existing::kKeep);
    ASSERT_GE(r.Handle(), 0);
    ASSERT_EQ(Write(r.Handle(), "whole", 5), 5);
    // A named temporary shows in the listing while it is written, an unnamed file does not. Either
    // way the target's name is not there yet.
    ExpectOnly({}, GetParam() ? 1 : 0);  // the name stays free meanwhile
    EXPECT_TRUE(r.Commit());
  }
  EXPECT_EQ(Get(path), "whole");

  // Taken while the bytes were written: the other file stays.
  const std::string raced = Path("raced.jpg");
  {
    Replacement r(raced, Existing::kKeep);
    ASSERT_GE(r.Handle(), 0);
    ASSERT_EQ(Write(r.Handle(), "mine", 4), 4);
    // The constructor has already found the name free, so only the claim made in Commit can notice
    // this file.
    Put(raced, "theirs");
    errno = 0;
    EXPECT_FALSE(r.Commit());
    // Commit abandons the new file before it returns, and that cleanup has to leave the errno of
    // the failed claim alone.
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(Get(raced), "theirs");

  // Taken before, by anything, even a link that leads nowhere.
  ASSERT_EQ(symlink("nowhere.jpg", Path("link.jpg").c_str()), 0);
  for (const std::string& taken : {path, Path("link.jpg")}) {
    errno = 0;
    Replacement r(taken, Existing::kKeep);
    EXPECT_LT(r.Handle(), 0);
    EXPECT_EQ(errno, EEXIST);
  }
  ExpectOnly({"link.jpg", "new.jpg", "raced.jpg"});

  // Replacing still replaces.
  {
    Replacement r(path);
    // Without a handle Write returns 0, so this assertion also covers a failed constructor.
    ASSERT_EQ(Write(r.Handle(), "newer", 5), 5);
    EXPECT_EQ(Get(path), "whole");
    EXPECT_TRUE(r.Commit());
  }
  EXPECT_EQ(Get(path), "newer");
  ExpectOnly({"link.jpg", "new.jpg", "raced.jpg"});
}

// A link planted under the target's name, wherever it leads, is replaced
// as a name: what it points to keeps its bytes and its bits.
TEST_P(ClaimTest, ALinkUnderTheNameIsReplacedNeverWrittenThrough) {
  ASSERT_EQ(mkdir(Path("victim").c_str(), 0755), 0);
  const std::string victim = Path("victim/data.txt");
  Put(victim, "precious");
  // Bits unlike those a new file usually gets, so that copying them through the link, or changing
  // them on the file behind it, would show below.
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  ASSERT_EQ(symlink("victim/data.txt", Path("file.jpg").c_str()), 0);
  ASSERT_EQ(symlink("victim", Path("folder.jpg").c_str()), 0);
  ASSERT_EQ(symlink("nowhere/x", Path("dangling.jpg").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Path("device.jpg").c_str()), 0);
  for (const char* name :
       {"file.jpg", "folder.jpg", "dangling.jpg", "device.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    {
      Replacement r(path);
      ASSERT_GE(r.Handle(), 0);
      // Even the link to /dev/null counts as a link, since the name is looked at without following
      // it, so it is replaced and not written as a device.
      EXPECT_FALSE(r.IsStream());
      ASSERT_EQ(Write(r.Handle(), "new", 3), 3);
      EXPECT_TRUE(r.Commit());
    }
    struct stat st;
    // lstat looks at the name itself; stat would report a regular file even if file.jpg were still
    // a link to one.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A link has no bits to hand on, so the defaults stand: 0644 under umask 022.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~Umask());
    EXPECT_EQ(Get(path), "new");
  }
  EXPECT_EQ(Get(victim), "precious");
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  ExpectOnly(
      {"dangling.jpg", "device.jpg", "file.jpg", "folder.jpg", "victim"});
}

TEST_P(ClaimTest, AKilledWriterLeavesNoNameAndNothingALaterRunKeeps) {
  for (Existing existing : {Existing::kKeep, Existing::kReplace}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Replacement r(Path("out.bmp"), existing);
      if (r.Handle() < 0 || Write(r.Handle(), "half", 4) != 4) _exit(1);
      // SIGKILL cannot be caught, so no destructor runs. The kernel closes the descriptors, which
      // drops the lock and, for an unnamed file, the bytes as well.
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // A named temporary outlives its killed maker, and only that; the next
    // run's first save in the folder removes it.
    ExpectOnly({}, GetParam() ? 1 : 0);
  }
  // One and not two, although two children were killed: the second child's constructor swept away
  // what the first had left. It could do so because the record of swept folders is kept per
  // process and the parent had made no Replacement here before forking.
  EXPECT_EQ(RemoveStaleTemporaries(dir_), GetParam() ? 1 : 0);
  ExpectOnly({});
}

// Bool() gives false and true, so each test runs once as Unnamed and once as Named.
INSTANTIATE_TEST_SUITE_P(Files, ClaimTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& named) {
                           return named.param ? "Named" : "Unnamed";
                         });

TEST_F(FileTest, OnlyStaleTemporariesOfOurOwnAreRemoved) {
  const std::string stale = ".a.jpg.vistamorph-0123abcd.part";
  const std::string held = ".b.jpg.vistamorph-89abcdef.part";
  const std::string pipe = ".c.jpg.vistamorph-00000000.part";
  // Each of these fails a different part of the name test. The fixed tail is 12 + 8 + 5 = 25
  // characters and at least two must come before it, so the last name, exactly 25 long, is too
  // short. With seven digits the tag is looked for one character too early and does not match.
  const std::vector<std::string> others = {
      ".a.jpg.0123abcd~",                 // someone else's
      "a.jpg.vistamorph-0123abcd.part",   // not hidden
      ".a.jpg.vistamorph-0123ABCD.part",  // not our digits
      ".a.jpg.vistamorph-0123abc.part",   // too short
      ".vistamorph-0123abcd.part",        // no name of an output
  };
  Put(Path(stale.c_str()), "left by a killed run");
  Put(Path(held.c_str()), "being written");
  // The name fits the pattern, but the sweep removes regular files only, so the pipe has to stay.
  // It is opened without blocking, or the sweep would wait there for a writer.
  ASSERT_EQ(mkfifo(Path(pipe.c_str()).c_str(), 0600), 0);
  for (const std::string& name : others) Put(Path(name.c_str()), "x");
  EXPECT_TRUE(IsTemporaryName(stale));
  for (const std::string& name : others) {
    EXPECT_FALSE(IsTemporaryName(name)) << name;
  }
  // Another process writing holds its lock.
  const int holder = open(Path(held.c_str()).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  // A lock taken through a separate open conflicts with the sweeper's own even within one process,
  // so no second process is needed.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);

  {
    Replacement r(Path("z.jpg"));  // the first save in the folder sweeps it
    ASSERT_GE(r.Handle(), 0);
  }
  std::vector<std::string> left = others;
  left.push_back(held);
  left.push_back(pipe);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Names(), left);

  close(holder);
  // With the lock gone, the held file is now stale and is the one removed; the pipe still stays.
  // The sweep is called directly because a further Replacement would not sweep this folder again
  // in the same process.
  EXPECT_EQ(RemoveStaleTemporaries(dir_), 1);
  EXPECT_EQ(RemoveStaleTemporaries(dir_ + "/missing"), 0);
}

// The standard descriptors and SIGXFSZ as a program finds them, set right in
// a child.
TEST_F(FileTest, PrepareProcessFillsClosedDescriptorsAndTurnsTheSizeLimit) {
  struct stat null;
  ASSERT_EQ(stat("/dev/null", &null), 0);
  const std::string path = Path("limited.bmp");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(0);
    close(2);
    // By default this signal kills the process that writes past its size limit, so the writes
    // below get as far as an error only if PrepareProcess has changed that.
    signal(SIGXFSZ, SIG_DFL);
    if (!PrepareProcess()) _exit(10);
    for (int fd : {0, 2}) {
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) ||
          st.st_rdev != null.st_rdev) {
        // Exit code 11 stands for descriptor 0 and 13 for descriptor 2, so the parent's failure
        // message tells which one was wrong.
        _exit(11 + fd);
      }
    }
    // Set in the child, so the limit does not touch the test program itself.
    struct rlimit limit = {4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(14);
    const std::string big(8192, 'x');
    Replacement r(path);
    if (r.Handle() < 0) _exit(15);
    // The first write call stops at the limit with 4096 bytes and the next one fails, so Write
    // reports the part that was moved.
    if (Write(r.Handle(), big.data(), 8192) != 4096) _exit(16);
    // Nothing is moved this time, so Write skips its truncation and the errno of the refused write
    // is what remains.
    if (Write(r.Handle(), "x", 1) != 0 || errno != EFBIG) _exit(17);
    _exit(0);  // abandoned: nothing is left
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // _exit ran no destructor in the child, so the empty folder rests on the new file having no
  // name: it disappears when its last descriptor closes.
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vistamorph::file
