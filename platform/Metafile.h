// Metafile.h: the class library's Windows metafile picture TMetafile (enhanced metafiles and
// placeable Windows metafiles: read, sized in display pixels, played onto a canvas, written as an
// enhanced metafile) and its recording canvas TMetafileCanvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"

namespace platform {

// The four bytes at offset 40 of an enhanced-metafile header (" EMF"), read least significant
// byte first, and the key at the start of a placeable Windows metafile.
constexpr uint32_t kEmfSignature = 0x464D4520;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

class TMetafile : public TGraphic {
 public:
  static TGraphicClass StaticClass();
  TGraphicClass ClassType() const override { return StaticClass(); }
  const char* ClassName() const override { return "TMetafile"; }

  // Empty, with the enhanced format chosen.
  TMetafile();
  ~TMetafile() override;

  bool Enhanced() const { return enhanced_; }

  // Takes the metafile that starts at the stream's position and reads the stream to its end.
  // More than 100 bytes that begin with a record of type 1 whose signature reads " EMF" are an
  // enhanced metafile; the placeable key with a header whose checksum matches is a placeable
  // Windows metafile; anything else, and a header that gives no size (no reference device, no
  // units per inch), raises EInvalidGraphic "Metafile is not valid" and keeps what was held.
  void LoadFromStream(TStream& Stream);
  // The same for a memory stream, whose bytes are used where they are instead of copied: the
  // stream must outlive this metafile (or its next load) and keep its bytes unchanged meanwhile.
  void LoadFromMemoryInPlace(TMemoryStream& Stream);
  // Writes the records as held; an empty metafile writes nothing.
  void SaveToStream(TStream& Stream);

  // The size in display pixels: an enhanced metafile's frame through its reference device's
  // pixels per millimetre, a placeable one's bounding box through its units per inch and the
  // display's pixels per inch; what SetWidth/SetHeight gave for a metafile being recorded.
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }
  void SetWidth(int32_t Value) override { width_ = Value; }
  void SetHeight(int32_t Value) override { height_ = Value; }
  bool GetEmpty() const override { return size_ == 0; }

  // Plays the records into Rect of the canvas: the frame (or bounding box) covers Rect.
  void DrawOnCanvas(TCanvas& Canvas, const TRect& Rect) override;

  void ReadFromStream(TStream& Stream) override { LoadFromStream(Stream); }
  void WriteToStream(TStream& Stream) override { SaveToStream(Stream); }
  // Metafiles do not go through the clipboard here: EInvalidGraphic.
  void ReadFromClipboard(uint16_t Format, HGDIOBJ Data, HPALETTE Palette) override;
  void WriteToClipboard(uint16_t& Format, HGDIOBJ& Data, HPALETTE& Palette) override;

  // True when playing sets every pixel of a picture of the metafile's size (its first record
  // copies a true-colour bitmap of that size over the whole frame), so that what lies beneath
  // does not show.
  bool CoversItsFrame() const;

  // The bytes held: a whole enhanced metafile, or a placeable Windows metafile.
  const uint8_t* Data() const { return bytes_; }
  size_t DataSize() const { return size_; }

 private:
  friend class TMetafileCanvas;
  // Checks the metafile at Data and takes its kind and size; Size may shrink to the length an
  // enhanced header declares.
  void Take(const uint8_t* Data, size_t& Size);
  std::vector<uint8_t> recorded_;     // the records of a recording canvas
  std::unique_ptr<uint8_t[]> read_;   // the bytes read from a stream
  const uint8_t* bytes_ = nullptr;    // whichever of them holds the metafile, or a stream's bytes
  size_t size_ = 0;
  bool enhanced_ = true;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

// A canvas that records into a metafile. The reference device is the screen: the frame is the
// metafile's width and height in pixels at the screen's millimetres per pixel. What a picture
// draws onto it through the DIB operations (SetDIBitsToDevice, StretchDIBits) is recorded with
// the picture's own bitmap header, colours and rows. Freeing the canvas ends the recording and
// gives the metafile its records, replacing what it held.
class TMetafileCanvas : public TCanvas {
 public:
  TMetafileCanvas(TMetafile& Metafile, HDC ReferenceDevice);
  ~TMetafileCanvas() override;
  TMetafileCanvas(const TMetafileCanvas&) = delete;
  TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

 private:
  TMetafile& metafile_;
  std::unique_ptr<GdiDC> recorder_;
};

// The enhanced-metafile header's reference device for the screen: its size in pixels, and its
// size in millimetres worked out from the display's pixels per inch (never 0).
struct TReferenceDevice {
  int32_t WidthPixels;
  int32_t HeightPixels;
  int32_t WidthMillimetres;
  int32_t HeightMillimetres;
};
TReferenceDevice ScreenReferenceDevice();

}  // namespace platform
