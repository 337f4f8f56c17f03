// ZeVerIr.h: TPngGraphic, the PNG image class (writing and reading through libpng), and the
// callbacks that connect libpng to the image stream, to EPNGError and to the warning box.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>

#include "DeRaVori.h"

// Every failure of the PNG class, libpng's own errors included (with libpng's message).
class EPNGError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

class TPngGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TPngGraphic)

 public:
  TPngGraphic();

  // Writes the whole picture as one PNG datastream at the stream's position; the picture and
  // the settings are not changed.
  void WriteToStream(TStream& Stream) override;
  // Reads one PNG at the stream's position; Index is not looked at (a PNG holds one image).
  void SingleLoadFromStream(TStream& Stream, int32_t Index) override;

  // Written as gAMA; reading replaces it with the file's value (or 0.5 when it has none).
  double Gamma = 0.5;
  // 0x00RRGGBB. Written as bKGD when WriteBackground is set; the composition colour when
  // reading a file without bKGD, or with UseOwnBackground.
  uint32_t BackgroundColor = 0;
  // 0x00RRGGBB, written as tRNS when WriteTransparency is set.
  uint32_t TransparentColor = 0;
  // Reading: compose against BackgroundColor even when the file has a bKGD chunk.
  bool UseOwnBackground = false;
  // 0, 1 or 2: zlib level 1, 5 or 9; any other value leaves libpng's default level.
  uint8_t CompressionLevel = 1;
  // Writing: Adam7 interlacing.
  bool Interlaced = true;
  bool WriteBackground = false;
  bool WriteTransparency = false;
};

// The PNG colour type a format is written as: 0 for the grey formats, 3 for the palette
// formats, 2 for true colour; EZodozuduError "Internal error: Invalid image format" otherwise.
int PngColorTypeOf(TImageFormat Format);
// Clears the 256 entries of Table, then copies the first entries of Palette (at most 256).
void LogPaletteToPngPalette(png_color (&Table)[256], const LOGPALETTE& Palette);
// Clears Record, sets its version and count and copies the first Count entries of Palette
// with flags 0; a palette of more than 256 entries is cut to 256, which is all Record holds.
void PngPaletteToLogPalette(png_const_colorp Palette, LOGPALETTE& Record, int Count);
// The 2-bit sample X of a packed row, the leftmost pixel in a byte's two highest bits.
inline uint8_t Get2BitSample(const uint8_t* Row, int32_t X) {
  return static_cast<uint8_t>((Row[X / 4] >> (6 - 2 * (X % 4))) & 3);
}

// The two row readers: straight into the picture's rows, and the 2-bit rows widened into the
// 4-bit formats (grey values times 5, palette indexes unchanged). Passes is not needed there.
void ReadPngRows(png_structp Png, TDibGraphic& Image, int32_t Height, int Passes);
void ReadPng2Bit(png_structp Png, png_infop Info, TDibGraphic& Image, int32_t Width, int32_t Height,
                 int Passes, bool IsGrey);
// Count separate buffers of RowBytes bytes and the array that points to them.
png_bytepp AllocPngRows(size_t RowBytes, int32_t Count);
void FreePngRows(size_t RowBytes, int32_t Count, png_bytepp Rows) noexcept;

// libpng's callbacks. The I/O pointer of both structures is the TStream being read or written.
extern "C" {
void PngErrorHandler(png_structp Png, png_const_charp Message);
void PngWarningHandler(png_structp Png, png_const_charp Message);
void PngReadData(png_structp Png, png_bytep Data, size_t Length);
void PngWriteData(png_structp Png, png_bytep Data, size_t Length);
void PngFlushData(png_structp Png);
}
[[noreturn]] void RaisePngError(const std::string& Message);

// The unit's initialisation (registers "PNG") and finalisation (nothing), run by the image
// library's ordered start-up and shut-down.
void ZeVerIrInitialize();
void ZeVerIrFinalize();
