// LargeBlocks.cpp: 2 MiB-aligned anonymous mappings with MADV_HUGEPAGE, or calloc.
#include "LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define ZQ_LARGE_BLOCKS_FROM_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQ_LARGE_BLOCKS_FROM_MALLOC 1
#endif
#endif

namespace platform {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;

size_t MappedSize(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

bool Mapped(size_t bytes) {
#ifdef ZQ_LARGE_BLOCKS_FROM_MALLOC
  (void)bytes;
  return false;
#else
  return bytes >= kLargeBlockThreshold;
#endif
}

}  // namespace

void* AllocateLargeBlock(size_t Bytes) {
  if (!Mapped(Bytes)) return std::calloc(Bytes == 0 ? 1 : Bytes, 1);
  const size_t size = MappedSize(Bytes);
  if (size < Bytes) return nullptr;
  // One huge page more than needed, so that an aligned stretch can be cut out of it; the kernel
  // backs a region with huge pages only where it covers whole aligned 2 MiB frames.
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* block = reinterpret_cast<void*>(aligned);
  // Only a request: where huge pages are off the block is ordinary memory, zero all the same.
  ::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void FreeLargeBlock(void* Block, size_t Bytes) {
  if (Block == nullptr) return;
  if (!Mapped(Bytes)) {
    std::free(Block);
    return;
  }
  ::munmap(Block, MappedSize(Bytes));
}

}  // namespace platform
