// DeRaVori.cpp: TDibGraphic's storage, NewImage, palettes, resolution, pixel access, frames and
// the image-class registry. Drawing, copying and the clipboard live in DeRaVoriDraw.cpp.
#include "DeRaVori.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "Screen.h"

using platform::Format;

ZQ_GRAPHIC_CLASS_IMPL(TDibGraphic, TGraphic)

double ScreenGamma = 2.2;
TGraphicClassList* GraphicClassList = nullptr;
// Indexed by the TImageFormat value of a paletted format, ifRgb24 having no entry. The pointers
// are null until BuildDefaultPalettes runs and again after FreeDefaultPalettes.
const LOGPALETTE* DefaultPalette[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------------------------------------
// Formats and sizes

int64_t RowBytes(int64_t Width, int32_t BitsPerPixel) {
  // Rounds a row up to whole 32-bit words, as a DIB requires. For 5 pixels of 24 bits: (120 + 31)
  // / 32 = 4 words, so 16 bytes, of which the last one is padding.
  return ((Width * BitsPerPixel + 31) / 32) * 4;
}

int32_t BitsPerPixelOf(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite: return 1;
    case ifGray16:
    case ifColor16: return 4;
    case ifGray256:
    case ifColor256: return 8;
    case ifRgb24: return 24;
  }
  // Reached only by a value outside the enumeration, for instance a cast integer. NewImage relies
  // on this exception to refuse such a format before it allocates pixels.
  throw EZodozuduError("Internal error: Invalid image format");
}

std::string ImageFormatName(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite: return "Black and white";
    case ifGray16: return "16 shades of gray";
    case ifGray256: return "256 shades of gray";
    case ifColor16: return "16 color";
    case ifColor256: return "256 color";
    case ifRgb24: return "True color";
  }
  return std::string();
}

// The bit count alone cannot tell grey from colour, so 4 and 8 bits give the colour formats. A
// caller that wants ifGray16 or ifGray256 has to decide that from the palette.
TImageFormat ImageFormatOfBitCount(uint16_t Bits) {
  switch (Bits) {
    case 1: return ifBlackWhite;
    case 4: return ifColor16;
    case 8: return ifColor256;
    case 24: return ifRgb24;
    default: break;
  }
  throw EZodozuduError("Unsupported bit count");
}

// ---------------------------------------------------------------------------------------------
// Default palettes

namespace {

void SetEntry(LOGPALETTE& p, int i, uint8_t r, uint8_t g, uint8_t b) {
  p.palPalEntry[i] = PALETTEENTRY{r, g, b, 0};
}

// Clears the whole structure first, so entries the caller does not set stay black and entries past
// the count compare equal between palettes.
void StartPalette(LOGPALETTE& p, int count) {
  std::memset(&p, 0, sizeof p);
  p.palVersion = 0x300;
  p.palNumEntries = static_cast<uint16_t>(count);
}

// The 16 colours of the CGA/EGA text modes in BIOS order (red, green, blue).
constexpr uint8_t kColor16[16][3] = {
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The VGA BIOS palette's grey ramp and its nine rings (6-bit values widened as 4v + v / 16).
constexpr uint8_t kVgaGreys[16] = {0, 20, 32, 44, 56, 69, 81, 97, 113, 130, 146, 162, 182, 203, 227, 255};
// Each row runs from the lowest to the highest level of one ring. A step {2, 0, 4} of the walk
// through the first row gives red 125, green 0, blue 255. Nine rings of 24 steps make 216 colours.
constexpr uint8_t kRingLevels[9][5] = {
    {0, 65, 125, 190, 255}, {125, 158, 190, 223, 255}, {182, 199, 219, 235, 255},
    {0, 28, 56, 85, 113},   {56, 69, 85, 97, 113},     {81, 89, 97, 105, 113},
    {0, 16, 32, 48, 65},    {32, 40, 48, 56, 65},      {44, 48, 52, 60, 65},
};
// Each ring walks the hue circle blue, magenta, red, yellow, green, cyan: level numbers 0 (lo)
// to 4 (hi) for red, green and blue.
constexpr uint8_t kRingWalk[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

LOGPALETTE* gDefaultPalettes = nullptr;  // five, owned by the unit

void BuildDefaultPalettes() {
  // Makes repeated calls harmless: both NewImage, on demand, and DeRaVoriInitialize may come
  // first.
  if (gDefaultPalettes != nullptr) return;
  gDefaultPalettes = new LOGPALETTE[5];
  MakeBlackWhitePalette(gDefaultPalettes[ifBlackWhite]);
  MakeGray16Palette(gDefaultPalettes[ifGray16]);
  MakeGray256Palette(gDefaultPalettes[ifGray256]);
  MakeColor16Palette(gDefaultPalettes[ifColor16]);
  MakeColor256Palette(gDefaultPalettes[ifColor256]);
  for (int i = 0; i < 5; ++i) DefaultPalette[i] = &gDefaultPalettes[i];
}

void FreeDefaultPalettes() {
  // The public pointers refer into the array, so they are cleared before it is deleted. Existing
  // pictures are not affected, because NewImage copies the entries it takes.
  for (auto& p : DefaultPalette) p = nullptr;
  delete[] gDefaultPalettes;
  gDefaultPalettes = nullptr;
}

}  // namespace

void MakeBlackWhitePalette(LOGPALETTE& Palette) {
  StartPalette(Palette, 2);
  SetEntry(Palette, 0, 0, 0, 0);
  SetEntry(Palette, 1, 255, 255, 255);
}

void MakeGray16Palette(LOGPALETTE& Palette) {
  StartPalette(Palette, 16);
  for (int i = 0; i < 16; ++i) {
    // 17 spreads the 16 steps evenly over the full range: 0 gives 0, 1 gives 17 and 15 gives 255.
    const auto v = static_cast<uint8_t>(17 * i);
    SetEntry(Palette, i, v, v, v);
  }
}

void MakeGray256Palette(LOGPALETTE& Palette) {
  StartPalette(Palette, 256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    SetEntry(Palette, i, v, v, v);
  }
}

void MakeColor16Palette(LOGPALETTE& Palette) {
  StartPalette(Palette, 16);
  for (int i = 0; i < 16; ++i) SetEntry(Palette, i, kColor16[i][0], kColor16[i][1], kColor16[i][2]);
}

void MakeColor256Palette(LOGPALETTE& Palette) {
  StartPalette(Palette, 256);  // entries 248-255 stay black
  for (int i = 0; i < 16; ++i) SetEntry(Palette, i, kColor16[i][0], kColor16[i][1], kColor16[i][2]);
  for (int i = 0; i < 16; ++i) SetEntry(Palette, 16 + i, kVgaGreys[i], kVgaGreys[i], kVgaGreys[i]);
  // The 16 text colours and 16 greys fill entries 0 to 31; the rings then take 32 to 247.
  int n = 32;
  for (const auto& levels : kRingLevels)
    for (const auto& w : kRingWalk) SetEntry(Palette, n++, levels[w[0]], levels[w[1]], levels[w[2]]);
}

// ---------------------------------------------------------------------------------------------
// Pixel routines

uint32_t Get1BitPixel(const uint8_t* Row, int32_t X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1u; }

uint32_t Get4BitPixel(const uint8_t* Row, int32_t X) {
  const uint8_t b = Row[X >> 1];
  // Two pixels share a byte, the left one in the high half: with a byte of 0xA3, an even X gives
  // 10 and the odd X after it gives 3.
  return (X & 1) == 0 ? (b >> 4) : (b & 0x0Fu);
}

uint32_t Get8BitPixel(const uint8_t* Row, int32_t X) { return Row[X]; }

uint32_t Get24BitPixel(const uint8_t* Row, int32_t X) {
  // The offset is computed in 64 bits because three times a large X would not fit in 32. The bytes
  // lie in the order blue, green, red, and the result is 0x00RRGGBB.
  const uint8_t* p = Row + 3 * static_cast<int64_t>(X);
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

void Set1BitPixel(uint8_t* Row, int32_t X, uint32_t Value) {
  // The leftmost pixel is the highest bit. X = 10 lies in byte 1 with mask 0x80 >> 2 = 0x20; any
  // non-zero Value sets the bit and the other seven stay as they are.
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (X & 7));
  if (Value > 0)
    Row[X >> 3] |= mask;
  else
    Row[X >> 3] &= static_cast<uint8_t>(~mask);
}

void Set4BitPixel(uint8_t* Row, int32_t X, uint32_t Value) {
  uint8_t& b = Row[X >> 1];
  if ((X & 1) == 0)
    b = static_cast<uint8_t>((b & 0x0Fu) | ((Value << 4) & 0xFFu));
  else
    b = static_cast<uint8_t>((b & 0xF0u) | (Value & 0xFFu));
}

void Set8BitPixel(uint8_t* Row, int32_t X, uint32_t Value) { Row[X] = static_cast<uint8_t>(Value); }

void Set24BitPixel(uint8_t* Row, int32_t X, uint32_t Value) {
  // The inverse of Get24BitPixel: blue goes first and the top byte of Value is dropped.
  uint8_t* p = Row + 3 * static_cast<int64_t>(X);
  p[0] = static_cast<uint8_t>(Value);
  p[1] = static_cast<uint8_t>(Value >> 8);
  p[2] = static_cast<uint8_t>(Value >> 16);
}

void SwapRedBlue(uint8_t* Row, int32_t ByteCount) {
  // Works on whole triples only: 16 bytes are five pixels, and the last byte, being padding, stays
  // untouched. Running it twice restores the row.
  for (int32_t i = 0, n = ByteCount / 3; i < n; ++i, Row += 3) {
    const uint8_t t = Row[0];
    Row[0] = Row[2];
    Row[2] = t;
  }
}

// ---------------------------------------------------------------------------------------------
// Nearest-colour matching

TRgbToPaletteConverter::TRgbToPaletteConverter(const LOGPALETTE* Palette) : palette_(Palette) {
  std::memset(cacheColour_, 0, sizeof cacheColour_);
  // An index of -1 marks an empty slot. The colour alone could not, since the cleared value 0 is
  // also black.
  for (auto& i : cacheIndex_) i = -1;
}

// Finds the palette entry with the smallest squared distance in red, green and blue. Each colour
// has one cache slot, and a colour that shares it simply replaces the older answer. Cached answers
// are not compared with the palette again, so they hold only while its entries stay the same.
int16_t TRgbToPaletteConverter::NearestIndex(uint32_t Colour) {
  const uint32_t slot = Colour % kCacheSize;
  if (cacheIndex_[slot] >= 0 && cacheColour_[slot] == Colour) return cacheIndex_[slot];
  const int r = (Colour >> 16) & 0xFF;
  const int g = (Colour >> 8) & 0xFF;
  const int b = Colour & 0xFF;
  // A missing or empty palette leaves the loop without a pass, and the answer is index 0.
  const int count = palette_ != nullptr ? std::min<int>(palette_->palNumEntries, 256) : 0;
  int32_t best = std::numeric_limits<int32_t>::max();
  int16_t answer = 0;
  for (int i = 0; i < count; ++i) {
    const PALETTEENTRY& e = palette_->palPalEntry[i];
    const int dr = r - e.peRed;
    const int dg = g - e.peGreen;
    const int db = b - e.peBlue;
    const int32_t d = dr * dr + dg * dg + db * db;
    // The strict comparison gives the lowest index among equally near entries. The largest
    // possible distance, 3 * 255 * 255 = 195075, is far below the starting value.
    if (d < best) {
      best = d;
      answer = static_cast<int16_t>(i);
      if (d == 0) break;
    }
  }
  cacheColour_[slot] = Colour;
  cacheIndex_[slot] = answer;
  return answer;
}

// ---------------------------------------------------------------------------------------------
// TDibGraphic: construction, NewImage, release

TDibGraphic::TDibGraphic() {
  // The timer is created stopped; SetAnimate starts it once there are frames. Its callback holds
  // this object's address, so the timer must not outlive the object.
  AnimationTimer = std::make_unique<platform::TTimer>();
  AnimationTimer->SetEnabled(false);
  AnimationTimer->OnTimer = [this] { AnimationTick(); };
}

TDibGraphic::~TDibGraphic() {
  // The timer goes first so that no tick can reach frames or a canvas that are already gone.
  AnimationTimer->SetEnabled(false);
  AnimationTimer.reset();
  Frames.clear();
  ReleaseImage();
}

// Builds the picture in a fixed order: palette copy, device context, checked sizes, header and
// colour table, pixel block, pixel routines, canvas. The old picture is released before the new
// sizes are checked, so a refused call leaves no picture rather than the previous one.
void TDibGraphic::NewImage(int32_t Width, int32_t Height, TImageFormat Format,
                           const LOGPALETTE* Palette, uint16_t XDpiValue, uint16_t YDpiValue) {
  // The palette is taken before anything is released or cleared: the caller may pass this
  // image's own LogPalette.
  LOGPALETTE palette{};
  const bool paletted = Format != ifRgb24;
  // The upper bound keeps an invalid format from indexing DefaultPalette; BitsPerPixelOf rejects
  // it further down.
  if (paletted && Format <= ifColor256) {
    if (Palette == nullptr) {
      if (DefaultPalette[Format] == nullptr) BuildDefaultPalettes();
      Palette = DefaultPalette[Format];
    }
    std::memset(&palette, 0, sizeof palette);
    palette.palVersion = Palette->palVersion;
    // The count is capped at the 256 entries the structure holds, which also bounds the copy
    // below. Entries past the count stay zero.
    palette.palNumEntries = std::min<uint16_t>(Palette->palNumEntries, 256);
    std::memcpy(palette.palPalEntry, Palette->palPalEntry,
                sizeof(PALETTEENTRY) * palette.palNumEntries);
  }

  ReleaseImage();
  MemoryDC = platform::CreateCompatibleDC(nullptr);
  if (MemoryDC == nullptr) throw EZodozuduError("CreateDibSection failed");
  try {
    ImageFormat = Format;
    const int32_t bits = BitsPerPixelOf(Format);  // "Internal error: Invalid image format"
    // Sizes in 64 bits, refused before anything is allocated (see Gdi.h for the limits).
    const int64_t rowBytes = ::RowBytes(Width, bits);
    // The sign tests come first, so a negative row length is never cast to unsigned and compared
    // with the limits.
    if (Width < 1 || Height < 1 || static_cast<uint64_t>(rowBytes) > platform::kMaxDibRowBytes ||
        static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(Height) >
            platform::kMaxDibBlockBytes)
      throw EZodozuduError("CreateDibSection failed");

    Header.biSize = 40;
    Header.biWidth = Width;
    // A positive height describes a bottom-up DIB, whose first row in memory is the lowest row of
    // the picture.
    Header.biHeight = Height;
    Header.biPlanes = 1;
    Header.biBitCount = static_cast<uint16_t>(bits);
    Header.biCompression = 0;
    // The member RowBytes hides the function of the same name inside this class, which is why the
    // call above is written ::RowBytes.
    RowBytes = static_cast<int32_t>(rowBytes);
    Header.biSizeImage = static_cast<uint32_t>(rowBytes * Height);
    Header.biClrImportant = 0;

    if (!paletted) {
      Header.biClrUsed = 0;
    } else {
      Header.biClrUsed = palette.palNumEntries;
      for (int i = 0; i < palette.palNumEntries; ++i) {
        const PALETTEENTRY& e = palette.palPalEntry[i];
        // A DIB colour table stores blue first while a palette entry stores red first, so the
        // components are swapped by name.
        ColorTable[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      }
      // The converter keeps only the address of LogPalette, which is filled further down. It must
      // not be asked for a colour before then, or its cache would hold answers for the old
      // entries.
      Converter = std::make_unique<TRgbToPaletteConverter>(&LogPalette);
    }

    // Zero means that the caller knows no resolution, and the device context's own is used.
    // SetXDpi writes into Header, so this has to follow the release that clears it.
    SetXDpi(XDpiValue > 0 ? XDpiValue
                          : static_cast<uint16_t>(platform::GetDeviceCaps(MemoryDC, platform::LOGPIXELSX)));
    SetYDpi(YDpiValue > 0 ? YDpiValue
                          : static_cast<uint16_t>(platform::GetDeviceCaps(MemoryDC, platform::LOGPIXELSY)));

    DibHandle = platform::CreateDIBSection(MemoryDC, DibInfo(), platform::DIB_RGB_COLORS, &Bits);
    if (DibHandle == nullptr) throw EZodozuduError("CreateDibSection failed");

    // Pixel access depends on the bit count alone, so grey and colour formats of the same depth
    // share their routines.
    switch (Format) {
      case ifBlackWhite:
        GetPixelRoutine = Get1BitPixel;
        SetPixelRoutine = Set1BitPixel;
        break;
      case ifGray16:
      case ifColor16:
        GetPixelRoutine = Get4BitPixel;
        SetPixelRoutine = Set4BitPixel;
        break;
      case ifGray256:
      case ifColor256:
        GetPixelRoutine = Get8BitPixel;
        SetPixelRoutine = Set8BitPixel;
        break;
      case ifRgb24:
        GetPixelRoutine = Get24BitPixel;
        SetPixelRoutine = Set24BitPixel;
        break;
    }
    // The bitmap that was selected before is kept, so that ReleaseImage can put it back before it
    // deletes the DIB.
    SavedBitmap = platform::SelectObject(MemoryDC, DibHandle);

    std::memset(&LogPalette, 0, sizeof LogPalette);
    if (paletted) {
      LogPalette = palette;
      // The version is set whatever the caller's palette carried, because it is later handed to
      // CreatePalette.
      LogPalette.palVersion = 0x300;
    }

    Canvas = std::make_unique<TCanvas>();
    Canvas->SetHandle(MemoryDC);
  } catch (...) {
    // A failure may come with only some of the handles made; ReleaseImage tests each one, so it
    // can clean up from any point above.
    ReleaseImage();
    throw;
  }
}

// Undoes NewImage in reverse: the canvas lets go of the device context, the DIB is deselected and
// deleted, then the context is deleted. Each handle is set to null afterwards, so a second call
// does nothing harmful.
void TDibGraphic::ReleaseImage() {
  Canvas.reset();
  if (SavedBitmap != nullptr && MemoryDC != nullptr) {
    platform::SelectObject(MemoryDC, SavedBitmap);
    SavedBitmap = nullptr;
  }
  Converter.reset();
  // The handle was made from the old LogPalette. Dropping it makes PaletteHandle create a new one
  // for the next picture.
  if (PaletteCache != nullptr) {
    platform::DeleteObject(PaletteCache);
    PaletteCache = nullptr;
  }
  if (DibHandle != nullptr) {
    // Covers the case where no earlier bitmap was there to select back: the DIB would still be in
    // the context when it is deleted.
    if (MemoryDC != nullptr && MemoryDC->selectedBitmap == DibHandle)
      platform::SelectObject(MemoryDC, nullptr);
    platform::DeleteObject(DibHandle);
    DibHandle = nullptr;
  }
  if (MemoryDC != nullptr) {
    platform::DeleteDC(MemoryDC);
    MemoryDC = nullptr;
  }
  // The pixel block belongs to the DIB section and went with it, so the pointer must not survive.
  Bits = nullptr;
  std::memset(&Header, 0, sizeof Header);
  std::memset(ColorTable, 0, sizeof ColorTable);
}

void TDibGraphic::SetHeight(int32_t) {
  // The size is tied to the header, the row length and the pixel block, which only NewImage
  // changes together.
  throw EZodozuduError("Dimensions must be change with the NewImage method");
}

void TDibGraphic::SetWidth(int32_t) {
  throw EZodozuduError("Dimensions must be change with the NewImage method");
}

// ---------------------------------------------------------------------------------------------
// Resolution and palette handle

namespace {

// Rounds to the nearest integer, halves to the even neighbour (the default rounding mode).
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// One dpi is about 39.37 pixels per metre, so the rounding done in SetXDpi shifts the value by
// less than 0.02 dpi, and rounding here returns exactly the dpi that was set.
int32_t TDibGraphic::XDpi() const { return RoundEven(Header.biXPelsPerMeter / kPelsPerMeterPerDpi); }
int32_t TDibGraphic::YDpi() const { return RoundEven(Header.biYPelsPerMeter / kPelsPerMeterPerDpi); }
void TDibGraphic::SetXDpi(uint16_t Value) { Header.biXPelsPerMeter = RoundEven(Value * kPelsPerMeterPerDpi); }
void TDibGraphic::SetYDpi(uint16_t Value) { Header.biYPelsPerMeter = RoundEven(Value * kPelsPerMeterPerDpi); }

HPALETTE TDibGraphic::PaletteHandle() {
  if (ImageFormat == ifRgb24) return nullptr;
  // Created on first use and kept by the picture, which deletes it in ReleaseImage; callers must
  // not delete it. Later changes to LogPalette do not reach a handle that already exists.
  if (PaletteCache == nullptr) PaletteCache = platform::CreatePalette(&LogPalette);
  return PaletteCache;
}

// ---------------------------------------------------------------------------------------------
// Pixel access

uint32_t TDibGraphic::Pixels(int32_t X, int32_t Y) const {
  const uint32_t value = GetPixelRoutine(ScanLine(Y), X);
  if (ImageFormat == ifRgb24) return value;
  const uint32_t i = value & 0xFFu;
  // Pixel data may hold an index beyond the palette, for example 9 with 4 entries; it reads as
  // black instead of an unused entry.
  if (i >= LogPalette.palNumEntries) return 0;
  const PALETTEENTRY& e = LogPalette.palPalEntry[i];
  return MakeRgb(e.peRed, e.peGreen, e.peBlue);
}

void TDibGraphic::SetPixels(int32_t X, int32_t Y, uint32_t Colour) {
  if (ImageFormat == ifRgb24) {
    SetPixelRoutine(ScanLine(Y), X, Colour);
    return;
  }
  // A paletted picture stores the nearest entry, so reading the pixel back may give a different
  // colour from the one set.
  SetPaletteIndex(X, Y, static_cast<uint32_t>(Converter->NearestIndex(Colour)));
}

uint8_t TDibGraphic::PaletteIndex(int32_t X, int32_t Y) const {
  if (ImageFormat == ifRgb24) throw EZodozuduError("The image does not have a palette");
  return static_cast<uint8_t>(GetPixelRoutine(ScanLine(Y), X));
}

void TDibGraphic::SetPaletteIndex(int32_t X, int32_t Y, uint32_t Index) {
  if (ImageFormat == ifRgb24) throw EZodozuduError("The image does not have a palette");
  SetPixelRoutine(ScanLine(Y), X, Index & 0xFFu);
}

// ---------------------------------------------------------------------------------------------
// Streams, frames and animation

void TDibGraphic::WriteToStream(TStream&) {}

// Formats that can hold several pictures override this; ReadFromStream uses the count to choose
// between frames and a single load.
int32_t TDibGraphic::ImageCount(TStream&) { return 1; }

void TDibGraphic::SingleLoadFromStream(TStream&, int32_t) {}

void TDibGraphic::AppendToStream(TStream&) {
  throw EZodozuduError(Format("The %s format does not support multiple images", ClassName()));
}

// Loads either the one picture chosen by ImageToLoad or, with LoadAllImages, one frame object for
// each picture in the stream. Animation is stopped meanwhile, so that no tick meets a half-filled
// frame list, and its earlier setting returns on success and on failure alike.
void TDibGraphic::ReadFromStream(TStream& Stream) {
  const bool wasAnimating = Animate;
  SetAnimate(false);
  try {
    int32_t count = 1;
    int64_t start = 0;
    if (LoadAllImages) {
      // Taken before ImageCount, which may move the stream. Every frame is loaded from this same
      // position and picks its picture by number.
      start = Stream.Position();
      count = ImageCount(Stream);
      // A stream with one picture needs no frames and takes the plain path below. The flag stays
      // off for later loads too.
      if (count == 1) LoadAllImages = false;
    }
    if (LoadAllImages) {
      // A new all-images load replaces the frames of an earlier one.
      Frames.clear();
      // No frame has this number, so SetCurrentFrame(1) below cannot take the new first frame for
      // the one already shown.
      CurrentFrame = -1;
      for (int32_t i = 1; i <= count; ++i) {
        std::unique_ptr<TDibGraphic> frame = CreateDibGraphic(ClassType());
        if (!frame) throw EZodozuduError(Format("Cannot create a %s", ClassName()));
        Stream.SetPosition(start);
        frame->SingleLoadFromStream(Stream, i);
        Frames.push_back(std::move(frame));
      }
      SetCurrentFrame(1);
    } else {
      SingleLoadFromStream(Stream, ImageToLoad);
    }
  } catch (...) {
    SetAnimate(wasAnimating);
    throw;
  }
  SetAnimate(wasAnimating);
}

void TDibGraphic::SetAnimate(bool Value) {
  Animate = Value;
  // The timer runs only when there are frames to show. ReadFromStream calls this again after
  // loading, which is when a wanted animation starts.
  if (Value && !Frames.empty()) {
    AnimationTimer->SetInterval(static_cast<uint32_t>(std::max(FrameInterval, 0)));
    AnimationTimer->SetEnabled(true);
  } else {
    AnimationTimer->SetEnabled(false);
  }
}

TDibGraphic* TDibGraphic::GetFrame(int32_t N) {
  // Frames count from 1, as the images in a stream do, while the vector counts from 0. The frame
  // stays owned by this picture.
  if (N < 1 || N > FrameCount()) throw EZodozuduError(Format("Frame %d does not exist", N));
  return Frames[static_cast<size_t>(N - 1)].get();
}

void TDibGraphic::SetCurrentFrame(int32_t N) {
  if (N == CurrentFrame) return;
  TDibGraphic* frame = GetFrame(N);
  // The frame's content is copied into this picture, so the frame itself stays unchanged.
  // CurrentFrame is updated last: if the copy throws, it still names the frame shown before.
  CopyFrom(frame);
  Changed(this);
  platform::ProcessMessages();
  CurrentFrame = N;
}

void TDibGraphic::AnimationTick() {
  if (Frames.empty()) return;
  // SetCurrentFrame processes waiting messages, and a running timer could deliver another tick in
  // the middle of this one.
  AnimationTimer->SetEnabled(false);
  auto restart = [this] {
    AnimationTimer->SetInterval(static_cast<uint32_t>(std::max(FrameInterval, 0)));
    AnimationTimer->SetEnabled(true);
  };
  try {
    // Wraps from the last frame to the first: with 3 frames the numbers run 1, 2, 3, 1.
    SetCurrentFrame(CurrentFrame == FrameCount() ? 1 : CurrentFrame + 1);
  } catch (...) {
    // A frame that fails does not end the animation: the timer runs again before the exception
    // goes on to the caller.
    restart();
    throw;
  }
  restart();
}

std::unique_ptr<TDibGraphic> CreateDibGraphic(TGraphicClass GraphicClass) {
  // This test is what makes the static_cast below valid. A null or unrelated class gives an empty
  // pointer, and the callers turn that into their own error.
  if (GraphicClass == nullptr || !GraphicClass->InheritsFrom(TDibGraphic::StaticClass()))
    return nullptr;
  std::unique_ptr<TGraphic> g = GraphicClass->Create();
  if (!g) return nullptr;
  return std::unique_ptr<TDibGraphic>(static_cast<TDibGraphic*>(g.release()));
}

// ---------------------------------------------------------------------------------------------
// The image-class registry

namespace {

// The extension with its dot, from the last dot after the last '/'; empty without one. Only '/'
// separates folders here: '\' and ':' are ordinary characters of a file name.
std::string ExtensionOf(const std::string& FileName) {
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos) return std::string();
  const size_t slash = FileName.rfind('/');
  // A dot in a folder name does not count: "a.b/c" has its last slash after its last dot, so it
  // has no extension.
  if (slash != std::string::npos && slash > dot) return std::string();
  return FileName.substr(dot);
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void RegisterGraphicFormat(const std::string& Ext, const std::string& Description,
                           TGraphicClass GraphicClass) {
  platform::TPicture::RegisterFileFormat(Ext, Description, GraphicClass);
  // Created on demand, so a format may be registered before DeRaVoriInitialize, which keeps an
  // existing list. Ext is given without its dot, since GraphicClassForFile removes the dot before
  // it compares.
  if (GraphicClassList == nullptr) GraphicClassList = new TGraphicClassList();
  GraphicClassList->push_back(TGraphicClassEntry{UpperCase(Ext), GraphicClass});
}

TGraphicClass GraphicClassForFile(const std::string& FileName) {
  std::string key = UpperCase(ExtensionOf(FileName));
  // A name without an extension is taken as the extension itself, so "tga" finds the same class as
  // "picture.tga". The added dot is the one the next line removes.
  if (key.empty()) key = "." + FileName;
  key.erase(0, 1);
  if (GraphicClassList == nullptr) return nullptr;
  // The search runs in order of registration, so the first class registered for an extension wins
  // over later ones.
  for (const TGraphicClassEntry& e : *GraphicClassList)
    if (strcasecmp(e.Key.c_str(), key.c_str()) == 0) return e.GraphicClass;
  return nullptr;
}

std::unique_ptr<TDibGraphic> CreateGraphicForFile(const std::string& FileName) {
  std::unique_ptr<TDibGraphic> graphic = CreateDibGraphic(GraphicClassForFile(FileName));
  // Covers both an unknown extension and a registered class that does not descend from
  // TDibGraphic, so the result is never null.
  if (!graphic)
    throw EZodozuduError(Format("Graphic files of %s format are not supported or not registered",
                                ExtensionOf(FileName).c_str()));
  return graphic;
}

// ---------------------------------------------------------------------------------------------
// The unit's initialisation and finalisation

void DeRaVoriInitialize() {
  ScreenGamma = 2.2;
  BuildDefaultPalettes();
  // Entries registered earlier are kept, because only a missing list is created.
  if (GraphicClassList == nullptr) GraphicClassList = new TGraphicClassList();
  platform::TPicture::RegisterClipboardFormat(platform::CF_BITMAP, TDibGraphic::StaticClass());
}

void DeRaVoriFinalize() {
  // TPicture is told to forget the class before this unit's own tables go. Clearing the list
  // pointer lets a later registration start a new list.
  platform::TPicture::UnregisterGraphicClass(TDibGraphic::StaticClass());
  delete GraphicClassList;
  GraphicClassList = nullptr;
  FreeDefaultPalettes();
}
