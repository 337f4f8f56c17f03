// Icon.h: the class library's icon TIcon: a picture read from and written to a Windows icon
// file (the first, largest image of it), drawn with its transparency.
#pragma once

#include <QImage>

#include "Canvas.h"
#include "Graphics.h"

namespace platform {

class TIcon : public TGraphic {
  ZQ_GRAPHIC_CLASS(TIcon)

 public:
  TIcon() = default;

  void CopyFrom(TPersistent* Source) override;
  // Draws the icon stretched into Rect over what the canvas holds (transparent pixels leave it).
  void DrawOnCanvas(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return image_.isNull(); }
  int32_t GetHeight() const override { return image_.height(); }
  int32_t GetWidth() const override { return image_.width(); }
  // EInvalidGraphic "Cannot change the size of an icon".
  void SetHeight(int32_t Value) override;
  void SetWidth(int32_t Value) override;
  // An icon file: the entry of the largest area (then the deepest) is read; its image may be a
  // DIB (1, 4, 8, 24 or 32 bits, with its AND mask) or a PNG. EInvalidGraphic "Invalid icon"
  // for anything else.
  void ReadFromStream(TStream& Stream) override;
  // An icon file of one 32-bit image with its alpha and an AND mask.
  void WriteToStream(TStream& Stream) override;
  // EInvalidGraphic "Clipboard does not support Icons".
  void ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) override;
  void WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE& Palette) override;

  void LoadFromStream(TStream& Stream) { ReadFromStream(Stream); }
  void SaveToStream(TStream& Stream) { WriteToStream(Stream); }
  // The icon's pixels (ARGB32, not premultiplied); null when empty.
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace platform
