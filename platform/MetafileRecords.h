// MetafileRecords.h: bounded little-endian reads over metafile bytes, the sizes and record
// numbers the metafile reader, player and writer share, and the two players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GdiTypes.h"

namespace platform::metafile {

// A view of bytes whose every read is checked: a field outside the view reads as 0 and is never
// touched, and Has() answers whether a range lies inside, computed in 64 bits.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const uint8_t* Data, uint64_t Size) : data_(Data), size_(Size) {}
  uint64_t Size() const { return size_; }
  const uint8_t* Data() const { return data_; }
  bool Has(uint64_t Offset, uint64_t Count) const {
    return Offset <= size_ && Count <= size_ - Offset;
  }
  // The sub-view [Offset, Offset + Count), empty when it does not lie inside.
  Bytes Sub(uint64_t Offset, uint64_t Count) const {
    return Has(Offset, Count) ? Bytes(data_ + Offset, Count) : Bytes();
  }
  uint8_t U8(uint64_t At) const { return Has(At, 1) ? data_[At] : 0; }
  uint16_t U16(uint64_t At) const {
    return Has(At, 2) ? static_cast<uint16_t>(data_[At] | (data_[At + 1] << 8)) : 0;
  }
  int16_t I16(uint64_t At) const { return static_cast<int16_t>(U16(At)); }
  uint32_t U32(uint64_t At) const {
    if (!Has(At, 4)) return 0;
    return uint32_t{data_[At]} | (uint32_t{data_[At + 1]} << 8) | (uint32_t{data_[At + 2]} << 16) |
           (uint32_t{data_[At + 3]} << 24);
  }
  int32_t I32(uint64_t At) const { return static_cast<int32_t>(U32(At)); }
  float F32(uint64_t At) const {
    const uint32_t v = U32(At);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }

 private:
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
};

// Enhanced-metafile records the reader and the writer name.
constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_SETDIBITSTODEVICE = 80;
constexpr uint32_t EMR_STRETCHDIBITS = 81;

// The header: the smallest one, and the one the writer emits (with the pixel-format fields and
// the reference device in micrometres).
constexpr uint32_t kEmfHeaderMinSize = 88;
constexpr uint32_t kEmfHeaderWrittenSize = 108;
// The placeable Windows metafile's own header and the standard header behind it.
constexpr uint32_t kPlaceableHeaderSize = 22;
constexpr uint32_t kWmfHeaderSize = 18;

// a * b / c rounded to the nearest (halves away from zero), in 128 bits, clamped into int32;
// 0 when c is 0.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c);

// True when the first record after the header of an enhanced metafile copies a true-colour
// bitmap of Width x Height unscaled to (0, 0) of a frame that starts at (0, 0) and is that big:
// playing it then sets every pixel of such a picture, whatever was there before.
bool FirstRecordCoversFrame(const Bytes& Data, int32_t Width, int32_t Height);

// Plays an enhanced metafile (Data holds it from its header record on) or a placeable Windows
// metafile (from its placeable header on) into Dest of the context. Unknown records are skipped;
// a record whose size is not a positive multiple of its unit or runs past the end stops playing.
void PlayEnhanced(HDC DC, const Bytes& Data, const TRect& Dest);
void PlayPlaceable(HDC DC, const Bytes& Data, const TRect& Dest);

}  // namespace platform::metafile
