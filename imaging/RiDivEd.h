// RiDivEd.h: TPcxGraphic, the picture class for ZSoft PC Paintbrush files (extensions PCX, PCC),
// read and written through the codec adapter and the PCX codec, with the resolution carried in
// the two resolution words of the PCX header.
#pragma once

#include "DeRaVori.h"

class TPcxGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TPcxGraphic)

 public:
  TPcxGraphic();
  // Replaces the picture by the PCX image that starts at the stream's position (a PCX stream
  // holds one image; N plays no part). The resolution is the header's dots per inch, 0 included.
  // Where the stream stands afterwards is not defined (the codec reads ahead in blocks).
  void SingleLoadFromStream(TStream& Stream, int32_t N) override;
  // Writes the picture as PCX at the stream's position, then its dots per inch into the header.
  // The stream is left just after the resolution words, 16 bytes into what was written.
  void WriteToStream(TStream& Stream) override;
};

// Registers "PCX" and "PCC" with TPcxGraphic (InitializeImagingUnits runs it).
void RiDivEdInitialize();
void RiDivEdFinalize();
