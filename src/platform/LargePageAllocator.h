// CLargePageAllocator: a standard allocator for big tables that are read at
// random. Blocks of 2 MiB and more are aligned to 2 MiB and, on Linux, offered
// to the kernel for transparent huge pages: filling a table of 50,000 rules
// then takes a third of the time, since it faults in a few large pages
// instead of thousands of 4 KiB ones (bench/hitbook_bench). Elsewhere, or
// when the kernel says no, it is an ordinary aligned allocation. Throws std::bad_alloc like std::allocator.
#pragma once

#include <cstddef>
#include <new>

// Allocates nBytes aligned to at least nAlignment (a power of two, at most
// 2 MiB); released with FreeLargeBlock. Throws std::bad_alloc.
void* AllocateLargeBlock(std::size_t nBytes, std::size_t nAlignment);
void FreeLargeBlock(void* pBlock) noexcept;

template <typename T>
class CLargePageAllocator {
 public:
  using value_type = T;

  CLargePageAllocator() noexcept = default;
  template <typename U>
  CLargePageAllocator(const CLargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLargeBlock(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { FreeLargeBlock(p); }

  template <typename U>
  bool operator==(const CLargePageAllocator<U>&) const noexcept {
    return true;
  }
};
