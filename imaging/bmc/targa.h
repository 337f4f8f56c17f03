// targa.h: the Truevision Targa codec, entry 2 of the codec library's format table.
//
// Reads colour-mapped (types 1, 9), true-colour (2, 10) and grey (3, 11) images, uncompressed
// or run-length encoded, of 8, 16, 24 or 32 bits per pixel, and delivers 8 bits per pixel (an
// index) or 24 (blue, green, red) in the library's bottom-up rows. Writes uncompressed files.
// The palette and pixel readers seek from the start of the stream: the file must begin at 0.
#pragma once

#include "bmc.h"

enum : BmcStatus {
  TARGA_ERR_DEPTH = 400,           // "bits per pixel not 8, 16, 24 or 32"
  TARGA_ERR_IMAGE_TYPE = 401,      // "unsupported compression type for bits per pixel"
  TARGA_ERR_MAP_ENTRY_SIZE = 402,  // "color map entry size not 24 bits per pixel"
};

constexpr int kTargaHeaderSize = 18;

BmcStatus targa_describe(BmcFormat* format);
// Reads the 18 header bytes at the handle's position into info->priv; file name and options
// are not used.
BmcStatus targa_read_header(const char* file_name, BmcHandle handle, BmcInfo* info,
                            const char* options);
BmcStatus targa_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette);
BmcStatus targa_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data);
// Option words: "16", "24", "32" (file depth of a 24-bit picture), "yup", "ydown" (row order).
BmcStatus targa_write(const char* file_name, BmcHandle handle, const BmcInfo* info,
                      const BmcRgb* palette, const uint8_t* data, const char* options);
const char* targa_error_text(BmcStatus status);

// Row converters: destination, source, pixel count.
// 16-bit little-endian words (x rrrrr ggggg bbbbb) to blue, green, red bytes, low three bits 0.
// The destination may start at or before the source (the reader expands rows in place).
void targa_rgb555_unpack(uint8_t* dst, const uint8_t* src, int64_t count);
void targa_rgb555_pack(uint8_t* dst, const uint8_t* src, int64_t count);
void targa_rgbx_to_rgb(uint8_t* dst, const uint8_t* src, int64_t count);
void targa_rgb_to_rgbx(uint8_t* dst, const uint8_t* src, int64_t count);
