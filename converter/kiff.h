// Chunk files: 12-byte little-endian headers (id, type, length), data padded with 0x20 to a
// multiple of 4, containers whose data is a sequence of chunks.
#pragma once
#include <cstdint>

#include "kelo_file.h"

namespace qsh2tga {

// Four-character identifiers, first character in the most significant byte.
constexpr uint32_t kiffId(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t KIFF_BMAP = kiffId('B', 'M', 'A', 'P');
constexpr uint32_t KIFF_BMHD = kiffId('B', 'M', 'H', 'D');
constexpr uint32_t KIFF_CMAP = kiffId('C', 'M', 'A', 'P');
constexpr uint32_t KIFF_DATA = kiffId('D', 'A', 'T', 'A');
constexpr uint32_t kKiffHeaderSize = 12;

using KiffHandler = success (*)(void* context, uint32_t id, uint32_t type, int32_t length, KeloFile* file);

// One entry of a parse list; id 0 is the default entry, a null handler marks a nested container.
struct KiffParseEntry {
  uint32_t id;
  KiffHandler handler;
};

// The position at which a container's header was written.
using kiffChunk = uint32_t;

success kiffReadChunkHeader(uint32_t* id, uint32_t* type, int32_t* length, KeloFile* file);
success kiffPeekChunkHeader(uint32_t* id, uint32_t* type, int32_t* length, KeloFile* file);
success kiffParseContainer(void* context, const KiffParseEntry* list, int count, KeloFile* file);

success kiffWriteChunkHeader(KeloFile* file, uint32_t id, uint32_t type, int32_t length);
success kiffWriteChunk(KeloFile* file, uint32_t id, uint32_t type, int32_t length, const void* data);
success kiffStartChunk(KeloFile* file, kiffChunk* chunk, uint32_t id, uint32_t type);
success kiffEndChunk(KeloFile* file, kiffChunk chunk);
success kiffPadChunk(KeloFile* file);

}  // namespace qsh2tga
