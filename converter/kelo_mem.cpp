/*
 * Hands out memory from large pools, each holding a free list sorted by address, and returns pools
 * to the system as they empty. An allocation takes the first free block that fits and opens a new
 * pool when none does; a request of at least maxBlockSize gets a dedicated pool. Outside the span
 * from memBegin to memEnd, plain allocations come from malloc with a tagged header, and memFree
 * tells the two kinds apart by that header. All of it works on the single global g without a lock,
 * so callers must not enter it from several threads at once.
 */
#include "kelo_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "LargeBlocks.h"
#include "kelo_profile.h"

namespace qsh2tga {
namespace {

// Shares its place in memory with a pool block's sizeUsed. Its top bit is set, while a pool under
// 2^30 bytes, as the 30-bit size field requires, keeps sizeUsed below 2^31, so a pool block cannot
// be mistaken for an outside one.
constexpr uint32_t kOutsideTag = 0xBEEFF00Du;
// Marks the end of a free list; 0 cannot, as it is the offset of a pool's first block.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPage = 4096;

// Header of a block inside a pool; next and prev are offsets from the pool's base.
struct BlockHeader {
  uint32_t sizeUsed;  // size << 1 | used
  uint32_t reserved;
  uint32_t next;
  uint32_t prev;
};
static_assert(sizeof(BlockHeader) == kMemHeader);

// Must be as long as BlockHeader, because memFree steps back by the same distance before it knows
// which kind it has.
struct OutsideHeader {
  uint32_t tag;
  uint32_t requested;
  uint32_t obtained;
  uint32_t reserved;
};
static_assert(sizeof(OutsideHeader) == kMemHeader);

// A slot is vacant when base is null. used counts blocks handed out, not bytes; freeHead and
// freeTail are offsets, or kNone when the pool is full.
struct Pool {
  uint8_t* base;
  uint32_t size : 30;
  uint32_t dedicated : 1;
  uint32_t temp : 1;
  bool large;  // from AllocateLargeBlock: zero-filled, given back to the system when released
  uint32_t used;
  uint32_t freeHead;
  uint32_t freeTail;
};

// inUse and peak count block payloads in pools without headers; outside counts whole malloc blocks
// and is kept apart.
struct Manager {
  bool running = false;
  long poolSize = 524288;
  long numEmptyBlocks = 3;
  long maxBlockSize = 131072;
  long showMemStats = 0;
  long minPhysMemWontUse = 0;
  Pool pools[kMemPoolEntries] = {};
  uint64_t inUse = 0;
  uint64_t peak = 0;
  uint64_t outside = 0;
  uint64_t physical = 0;
};
Manager g;

inline BlockHeader* at(const Pool& p, uint32_t off) { return reinterpret_cast<BlockHeader*>(p.base + off); }
inline uint32_t sizeOf(const BlockHeader* h) { return h->sizeUsed >> 1; }
inline uint32_t offsetOf(const Pool& p, const BlockHeader* h) {
  return uint32_t(reinterpret_cast<const uint8_t*>(h) - p.base);
}

uint64_t roundUp(uint64_t v, uint64_t m) { return (v + m - 1) / m * m; }

// Returns the slot, or -1 when the table is full or memory is refused. The size grows by a header
// and is rounded up to pages: 524288 becomes 528384, of which 528368 are usable. A dedicated pool
// must have its full size, whereas a shared one may be cut to the limit or shrunk page by page
// until malloc agrees.
int createPool(uint64_t size, bool dedicated, bool temp, bool cleared = false) {
  int slot = -1;
  for (int i = 0; i < kMemPoolEntries; ++i)
    if (!g.pools[i].base) { slot = i; break; }
  if (slot < 0) return -1;
  uint64_t bytes = roundUp(size + kMemHeader, kPage);
  if (bytes > kMemPoolLimit) {
    if (dedicated) return -1;
    bytes = kMemPoolLimit / kPage * kPage;
  }
  // A large pool is filled at once (a picture's rows read from the file): memory that asks for
  // huge pages costs a few faults where ordinary pages cost one for every 4 KiB.
  bool large = bytes >= platform::kLargeBlockThreshold;
  uint8_t* base = static_cast<uint8_t*>(large     ? platform::AllocateLargeBlock(bytes)
                                        : cleared ? std::calloc(1, bytes)
                                                  : std::malloc(bytes));
  // The retries below use malloc, and the flag decides how releasePool gives the memory back.
  if (!base) large = false;
  while (!base && !dedicated && bytes > 2 * kPage) {
    bytes -= kPage;
    base = static_cast<uint8_t*>(std::malloc(bytes));
  }
  if (!base) return -1;
  Pool& p = g.pools[slot];
  p.base = base;
  p.size = uint32_t(bytes);
  p.dedicated = dedicated;
  p.temp = temp;
  p.large = large;
  p.used = 0;
  // The whole pool starts as one free block.
  BlockHeader* h = at(p, 0);
  h->sizeUsed = uint32_t(bytes - kMemHeader) << 1;
  h->next = h->prev = kNone;
  p.freeHead = p.freeTail = 0;
  return slot;
}

// Resetting the slot makes it vacant for createPool.
void releasePool(Pool& p) {
  if (p.large)
    platform::FreeLargeBlock(p.base, p.size);
  else
    std::free(p.base);
  p = Pool{};
}

// Leaves h's own links as they were; the caller overwrites or abandons them.
void unlinkFree(Pool& p, BlockHeader* h) {
  if (h->prev == kNone) p.freeHead = h->next; else at(p, h->prev)->next = h->next;
  if (h->next == kNone) p.freeTail = h->prev; else at(p, h->next)->prev = h->prev;
}

// Takes `size` bytes from the free block h of pool p.
void* takeBlock(Pool& p, BlockHeader* h, uint32_t size) {
  uint32_t n = uint32_t(roundUp(size < kMemGrain ? kMemGrain : size, kMemGrain));
  uint32_t have = sizeOf(h);
  // Splits only if more than a 16-byte header would remain: with 80 bytes free and n = 64 the
  // whole block goes out. n may even exceed have, since fitIn compares the unrounded size, and the
  // block is then also given whole.
  if (uint64_t(n) + kMemHeader < have) {
    BlockHeader* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(h) + kMemHeader + n);
    // The remainder takes over h's place in the list, which keeps the list in address order.
    rest->sizeUsed = (have - n - kMemHeader) << 1;
    rest->next = h->next;
    rest->prev = h->prev;
    uint32_t off = offsetOf(p, rest);
    if (rest->prev == kNone) p.freeHead = off; else at(p, rest->prev)->next = off;
    if (rest->next == kNone) p.freeTail = off; else at(p, rest->next)->prev = off;
    have = n;
  } else {
    unlinkFree(p, h);
  }
  h->sizeUsed = have << 1 | 1u;
  h->next = h->prev = kNone;
  ++p.used;
  g.inUse += have;
  if (g.inUse > g.peak) g.peak = g.inUse;
  return reinterpret_cast<uint8_t*>(h) + kMemHeader;
}

// First fit from the lowest address.
void* fitIn(Pool& p, uint32_t size) {
  for (uint32_t off = p.freeHead; off != kNone; off = at(p, off)->next) {
    BlockHeader* h = at(p, off);
    if (sizeOf(h) >= size) return takeBlock(p, h, size);
  }
  return nullptr;
}

// A negative limit acts as 0 and makes every request large.
bool isLarge(uint32_t size) { return uint64_t(size) >= uint64_t(g.maxBlockSize < 0 ? 0 : g.maxBlockSize); }

// Temporary and lasting blocks never share a pool. Zeroing is honoured for large requests only, so
// callers wanting a small cleared block must clear it themselves.
success poolAlloc(void** out, uint32_t size, bool temp, bool cleared = false) {
  bool large = isLarge(size);
  if (!large) {
    for (Pool& p : g.pools) {
      if (!p.base || p.dedicated || bool(p.temp) != temp) continue;
      if (void* r = fitIn(p, size)) { *out = r; return 1; }
    }
  }
  uint64_t poolBytes = large ? uint64_t(size) : uint64_t(g.poolSize < 0 ? 0 : g.poolSize);
  int slot = createPool(poolBytes, large, temp, cleared && large);
  if (slot < 0) return 0;
  // A shared pool may have come out smaller than the request; it is then given back instead of
  // staying empty in the table.
  void* r = fitIn(g.pools[slot], size);
  if (!r) {
    releasePool(g.pools[slot]);
    return 0;
  }
  *out = r;
  return 1;
}

// Unlike pool allocation, a size of 0 still yields a real block here. Sizes whose rounded total no
// longer fits in 32 bits are refused.
success outsideAlloc(void** out, uint32_t size) {
  uint64_t obtained = roundUp(uint64_t(size) + kMemHeader, kMemGrain);
  if (obtained > 0xFFFFFFFFu) return 0;
  auto* h = static_cast<OutsideHeader*>(std::malloc(obtained));
  if (!h) return 0;
  h->tag = kOutsideTag;
  h->requested = size;
  h->obtained = uint32_t(obtained);
  h->reserved = 0;
  g.outside += obtained;
  *out = h + 1;
  return 1;
}

Pool* poolHolding(const void* header) {
  auto* a = static_cast<const uint8_t*>(header);
  for (Pool& p : g.pools)
    if (p.base && a >= p.base && a < p.base + p.size) return &p;
  return nullptr;
}

// Counts shared pools of both the lasting and the temporary sort.
int emptyNormalPools() {
  int n = 0;
  for (const Pool& p : g.pools)
    if (p.base && !p.dedicated && p.used == 0) ++n;
  return n;
}

}  // namespace

bool memRunning() { return g.running; }

// ProfilePtr must be set before. Pool slots are wiped without being released, so an earlier run
// has to be closed with memEnd first. The outside total is kept, because such blocks live on and
// can still be freed.
success memBegin() {
  g.running = true;
  ProgramProfile* profile = ProfilePtr;
  profile->GetOption("Profile", "PoolSize", &g.poolSize, 524288);
  profile->GetOption("Profile", "NumEmptyBlocks", &g.numEmptyBlocks, 3);
  // PoolSize is read first because it sets this default: 524288 / 4 = 131072.
  profile->GetOption("Profile", "MaxBlockSize", &g.maxBlockSize, g.poolSize / 4);
  profile->GetOption("Profile", "ShowMemStats", &g.showMemStats, 0);
  profile->GetOption("Profile", "minPhysMemWontUse", &g.minPhysMemWontUse, 0);
  g.minPhysMemWontUse *= 1024;
  for (Pool& p : g.pools) p = Pool{};
  g.inUse = g.peak = 0;
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  g.physical = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
  if (createPool(uint64_t(g.poolSize < 0 ? 0 : g.poolSize), false, false) < 0) return 0;
  memTouchMemory(true);
  return 1;
}

// Releases every pool whether or not blocks are still in use, so no pool pointer may be used or
// freed afterwards. Outside blocks stay valid.
void memEnd() {
  if (!g.running) return;
  if (g.showMemStats != 0) {
    if (FILE* f = std::fopen("memstats.txt", "w")) {
      std::fprintf(f, "Max memory allocated: %d\n", int(g.peak));
      std::fclose(f);
    }
  }
  for (Pool& p : g.pools)
    if (p.base) releasePool(p);
  g.inUse = 0;
  g.running = false;
}

success _memAlloc(void** out, uint32_t size) {
  if (!g.running) return outsideAlloc(out, size);
  if (size == 0) {
    *out = nullptr;
    return 1;
  }
  return poolAlloc(out, size, false);
}

// Large blocks come zeroed from a fresh pool; small ones may reuse old memory and are cleared by
// hand. Size 0 can give a null pointer, hence the test before memset.
success memAllocCleared(void** out, uint32_t size) {
  if (g.running && size > 0 && isLarge(size)) {
    // The block's pool is fresh from calloc: zero without touching it.
    return poolAlloc(out, size, false, true);
  }
  if (!_memAlloc(out, size)) return 0;
  if (*out) std::memset(*out, 0, size);
  return 1;
}

// Has no malloc fallback: it fails while the manager is not running.
success _memAllocTemp(void** out, uint32_t size) {
  if (!g.running) return 0;
  if (size == 0) {
    *out = nullptr;
    return 1;
  }
  return poolAlloc(out, size, true);
}

// Null is ignored, and so is a block found in no pool or whose used bit is already clear. The
// memory in front of ptr is read in any case, so ptr must come from this allocator.
void memFree(void* ptr) {
  if (!ptr) return;
  auto* outsideHeader = static_cast<OutsideHeader*>(ptr) - 1;
  if (outsideHeader->tag == kOutsideTag) {
    g.outside -= outsideHeader->obtained;
    std::free(outsideHeader);
    return;
  }
  auto* h = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(ptr) - kMemHeader);
  Pool* pp = poolHolding(h);
  if (!pp || !(h->sizeUsed & 1u)) return;
  Pool& p = *pp;
  g.inUse -= sizeOf(h);
  h->sizeUsed &= ~1u;
  // Insert in address order, then merge with the neighbours that touch it.
  uint32_t off = offsetOf(p, h);
  uint32_t prev = kNone;
  for (uint32_t o = p.freeHead; o != kNone && o < off; o = at(p, o)->next) prev = o;
  uint32_t next = prev == kNone ? p.freeHead : at(p, prev)->next;
  h->prev = prev;
  h->next = next;
  if (prev == kNone) p.freeHead = off; else at(p, prev)->next = off;
  if (next == kNone) p.freeTail = off; else at(p, next)->prev = off;
  // The links must be complete before merging, as unlinkFree follows them. The following block is
  // absorbed first so that the preceding one takes both: free blocks at 0 (64 bytes) and 128 (48)
  // around a freed one at 80 (32) give 32 + 16 + 48 = 96, then 64 + 16 + 96 = 176.
  if (next != kNone && off + kMemHeader + sizeOf(h) == next) {
    BlockHeader* n = at(p, next);
    h->sizeUsed = (sizeOf(h) + kMemHeader + sizeOf(n)) << 1;
    unlinkFree(p, n);
  }
  if (prev != kNone) {
    BlockHeader* b = at(p, prev);
    if (prev + kMemHeader + sizeOf(b) == off) {
      b->sizeUsed = (sizeOf(b) + kMemHeader + sizeOf(h)) << 1;
      unlinkFree(p, h);
    }
  }
  --p.used;
  // A dedicated pool goes back at once. Shared ones are kept for reuse until more than
  // numEmptyBlocks stand empty; with 3, the fourth is released.
  if (p.used == 0) {
    if (p.dedicated) releasePool(p);
    else if (emptyNormalPools() > g.numEmptyBlocks) releasePool(p);
  }
}

void memFreeTemp(void* p) { memFree(p); }

void memTouchMemory(bool) {}

// Half the physical memory less what is held and the configured reserve, never below 0. With 8 GiB
// installed, 1 GiB held and no reserve it answers 3 GiB. Free space inside pools counts as held.
success memAvailable(memType, uint64_t* out) {
  uint64_t committed = 0;
  for (const Pool& p : g.pools)
    if (p.base) committed += p.size;
  committed += g.outside;
  uint64_t half = g.physical / 2;
  uint64_t reserve = uint64_t(g.minPhysMemWontUse < 0 ? 0 : g.minPhysMemWontUse) + committed;
  *out = half > reserve ? half - reserve : 0;
  return 1;
}

success memAllocConventional(void** out, uint32_t size, uint32_t, uint32_t) { return _memAlloc(out, size); }
void memFreeConventional(void* p) { memFree(p); }

MemStats memGetStats() {
  MemStats s{g.inUse, g.peak, g.outside, 0, 0, 0};
  for (const Pool& p : g.pools) {
    if (!p.base) continue;
    ++s.pools;
    s.poolBytes += p.size;
    if (p.used == 0) ++s.emptyPools;
  }
  return s;
}

// Gives the requested size for an outside block, but the block's real size for a pool block, which
// can be larger than what was asked for.
uint32_t memBlockSize(const void* ptr) {
  if (!ptr) return 0;
  auto* o = static_cast<const OutsideHeader*>(ptr) - 1;
  if (o->tag == kOutsideTag) return o->requested;
  return reinterpret_cast<const BlockHeader*>(static_cast<const uint8_t*>(ptr) - kMemHeader)->sizeUsed >> 1;
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null, so
// users of MemObject classes test the pointer instead of catching an exception.
void* MemObject::operator new(std::size_t size) noexcept {
  void* p = nullptr;
  if (size > 0xFFFFFFFFu || !_memAlloc(&p, uint32_t(size))) return nullptr;
  return p;
}

void MemObject::operator delete(void* p) noexcept { memFree(p); }

}  // namespace qsh2tga
