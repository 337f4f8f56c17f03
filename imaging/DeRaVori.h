// DeRaVori.h: the in-memory picture TDibGraphic (a device-independent bitmap in six pixel
// formats), its pixel access and palette matching, frames, and the image-class registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "Gdi.h"
#include "GdiTypes.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "Timer.h"

// The platform names the image classes use all the time.
using platform::BITMAPINFO;
using platform::BITMAPINFOHEADER;
using platform::HBITMAP;
using platform::HDC;
using platform::HGDIOBJ;
using platform::HPALETTE;
using platform::LOGPALETTE;
using platform::PALETTEENTRY;
using platform::RGBQUAD;
using platform::TCanvas;
using platform::TFileStream;
using platform::TGraphic;
using platform::TGraphicClass;
using platform::TMemoryStream;
using platform::TPersistent;
using platform::TRect;
using platform::TSeekOrigin;
using platform::TStream;

// The image model's, the registry's and the TIFF compression check's errors.
class EZodozuduError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// The pixel format of a picture (one byte).
enum TImageFormat : uint8_t {
  ifBlackWhite = 0,  // 1 bit
  ifGray16 = 1,      // 4 bits
  ifGray256 = 2,     // 8 bits
  ifColor16 = 3,     // 4 bits
  ifColor256 = 4,    // 8 bits
  ifRgb24 = 5,       // 24 bits, blue, green, red; no palette
};

// One pixel of a stored row (from ScanLine), column X from 0 at the left. Colours are
// 0x00RRGGBB; paletted formats read and write indexes.
using TGetPixelRoutine = uint32_t (*)(const uint8_t* Row, int32_t X);
using TSetPixelRoutine = void (*)(uint8_t* Row, int32_t X, uint32_t Value);

uint32_t Get1BitPixel(const uint8_t* Row, int32_t X);
uint32_t Get4BitPixel(const uint8_t* Row, int32_t X);
uint32_t Get8BitPixel(const uint8_t* Row, int32_t X);
uint32_t Get24BitPixel(const uint8_t* Row, int32_t X);
void Set1BitPixel(uint8_t* Row, int32_t X, uint32_t Value);
void Set4BitPixel(uint8_t* Row, int32_t X, uint32_t Value);
void Set8BitPixel(uint8_t* Row, int32_t X, uint32_t Value);
void Set24BitPixel(uint8_t* Row, int32_t X, uint32_t Value);

// Red * 65536 + Green * 256 + Blue.
constexpr uint32_t MakeRgb(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return (uint32_t{Red} << 16) | (uint32_t{Green} << 8) | Blue;
}

// Exchanges the first and third byte of each of the ByteCount / 3 three-byte groups at Row
// (a leftover of one or two bytes is not touched).
void SwapRedBlue(uint8_t* Row, int32_t ByteCount);

// Bytes per stored row: ((Width * Bits + 31) / 32) * 4, computed in 64 bits.
int64_t RowBytes(int64_t Width, int32_t BitsPerPixel);
// 1, 4, 8 or 24; EZodozuduError "Internal error: Invalid image format" for another value.
int32_t BitsPerPixelOf(TImageFormat Format);
// The format's text ("True color" ...); empty for another value.
std::string ImageFormatName(TImageFormat Format);
// 1 -> ifBlackWhite, 4 -> ifColor16, 8 -> ifColor256, 24 -> ifRgb24; otherwise
// EZodozuduError "Unsupported bit count".
TImageFormat ImageFormatOfBitCount(uint16_t Bits);

// 4 + 4 * Count: the bytes a palette of Count entries occupies as a Windows record.
constexpr int32_t LogPaletteSize(int32_t Count) { return 4 + 4 * Count; }
// Fill Palette with version 0x300, the count and the entries of the default palettes.
void MakeBlackWhitePalette(LOGPALETTE& Palette);
void MakeGray16Palette(LOGPALETTE& Palette);
void MakeGray256Palette(LOGPALETTE& Palette);
void MakeColor16Palette(LOGPALETTE& Palette);
void MakeColor256Palette(LOGPALETTE& Palette);

// The five default palettes, one per paletted format (indexes ifBlackWhite .. ifColor256),
// owned by the unit; built by its initialisation (or by the first NewImage that needs one).
extern const LOGPALETTE* DefaultPalette[5];

// Pixels per metre per dot per inch (100 / 2.54).
constexpr double kPelsPerMeterPerDpi = 39.370078740157480317;

// Nearest-colour lookup over a palette (a reference: the palette is read at every search),
// with a direct-mapped cache of 1020 slots keyed by the whole colour value.
class TRgbToPaletteConverter {
 public:
  static constexpr int kCacheSize = 1020;
  explicit TRgbToPaletteConverter(const LOGPALETTE* Palette);
  // The index of the nearest entry (squared distance; the lowest index among equals). A
  // palette with no entries answers 0.
  int16_t NearestIndex(uint32_t Colour);

 private:
  const LOGPALETTE* palette_;
  uint32_t cacheColour_[kCacheSize];
  int16_t cacheIndex_[kCacheSize];
};

class TDibGraphic;
using TRedrawEvent = std::function<void(TDibGraphic* Sender)>;

// The in-memory picture: a bottom-up DIB (rows padded to 4 bytes) in one of six formats, with a
// palette for the paletted formats and a resolution. Every file format derives from it; an image
// class reads in SingleLoadFromStream (or ReadFromStream), writes in WriteToStream, gives a
// picture its size only through NewImage and then fills the rows (ScanLine, RowBytes).
class TDibGraphic : public TGraphic {
  ZQ_GRAPHIC_CLASS(TDibGraphic)

 public:
  // The virtual constructor (slot 3): an empty image. Image classes call it first.
  TDibGraphic();
  ~TDibGraphic() override;
  TDibGraphic(const TDibGraphic&) = delete;
  TDibGraphic& operator=(const TDibGraphic&) = delete;

  // ---- the slots, in order (0, 1, 2 from TPersistent; 3 the constructor) ----
  // 0: copy into another image, a bitmap or an icon (drawing and clipboard code).
  void CopyTo(TPersistent* Dest) override;
  // 2: copy from none, another image, the clipboard, a bitmap or another picture.
  void CopyFrom(TPersistent* Source) override;
  // 5: draws the whole image into Rect, then calls OnAfterDraw.
  void DrawOnCanvas(TCanvas& Canvas, const TRect& Rect) override;
  // 7: true when there is no pixel block.
  bool GetEmpty() const override { return IsEmptyImage(); }
  // 8
  int32_t GetHeight() const override { return Header.biHeight; }
  // 11
  int32_t GetWidth() const override { return Header.biWidth; }
  // 13, 16: EZodozuduError "Dimensions must be change with the NewImage method".
  void SetHeight(int32_t Value) override;
  void SetWidth(int32_t Value) override;
  // 20: one image (ImageToLoad) or, with LoadAllImages, every image as a frame.
  void ReadFromStream(TStream& Stream) override;
  // 21: writes nothing here; every format class writes its file.
  void WriteToStream(TStream& Stream) override;
  // 22: only CF_BITMAP; otherwise EInvalidGraphic "Unknown clipboard format, %d".
  void ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) override;
  // 23: answers CF_BITMAP and a new bitmap holding the image; Palette is left as given.
  void WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE& Palette) override;
  // 24: the number of images in the stream; 1 here, without reading.
  virtual int32_t ImageCount(TStream& Stream);
  // 25: reads image N (from 1) at the stream's position; reads nothing here.
  virtual void SingleLoadFromStream(TStream& Stream, int32_t N);
  // 26: writes this image as a further image of a multi-image stream; here EZodozuduError
  // "The %s format does not support multiple images" (the class name).
  virtual void AppendToStream(TStream& Stream);
  // 27: replaces the image by a new zero-filled one. Palette nullptr takes the format's
  // default palette (the caller's palette is only read and may be this image's LogPalette);
  // a resolution of 0 takes the screen's. Failures leave the image empty:
  // "Internal error: Invalid image format", "CreateDibSection failed" (no memory, a width or
  // height below 1, a row above 2^31 - 1 bytes or a block above 1 GiB).
  virtual void NewImage(int32_t Width, int32_t Height, TImageFormat Format,
                        const LOGPALETTE* Palette, uint16_t XDpi, uint16_t YDpi);

  // ---- construction and release ----
  // Frees the pixel block and all handles; format, RowBytes, LogPalette, frames stay.
  void ReleaseImage();
  bool IsEmptyImage() const { return DibHandle == nullptr; }

  // ---- queries and helpers ----
  // Picture row Row counted from the top: Bits + (Height - Row - 1) * RowBytes. Unchecked.
  uint8_t* ScanLine(int32_t Row) const {
    return Bits + static_cast<int64_t>(Header.biHeight - Row - 1) * RowBytes;
  }
  // Dots per inch from and to the stored pixels per metre (rounded, halves to even).
  int32_t XDpi() const;
  int32_t YDpi() const;
  void SetXDpi(uint16_t Value);
  void SetYDpi(uint16_t Value);
  // The logical palette made from LogPalette on first request; none for true colour.
  HPALETTE PaletteHandle();
  LOGPALETTE* LogPaletteOf() { return &LogPalette; }
  // Header and ColorTable as the one BITMAPINFO that drawing operations are given.
  BITMAPINFO* DibInfo() { return reinterpret_cast<BITMAPINFO*>(&Header); }
  const BITMAPINFO* DibInfo() const { return reinterpret_cast<const BITMAPINFO*>(&Header); }

  // ---- pixel access (unchecked: 0 <= X < width, 0 <= Y < height) ----
  // The colour 0x00RRGGBB; paletted images answer their entry's colour (black past the count).
  uint32_t Pixels(int32_t X, int32_t Y) const;
  // Paletted images store the nearest palette entry's index.
  void SetPixels(int32_t X, int32_t Y, uint32_t Colour);
  // EZodozuduError "The image does not have a palette" for a true-colour image.
  uint8_t PaletteIndex(int32_t X, int32_t Y) const;
  void SetPaletteIndex(int32_t X, int32_t Y, uint32_t Index);

  // ---- frames and animation ----
  void SetLoadAllImages(bool Value) { LoadAllImages = Value; }
  void SetAnimate(bool Value);
  int32_t FrameCount() const { return static_cast<int32_t>(Frames.size()); }
  // Frame N (from 1), owned by the image; EZodozuduError "Frame %d does not exist".
  TDibGraphic* GetFrame(int32_t N);
  // Shows frame N (a copy of it in this image); "Frame %d does not exist".
  void SetCurrentFrame(int32_t N);
  // The animation timer's tick: the next frame, wrapping to 1.
  void AnimationTick();

  // ---- the platform bitmap (drawing and clipboard code) ----
  // Replaces the image with a copy of a platform bitmap (device-dependent or a DIB section).
  void AssignFromBitmapHandle(HBITMAP Bitmap);

  // ---- fields (image classes read and write them directly) ----
  HBITMAP DibHandle = nullptr;
  HDC MemoryDC = nullptr;
  uint8_t* Bits = nullptr;
  HPALETTE PaletteCache = nullptr;
  TImageFormat ImageFormat = ifBlackWhite;
  BITMAPINFOHEADER Header{};
  RGBQUAD ColorTable[256]{};  // directly after Header: together one BITMAPINFO
  LOGPALETTE LogPalette{};
  int32_t RowBytes = 0;
  std::unique_ptr<TCanvas> Canvas;
  int32_t ImageToLoad = 1;
  bool LoadAllImages = false;
  std::vector<std::unique_ptr<TDibGraphic>> Frames;
  int32_t FrameInterval = 200;
  bool Animate = false;
  std::unique_ptr<platform::TTimer> AnimationTimer;
  int32_t CurrentFrame = -1;
  TGetPixelRoutine GetPixelRoutine = nullptr;
  TSetPixelRoutine SetPixelRoutine = nullptr;
  TRedrawEvent OnAfterDraw;
  std::unique_ptr<TRgbToPaletteConverter> Converter;
  HGDIOBJ SavedBitmap = nullptr;
};

// Makes a new, empty image of a class derived from TDibGraphic through its virtual
// constructor; nullptr for an abstract class or one that is not an image class.
std::unique_ptr<TDibGraphic> CreateDibGraphic(TGraphicClass GraphicClass);

// ---- the platform bitmap helpers (drawing and clipboard code) ----
// Describes the bitmap as it will be read; EInvalidGraphic "Invalid bitmap" when unknown.
void GetDibHeader(HBITMAP Bitmap, BITMAPINFOHEADER& Header);
// The buffer sizes for ReadDibBits: header with its colour table, and the pixel block.
void GetDibBufferSizes(HBITMAP Bitmap, uint32_t& HeaderSize, uint32_t& ImageSize);
// Reads the bitmap's colour table and pixels in the form GetDibHeader describes.
bool ReadDibBits(HBITMAP Bitmap, BITMAPINFO* Info, uint8_t* Bits);

// ---- the image-class registry ----
struct TGraphicClassEntry {
  std::string Key;  // the extension, upper case, without its dot
  TGraphicClass GraphicClass;
};
using TGraphicClassList = std::vector<TGraphicClassEntry>;
// In registration order; nullptr before the unit's initialisation and first registration.
extern TGraphicClassList* GraphicClassList;

// Announces the extension to the class library's picture registry and appends
// (upper-cased Ext, GraphicClass) to GraphicClassList; earlier entries are not looked at.
void RegisterGraphicFormat(const std::string& Ext, const std::string& Description,
                           TGraphicClass GraphicClass);
// The class registered first for the name's extension (full path, bare name, "*.BMP" or a bare
// extension "bmp"), letter case ignored; nullptr when none.
TGraphicClass GraphicClassForFile(const std::string& FileName);
// A new, empty image of the registered class; EZodozuduError
// "Graphic files of %s format are not supported or not registered" when none.
std::unique_ptr<TDibGraphic> CreateGraphicForFile(const std::string& FileName);

// The display gamma the PNG reader corrects to (2.2 after the unit's initialisation).
extern double ScreenGamma;

// The unit's initialisation and finalisation (run by InitializeImagingUnits and
// FinalizeImagingUnits, ImagingUnits.h).
void DeRaVoriInitialize();
void DeRaVoriFinalize();
