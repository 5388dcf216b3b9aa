#include "platform/gfx/pixel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace vistamorph::gfx {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

struct Aligned {
  explicit Aligned(size_t bytes) : p(std::aligned_alloc(2 * kMiB, bytes)) {}
  ~Aligned() { std::free(p); }
  uint8_t* at(size_t offset) const { return static_cast<uint8_t*>(p) + offset; }
  void* p;
};

TEST(HugePageAdviceTest, AdvisesOnlyTheWholeHugePagesInside) {
  Aligned block(8 * kMiB);
  ASSERT_NE(block.p, nullptr);
  struct Case {
    size_t offset;
    size_t bytes;
    size_t pages;
  };
  const Case cases[] = {
      {0, 8 * kMiB, 4},
      {1, 8 * kMiB - 1, 3},  // starts inside the first page
      {0, 8 * kMiB - 1, 3},  // ends inside the last one
      {kMiB, 4 * kMiB, 1},   // straddles three, holds one whole
      {kMiB, 2 * kMiB, 0},   // two halves, no whole page
      {0, 2 * kMiB - 1, 0},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdviseHugePages(block.at(c.offset), c.bytes), c.pages)
        << c.offset << " + " << c.bytes;
  }
  EXPECT_EQ(AdviseHugePages(nullptr, 8 * kMiB), 0u);
  // Near the top of the address space the end does not wrap round.
  EXPECT_EQ(
      AdviseHugePages(reinterpret_cast<void*>(UINTPTR_MAX - kMiB), 4 * kMiB),
      0u);

  SetHugePageAdvice(false);
  EXPECT_EQ(AdviseHugePages(block.p, 8 * kMiB), 0u);
  SetHugePageAdvice(true);
}

std::string Smaps() {
  std::ifstream in("/proc/self/smaps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The flag of the mapping that holds `address`, from /proc/self/smaps.
std::string SmapsField(const void* address, const std::string& field) {
  std::istringstream lines(Smaps());
  std::string line;
  bool inside = false;
  const auto a = reinterpret_cast<uintptr_t>(address);
  while (std::getline(lines, line)) {
    unsigned long long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2) {
      inside = from <= a && a < to;
    } else if (inside && line.rfind(field + ":", 0) == 0) {
      return line.substr(field.size() + 1);
    }
  }
  return "";
}

// Where huge pages come only on request, an advised block's pages become
// eligible for them; zeroed blocks read as zero whichever way they came.
TEST(HugePageAdviceTest, LargeBlocksReachTheKernelAdvised) {
  std::ifstream policy("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(policy, modes);
  uint8_t* block = AllocatePixels(16 * kMiB, /*zeroed=*/true);
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < 16 * kMiB; i += 4096) ASSERT_EQ(block[i], 0) << i;
  if (modes.find("[madvise]") != std::string::npos) {
    const uint8_t* middle = block + 8 * kMiB;
    const std::string eligible = SmapsField(middle, "THPeligible");
    if (!eligible.empty()) {  // kernels before 5.3 do not say
      EXPECT_NE(eligible.find('1'), std::string::npos) << eligible;
    }
  }
  FreePixels(block);
  EXPECT_EQ(AllocatePixels(0, true), nullptr);
}

// One budget for every thread: what one holds, another cannot have.
TEST(MemoryBudgetTest, TwoReservationsThatTogetherPassTheBudgetDoNotBothFit) {
  ASSERT_EQ(MemoryBudget(), PixelBlockLimit() + kBudgetHeadroom);
  const uint64_t base = MemoryReserved();  // what other tests left
  const uint64_t budget = MemoryBudget() - base;
  const uint64_t half = budget / 2 + 1;
  MemoryReservation first(half);
  ASSERT_TRUE(first.ok());
  const uint64_t refused = MemoryRefusals();
  const uint64_t for_others = MemoryRefusalsForOthers();
  std::thread([&] {
    // Beside nothing of its own: refused for what this thread holds.
    EXPECT_FALSE(MemoryReservation(half).ok());
    EXPECT_EQ(MemoryRefusalsForOthers(), 1u);
    EXPECT_TRUE(MemoryReservation(budget - half).ok());
  }).join();
  // Counted where they happened.
  EXPECT_EQ(MemoryRefusals(), refused);
  // Its own twice over can never fit, whoever else holds what.
  EXPECT_FALSE(ReserveMemory(half));
  EXPECT_EQ(MemoryRefusals(), refused + 1);
  EXPECT_EQ(MemoryRefusalsForOthers(), for_others);
  EXPECT_EQ(MemoryReserved(), base + half);
  first.Reset();
  EXPECT_EQ(MemoryReserved(), base);
  MemoryReservation second(half);
  EXPECT_TRUE(second.ok());
  // Moved, still held once.
  MemoryReservation moved = std::move(second);
  EXPECT_EQ(MemoryReserved(), base + half);
  moved.Reset();
  EXPECT_FALSE(MemoryReservation(budget + 1).ok());
  EXPECT_EQ(MemoryReserved(), base);
}

// A pixel block holds its bytes from the budget until it is freed; blocks
// the budget has no room for are not allocated.
TEST(MemoryBudgetTest, PixelBlocksHoldTheirBytesUntilFreed) {
  const uint64_t base = MemoryReserved();
  SetMemoryBudget(base + 64 * kMiB);
  uint8_t* a = AllocatePixels(40 * kMiB, /*zeroed=*/true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MemoryReserved(), base + 40 * kMiB);
  EXPECT_EQ(AllocatePixels(40 * kMiB, /*zeroed=*/false), nullptr);
  EXPECT_EQ(MemoryReserved(), base + 40 * kMiB);
  // Blocks of the C library's own are only freed.
  FreePixels(std::malloc(100));
  FreePixels(nullptr);
  EXPECT_EQ(MemoryReserved(), base + 40 * kMiB);
  FreePixels(a);
  EXPECT_EQ(MemoryReserved(), base);
  uint8_t* b = AllocatePixels(40 * kMiB, /*zeroed=*/false);
  EXPECT_NE(b, nullptr);
  FreePixels(b);
  EXPECT_EQ(MemoryReserved(), base);
  SetMemoryBudget(0);
}

}  // namespace
}  // namespace vistamorph::gfx
