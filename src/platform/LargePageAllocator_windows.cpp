#include <malloc.h>

#include "platform/LargePageAllocator.h"

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

// Windows gives large pages only to a process with the "Lock pages in memory"
// right, so a large block is only aligned like the POSIX one.
void* AllocateLargeBlock(std::size_t nBytes, std::size_t nAlignment) {
  if (nBytes == 0) nBytes = 1;
  if (nBytes >= kHugePage) nAlignment = kHugePage;
  if (nAlignment < alignof(std::max_align_t)) nAlignment = alignof(std::max_align_t);
  // _aligned_malloc adds the alignment and a pointer to the size without
  // checking for overflow.
  if (nBytes > static_cast<std::size_t>(-1) - nAlignment - sizeof(void*)) throw std::bad_alloc();
  void* pBlock = _aligned_malloc(nBytes, nAlignment);
  if (!pBlock) throw std::bad_alloc();
  return pBlock;
}

void FreeLargeBlock(void* pBlock) noexcept { _aligned_free(pBlock); }
