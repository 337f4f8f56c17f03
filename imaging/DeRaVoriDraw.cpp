// DeRaVoriDraw.cpp: TDibGraphic's drawing, copying to and from other pictures, the clipboard and
// platform bitmap handles; the icon image class.
#include "DeRaVoriDraw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Bitmap.h"
#include "Clipboard.h"
#include "Icon.h"
#include "LittleEndian.h"

using platform::Format;

// Carries pixels between TDibGraphic's bottom-up block and canvases, other pictures, the clipboard
// and platform bitmap handles, and writes images as one-image icon files. CopyTo and CopyFrom
// choose the route from the other object's runtime type: bitmaps are filled by drawing, icons pass
// through a memory stream, and incoming platform bitmaps go through AssignFromBitmapHandle. That
// path depends on GetDibHeader, whose description sizes the buffers, steers the read and then
// shapes the new image. NewImage has to run before pixels are stored, because it replaces Bits,
// Header and the palette.
ZQ_GRAPHIC_CLASS_IMPL(TIconGraphic, TDibGraphic)

QImage PictureImage(TDibGraphic& Image) {
  // An empty image has no DIB handle to wrap, so the answer is a null QImage.
  if (Image.IsEmptyImage()) return QImage();
  return platform::DibSectionImage(Image.DibHandle, Image.DibInfo());
}

void PixelsChanged(TDibGraphic& Image) { platform::DibBitsChanged(Image.DibHandle); }

// ---------------------------------------------------------------------------------------------
// Drawing

void TDibGraphic::DrawOnCanvas(TCanvas& Canvas, const TRect& R) {
  HDC dc = Canvas.Handle();
  // With no device context or no pixel block nothing is painted, yet OnAfterDraw at the end still
  // runs.
  if (dc != nullptr && !IsEmptyImage()) {
    const int32_t w = GetWidth(), h = GetHeight();
    // True colour is shrunk by dropping rows and columns. The other formats are averaged by
    // HALFTONE, which needs the brush origin set again after the mode is chosen.
    if (ImageFormat == ifRgb24) {
      platform::SetStretchBltMode(dc, platform::COLORONCOLOR);
    } else {
      platform::SetStretchBltMode(dc, platform::HALFTONE);
      platform::SetBrushOrgEx(dc, 0, 0, nullptr);
    }
    HPALETTE halftone = nullptr;
    HPALETTE replaced = nullptr;
    // Only palette devices enter here. The previous palette is kept in replaced, because the
    // halftone palette must be deselected before it can be deleted.
    if (platform::GetDeviceCaps(dc, platform::RASTERCAPS) & platform::RC_PALETTE) {
      halftone = platform::CreateHalftonePalette(dc);
      replaced = platform::SelectPalette(dc, halftone, false);
      platform::RealizePalette(dc);
    }
    // Only exactly the picture's own rectangle is copied unscaled; every other rectangle,
    // including one of the same size elsewhere, gets the whole picture stretched into it.
    if (R == platform::Rect(0, 0, w, h)) {
      platform::SetDIBitsToDevice(dc, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0,
                                  0, 0, static_cast<uint32_t>(h), Bits, DibInfo(),
                                  platform::DIB_RGB_COLORS);
    } else {
      platform::StretchDIBits(dc, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, 0, 0, w, h,
                              Bits, DibInfo(), platform::DIB_RGB_COLORS, platform::SRCCOPY);
    }
    if (replaced != nullptr || halftone != nullptr) {
      platform::SelectPalette(dc, replaced, false);
      platform::DeleteObject(halftone);
    }
  }
  if (OnAfterDraw) OnAfterDraw(this);
}

// ---------------------------------------------------------------------------------------------
// Copying

void TDibGraphic::CopyTo(TPersistent* Dest) {
  if (auto* dib = dynamic_cast<TDibGraphic*>(Dest)) {
    // The destination does the work, so the copy between two images is written only once, in
    // CopyFrom.
    dib->CopyFrom(this);
    return;
  }
  if (auto* bitmap = dynamic_cast<platform::TBitmap*>(Dest)) {
    bitmap->SetPixelFormat(platform::pf24bit);
    bitmap->SetWidth(GetWidth());
    bitmap->SetHeight(GetHeight());
    // The rectangle equals the picture's own, so DrawOnCanvas takes its unscaled path. OnAfterDraw
    // fires for this copy too.
    DrawOnCanvas(bitmap->Canvas(), platform::Rect(0, 0, GetWidth(), GetHeight()));
    return;
  }
  if (auto* icon = dynamic_cast<platform::TIcon*>(Dest)) {
    TMemoryStream stream;
    if (auto* self = dynamic_cast<TIconGraphic*>(this)) {
      self->WriteToStream(stream);
    } else {
      // Another class's WriteToStream would write its own format or nothing, so a temporary icon
      // image takes a copy and writes the icon bytes.
      TIconGraphic temporary;
      temporary.CopyFrom(this);
      temporary.WriteToStream(stream);
    }
    // Writing left the position at the end; without the rewind the icon would find nothing to
    // read.
    stream.SetPosition(0);
    icon->LoadFromStream(stream);
    return;
  }
  throw EZodozuduError(Format("Cannot assign a %s to a %s", "TDibGraphic",
                              Dest != nullptr ? Dest->ClassName() : "nil"));
}

void TDibGraphic::CopyFrom(TPersistent* Source) {
  if (Source == this) return;  // copying an image into itself keeps it
  auto* src = dynamic_cast<TDibGraphic*>(Source);
  if (Source == nullptr || src != nullptr) {
    // The old picture goes first, so a null source, or one without a positive width and height,
    // leaves this image empty. Frames of the source are not copied.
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
      // Size and format match the source, so rows have the same padding and the block can be
      // copied whole. Palette indexes stay valid because the palette was passed on above.
      std::memcpy(Bits, src->Bits, static_cast<size_t>(Header.biSizeImage));
    }
    return;
  }
  if (auto* clipboard = dynamic_cast<platform::TClipboard*>(Source)) {
    // The clipboard stays open until the bitmap has been copied, since the handles belong to it,
    // and it is closed on both the normal and the failing path.
    clipboard->Open();
    try {
      HGDIOBJ bitmap = clipboard->GetAsHandle(platform::CF_BITMAP);
      auto* palette = static_cast<HPALETTE>(clipboard->GetAsHandle(platform::CF_PALETTE));
      ReadFromClipboard(platform::CF_BITMAP, bitmap, palette);
    } catch (...) {
      clipboard->Close();
      throw;
    }
    clipboard->Close();
    return;
  }
  if (auto* bitmap = dynamic_cast<platform::TBitmap*>(Source)) {
    // This switches the source object itself to a device-dependent bitmap. Its handle is then only
    // read and remains the source's.
    bitmap->SetHandleType(platform::bmDDB);
    AssignFromBitmapHandle(bitmap->Handle());
    return;
  }
  if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    const int32_t w = graphic->Width(), h = graphic->Height();
    // Any other picture is rendered rather than converted, always to true colour at screen
    // resolution. A width or height below 1 makes NewImage throw.
    NewImage(w, h, ifRgb24, nullptr, 0, 0);
    std::memset(Bits, 0, Header.biSizeImage);
    graphic->DrawOnCanvas(*Canvas, platform::Rect(0, 0, w, h));
    return;
  }
  TGraphic::CopyFrom(Source);
}

// ---------------------------------------------------------------------------------------------
// The clipboard

void TDibGraphic::WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE&) {
  Format = platform::CF_BITMAP;
  HDC screen = platform::GetDC(nullptr);
  HDC memory = platform::CreateCompatibleDC(screen);
  try {
    const int32_t w = GetWidth(), h = GetHeight();
    // Black-and-white images get a one-bit bitmap; the rest take the screen's own format.
    HBITMAP bitmap = ImageFormat == ifBlackWhite ? platform::CreateBitmap(w, h, 1, 1, nullptr)
                                                 : platform::CreateCompatibleBitmap(screen, w, h);
    if (bitmap == nullptr) throw EZodozuduError("CopyBitmap: CreateBitmap failed");
    HGDIOBJ previous = platform::SelectObject(memory, bitmap);
    platform::BitBlt(memory, 0, 0, w, h, MemoryDC, 0, 0, platform::SRCCOPY);
    // The new bitmap must be deselected before it is handed out, because a bitmap can be selected
    // into only one device context at a time. Data is set only after the copy, and the bitmap is
    // then the receiver's to free.
    platform::SelectObject(memory, previous);
    Data = bitmap;
  } catch (...) {
    platform::DeleteDC(memory);
    platform::ReleaseDC(nullptr, screen);
    throw;
  }
  platform::DeleteDC(memory);
  platform::ReleaseDC(nullptr, screen);
}

void TDibGraphic::ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) {
  if (Format != platform::CF_BITMAP || Data == nullptr)
    throw platform::EInvalidGraphic(platform::Format("Unknown clipboard format, %d", Format));
  HDC screen = platform::GetDC(nullptr);
  try {
    if (platform::GetDeviceCaps(screen, platform::RASTERCAPS) & platform::RC_PALETTE) {
      // Never taken here (no palette devices), kept for the platforms that have them.
      platform::TBitmap bitmap;
      bitmap.LoadFromClipboardFormat(Format, Data, Palette);
      NewImage(bitmap.Width(), bitmap.Height(), ifRgb24, nullptr, 0, 0);
      Canvas->Draw(0, 0, &bitmap);
    } else {
      // The pixels are copied, so Data is neither kept nor freed here.
      AssignFromBitmapHandle(static_cast<HBITMAP>(Data));
    }
  } catch (...) {
    platform::ReleaseDC(nullptr, screen);
    throw;
  }
  platform::ReleaseDC(nullptr, screen);
}

// ---------------------------------------------------------------------------------------------
// Platform bitmaps

void GetDibHeader(HBITMAP Bitmap, BITMAPINFOHEADER& Header) {
  platform::DIBSECTION ds{};
  // The kind is checked first so that a null handle or another GDI object ends in the same
  // "Invalid bitmap" error as a failed query.
  const bool bitmap = Bitmap != nullptr && Bitmap->kind == platform::GdiKind::Bitmap;
  const int answered = bitmap ? platform::GetObject(Bitmap, static_cast<int>(sizeof ds), &ds) : 0;
  if (answered == 0) throw platform::EInvalidGraphic("Invalid bitmap");
  // A DIB section answers with its full header, which is kept, including a negative height for
  // top-down rows. A plain bitmap fills only the leading part, so its header is built from width
  // and height.
  if (answered >= 64 && ds.dsBmih.biSize >= 40) {
    Header = ds.dsBmih;
  } else {
    std::memset(&Header, 0, sizeof Header);
    Header.biSize = 40;
    Header.biWidth = ds.dsBm.bmWidth;
    Header.biHeight = ds.dsBm.bmHeight;
  }
  Header.biBitCount = static_cast<uint16_t>(ds.dsBm.bmBitsPixel * ds.dsBm.bmPlanes);
  // 16 and 32 bit pixels are requested as 24 bit, matching ifRgb24. The old size no longer
  // applies, so it is cleared and computed again below: 10 x 5 pixels give rows of 32 bytes and a
  // block of 160.
  if (Header.biBitCount == 16 || Header.biBitCount == 32) {
    Header.biBitCount = 24;
    Header.biCompression = 0;
    Header.biSizeImage = 0;
  }
  Header.biPlanes = 1;
  if (Header.biSizeImage == 0)
    Header.biSizeImage = static_cast<uint32_t>(
        RowBytes(Header.biWidth, Header.biBitCount) * std::llabs(Header.biHeight));
}

void GetDibBufferSizes(HBITMAP Bitmap, uint32_t& HeaderSize, uint32_t& ImageSize) {
  BITMAPINFOHEADER h{};
  GetDibHeader(Bitmap, h);
  // Paletted depths reserve the full table whatever biClrUsed says: 1 bit gives 48 bytes, 8 bits
  // give 1064.
  if (h.biBitCount <= 8)
    HeaderSize = 40 + 4 * (1u << h.biBitCount);
  else
    HeaderSize = (h.biCompression == 1 || h.biCompression == 2 || h.biCompression == 3) ? 52 : 40;
  ImageSize = h.biSizeImage;
}

bool ReadDibBits(HBITMAP Bitmap, BITMAPINFO* Info, uint8_t* Bits) {
  // The header is filled before GetDIBits because it tells that call which form to deliver. Info
  // needs room for the colour table and Bits for all described rows.
  GetDibHeader(Bitmap, Info->bmiHeader);
  const BITMAPINFOHEADER described = Info->bmiHeader;
  HDC dc = platform::CreateCompatibleDC(nullptr);
  const int lines = platform::GetDIBits(
      dc, Bitmap, 0, static_cast<uint32_t>(std::llabs(described.biHeight)), Bits, Info,
      platform::DIB_RGB_COLORS);
  // The platform may have changed some header fields; the description holds.
  Info->bmiHeader = described;
  platform::DeleteDC(dc);
  return lines != 0;
}

void TDibGraphic::AssignFromBitmapHandle(HBITMAP Bitmap) {
  uint32_t headerSize = 0, imageSize = 0;
  GetDibBufferSizes(Bitmap, headerSize, imageSize);
  // The header buffer always has room for 256 colours, and the pixel buffer for every row the
  // header describes, whatever biClrUsed and biSizeImage claim.
  BITMAPINFOHEADER probe{};
  GetDibHeader(Bitmap, probe);
  const uint64_t rows = static_cast<uint64_t>(std::llabs(probe.biHeight));
  const uint64_t needed = static_cast<uint64_t>(::RowBytes(probe.biWidth, probe.biBitCount)) * rows;
  // The limit is tested before the buffers are allocated. Errors up to the NewImage call leave the
  // current picture untouched.
  if (needed > platform::kMaxDibBlockBytes) throw EZodozuduError("GetDIB failed");
  std::vector<uint8_t> infoBuffer(std::max<size_t>(headerSize, sizeof(BITMAPINFO)), 0);
  std::vector<uint8_t> bits(std::max<uint64_t>(imageSize, needed), 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBuffer.data());

  if (!ReadDibBits(Bitmap, info, bits.data())) throw EZodozuduError("GetDIB failed");
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biCompression != 0) throw EZodozuduError("Unsupported compression");

  LOGPALETTE palette{};
  const LOGPALETTE* given = nullptr;
  // A count of 0 or above 256 leaves given null, so NewImage takes the format's default palette.
  if (h.biClrUsed >= 1 && h.biClrUsed <= 256) {
    palette.palVersion = 0x300;
    palette.palNumEntries = static_cast<uint16_t>(h.biClrUsed);
    for (uint32_t i = 0; i < h.biClrUsed; ++i) {
      const RGBQUAD& q = info->bmiColors[i];
      palette.palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    given = &palette;
  }
  auto dpi = [](int32_t pelsPerMeter) -> uint16_t {
    // Unknown or out-of-range resolutions become 0, which NewImage replaces by the screen's. For
    // example, 3780 pixels per metre divided by 39.37 rounds to 96.
    if (pelsPerMeter <= 0) return 0;
    const double d = std::nearbyint(pelsPerMeter / kPelsPerMeterPerDpi);
    return d > 65535 ? 0 : static_cast<uint16_t>(d);
  };
  const uint16_t x = dpi(h.biXPelsPerMeter), y = dpi(h.biYPelsPerMeter);
  const bool topDown = h.biHeight < 0;
  // The height is passed as a positive row count, since the new image is bottom-up in either case.
  // An unsupported bit count throws while the arguments are evaluated, before the old image is
  // released.
  NewImage(h.biWidth, static_cast<int32_t>(rows), ImageFormatOfBitCount(h.biBitCount), given, x, y);
  if (!topDown) {
    std::memcpy(Bits, bits.data(), std::min<size_t>(Header.biSizeImage, bits.size()));
  } else {
    // Top-down rows are stored the other way up.
    for (uint64_t r = 0; r < rows; ++r)
      std::memcpy(Bits + r * static_cast<uint64_t>(RowBytes),
                  bits.data() + (rows - 1 - r) * static_cast<uint64_t>(RowBytes),
                  static_cast<size_t>(RowBytes));
  }
}

// ---------------------------------------------------------------------------------------------
// The icon image class

using platform::AppendLe16;
using platform::AppendLe32;

void TIconGraphic::WriteToStream(TStream& Stream) {
  if (IsEmptyImage()) return;
  const uint32_t w = static_cast<uint32_t>(GetWidth()), h = static_cast<uint32_t>(GetHeight());
  const uint32_t bits = Header.biBitCount;
  // Icon readers expect the full colour table of a paletted image.
  const uint32_t colours = bits <= 8 ? (1u << bits) : 0;
  // The mask has one bit per pixel, with rows padded to 4 bytes: a width of 32 needs 4 bytes, 33
  // needs 8.
  const uint64_t andRow = ((static_cast<uint64_t>(w) + 31) / 32) * 4;
  const uint64_t xorBytes = Header.biSizeImage;
  const uint64_t andBytes = andRow * h;
  // Header, colour table, colour rows and mask. For 32 x 32 at 8 bits this is 40 + 1024 + 1024 +
  // 128 = 2216. The sum is kept in 64 bits so the check below can see an overflow of the 32-bit
  // field.
  const uint64_t imageBytes = 40 + 4ull * colours + xorBytes + andBytes;
  if (imageBytes > 0xFFFFFFFFull) throw EZodozuduError("Image too large for an icon");
  std::vector<uint8_t> v;
  v.reserve(22 + 40 + 4 * colours);
  AppendLe16(v, 0);
  AppendLe16(v, 1);  // an icon
  AppendLe16(v, 1);  // one image
  // One byte cannot hold 256, so 0 is written for 256 and anything larger. The colour count
  // follows the same rule, and is also 0 without a palette.
  v.push_back(static_cast<uint8_t>(w < 256 ? w : 0));
  v.push_back(static_cast<uint8_t>(h < 256 ? h : 0));
  v.push_back(static_cast<uint8_t>(colours < 256 ? colours : 0));
  v.push_back(0);
  AppendLe16(v, 1);
  AppendLe16(v, bits);
  AppendLe32(v, static_cast<uint32_t>(imageBytes));
  // The image data starts after the 6-byte file header and the single 16-byte directory entry.
  AppendLe32(v, 22);
  AppendLe32(v, 40);
  AppendLe32(v, w);
  AppendLe32(v, 2 * h);  // the colour rows and the mask rows
  AppendLe16(v, 1);
  AppendLe16(v, bits);
  AppendLe32(v, 0);
  AppendLe32(v, static_cast<uint32_t>(xorBytes + andBytes));
  AppendLe32(v, 0);
  AppendLe32(v, 0);
  AppendLe32(v, 0);
  AppendLe32(v, 0);
  for (uint32_t i = 0; i < colours; ++i) {
    const RGBQUAD& q = ColorTable[i];
    v.insert(v.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  }
  Stream.WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
  // Icon colour rows are bottom-up and padded to 4 bytes like the stored ones, so the block is
  // written unchanged. The mask must follow it.
  Stream.WriteBuffer(Bits, static_cast<int64_t>(xorBytes));
  const std::vector<uint8_t> mask(static_cast<size_t>(andBytes), 0);  // every pixel opaque
  Stream.WriteBuffer(mask.data(), static_cast<int64_t>(mask.size()));
}
