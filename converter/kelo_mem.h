// Memory pools of the converter's support library: small blocks carved first-fit from large
// pools, a pool of its own for every large block, a peak figure for "memstats.txt".
#pragma once
#include <cstddef>
#include <cstdint>

namespace qsh2tga {

// The result of every support-library function: 1 success, 0 failure.
using success = int;

success memBegin();
void memEnd();
bool memRunning();

success _memAlloc(void** out, uint32_t size);
void memFree(void* p);
// A block whose bytes are all zero. Large blocks get fresh pages from the platform, which are
// zero already, so their pages are not touched until they are used.
success memAllocCleared(void** out, uint32_t size);
success _memAllocTemp(void** out, uint32_t size);
void memFreeTemp(void* p);

// Kept for callers of the library; on Linux the kernel brings pages in on first touch, so the
// warm-up has nothing to do.
void memTouchMemory(bool full);

enum memType { memPhysical = 0 };
success memAvailable(memType type, uint64_t* out);
success memAllocConventional(void** out, uint32_t size, uint32_t flags, uint32_t tag);
void memFreeConventional(void* p);

// Every block, in a pool or outside, is preceded by a header of this many bytes; block sizes are
// multiples of kMemGrain. (8-byte steps keep every block aligned for the objects placed in it.)
constexpr uint32_t kMemHeader = 16;
constexpr uint32_t kMemGrain = 8;
constexpr int kMemPoolEntries = 100;
// The pool table keeps a pool's size in 30 bits.
constexpr uint64_t kMemPoolLimit = (uint64_t(1) << 30) - 1;

struct MemStats {
  uint64_t bytesInUse;
  uint64_t peak;
  uint64_t outsideBytes;
  uint64_t poolBytes;  // bytes of all pools
  int pools;       // pools in use
  int emptyPools;  // of those, pools without a used block
};
MemStats memGetStats();
// The size of a block handed out by _memAlloc (for tests and diagnostics).
uint32_t memBlockSize(const void* p);

// Base of the converter's classes: their new and delete go through the memory manager. A failed
// allocation gives a null pointer, as the manager's callers expect.
struct MemObject {
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};

}  // namespace qsh2tga
