// DeRaVoriDraw.h: what views need to draw a TDibGraphic fast, and the icon image class.
#pragma once

#include <QImage>

#include "DeRaVori.h"

// The picture as a top-down RGB32 Qt image, converted from the stored rows once and kept with
// the pixel block until the pixels or the palette change; a null image for an empty picture.
// Cheap to call on every paint.
QImage PictureImage(TDibGraphic& Image);

// Code that writes into Bits after the picture has been drawn says so here, so that the next
// draw converts again. (NewImage, CopyFrom and everything drawn through Canvas need no call.)
void PixelsChanged(TDibGraphic& Image);

// The image library's icon class: writes the picture as an icon file of one image in the
// picture's own pixel format (with an opaque mask). It reads nothing of its own.
class TIconGraphic : public TDibGraphic {
  ZQ_GRAPHIC_CLASS(TIconGraphic)

 public:
  TIconGraphic() = default;
  void WriteToStream(TStream& Stream) override;
};
