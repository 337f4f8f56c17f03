// bmp.cpp: the BMP codec.
#include "bmp.h"

#include <algorithm>
#include <cstring>

#include "pcx.h"  // bmc_brightness

namespace {

// Reads and writes BMP pictures through the bmc_io calls on a caller's handle. Reading takes three
// steps: bmp_read_header checks the headers and packs what the later steps need into the
// descriptor's private bytes, then bmp_read_colormap and bmp_read_data unpack them, so the header
// must come first. Those two seek to their own places and do not depend on where the other left
// the handle. Compressed pixels pass through a read-ahead into one of two run-length decoders;
// uncompressed ones go straight into the caller's buffer. Writing is a single call, bmp_write,
// which builds header and palette in memory and then sends uncompressed pixels.
constexpr uint16_t kTypeBitmap = 0x4D42;  // "BM"
constexpr uint16_t kTypeArray = 0x4142;   // "BA", an OS/2 bitmap array
constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;

// What the header reader keeps in the descriptor's private bytes, byte-packed in this order.
struct BmpPrivate {
  int32_t base;          // B: where the member's "BM" stands
  uint8_t long_header;   // 0 for the OS/2 1.x core header
  uint32_t header_size;
  // 0 is uncompressed, 1 is RLE8, 2 is RLE4. The header reader keeps the value as found, and
  // bmp_read_data refuses anything above 2.
  uint32_t compression;
  // Entries in the colour table, already capped at 2^bits by the header reader. The table reader
  // leaves before using it for 24-bit pictures.
  uint32_t colours_used;
  uint32_t pixel_offset;  // from the start of the file
  uint8_t inv;
  uint8_t invb;
};

// Fields go to fixed offsets, 23 bytes in all, so the private area must hold at least that many.
// The 32-bit fields after the flag byte start at odd offsets (5, 9, 13, 17), hence memcpy and not
// a pointer cast. load_private must mirror any change of offset made here.
void store_private(BmcInfo* info, const BmpPrivate& p) {
  uint8_t* q = info->priv;
  std::memcpy(q + 0, &p.base, 4);
  q[4] = p.long_header;
  std::memcpy(q + 5, &p.header_size, 4);
  std::memcpy(q + 9, &p.compression, 4);
  std::memcpy(q + 13, &p.colours_used, 4);
  std::memcpy(q + 17, &p.pixel_offset, 4);
  q[21] = p.inv;
  q[22] = p.invb;
}

BmpPrivate load_private(const BmcInfo* info) {
  const uint8_t* q = info->priv;
  BmpPrivate p;
  std::memcpy(&p.base, q + 0, 4);
  p.long_header = q[4];
  std::memcpy(&p.header_size, q + 5, 4);
  std::memcpy(&p.compression, q + 9, 4);
  std::memcpy(&p.colours_used, q + 13, 4);
  std::memcpy(&p.pixel_offset, q + 17, 4);
  p.inv = q[21];
  p.invb = q[22];
  return p;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to uint32_t before its shift: a plain byte would promote to int, and a top
// byte of 0x80 or more would then be shifted into the sign bit.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
// Stores the low byte first and moves the caller's pointer on by 2, so successive calls lay out a
// header in file order: 0x4D42 becomes the bytes 42 4D, "BM". Bits above the lowest 16 are
// dropped.
void put16(uint8_t*& p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p += 2;
}
void put32(uint8_t*& p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p, v >> 16);
}

// Callers pass signed counts cast to unsigned, so a negative one becomes huge and fails here too.
// Passing this test also keeps the later shifts by the bit count in range.
bool valid_bits(uint32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24; }

// The upper bound of 64 matters to bmp_read_header, which reads the rest of the header into a
// 64-byte array. The lower bound of 16 guarantees width, height, planes and bit count are present.
// Sizes 42 and 46 are accepted although they are not multiples of 4.
bool valid_long_header_size(uint32_t size) {
  return (size >= 16 && size <= 64 && size % 4 == 0) || size == 42 || size == 46;
}

// A short count and the error answer -1 both differ from the count asked for, so either one is a
// failure.
bool write_all(BmcHandle handle, const void* buffer, int64_t count) {
  return bmc_io_write(handle, buffer, count) == count;
}

// Where a run-length decoder stands: row y from the bottom, column x (bytes for RLE8, pixels
// for RLE4), clipped at the row's end so that nothing lands outside the row it belongs to.
struct RleInput {
  BmcReadAhead* ra;
  // The start of a code pair: -1 when the input has ended.
  int pair_start() { return bmc_readahead_byte(ra); }
  // A byte inside a pair, a delta or an absolute run: missing bytes count as 0xFF.
  int inner() {
    // The substitute lets a decoder finish the pair it has begun without checking for the end at
    // each byte. If the input stops after a 0 byte, for instance, the code reads as 255, an
    // absolute run of 255 bytes of 0xFF, and the end is then noticed at the next pair_start.
    const int c = bmc_readahead_byte(ra);
    return c < 0 ? 0xFF : c;
  }
};

// Fills the buffer one code pair at a time. The buffer is not cleared beforehand, so each code
// that skips pixels must zero them itself. Input that ends before an end-of-bitmap code or the
// last row's end gives BMC_ERR_READ, with the rows not yet reached left as they were.
BmcStatus decode_rle8(RleInput in, uint8_t* data, int64_t row_bytes, int64_t height) {
  const int64_t total = row_bytes * height;
  // Both ends are clamped to the picture because a delta can point far beyond the last row.
  auto zero = [&](int64_t from, int64_t to) {
    from = std::clamp<int64_t>(from, 0, total);
    to = std::clamp<int64_t>(to, 0, total);
    if (to > from) std::memset(data + from, 0, static_cast<size_t>(to - from));
  };
  int64_t x = 0;
  int64_t y = 0;
  for (;;) {
    const int c = in.pair_start();
    if (c < 0) return BMC_ERR_READ;
    const int v = in.inner();
    uint8_t* row = data + y * row_bytes;
    if (c != 0) {
      // A run too long for the row is cut, not wrapped: with 8-byte rows, a run of 5 at x = 6
      // stores 2 bytes and leaves x at 8. Further runs store nothing until an end of line or a
      // delta moves to another row.
      if (x < row_bytes) std::memset(row + x, v, static_cast<size_t>(std::min<int64_t>(c, row_bytes - x)));
      x = std::min<int64_t>(x + c, row_bytes);
    } else if (v == 0) {  // end of line
      zero(y * row_bytes + x, (y + 1) * row_bytes);
      x = 0;
      // Ending the last row finishes the picture, so an end-of-bitmap code is not required. The
      // test also keeps y below height for the row pointer computed at the top of the loop.
      if (++y >= height) return BMC_OK;
    } else if (v == 1) {  // end of bitmap
      zero(y * row_bytes + x, total);
      return BMC_OK;
    } else if (v == 2) {  // delta: everything skipped, in storage order, is 0
      const int dx = in.inner();
      const int dy = in.inner();
      const int64_t from = y * row_bytes + x;
      // With 8-byte rows, a delta of dx = 3, dy = 2 from x = 1, y = 0 zeroes bytes 1 to 19 and
      // continues at x = 4, y = 2, which is byte 20.
      zero(from, from + dx + dy * row_bytes);
      x = std::min<int64_t>(x + dx, row_bytes);
      y += dy;
      if (y >= height) return BMC_OK;
    } else {  // absolute run of v bytes, padded to a whole number of 16-bit words
      for (int i = 0; i < v; ++i, ++x) {
        // Bytes past the row's end are still consumed, or the decoder would take the rest of the
        // run for code pairs.
        const int b = in.inner();
        if (x < row_bytes) row[x] = static_cast<uint8_t>(b);
      }
      x = std::min<int64_t>(x, row_bytes);
      // An odd run is followed by one padding byte, read and dropped here. If it is absent, the
      // next pair_start reports the end.
      if (v & 1) in.pair_start();
    }
  }
}

BmcStatus decode_rle4(RleInput in, uint8_t* data, int64_t row_bytes, int64_t height) {
  // Clearing everything first is needed because put ORs nibbles into place. It also means that end
  // of line, end of bitmap and delta have nothing to zero, unlike in decode_rle8.
  std::memset(data, 0, static_cast<size_t>(row_bytes * height));
  const int64_t limit = 2 * row_bytes;  // pixels a stored row can hold
  int64_t x = 0;
  int64_t y = 0;
  uint8_t* row = data;
  auto put = [&](int64_t px, int nibble) {
    // Two pixels share a byte, the even column in the high nibble. Pixels at or past the limit are
    // dropped, which keeps a run inside its row.
    if (px < limit) row[px / 2] |= static_cast<uint8_t>((px & 1) ? nibble : nibble << 4);
  };
  for (;;) {
    const int c = in.pair_start();
    if (c < 0) return BMC_ERR_READ;
    const int v = in.inner();
    row = data + y * row_bytes;
    if (c != 0) {
      // The run's first pixel takes the high nibble, whatever the column.
      for (int i = 0; i < c; ++i) put(x + i, (i & 1) ? (v & 0x0F) : (v >> 4));
      x = std::min<int64_t>(x + c, limit);
    } else if (v == 0) {
      x = 0;
      if (++y >= height) return BMC_OK;
    } else if (v == 1) {
      return BMC_OK;
    } else if (v == 2) {
      const int dx = in.inner();
      const int dy = in.inner();
      x = std::min<int64_t>(x + dx, limit);
      y += dy;
      if (y >= height) return BMC_OK;
    } else {
      // Two pixels per byte, rounded up: a run of 5 pixels takes 3 bytes, and since 3 is odd, a
      // padding byte follows.
      const int bytes = (v + 1) / 2;
      const bool even = (x & 1) == 0;
      for (int j = 0; j < bytes; ++j) {
        const int b = in.inner();
        put(x + 2 * j, b >> 4);
        // At an even column whole bytes are stored, so an odd run's last byte still gives
        // its low nibble to the pixel after the run.
        if (2 * j + 1 < v || even) put(x + 2 * j + 1, b & 0x0F);
      }
      x = std::min<int64_t>(x + v, limit);
      if (bytes & 1) in.pair_start();
    }
  }
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------

bool bmp_read_word(BmcHandle handle, uint16_t* value) {
  // The two bytes are fetched separately and the second is not tried if the first fails. The
  // caller's value is written only after both have come.
  uint8_t b[2];
  if (bmc_io_read(handle, b, 1) != 1 || bmc_io_read(handle, b + 1, 1) != 1) return false;
  *value = le16(b);
  return true;
}

bool bmp_read_dword(BmcHandle handle, uint32_t* value) {
  uint16_t low, high;
  if (!bmp_read_word(handle, &low) || !bmp_read_word(handle, &high)) return false;
  *value = uint32_t{low} | (uint32_t{high} << 16);
  return true;
}

bool bmp_write_word(BmcHandle handle, uint16_t value) {
  uint8_t b[2];
  uint8_t* p = b;
  put16(p, value);
  return write_all(handle, b, 2);
}

bool bmp_write_dword(BmcHandle handle, uint32_t value) {
  uint8_t b[4];
  uint8_t* p = b;
  put32(p, value);
  return write_all(handle, b, 4);
}

void bmc_invert_bytes(uint8_t* bytes, int64_t count) {
  for (int64_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

void bmp_swap_first_entries(BmcRgb* palette) { std::swap(palette[0], palette[1]); }

int64_t bmp_write_inverted(BmcHandle handle, const uint8_t* bytes, int64_t count) {
  uint8_t block[1024];
  int64_t written = 0;
  while (written < count) {
    const int64_t n = std::min<int64_t>(count - written, sizeof block);
    std::memcpy(block, bytes + written, static_cast<size_t>(n));
    bmc_invert_bytes(block, n);
    // A failed write may answer -1, so only a positive count is added. Any result other than n
    // ends the loop, and the caller sees a total below count.
    const int64_t got = bmc_io_write(handle, block, n);
    if (got > 0) written += got;
    if (got != n) break;
  }
  return written;
}

// ---- Codec entry ---------------------------------------------------------------------------

BmcStatus bmp_describe(BmcFormat* format) {
  format->short_name = "Bitmap";
  format->long_name = "OS/2 1.1, 1.2, 2.0 / Windows 3.0 bitmap";
  format->extensions = "BMP VGA BGA RLE DIB RL4 RL8";
  format->flags = 0xFF;
  return BMC_OK;
}

const char* bmp_error_text(BmcStatus status) {
  switch (status) {
    case BMP_ERR_PLANES:
      return "number of bitmap planes is not 1";
    case BMP_ERR_BIT_COUNT:
      return "bit count not 1, 4, 8 or 24";
    case BMP_ERR_HEADER_SIZE:
      return "cbFix bad";
    case BMP_ERR_COMPRESSION:
      return "compression type not uncompressed, RLE4 or RLE8";
    case BMP_ERR_INDEX:
      return "less bitmaps in file than index requested";
    default:
      // A null answer means that the status is not one of this codec's own.
      return nullptr;
  }
}

BmcStatus bmp_read_header(const char*, BmcHandle handle, BmcInfo* info, const char* options) {
  BmpPrivate p{};
  p.inv = bmc_option_find(options, "inv") != nullptr;
  p.invb = bmc_option_find(options, "invb") != nullptr;

  // A seek by 0 from the current position asks where the handle stands; a failure (-1) counts as
  // position 0.
  int64_t base = std::max<int64_t>(bmc_io_seek(handle, 0, 1), 0);
  uint16_t type;
  if (!bmp_read_word(handle, &type)) return BMC_ERR_READ;
  if (type == kTypeArray) {
    // The array header's remaining 12 bytes; the first member follows it.
    uint8_t skip[12];
    if (bmc_io_read(handle, skip, sizeof skip) != static_cast<int64_t>(sizeof skip))
      return BMC_ERR_READ;
    // The 2 type bytes plus the 12 just skipped: base now stands at the first member's own "BM",
    // from which the colour table's place is reckoned.
    base += 14;
    if (!bmp_read_word(handle, &type)) return BMC_ERR_READ;
  }
  if (type != kTypeBitmap) return BMC_ERR_BAD_MAGIC;
  p.base = static_cast<int32_t>(std::min<int64_t>(base, INT32_MAX));

  // The file size and the two hot-spot words are read just to advance the handle; nothing later
  // uses them.
  uint32_t file_size, pixel_offset, header_size;
  uint16_t hot_x, hot_y;
  if (!bmp_read_dword(handle, &file_size) || !bmp_read_word(handle, &hot_x) ||
      !bmp_read_word(handle, &hot_y) || !bmp_read_dword(handle, &pixel_offset) ||
      !bmp_read_dword(handle, &header_size))
    return BMC_ERR_READ;
  p.pixel_offset = pixel_offset;
  p.header_size = header_size;

  if (header_size == kCoreHeaderSize) {
    uint16_t width, height, planes, bits;
    if (!bmp_read_word(handle, &width) || !bmp_read_word(handle, &height) ||
        !bmp_read_word(handle, &planes) || !bmp_read_word(handle, &bits))
      return BMC_ERR_READ;
    if (width == 0 || height == 0) return BMC_ERR_BAD_SIZE;
    if (planes != 1) return BMP_ERR_PLANES;
    if (!valid_bits(bits)) return BMP_ERR_BIT_COUNT;
    info->width = width;
    info->height = height;
    info->bits_per_pixel = bits;
    p.long_header = 0;
    // The core header has no colour count, so the table is full: 2, 16 or 256 entries. Compression
    // stays 0 from the initialisation of p.
    p.colours_used = bits == 24 ? 0 : 1u << bits;
    store_private(info, p);
    return BMC_OK;
  }

  if (!valid_long_header_size(header_size)) return BMP_ERR_HEADER_SIZE;
  // The fields after the size, as far as the header's size covers them: a field at offset o
  // is there when the size is above o.
  uint8_t h[64] = {};
  // The 4 size bytes were already read, so h is filled from index 4 and its indexes equal offsets
  // in the header. Fields that a short header does not cover stay 0.
  const int64_t rest = header_size - 4;
  if (bmc_io_read(handle, h + 4, rest) != rest) return BMC_ERR_READ;
  const uint32_t width = le32(h + 4);
  const uint32_t height = le32(h + 8);
  const uint16_t planes = le16(h + 12);
  const uint16_t bits = le16(h + 14);
  // Both are read as unsigned, so a negative height, such as -1 stored as 0xFFFFFFFF, is refused
  // here and the casts to int32_t below cannot change a value.
  if (width == 0 || height == 0 || width >= 0x80000000u || height >= 0x80000000u)
    return BMC_ERR_BAD_SIZE;
  if (planes != 1) return BMP_ERR_PLANES;
  if (!valid_bits(bits)) return BMP_ERR_BIT_COUNT;
  p.compression = header_size > 16 ? le32(h + 16) : 0;
  const uint32_t all = 1u << bits;
  uint32_t used = header_size > 32 ? le32(h + 32) : all;
  // A stored count of 0 stands for a full table, so an 8-bit picture gets 256. The cap on the next
  // line keeps a larger stored count from overrunning the palette.
  if (used == 0 && bits != 24) used = all;
  p.colours_used = std::min(used, all);

  info->width = static_cast<int32_t>(width);
  info->height = static_cast<int32_t>(height);
  info->bits_per_pixel = bits;
  p.long_header = 1;
  store_private(info, p);
  return BMC_OK;
}

BmcStatus bmp_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette) {
  const int bits = info->bits_per_pixel;
  if (bits == 24) return BMC_OK;
  if (bits != 1 && bits != 4 && bits != 8) return BMC_ERR_BAD_ARGUMENT;
  const BmpPrivate p = load_private(info);
  uint8_t table[4 * 256];
  if (p.long_header) {
    // Long headers have 4-byte entries in the order blue, green, red and one unused byte; the core
    // form below has 3-byte entries. Palette entries from n upwards are left as the caller had
    // them.
    const int64_t n = std::min<uint32_t>(p.colours_used, 256);
    bmc_io_seek(handle, int64_t{p.base} + kFileHeaderSize + p.header_size, 0);
    if (bmc_io_read(handle, table, 4 * n) != 4 * n) return BMC_ERR_READ;
    for (int64_t i = 0; i < n; ++i)
      palette[i] = BmcRgb{table[4 * i + 2], table[4 * i + 1], table[4 * i]};
  } else {
    const int64_t n = int64_t{1} << bits;
    bmc_io_seek(handle, int64_t{p.base} + kFileHeaderSize + kCoreHeaderSize, 0);
    if (bmc_io_read(handle, table, 3 * n) != 3 * n) return BMC_ERR_READ;
    for (int64_t i = 0; i < n; ++i)
      palette[i] = BmcRgb{table[3 * i + 2], table[3 * i + 1], table[3 * i]};
  }
  if (bits == 1 && !p.inv) bmp_swap_first_entries(palette);
  return BMC_OK;
}

BmcStatus bmp_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data) {
  const int bits = info->bits_per_pixel;
  if (!valid_bits(static_cast<uint32_t>(bits)) || info->width <= 0 || info->height <= 0)
    return BMC_ERR_BAD_ARGUMENT;
  const BmpPrivate p = load_private(info);
  // Rows include their padding, and the caller's buffer must hold row_bytes * height bytes, since
  // both the plain read and the decoders work on that whole size.
  const int64_t row_bytes = bmc_row_bytes(info->width, bits);
  const int64_t height = info->height;
  const int64_t total = row_bytes * height;
  const uint32_t compression = p.long_header ? p.compression : 0;
  if (compression > 2) return BMP_ERR_COMPRESSION;

  bmc_io_seek(handle, p.pixel_offset, 0);
  if (compression == 0) {
    // The file's rows are the buffer's rows: one read. A file that ends early leaves the rest.
    bmc_io_read(handle, data, total);
  } else {
    BmcReadAhead* ra = bmc_readahead_new(handle);
    if (!ra) return BMC_ERR_MEMORY;
    const BmcStatus status = compression == 1 ? decode_rle8(RleInput{ra}, data, row_bytes, height)
                                              : decode_rle4(RleInput{ra}, data, row_bytes, height);
    // Freed before the status is looked at, so a decoding error does not leak the read-ahead.
    bmc_readahead_free(ra);
    if (status != BMC_OK) return status;
  }
  if (p.invb) bmc_invert_bytes(data, total);
  return BMC_OK;
}

BmcStatus bmp_write(const char*, BmcHandle handle, const BmcInfo* info, const BmcRgb* palette,
                    const uint8_t* data, const char* options) {
  const bool os2 = bmc_option_find(options, "1.1") != nullptr;
  const bool win = bmc_option_find(options, "win") || bmc_option_find(options, "2.0");
  // All refusals come before the first write, so a rejected picture leaves the output untouched.
  if (os2 && win) return BMC_ERR_BAD_OPTIONS;
  const int bits = info->bits_per_pixel;
  if (!valid_bits(static_cast<uint32_t>(bits))) return BMC_ERR_NOT_SUPPORTED;
  const int64_t width = info->width;
  const int64_t height = info->height;
  if (width <= 0 || height <= 0) return BMC_ERR_BAD_SIZE;
  if (os2 && (width > 0xFFFF || height > 0xFFFF)) return BMC_ERR_BAD_SIZE;
  const int n = bits == 24 ? 0 : 1 << bits;
  const int64_t row_bytes = bmc_row_bytes(width, bits);
  const int64_t image = row_bytes * height;
  // Offset of the pixels: file header, info header and colour table. With 256 colours that is 14 +
  // 12 + 768 = 794 for OS/2 and 14 + 40 + 1024 = 1078 for Windows.
  const int64_t offset = os2 ? 3 * n + 26 : 4 * n + 54;
  // The file size is a 32-bit field in both forms.
  if (image + offset > 0xFFFFFFFFll) return BMC_ERR_BAD_SIZE;
  if (!data || (n > 0 && !palette)) return BMC_ERR_BAD_ARGUMENT;

  BmcRgb entries[256];
  bool invert = false;
  // A 1-bit picture is written with pure black and white in place of its own colours, which matter
  // just for the brightness comparison below.
  if (bits == 1) {
    const BmcRgb black{0, 0, 0}, white{255, 255, 255};
    const bool inv = bmc_option_find(options, "inv") != nullptr;
    entries[0] = inv ? white : black;
    entries[1] = inv ? black : white;
    invert = bmc_option_find(options, "invb") != nullptr;
    const int32_t b0 = bmc_brightness(palette[0]), b1 = bmc_brightness(palette[1]);
    // Each word toggles the choice made by "invb", so two toggles cancel out: "invb" with "darkfg"
    // leaves the bits alone when entry 0 is the darker one. Equal brightness counts for "lightfg".
    if (bmc_option_find(options, "darkfg") && b0 < b1) invert = !invert;
    if (bmc_option_find(options, "lightfg") && b0 >= b1) invert = !invert;
  } else if (n > 0) {
    std::memcpy(entries, palette, sizeof(BmcRgb) * n);
  }

  // Sized for the larger case, the Windows header with 256 entries of 4 bytes; q ends at the pixel
  // offset computed above, so header and table go out in one write.
  uint8_t header[54 + 4 * 256];
  uint8_t* q = header;
  put16(q, kTypeBitmap);
  put32(q, static_cast<uint32_t>(image + offset));
  put16(q, 0);
  put16(q, 0);
  put32(q, static_cast<uint32_t>(offset));
  if (os2) {
    put32(q, kCoreHeaderSize);
    put16(q, static_cast<uint32_t>(width));
    put16(q, static_cast<uint32_t>(height));
    put16(q, 1);
    put16(q, static_cast<uint32_t>(bits));
  } else {
    put32(q, 40);
    put32(q, static_cast<uint32_t>(width));
    put32(q, static_cast<uint32_t>(height));
    put16(q, 1);
    put16(q, static_cast<uint32_t>(bits));
    put32(q, 0);  // compression
    put32(q, static_cast<uint32_t>(image));
    put32(q, 0);  // resolutions
    put32(q, 0);
    put32(q, 0);  // colours used, important
    put32(q, 0);
  }
  for (int i = 0; i < n; ++i) {
    *q++ = entries[i].blue;
    *q++ = entries[i].green;
    *q++ = entries[i].red;
    if (!os2) *q++ = 0;
  }
  if (!write_all(handle, header, q - header)) return BMC_ERR_WRITE;

  if (invert) {
    // The caller's pixels are const, so inversion works on copies in small blocks; a total below
    // the image size means a write fell short.
    if (bmp_write_inverted(handle, data, image) != image) return BMC_ERR_WRITE;
  } else if (!write_all(handle, data, image)) {
    return BMC_ERR_WRITE;
  }
  return BMC_OK;
}
