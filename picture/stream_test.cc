/*
 * Checks memory and file streams by following position, size and contents through short sequences
 * of calls, then copies memory to file, file to memory and file to file. File tests share one path
 * made from the running test's name, removed before and after each test. Writers whose bytes are
 * read back sit in their own blocks, so that their destructors close the file before a reader
 * opens it.
 */
#include "picture/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of AddressSanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; the
// test below checks for both.
#define VM_ASAN 1
#endif
#endif

namespace vistamorph {
namespace {

TEST(MemoryStreamTest, ReadWriteSeekAndSize) {
  MemoryStream s;
  EXPECT_EQ(s.Write("abcdef", 6), 6);
  EXPECT_EQ(s.Size(), 6);
  EXPECT_EQ(s.Position(), 6);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 0) << "at the end";
  s.SetPosition(4);
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(s.Seek(-3, Stream::kFromEnd), 3);
  // Writes from 3 to 7: three bytes are overwritten and one is appended, so the size goes from 6
  // to 7.
  EXPECT_EQ(s.Write("XYZW", 4), 4);
  EXPECT_EQ(s.Size(), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Memory()), 7), "abcXYZW");
  EXPECT_EQ(s.Seek(-1, Stream::kFromBeginning), -1);
  EXPECT_EQ(s.Position(), 7);
  // Seeking past the end grows the block with zeros.
  EXPECT_EQ(s.Seek(3, Stream::kFromCurrent), 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Memory()[9], 0);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  // Grown again, the bytes cut off before come back as zeros.
  s.SetSize(5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s.Memory()), 5),
            std::string("ab\0\0\0", 5));
  s.SetSize(2);
  // Refused on the sum 2 + INT64_MAX alone, before any memory is asked for; the seek from the
  // beginning below has no overflow and fails on the allocation.
  EXPECT_EQ(s.Seek(INT64_MAX, Stream::kFromCurrent), -1) << "overflows";
  EXPECT_EQ(s.Position(), 2);
#if !defined(__SANITIZE_ADDRESS__) && !defined(VM_ASAN)
  // AddressSanitizer aborts on an allocation this size instead of throwing.
  EXPECT_EQ(s.Seek(INT64_MAX, Stream::kFromBeginning), -1)
      << "cannot be reached";
  EXPECT_EQ(s.Position(), 2);
#endif
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "/vm_stream_test_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Opening for writing keeps old contents, so a file left by an earlier run must go first.
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
};

TEST_F(FileStreamTest, UnopenedStreamsFailQuietly) {
  auto r = FileStream::OpenRead(path_);
  EXPECT_FALSE(r->IsOpen());
  char c;
  EXPECT_EQ(r->Read(&c, 1), 0);
  EXPECT_EQ(r->Size(), 0);
  auto w = FileStream::OpenWrite(::testing::TempDir() + "/no/such/dir/x");
  EXPECT_FALSE(w->IsOpen());
  EXPECT_EQ(w->Write("x", 1), 0);
}

TEST_F(FileStreamTest, RewritingALongerFileLeavesExactlyWhatWasWritten) {
  {
    auto w = FileStream::OpenWrite(path_);
    ASSERT_EQ(w->Write("0123456789", 10), 10);
  }
  {
    auto w = FileStream::OpenWrite(path_);
    EXPECT_EQ(w->Size(), 10) << "opening does not empty the file";
    EXPECT_EQ(w->Write("abc", 3), 3);
    EXPECT_EQ(w->Write("de", 2), 2);
  }
  auto r = FileStream::OpenRead(path_);
  EXPECT_EQ(r->Size(), 5);
  char buf[10];
  EXPECT_EQ(r->Read(buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "abcde");
}

TEST_F(FileStreamTest, CopyFromInEveryDirection) {
  MemoryStream source;
  std::vector<uint8_t> data(200000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 13);
  source.Write(data.data(), static_cast<int64_t>(data.size()));
  source.SetPosition(100);
  {
    auto w = FileStream::OpenWrite(path_);
    EXPECT_EQ(w->CopyFrom(source, 150000), 150000);  // memory to file
    EXPECT_EQ(source.Position(), 150100);
    // 200000 less the 100 skipped and the 150000 copied leaves 49900.
    EXPECT_EQ(w->CopyFrom(source, 100000), 49900) << "only what is left";
  }
  auto r = FileStream::OpenRead(path_);
  MemoryStream back;
  // Four bytes ahead of the copy show that it lands at the position, not at the start of the
  // block.
  back.Write("head", 4);
  EXPECT_EQ(back.CopyFrom(*r, 1000000), 199900);  // file to memory, in place
  EXPECT_EQ(back.Size(), 4 + 199900);
  EXPECT_EQ(back.Memory()[4], data[100]);
  EXPECT_EQ(back.Memory()[back.Size() - 1], data.back());
  r->SetPosition(0);
  std::string other = path_ + ".copy";
  {
    auto w = FileStream::OpenWrite(other);
    // More than one 65536-byte chunk, so the buffered loop has to go round at least twice.
    EXPECT_EQ(w->CopyFrom(*r, 70000), 70000);  // file to file
    EXPECT_EQ(w->Size(), 70000);
  }
  std::remove(other.c_str());
  EXPECT_EQ(back.CopyFrom(source, 0), 0);
}

}  // namespace
}  // namespace vistamorph
