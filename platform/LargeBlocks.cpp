// LargeBlocks.cpp: 2 MiB-aligned anonymous mappings with MADV_HUGEPAGE, the last two freed kept
// for reuse; or calloc.
#include "LargeBlocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

// The mappings freed last, kept for the next blocks of the same mapped size: a viewer frees a
// picture and its drawing cache and at once makes the next ones, and memory it has touched
// already costs one clearing pass where fresh memory also costs the kernel's faults. Every
// other freed mapping goes back to the system at once, and so does a kept one as soon as a
// newer one takes its place.
constexpr int kKept = 2;
struct Kept {
  void* block = nullptr;
  size_t size = 0;
};
std::mutex gKeptLock;
Kept gKept[kKept];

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
  {
    void* reused = nullptr;
    {
      std::lock_guard<std::mutex> lock(gKeptLock);
      for (Kept& k : gKept)
        if (k.block != nullptr && k.size == size) {
          reused = k.block;
          k = Kept{};
          break;
        }
    }
    if (reused != nullptr) {
      // Only the bytes asked for are seen; the rest of the mapping was never written.
      std::memset(reused, 0, Bytes);
      return reused;
    }
  }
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
  const size_t size = MappedSize(Bytes);
  Kept released;
  {
    // The oldest kept mapping makes room: kept blocks move up, the new one comes first.
    std::lock_guard<std::mutex> lock(gKeptLock);
    released = gKept[kKept - 1];
    for (int i = kKept - 1; i > 0; --i) gKept[i] = gKept[i - 1];
    gKept[0] = Kept{Block, size};
  }
  if (released.block != nullptr) ::munmap(released.block, released.size);
}

}  // namespace platform
