// The rest of a stream read whole for the readers over outside libraries:
// from its position, within the memory limit, and with a reason for each way
// it can fail.
#include "picture/decoded.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/bitmap.h"
#include "picture/stream.h"
#include "platform/gfx/pixel_memory.h"

namespace vistamorph {
namespace {

using Bytes = std::vector<uint8_t>;

// A stream that claims `size` bytes, stands at `position` and gives at most
// `gives` bytes of 0x5A, whatever is asked.
class ClaimingStream : public Stream {
 public:
  ClaimingStream(int64_t size, int64_t position, int64_t gives)
      : size_(size), position_(position), gives_(gives) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(gives_, 0, count);
    std::memset(buffer, 0x5A, static_cast<size_t>(n));
    gives_ -= n;
    position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, int origin) override {
    if (origin != kFromCurrent || offset != 0) return -1;
    return position_;
  }
  int64_t Size() override { return size_; }

 private:
  int64_t size_;
  int64_t position_;
  int64_t gives_;
};

TEST(ReadAllTest, RefusalsSayWhy) {
  const int64_t over = static_cast<int64_t>(PixelBlockLimit()) + 1;
  struct Case {
    const char* name;
    int64_t size, position, gives;
    std::string reason;
  };
  const Case cases[] = {
      {"no bytes at all", 0, 0, 0, "is empty"},
      {"standing at the end", 10, 10, 0, "is empty"},
      {"no position", 10, -1, 10, "cannot be read"},
      {"bytes that never come", 10, 0, 0, "cannot be read"},
      {"more than the memory limit", over + 5, 5, 0,
       "its " + std::to_string(over) + " bytes are more than the memory limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimingStream stream(c.size, c.position, c.gives);
    Result<Bytes> bytes = ReadAll(stream);
    EXPECT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.reason(), c.reason);
  }
  // A file that cannot be opened has no position to read from.
  std::unique_ptr<FileStream> missing =
      FileStream::OpenRead(::testing::TempDir() + "/read_all_missing");
  EXPECT_EQ(ReadAll(*missing).reason(), "cannot be read");
}

TEST(ReadAllTest, TakesTheRestFromThePosition) {
  MemoryStream stream;
  const Bytes file = {1, 2, 3, 4, 5, 6, 7};
  stream.Write(file.data(), static_cast<int64_t>(file.size()));
  stream.SetPosition(3);
  Result<Bytes> bytes = ReadAll(stream);
  ASSERT_TRUE(bytes.ok()) << bytes.reason();
  EXPECT_FALSE(bytes.partial());
  EXPECT_EQ(bytes.value(), Bytes({4, 5, 6, 7}));
  EXPECT_EQ(stream.Position(), 7);
}

// A file that shrinks while read keeps the bytes it gave.
TEST(ReadAllTest, AStreamThatEndsEarlyKeepsWhatItGave) {
  ClaimingStream stream(100, 0, 40);
  Result<Bytes> bytes = ReadAll(stream);
  ASSERT_TRUE(bytes.ok()) << bytes.reason();
  EXPECT_EQ(bytes.value(), Bytes(40, 0x5A));
}

TEST(New24BitPictureTest, RefusesWhatTheLimitCannotHold) {
  PictureResult small = New24BitPicture(3, 2);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small.value()->Width(), 3);
  EXPECT_EQ(small.value()->GetPixelFormat(), PixelFormat::Bits24);
  for (auto [w, h] : {std::pair<int64_t, int64_t>{0, 5},
                      {5, -1},
                      {int64_t{1} << 32, 1},
                      {65535, 65535}}) {
    EXPECT_EQ(New24BitPicture(w, h).reason(),
              std::to_string(w) + " x " + std::to_string(h) +
                  " is larger than the memory limit");
  }
}

// The limit bounds the process, not each picture: two pictures that fit it
// one by one do not fit it side by side, and the second is refused with the
// limit's reason until the first is gone. Untouched, neither costs memory.
TEST(New24BitPictureTest, TwoPicturesTogetherPastTheLimitDoNotBothFit) {
  const int64_t side = static_cast<int64_t>(
      std::sqrt(static_cast<double>(PixelBlockLimit()) * 0.6 / 3));
  PictureResult first = New24BitPicture(side, side);
  ASSERT_TRUE(first.ok()) << first.reason();
  PictureResult second = New24BitPicture(side, side);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.reason(), reason::TooBig(side, side));
  first = Failure{};
  second = New24BitPicture(side, side);
  EXPECT_TRUE(second.ok()) << second.reason();
}

TEST(ReadHeldBytesTest, TakesAtMostWhatIsAskedAndHoldsItInTheBudget) {
  MemoryStream stream;
  const Bytes file = {1, 2, 3, 4, 5, 6, 7};
  stream.Write(file.data(), static_cast<int64_t>(file.size()));
  const uint64_t base = gfx::MemoryReserved();  // the stream's own block
  stream.SetPosition(2);
  {
    Result<HeldBytes> bytes = ReadHeldBytes(stream, 3);
    ASSERT_TRUE(bytes.ok()) << bytes.reason();
    EXPECT_EQ(Bytes(bytes->data(), bytes->data() + bytes->size()),
              Bytes({3, 4, 5}));
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(gfx::MemoryReserved(), base + 3);
  }
  EXPECT_EQ(gfx::MemoryReserved(), base);
  // Past the end, the rest.
  Result<HeldBytes> rest = ReadHeldBytes(stream, 100);
  ASSERT_TRUE(rest.ok()) << rest.reason();
  EXPECT_EQ(rest->size(), 2u);

  struct Case {
    const char* name;
    int64_t size, position, gives, most;
    std::string reason;
  };
  const int64_t over = static_cast<int64_t>(PixelBlockLimit()) + 1;
  const Case cases[] = {
      {"no bytes at all", 0, 0, 0, 10, "is empty"},
      {"none asked for", 10, 0, 10, 0, "is empty"},
      {"no position", 10, -1, 10, 10, "cannot be read"},
      {"bytes that never come", 10, 0, 0, 10, "cannot be read"},
      {"more than the memory limit", over, 0, 0, over,
       "its " + std::to_string(over) + " bytes are more than the memory limit"},
      {"more than the budget has room for", 1 << 20, 0, 1 << 20, 1 << 20,
       "its 1048576 bytes are more than the memory limit"},
  };
  gfx::SetMemoryBudget(gfx::MemoryReserved() + 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimingStream claiming(c.size, c.position, c.gives);
    EXPECT_EQ(ReadHeldBytes(claiming, c.most).reason(), c.reason);
  }
  gfx::SetMemoryBudget(0);
}

}  // namespace
}  // namespace vistamorph
