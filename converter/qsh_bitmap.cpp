#include "qsh_bitmap.h"

#include "kiff.h"

namespace qsh2tga {

int bitmapBitsPerPixel(int format) { return format <= 2 ? 4 : format <= 5 ? 16 : 32; }

uint64_t bitmapStride(int format, int64_t width) {
  if (width <= 0) return 0;
  return ((uint64_t(bitmapBitsPerPixel(format)) * uint64_t(width) + 4) / 8 + 3) & ~uint64_t(3);
}

namespace {
success create(Bitmap** out, int format, int width, int height, bool cleared) {
  *out = nullptr;
  if (width < 0 || height < 0) return 0;
  uint64_t stride = bitmapStride(format, width);
  uint64_t bytes = stride * uint64_t(height);
  // A header alone can claim gigabytes (a QSH file without a DATA chunk loads as a cleared
  // picture), so the block is capped where the viewer's pictures are: no input may make the
  // converter ask for more than 1 GiB.
  if (stride > 0x7FFFFFFF || bytes > kBitmapMaxBytes) return 0;
  void* record;
  if (!_memAlloc(&record, sizeof(Bitmap)) || !record) return 0;
  auto* b = static_cast<Bitmap*>(record);
  *b = Bitmap{format, nullptr, width, height, int32_t(stride), nullptr, FileMapping{}};
  if (bytes > 0) {
    void* pixels;
    if (!(cleared ? memAllocCleared(&pixels, uint32_t(bytes)) : _memAlloc(&pixels, uint32_t(bytes)))) {
      memFree(b);
      return 0;
    }
    b->pixels = static_cast<uint8_t*>(pixels);
  }
  *out = b;
  return 1;
}
}  // namespace

success bitmapCreate(Bitmap** out, int format, int width, int height) {
  return create(out, format, width, height, false);
}

success bitmapCreateCleared(Bitmap** out, int format, int width, int height) {
  return create(out, format, width, height, true);
}

namespace {

// Lets go of the pixel rows, whether the memory manager's or a mapping of the file.
void releasePixels(Bitmap* bitmap) {
  if (bitmap->mapped.base)
    fileUnmap(&bitmap->mapped);
  else
    memFree(bitmap->pixels);
  bitmap->pixels = nullptr;
}

}  // namespace

void bitmapFree(Bitmap* bitmap) {
  if (!bitmap) return;
  releasePixels(bitmap);
  paletteFree(bitmap->palette);
  memFree(bitmap);
}

void bitmapSetPixel(Bitmap* bitmap, Color c, int x, int y) {
  uint8_t* row = bitmap->pixels + int64_t(y) * bitmap->stride;
  uint32_t v = 0;
  switch (bitmap->format) {
    case 0:
    case 1:
    case 2: {
      if (!bitmap->palette) return;
      uint8_t index = uint8_t(paletteFindNearest(bitmap->palette, c));
      uint8_t& b = row[x >> 1];
      b = (x & 1) ? uint8_t((b & 0xF0) | index) : uint8_t((b & 0x0F) | index << 4);
      return;
    }
    case 3: v = uint32_t(c.red >> 3) << 11 | uint32_t(c.green >> 2) << 5 | uint32_t(c.blue >> 3); break;
    case 4:
      v = (c.alpha & 0x80 ? 0x8000u : 0u) | uint32_t(c.red >> 3) << 10 | uint32_t(c.green >> 3) << 5 |
          uint32_t(c.blue >> 3);
      break;
    case 5:
      v = uint32_t(c.alpha >> 4) << 12 | uint32_t(c.red >> 4) << 8 | uint32_t(c.green >> 4) << 4 |
          uint32_t(c.blue >> 4);
      break;
    default:
      // The 32-bit formats store the colour's four bytes as they are.
      row[4 * x] = c.blue;
      row[4 * x + 1] = c.green;
      row[4 * x + 2] = c.red;
      row[4 * x + 3] = c.alpha;
      return;
  }
  row[2 * x] = uint8_t(v);
  row[2 * x + 1] = uint8_t(v >> 8);
}

success paletteCreate(Palette** out) {
  void* p;
  if (!_memAlloc(&p, sizeof(Palette)) || !p) return 0;
  *out = static_cast<Palette*>(p);
  return 1;
}

void paletteFree(Palette* palette) { memFree(palette); }

success paletteRead(Palette* palette, KeloFile* file) {
  uint32_t id, type;
  int32_t length;
  if (!kiffReadChunkHeader(&id, &type, &length, file)) return 0;
  if (id != KIFF_CMAP || length != int32_t(sizeof(Palette))) return 0;
  uint8_t bytes[sizeof(Palette)];
  if (!fileReadExact(file, bytes, sizeof bytes)) return 0;
  for (int i = 0; i < 16; ++i)
    palette->entries[i] = Color{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
  return 1;
}

success paletteWrite(KeloFile* file, const Palette* palette) {
  uint8_t bytes[sizeof(Palette)];
  for (int i = 0; i < 16; ++i) {
    const Color& c = palette->entries[i];
    bytes[4 * i] = c.blue;
    bytes[4 * i + 1] = c.green;
    bytes[4 * i + 2] = c.red;
    bytes[4 * i + 3] = c.alpha;
  }
  return kiffWriteChunk(file, KIFF_CMAP, 0, sizeof bytes, bytes);
}

void paletteSetEntry(Palette* palette, int index, Color color) { palette->entries[index & 15] = color; }

int paletteFindNearest(const Palette* palette, Color c) {
  int best = 0;
  uint32_t bestDistance = 0xFFFFFFFFu;
  for (int i = 0; i < 16; ++i) {
    const Color& e = palette->entries[i];
    auto sq = [](int a, int b) { return uint32_t((a - b) * (a - b)); };
    uint32_t d = sq(e.blue, c.blue) + sq(e.green, c.green) + sq(e.red, c.red) + sq(e.alpha, c.alpha);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// ---- QSH reading

namespace {

struct LoadContext {
  uint8_t header[14];
  bool headerSeen;
  bool createBitmap;
  Bitmap* bitmap;
};

struct Header {
  int format;
  int32_t width, height, rowBytes;
  uint8_t compressed;
};

int32_t le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

Header decode(const uint8_t* h) { return Header{h[0], le32(h + 1), le32(h + 5), le32(h + 9), h[13]}; }

success sameHeader(KeloFile* file, uint32_t id, uint32_t type, int32_t length) {
  uint32_t i, t;
  int32_t l;
  return kiffReadChunkHeader(&i, &t, &l, file) && i == id && t == type && l == length;
}

success bitmapReadHeaderChunk(void* context, uint32_t id, uint32_t type, int32_t length, KeloFile* file) {
  auto* ctx = static_cast<LoadContext*>(context);
  if (!sameHeader(file, id, type, length) || length != 14) return 0;
  if (!fileReadExact(file, ctx->header, 14)) return 0;
  ctx->headerSeen = true;
  Header h = decode(ctx->header);
  if (h.format > 7 || h.width < 0 || h.width > 65535 || h.height < 0 || h.height > 65535) return 0;
  if (ctx->createBitmap) {
    bitmapFree(ctx->bitmap);
    ctx->bitmap = nullptr;
    // Cleared: what no DATA chunk fills (no DATA at all, or rows shorter than the stride) is
    // zero, never left-over memory.
    if (!bitmapCreateCleared(&ctx->bitmap, h.format, h.width, h.height)) return 0;
  }
  return 1;
}

success bitmapReadPaletteChunk(void* context, uint32_t, uint32_t, int32_t, KeloFile* file) {
  auto* ctx = static_cast<LoadContext*>(context);
  if (!ctx->headerSeen || decode(ctx->header).format > 2 || !ctx->bitmap) return 0;
  if (!ctx->createBitmap) {
    return ctx->bitmap->palette && paletteRead(ctx->bitmap->palette, file);
  }
  Palette* palette;
  if (!paletteCreate(&palette)) return 0;
  if (!paletteRead(palette, file)) {
    paletteFree(palette);
    return 0;
  }
  paletteFree(ctx->bitmap->palette);
  ctx->bitmap->palette = palette;
  return 1;
}

success bitmapReadDataChunk(void* context, uint32_t id, uint32_t type, int32_t length, KeloFile* file) {
  auto* ctx = static_cast<LoadContext*>(context);
  if (!sameHeader(file, id, type, length)) return 0;
  Bitmap* b = ctx->bitmap;
  // An empty picture has no pixel buffer; its writer still gives it a DATA chunk of 0 bytes.
  if (!ctx->headerSeen || !b || (!b->pixels && length != 0)) return 0;
  Header h = decode(ctx->header);
  if (h.compressed != 0 || h.rowBytes > b->stride || h.rowBytes < 0 || h.height < 0) return 0;
  int64_t expected = int64_t(h.rowBytes) * h.height;
  // The rows go into the picture's own buffer, which must hold them (a picture given to
  // bitmapLoadInto may be smaller than the header says).
  if (int64_t(length) != expected || expected > int64_t(b->stride) * b->height) return 0;
  if (length == 0) return 1;
  // A picture made for this file whose rows fill it whole takes the file's bytes mapped: a
  // screenshot's 4 MB then costs neither fresh memory nor a copy. (The block made with the
  // header was never touched, so giving it back costs nothing.)
  FileMapping mapping;
  if (ctx->createBitmap && h.rowBytes == b->stride && fileMapNext(file, uint32_t(length), &mapping)) {
    releasePixels(b);
    b->pixels = mapping.data;
    b->mapped = mapping;
    return 1;
  }
  return fileReadExact(file, b->pixels, uint32_t(length));
}

const KiffParseEntry kBitmapParseList[] = {
    {KIFF_BMHD, bitmapReadHeaderChunk},
    {KIFF_CMAP, bitmapReadPaletteChunk},
    {KIFF_DATA, bitmapReadDataChunk},
};

success parseInto(LoadContext& ctx, KeloFile* file) {
  uint32_t id, type;
  int32_t length;
  if (!kiffPeekChunkHeader(&id, &type, &length, file) || id != KIFF_BMAP) return 0;
  if (!kiffParseContainer(&ctx, kBitmapParseList, 3, file)) return 0;
  if (!ctx.headerSeen || !ctx.bitmap) return 0;
  if (ctx.bitmap->format <= 2 && !ctx.bitmap->palette) return 0;
  return 1;
}

}  // namespace

success bitmapLoad(Bitmap** out, KeloFile* file) {
  LoadContext ctx{{}, false, true, nullptr};
  if (!parseInto(ctx, file)) {
    bitmapFree(ctx.bitmap);
    return 0;
  }
  *out = ctx.bitmap;
  return 1;
}

success bitmapLoadInto(Bitmap* bitmap, KeloFile* file) {
  if (!bitmap) return 0;
  LoadContext ctx{{}, false, false, bitmap};
  return parseInto(ctx, file);
}

success bitmapSave(KeloFile* file, const Bitmap* bitmap) {
  if (!file || !bitmap) return 0;
  kiffChunk chunk;
  if (!kiffStartChunk(file, &chunk, KIFF_BMAP, 0)) return 0;
  uint8_t h[14];
  auto put32 = [](uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
  };
  h[0] = uint8_t(bitmap->format);
  put32(h + 1, bitmap->width);
  put32(h + 5, bitmap->height);
  put32(h + 9, bitmap->stride);
  h[13] = 0;
  if (!kiffWriteChunk(file, KIFF_BMHD, 0, 14, h)) return 0;
  if (bitmap->palette && !paletteWrite(file, bitmap->palette)) return 0;
  int64_t bytes = int64_t(bitmap->stride) * bitmap->height;
  if (bytes > 0x7FFFFFFF - 64) return 0;
  if (!kiffWriteChunk(file, KIFF_DATA, 0, int32_t(bytes), bitmap->pixels)) return 0;
  return kiffEndChunk(file, chunk);
}

}  // namespace qsh2tga
