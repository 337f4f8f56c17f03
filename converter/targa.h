// Truevision TGA: the writer of true-colour files (16, 24 or 32 bits, run-length encoded or not,
// top-left origin) and two readers.
#pragma once
#include <cstdint>

#include "qsh_bitmap.h"

namespace qsh2tga {

constexpr uint32_t kTargaBufferSize = 16384;

// On success, and also when a write fails after the header was begun, the file is closed; only a
// refusal of the arguments (an unsupported depth, no bitmap or no file) leaves it open.
success targaWrite(const Bitmap* bitmap, KeloFile* file, bool compress, bool colourMap, int depth);
uint8_t* targaPutPixel(uint8_t* destination, Color color, int depth);

// Reads a true-colour TGA (15, 16, 24 or 32 bits, type 2 or 10) into a new Bitmap of the given
// format through bitmapSetPixel.
success targaLoad(Bitmap** out, KeloFile* file, int format);
// Reads a 15- or 16-bit TGA into a new format-4 Bitmap, copying the words with bit 15 inverted.
success targaLoad16(Bitmap** out, KeloFile* file);

}  // namespace qsh2tga
