// Metafile.cpp: reading, sizing and saving metafiles, and the recording canvas that writes an
// enhanced metafile of the DIBs drawn onto it.
#include "Metafile.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Gdi.h"
#include "LittleEndian.h"
#include "MetafileRecords.h"
#include "Screen.h"
#include "SysUtils.h"

namespace platform {

namespace metafile {

// Turns metafile headers into pixel sizes, holds the bytes for playing and saving, and builds new
// enhanced metafiles from drawn DIBs. Both loaders pass their bytes through Take, which checks
// them and sets kind and size before the old contents are given up. For recording, TMetafileCanvas
// installs an EmfRecorder as its device; each DrawDib call appends one record, and the canvas's
// destructor fills in the header, adds the end record and hands the bytes to the metafile.
// MulDivRound does the unit conversions in both directions, so a recorded size survives being read
// back.
int32_t MulDivRound(int64_t a, int64_t b, int64_t c) {
  __extension__ using Wide = __int128;
  Wide n = static_cast<Wide>(a) * b;
  Wide d = c;
  if (d == 0) return 0;
  // The sign moves to the numerator, so the rounding below has to look at n alone.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  // Halves round away from zero: 5/2 gives (5 + 1) / 2 = 3, and -5/2 gives -3. Results outside 32
  // bits are clamped, not wrapped.
  const Wide q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
  if (q > INT32_MAX) return INT32_MAX;
  if (q < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(q);
}

}  // namespace metafile

using metafile::Bytes;
using metafile::MulDivRound;

namespace {

// Take relies on this not returning: its member assignments come after every check.
[[noreturn]] void NotValid() { throw EInvalidGraphic("Metafile is not valid"); }

// The records of the DIBs drawn onto the recording canvas. Only drawing through the DIB
// operations is recorded: those are what a picture uses to draw itself.
struct EmfRecorder : GdiDC {
  // Room for the header first, so that ending the recording does not copy the records again.
  std::vector<uint8_t> records = std::vector<uint8_t>(metafile::kEmfHeaderWrittenSize);
  // Counts the DIB records only; the header and the end record are added when the recording ends.
  uint32_t count = 0;
  bool drawn = false;
  // The union of the destination rectangles, right and bottom exclusive; it means something only
  // once drawn is true.
  TRect bounds{};

  // Every refusal comes before the first append, so a DIB that returns false leaves no partial
  // record behind.
  bool DrawDib(const TRect& Dest, const TRect& Src, const BITMAPINFO* Info, const uint8_t* Bits,
               bool Scaled) override {
    if (Info == nullptr || Bits == nullptr || !DrawableDibHeader(Info->bmiHeader)) return false;
    const BITMAPINFOHEADER& h = Info->bmiHeader;
    const uint32_t bits = h.biBitCount;
    if (Src.Width() <= 0 || Src.Height() <= 0 || Dest.Width() <= 0 || Dest.Height() <= 0)
      return false;
    // A negative height marks a top-down DIB. Widening before the negation keeps the lowest 32-bit
    // value from overflowing.
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const uint64_t block = DibRowBytes(h.biWidth, bits) * static_cast<uint64_t>(height);
    uint32_t colours = 0;
    // A used count of 0, or one not below the full palette, means the full palette: 8 bits with 0
    // gives 256 entries, 4 bits with 5 gives 5. Deeper DIBs get no colour table.
    if (bits <= 8) {
      colours = 1u << bits;
      if (h.biClrUsed != 0 && h.biClrUsed < colours) colours = h.biClrUsed;
    }
    // The bytes of the record's own fields before the bitmap header: 17 values of four bytes, then
    // three more when scaled (80) or two when not (76).
    const uint64_t fixed = Scaled ? 80 : 76;
    const uint64_t bmi = 40 + 4ull * colours;
    // Records are padded to whole 32-bit words. An unscaled 24-bit DIB with a 21-byte block takes
    // 76 + 40 + 24 = 140 bytes.
    const uint64_t size = fixed + bmi + ((block + 3) & ~3ull);
    if (size > 0xFFFFFFFFull) return false;
    // The DIB's own coordinates: rows counted from its lower edge when it is bottom-up.
    const int32_t ySrc = h.biHeight > 0 ? static_cast<int32_t>(height - Src.Bottom) : Src.Top;
    const size_t at = records.size();
    records.reserve(at + static_cast<size_t>(size) + 20);  // and the end record
    AppendLe32(records, Scaled ? metafile::EMR_STRETCHDIBITS : metafile::EMR_SETDIBITSTODEVICE);
    AppendLe32(records, static_cast<uint32_t>(size));
    AppendLe32(records, static_cast<uint32_t>(Dest.Left));  // rclBounds, inclusive
    AppendLe32(records, static_cast<uint32_t>(Dest.Top));
    AppendLe32(records, static_cast<uint32_t>(Dest.Right - 1));
    AppendLe32(records, static_cast<uint32_t>(Dest.Bottom - 1));
    AppendLe32(records, static_cast<uint32_t>(Dest.Left));
    AppendLe32(records, static_cast<uint32_t>(Dest.Top));
    AppendLe32(records, static_cast<uint32_t>(Src.Left));
    // For a height of 100 and source rows 10 to 30, a bottom-up DIB stores 100 - 30 = 70 and a
    // top-down one stores 10.
    AppendLe32(records, static_cast<uint32_t>(ySrc));
    AppendLe32(records, static_cast<uint32_t>(Src.Width()));
    AppendLe32(records, static_cast<uint32_t>(Src.Height()));
    AppendLe32(records, static_cast<uint32_t>(fixed));  // offBmiSrc
    AppendLe32(records, static_cast<uint32_t>(bmi));    // cbBmiSrc
    AppendLe32(records, static_cast<uint32_t>(fixed + bmi));  // offBitsSrc
    AppendLe32(records, static_cast<uint32_t>(block));  // cbBitsSrc
    AppendLe32(records, DIB_RGB_COLORS);
    if (Scaled) {
      AppendLe32(records, SRCCOPY);
      AppendLe32(records, static_cast<uint32_t>(Dest.Width()));
      AppendLe32(records, static_cast<uint32_t>(Dest.Height()));
    } else {
      // The record holds all rows of the DIB even when Src is only a part of it, so the scans
      // start at 0 and number the full height.
      AppendLe32(records, 0);  // iStartScan
      AppendLe32(records, static_cast<uint32_t>(height));  // cScans
    }
    // The header is written out field by field as the plain 40-byte form, matching the 40 in bmi.
    // The height keeps its sign, which tells a player the row order.
    AppendLe32(records, 40);
    AppendLe32(records, static_cast<uint32_t>(h.biWidth));
    AppendLe32(records, static_cast<uint32_t>(h.biHeight));
    AppendLe16(records, 1);
    AppendLe16(records, bits);
    AppendLe32(records, BI_RGB);
    AppendLe32(records, static_cast<uint32_t>(block));
    AppendLe32(records, static_cast<uint32_t>(h.biXPelsPerMeter));
    AppendLe32(records, static_cast<uint32_t>(h.biYPelsPerMeter));
    // The resolved count is stored, not biClrUsed, so it agrees with the table that follows.
    AppendLe32(records, colours);
    AppendLe32(records, 0);
    for (uint32_t i = 0; i < colours; ++i) {
      const RGBQUAD& q = Info->bmiColors[i];
      records.push_back(q.rgbBlue);
      records.push_back(q.rgbGreen);
      records.push_back(q.rgbRed);
      records.push_back(0);
    }
    // Bits must point to at least block bytes; the resize after it adds the zero padding up to the
    // declared size.
    records.insert(records.end(), Bits, Bits + block);
    records.resize(at + static_cast<size_t>(size), 0);
    ++count;
    // The first rectangle is taken as it is: a union with the initial zero rectangle would stretch
    // the bounds to the origin.
    if (!drawn) {
      bounds = Dest;
      drawn = true;
    } else {
      bounds.Left = std::min(bounds.Left, Dest.Left);
      bounds.Top = std::min(bounds.Top, Dest.Top);
      bounds.Right = std::max(bounds.Right, Dest.Right);
      bounds.Bottom = std::max(bounds.Bottom, Dest.Bottom);
    }
    return true;
  }
};

}  // namespace

// At 96 pixels per inch, 1920 pixels give 1920 * 254 / 960 = 508 mm. The lower limit of 1 matters
// because Take rejects a header with no millimetres.
TReferenceDevice ScreenReferenceDevice() {
  const QSize px = ScreenPixels();
  // Screens often report no physical size, or an invented one: the size follows from the
  // display's pixels per inch instead.
  const int32_t mmX = std::max(1, MulDivRound(px.width(), 254, int64_t{10} * ScreenLogicalDpiX()));
  const int32_t mmY = std::max(1, MulDivRound(px.height(), 254, int64_t{10} * ScreenLogicalDpiY()));
  return TReferenceDevice{px.width(), px.height(), mmX, mmY};
}

// ---------------------------------------------------------------------------------------------
// TMetafile

TGraphicClass TMetafile::StaticClass() {
  static const TGraphicClassInfo info("TMetafile", TGraphic::StaticClass(),
                                      []() -> TGraphic* { return new TMetafile(); });
  return &info;
}

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

// Works on locals and assigns the members last, so a rejected metafile leaves the held kind and
// size unchanged.
void TMetafile::Take(const uint8_t* Data, size_t& Size) {
  const Bytes b(Data, Size);
  int32_t width = 0, height = 0;
  bool enhanced = false;
  // The fields read below end before offset 88, so the length test covers them all.
  if (b.Size() > 100 && b.U32(0) == metafile::EMR_HEADER && b.U32(40) == kEmfSignature) {
    enhanced = true;
    const uint32_t headerSize = b.U32(4);
    const int32_t deviceX = b.I32(72), deviceY = b.I32(76);
    const int32_t mmX = b.I32(80), mmY = b.I32(84);
    if (headerSize < metafile::kEmfHeaderMinSize || headerSize % 4 != 0 || !b.Has(0, headerSize) ||
        deviceX <= 0 || deviceY <= 0 || mmX <= 0 || mmY <= 0)
      NotValid();
    // The frame is in hundredths of a millimetre.
    const int64_t frameW = int64_t{b.I32(32)} - b.I32(24);
    const int64_t frameH = int64_t{b.I32(36)} - b.I32(28);
    // A frame 50800 wide on a device of 1920 pixels and 508 mm gives 50800 * 1920 / 50800 = 1920
    // pixels.
    width = MulDivRound(frameW, deviceX, int64_t{mmX} * 100);
    height = MulDivRound(frameH, deviceY, int64_t{mmY} * 100);
    // Whatever follows the length the header declares is not part of the metafile.
    const uint32_t declared = b.U32(48);
    // A declared length beyond the data, or shorter than the header itself, is ignored and Size
    // stays.
    if (declared >= headerSize && declared < Size) Size = declared;
  } else if (b.Size() >= metafile::kPlaceableHeaderSize && b.U32(0) == kPlaceableKey) {
    uint16_t sum = 0;
    // The checksum is the XOR of the first ten 16-bit words and is stored in the eleventh, at
    // offset 20.
    for (int i = 0; i < 10; ++i) sum ^= b.U16(2 * i);
    const uint16_t inch = b.U16(14);
    if (sum != b.U16(20) || inch == 0) NotValid();
    // A box 1440 units wide at 1440 units per inch gives 96 pixels on a 96 dpi display.
    width = MulDivRound(int64_t{b.I16(10)} - b.I16(6), ScreenLogicalDpiX(), inch);
    height = MulDivRound(int64_t{b.I16(12)} - b.I16(8), ScreenLogicalDpiY(), inch);
  } else {
    NotValid();
  }
  enhanced_ = enhanced;
  width_ = width;
  height_ = height;
}

void TMetafile::LoadFromStream(TStream& Stream) {
  const int64_t left = Stream.Size() - Stream.Position();
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  if (left > 0) {
    if (static_cast<uint64_t>(left) > SIZE_MAX / 2) NotValid();
    data.reset(new uint8_t[static_cast<size_t>(left)]);
    // Read may deliver less than asked for, so the count it returns is what gets checked and kept.
    size = static_cast<size_t>(Stream.Read(data.get(), left));
  }
  // Must come before the old buffers are released: if it throws, bytes_ still points to valid
  // data.
  Take(data.get(), size);
  read_ = std::move(data);
  recorded_.clear();
  bytes_ = read_.get();
  size_ = size;
  Changed(this);
}

void TMetafile::LoadFromMemoryInPlace(TMemoryStream& Stream) {
  const int64_t at = Stream.Position();
  const int64_t left = Stream.Size() - at;
  const uint8_t* data = left > 0 ? Stream.Memory() + at : nullptr;
  size_t size = left > 0 ? static_cast<size_t>(left) : 0;
  Take(data, size);
  // Leaves the stream where LoadFromStream would, at its end, but only once the metafile has been
  // accepted.
  Stream.Seek(0, TSeekOrigin::soEnd);
  read_.reset();
  recorded_.clear();
  bytes_ = data;
  size_ = size;
  Changed(this);
}

void TMetafile::SaveToStream(TStream& Stream) {
  if (size_ != 0) Stream.WriteBuffer(bytes_, static_cast<int64_t>(size_));
}

void TMetafile::DrawOnCanvas(TCanvas& Canvas, const TRect& R) {
  HDC dc = Canvas.Handle();
  if (dc == nullptr || size_ == 0) return;
  const Bytes b(bytes_, size_);
  if (enhanced_)
    metafile::PlayEnhanced(dc, b, R);
  else
    metafile::PlayPlaceable(dc, b, R);
}

// The size test comes first, so the records are looked at only when there are some. The comparison
// uses the current width and height, including values given by SetWidth and SetHeight.
bool TMetafile::CoversItsFrame() const {
  return enhanced_ && size_ != 0 &&
         metafile::FirstRecordCoversFrame(Bytes(bytes_, size_), width_, height_);
}

void TMetafile::ReadFromClipboard(uint16_t, HGDIOBJ, HPALETTE) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

void TMetafile::WriteToClipboard(uint16_t&, HGDIOBJ&, HPALETTE&) {
  throw EInvalidGraphic("Unsupported clipboard format");
}

// ---------------------------------------------------------------------------------------------
// TMetafileCanvas

TMetafileCanvas::TMetafileCanvas(TMetafile& Metafile, HDC)
    : metafile_(Metafile), recorder_(std::make_unique<EmfRecorder>()) {
  // The canvas draws through a plain pointer to the recorder, which this object owns. The metafile
  // is held by reference and must outlive the canvas, whose destructor writes into it.
  SetHandle(recorder_.get());
}

TMetafileCanvas::~TMetafileCanvas() {
  auto& rec = static_cast<EmfRecorder&>(*recorder_);
  // Members are destroyed before the base class, so the handle is detached while the recorder
  // still exists.
  SetHandle(nullptr);
  const TReferenceDevice device = ScreenReferenceDevice();
  // The size is read only now, so it can be set at any time until the canvas is freed.
  const int64_t w = metafile_.width_, h = metafile_.height_;
  // The frame in hundredths of a millimetre at the header's own millimetres per pixel, so that
  // a reader converting back through the same header gets the size recorded.
  const int32_t frameW = MulDivRound(w, int64_t{device.WidthMillimetres} * 100, device.WidthPixels);
  const int32_t frameH =
      MulDivRound(h, int64_t{device.HeightMillimetres} * 100, device.HeightPixels);
  std::vector<uint8_t> out = std::move(rec.records);
  // The records already start with the room kept for the header; 20 is the end record.
  const uint64_t total = out.size() + 20;
  if (total > 0xFFFFFFFFull) return;  // nothing a 32-bit header can describe: keep what it held
  std::vector<uint8_t> header;
  header.reserve(metafile::kEmfHeaderWrittenSize);
  AppendLe32(header, metafile::EMR_HEADER);
  AppendLe32(header, metafile::kEmfHeaderWrittenSize);
  const TRect bounds = rec.drawn ? rec.bounds : TRect{0, 0, 0, 0};
  AppendLe32(header, static_cast<uint32_t>(bounds.Left));  // rclBounds, inclusive (empty: right < left)
  AppendLe32(header, static_cast<uint32_t>(bounds.Top));
  AppendLe32(header, static_cast<uint32_t>(bounds.Right - 1));
  AppendLe32(header, static_cast<uint32_t>(bounds.Bottom - 1));
  AppendLe32(header, 0);  // rclFrame, inclusive
  AppendLe32(header, 0);
  // The inclusive edge survives the way back: 100 pixels at 1920 per 508 mm make 2646, stored as
  // 2645, and Take computes 2645 * 1920 / 50800 = 99.97, rounded to 100.
  AppendLe32(header, static_cast<uint32_t>(frameW - 1));
  AppendLe32(header, static_cast<uint32_t>(frameH - 1));
  AppendLe32(header, kEmfSignature);
  AppendLe32(header, 0x10000);  // nVersion
  AppendLe32(header, static_cast<uint32_t>(total));
  AppendLe32(header, rec.count + 2);
  AppendLe16(header, 1);  // nHandles: the table's reserved entry 0
  AppendLe16(header, 0);
  AppendLe32(header, 0);  // nDescription
  AppendLe32(header, 0);  // offDescription
  AppendLe32(header, 0);  // nPalEntries
  AppendLe32(header, static_cast<uint32_t>(device.WidthPixels));
  AppendLe32(header, static_cast<uint32_t>(device.HeightPixels));
  AppendLe32(header, static_cast<uint32_t>(device.WidthMillimetres));
  AppendLe32(header, static_cast<uint32_t>(device.HeightMillimetres));
  AppendLe32(header, 0);  // cbPixelFormat
  AppendLe32(header, 0);  // offPixelFormat
  AppendLe32(header, 0);  // bOpenGL
  // The device size again, in micrometres: 1920 pixels at 96 dpi give 508000.
  AppendLe32(header, static_cast<uint32_t>(MulDivRound(device.WidthPixels, 25400, ScreenLogicalDpiX())));
  AppendLe32(header, static_cast<uint32_t>(MulDivRound(device.HeightPixels, 25400, ScreenLogicalDpiY())));
  // Overwrites the placeholder at the front, so the fields above must add up to
  // kEmfHeaderWrittenSize.
  std::copy(header.begin(), header.end(), out.begin());
  AppendLe32(out, metafile::EMR_EOF);
  AppendLe32(out, 20);
  AppendLe32(out, 0);   // nPalEntries
  AppendLe32(out, 16);  // offPalEntries
  AppendLe32(out, 20);  // nSizeLast
  metafile_.recorded_ = std::move(out);
  metafile_.read_.reset();
  // Taken after the move, so that it points into the vector the metafile now owns.
  metafile_.bytes_ = metafile_.recorded_.data();
  metafile_.size_ = metafile_.recorded_.size();
  metafile_.enhanced_ = true;
}

}  // namespace platform
