// NegativeTransform.h: the image library's negative transform: turns a picture into its
// negative in place.
#pragma once

#include "DeRaVori.h"

class TNegativeTransform {
 public:
  // Black and white, the grey formats and true colour: every byte of every row (all RowBytes
  // bytes) inverted bit by bit, the palette unchanged. 16 and 256 colours: every palette colour
  // inverted, the pixels unchanged. An empty picture stays as it is.
  void Apply(TDibGraphic& Image) const;
};
