// RuZevOd.h: the TIFF image class TTiffGraphic: TIFF files written and read through libtiff, any
// image (directory) of a multi-image file, with the file's compression and strip height kept.
#pragma once

#include <cstdint>
#include <string>

#include "DeRaVori.h"
#include "ZiDIruTiff.h"

// Every failure of the TIFF writer, reader and adapter.
class ETiffError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Raises ETiffError "ETiffError " + Text ("ETiffError TIFFOpen").
[[noreturn]] void RaiseTiffError(const std::string& Text);

enum TTiffCompression : uint8_t {
  tcNone = 0,
  tcPackbits = 1,
  tcGroup3_1D = 2,
  tcGroup3_2D = 3,
  tcGroup4 = 4,
  tcZLib = 5,
  tcJpeg = 6,
};

// "None", "Packbits", "CCITT Group 3, 1D", ...; empty for a value outside 0 to 6.
std::string TiffCompressionName(TTiffCompression Value);

class TTiffGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TTiffGraphic)

 public:
  // RowsPerStrip 16, Compression tcNone.
  TTiffGraphic();
  ~TTiffGraphic() override;

  // The inherited copy (which sets Compression to the copied format's default through NewImage);
  // a TTiffGraphic source also gives its RowsPerStrip.
  void CopyFrom(TPersistent* Source) override;
  // A new TIFF holding this one image, at the stream's position.
  void WriteToStream(TStream& Stream) override;
  // The number of images (directories) of the TIFF at the stream's position; the position is
  // left where it was.
  int32_t ImageCount(TStream& Stream) override;
  // Image N (from 1) of the TIFF that begins at the stream's position.
  void SingleLoadFromStream(TStream& Stream, int32_t N) override;
  // One more image of the TIFF that the stream holds from its first byte; an empty stream gets
  // a new TIFF.
  void AppendToStream(TStream& Stream) override;
  // The inherited NewImage, then Compression := tcGroup4 for black and white, else tcPackbits.
  void NewImage(int32_t Width, int32_t Height, TImageFormat Format, const LOGPALETTE* Palette,
                uint16_t XDpi, uint16_t YDpi) override;

  TTiffCompression Compression() const { return FCompression; }
  // EZodozuduError "%s compression not supported with %s images" when the picture's format does
  // not take Value; Compression then keeps its value.
  void SetCompression(TTiffCompression Value);

  // The writer behind WriteToStream and AppendToStream (Mode tomWrite or tomAppend).
  void SaveTiff(TStream& Stream, TTiffOpenMode Mode, int32_t Rows);
  // The reader behind SingleLoadFromStream: Stream holds the TIFF from its first byte.
  void LoadTiffPage(TStream& Stream, int32_t N);
  // Fills Palette from the current directory's ColorMap; false when it is not a palette image.
  static bool ReadTiffColorMap(TIFF* Handle, LOGPALETTE& Palette);

  // The strip height, in rows, that the writer asks libtiff for; 0 or less leaves it to libtiff.
  // Reading a TIFF sets it from the file (16 when the file gives none).
  int32_t RowsPerStrip = 16;

 private:
  void WriteTiffColorMap(TIFF* Handle);
  void ReadTiffScanlines(TIFF* Handle, int64_t ScanlineBytes);
  void ReadTiffRgba(TIFF* Handle);
  void ReadTiffStrips(TIFF* Handle, int64_t ScanlineBytes, int64_t BytesPerPixel,
                      bool OneBitIndexes);
  void ReadRgbStripsInPlace(TIFF* Handle, uint32_t Band, int64_t StripBytes);

  TTiffCompression FCompression = tcNone;
};

// Registers "TIF" and "TIFF" ("TIFF file"); the finalisation does nothing.
void RuZevOdInitialize();
void RuZevOdFinalize();
