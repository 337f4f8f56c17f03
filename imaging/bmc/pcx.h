// pcx.h: the PCX codec (ZSoft PC Paintbrush images), entry 1 of the codec library's format table.
//
// Reads run-length encoded PCX files in five layouts (bits per plane x planes: 1x1, 4x1, 1x4,
// 8x1, 8x3) into 1, 4, 8 or 24 bits per pixel in the library's bottom-up rows, and writes such
// rows as version-5 files (1x1, 4x1, 8x1 with the 769-byte palette trailer, or 8x3). The palette
// and pixel readers address the file by absolute offsets: the file must begin at offset 0.
#pragma once

#include "bmc.h"

enum : BmcStatus {
  PCX_ERR_VERSION = 700,   // "version number not 4 or 5"
  PCX_ERR_ENCODING = 701,  // "encoding mode not 1"
  PCX_ERR_LAYOUT = 702,    // "unsupported bpp/plane / plane combination"
  PCX_ERR_TRAILER = 703,   // "corrupt file trailer"
};

constexpr int kPcxHeaderSize = 128;
constexpr int kPcxTrailerSize = 769;  // the marker 12, then 256 x (red, green, blue)

BmcStatus pcx_describe(BmcFormat* format);
// Option word "trunc": a run never carries over from one plane line into the next.
BmcStatus pcx_read_header(const char* file_name, BmcHandle handle, BmcInfo* info,
                          const char* options);
BmcStatus pcx_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette);
BmcStatus pcx_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data);
// Takes no options. Refuses (6) a picture whose sides or bytes per line the header's 16-bit
// fields cannot hold.
BmcStatus pcx_write(const char* file_name, BmcHandle handle, const BmcInfo* info,
                    const BmcRgb* palette, const uint8_t* data, const char* options);
const char* pcx_error_text(BmcStatus status);

// ---- Line routines (also used by the tests) ------------------------------------------------

// Decodes exactly `length` bytes of one plane line. A run longer than what is still wanted
// leaves its remainder in *carried_count / *carried_byte for the next call. Past the end of the
// input every byte counts as 0xFF (a run of 63 bytes 0xFF), so the rest fills with 0xFF.
void pcx_decode_line(BmcReadAhead* ra, uint8_t* out, int32_t length, int32_t* carried_count,
                     uint8_t* carried_byte);
// ORs one plane's bit of 8 pixels into 4 bytes of 4-bit pixels: for a set bit 7 - j the high
// half of `nibble_mask` goes into out[j / 2] for even j, the low half for odd j.
void pcx_spread_plane_bits(uint8_t plane_byte, uint8_t nibble_mask, uint8_t* out);
// The number of equal bytes at the start of `bytes` (count >= 1), at most 63.
int32_t pcx_run_length(const uint8_t* bytes, int32_t count);
// Run-length encodes one plane line into `out` (room for 2 x count bytes).
void pcx_encode_line(const uint8_t* bytes, int32_t count, uint8_t* out, int32_t* encoded_length);
// Red x 30 + green x 60 + blue x 10: which of two palette entries is the brighter.
int32_t bmc_brightness(const BmcRgb& entry);
