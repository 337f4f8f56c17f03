// Bitmap.h: the class library's bitmap TBitmap: a DIB section or a device-dependent bitmap (a Qt
// image in the screen's format), with a canvas that draws into it.
#pragma once

#include <QImage>
#include <memory>

#include "Canvas.h"
#include "Gdi.h"
#include "Graphics.h"

namespace platform {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TBitmapHandleType { bmDIB, bmDDB };

class TBitmap : public TGraphic {
  ZQ_GRAPHIC_CLASS(TBitmap)

 public:
  TBitmap();
  ~TBitmap() override;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // From another bitmap (a copy of its pixels and kind); other sources as the base class does.
  void CopyFrom(TPersistent* Source) override;
  // Draws the bitmap stretched into Rect (nearest pixel).
  void DrawOnCanvas(TCanvas& Canvas, const TRect& Rect) override;
  bool GetEmpty() const override { return handle_ == nullptr; }
  int32_t GetHeight() const override { return height_; }
  int32_t GetWidth() const override { return width_; }
  // A new size keeps the pixels of the top-left part that both sizes share; new pixels are
  // black. A width or height of 0 leaves the bitmap empty.
  void SetHeight(int32_t Value) override;
  void SetWidth(int32_t Value) override;
  // A Windows bitmap file (BITMAPFILEHEADER, header, colour table, rows).
  void ReadFromStream(TStream& Stream) override;
  void WriteToStream(TStream& Stream) override;
  // CF_BITMAP only (a copy of Data is kept); otherwise EInvalidGraphic
  // "Unsupported clipboard format".
  void ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) override;
  // CF_BITMAP and a new device-dependent copy of the bitmap, owned by whoever takes it.
  void WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE& Palette) override;
  void LoadFromClipboardFormat(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) {
    ReadFromClipboard(Format, Data, Palette);
  }
  void SaveToClipboardFormat(uint16_t& Format, HGDIOBJ& Data, HPALETTE& Palette) {
    WriteToClipboard(Format, Data, Palette);
  }

  // pfDevice (a device-dependent bitmap), pf1bit, pf24bit and pf32bit (DIB sections; pf1bit
  // black and white). Changing it converts the pixels. Others raise EInvalidGraphic
  // "Unsupported pixel format".
  TPixelFormat PixelFormat() const { return pixelFormat_; }
  void SetPixelFormat(TPixelFormat Value);
  // bmDDB converts a DIB section into a device-dependent bitmap (monochrome for pf1bit, the
  // screen's format otherwise); bmDIB into a 24-bit DIB section (1 bit for a monochrome one).
  TBitmapHandleType HandleType() const { return handleType_; }
  void SetHandleType(TBitmapHandleType Value);
  // The bitmap handle, owned by the bitmap; nullptr when empty.
  HBITMAP Handle() const { return handle_; }
  // Draws into the bitmap.
  TCanvas& Canvas() { return canvas_; }
  // The pixels as a Qt image (top-down).
  QImage ToImage() const { return BitmapImage(handle_); }

 private:
  HBITMAP MakeBitmap(TPixelFormat Format, int32_t Width, int32_t Height) const;
  void Replace(HBITMAP Bitmap, TPixelFormat Format);
  // Takes a device bitmap made from Image as the bitmap; Error when none can be made.
  void AdoptImage(const QImage& Image, const char* Error);
  void Resize(int32_t Width, int32_t Height);

  HBITMAP handle_ = nullptr;
  HDC dc_ = nullptr;  // a memory context holding handle_, the canvas's context
  TCanvas canvas_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TPixelFormat pixelFormat_ = pfDevice;
  TBitmapHandleType handleType_ = bmDDB;
};

}  // namespace platform
