// ZiDezEz.h: TMetaFileGraphic, the picture class for Windows metafiles: an enhanced or placeable
// Windows metafile is read by playing it onto a white true-colour picture of its size, and a
// picture is written by recording it into an enhanced metafile.
#pragma once

#include "DeRaVori.h"

class TMetaFileGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TMetaFileGraphic)

 public:
  TMetaFileGraphic();
  // Writes the picture as an enhanced metafile at the stream's position, whatever the name of
  // the file the stream belongs to: the header, the picture's own bitmap in one record, the end.
  void WriteToStream(TStream& Stream) override;
  // Replaces the picture by the metafile at the stream's position (N plays no part): a white
  // ifRgb24 picture of the metafile's size in display pixels, at the display's resolution, with
  // the metafile played over it. A stream that holds no metafile raises EInvalidGraphic
  // "Metafile is not valid" and the picture keeps what it held.
  void SingleLoadFromStream(TStream& Stream, int32_t N) override;
};

// TMetaFileGraphic registers no extension itself: the viewer registers "WMF" and "EMF" at its
// start-up.
