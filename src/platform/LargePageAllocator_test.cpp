/*
 * Checks the alignment, the refusal of oversized requests and the use inside std::vector of the
 * block allocator. The first test calls AllocateLargeBlock and FreeLargeBlock directly, the second
 * also goes through allocate. The last one lets a vector grow, so that blocks are allocated,
 * copied from and released in turn.
 */
#include "platform/LargePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

bool IsAligned(const void* p, std::size_t nAlignment) {
  return reinterpret_cast<std::uintptr_t>(p) % nAlignment == 0;
}

TEST(LargePageAllocator, AlignsLargeBlocksToHugePagesAndSmallOnesAsAsked) {
  struct Case {
    std::size_t nBytes;
    std::size_t nAlignment;
    std::size_t nExpectedAlignment;
  };
  const std::size_t kHuge = std::size_t{2} << 20;
  // The sizes lie on both sides of the 2 MiB threshold: one byte less keeps the small alignment,
  // raised to that of max_align_t, while exactly 2 MiB gets 2 MiB whatever was asked.
  const Case cases[] = {
      {0, 1, alignof(std::max_align_t)},
      {1, 64, 64},
      {100, 64, 64},
      {kHuge - 1, 8, alignof(std::max_align_t)},
      {kHuge, 8, kHuge},
      {kHuge + 1, 64, kHuge},
      {3 * kHuge + 12345, 1, kHuge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nBytes);
    void* pBlock = AllocateLargeBlock(c.nBytes, c.nAlignment);
    ASSERT_NE(pBlock, nullptr);
    EXPECT_TRUE(IsAligned(pBlock, c.nExpectedAlignment));
    // The whole block is usable.
    if (c.nBytes > 0) {
      auto* pBytes = static_cast<unsigned char*>(pBlock);
      // The last byte is written first, so in a one-byte block the second write replaces it and 1
      // remains.
      pBytes[c.nBytes - 1] = 2;
      pBytes[0] = 1;
      EXPECT_EQ(pBytes[c.nBytes - 1], c.nBytes == 1 ? 1 : 2);
    }
    FreeLargeBlock(pBlock);
  }
}

TEST(LargePageAllocator, SizesBeyondMemoryThrowBadAlloc) {
  EXPECT_THROW(AllocateLargeBlock(static_cast<std::size_t>(-1) - 100, 64), std::bad_alloc);
  CLargePageAllocator<std::uint64_t> allocator;
  // A quarter of the range times 8 bytes would overflow, so allocate throws
  // std::bad_array_new_length, which derives from std::bad_alloc.
  EXPECT_THROW(allocator.allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
}

TEST(LargePageAllocator, VectorKeepsItsElementsWhileGrowingPastHugePages) {
  struct alignas(64) Wide {
    std::uint64_t nValue;
  };
  std::vector<Wide, CLargePageAllocator<Wide>> vec;
  const std::uint64_t nCount = 100000;  // 6.4 MB: grows from small blocks into large ones
  for (std::uint64_t i = 0; i < nCount; ++i) {
    vec.push_back({i * 2654435761u});
    ASSERT_TRUE(IsAligned(vec.data(), 64));
  }
  for (std::uint64_t i = 0; i < nCount; ++i) ASSERT_EQ(vec[i].nValue, i * 2654435761u) << i;
  EXPECT_TRUE(IsAligned(vec.data(), std::size_t{2} << 20));
}

}  // namespace
