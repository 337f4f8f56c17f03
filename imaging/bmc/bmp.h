// bmp.h: the BMP codec (OS/2 and Windows bitmaps), entry 0 of the codec library's format table.
//
// Reads OS/2 1.x core headers and the long headers of Windows 3.0 and OS/2 2.0 (16 to 64 bytes),
// also as the first member of an OS/2 bitmap array, with 1, 4, 8 or 24 bits per pixel,
// uncompressed, RLE8 or RLE4. Writes uncompressed bitmaps with the OS/2 1.1 or the Windows 3.0
// header. The colour table and the pixels are found by absolute seeks: the file must begin at
// offset 0 of the handle.
#pragma once

#include "bmc.h"

enum : BmcStatus {
  BMP_ERR_PLANES = 300,       // "number of bitmap planes is not 1"
  BMP_ERR_BIT_COUNT = 301,    // "bit count not 1, 4, 8 or 24"
  BMP_ERR_HEADER_SIZE = 302,  // "cbFix bad"
  BMP_ERR_COMPRESSION = 303,  // "compression type not uncompressed, RLE4 or RLE8"
  BMP_ERR_INDEX = 304,        // "less bitmaps in file than index requested"
};

BmcStatus bmp_describe(BmcFormat* format);
// Option words: "inv" keeps the two entries of a 1-bit palette in file order (without it they
// are exchanged); "invb" inverts every pixel bit after reading.
BmcStatus bmp_read_header(const char* file_name, BmcHandle handle, BmcInfo* info,
                          const char* options);
BmcStatus bmp_read_colormap(BmcHandle handle, BmcInfo* info, BmcRgb* palette);
BmcStatus bmp_read_data(BmcHandle handle, BmcInfo* info, uint8_t* data);
// Option words: "1.1" (OS/2 1.1 header) or "win" / "2.0" (Windows 3.0 header, the default);
// for 1-bit pictures "inv" (white as entry 0), "invb", "darkfg", "lightfg" (bit inversion).
// Refuses (6) a picture whose size the chosen header cannot hold.
BmcStatus bmp_write(const char* file_name, BmcHandle handle, const BmcInfo* info,
                    const BmcRgb* palette, const uint8_t* data, const char* options);
const char* bmp_error_text(BmcStatus status);

// ---- Helpers (also used by the tests) ------------------------------------------------------

// Little-endian values read byte by byte; false when not every byte came.
bool bmp_read_word(BmcHandle handle, uint16_t* value);
bool bmp_read_dword(BmcHandle handle, uint32_t* value);
bool bmp_write_word(BmcHandle handle, uint16_t value);
bool bmp_write_dword(BmcHandle handle, uint32_t value);
void bmc_invert_bytes(uint8_t* bytes, int64_t count);
void bmp_swap_first_entries(BmcRgb* palette);
// Writes `count` bytes inverted through a 1,024-byte buffer, leaving the caller's bytes as they
// are; answers the count written, stopping at the first short write.
int64_t bmp_write_inverted(BmcHandle handle, const uint8_t* bytes, int64_t count);
