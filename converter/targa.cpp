#include "targa.h"

#include <algorithm>
#include <cstring>

namespace qsh2tga {
namespace {

inline uint32_t colorKey(Color c) {
  uint32_t v;
  std::memcpy(&v, &c, 4);
  return v;
}

template <int Depth>
inline uint8_t* putPixel(uint8_t* d, Color c) {
  if constexpr (Depth == 24) {
    d[0] = c.blue;
    d[1] = c.green;
    d[2] = c.red;
    return d + 3;
  } else if constexpr (Depth == 32) {
    d[0] = c.blue;
    d[1] = c.green;
    d[2] = c.red;
    d[3] = c.alpha;
    return d + 4;
  } else {
    uint32_t w = uint32_t(c.red >> 3) << 10 | uint32_t(c.green >> 3) << 5 | uint32_t(c.blue >> 3) |
                 (c.alpha ? 0x8000u : 0u);
    d[0] = uint8_t(w);
    d[1] = uint8_t(w >> 8);
    return d + 2;
  }
}

// Stores 24-bit pixels with one 4-byte store; the byte after the pixel is overwritten by the
// next one (callers keep a spare byte at the end of the buffer).
template <int Depth>
inline uint8_t* putPixelWide(uint8_t* d, Color c) {
  if constexpr (Depth == 24) {
    uint32_t v = uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16;
    std::memcpy(d, &v, 4);
    return d + 3;
  } else {
    return putPixel<Depth>(d, c);
  }
}

// The output buffer; a failed write is remembered and stops the writer.
struct Output {
  uint8_t* buffer;
  uint32_t used;
  KeloFile* file;
  bool ok;
  void flush() {
    if (used && ok) ok = fileWrite(file, buffer, used);
    used = 0;
  }
};

// Hands out the picture's pixels in file order (top row first, left to right) as keys: two
// pixels have equal keys exactly when bitmapGetPixel gives them equal colours, so that runs are
// found without converting every pixel. For the 4-bit formats the key is the palette colour
// itself, since two entries may hold the same colour.
template <int Format>
struct PixelCursor {
  const uint8_t* row;
  const Palette* palette;
  int32_t width;
  int32_t stride;
  int32_t x = 0;
  uint32_t keyAt() const {
    if constexpr (Format <= 2) {
      return colorKey(bitmapPixelOf<Format>(row, x, palette));
    } else if constexpr (Format <= 5) {
      return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    } else if constexpr (Format == 6) {
      return 0;
    } else {
      return row[4 * x] & 0x0Fu;
    }
  }
  void advance(uint32_t n) {
    x += int32_t(n);
    while (x >= width) {
      x -= width;
      row += stride;
    }
  }
  uint32_t next() {
    uint32_t k = keyAt();
    if (++x == width) {
      x = 0;
      row += stride;
    }
    return k;
  }
  // Moves over up to max pixels equal to key and returns how many there were; the cursor then
  // stands at the first pixel that differs (or after the max-th).
  uint32_t skipEqual(uint32_t key, uint32_t max) {
    if constexpr (Format == 6) {
      advance(max);
      return max;
    } else if constexpr (Format >= 3 && Format <= 5) {
      // Four stored words at a time within a row.
      const uint64_t four = uint64_t(key) * 0x0001000100010001ull;
      uint32_t j = 0;
      while (j < max) {
        const uint32_t avail = std::min(max - j, uint32_t(width - x));
        const uint8_t* p = row + 2 * x;
        uint32_t t = 0;
        for (uint64_t w; t + 4 <= avail; t += 4) {
          std::memcpy(&w, p + 2 * t, 8);
          if (w != four) break;
        }
        while (t < avail && (uint32_t(p[2 * t]) | uint32_t(p[2 * t + 1]) << 8) == key) ++t;
        j += t;
        advance(t);
        if (t < avail) break;
      }
      return j;
    } else {
      uint32_t j = 0;
      while (j < max && keyAt() == key) {
        advance(1);
        ++j;
      }
      return j;
    }
  }
  // The colour of a key, as bitmapGetPixel makes it.
  static Color color(uint32_t k) {
    if constexpr (Format <= 2) {
      Color c;
      std::memcpy(&c, &k, 4);
      return c;
    } else if constexpr (Format <= 5) {
      const uint8_t bytes[2] = {uint8_t(k), uint8_t(k >> 8)};
      return bitmapPixelOf<Format>(bytes, 0, nullptr);
    } else if constexpr (Format == 6) {
      return Color{0, 0, 0, 0xFF};
    } else {
      return Color{uint8_t(k), 0, 0, 0};
    }
  }
};

template <int Format, int Depth>
void writeRaw(const Bitmap* b, Output& out) {
  constexpr uint32_t kBytes = Depth == 24 ? 3 : Depth == 32 ? 4 : 2;
  constexpr uint32_t kStore = Depth == 24 ? 4 : kBytes;  // what putPixelWide touches
  for (int32_t y = 0; y < b->height && out.ok; ++y) {
    const uint8_t* row = b->pixels + int64_t(y) * b->stride;
    for (int32_t x = 0; x < b->width; ++x) {
      if (out.used + kStore > kTargaBufferSize) out.flush();
      uint8_t* d = out.buffer + out.used;
      out.used = uint32_t(putPixelWide<Depth>(d, bitmapPixelOf<Format>(row, x, b->palette)) - out.buffer);
    }
    out.flush();
  }
}

// Run-length packets over the whole picture as one sequence of pixels. A run repeats one colour
// up to 128 times; a raw packet of up to 128 pixels ends with the first pixel of an equal pair;
// the last pixel always ends the file as a raw packet of its own. Colours are compared on all
// four bytes, before they are reduced to the depth.
template <int Format, int Depth>
void writeRle(const Bitmap* b, Output& out) {
  constexpr uint32_t kBytes = Depth == 24 ? 3 : Depth == 32 ? 4 : 2;
  constexpr uint32_t kLargestPacket = 1 + 128 * kBytes;
  const uint64_t count = uint64_t(b->width) * uint64_t(b->height);
  if (count == 0) return;
  using Cursor = PixelCursor<Format>;
  Cursor cursor{b->pixels, b->palette, b->width, b->stride};
  uint32_t current = cursor.next();  // pixel(i)
  uint64_t i = 0;
  while (i < count) {
    if (!(kTargaBufferSize - out.used > kLargestPacket)) {
      out.flush();
      if (!out.ok) return;
    }
    uint8_t* d = out.buffer + out.used;
    const uint32_t c = current;
    if (i == count - 1) {
      *d++ = 0x00;
      d = putPixelWide<Depth>(d, Cursor::color(c));
      out.used = uint32_t(d - out.buffer);
      break;
    }
    uint64_t k = i + 1;
    uint32_t n = 1;
    uint32_t p = cursor.next();  // pixel(k)
    if (p == c) {
      // The run goes on while pixel(k) equals c, until it holds 128 or reaches the pixel before
      // the last: at most `room` more pixels are looked at.
      const uint32_t room = uint32_t(std::min<uint64_t>(127, count - 2 - i));
      const uint32_t equal = cursor.skipEqual(c, room);
      if (equal < room) {
        p = cursor.next();  // the pixel that ends the run
        n = equal + 2;
      } else {
        n = 1 + room;
      }
      *d++ = uint8_t((n - 1) | 0x80);
      d = putPixelWide<Depth>(d, Cursor::color(c));
    } else {
      uint8_t* head = d++;
      d = putPixelWide<Depth>(d, Cursor::color(c));
      uint32_t prev = p;
      for (;;) {
        if (n >= 128 || k + 1 >= count) break;
        d = putPixelWide<Depth>(d, Cursor::color(prev));  // pixel(k) belongs to the packet once it goes on
        ++n;
        ++k;
        p = cursor.next();
        if (p == prev) break;
        prev = p;
      }
      *head = uint8_t(n - 1);
    }
    out.used = uint32_t(d - out.buffer);
    i += n;
    current = p;  // the packet ended just before pixel(k), and k = i now
  }
}

template <int Depth>
void writePixels(const Bitmap* b, Output& out, bool compress) {
  switch (b->format) {
    case 0:
    case 1:
    case 2: compress ? writeRle<0, Depth>(b, out) : writeRaw<0, Depth>(b, out); break;
    case 3: compress ? writeRle<3, Depth>(b, out) : writeRaw<3, Depth>(b, out); break;
    case 4: compress ? writeRle<4, Depth>(b, out) : writeRaw<4, Depth>(b, out); break;
    case 5: compress ? writeRle<5, Depth>(b, out) : writeRaw<5, Depth>(b, out); break;
    case 6: compress ? writeRle<6, Depth>(b, out) : writeRaw<6, Depth>(b, out); break;
    default: compress ? writeRle<7, Depth>(b, out) : writeRaw<7, Depth>(b, out); break;
  }
}

success writeHeader(KeloFile* f, const Bitmap* b, bool compress, int depth) {
  uint8_t descriptor = depth == 32 ? 0x28 : depth == 15 ? 0x21 : 0x20;
  return fileWriteUint8(f, 0) && fileWriteUint8(f, 0) && fileWriteUint8(f, compress ? 10 : 2) &&
         fileWriteUint16(f, 0) && fileWriteUint16(f, 0) && fileWriteUint8(f, 0) && fileWriteUint16(f, 0) &&
         fileWriteUint16(f, 0) && fileWriteUint16(f, uint16_t(b->width)) &&
         fileWriteUint16(f, uint16_t(b->height)) && fileWriteUint8(f, uint8_t(depth)) &&
         fileWriteUint8(f, descriptor);
}

}  // namespace

uint8_t* targaPutPixel(uint8_t* destination, Color color, int depth) {
  switch (depth) {
    case 24: return putPixel<24>(destination, color);
    case 32: return putPixel<32>(destination, color);
    default: return putPixel<16>(destination, color);
  }
}

success targaWrite(const Bitmap* bitmap, KeloFile* file, bool compress, bool /*colourMap*/, int depth) {
  if ((depth != 15 && depth != 16 && depth != 24 && depth != 32) || !bitmap || !file) return 0;
  // The 4-bit formats are read through their palette; without one there is nothing to write.
  if (bitmap->format <= 2 && !bitmap->palette && uint64_t(bitmap->width) * uint64_t(bitmap->height) > 0) return 0;
  void* memory = nullptr;
  bool ok = writeHeader(file, bitmap, compress, depth);
  if (ok && uint64_t(bitmap->width) * uint64_t(bitmap->height) > 0) {
    ok = _memAlloc(&memory, kTargaBufferSize) && memory;
    if (ok) {
      Output out{static_cast<uint8_t*>(memory), 0, file, true};
      switch (depth) {
        case 24: writePixels<24>(bitmap, out, compress); break;
        case 32: writePixels<32>(bitmap, out, compress); break;
        default: writePixels<16>(bitmap, out, compress); break;
      }
      out.flush();
      ok = out.ok;
    }
  }
  memFree(memory);
  // Closing flushes the stream: a disk that fills up may only say so here.
  if (!fileClose(file)) ok = false;
  return ok;
}

// ---- readers

namespace {

struct TargaHeader {
  uint8_t idLength, colourMapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntrySize;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

success readTargaHeader(KeloFile* f, TargaHeader* h) {
  uint16_t xo, yo;
  if (!(fileReadUint8(f, &h->idLength) && fileReadUint8(f, &h->colourMapType) && fileReadUint8(f, &h->imageType) &&
        fileReadUint16(f, &h->mapFirst) && fileReadUint16(f, &h->mapLength) && fileReadUint8(f, &h->mapEntrySize) &&
        fileReadUint16(f, &xo) && fileReadUint16(f, &yo) && fileReadUint16(f, &h->width) &&
        fileReadUint16(f, &h->height) && fileReadUint8(f, &h->depth) && fileReadUint8(f, &h->descriptor)))
    return 0;
  if (h->imageType != 2 && h->imageType != 10) return 0;
  if (h->depth != 15 && h->depth != 16 && h->depth != 24 && h->depth != 32) return 0;
  int32_t skip = h->idLength;
  if (h->colourMapType == 1) skip += int32_t(h->mapLength) * ((h->mapEntrySize + 7) / 8);
  return skip == 0 || fileSeekFromCurrent(f, skip);
}

// Calls store(pixelIndex, bytes) for every pixel of the file in file order.
template <class Store>
success readTargaPixels(KeloFile* f, const TargaHeader& h, Store store) {
  const uint32_t bytes = (h.depth + 7) / 8;
  const uint64_t count = uint64_t(h.width) * h.height;
  uint8_t pixel[4];
  uint64_t j = 0;
  while (j < count) {
    uint8_t head = 0x00;  // an uncompressed file is one long raw packet
    uint64_t n = count - j;
    if (h.imageType == 10) {
      if (!fileReadUint8(f, &head)) return 0;
      n = (head & 0x7F) + 1u;
      if (n > count - j) n = count - j;  // a packet that runs past the picture stops at its end
    }
    if (head & 0x80) {
      if (!fileReadExact(f, pixel, bytes)) return 0;
      for (uint64_t m = 0; m < n; ++m) store(j++, pixel);
    } else {
      for (uint64_t m = 0; m < n; ++m) {
        if (!fileReadExact(f, pixel, bytes)) return 0;
        store(j++, pixel);
      }
    }
  }
  return 1;
}

Color decodeTarga(const uint8_t* p, int depth) {
  if (depth == 24) return Color{p[0], p[1], p[2], 0xFF};
  if (depth == 32) return Color{p[0], p[1], p[2], p[3]};
  uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8;
  uint8_t alpha = depth == 15 ? 0xFF : (w & 0x8000) ? 0xFF : 0;
  return Color{uint8_t((w & 0x1F) << 3), uint8_t(((w >> 5) & 0x1F) << 3), uint8_t(((w >> 10) & 0x1F) << 3), alpha};
}

// Whether the rest of the file can hold the pixels the header declares (a run-length packet
// gives at most 128 of them for 1 + bytes per pixel bytes). A file that cannot would fail at
// its end anyway; failing now spares making a picture of up to 1 GiB for a header of 18 bytes.
bool canHoldPixels(KeloFile* f, const TargaHeader& h) {
  const uint64_t size = fileSize(f), at = fileGetCurrentPosition(f);
  if (size == 0 || at > size) return true;  // no size to go by: the reads will tell
  const uint64_t pixels = uint64_t(h.width) * h.height, bytes = (h.depth + 7) / 8;
  const uint64_t least = h.imageType == 10 ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
  return least <= size - at;
}

success loadWith(Bitmap** out, KeloFile* file, int format, bool words) {
  TargaHeader h;
  if (!file || format < 0 || format > 7 || !readTargaHeader(file, &h)) return 0;
  if (words && h.depth != 15 && h.depth != 16) return 0;
  if (!canHoldPixels(file, h)) return 0;
  Bitmap* b;
  if (!bitmapCreateCleared(&b, format, h.width, h.height)) return 0;
  const bool topDown = (h.descriptor & 0x20) != 0;
  const uint32_t width = h.width;
  const int depth = h.depth;
  auto place = [&](uint64_t j, int* x, int* y) {
    *x = int(j % width);
    int row = int(j / width);
    *y = topDown ? row : h.height - 1 - row;
  };
  success ok;
  if (words) {
    ok = readTargaPixels(file, h, [&](uint64_t j, const uint8_t* p) {
      int x, y;
      place(j, &x, &y);
      uint8_t* d = b->pixels + int64_t(y) * b->stride + 2 * x;
      d[0] = p[0];
      d[1] = uint8_t(p[1] ^ 0x80);
    });
  } else {
    ok = readTargaPixels(file, h, [&](uint64_t j, const uint8_t* p) {
      int x, y;
      place(j, &x, &y);
      bitmapSetPixel(b, decodeTarga(p, depth), x, y);
    });
  }
  if (!ok) {
    bitmapFree(b);
    return 0;
  }
  *out = b;
  return 1;
}

}  // namespace

success targaLoad(Bitmap** out, KeloFile* file, int format) { return loadWith(out, file, format, false); }

success targaLoad16(Bitmap** out, KeloFile* file) { return loadWith(out, file, 4, true); }

}  // namespace qsh2tga
