// LargeBlocks.h: zero-filled memory for large blocks that are filled at once (picture pixel
// blocks, the drawing cache's converted rows), taken from the system in 2 MiB-aligned mappings
// that ask for huge pages and given back to it when freed (the last two freed are kept for the
// next blocks of their size, which a viewer makes at once).
#pragma once

#include <cstddef>

namespace platform {

// From this size up a block gets a mapping of its own; smaller ones come from the C allocator.
// Where huge pages are granted, a fresh 6 MB picture then costs a few faults instead of 1,500.
constexpr size_t kLargeBlockThreshold = size_t(2) << 20;

// Bytes zero-filled bytes, or null when the memory cannot be had. Under AddressSanitizer every
// block comes from the C allocator, so that its bounds stay checked.
void* AllocateLargeBlock(size_t Bytes);
// Gives back a block of AllocateLargeBlock; Bytes must be the size it was asked for.
void FreeLargeBlock(void* Block, size_t Bytes);

}  // namespace platform
