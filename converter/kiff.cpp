/*
 * Walks and builds chunk files. For reading, parse takes a container's header, peeks at each
 * child's header and lets dispatch pass the child to a handler, a nested parse or a skip; it then
 * checks that exactly the child's data was used up. For writing, kiffStartChunk puts down a length
 * of 0, which kiffEndChunk replaces once the children are written, so the file must allow seeking
 * back.
 */
#include "kiff.h"

namespace qsh2tga {
namespace {

// Nested containers recurse; a file made of nothing but container headers must not exhaust the
// stack.
constexpr int kMaxNesting = 64;

success parse(void* context, const KiffParseEntry* list, int count, KeloFile* file, int depth);

success dispatch(void* context, const KiffParseEntry* list, int count, KeloFile* file, uint32_t id,
                 uint32_t type, int32_t length, int depth) {
  const KiffParseEntry* entry = nullptr;
  // An exact id wins over the default entry, whatever their order in the list. The header was only
  // peeked at, so a handler must consume its 12 bytes as well as the data.
  for (int i = 0; i < count && !entry; ++i)
    if (list[i].id == id) entry = &list[i];
  for (int i = 0; i < count && !entry; ++i)
    if (list[i].id == 0) entry = &list[i];
  if (!entry) return fileSeekFromCurrent(file, int32_t(kKiffHeaderSize) + length);
  if (entry->handler) return entry->handler(context, id, type, length, file);
  return parse(context, list, count, file, depth + 1);
}

success parse(void* context, const KiffParseEntry* list, int count, KeloFile* file, int depth) {
  if (depth > kMaxNesting) return 0;
  uint32_t id, type;
  int32_t length;
  if (!kiffReadChunkHeader(&id, &type, &length, file)) return 0;
  int64_t remaining = length;
  while (remaining > 0) {
    int32_t subLength;
    if (!kiffPeekChunkHeader(&id, &type, &subLength, file)) return 0;
    // Take a container of length 20 with one child of 5 bytes: the header leaves 8, data and 3
    // bytes of padding use those up, and 0 ends the loop.
    remaining -= kKiffHeaderSize;
    if (subLength < 0 || subLength > remaining) return 0;
    uint32_t start = fileGetCurrentPosition(file) + kKiffHeaderSize;
    if (!dispatch(context, list, count, file, id, type, subLength, depth)) return 0;
    if (fileGetCurrentPosition(file) != start + uint32_t(subLength)) return 0;
    int64_t consumed = subLength;
    if (subLength % 4 != 0) {
      int32_t pad = 4 - subLength % 4;
      if (!fileSeekFromCurrent(file, pad)) return 0;
      consumed += pad;
    }
    remaining -= consumed;
  }
  return 1;
}

uint8_t padding[4] = {0x20, 0x20, 0x20, 0x20};

}  // namespace

success kiffReadChunkHeader(uint32_t* id, uint32_t* type, int32_t* length, KeloFile* file) {
  uint32_t i, t;
  int32_t l;
  if (!fileReadUint32(file, &i) || !fileReadUint32(file, &t) || !fileReadInt32(file, &l)) return 0;
  *id = i;
  *type = t;
  *length = l;
  return 1;
}

success kiffPeekChunkHeader(uint32_t* id, uint32_t* type, int32_t* length, KeloFile* file) {
  uint32_t here = fileGetCurrentPosition(file);
  if (!kiffReadChunkHeader(id, type, length, file)) {
    fileSeekFromStart(file, int32_t(here));
    return 0;
  }
  return fileSeekFromStart(file, int32_t(here));
}

success kiffParseContainer(void* context, const KiffParseEntry* list, int count, KeloFile* file) {
  return parse(context, list, count, file, 0);
}

success kiffWriteChunkHeader(KeloFile* file, uint32_t id, uint32_t type, int32_t length) {
  return fileWriteUint32(file, id) && fileWriteUint32(file, type) && fileWriteInt32(file, length);
}

// Padding follows the file position, while parse pads by length; the two agree only when chunks
// start at multiples of 4. Position 17 gets 3 bytes.
success kiffPadChunk(KeloFile* file) {
  uint32_t pos = fileGetCurrentPosition(file);
  if (pos % 4 == 0) return 1;
  return fileWrite(file, padding, 4 - pos % 4);
}

success kiffWriteChunk(KeloFile* file, uint32_t id, uint32_t type, int32_t length, const void* data) {
  if (length < 0) return 0;
  if (!kiffWriteChunkHeader(file, id, type, length)) return 0;
  if (length > 0 && !fileWrite(file, data, uint32_t(length))) return 0;
  return kiffPadChunk(file);
}

success kiffStartChunk(KeloFile* file, kiffChunk* chunk, uint32_t id, uint32_t type) {
  *chunk = fileGetCurrentPosition(file);
  return kiffWriteChunkHeader(file, id, type, 0);
}

success kiffEndChunk(KeloFile* file, kiffChunk chunk) {
  uint32_t end = fileGetCurrentPosition(file);
  // With chunk 100 and end 150, the length 38 is written at 108, the header's third field. The
  // children's padding is counted, the container's own is added afterwards and is not.
  uint64_t length = uint64_t(end) - chunk - kKiffHeaderSize;
  if (end < chunk + kKiffHeaderSize || length > 0x7FFFFFFF) return 0;
  if (!fileSeekFromStart(file, int32_t(chunk + 8))) return 0;
  if (!fileWriteInt32(file, int32_t(length))) return 0;
  if (!fileSeekFromStart(file, int32_t(end))) return 0;
  return kiffPadChunk(file);
}

}  // namespace qsh2tga
