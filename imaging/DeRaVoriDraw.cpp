// DeRaVoriDraw.cpp: TDibGraphic's drawing, copying to and from other pictures, the clipboard and
// platform bitmap handles. Only the copy between two images is complete here so far; the rest
// raises until the drawing layer provides it.
#include <cstring>

#include "DeRaVori.h"

using platform::Format;

void TDibGraphic::CopyTo(TPersistent* Dest) {
  if (auto* dib = dynamic_cast<TDibGraphic*>(Dest)) {
    dib->CopyFrom(this);
    return;
  }
  throw EZodozuduError(Format("Cannot assign a %s to a %s", "TDibGraphic",
                              Dest != nullptr ? Dest->ClassName() : "nil"));
}

void TDibGraphic::CopyFrom(TPersistent* Source) {
  if (Source == this) return;  // copying an image into itself keeps it
  auto* src = dynamic_cast<TDibGraphic*>(Source);
  if (Source == nullptr || src != nullptr) {
    ReleaseImage();
    if (src != nullptr && src->GetWidth() > 0 && src->GetHeight() > 0) {
      const int32_t sx = src->XDpi();
      const int32_t sy = src->YDpi();
      NewImage(src->GetWidth(), src->GetHeight(), src->ImageFormat, &src->LogPalette,
               static_cast<uint16_t>(sx), static_cast<uint16_t>(sy));
      // A source resolution of 0 stays 0 rather than becoming the screen's.
      SetXDpi(static_cast<uint16_t>(sx));
      SetYDpi(static_cast<uint16_t>(sy));
      FrameInterval = src->FrameInterval;
      std::memcpy(Bits, src->Bits, static_cast<size_t>(Header.biSizeImage));
    }
    return;
  }
  TGraphic::CopyFrom(Source);
}

void TDibGraphic::DrawOnCanvas(TCanvas&, const TRect&) {
  if (OnAfterDraw) OnAfterDraw(this);
}

void TDibGraphic::ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE) {
  if (Format != platform::CF_BITMAP || Data == nullptr)
    throw platform::EInvalidGraphic(platform::Format("Unknown clipboard format, %d", Format));
  AssignFromBitmapHandle(static_cast<HBITMAP>(Data));
}

void TDibGraphic::WriteToClipboard(uint16_t& Format, HGDIOBJ&, HPALETTE&) {
  Format = platform::CF_BITMAP;
  throw EZodozuduError("CopyBitmap: CreateBitmap failed");
}

void TDibGraphic::AssignFromBitmapHandle(HBITMAP) { throw EZodozuduError("GetDIB failed"); }

void GetDibHeader(HBITMAP, BITMAPINFOHEADER&) { throw platform::EInvalidGraphic("Invalid bitmap"); }

void GetDibBufferSizes(HBITMAP Bitmap, uint32_t& HeaderSize, uint32_t& ImageSize) {
  BITMAPINFOHEADER h{};
  GetDibHeader(Bitmap, h);
  HeaderSize = 40;
  ImageSize = h.biSizeImage;
}

bool ReadDibBits(HBITMAP, BITMAPINFO*, uint8_t*) { return false; }
