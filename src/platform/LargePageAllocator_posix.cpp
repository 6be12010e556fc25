#include "platform/LargePageAllocator.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

void* AllocateLargeBlock(std::size_t nBytes, std::size_t nAlignment) {
  if (nBytes == 0) nBytes = 1;
  const bool bLarge = nBytes >= kHugePage;
  if (bLarge) nAlignment = kHugePage;
  if (nAlignment < alignof(std::max_align_t)) nAlignment = alignof(std::max_align_t);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t nRounded = (nBytes + nAlignment - 1) / nAlignment * nAlignment;
  if (nRounded < nBytes) throw std::bad_alloc();
  void* pBlock = std::aligned_alloc(nAlignment, nRounded);
  if (!pBlock) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: without huge pages the block works all the same.
  if (bLarge) madvise(pBlock, nRounded, MADV_HUGEPAGE);
#endif
  return pBlock;
}

void FreeLargeBlock(void* pBlock) noexcept { std::free(pBlock); }
