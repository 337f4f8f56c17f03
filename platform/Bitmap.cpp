// Bitmap.cpp: TBitmap over the drawing layer's bitmaps.
#include "Bitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace platform {

ZQ_GRAPHIC_CLASS_IMPL(TBitmap, TGraphic)

namespace {

// A result of 0 also means "not supported": SetPixelFormat rejects a format other than pfDevice on
// it, and MakeBitmap handles pfDevice before asking for a bit count.
uint32_t BitsOf(TPixelFormat f) {
  switch (f) {
    case pf1bit: return 1;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

}  // namespace

// The context lives as long as the object. Changing the bitmap only selects another handle into
// it, so the canvas keeps the same context throughout.
TBitmap::TBitmap() {
  dc_ = CreateCompatibleDC(nullptr);
  canvas_.SetHandle(dc_);
}

TBitmap::~TBitmap() {
  // The bitmap is deselected before it is deleted, so that the context never refers to a deleted
  // object.
  SelectObject(dc_, nullptr);
  DeleteObject(handle_);
  DeleteDC(dc_);
}

HBITMAP TBitmap::MakeBitmap(TPixelFormat Format, int32_t Width, int32_t Height) const {
  if (Width < 1 || Height < 1) return nullptr;
  if (Format == pfDevice) return CreateCompatibleBitmap(nullptr, Width, Height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = Width;
  info.bmiHeader.biHeight = Height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<uint16_t>(BitsOf(Format));
  // The zeroed structure already makes colour 0 black, so only colour 1 has to be set, to white.
  if (Format == pf1bit) {
    info.bmiHeader.biClrUsed = 2;
    info.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
  }
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr);
}

// Takes Bitmap over, with the old pixels copied into its top-left corner.
// A device-dependent bitmap of its own with Image's pixels: black and white stays 1 bit, every
// other image becomes the screen's 32-bit format.
static HBITMAP DeviceBitmapOf(const QImage& Image) {
  return CreateBitmapFromImage(Image.depth() == 1 ? Image.copy()
                                                  : Image.convertToFormat(QImage::Format_RGB32));
}

// The new bitmap is made before anything is touched, so a failure leaves the old picture whole.
// Changed runs last, when handle, size and format agree again.
void TBitmap::AdoptImage(const QImage& Image, const char* Error) {
  HBITMAP b = DeviceBitmapOf(Image);
  if (b == nullptr) throw EInvalidGraphic(Error);
  SelectObject(dc_, b);
  DeleteObject(handle_);
  handle_ = b;
  width_ = Image.width();
  height_ = Image.height();
  pixelFormat_ = Image.depth() == 1 ? pf1bit : pfDevice;
  handleType_ = bmDDB;
  Changed(this);
}

// Expects width_ and height_ to hold the old size still, since they bound the copy; Resize updates
// them afterwards. Going from 100x50 to 60x80, the blit offers 100x50 pixels and the target keeps
// 60x50 of them. The blit also converts between pixel formats, which SetPixelFormat and
// SetHandleType rely on. A null Bitmap just empties the object.
void TBitmap::Replace(HBITMAP Bitmap, TPixelFormat Format) {
  if (Bitmap != nullptr && handle_ != nullptr) {
    HDC src = CreateCompatibleDC(nullptr);
    HDC dst = CreateCompatibleDC(nullptr);
    SelectObject(src, handle_);
    SelectObject(dst, Bitmap);
    BitBlt(dst, 0, 0, width_, height_, src, 0, 0, SRCCOPY);
    DeleteDC(src);
    DeleteDC(dst);
  }
  SelectObject(dc_, Bitmap);
  DeleteObject(handle_);
  handle_ = Bitmap;
  pixelFormat_ = Format;
  handleType_ = Format == pfDevice ? bmDDB : bmDIB;
  // The bitmap itself has the last word: a monochrome device bitmap arrives with Format pf1bit,
  // which the line above would record as a DIB section.
  if (handle_ != nullptr && !handle_->dibSection && handle_->image.depth() == 1) {
    pixelFormat_ = pf1bit;
    handleType_ = bmDDB;
  }
}

// One side may be set before the other. On a new bitmap SetWidth(10) gives 10x0, which records the
// width and makes no handle; SetHeight(20) then asks for 10x20 and creates the pixels. Allocation
// comes before Replace, so running out of memory changes nothing.
void TBitmap::Resize(int32_t Width, int32_t Height) {
  if (Width < 0 || Height < 0) throw EInvalidGraphic("Invalid bitmap size");
  if (Width == width_ && Height == height_) return;
  HBITMAP b = nullptr;
  if (Width > 0 && Height > 0) {
    // MakeBitmap would answer pf1bit with a DIB section, so a monochrome device bitmap has to be
    // created directly.
    if (handleType_ == bmDDB && pixelFormat_ == pf1bit)
      b = CreateBitmap(Width, Height, 1, 1, nullptr);
    else
      b = MakeBitmap(handleType_ == bmDDB ? pfDevice : pixelFormat_, Width, Height);
    if (b == nullptr) throw EOutOfMemory();
  }
  Replace(b, pixelFormat_ == pf1bit ? pf1bit : (handleType_ == bmDDB ? pfDevice : pixelFormat_));
  width_ = Width;
  height_ = Height;
}

void TBitmap::SetWidth(int32_t Value) { Resize(Value, height_); }
void TBitmap::SetHeight(int32_t Value) { Resize(width_, Value); }

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value != pfDevice && BitsOf(Value) == 0) throw EInvalidGraphic("Unsupported pixel format");
  if (Value == pixelFormat_ && (Value != pfDevice || handleType_ == bmDDB)) return;
  // With no pixels to convert, the choice is only recorded; Resize uses it when it first makes a
  // bitmap.
  if (handle_ == nullptr) {
    pixelFormat_ = Value;
    handleType_ = Value == pfDevice ? bmDDB : bmDIB;
    return;
  }
  HBITMAP b = MakeBitmap(Value, width_, height_);
  if (b == nullptr) throw EOutOfMemory();
  Replace(b, Value);
}

void TBitmap::SetHandleType(TBitmapHandleType Value) {
  if (Value == handleType_) return;
  if (Value == bmDDB) {
    if (handle_ == nullptr) {
      handleType_ = bmDDB;
      pixelFormat_ = pixelFormat_ == pf1bit ? pf1bit : pfDevice;
      return;
    }
    // CreateCompatibleBitmap gives the screen's format, so a 1-bit picture needs its own call to
    // stay monochrome.
    HBITMAP b = pixelFormat_ == pf1bit ? CreateBitmap(width_, height_, 1, 1, nullptr)
                                       : CreateCompatibleBitmap(nullptr, width_, height_);
    if (b == nullptr) throw EOutOfMemory();
    Replace(b, pixelFormat_ == pf1bit ? pf1bit : pfDevice);
    return;
  }
  SetPixelFormat(pixelFormat_ == pf1bit ? pf1bit : pf24bit);
}

void TBitmap::CopyFrom(TPersistent* Source) {
  if (Source == this) return;
  if (auto* other = dynamic_cast<TBitmap*>(Source)) {
    // The copy is complete before this object lets go of its own bitmap, so a failed allocation
    // leaves it unchanged.
    HBITMAP copy = nullptr;
    if (other->handle_ != nullptr) {
      copy = other->handle_->dibSection
                 ? MakeBitmap(other->pixelFormat_, other->width_, other->height_)
                 : CreateBitmapFromImage(other->handle_->image.copy());
      if (copy == nullptr) throw EOutOfMemory();
      // A raw copy of the bits is possible because MakeBitmap was given the source's format, width
      // and height, so both sections have the same row layout.
      if (other->handle_->dibSection)
        std::memcpy(copy->bits, other->handle_->bits, static_cast<size_t>(copy->size));
    }
    SelectObject(dc_, copy);
    DeleteObject(handle_);
    handle_ = copy;
    width_ = other->width_;
    height_ = other->height_;
    pixelFormat_ = other->pixelFormat_;
    handleType_ = other->handleType_;
    Changed(this);
    return;
  }
  TGraphic::CopyFrom(Source);
}

void TBitmap::DrawOnCanvas(TCanvas& Canvas, const TRect& R) {
  if (handle_ == nullptr || Canvas.Handle() == nullptr) return;
  TCanvasPaint paint(Canvas);
  const QImage image = ToImage();
  // The stretch mode is read from the destination context, so whoever owns the target canvas
  // chooses the scaling.
  DrawImageScaled(*paint, QRect(R.Left, R.Top, R.Width(), R.Height()), image, image.rect(),
                  GetStretchBltMode(Canvas.Handle()) == HALFTONE);
}

// Consumes everything from the current position to the end, so the bitmap must be the last item in
// the stream. The old picture survives data that cannot be decoded.
void TBitmap::ReadFromStream(TStream& Stream) {
  const int64_t size = Stream.Size() - Stream.Position();
  QByteArray bytes;
  // A position beyond the end makes the difference negative; it is taken as 0 bytes, which then
  // fail to decode.
  bytes.resize(static_cast<qsizetype>(std::max<int64_t>(size, 0)));
  Stream.ReadBuffer(bytes.data(), bytes.size());
  QImage image;
  if (!image.loadFromData(bytes, "BMP")) throw EInvalidGraphic("Bitmap image is not valid");
  AdoptImage(image, "Bitmap image is not valid");
}

void TBitmap::WriteToStream(TStream& Stream) {
  // An empty bitmap writes no bytes at all, and ReadFromStream refuses such a stream as invalid.
  if (handle_ == nullptr) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!ToImage().save(&buffer, "BMP")) throw EInvalidGraphic("Bitmap image is not valid");
  Stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TBitmap::ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE) {
  // The kind is checked before the downcast below, which has no check of its own.
  if (Format != CF_BITMAP || Data == nullptr || Data->kind != GdiKind::Bitmap)
    throw EInvalidGraphic("Unsupported clipboard format");
  auto* source = static_cast<GdiBitmap*>(Data);
  const QImage image = BitmapImage(source);
  AdoptImage(image, "Unsupported clipboard format");
}

void TBitmap::WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE&) {
  Format = CF_BITMAP;
  // An empty bitmap still answers CF_BITMAP, but with null Data, so callers must test the handle.
  Data = nullptr;
  if (handle_ == nullptr) return;
  const QImage image = ToImage();
  Data = DeviceBitmapOf(image);
}

}  // namespace platform
