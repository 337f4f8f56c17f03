// VeDezIv.h: TBitmapGraphic, the picture class for Windows bitmap files: read through the BMP
// codec, or through the platform's bitmap class for what the codec refuses; written by a
// writer of its own straight from the picture's header, colour table and rows.
#pragma once

#include "DeRaVori.h"

class TBitmapGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TBitmapGraphic)

 public:
  TBitmapGraphic();
  // Replaces the picture by the bitmap that starts at the stream's position (N plays no part).
  // The codec reads it with "inv" (a 1-bit palette stays in file order); whatever the codec
  // refuses (16 and 32 bits, bit-field masks, newer headers, top-down rows, damage) goes to the
  // platform's bitmap class, whose exception reaches the caller when it cannot read it either.
  // Either way the resolution is taken from the pels per metre at offsets 38 and 42.
  void SingleLoadFromStream(TStream& Stream, int32_t N) override;
  // Writes the file header, the 40-byte Header as stored, the colour table (none for true
  // colour) and the rows, at the stream's position; the stream is left after the rows. A
  // stream that cannot take every byte raises its write error.
  void WriteToStream(TStream& Stream) override;

 private:
  // The fallback: the platform's bitmap class reads the stream from offset 0, and the result
  // is copied into this picture.
  void LoadBmpWithFramework(TStream& Stream);
};

// TBitmapGraphic registers no extension itself: the viewer registers "BMP" at its start-up.
