// targa.cpp: the Truevision Targa codec.
#include "targa.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The 18 header bytes, field by field (little-endian, no padding). They stay in the
// descriptor's private bytes exactly as read; this is only a view of them.
struct TgaHeader {
  uint8_t id_length;
  uint8_t colormap_type;
  uint8_t image_type;
  uint16_t first_entry;
  uint16_t map_length;
  uint8_t entry_size;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  uint8_t descriptor;
};

constexpr uint8_t kTopLeft = 0x20;  // descriptor bit 5: the first row in the file is the top

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

TgaHeader parse_header(const BmcInfo* info) {
  const uint8_t* p = info->priv;
  TgaHeader h;
  h.id_length = p[0];
  h.colormap_type = p[1];
  h.image_type = p[2];
  h.first_entry = le16(p + 3);
  h.map_length = le16(p + 5);
  h.entry_size = p[7];
  // x and y origin (offsets 8 and 10) play no part.
  h.width = le16(p + 12);
  h.height = le16(p + 14);
  h.depth = p[16];
  h.descriptor = p[17];
  return h;
}

// The header checks, in their order: the status for this type and depth.
BmcStatus check_type(const TgaHeader& h) {
  switch (h.image_type) {
    case 1:
    case 9:
      if (h.depth != 8) return TARGA_ERR_DEPTH;
      if (h.entry_size != 24) return TARGA_ERR_MAP_ENTRY_SIZE;
      return BMC_OK;
    case 2:
    case 10:
      if (h.depth != 16 && h.depth != 24 && h.depth != 32) return TARGA_ERR_DEPTH;
      return BMC_OK;
    case 3:
    case 11:
      if (h.depth != 8) return TARGA_ERR_DEPTH;
      return BMC_OK;
    default:
      return TARGA_ERR_IMAGE_TYPE;
  }
}

bool is_run_length(const TgaHeader& h) { return (h.image_type & 8) != 0; }

// ---- Run-length decoding -----------------------------------------------------------------------

// Where the decoder stores: the pixel bytes of each row, starting row and direction. Packets
// run on across row ends: at the end of a row's pixel bytes the next row in the direction
// begins, whatever packet is under way.
struct RowLayout {
  uint8_t* data;
  int64_t stride;
  int64_t offset;  // where a row's pixel bytes start (16-bit words sit behind `width` bytes)
  int64_t span;    // pixel bytes per row as stored
  int first_row;
  int step;        // +1 bottom-up, -1 top-down
  int rows;
};

// Stores k copies of one pixel of S bytes. Runs are the bulk of a screenshot, so whole pixels
// are stored from registers, four 3-byte pixels per 12-byte step.
template <int S>
inline void fill_pixels(uint8_t* d, const uint8_t* px, int64_t k) {
  if constexpr (S == 1) {
    std::memset(d, px[0], static_cast<size_t>(k));
  } else if constexpr (S == 2) {
    uint16_t v;
    std::memcpy(&v, px, 2);
    for (int64_t i = 0; i < k; ++i, d += 2) std::memcpy(d, &v, 2);
  } else {
    const uint8_t b = px[0], g = px[1], r = px[2];
    if (k >= 16) {
      // Long runs (backgrounds): 16 pixels per 48-byte step, three 16-byte stores.
      uint8_t pattern[48];
      for (int j = 0; j < 48; j += 3) pattern[j] = b, pattern[j + 1] = g, pattern[j + 2] = r;
      for (; k >= 16; k -= 16, d += 48) std::memcpy(d, pattern, 48);
    }
    if (k >= 4) {
      // Bytes b g r b g r b g | r b g r, in memory order.
      uint8_t pattern[12] = {b, g, r, b, g, r, b, g, r, b, g, r};
      uint64_t lo;
      uint32_t hi;
      std::memcpy(&lo, pattern, 8);
      std::memcpy(&hi, pattern + 8, 4);
      for (; k >= 4; k -= 4, d += 12) {
        std::memcpy(d, &lo, 8);
        std::memcpy(d + 8, &hi, 4);
      }
    }
    for (; k > 0; --k, d += 3) {
      d[0] = b;
      d[1] = g;
      d[2] = r;
    }
  }
}

// B: bytes per pixel in the file; S: bytes stored per pixel (the fourth byte of 32 is dropped).
// Every byte comes through the read-ahead. The loop keeps its positions (in the read-ahead and
// in the picture) in local variables: the picture is written byte-wise, and byte stores may
// alias any object in memory, which would make the compiler reload such fields after each one.
template <int B>
BmcStatus decode_run_length(BmcReadAhead* ra, const RowLayout& layout) {
  constexpr int S = B == 4 ? 3 : B;
  const uint8_t* in = ra->data + ra->index;
  const uint8_t* in_end = ra->data + std::max(ra->count, 0);
  // The read-ahead's own byte function, once the local view of its buffer is used up.
  auto next_byte = [&]() -> int {
    if (in < in_end) return *in++;
    ra->index = std::max(ra->count, 0);
    const int c = bmc_readahead_byte(ra);
    in = ra->data + ra->index;
    in_end = ra->data + std::max(ra->count, 0);
    return c;
  };
  // One pixel; a byte past the end of the data is stored as 255.
  auto read_pixel = [&](uint8_t* px) {
    if (in_end - in >= B) {
      std::memcpy(px, in, B);
      in += B;
    } else {
      for (int k = 0; k < B; ++k) px[k] = static_cast<uint8_t>(next_byte());
    }
  };

  uint8_t* const data = layout.data;
  const int64_t stride = layout.stride;
  const int64_t offset = layout.offset;
  const int64_t span = layout.span;
  const int step = layout.step;
  int row = layout.first_row;
  int rows_left = layout.rows;
  uint8_t* dst = data + row * stride + offset;
  uint8_t* row_end = dst + span;
  // Called at a row end; false once the last row is complete.
  auto next_row = [&]() {
    if (--rows_left == 0) return false;
    row += step;
    dst = data + row * stride + offset;
    row_end = dst + span;
    return true;
  };

  for (;;) {
    const int c = next_byte();
    if (c < 0) return BMC_ERR_READ;  // a packet header is still needed
    int64_t n = (c & 0x7F) + 1;
    if (c & 0x80) {
      uint8_t px[4];
      read_pixel(px);
      if constexpr (S == 3) {
        // A short run (most of a screenshot's) as 16-byte stores of its pattern, 15 bytes (five
        // pixels) apart: the up to 15 bytes stored past the run lie in this row, and the packets
        // that the read-ahead holds after it (32 bytes of them store at least 24) store over them.
        if (n <= 15 && row_end - dst >= 3 * n + 16 && in_end - in >= 32) {
          uint8_t pattern[16];
          for (int j = 0; j < 15; j += 3)
            pattern[j] = px[0], pattern[j + 1] = px[1], pattern[j + 2] = px[2];
          pattern[15] = px[0];
          for (int64_t off = 0; off < 3 * n; off += 15) std::memcpy(dst + off, pattern, 16);
          dst += 3 * n;
          continue;
        }
      }
      while (n > 0) {
        const int64_t k = std::min<int64_t>(n, (row_end - dst) / S);
        fill_pixels<S>(dst, px, k);
        dst += k * S;
        n -= k;
        if (dst == row_end && !next_row()) return BMC_OK;  // the rest falls past the picture
      }
    } else {
      while (n > 0) {
        const int64_t k = std::min<int64_t>(n, (row_end - dst) / S);
        if (in_end - in >= k * B) {
          // Whole pixels straight out of the read-ahead.
          if constexpr (B == S) {
            // A short packet (most of a screenshot's) as one fixed 48-byte copy: the bytes it
            // stores past the packet lie in this row, and the packets that the read-ahead holds
            // after it (64 bytes of them store at least 48) store over them.
            if (k * S <= 48 && row_end - dst >= 48 && in_end - in >= k * S + 64)
              std::memcpy(dst, in, 48);
            else
              std::memcpy(dst, in, static_cast<size_t>(k * S));
          } else {
            const uint8_t* s = in;
            uint8_t* d = dst;
            for (int64_t i = 0; i < k; ++i, d += S, s += B) std::memcpy(d, s, S);
          }
          in += k * B;
        } else {
          uint8_t px[4];
          uint8_t* d = dst;
          for (int64_t i = 0; i < k; ++i, d += S) {
            read_pixel(px);
            std::memcpy(d, px, S);
          }
        }
        dst += k * S;
        n -= k;
        if (dst == row_end && !next_row()) return BMC_OK;
      }
    }
  }
}

// Bytes of whole rows an uncompressed decode takes with one read: through a buffer, and straight
// into the picture.
constexpr int64_t kRowBlockBytes = 65536;
constexpr int64_t kDirectBlockBytes = 1 << 20;

// ---- Writing helpers ---------------------------------------------------------------------------

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

// ---- Row converters ----------------------------------------------------------------------------

void targa_rgb555_unpack(uint8_t* dst, const uint8_t* src, int64_t count) {
  // Each word is read before its triple is written; with dst at or before src, the triple of
  // pixel i never reaches a word that is still to be read.
  for (int64_t i = 0; i < count; ++i) {
    const unsigned v = src[2 * i] | (src[2 * i + 1] << 8);
    dst[3 * i] = static_cast<uint8_t>((v & 0x1F) << 3);
    dst[3 * i + 1] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
    dst[3 * i + 2] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
  }
}

void targa_rgb555_pack(uint8_t* dst, const uint8_t* src, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t blue = src[3 * i], green = src[3 * i + 1], red = src[3 * i + 2];
    put16(dst + 2 * i, ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
  }
}

void targa_rgbx_to_rgb(uint8_t* dst, const uint8_t* src, int64_t count) {
  for (int64_t i = 0; i < count; ++i) std::memcpy(dst + 3 * i, src + 4 * i, 3);
}

void targa_rgb_to_rgbx(uint8_t* dst, const uint8_t* src, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(dst + 4 * i, src + 3 * i, 3);
    dst[4 * i + 3] = 0;
  }
}

// ---- Codec entry -------------------------------------------------------------------------------

BmcStatus targa_describe(BmcFormat* format) {
  format->short_name = "Targa";
  format->long_name = "Truevision Targa/Vista bitmap";
  format->extensions = "TGA VST AFI";
  format->flags = BMC_READS_8 | BMC_READS_24 | BMC_WRITES_8 | BMC_WRITES_24;
  return BMC_OK;
}

const char* targa_error_text(BmcStatus status) {
  switch (status) {
    case TARGA_ERR_DEPTH:
      return "bits per pixel not 8, 16, 24 or 32";
    case TARGA_ERR_IMAGE_TYPE:
      return "unsupported compression type for bits per pixel";
    case TARGA_ERR_MAP_ENTRY_SIZE:
      return "color map entry size not 24 bits per pixel";
    default:
      return nullptr;
  }
}

BmcStatus targa_read_header(const char*, BmcHandle handle, BmcInfo* info, const char*) {
  // A short header is not a read failure: the bytes that did not arrive keep the descriptor's
  // zeros, so an empty stream is refused as image type 0.
  bmc_io_read(handle, info->priv, kTargaHeaderSize);
  const TgaHeader h = parse_header(info);
  if (BmcStatus status = check_type(h)) return status;
  if (h.width == 0 || h.height == 0) return BMC_ERR_BAD_SIZE;
  info->width = h.width;
  info->height = h.height;
  info->bits_per_pixel = h.depth == 8 ? 8 : 24;
  return BMC_OK;
}

BmcStatus targa_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette) {
  const TgaHeader h = parse_header(info);
  switch (h.image_type) {
    case 1:
    case 9: {
      bmc_io_seek(handle, kTargaHeaderSize + h.id_length, 0);
      std::memset(palette, 0, sizeof(BmcRgb) * kBmcPaletteEntries);
      // Read in blocks; every entry must be there, though only indexes 0 to 255 are kept.
      uint8_t block[3 * 256];
      int64_t index = h.first_entry;
      for (int64_t left = h.map_length; left > 0;) {
        const int64_t n = std::min<int64_t>(left, 256);
        if (bmc_io_read(handle, block, 3 * n) != 3 * n) return BMC_ERR_READ;
        for (int64_t i = 0; i < n; ++i, ++index) {
          if (index >= kBmcPaletteEntries) continue;
          palette[index].red = block[3 * i + 2];
          palette[index].green = block[3 * i + 1];
          palette[index].blue = block[3 * i];
        }
        left -= n;
      }
      return BMC_OK;
    }
    case 3:
    case 11:
      for (int i = 0; i < kBmcPaletteEntries; ++i) {
        const uint8_t v = static_cast<uint8_t>(i);
        palette[i] = BmcRgb{v, v, v};
      }
      return BMC_OK;
    default:
      return BMC_OK;
  }
}

BmcStatus targa_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data) {
  const TgaHeader h = parse_header(info);
  if (check_type(h) != BMC_OK || h.width == 0 || h.height == 0) return BMC_OK;
  // The caller sized the buffer from the descriptor; a descriptor that no longer matches its
  // header could make us write past it.
  const int out_bits = h.depth == 8 ? 8 : 24;
  if (info->width != h.width || info->height != h.height || info->bits_per_pixel != out_bits)
    return BMC_ERR_BAD_ARGUMENT;

  int64_t start = kTargaHeaderSize + h.id_length;
  if (h.colormap_type != 0) {
    const int64_t entry_bits = h.entry_size == 15 ? 16 : h.entry_size;
    start += entry_bits * h.map_length / 8;
  }
  bmc_io_seek(handle, start, 0);

  const int width = h.width;
  const int height = h.height;
  const int file_bytes = h.depth / 8;
  const int64_t stride = bmc_row_bytes(width, out_bits);
  const bool top_down = (h.descriptor & kTopLeft) != 0;
  const int first_row = top_down ? height - 1 : 0;
  const int step = top_down ? -1 : 1;

  if (!is_run_length(h)) {
    const int64_t row_in_file = static_cast<int64_t>(width) * file_bytes;
    // Rows that lie in the file as they lie in memory (bottom-up, no conversion, no padding) come
    // in one read; the others through a block of whole rows, one read per block.
    if (!top_down && (file_bytes == 1 || file_bytes == 3) && row_in_file == stride) {
      const int64_t total = row_in_file * height;
      return bmc_io_read(handle, data, total) == total ? BMC_OK : BMC_ERR_READ;
    }
    const int64_t block_rows = std::max<int64_t>(1, kRowBlockBytes / row_in_file);
    std::unique_ptr<uint8_t[]> block(
        new (std::nothrow) uint8_t[static_cast<size_t>(block_rows * row_in_file)]);
    if (!block) return BMC_ERR_MEMORY;
    int row = first_row;
    int64_t left = height;
    // Top-down rows without conversion or padding: each block of rows the file still holds whole
    // is read straight into its place (the same rows in memory, in the opposite order) and turned
    // over there while it is in the cache. What the file may not hold goes the general way below,
    // so that a short file leaves exactly what a row-by-row read would.
    if (top_down && (file_bytes == 1 || file_bytes == 3) && row_in_file == stride) {
      const int64_t here = bmc_io_seek(handle, 0, 1);
      const int64_t end = here < 0 ? -1 : bmc_io_seek(handle, 0, 2);
      if (here >= 0 && bmc_io_seek(handle, here, 0) == here && end >= here) {
        int64_t available = end - here;
        uint8_t* const swap = block.get();  // one row of the block's room
        const int64_t direct_rows = std::max<int64_t>(1, kDirectBlockBytes / row_in_file);
        while (left > 0 && std::min(left, direct_rows) * row_in_file <= available) {
          const int64_t rows = std::min(left, direct_rows);
          const int64_t want = rows * row_in_file;
          uint8_t* const region = data + (row - rows + 1) * stride;
          if (bmc_io_read(handle, region, want) != want) return BMC_ERR_READ;
          for (int64_t i = 0, j = rows - 1; i < j; ++i, --j) {
            std::memcpy(swap, region + i * stride, static_cast<size_t>(row_in_file));
            std::memcpy(region + i * stride, region + j * stride, static_cast<size_t>(row_in_file));
            std::memcpy(region + j * stride, swap, static_cast<size_t>(row_in_file));
          }
          available -= want;
          left -= rows;
          row -= static_cast<int>(rows);
        }
      }
    }
    while (left > 0) {
      const int64_t rows = std::min(left, block_rows);
      const int64_t want = rows * row_in_file;
      const int64_t got = std::max<int64_t>(bmc_io_read(handle, block.get(), want), 0);
      const uint8_t* src = block.get();
      for (int64_t i = 0; i < rows; ++i, row += step, src += row_in_file) {
        uint8_t* dst = data + row * stride;
        const int64_t here = std::min(row_in_file, got - i * row_in_file);
        if (here < row_in_file) {
          // A short file: the bytes that came stay where a row's own read would have put them.
          if (here > 0 && file_bytes != 4)
            std::memcpy(file_bytes == 2 ? dst + width : dst, src, static_cast<size_t>(here));
          return BMC_ERR_READ;
        }
        if (file_bytes == 2) targa_rgb555_unpack(dst, src, width);
        else if (file_bytes == 4) targa_rgbx_to_rgb(dst, src, width);
        else std::memcpy(dst, src, static_cast<size_t>(row_in_file));
      }
      left -= rows;
    }
    return BMC_OK;
  }

  BmcReadAhead* ra = bmc_readahead_new(handle);
  if (!ra) return BMC_ERR_MEMORY;
  const RowLayout layout = {data,     stride, file_bytes == 2 ? width : 0,
                           static_cast<int64_t>(width) * (file_bytes == 4 ? 3 : file_bytes),
                           first_row, step,   height};
  BmcStatus status;
  switch (file_bytes) {
    case 1:
      status = decode_run_length<1>(ra, layout);
      break;
    case 2:
      status = decode_run_length<2>(ra, layout);
      break;
    case 3:
      status = decode_run_length<3>(ra, layout);
      break;
    default:
      status = decode_run_length<4>(ra, layout);
      break;
  }
  bmc_readahead_free(ra);
  if (status == BMC_OK && file_bytes == 2) {
    for (int row = 0; row < height; ++row) {
      uint8_t* dst = data + row * stride;
      targa_rgb555_unpack(dst, dst + width, width);
    }
  }
  return status;
}

BmcStatus targa_write(const char*, BmcHandle handle, const BmcInfo* info, const BmcRgb* palette,
                      const uint8_t* data, const char* options) {
  const bool want16 = bmc_option_find(options, "16") != nullptr;
  const bool want24 = bmc_option_find(options, "24") != nullptr;
  const bool want32 = bmc_option_find(options, "32") != nullptr;
  const bool yup = bmc_option_find(options, "yup") != nullptr;
  const bool ydown = bmc_option_find(options, "ydown") != nullptr;
  const int asked = int(want16) + int(want24) + int(want32);

  const int bits = info->bits_per_pixel;
  int depth;
  if (bits == 24) {
    if (asked > 1) return BMC_ERR_BAD_OPTIONS;
    depth = want16 ? 16 : want32 ? 32 : 24;
  } else {
    if (asked > 0) return BMC_ERR_BAD_OPTIONS;
    depth = 8;
  }
  if (yup && ydown) return BMC_ERR_BAD_OPTIONS;
  // Only 8- and 24-bit pictures have a Targa form here.
  if (bits != 8 && bits != 24) return BMC_ERR_NOT_SUPPORTED;
  // The header holds each side in 16 bits.
  const int width = info->width;
  const int height = info->height;
  if (width < 0 || width > 0xFFFF || height < 0 || height > 0xFFFF) return BMC_ERR_BAD_SIZE;
  if ((!data && width > 0 && height > 0) || (depth == 8 && !palette)) return BMC_ERR_BAD_ARGUMENT;

  uint8_t header[kTargaHeaderSize] = {};
  header[1] = depth == 8 ? 1 : 0;
  header[2] = depth == 8 ? 1 : 2;
  put16(header + 5, depth == 8 ? 256 : 0);
  header[7] = depth == 8 ? 24 : 0;
  put16(header + 12, static_cast<uint32_t>(width));
  put16(header + 14, static_cast<uint32_t>(height));
  header[16] = static_cast<uint8_t>(depth);
  header[17] = ydown ? kTopLeft : 0;
  const BmcWriteBehindPtr writer(bmc_writebehind_new(handle));
  if (!writer) return BMC_ERR_MEMORY;
  BmcWriteBehind* const wb = writer.get();
  if (!bmc_writebehind_put(wb, header, kTargaHeaderSize)) return BMC_ERR_WRITE;

  if (depth == 8) {
    uint8_t map[3 * kBmcPaletteEntries];
    for (int i = 0; i < kBmcPaletteEntries; ++i) {
      map[3 * i] = palette[i].blue;
      map[3 * i + 1] = palette[i].green;
      map[3 * i + 2] = palette[i].red;
    }
    if (!bmc_writebehind_put(wb, map, sizeof map)) return BMC_ERR_WRITE;
  }
  if (width == 0 || height == 0) return bmc_writebehind_flush(wb) ? BMC_OK : BMC_ERR_WRITE;

  const int file_bytes = depth / 8;
  const int64_t row_out = static_cast<int64_t>(width) * file_bytes;
  std::unique_ptr<uint8_t[]> scratch;
  if (depth == 16 || depth == 32) {
    scratch.reset(new (std::nothrow) uint8_t[static_cast<size_t>(row_out)]);
    if (!scratch) return BMC_ERR_MEMORY;
  }
  const int64_t stride = bmc_row_bytes(width, bits);
  for (int r = 0; r < height; ++r) {
    const int row = ydown ? height - 1 - r : r;
    const uint8_t* src = data + row * stride;
    const uint8_t* out = src;
    if (depth == 16) {
      targa_rgb555_pack(scratch.get(), src, width);
      out = scratch.get();
    } else if (depth == 32) {
      targa_rgb_to_rgbx(scratch.get(), src, width);
      out = scratch.get();
    }
    if (!bmc_writebehind_put(wb, out, row_out)) return BMC_ERR_WRITE;
  }
  return bmc_writebehind_flush(wb) ? BMC_OK : BMC_ERR_WRITE;
}
