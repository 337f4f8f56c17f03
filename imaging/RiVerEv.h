// RiVerEv.h: TJpegGraphic, the JPEG image class: one JPEG image read as 256 greys or true colour
// and written from either, all coding done by libjpeg through the adapter (ZiDIruJpeg.h).
#pragma once

#include <cstdint>

#include "DeRaVori.h"

// The JPEG class's own errors. libjpeg's errors arrive as platform::Exception with the
// library's message template.
class EJpegError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

class TJpegGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TJpegGraphic)

 public:
  TJpegGraphic();

  // Writes an ifGray256 or ifRgb24 picture as one JPEG at the stream's position, with density
  // unit 1 and the picture's XDpi and YDpi; the picture is not changed. Other formats raise
  // EJpegError "JPEG image must be gray scale or true color" and write nothing.
  void WriteToStream(TStream& Stream) override;
  // Reads one JPEG from the stream's position as ifGray256 (one component) or ifRgb24; N is
  // not looked at. A failure before the pixels leaves the picture as it was.
  void SingleLoadFromStream(TStream& Stream, int32_t N) override;

  // Only writing uses these. The library takes a quality below 1 as 1 and above 100 as 100.
  uint8_t Quality = 80;
  // The library's simple progression script instead of one sequential scan.
  bool Progressive = false;
  // Optimal Huffman tables (a second pass) instead of the standard ones.
  bool OptimizeCoding = false;
};

// The picture's dots per inch for a JFIF density: unit 1 as it is; unit 2 (dots per
// centimetre) times 2.54, to the nearest integer with halves to even, and 0 when that exceeds
// 65535; any other unit 0 (NewImage then takes the screen's).
uint16_t JpegDensityToDpi(uint8_t DensityUnit, uint16_t Density);

// The unit's initialisation (registers "JPG" and "JPEG") and finalisation (nothing), run by the
// image library's ordered start-up and shut-down.
void RiVerEvInitialize();
void RiVerEvFinalize();
