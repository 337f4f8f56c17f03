// VeZizOd.h: TTgaGraphic, the picture class for Truevision TGA files (extensions TGA, VST, AFI),
// read and written through the codec adapter and the Targa codec.
#pragma once

#include "DeRaVori.h"

class ETgaError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

class TTgaGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TTgaGraphic)

 public:
  TTgaGraphic();
  // Replaces the picture by the TGA image that starts at the stream's position. A TGA holds one
  // image, which is always loaded (ImageToLoad and LoadAllImages play no part).
  void ReadFromStream(TStream& Stream) override;
  // Writes the picture uncompressed, bottom row first: true colour as 24 bits, 8-bit pictures
  // with a 256-entry colour map. ETgaError "TARGA image must be true color or 8 bit with
  // palette" for 1- and 4-bit pictures, before anything is written.
  void WriteToStream(TStream& Stream) override;
};

// Registers "TGA", "VST" and "AFI" with TTgaGraphic (InitializeImagingUnits runs it).
void VeZizOdInitialize();
void VeZizOdFinalize();
