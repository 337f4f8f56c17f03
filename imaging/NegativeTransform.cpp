// NegativeTransform.cpp: the image library's negative transform (see NegativeTransform.h).
#include "NegativeTransform.h"

#include <cstddef>
#include <cstdint>
#include <memory>

void TNegativeTransform::Apply(TDibGraphic& Image) const {
  if (Image.IsEmptyImage()) return;
  if (Image.ImageFormat == ifColor16 || Image.ImageFormat == ifColor256) {
    // A colour index has no opposite index: the colours themselves are inverted.
    LOGPALETTE& palette = Image.LogPalette;
    for (uint32_t i = 0; i < palette.palNumEntries && i < 256; ++i) {
      PALETTEENTRY& e = palette.palPalEntry[i];
      e.peRed = static_cast<uint8_t>(~e.peRed);
      e.peGreen = static_cast<uint8_t>(~e.peGreen);
      e.peBlue = static_cast<uint8_t>(~e.peBlue);
      Image.ColorTable[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    // The cached palette handle and the nearest-colour answers belong to the old colours.
    if (Image.PaletteCache != nullptr) {
      platform::DeleteObject(Image.PaletteCache);
      Image.PaletteCache = nullptr;
    }
    Image.Converter = std::make_unique<TRgbToPaletteConverter>(&Image.LogPalette);
    return;
  }
  // The block is Height rows of RowBytes bytes, bottom row first; the whole of it is inverted.
  const size_t bytes = static_cast<size_t>(Image.Height()) * static_cast<size_t>(Image.RowBytes);
  uint8_t* p = Image.Bits;
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}
