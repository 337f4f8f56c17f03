// Memory pools: first fit, splitting and merging, dedicated pools, empty pools kept, blocks from
// outside the pools, the options that tune them.
#include <gtest/gtest.h>

#include "converter_fixtures.h"

namespace qsh2tga::testing {
namespace {

// Drives the pool allocator through its public calls and judges it by the counters of memGetStats
// and by the addresses it hands out. Begin fills the global options store before it starts the
// manager, so the limits under test apply from the first pool on. Manager and store are shared by
// the whole process, which is why TearDown stops the one and empties the other after each test.
class MemoryTest : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE in here ends only this function; the calling test goes on with the
  // manager possibly not started.
  void Begin(const std::string& options = "") {
    if (!options.empty()) {
      WriteText(dir / "opts.ini", "[Profile]\n" + options);
      ASSERT_TRUE(ProfilePtr->Load((dir / "opts.ini").c_str()));
    }
    ASSERT_TRUE(memBegin());
  }
  void TearDown() override {
    // Tests that have called memEnd themselves reach it a second time here, so it has to accept a
    // stopped manager.
    memEnd();
    ProfilePtr->Clear();
  }
  void* Alloc(uint32_t size) {
    void* p = nullptr;
    EXPECT_TRUE(_memAlloc(&p, size));
    return p;
  }
  static uint8_t* Addr(void* p) { return static_cast<uint8_t*>(p); }
  TempDir dir;
};

TEST_F(MemoryTest, ZeroBytesGiveNoBlock) {
  Begin();
  // Starts non-null, so that finding nullptr afterwards proves the call stored it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_TRUE(_memAlloc(&p, 0));
  EXPECT_EQ(p, nullptr);
  memFree(nullptr);
}

TEST_F(MemoryTest, ALargeBlockGetsAPoolOfItsOwn) {
  Begin();
  const MemStats before = memGetStats();
  EXPECT_EQ(before.pools, 1);
  EXPECT_EQ(before.poolBytes, 528384u);  // 524,288 bytes and a header, in whole pages
  // 614,400 bytes are exactly 150 pages of 4,096, so the header takes one page more: 151 x 4,096 =
  // 618,496. The peak counts the caller's bytes without it.
  void* p = Alloc(614400);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(memGetStats().pools, 2);
  EXPECT_EQ(memGetStats().poolBytes - before.poolBytes, 618496u);
  std::memset(p, 0xAB, 614400);
  memFree(p);
  EXPECT_EQ(memGetStats().pools, 1);
  EXPECT_EQ(memGetStats().poolBytes, before.poolBytes);
  EXPECT_EQ(memGetStats().peak, 614400u);
}

TEST_F(MemoryTest, NeighbouringBlocksMergeBackIntoOne) {
  Begin("PoolSize=8192\nMaxBlockSize=100000\n");
  // 100 is rounded up to 104, a multiple of 8, and the 16-byte header puts b 120 bytes after a.
  void* a = Alloc(100);
  void* b = Alloc(100);
  EXPECT_EQ(Addr(b) - Addr(a), 104 + int(kMemHeader));
  memFree(a);
  memFree(b);
  EXPECT_EQ(memGetStats().bytesInUse, 0u);
  // The whole pool is one free block again.
  void* all = Alloc(12288 - kMemHeader);
  EXPECT_EQ(all, a);
  EXPECT_EQ(memGetStats().pools, 1);
  memFree(all);
  // Freed in the other order, too.
  a = Alloc(100);
  b = Alloc(200);
  void* c = Alloc(300);
  // c joins the free space behind it and a stays a lone free block; b, released last, has to merge
  // with both sides.
  memFree(c);
  memFree(a);
  memFree(b);
  EXPECT_EQ(Alloc(12288 - kMemHeader), a);
}

TEST_F(MemoryTest, SplitsOnlyWhenMoreThanAHeaderIsLeftOver) {
  Begin();
  void* hole = Alloc(40);
  // Without this block in use behind it, the freed hole would merge with the rest of the pool and
  // no longer be exactly 40 bytes.
  void* wall = Alloc(8);
  memFree(hole);
  void* whole = Alloc(24);  // 24 + 16 is not less than 40: the caller gets all 40
  EXPECT_EQ(whole, hole);
  EXPECT_EQ(memBlockSize(whole), 40u);
  memFree(whole);
  void* part = Alloc(16);  // 16 + 16 < 40: split, leaving a free block of 8
  EXPECT_EQ(part, hole);
  EXPECT_EQ(memBlockSize(part), 16u);
  // The leftover is 40 - 16 - 16 = 8 bytes, an exact fit 32 bytes after part.
  void* rest = Alloc(8);
  EXPECT_EQ(Addr(rest), Addr(part) + 16 + kMemHeader);
  EXPECT_EQ(memBlockSize(rest), 8u);
  for (void* p : {part, rest, wall}) memFree(p);
}

TEST_F(MemoryTest, BlocksAreAlignedForAnyObject) {
  Begin();
  std::vector<void*> blocks;
  for (uint32_t size : {1u, 3u, 5u, 12u, 17u, 100u, 150000u}) blocks.push_back(Alloc(size));
  for (void* p : blocks) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    memFree(p);
  }
}

TEST_F(MemoryTest, KeepsAtMostNumEmptyBlocksEmptyPools) {
  Begin("PoolSize=8192\nMaxBlockSize=100000\n");
  std::vector<void*> blocks;
  // A pool here holds 12,288 bytes, so 12,000 and a header leave 272, too few for the next
  // request.
  for (int i = 0; i < 4; ++i) blocks.push_back(Alloc(12000));  // one normal pool each
  EXPECT_EQ(memGetStats().pools, 4);
  for (int i = 0; i < 3; ++i) memFree(blocks[size_t(i)]);
  EXPECT_EQ(memGetStats().pools, 4);
  EXPECT_EQ(memGetStats().emptyPools, 3);
  memFree(blocks[3]);  // a fourth empty pool is one too many
  EXPECT_EQ(memGetStats().pools, 3);
}

TEST_F(MemoryTest, OptionsChangeTheLimits) {
  Begin("NumEmptyBlocks=0\nMaxBlockSize=64\n");
  void* small = Alloc(63);
  EXPECT_EQ(memGetStats().pools, 1);
  // The limit itself already counts as large: 63 went into the shared pool, 64 gets its own.
  void* large = Alloc(64);
  EXPECT_EQ(memGetStats().pools, 2);
  memFree(large);
  memFree(small);  // with no empty pool allowed, the first pool goes too
  EXPECT_EQ(memGetStats().pools, 0);
}

TEST_F(MemoryTest, TemporaryBlocksComeFromTheirOwnPools) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(_memAllocTemp(&p, 16));  // not while the manager is stopped
  Begin();
  void* normal = Alloc(32);
  void* temp = nullptr;
  ASSERT_TRUE(_memAllocTemp(&temp, 32));
  // The first pool had ample room for 32 bytes more, so a second one shows that temporary blocks
  // are kept apart.
  EXPECT_EQ(memGetStats().pools, 2);
  memFreeTemp(temp);
  memFree(normal);
}

TEST_F(MemoryTest, BlocksFromOutsideThePools) {
  // Comparing with this value instead of zero lets the test hold whatever was counted before it.
  const uint64_t outsideBefore = memGetStats().outsideBytes;
  void* early = nullptr;
  ASSERT_TRUE(_memAlloc(&early, 10));
  ASSERT_NE(early, nullptr);
  std::memset(early, 1, 10);
  EXPECT_GT(memGetStats().outsideBytes, outsideBefore);
  Begin();
  memFree(early);  // made before memBegin, released while it runs
  EXPECT_EQ(memGetStats().outsideBytes, outsideBefore);
  EXPECT_EQ(memGetStats().bytesInUse, 0u);
  memEnd();
  void* after = nullptr;
  ASSERT_TRUE(_memAlloc(&after, 20));
  memFree(after);
  EXPECT_EQ(memGetStats().outsideBytes, outsideBefore);
}

TEST_F(MemoryTest, RefusesBlocksBeyondAPoolsSizeField) {
  Begin();
  void* p = nullptr;
  EXPECT_FALSE(_memAlloc(&p, 0x60000000u));
  // In 32 bits this size plus a 16-byte header would wrap round to 15, so the limit must be
  // checked before any such sum.
  EXPECT_FALSE(_memAlloc(&p, 0xFFFFFFFFu));
  EXPECT_EQ(memGetStats().pools, 1);
}

TEST_F(MemoryTest, ObjectsOfTheLibraryLiveInThePools) {
  Begin();
  COption* line = new COption;
  ASSERT_NE(line, nullptr);
  EXPECT_GE(memGetStats().bytesInUse, sizeof(COption));
  delete line;
  EXPECT_EQ(memGetStats().bytesInUse, 0u);
}

TEST_F(MemoryTest, ShowMemStatsWritesThePeakInTheCurrentFolder) {
  Begin("ShowMemStats=1\n");
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  void* a = Alloc(1000);
  void* b = Alloc(3000);
  // Both blocks are in use up to here, 1000 + 3000, and both sizes are multiples of 8, so rounding
  // adds nothing to the peak.
  memFree(a);
  memFree(b);
  memEnd();
  std::filesystem::current_path(here);
  Bytes text = ReadBytes(dir / "memstats.txt");
  EXPECT_EQ(std::string(text.begin(), text.end()), "Max memory allocated: 4000\n");
}

}  // namespace
}  // namespace qsh2tga::testing
