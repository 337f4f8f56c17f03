// pcx.cpp: the PCX codec.
#include "pcx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace {

// What the header reader keeps in the descriptor's private bytes, byte-packed in this order:
// version, bits per plane, planes (8-bit each), bytes per line (32-bit), "trunc" (8-bit).
struct PcxPrivate {
  uint8_t version;
  uint8_t bits_per_plane;
  uint8_t planes;
  int32_t bytes_per_line;
  uint8_t trunc;
};

void store_private(BmcInfo* info, const PcxPrivate& p) {
  uint8_t* q = info->priv;
  q[0] = p.version;
  q[1] = p.bits_per_plane;
  q[2] = p.planes;
  std::memcpy(q + 3, &p.bytes_per_line, 4);
  q[7] = p.trunc;
}

PcxPrivate load_private(const BmcInfo* info) {
  const uint8_t* q = info->priv;
  PcxPrivate p;
  p.version = q[0];
  p.bits_per_plane = q[1];
  p.planes = q[2];
  std::memcpy(&p.bytes_per_line, q + 3, 4);
  p.trunc = q[7];
  return p;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// The picture's bits per pixel for a layout, or 0 for a combination the codec does not read.
int layout_bits(int bits_per_plane, int planes) {
  if (planes == 1 && (bits_per_plane == 1 || bits_per_plane == 4 || bits_per_plane == 8))
    return bits_per_plane;
  if (bits_per_plane == 1 && planes == 4) return 4;
  if (bits_per_plane == 8 && planes == 3) return 24;
  return 0;
}

// For every plane byte: 0xFF in output byte j / 2 of the 32-bit word where bit 7 - j is set,
// separately for even j (the left pixel, high nibble) and odd j (the right pixel, low nibble).
struct SpreadTables {
  uint32_t high[256];
  uint32_t low[256];
  constexpr SpreadTables() : high(), low() {
    for (int p = 0; p < 256; ++p) {
      for (int j = 0; j < 8; ++j) {
        if (!(p & (0x80 >> j))) continue;
        const uint32_t byte = 0xFFu << (8 * (j / 2));
        if (j % 2 == 0)
          high[p] |= byte;
        else
          low[p] |= byte;
      }
    }
  }
};
constexpr SpreadTables kSpread;

}  // namespace

// ---- Line routines -------------------------------------------------------------------------

namespace {

// Bytes that the decoder may store past the end of a line when its caller leaves that much room:
// a run is then stored as one fixed 64-byte fill, whatever its length.
constexpr int32_t kLineSlack = 64;

template <bool kSlack>
void decode_line(BmcReadAhead* ra, uint8_t* out, int32_t length, int32_t* carried_count,
                 uint8_t* carried_byte) {
  int32_t pos = 0;
  if (*carried_count > 0) {
    const int32_t n = std::min(*carried_count, length);
    std::memset(out, *carried_byte, static_cast<size_t>(n));
    pos = n;
    *carried_count -= n;
  }
  if (pos >= length) return;

  // The read-ahead's position in locals: the output is written byte-wise, and byte stores may
  // alias the read-ahead's fields, which would make the compiler reload them after each one.
  const uint8_t* in = ra->data + std::clamp(ra->index, 0, std::max(ra->count, 0));
  const uint8_t* end = ra->data + std::max(ra->count, 0);
  bool exhausted = false;
  auto next = [&]() -> int {
    if (in < end) return *in++;
    ra->index = std::max(ra->count, 0);
    const int c = bmc_readahead_byte(ra);
    in = ra->data + ra->index;
    end = ra->data + std::max(ra->count, 0);
    if (c < 0) {
      exhausted = true;
      return 0xFF;
    }
    return c;
  };
  auto run = [&](uint8_t v, int32_t n) {
    const int32_t wanted = length - pos;
    if (n > wanted) {
      *carried_count = n - wanted;
      *carried_byte = v;
      n = wanted;
    }
    if constexpr (kSlack) {
      // Most runs of a screenshot's detail are short: one 16-byte store covers them.
      std::memset(out + pos, v, 16);
      if (n > 16) std::memset(out + pos + 16, v, kLineSlack - 16);
    } else
      std::memset(out + pos, v, static_cast<size_t>(n));
    pos += n;
  };

  while (pos < length) {
    if constexpr (kSlack && std::endian::native == std::endian::little) {
      // Eight input bytes at a time while they are literals (no byte with both top bits set);
      // the literals before the first run marker are stored with one 8-byte store.
      if (end - in >= 8 && length - pos >= 8) {
        uint64_t word;
        std::memcpy(&word, in, 8);
        const uint64_t markers = word & (word << 1) & 0x8080808080808080ull;
        const int literals = markers ? std::countr_zero(markers) / 8 : 8;
        std::memcpy(out + pos, &word, 8);
        in += literals;
        pos += literals;
        if (literals == 8) continue;
      }
    }
    if (end - in >= 2) {
      // Both bytes of a run are in the buffer: no end checks.
      const uint8_t b = *in++;
      if (b < 0xC0) {
        out[pos++] = b;
      } else {
        run(*in++, b & 0x3F);
      }
      continue;
    }
    const int b = next();
    if (exhausted) {
      // Every byte past the end is 0xFF: runs of 63 bytes 0xFF, the last one carried on.
      const int32_t wanted = length - pos;
      std::memset(out + pos, 0xFF, static_cast<size_t>(wanted));
      *carried_count = (63 - wanted % 63) % 63;
      *carried_byte = 0xFF;
      pos = length;
      break;
    }
    if (b >= 0xC0)
      run(static_cast<uint8_t>(next()), b & 0x3F);
    else
      out[pos++] = static_cast<uint8_t>(b);
  }
  ra->index = static_cast<int32_t>(in - ra->data);
}

}  // namespace

void pcx_decode_line(BmcReadAhead* ra, uint8_t* out, int32_t length, int32_t* carried_count,
                     uint8_t* carried_byte) {
  decode_line<false>(ra, out, length, carried_count, carried_byte);
}

void pcx_spread_plane_bits(uint8_t plane_byte, uint8_t nibble_mask, uint8_t* out) {
  const uint32_t high = (nibble_mask & 0xF0u) * 0x01010101u;
  const uint32_t low = (nibble_mask & 0x0Fu) * 0x01010101u;
  const uint32_t bits = (kSpread.high[plane_byte] & high) | (kSpread.low[plane_byte] & low);
  // Byte i of the word is output byte i, whatever the machine's byte order.
  for (int i = 0; i < 4; ++i) out[i] |= static_cast<uint8_t>(bits >> (8 * i));
}

int32_t pcx_run_length(const uint8_t* bytes, int32_t count) {
  const int32_t limit = std::min<int32_t>(count, 63);
  const uint8_t v = bytes[0];
  int32_t n = 1;
  // Eight bytes at a time: the first that differs ends the run.
  const uint64_t pattern = v * 0x0101010101010101ull;
  while (n + 8 <= limit) {
    uint64_t word;
    std::memcpy(&word, bytes + n, 8);
    const uint64_t diff = word ^ pattern;
    if (diff) {
      if constexpr (std::endian::native == std::endian::little)
        return n + std::countr_zero(diff) / 8;
      else
        return n + std::countl_zero(diff) / 8;
    }
    n += 8;
  }
  while (n < limit && bytes[n] == v) ++n;
  return n;
}

void pcx_encode_line(const uint8_t* bytes, int32_t count, uint8_t* out, int32_t* encoded_length) {
  int32_t i = 0;
  int32_t o = 0;
  while (i < count) {
    const uint8_t v = bytes[i];
    if (i + 1 < count && bytes[i + 1] == v) {
      const int32_t n = pcx_run_length(bytes + i, count - i);
      out[o++] = static_cast<uint8_t>(0xC0 | n);
      out[o++] = v;
      i += n;
    } else if (v >= 0xC0) {
      out[o++] = 0xC1;
      out[o++] = v;
      ++i;
    } else {
      out[o++] = v;
      ++i;
    }
  }
  *encoded_length = o;
}

int32_t bmc_brightness(const BmcRgb& entry) {
  return entry.red * 30 + entry.green * 60 + entry.blue * 10;
}

// ---- Codec entry ---------------------------------------------------------------------------

BmcStatus pcx_describe(BmcFormat* format) {
  format->short_name = "PCX";
  format->long_name = "ZSoft PC Paintbrush Image format";
  format->extensions = "PCX PCC";
  format->flags = 0xFF;
  return BMC_OK;
}

const char* pcx_error_text(BmcStatus status) {
  switch (status) {
    case PCX_ERR_VERSION:
      return "version number not 4 or 5";
    case PCX_ERR_ENCODING:
      return "encoding mode not 1";
    case PCX_ERR_LAYOUT:
      return "unsupported bpp/plane / plane combination";
    case PCX_ERR_TRAILER:
      return "corrupt file trailer";
    default:
      return nullptr;
  }
}

BmcStatus pcx_read_header(const char*, BmcHandle handle, BmcInfo* info, const char* options) {
  const bool trunc = bmc_option_find(options, "trunc") != nullptr;
  uint8_t h[70];
  bmc_io_seek(handle, 0, 0);
  if (bmc_io_read(handle, h, sizeof h) != static_cast<int64_t>(sizeof h)) return BMC_ERR_READ;
  if (h[0] != 10) return BMC_ERR_BAD_MAGIC;
  // Version 4 (PC Paintbrush for Windows) has the same layout as 5; only later ones are refused.
  if (h[1] > 5) return PCX_ERR_VERSION;
  if (h[2] != 1) return PCX_ERR_ENCODING;
  const int bits = layout_bits(h[3], h[65]);
  if (bits == 0) return PCX_ERR_LAYOUT;
  const int32_t width = int32_t{le16(h + 8)} - int32_t{le16(h + 4)} + 1;
  const int32_t height = int32_t{le16(h + 10)} - int32_t{le16(h + 6)} + 1;
  if (width <= 0 || height <= 0) return BMC_ERR_BAD_SIZE;
  info->width = width;
  info->height = height;
  info->bits_per_pixel = bits;
  store_private(info, PcxPrivate{h[1], h[3], h[65], int32_t{le16(h + 66)}, uint8_t(trunc)});
  return BMC_OK;
}

BmcStatus pcx_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette) {
  switch (info->bits_per_pixel) {
    case 1:
      palette[0] = BmcRgb{0, 0, 0};
      palette[1] = BmcRgb{255, 255, 255};
      return BMC_OK;
    case 4: {
      uint8_t map[48];
      bmc_io_seek(handle, 16, 0);
      if (bmc_io_read(handle, map, sizeof map) != static_cast<int64_t>(sizeof map))
        return BMC_ERR_READ;
      for (int i = 0; i < 16; ++i) palette[i] = BmcRgb{map[3 * i], map[3 * i + 1], map[3 * i + 2]};
      return BMC_OK;
    }
    case 8: {
      uint8_t trailer[kPcxTrailerSize];
      if (bmc_io_seek(handle, -kPcxTrailerSize, 2) < 0) return PCX_ERR_TRAILER;
      if (bmc_io_read(handle, trailer, sizeof trailer) != kPcxTrailerSize || trailer[0] != 12)
        return PCX_ERR_TRAILER;
      for (int i = 0; i < 256; ++i)
        palette[i] = BmcRgb{trailer[1 + 3 * i], trailer[2 + 3 * i], trailer[3 + 3 * i]};
      return BMC_OK;
    }
    default:
      return BMC_OK;
  }
}

BmcStatus pcx_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data) {
  const PcxPrivate p = load_private(info);
  const int bits = layout_bits(p.bits_per_plane, p.planes);
  // The caller sized the buffer from the descriptor; one that no longer matches the header's
  // layout could make us write past it.
  if (bits == 0 || bits != info->bits_per_pixel || info->width <= 0 || info->height <= 0)
    return BMC_ERR_BAD_ARGUMENT;
  const int64_t width = info->width;
  const int64_t height = info->height;
  const int64_t row_bytes = bmc_row_bytes(width, bits);
  const int32_t line = p.bytes_per_line;
  const int planes = p.planes;

  BmcReadAhead* ra = bmc_readahead_new(handle);
  if (!ra) return BMC_ERR_MEMORY;
  bmc_io_seek(handle, kPcxHeaderSize, 0);
  if (line <= 0) {
    bmc_readahead_free(ra);
    return BMC_ERR_MEMORY;
  }

  // One section per plane, long enough for what the layout takes from it and for the
  // decoder's slack; plane bytes that the file does not supply (past the decoded line) are 0.
  int64_t needed = line;
  if (bits == 24) needed = width;
  if (bits == 4 && planes == 4) needed = (width + 7) / 8;
  const int64_t section = std::max<int64_t>(line, needed) + kLineSlack;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[section * planes]());
  if (!buffer) {
    bmc_readahead_free(ra);
    return BMC_ERR_MEMORY;
  }
  uint8_t* const lines = buffer.get();
  if (planes == 4) std::memset(data, 0, static_cast<size_t>(row_bytes * height));

  int32_t carried = 0;
  uint8_t carried_byte = 0;
  const int64_t direct = std::min<int64_t>(line, row_bytes);
  for (int64_t r = 0; r < height; ++r) {
    uint8_t* row = data + (height - 1 - r) * row_bytes;
    for (int k = 0; k < planes; ++k) {
      uint8_t* plane = lines + k * section;
      decode_line<true>(ra, plane, line, &carried, &carried_byte);
      if (p.trunc) carried = 0;
      // The slack may have spilled past the line into bytes the layout reads.
      if (needed > line) std::memset(plane + line, 0, static_cast<size_t>(needed - line));
    }
    if (planes == 1) {
      std::memcpy(row, lines, static_cast<size_t>(direct));
    } else if (planes == 3) {
      const uint8_t* red = lines;
      const uint8_t* green = lines + section;
      const uint8_t* blue = lines + 2 * section;
      int64_t x = 0;
      // Four pixels as three 32-bit words: b0 g0 r0 b1 | g1 r1 b2 g2 | r2 b3 g3 r3.
      for (; x + 4 <= width; x += 4) {
        const uint32_t w0 = blue[x] | (green[x] << 8) | (red[x] << 16) | (uint32_t{blue[x + 1]} << 24);
        const uint32_t w1 = green[x + 1] | (red[x + 1] << 8) | (blue[x + 2] << 16) |
                            (uint32_t{green[x + 2]} << 24);
        const uint32_t w2 = red[x + 2] | (blue[x + 3] << 8) | (green[x + 3] << 16) |
                            (uint32_t{red[x + 3]} << 24);
        uint8_t* d = row + 3 * x;
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(d, &w0, 4);
          std::memcpy(d + 4, &w1, 4);
          std::memcpy(d + 8, &w2, 4);
        } else {
          for (int i = 0; i < 4; ++i) {
            d[i] = static_cast<uint8_t>(w0 >> (8 * i));
            d[4 + i] = static_cast<uint8_t>(w1 >> (8 * i));
            d[8 + i] = static_cast<uint8_t>(w2 >> (8 * i));
          }
        }
      }
      for (; x < width; ++x) {
        row[3 * x] = blue[x];
        row[3 * x + 1] = green[x];
        row[3 * x + 2] = red[x];
      }
    } else {
      const int64_t whole = width / 8;
      const int rest = static_cast<int>(width % 8);
      for (int k = 0; k < 4; ++k) {
        const uint8_t* plane = lines + k * section;
        const uint8_t mask = static_cast<uint8_t>(0x11 << k);
        for (int64_t i = 0; i < whole; ++i) pcx_spread_plane_bits(plane[i], mask, row + 4 * i);
        if (rest)
          pcx_spread_plane_bits(static_cast<uint8_t>(plane[whole] & (0xFF << (8 - rest))), mask,
                                row + 4 * whole);
      }
    }
  }
  bmc_readahead_free(ra);
  return BMC_OK;
}

BmcStatus pcx_write(const char*, BmcHandle handle, const BmcInfo* info, const BmcRgb* palette,
                    const uint8_t* data, const char*) {
  const int bits = info->bits_per_pixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return BMC_ERR_NOT_SUPPORTED;
  const int64_t width = info->width;
  const int64_t height = info->height;
  // xmax, ymax and bytes per line are 16-bit fields.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return BMC_ERR_BAD_SIZE;
  const int bits_per_plane = bits == 24 ? 8 : bits;
  const int planes = bits == 24 ? 3 : 1;
  int64_t line = (width * bits_per_plane + 7) / 8;
  line += line & 1;
  if (line > 0xFFFF) return BMC_ERR_BAD_SIZE;
  if (!data || (bits != 24 && !palette)) return BMC_ERR_BAD_ARGUMENT;

  uint8_t header[kPcxHeaderSize] = {};
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = static_cast<uint8_t>(bits_per_plane);
  put16(header + 8, static_cast<uint32_t>(width - 1));
  put16(header + 10, static_cast<uint32_t>(height - 1));
  if (bits == 4) {
    for (int i = 0; i < 16; ++i) {
      header[16 + 3 * i] = palette[i].red;
      header[17 + 3 * i] = palette[i].green;
      header[18 + 3 * i] = palette[i].blue;
    }
  }
  header[65] = static_cast<uint8_t>(planes);
  put16(header + 66, static_cast<uint32_t>(line));
  put16(header + 68, 1);
  const BmcWriteBehindPtr out(bmc_writebehind_new(handle));
  if (!out) return BMC_ERR_MEMORY;
  if (!bmc_writebehind_put(out.get(), header, sizeof header)) return BMC_ERR_WRITE;

  // The encoded plane line, then the plane lines as written (three for 24 bits, one for the
  // inverted 1-bit row).
  const int64_t scratch_size = 2 * line + (bits == 24 ? 3 * line : bits == 1 ? line : 0);
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[scratch_size]());
  if (!scratch) return BMC_ERR_MEMORY;
  uint8_t* const encoded = scratch.get();
  uint8_t* const plane = encoded + 2 * line;
  const int32_t n = static_cast<int32_t>(line);
  // Bit 1 always stands for the brighter of the two colours.
  const bool invert = bits == 1 && bmc_brightness(palette[0]) > bmc_brightness(palette[1]);

  const int64_t row_bytes = bmc_row_bytes(width, bits);
  int32_t length = 0;
  for (int64_t r = height - 1; r >= 0; --r) {
    const uint8_t* row = data + r * row_bytes;
    if (bits == 24) {
      uint8_t* const red = plane;
      uint8_t* const green = plane + line;
      uint8_t* const blue = plane + 2 * line;
      for (int64_t x = 0; x < width; ++x) {
        blue[x] = row[3 * x];
        green[x] = row[3 * x + 1];
        red[x] = row[3 * x + 2];
      }
      for (const uint8_t* p : {red, green, blue}) {
        pcx_encode_line(p, n, encoded, &length);
        if (!bmc_writebehind_put(out.get(), encoded, length)) return BMC_ERR_WRITE;
      }
      continue;
    }
    const uint8_t* source = row;
    if (invert) {
      for (int32_t i = 0; i < n; ++i) plane[i] = static_cast<uint8_t>(row[i] ^ 0xFF);
      source = plane;
    }
    pcx_encode_line(source, n, encoded, &length);
    if (!bmc_writebehind_put(out.get(), encoded, length)) return BMC_ERR_WRITE;
  }

  if (bits == 8) {
    uint8_t trailer[kPcxTrailerSize];
    trailer[0] = 12;
    for (int i = 0; i < 256; ++i) {
      trailer[1 + 3 * i] = palette[i].red;
      trailer[2 + 3 * i] = palette[i].green;
      trailer[3 + 3 * i] = palette[i].blue;
    }
    if (!bmc_writebehind_put(out.get(), trailer, sizeof trailer)) return BMC_ERR_WRITE;
  }
  if (!bmc_writebehind_flush(out.get())) return BMC_ERR_WRITE;
  return BMC_OK;
}
