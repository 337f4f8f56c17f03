// MetafilePlayer.cpp: plays enhanced and placeable Windows metafiles through a painter: the
// device context's state (mapping, objects, colours, clipping, paths) kept as the records set it,
// and shapes, text and bitmaps drawn with Qt.
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "Gdi.h"
#include "MetafileRecords.h"

namespace platform::metafile {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Raster operations the players know by value.
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kSrcPaint = 0x00EE0086;
constexpr uint32_t kSrcAnd = 0x008800C6;
constexpr uint32_t kSrcInvert = 0x00660046;
constexpr uint32_t kSrcErase = 0x00440328;
constexpr uint32_t kNotSrcCopy = 0x00330008;
constexpr uint32_t kNotSrcErase = 0x001100A6;
constexpr uint32_t kPatCopy = 0x00F00021;
constexpr uint32_t kPatInvert = 0x005A0049;
constexpr uint32_t kDstInvert = 0x00550009;
constexpr uint32_t kBlackness = 0x00000042;
constexpr uint32_t kWhiteness = 0x00FF0062;

// The pen style whose dashes the pen itself lists, and the most it may list.
constexpr uint32_t kPsUserStyle = 7;
constexpr uint32_t kMaxStyleEntries = 16;

// Text alignment and output options.
constexpr uint32_t TA_UPDATECP = 1;
constexpr uint32_t TA_RIGHT = 2;
constexpr uint32_t TA_CENTER = 6;
constexpr uint32_t TA_BOTTOM = 8;
constexpr uint32_t TA_BASELINE = 24;
constexpr uint32_t ETO_OPAQUE = 2;
constexpr uint32_t ETO_CLIPPED = 4;
constexpr uint32_t ETO_GLYPH_INDEX = 0x10;
constexpr uint32_t ETO_PDY = 0x2000;

// Caps on what one record may ask for, so that a damaged file cannot make the player allocate
// or draw without bound: a saved-state stack, a font size in pixels, an RLE bitmap's pixels.
constexpr size_t kMaxSavedStates = 65536;
constexpr double kMaxFontPixels = 16384;
constexpr int64_t kMaxDibPixels = int64_t{1} << 28;
constexpr int64_t kMaxRlePixels = int64_t{1} << 24;

QColor ColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

struct Pen {
  uint32_t style = 0;  // PS_SOLID
  double width = 0;    // logical units; 0 is one device pixel
  QColor color = Qt::black;
  std::vector<double> dashes;  // a user style: dash and gap lengths, in the pen's units
};

struct Brush {
  uint32_t style = 0;  // BS_SOLID
  QColor color = Qt::white;
  uint32_t hatch = 0;
  QImage pattern;
};

struct Font {
  int32_t height = 0;
  int32_t escapement = 0;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  QString face;
};

// A slot of the object table: empty, a drawing object, or an object of a kind that is not drawn
// with (a palette, a region) but still holds its slot.
struct Other {};
// A region of the placeable format: rectangles in the logical units it was made in.
struct Region {
  std::vector<QRectF> rects;
};
using Object = std::variant<std::monostate, Pen, Brush, Font, Other, Region>;

struct DcState {
  uint32_t mapMode = 1;  // MM_TEXT
  QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
  QTransform world;
  QPointF cp;
  uint32_t bkMode = 2;  // OPAQUE
  QColor bkColor = Qt::white;
  QColor textColor = Qt::black;
  uint32_t textAlign = 0;
  uint32_t polyFill = 1;  // ALTERNATE
  uint32_t rop2 = 13;     // R2_COPYPEN
  uint32_t arcDirection = 1;  // AD_COUNTERCLOCKWISE
  Pen pen;
  Brush brush;
  Font font;
  std::optional<QRegion> clip;  // in target pixels; none: nothing is clipped
  uint64_t clipId = 0;
  uint32_t stretchMode = 3;  // COLORONCOLOR
};

// A bitmap inside a record, checked before any pixel is read.
struct Dib {
  BITMAPINFO info{};
  const uint8_t* bits = nullptr;
  std::vector<uint8_t> decoded;  // the rows of a run-length encoded bitmap
  QImage image;                  // a JPEG or PNG bitmap, or bit-field rows
  bool ok = false;

  QImage ToImage() const {
    if (!ok) return QImage();
    if (!image.isNull()) return image;
    return DibToImage(&info, bits);
  }
  int32_t Width() const { return info.bmiHeader.biWidth; }
  int32_t Height() const {
    return info.bmiHeader.biHeight < 0 ? -info.bmiHeader.biHeight : info.bmiHeader.biHeight;
  }
  // A rectangle given in the bitmap's own coordinates, as its top-down pixels: rows are counted
  // from its lower edge when it is bottom-up, and First is the first scan line the rows hold (a
  // band's start, counted from the lower edge; from the top when it is top-down).
  QRectF Source(double x, double y, double w, double h, double first = 0) const {
    const double top = info.bmiHeader.biHeight > 0 ? first + Height() - (y + h) : y - first;
    return QRectF(x, top, w, h);
  }
};

// One colour channel of bit-field pixels: its mask, where the mask starts and how many bits it
// has, worked out once for all the pixels.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit MaskChannel(uint32_t m)
      : mask(m), shift(m == 0 ? 0 : std::countr_zero(m)), bits(std::popcount(m)) {}
  // The channel of pixel V in 8 bits.
  uint32_t operator()(uint32_t v) const {
    if (mask == 0) return 0;
    const uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return (x >> (bits - 8)) & 0xFF;
    const uint32_t max = (1u << bits) - 1;
    return max == 0 ? 0 : (x * 255 + max / 2) / max;
  }
};

// Run-length rows (8 or 4 bits per index) into top-down 8-bit rows of Width x Height.
void DecodeRle(const Bytes& src, uint32_t Bits, int32_t Width, int32_t Height, bool BottomUp,
               std::vector<uint8_t>& out) {
  const uint64_t row = DibRowBytes(Width, 8);
  out.assign(static_cast<size_t>(row * Height), 0);
  int64_t x = 0, y = 0;  // y counts from the first stored row
  uint64_t i = 0;
  auto put = [&](uint8_t index) {
    if (x < Width && y < Height) {
      const int64_t r = BottomUp ? Height - 1 - y : y;
      out[static_cast<size_t>(r * row + x)] = index;
    }
    ++x;
  };
  while (src.Has(i, 2)) {
    const uint8_t n = src.U8(i), c = src.U8(i + 1);
    i += 2;
    if (n > 0) {
      for (int k = 0; k < n; ++k)
        put(Bits == 8 ? c : static_cast<uint8_t>((k & 1) ? (c & 0x0F) : (c >> 4)));
    } else if (c == 0) {
      x = 0;
      ++y;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      x += src.U8(i);
      y += src.U8(i + 1);
      i += 2;
    } else {
      const uint64_t bytes = Bits == 8 ? c : (c + 1u) / 2;
      if (!src.Has(i, bytes)) break;
      for (int k = 0; k < c; ++k) {
        const uint8_t b = src.U8(i + (Bits == 8 ? k : k / 2));
        put(Bits == 8 ? b : static_cast<uint8_t>((k & 1) ? (b & 0x0F) : (b >> 4)));
      }
      i += (bytes + 1) & ~1ull;
    }
    if (y >= Height) break;
  }
}

// Reads the bitmap of a record: its header (a core header of 12 bytes or one of 40 bytes and
// more) and colour table from the BMI range, its rows from the bits range. Lines is the number of
// stored scan lines (a band of SETDIBITSTODEVICE), or -1 for the header's height. Usage 1 (colours
// as palette indexes) has no palette to look in here and is refused.
Dib ReadDib(const Bytes& r, uint64_t offBmi, uint64_t cbBmi, uint64_t offBits, uint64_t cbBits,
            uint32_t usage, int64_t Lines = -1) {
  Dib dib;
  const Bytes bmi = r.Sub(offBmi, cbBmi);
  const Bytes bits = r.Sub(offBits, cbBits);
  if (bmi.Size() < 12 || usage != 0) return dib;
  BITMAPINFOHEADER& h = dib.info.bmiHeader;
  const uint32_t headerSize = bmi.U32(0);
  uint32_t colourBytes = 4;
  if (headerSize == 12) {
    h.biWidth = bmi.U16(4);
    h.biHeight = bmi.U16(6);
    h.biBitCount = bmi.U16(10);
    h.biCompression = BI_RGB;
    colourBytes = 3;
  } else if (headerSize >= 40 && headerSize <= bmi.Size()) {
    h.biWidth = bmi.I32(4);
    h.biHeight = bmi.I32(8);
    h.biBitCount = bmi.U16(14);
    h.biCompression = bmi.U32(16);
    h.biClrUsed = bmi.U32(32);
  } else {
    return dib;
  }
  h.biSize = 40;
  h.biPlanes = 1;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return dib;
  const int64_t fullHeight = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
  if (int64_t{h.biWidth} * fullHeight > kMaxDibPixels) return dib;
  const uint32_t c = h.biCompression;
  if (c == 4 || c == 5) {  // BI_JPEG, BI_PNG: the bits are a whole file of that format
    if (!dib.image.loadFromData(bits.Data(), static_cast<int>(std::min<uint64_t>(bits.Size(), INT32_MAX))))
      return dib;
    dib.image = dib.image.convertToFormat(QImage::Format_RGB32);
    dib.ok = !dib.image.isNull();
    return dib;
  }
  const uint32_t bc = h.biBitCount;
  if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32) return dib;
  // The colour table: the count the header gives (all entries of the depth when it gives none),
  // never more than the depth can index.
  uint64_t colours = 0;
  if (bc <= 8) {
    const uint32_t max = 1u << bc;
    colours = h.biClrUsed != 0 && h.biClrUsed < max ? h.biClrUsed : max;
  }
  uint64_t tableAt = headerSize;
  uint32_t masks[3] = {0, 0, 0};
  if (c == BI_BITFIELDS) {
    if (bc != 16 && bc != 32) return dib;
    const uint64_t at = headerSize >= 52 ? 40 : headerSize;
    if (!bmi.Has(at, 12)) return dib;
    for (int i = 0; i < 3; ++i) masks[i] = bmi.U32(at + 4 * i);
    if (headerSize < 52) tableAt += 12;
  } else if (c == BI_RLE8 || c == BI_RLE4) {
    if (bc != (c == BI_RLE8 ? 8u : 4u) || int64_t{h.biWidth} * fullHeight > kMaxRlePixels) return dib;
  } else if (c != BI_RGB) {
    return dib;
  }
  if (!bmi.Has(tableAt, colours * colourBytes)) {
    // Some writers count a full table but store the entries in use only: take what is there.
    colours = (bmi.Size() - std::min<uint64_t>(bmi.Size(), tableAt)) / colourBytes;
    if (bc <= 8 && colours == 0) return dib;
  }
  for (uint64_t i = 0; i < colours && i < 256; ++i) {
    const uint64_t at = tableAt + i * colourBytes;
    dib.info.bmiColors[i] = RGBQUAD{bmi.U8(at), bmi.U8(at + 1), bmi.U8(at + 2), 0};
  }
  h.biClrUsed = static_cast<uint32_t>(colours);
  const int64_t lines = Lines < 0 ? fullHeight : std::min<int64_t>(Lines, fullHeight);
  if (lines <= 0) return dib;
  if (c == BI_RLE8 || c == BI_RLE4) {
    DecodeRle(bits, bc, h.biWidth, static_cast<int32_t>(fullHeight), h.biHeight > 0, dib.decoded);
    h.biBitCount = 8;
    h.biCompression = BI_RGB;
    h.biHeight = -static_cast<int32_t>(fullHeight);  // decoded top-down
    dib.bits = dib.decoded.data();
    dib.ok = true;
    return dib;
  }
  const uint64_t row = DibRowBytes(h.biWidth, bc);
  if (row > kMaxDibRowBytes || !bits.Has(0, row * static_cast<uint64_t>(lines))) return dib;
  h.biHeight = h.biHeight < 0 ? -static_cast<int32_t>(lines) : static_cast<int32_t>(lines);
  dib.bits = bits.Data();
  if (c == BI_BITFIELDS) {
    QImage image(h.biWidth, static_cast<int>(lines), QImage::Format_RGB32);
    if (image.isNull()) return dib;
    const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]);
    for (int64_t y = 0; y < lines; ++y) {
      const uint64_t stored = h.biHeight > 0 ? lines - 1 - y : y;
      auto* d = reinterpret_cast<uint32_t*>(image.scanLine(static_cast<int>(y)));
      for (int32_t x = 0; x < h.biWidth; ++x) {
        const uint64_t at = stored * row + (bc == 16 ? 2ull : 4ull) * x;
        const uint32_t v = bc == 16 ? bits.U16(at) : bits.U32(at);
        d[x] = 0xFF000000u | (red(v) << 16) | (green(v) << 8) | blue(v);
      }
    }
    dib.image = image;
  }
  h.biCompression = BI_RGB;
  dib.ok = true;
  return dib;
}

QPainter::CompositionMode BlitMode(uint32_t rop, bool& known) {
  known = true;
  switch (rop) {
    case kSrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case kSrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case kSrcInvert:
    case kPatInvert: return QPainter::RasterOp_SourceXorDestination;
    case kSrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case kNotSrcCopy: return QPainter::RasterOp_NotSource;
    case kNotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    case kSrcCopy:
    case kPatCopy: return QPainter::CompositionMode_SourceOver;
    default: known = rop == 0x00C000CA;  // MERGECOPY: drawn as a copy
      return QPainter::CompositionMode_SourceOver;
  }
}

// The union of many regions, pairwise, so that n rectangles cost n log n rather than n^2.
QRegion UniteAll(std::vector<QRegion> parts) {
  while (parts.size() > 1) {
    std::vector<QRegion> next;
    next.reserve(parts.size() / 2 + 1);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i].united(parts[i + 1]));
    if (parts.size() % 2) next.push_back(parts.back());
    parts.swap(next);
  }
  return parts.empty() ? QRegion() : parts[0];
}

// The state machine and drawing both players share.
class Player {
 public:
  Player(HDC Dc, const TRect& Dest, double PixelsPerMmX, double PixelsPerMmY)
      : dc_(Dc), pxPerMmX_(PixelsPerMmX), pxPerMmY_(PixelsPerMmY) {
    dest_ = QRectF(Dest.Left, Dest.Top, Dest.Width(), Dest.Height());
  }
  ~Player() {
    if (painter_ != nullptr) {
      painter_->restore();
      dc_->EndPaint();
    }
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  DcState st;
  QTransform play;  // device (reference) coordinates to target coordinates
  std::vector<Object> objects;
  std::vector<DcState> saved;
  bool fixedViewport = false;  // the placeable road: the viewport is the destination

  // ---- mapping ----
  QTransform Page() const {
    double sx = 1, sy = 1;
    switch (st.mapMode) {
      case 2: sx = 0.1 * pxPerMmX_; sy = -0.1 * pxPerMmY_; break;       // MM_LOMETRIC
      case 3: sx = 0.01 * pxPerMmX_; sy = -0.01 * pxPerMmY_; break;     // MM_HIMETRIC
      case 4: sx = 0.254 * pxPerMmX_; sy = -0.254 * pxPerMmY_; break;   // MM_LOENGLISH
      case 5: sx = 0.0254 * pxPerMmX_; sy = -0.0254 * pxPerMmY_; break; // MM_HIENGLISH
      case 6: sx = 25.4 / 1440 * pxPerMmX_; sy = -25.4 / 1440 * pxPerMmY_; break;  // MM_TWIPS
      case 7:
      case 8:
        sx = st.vpExt.x() / st.winExt.x();
        sy = st.vpExt.y() / st.winExt.y();
        if (st.mapMode == 7) {  // MM_ISOTROPIC: one scale, the smaller, with each axis's sign
          const double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = std::copysign(m, sx);
          sy = std::copysign(m, sy);
        }
        break;
      default: break;
    }
    return QTransform(sx, 0, 0, sy, st.vpOrg.x() - st.winOrg.x() * sx,
                      st.vpOrg.y() - st.winOrg.y() * sy);
  }
  QTransform ToDevice() const { return st.world * Page(); }
  QTransform Full() const { return st.world * Page() * play; }
  bool ScalableMode() const { return st.mapMode == 7 || st.mapMode == 8 || fixedViewport; }

  void SetWindowExt(double x, double y) {
    if (x != 0 && y != 0 && ScalableMode()) st.winExt = QPointF(x, y);
  }
  void SetViewportExt(double x, double y) {
    if (x != 0 && y != 0 && ScalableMode() && !fixedViewport) st.vpExt = QPointF(x, y);
  }

  // ---- state ----
  void Save() {
    if (saved.size() < kMaxSavedStates) saved.push_back(st);
  }
  void Restore(int32_t n) {
    // Negative: relative to the latest save; positive: the n-th state saved.
    int64_t index = n < 0 ? static_cast<int64_t>(saved.size()) + n
                          : static_cast<int64_t>(n) - 1;
    if (n == 0 || index < 0 || index >= static_cast<int64_t>(saved.size())) return;
    st = saved[static_cast<size_t>(index)];
    saved.resize(static_cast<size_t>(index));
  }

  // ---- clipping (target pixels) ----
  static QRegion Whole() { return QRegion(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25); }
  void SetClip(std::optional<QRegion> clip) {
    st.clip = std::move(clip);
    st.clipId = ++clipCounter_;
  }
  // Mode: 1 AND, 2 OR, 3 XOR, 4 DIFF, 5 COPY.
  void CombineClip(const QRegion& with, uint32_t mode) {
    const QRegion current = st.clip ? *st.clip : Whole();
    switch (mode) {
      case 1: SetClip(current.intersected(with)); break;
      case 2: SetClip(st.clip ? current.united(with) : current); break;
      case 3: SetClip(current.xored(with)); break;
      case 4: SetClip(current.subtracted(with)); break;
      case 5: SetClip(with); break;
      default: break;
    }
  }
  // Moves the clipping region (if any) by an offset in logical units.
  void OffsetClip(const QPointF& by) {
    if (!st.clip) return;
    const QTransform t = Full();
    const QPointF o = t.map(by) - t.map(QPointF(0, 0));
    if (std::fabs(o.x()) < (1 << 24) && std::fabs(o.y()) < (1 << 24))
      SetClip(st.clip->translated(o.toPoint()));
  }
  // A rectangle of target space in whole pixels: the left and top edges are in, the right and
  // bottom ones out.
  static QRegion PixelRect(const QRectF& r) {
    auto clamp = [](double v) {
      return static_cast<int>(std::lround(std::clamp(v, -double(1 << 24), double(1 << 24))));
    };
    const QRectF n = r.normalized();
    const int l = clamp(n.left()), t = clamp(n.top()), rr = clamp(n.right()), b = clamp(n.bottom());
    if (rr <= l || b <= t) return QRegion();
    return QRegion(l, t, rr - l, b - t);
  }
  // A region of logical rectangles in target pixels.
  QRegion LogicalRegion(const Region& region) const {
    std::vector<QRegion> parts;
    parts.reserve(region.rects.size());
    for (const QRectF& r : region.rects) parts.push_back(LogicalRect(r));
    return UniteAll(std::move(parts));
  }
  QRegion LogicalRect(const QRectF& r) const {
    const QTransform t = Full();
    if (t.type() <= QTransform::TxScale) return PixelRect(t.mapRect(r));
    return PathRegion(t.map([&] {
      QPainterPath p;
      p.addRect(r);
      return p;
    }()));
  }
  static QRegion PathRegion(const QPainterPath& path) {
    const QRectF b = path.boundingRect();
    if (!(b.left() > -(1 << 24) && b.right() < (1 << 24) && b.top() > -(1 << 24) &&
          b.bottom() < (1 << 24)))
      return PixelRect(b);
    return QRegion(path.toFillPolygon().toPolygon(), path.fillRule());
  }

  // ---- objects ----
  void Store(uint64_t index, Object o) {
    if (index > 0 && index < objects.size()) objects[index] = std::move(o);
  }
  // The lowest free slot (the placeable road numbers its objects so): a freed slot, or the next
  // one never used; a full table takes nothing.
  void StoreFirstFree(Object o) {
    size_t index;
    if (!freed_.empty()) {
      index = *freed_.begin();
      freed_.erase(freed_.begin());
    } else if (neverUsed_ < objects.size()) {
      index = neverUsed_++;
    } else {
      return;
    }
    objects[index] = std::move(o);
  }
  void FreeSlot(size_t index) {
    if (index >= objects.size() || std::holds_alternative<std::monostate>(objects[index])) return;
    objects[index] = std::monostate{};
    freed_.insert(index);
  }
  void Select(const Object& o) {
    if (auto* p = std::get_if<Pen>(&o)) st.pen = *p;
    else if (auto* b = std::get_if<Brush>(&o)) st.brush = *b;
    else if (auto* f = std::get_if<Font>(&o)) st.font = *f;
  }
  void SelectStock(uint32_t which) {
    Brush b;
    Pen p;
    switch (which) {
      case 0: b.color = Qt::white; st.brush = b; break;
      case 1: b.color = QColor(0xC0, 0xC0, 0xC0); st.brush = b; break;
      case 2: b.color = QColor(0x80, 0x80, 0x80); st.brush = b; break;
      case 3: b.color = QColor(0x40, 0x40, 0x40); st.brush = b; break;
      case 4: b.color = Qt::black; st.brush = b; break;
      case 5: b.style = 1; st.brush = b; break;
      case 6: p.color = Qt::white; st.pen = p; break;
      case 7: st.pen = p; break;
      case 8: p.style = 5; st.pen = p; break;
      case 18: st.brush = b; break;
      case 19: st.pen = p; break;
      default:
        if (which >= 10 && which <= 17) st.font = Font{};
        break;
    }
  }

  // ---- drawing ----
  QPainter& P() {
    if (painter_ == nullptr) {
      painter_ = &dc_->BeginPaint();
      painter_->save();
      raster_ = painter_->paintEngine() != nullptr &&
                painter_->paintEngine()->type() == QPaintEngine::Raster;
    }
    return *painter_;
  }
  bool Started() const { return painter_ != nullptr; }

  void ApplyClip(QPainter& p) {
    if (appliedClip_ == st.clipId && clipValid_) return;
    p.setTransform(QTransform());
    if (st.clip)
      p.setClipRegion(*st.clip);
    else
      p.setClipping(false);
    appliedClip_ = st.clipId;
    clipValid_ = true;
  }

  double LineScale() const {
    const QTransform t = ToDevice() * play;
    return std::sqrt(std::fabs(t.determinant()));
  }

  // The pen's width in logical units: wider than any picture is as wide as it needs to be.
  double PenWidth() const {
    const double scale = LineScale();
    return std::min(std::fabs(st.pen.width), scale > 0 ? 1e5 / scale : 0.0);
  }
  // Qt takes no pen of 32768 units or more: a pen that wide in logical units is given in target
  // pixels, and the lines it draws are mapped to the target before they are stroked.
  static constexpr double kWidestQtPen = 32767;
  bool PenInPixels() const { return PenWidth() > kWidestQtPen; }

  QPen MakePen() const {
    const uint32_t style = st.pen.style & 0x0F;
    if (style == 5) return QPen(Qt::NoPen);
    QPen q(st.pen.color);
    const double scale = LineScale();
    const double width = PenWidth();
    if (!(width * scale >= 1.5)) {
      q.setWidth(0);
      q.setCosmetic(true);
    } else if (width > kWidestQtPen) {
      q.setWidthF(std::min(width * scale, kWidestQtPen));
    } else {
      q.setWidthF(width);
    }
    switch (style) {
      case kPsUserStyle: {
        // The lengths repeat dash, gap, dash...; an odd count is taken twice so that dashes and
        // gaps swap on the second round. Qt measures them in pen widths, a cosmetic pen's in
        // pixels; a pattern shorter than two pixels is drawn solid.
        QVector<qreal> pattern(st.pen.dashes.begin(), st.pen.dashes.end());
        if (pattern.size() % 2) pattern += pattern;
        double unit = q.isCosmetic() ? 1.0 : width;
        double length = 0;
        for (qreal& v : pattern) {
          v /= unit;
          length += v;
        }
        const double pixels = length * (q.isCosmetic() ? 1.0 : width * scale);
        if (!pattern.isEmpty() && pixels >= 2) q.setDashPattern(pattern);
        break;
      }
      case 1: q.setStyle(Qt::DashLine); break;
      case 2: q.setStyle(Qt::DotLine); break;
      case 3: q.setStyle(Qt::DashDotLine); break;
      case 4: q.setStyle(Qt::DashDotDotLine); break;
      default: q.setStyle(Qt::SolidLine); break;
    }
    switch (st.pen.style & 0x0F00) {
      case 0x100: q.setCapStyle(Qt::SquareCap); break;
      case 0x200: q.setCapStyle(Qt::FlatCap); break;
      default: q.setCapStyle(Qt::RoundCap); break;
    }
    switch (st.pen.style & 0xF000) {
      case 0x1000: q.setJoinStyle(Qt::BevelJoin); break;
      case 0x2000: q.setJoinStyle(Qt::MiterJoin); break;
      default: q.setJoinStyle(Qt::RoundJoin); break;
    }
    return q;
  }

  QBrush MakeBrush(const Brush& b, const QTransform& full) const {
    switch (b.style) {
      case 1: return QBrush(Qt::NoBrush);
      case 2: {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern,
                                                  Qt::FDiagPattern, Qt::BDiagPattern,
                                                  Qt::CrossPattern, Qt::DiagCrossPattern};
        QBrush q(b.color, b.hatch < 6 ? hatches[b.hatch] : Qt::SolidPattern);
        if (full.isInvertible()) q.setTransform(full.inverted());
        return q;
      }
      case 3:
      case 5:
      case 6:
        if (!b.pattern.isNull()) {
          QBrush q(b.pattern);
          if (full.isInvertible()) q.setTransform(full.inverted());
          return q;
        }
        return QBrush(b.color);
      default: return QBrush(b.color);
    }
  }

  // Sets up the painter for a shape in logical coordinates; false when nothing is drawn
  // (R2_NOP).
  bool Prepare(QPainter& p, bool pen, bool brush) {
    ApplyClip(p);
    const QTransform full = Full();
    p.setTransform(full);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen q = pen ? MakePen() : QPen(Qt::NoPen);
    QBrush b = brush ? MakeBrush(st.brush, full) : QBrush(Qt::NoBrush);
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (st.rop2) {
      case 11: return false;  // R2_NOP
      case 1:                 // R2_BLACK
      case 16: {              // R2_WHITE
        const QColor c = st.rop2 == 1 ? Qt::black : Qt::white;
        if (q.style() != Qt::NoPen) q.setColor(c);
        if (b.style() != Qt::NoBrush) b = QBrush(c);
        break;
      }
      case 6: mode = QPainter::RasterOp_NotDestination; break;
      case 7: mode = QPainter::RasterOp_SourceXorDestination; break;
      case 9: mode = QPainter::RasterOp_SourceAndDestination; break;
      case 15: mode = QPainter::RasterOp_SourceOrDestination; break;
      case 4: mode = QPainter::RasterOp_NotSource; break;
      default: break;
    }
    p.setCompositionMode(raster_ ? mode : QPainter::CompositionMode_SourceOver);
    p.setPen(q);
    p.setBrush(b);
    p.setBackgroundMode(st.bkMode == 2 ? Qt::OpaqueMode : Qt::TransparentMode);
    p.setBackground(st.bkColor);
    return true;
  }

  // Fills edge to edge without smoothing, so that shapes laid side by side (a gradient in bands,
  // a border drawn as its own polygon) leave no seam; lines are smoothed when they are drawn over
  // what lies beneath, which is how other programs show these drawings.
  void Paint(QPainter& p, const QPainterPath& path) const {
    const QPen pen = p.pen();
    const QBrush brush = p.brush();
    if (brush.style() != Qt::NoBrush) {
      p.setPen(Qt::NoPen);
      p.drawPath(path);
    }
    if (pen.style() != Qt::NoPen) {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.setRenderHint(QPainter::Antialiasing,
                      p.compositionMode() == QPainter::CompositionMode_SourceOver);
      if (!pen.isCosmetic() && PenInPixels()) {
        const QTransform t = p.transform();
        p.setTransform(QTransform());
        p.drawPath(t.map(path));
        p.setTransform(t);
      } else {
        p.drawPath(path);
      }
      p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.setBrush(brush);
  }

  Qt::FillRule FillRule() const { return st.polyFill == 2 ? Qt::WindingFill : Qt::OddEvenFill; }

  // A shape in logical coordinates: added to the path under construction, or drawn.
  void Shape(QPainterPath path, bool fill) {
    path.setFillRule(FillRule());
    if (inPath_) {
      path_.addPath(ToDevice().map(path));
      return;
    }
    QPainter& p = P();
    if (Prepare(p, true, fill)) Paint(p, path);
  }

  void Polyline(const QPolygonF& pts) {
    if (pts.size() < 2) return;
    QPainterPath path;
    path.addPolygon(pts);
    Shape(path, false);
  }
  void Polygon(const QPolygonF& pts) {
    if (pts.size() < 2) return;
    QPainterPath path;
    path.addPolygon(pts);
    path.closeSubpath();
    Shape(path, true);
  }
  void PolyPolygon(const std::vector<QPolygonF>& polys) {
    QPainterPath path;
    for (const auto& pts : polys) {
      if (pts.size() < 2) continue;
      path.addPolygon(pts);
      path.closeSubpath();
    }
    Shape(path, true);
  }
  void PolyPolyline(const std::vector<QPolygonF>& polys) {
    QPainterPath path;
    for (const auto& pts : polys)
      if (pts.size() >= 2) path.addPolygon(pts);
    Shape(path, false);
  }
  // Béziers: a start point and groups of three; ToCp starts at the current position.
  void Bezier(const QPolygonF& pts, bool fromCp) {
    QPainterPath path;
    int i = 0;
    if (fromCp) {
      path.moveTo(st.cp);
    } else {
      if (pts.isEmpty()) return;
      path.moveTo(pts[0]);
      i = 1;
    }
    for (; i + 2 < pts.size(); i += 3) path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    if (fromCp && !pts.isEmpty()) st.cp = path.currentPosition();
    LineShape(path, fromCp);
  }
  void PolylineTo(const QPolygonF& pts) {
    if (pts.isEmpty()) return;
    QPainterPath path;
    path.moveTo(st.cp);
    for (const QPointF& q : pts) path.lineTo(q);
    st.cp = pts.back();
    LineShape(path, true);
  }
  void LineTo(const QPointF& to) {
    QPainterPath path;
    path.moveTo(st.cp);
    path.lineTo(to);
    st.cp = to;
    LineShape(path, true);
  }
  void MoveTo(const QPointF& to) {
    st.cp = to;
    if (inPath_) {
      path_.moveTo(ToDevice().map(to));
      figureOpen_ = true;
    }
  }
  // Open line work; in a path, work from the current position continues the current figure.
  void LineShape(const QPainterPath& path, bool continues) {
    if (inPath_) {
      const QPainterPath d = ToDevice().map(path);
      if (continues && figureOpen_ && d.elementCount() > 0) {
        for (int k = 1; k < d.elementCount(); ++k) {
          const auto e = d.elementAt(k);
          if (e.isLineTo()) {
            path_.lineTo(e.x, e.y);
          } else if (e.type == QPainterPath::CurveToElement && k + 2 < d.elementCount()) {
            const auto c2 = d.elementAt(k + 1), end = d.elementAt(k + 2);
            path_.cubicTo(QPointF(e.x, e.y), QPointF(c2.x, c2.y), QPointF(end.x, end.y));
            k += 2;
          } else if (e.isMoveTo()) {
            path_.moveTo(e.x, e.y);
          }
        }
      } else {
        path_.addPath(d);
      }
      figureOpen_ = true;
      return;
    }
    QPainter& p = P();
    if (Prepare(p, true, false)) Paint(p, path);
  }

  void Rectangle(const QRectF& r) {
    QPainterPath path;
    path.addRect(r.normalized());
    Shape(path, true);
  }
  void RoundRect(const QRectF& r, double w, double h) {
    QPainterPath path;
    path.addRoundedRect(r.normalized(), std::fabs(w) / 2, std::fabs(h) / 2);
    Shape(path, true);
  }
  void Ellipse(const QRectF& r) {
    QPainterPath path;
    path.addEllipse(r.normalized());
    Shape(path, true);
  }

  // The angle (degrees, counterclockwise on a y-down screen) of the radial through P on the
  // ellipse in Box.
  static double RadialAngle(const QRectF& box, const QPointF& p) {
    const QPointF c = box.center();
    const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / kPi;
  }
  // Kind: 0 arc, 1 chord, 2 pie, 3 arc-to.
  void Arc(const QRectF& boxIn, const QPointF& start, const QPointF& end, int kind) {
    const QRectF box = boxIn.normalized();
    const double a0 = RadialAngle(box, start), a1 = RadialAngle(box, end);
    double sweep = a1 - a0;
    while (sweep <= 0) sweep += 360;
    while (sweep > 360) sweep -= 360;
    // The direction is the device's: a logical space with y up turns it round.
    const bool flipped = ToDevice().determinant() < 0;
    const bool clockwise = (st.arcDirection == 2) != flipped;
    if (clockwise) sweep -= 360;
    if (std::fabs(sweep) < 1e-9) sweep = clockwise ? -360 : 360;
    QPainterPath path;
    if (kind == 2) {
      path.moveTo(box.center());
      path.arcTo(box, a0, sweep);
      path.closeSubpath();
      Shape(path, true);
    } else if (kind == 1) {
      path.arcMoveTo(box, a0);
      path.arcTo(box, a0, sweep);
      path.closeSubpath();
      Shape(path, true);
    } else if (kind == 3) {
      path.moveTo(st.cp);
      path.arcTo(box, a0, sweep);
      st.cp = path.currentPosition();
      LineShape(path, true);
    } else {
      path.arcMoveTo(box, a0);
      path.arcTo(box, a0, sweep);
      LineShape(path, false);
    }
  }
  void AngleArc(const QPointF& c, double radius, double start, double sweep) {
    const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    path.moveTo(st.cp);
    path.arcTo(box, start, sweep);
    st.cp = path.currentPosition();
    LineShape(path, true);
  }

  // A rectangle shaded from one colour to the other, across (or, Vertical, down).
  void Gradient(const QRectF& rect, const QColor& from, const QColor& to, bool vertical) {
    if (inPath_ || rect.isEmpty()) return;
    QPainter& p = P();
    ApplyClip(p);
    p.setTransform(Full());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QLinearGradient g(rect.topLeft(), vertical ? rect.bottomLeft() : rect.topRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(rect, g);
  }

  void FillRegion(const QRegion& region, const Brush& brush) {
    if (inPath_ || region.isEmpty()) return;
    QPainter& p = P();
    ApplyClip(p);
    p.setTransform(QTransform());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QBrush b = MakeBrush(brush, QTransform());
    for (const QRect& r : region) p.fillRect(r, b);
  }

  void SetPixel(const QPointF& at, const QColor& c) {
    if (inPath_) return;
    QPainter& p = P();
    ApplyClip(p);
    p.setTransform(QTransform());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPointF d = Full().map(at);
    p.fillRect(QRectF(std::floor(d.x()), std::floor(d.y()), 1, 1), c);
  }

  // ---- paths ----
  void BeginPath() {
    inPath_ = true;
    path_ = QPainterPath();
    figureOpen_ = false;
  }
  void EndPath() { inPath_ = false; }
  void AbortPath() {
    inPath_ = false;
    path_ = QPainterPath();
  }
  void CloseFigure() {
    if (inPath_) {
      path_.closeSubpath();
      figureOpen_ = false;
    }
  }
  // Fill and stroke the path (device coordinates); the path is used up.
  void DrawPath(bool fill, bool stroke) {
    if (inPath_) return;
    QPainterPath path = path_;
    path_ = QPainterPath();
    path.setFillRule(FillRule());
    QPainter& p = P();
    if (!Prepare(p, stroke, fill)) return;
    const double scale = std::sqrt(std::fabs(ToDevice().determinant()));
    if (stroke) {
      QPen q = p.pen();
      if (!q.isCosmetic() && !PenInPixels()) {
        const double width = q.widthF() * scale;
        if (std::isfinite(width)) {
          q.setWidthF(std::min(width, 1e5));
        } else {  // a transform past the range of doubles: the thinnest line
          q.setWidth(0);
          q.setCosmetic(true);
        }
      }
      p.setPen(q);
    }
    p.setTransform(play);
    if (fill) p.setBrush(MakeBrush(st.brush, play));
    Paint(p, path);
  }
  void SelectClipPath(uint32_t mode) {
    if (inPath_) return;
    QPainterPath path = play.map(path_);
    path.setFillRule(FillRule());
    path_ = QPainterPath();
    CombineClip(PathRegion(path), mode);
  }

  // ---- text ----
  void Text(QPointF ref, const QString& s, const std::vector<double>& dx, uint32_t options,
            const std::optional<QRectF>& rect) {
    if (inPath_) return;
    QPainter& p = P();
    ApplyClip(p);
    const QTransform full = Full();
    if (rect && (options & ETO_OPAQUE)) {
      p.setTransform(full);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.fillRect(rect->normalized(), st.bkColor);
    }
    if (s.isEmpty()) return;
    const bool updateCp = (st.textAlign & TA_UPDATECP) != 0;
    if (updateCp) ref = st.cp;
    const double sx = QLineF(full.map(QPointF(0, 0)), full.map(QPointF(1, 0))).length();
    const double sy = QLineF(full.map(QPointF(0, 0)), full.map(QPointF(0, 1))).length();
    const Font& f = st.font;
    double pixels = f.height == 0 ? 16 * play.m22() : std::fabs(static_cast<double>(f.height)) * sy;
    pixels = std::clamp(pixels, 1.0, kMaxFontPixels);
    QFont font(f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    if (f.height > 0) {
      // A positive height is the cell's (ascent and descent), not the characters'.
      const QFontMetricsF m(font);
      const double cell = m.ascent() + m.descent();
      if (cell > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels * pixels / cell))));
    }
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeout);
    const QFontMetricsF m(font);
    std::vector<double> advances;
    double total = 0;
    if (!dx.empty()) {
      for (double d : dx) {
        advances.push_back(d * sx);
        total += d * sx;
      }
    } else {
      total = (options & ETO_GLYPH_INDEX) ? 0 : m.horizontalAdvance(s);
    }
    double x = 0;
    const uint32_t h = st.textAlign & TA_CENTER;
    if (h == TA_CENTER) x = -total / 2;
    else if (h == TA_RIGHT) x = -total;
    double y = 0;
    const uint32_t v = st.textAlign & TA_BASELINE;
    if (v == TA_BASELINE) y = 0;
    else if (v == TA_BOTTOM) y = -m.descent();
    else y = m.ascent();
    QTransform t;
    t.translate(full.map(ref).x(), full.map(ref).y());
    t.rotate(-f.escapement / 10.0);
    p.setTransform(t);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (rect && (options & ETO_CLIPPED)) {
      QPainterPath clip;
      clip.addRect(rect->normalized());
      p.setClipPath(t.inverted().map(full.map(clip)), Qt::IntersectClip);
      clipValid_ = false;
    }
    if (st.bkMode == 2 && !(options & ETO_OPAQUE))
      p.fillRect(QRectF(x, y - m.ascent(), total, m.ascent() + m.descent()), st.bkColor);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(st.textColor);
    // Underline and strike-out are drawn here across the whole run, so that text placed
    // glyph by glyph gets one line at the font's own position whichever way it is drawn.
    QFont plain = font;
    plain.setUnderline(false);
    plain.setStrikeOut(false);
    p.setFont(plain);
    if (options & ETO_GLYPH_INDEX)
      DrawGlyphIndexes(p, plain, s, advances, x, y);
    else if (advances.empty() || !DrawPlaced(p, plain, s, advances, x, y))
      p.drawText(QPointF(x, y), s);
    const double thickness = std::max(1.0, m.lineWidth());
    if (f.underline && total > 0)
      p.fillRect(QRectF(x, y + m.underlinePos(), total, thickness), st.textColor);
    if (f.strikeout && total > 0)
      p.fillRect(QRectF(x, y - m.strikeOutPos(), total, thickness), st.textColor);
    if (updateCp && sx > 0) st.cp = QPointF(ref.x() + total / sx, ref.y());
  }

  // Glyphs of Raw at the advances given, the font's own past their end, from (X, Y).
  static void DrawGlyphs(QPainter& p, const QRawFont& raw, const QFont& font,
                         const QList<quint32>& glyphs, const std::vector<double>& advances,
                         double x, double y) {
    const QList<QPointF> own = raw.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    double at = x;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      positions.append(QPointF(at, y));
      at += i < static_cast<qsizetype>(advances.size()) ? advances[static_cast<size_t>(i)]
            : i < own.size()                             ? own[i].x()
                                                         : 0;
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    run.setUnderline(font.underline());
    run.setStrikeOut(font.strikeOut());
    p.drawGlyphRun(QPointF(0, 0), run);
  }

  // Text recorded as the glyph numbers of the font it was recorded with: drawn as the same
  // numbers of the font that stands in for it here (metric-compatible fonts mostly share them).
  static void DrawGlyphIndexes(QPainter& p, const QFont& font, const QString& s,
                               const std::vector<double>& advances, double x, double y) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) return;
    QList<quint32> glyphs;
    glyphs.reserve(s.size());
    for (QChar c : s) glyphs.append(c.unicode());
    DrawGlyphs(p, raw, font, glyphs, advances, x, y);
  }

  // Draws S with each character at the advances the record gives, in one glyph run when the font
  // has every glyph; otherwise character by character so that Qt may fall back to another font.
  // False when the text is too long for that (it is then drawn as Qt places it).
  static bool DrawPlaced(QPainter& p, const QFont& font, const QString& s,
                         const std::vector<double>& advances, double x, double y) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.isValid() ? raw.glyphIndexesForString(s) : QList<quint32>();
    if (glyphs.size() == s.size() && std::find(glyphs.begin(), glyphs.end(), 0u) == glyphs.end()) {
      DrawGlyphs(p, raw, font, glyphs, advances, x, y);
      return true;
    }
    if (s.size() > 4096) return false;
    double at = x;
    for (qsizetype i = 0; i < s.size(); ++i) {
      qsizetype n = 1;
      if (s[i].isHighSurrogate() && i + 1 < s.size()) n = 2;
      p.drawText(QPointF(at, y), s.mid(i, n));
      for (qsizetype k = 0; k < n && i + k < static_cast<qsizetype>(advances.size()); ++k)
        at += advances[static_cast<size_t>(i + k)];
      i += n - 1;
    }
    return true;
  }

  // ---- bitmaps ----
  // Dest in logical coordinates; Src in the image's top-down pixels.
  void Blit(const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop,
            double opacity = 1.0) {
    if (inPath_ || image.isNull() || dest.width() == 0 || dest.height() == 0 ||
        src.width() <= 0 || src.height() <= 0)
      return;
    bool known = false;
    const QPainter::CompositionMode mode = BlitMode(rop, known);
    if (!known) {
      PatBlt(dest, rop);
      return;
    }
    QPainter& p = P();
    ApplyClip(p);
    QTransform full = Full();
    // Mirrored destinations: draw into the normalised rectangle through a flip.
    QRectF d = dest;
    if (d.width() < 0 || d.height() < 0) {
      const QPointF c = d.center();
      QTransform flip;
      flip.translate(c.x(), c.y());
      flip.scale(d.width() < 0 ? -1 : 1, d.height() < 0 ? -1 : 1);
      flip.translate(-c.x(), -c.y());
      full = flip * full;
      d = d.normalized();
    }
    p.setTransform(full);
    p.setCompositionMode(raster_ ? mode : QPainter::CompositionMode_SourceOver);
    p.setOpacity(opacity);
    const bool scaled = std::fabs(full.m11() * d.width() - src.width()) > 0.5 ||
                        std::fabs(full.m22() * d.height() - src.height()) > 0.5;
    p.setRenderHint(QPainter::SmoothPixmapTransform, scaled && st.stretchMode == 4);
    p.drawImage(d, image, src);
    p.setOpacity(1.0);
  }
  void PatBlt(const QRectF& dest, uint32_t rop) {
    if (inPath_) return;
    QPainter& p = P();
    ApplyClip(p);
    const QTransform full = Full();
    p.setTransform(full);
    p.setPen(Qt::NoPen);
    const QRectF d = dest.normalized();
    switch (rop) {
      case kBlackness:
      case kWhiteness:
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(d, rop == kBlackness ? Qt::black : Qt::white);
        break;
      case kDstInvert:
        if (raster_) {
          p.setCompositionMode(QPainter::RasterOp_NotDestination);
          p.fillRect(d, Qt::white);
        }
        break;
      case kPatCopy:
      case kPatInvert:
        p.setCompositionMode(rop == kPatInvert && raster_ ? QPainter::RasterOp_SourceXorDestination
                                                          : QPainter::CompositionMode_SourceOver);
        p.fillRect(d, MakeBrush(st.brush, full));
        break;
      default: break;  // other raster operations without a source leave the picture as it is
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }

  // The unscaled copy of a true-colour DIB straight into a true-colour picture, before anything
  // else has been painted: no conversion of the whole picture for the common one-bitmap file.
  bool DirectDib(const QRectF& dest, const Dib& dib, const QRectF& src, uint32_t rop) {
    if (painter_ != nullptr || inPath_ || st.clip || rop != kSrcCopy || !dib.ok ||
        !dib.image.isNull() || dib.info.bmiHeader.biBitCount != 24)
      return false;
    if (dc_->Painting() || dc_->device != nullptr || dc_->painter != nullptr) return false;
    auto* b = static_cast<GdiBitmap*>(dc_->selectedBitmap);
    if (b == nullptr || b->kind != GdiKind::Bitmap || !b->dibSection ||
        b->info.bmiHeader.biBitCount != 24)
      return false;
    const QTransform full = Full();
    if (full.type() > QTransform::TxScale || full.m11() <= 0 || full.m22() <= 0) return false;
    const QRectF d = full.mapRect(dest);
    auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-6 && std::fabs(v) < 1e9; };
    if (!whole(d.left()) || !whole(d.top()) || !whole(d.width()) || !whole(d.height()) ||
        std::round(d.width()) != src.width() || std::round(d.height()) != src.height() ||
        !whole(src.left()) || !whole(src.top()))
      return false;
    const TRect to{static_cast<int32_t>(std::round(d.left())), static_cast<int32_t>(std::round(d.top())),
                   static_cast<int32_t>(std::round(d.right())), static_cast<int32_t>(std::round(d.bottom()))};
    const TRect from{static_cast<int32_t>(src.left()), static_cast<int32_t>(src.top()),
                     static_cast<int32_t>(src.right()), static_cast<int32_t>(src.bottom())};
    dc_->DrawDib(to, from, &dib.info, dib.bits, false);
    return true;
  }

  // A DIB record: Dest in logical coordinates, Src in the DIB's top-down pixels.
  void DrawDib(const QRectF& dest, const Dib& dib, const QRectF& src, uint32_t rop) {
    if (!dib.ok || inPath_) return;
    if (DirectDib(dest, dib, src, rop)) return;
    Blit(dest, dib.ToImage(), src, rop);
  }

  void SetStretchMode(uint32_t m) { st.stretchMode = m; }

 private:
  HDC dc_;
  QPainter* painter_ = nullptr;
  bool raster_ = false;
  QRectF dest_;
  double pxPerMmX_, pxPerMmY_;
  QPainterPath path_;
  bool inPath_ = false;
  bool figureOpen_ = false;
  uint64_t clipCounter_ = 0;
  std::set<size_t> freed_;
  size_t neverUsed_ = 0;
  uint64_t appliedClip_ = 0;
  bool clipValid_ = false;
};

// ---------------------------------------------------------------------------------------------
// Enhanced metafiles

QPolygonF Points(const Bytes& r, uint64_t at, uint64_t count, bool small) {
  QPolygonF pts;
  const uint64_t size = small ? 4 : 8;
  if (!r.Has(at, count * size)) return pts;  // count is at most 2^32: no overflow in 64 bits
  pts.reserve(static_cast<qsizetype>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t p = at + i * size;
    if (small)
      pts.append(QPointF(r.I16(p), r.I16(p + 2)));
    else
      pts.append(QPointF(r.I32(p), r.I32(p + 4)));
  }
  return pts;
}

// The polygons of a poly-polygon or poly-polyline record: N point counts of CountBytes (4 or 2)
// each at CountsAt, then the points (see Points). None when the counts or the points leave the
// record, or when the counts do not add up to Total (if given).
std::optional<std::vector<QPolygonF>> CountedPolygons(const Bytes& r, uint64_t countsAt, uint64_t n,
                                                      uint64_t countBytes, bool small,
                                                      std::optional<uint64_t> total = {}) {
  if (!r.Has(countsAt, n * countBytes)) return std::nullopt;
  auto count = [&](uint64_t i) -> uint64_t {
    const uint64_t at = countsAt + countBytes * i;
    return countBytes == 4 ? r.U32(at) : r.U16(at);
  };
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum += count(i);
  if (total && sum != *total) return std::nullopt;
  const QPolygonF all = Points(r, countsAt + n * countBytes, sum, small);
  if (static_cast<uint64_t>(all.size()) != sum) return std::nullopt;
  std::vector<QPolygonF> polys;
  uint64_t at = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t c = count(i);
    polys.push_back(all.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(c)));
    at += c;
  }
  return polys;
}

QRectF RectL(const Bytes& r, uint64_t at) {
  const double l = r.I32(at), t = r.I32(at + 4), rr = r.I32(at + 8), b = r.I32(at + 12);
  return QRectF(QPointF(l, t), QPointF(rr, b));
}

QTransform XForm(const Bytes& r, uint64_t at) {
  const double v[6] = {r.F32(at), r.F32(at + 4), r.F32(at + 8),
                       r.F32(at + 12), r.F32(at + 16), r.F32(at + 20)};
  for (double x : v)
    if (!std::isfinite(x) || std::fabs(x) > 1e12) return QTransform();
  return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

bool Usable(const QTransform& t) {
  return std::isfinite(t.determinant()) && std::fabs(t.determinant()) > 1e-30;
}

// An unscaled copy of a DIB: its corner At in logical coordinates, the copy as big in device
// pixels as Src is in the bitmap's.
void DrawDibUnscaled(Player& pl, const QPointF& at, const Dib& dib, const QRectF& src) {
  const QTransform toDevice = pl.ToDevice();
  if (!Usable(toDevice)) return;
  const QPointF corner = toDevice.map(at);
  pl.DrawDib(toDevice.inverted().mapRect(QRectF(corner, src.size())), dib, src, kSrcCopy);
}

// Region data (RGNDATAHEADER and rectangles, in reference-device pixels) in target pixels.
std::optional<QRegion> RegionOf(const Bytes& rgn, const QTransform& play) {
  const uint64_t count = rgn.U32(8);
  const uint64_t at = rgn.U32(0) >= 32 ? rgn.U32(0) : 32;
  if (!rgn.Has(at, count * 16)) return std::nullopt;
  std::vector<QRegion> parts;
  parts.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t p = at + 16 * i;
    const QRectF r(QPointF(rgn.I32(p), rgn.I32(p + 4)), QPointF(rgn.I32(p + 8), rgn.I32(p + 12)));
    if (r.width() > 0 && r.height() > 0) parts.push_back(Player::PixelRect(play.mapRect(r)));
  }
  return UniteAll(std::move(parts));
}

Pen ReadLogPen(const Bytes& r, uint64_t at) {
  Pen p;
  p.style = r.U32(at);
  p.width = r.I32(at + 4);
  p.color = ColorRef(r.U32(at + 12));
  return p;
}

Brush BrushOf(uint32_t style, uint32_t colour, uint32_t hatch) {
  Brush b;
  b.style = style;
  b.color = ColorRef(colour);
  b.hatch = hatch;
  return b;
}

QString Utf16(const Bytes& r, uint64_t at, uint64_t chars) {
  if (!r.Has(at, chars * 2)) return QString();
  QString s;
  s.reserve(static_cast<qsizetype>(chars));
  for (uint64_t i = 0; i < chars; ++i) s.append(QChar(r.U16(at + 2 * i)));
  return s;
}

QString FaceName(const QString& raw) {
  const qsizetype end = raw.indexOf(QChar(0));
  return (end < 0 ? raw : raw.left(end)).trimmed();
}

void PlayEmfText(Player& pl, const Bytes& r, bool wide) {
  const QPointF ref(r.I32(36), r.I32(40));
  const uint64_t chars = r.U32(44), offString = r.U32(48), options = r.U32(52), offDx = r.U32(72);
  std::optional<QRectF> rect;
  const QRectF rc = RectL(r, 56);
  if (rc.width() != 0 && rc.height() != 0) rect = rc;
  QString s;
  if (wide) {
    s = Utf16(r, offString, chars);
  } else if (r.Has(offString, chars)) {
    s = QString::fromLatin1(reinterpret_cast<const char*>(r.Data() + offString),
                            static_cast<qsizetype>(chars));
  }
  if (static_cast<uint64_t>(s.size()) != chars) s.clear();
  std::vector<double> dx;
  const uint64_t step = (options & ETO_PDY) ? 8 : 4;
  if (offDx != 0 && !s.isEmpty() && r.Has(offDx, chars * step)) {
    dx.reserve(static_cast<size_t>(chars));
    for (uint64_t i = 0; i < chars; ++i) dx.push_back(r.I32(offDx + i * step));
  }
  pl.Text(ref, s, dx, static_cast<uint32_t>(options), rect);
}

// A bitmap blit record (BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT share the layout):
// destination at 24..36, raster operation at 40, source origin at 44, its transform at 52, then
// the bitmap's ranges at 80..96 and, stretched, the source size at 100.
void PlayEmfBlit(Player& pl, const Bytes& r, uint32_t type) {
  const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
  const uint32_t rop = r.U32(40);
  const uint64_t cbBmi = r.U32(88);
  if (cbBmi == 0) {
    pl.PatBlt(dest, rop);
    return;
  }
  const bool stretched = type != 76 && type != 78;
  if (stretched && r.Size() < 108) return;
  const Dib dib = ReadDib(r, r.U32(84), cbBmi, r.U32(92), r.U32(96), r.U32(80));
  if (!dib.ok) return;
  QRectF src(r.I32(44), r.I32(48), stretched ? r.I32(100) : dest.width(),
             stretched ? r.I32(104) : dest.height());
  const QTransform xs = XForm(r, 52);
  if (Usable(xs) && !xs.isIdentity()) src = xs.mapRect(src);
  if (type == 114) {  // ALPHABLEND: the blend function in place of the raster operation
    const double constant = ((rop >> 16) & 0xFF) / 255.0;
    QImage image = dib.ToImage();
    if ((rop >> 24) & 1) {  // AC_SRC_ALPHA: 32-bit rows with premultiplied alpha
      if (dib.info.bmiHeader.biBitCount == 32 && dib.image.isNull()) {
        image = QImage(dib.Width(), dib.Height(), QImage::Format_ARGB32_Premultiplied);
        const uint64_t row = DibRowBytes(dib.Width(), 32);
        const bool bottomUp = dib.info.bmiHeader.biHeight > 0;
        for (int y = 0; y < dib.Height(); ++y) {
          const uint8_t* s = dib.bits + row * (bottomUp ? dib.Height() - 1 - y : y);
          auto* d = reinterpret_cast<uint32_t*>(image.scanLine(y));
          for (int x = 0; x < dib.Width(); ++x) {
            const uint32_t a = s[4 * x + 3];
            const uint32_t cr = std::min<uint32_t>(s[4 * x + 2], a), cg = std::min<uint32_t>(s[4 * x + 1], a),
                           cb = std::min<uint32_t>(s[4 * x], a);
            d[x] = (a << 24) | (cr << 16) | (cg << 8) | cb;
          }
        }
      }
    }
    pl.Blit(dest, image, src, kSrcCopy, constant);
    return;
  }
  if (type == 78) {  // MASKBLT: the source where the mask is set, the picture where it is not
    QImage image = dib.ToImage().convertToFormat(QImage::Format_ARGB32);
    const Dib mask = ReadDib(r, r.U32(112), r.U32(116), r.U32(120), r.U32(124), r.U32(108));
    const QImage m = mask.ToImage().convertToFormat(QImage::Format_RGB32);
    const int mx = r.I32(100), my = r.I32(104);
    const int sx = static_cast<int>(src.x()), sy = static_cast<int>(src.y());
    for (int y = 0; y < image.height() && !m.isNull(); ++y) {
      auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int u = x - sx + mx, v = y - sy + my;
        const bool set = u >= 0 && v >= 0 && u < m.width() && v < m.height() &&
                         qGray(reinterpret_cast<const QRgb*>(m.constScanLine(v))[u]) >= 128;
        if (!set) d[x] = 0;
      }
    }
    pl.Blit(dest, image, src, kSrcCopy);
    return;
  }
  if (type == 116) {  // TRANSPARENTBLT: one colour of the source is left out
    QImage image = dib.ToImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb key = 0xFF000000u | (ColorRef(rop).rgb() & 0xFFFFFF);
    for (int y = 0; y < image.height(); ++y) {
      auto* d = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if (d[x] == key) d[x] = 0;
    }
    pl.Blit(dest, image, src, kSrcCopy);
    return;
  }
  pl.DrawDib(dest, dib, src, rop);
}

// GRADIENTFILL: vertices (position and 16-bit colour channels), then rectangles (two vertex
// indexes, shaded across or down) or triangles (three, filled with their mean colour).
void PlayGradientFill(Player& pl, const Bytes& r) {
  const uint64_t nVer = r.U32(24), nTri = r.U32(28);
  const uint32_t mode = r.U32(32);
  const uint64_t per = mode == 2 ? 12 : 8;
  if (!r.Has(36, nVer * 16) || !r.Has(36 + nVer * 16, nTri * per)) return;
  auto vertex = [&](uint64_t i) {
    const uint64_t at = 36 + 16 * i;
    return std::pair{QPointF(r.I32(at), r.I32(at + 4)),
                     QColor(r.U16(at + 8) >> 8, r.U16(at + 10) >> 8, r.U16(at + 12) >> 8)};
  };
  const uint64_t base = 36 + nVer * 16;
  const Pen pen = pl.st.pen;
  const Brush brush = pl.st.brush;
  pl.st.pen.style = 5;
  for (uint64_t k = 0; k < nTri; ++k) {
    const uint64_t at = base + k * per;
    const uint64_t a = r.U32(at), b = r.U32(at + 4), c = mode == 2 ? r.U32(at + 8) : 0;
    if (a >= nVer || b >= nVer || c >= nVer) continue;
    const auto [pa, ca] = vertex(a);
    const auto [pb, cb] = vertex(b);
    if (mode == 2) {
      const auto [pc, cc] = vertex(c);
      pl.st.brush = BrushOf(0, 0, 0);
      pl.st.brush.color = QColor((ca.red() + cb.red() + cc.red()) / 3,
                                 (ca.green() + cb.green() + cc.green()) / 3,
                                 (ca.blue() + cb.blue() + cc.blue()) / 3);
      pl.Polygon(QPolygonF({pa, pb, pc}));
    } else if (mode <= 1) {
      pl.Gradient(QRectF(pa, pb).normalized(), ca, cb, mode == 1);
    }
  }
  pl.st.pen = pen;
  pl.st.brush = brush;
}

void PlayEmfRecord(Player& pl, const Bytes& r, uint32_t type) {
  const uint64_t size = r.Size();
  switch (type) {
    // ---- mapping ----
    case 9: pl.SetWindowExt(r.I32(8), r.I32(12)); break;
    case 10: pl.st.winOrg = QPointF(r.I32(8), r.I32(12)); break;
    case 11: pl.SetViewportExt(r.I32(8), r.I32(12)); break;
    case 12: pl.st.vpOrg = QPointF(r.I32(8), r.I32(12)); break;
    case 17: {
      const uint32_t m = r.U32(8);
      if (m >= 1 && m <= 8) pl.st.mapMode = m;
      break;
    }
    case 31:
    case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
      const int32_t xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
      if (xd == 0 || yd == 0) break;
      const QPointF e = type == 31 ? pl.st.vpExt : pl.st.winExt;
      const double nx = e.x() * xn / xd, ny = e.y() * yn / yd;
      if (type == 31) pl.SetViewportExt(nx, ny); else pl.SetWindowExt(nx, ny);
      break;
    }
    case 33: pl.Save(); break;
    case 34: pl.Restore(r.I32(8)); break;
    case 35: {
      const QTransform t = XForm(r, 8);
      if (Usable(t)) pl.st.world = t;
      break;
    }
    case 36: {
      const QTransform t = XForm(r, 8);
      switch (r.U32(32)) {
        case 1: pl.st.world = QTransform(); break;
        case 2: if (Usable(t)) pl.st.world = t * pl.st.world; break;
        case 3: if (Usable(t)) pl.st.world = pl.st.world * t; break;
        case 4: if (Usable(t)) pl.st.world = t; break;
        default: break;
      }
      break;
    }
    // ---- objects ----
    case 37: {
      const uint32_t ih = r.U32(8);
      if (ih & 0x80000000u) pl.SelectStock(ih & 0x7FFFFFFFu);
      else if (ih < pl.objects.size()) pl.Select(pl.objects[ih]);
      break;
    }
    case 40: {
      const uint32_t ih = r.U32(8);
      if (ih > 0 && ih < pl.objects.size()) pl.objects[ih] = std::monostate{};
      break;
    }
    case 38: if (size >= 28) pl.Store(r.U32(8), ReadLogPen(r, 12)); break;
    case 95: {  // EXTCREATEPEN
      if (size < 52) break;
      Pen p;
      p.style = r.U32(28);
      p.width = (p.style & 0x00010000u) ? r.U32(32) : 0;  // a cosmetic pen is one pixel wide
      if (r.U32(36) == 1) p.style = (p.style & ~0x0Fu) | 5;  // a hollow brush draws nothing
      p.color = ColorRef(r.U32(40));
      const uint32_t entries = r.U32(48);
      if ((p.style & 0x0F) == kPsUserStyle && entries <= kMaxStyleEntries &&
          r.Has(52, uint64_t{entries} * 4)) {
        for (uint32_t i = 0; i < entries; ++i) p.dashes.push_back(r.U32(52 + 4 * i));
      }
      pl.Store(r.U32(8), p);
      break;
    }
    case 39: if (size >= 24) pl.Store(r.U32(8), BrushOf(r.U32(12), r.U32(16), r.U32(20))); break;
    case 93:
    case 94: {  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
      if (size < 32) break;
      Brush b = BrushOf(5, 0, 0);
      b.pattern = ReadDib(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), r.U32(12)).ToImage();
      if (type == 93 && !b.pattern.isNull()) {
        // A monochrome pattern takes the text colour for 0 and the background colour for 1.
        QImage p = b.pattern.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < p.height(); ++y) {
          auto* d = reinterpret_cast<QRgb*>(p.scanLine(y));
          for (int x = 0; x < p.width(); ++x)
            d[x] = (qGray(d[x]) < 128 ? pl.st.textColor : pl.st.bkColor).rgb();
        }
        b.pattern = p;
      }
      if (b.pattern.isNull() || b.pattern.width() > 4096 || b.pattern.height() > 4096)
        b = BrushOf(0, 0x808080, 0);
      pl.Store(r.U32(8), b);
      break;
    }
    case 82: {  // EXTCREATEFONTINDIRECTW: a LOGFONTW at 12
      if (size < 12 + 28 + 64) break;
      Font f;
      f.height = r.I32(12);
      f.escapement = r.I32(20);
      f.weight = r.I32(28);
      f.italic = r.U8(32) != 0;
      f.underline = r.U8(33) != 0;
      f.strikeout = r.U8(34) != 0;
      f.face = FaceName(Utf16(r, 40, 32));
      pl.Store(r.U32(8), f);
      break;
    }
    case 49:   // CREATEPALETTE
    case 99:   // CREATECOLORSPACE
    case 122:  // CREATECOLORSPACEW
      pl.Store(r.U32(8), Other{});
      break;
    // ---- state ----
    case 18: pl.st.bkMode = r.U32(8); break;
    case 19: pl.st.polyFill = r.U32(8); break;
    case 20: pl.st.rop2 = r.U32(8); break;
    case 21: pl.SetStretchMode(r.U32(8)); break;
    case 22: pl.st.textAlign = r.U32(8); break;
    case 24: pl.st.textColor = ColorRef(r.U32(8)); break;
    case 25: pl.st.bkColor = ColorRef(r.U32(8)); break;
    case 57: pl.st.arcDirection = r.U32(8); break;
    case 27: pl.MoveTo(QPointF(r.I32(8), r.I32(12))); break;
    // ---- clipping ----
    case 29:
    case 30: {  // EXCLUDECLIPRECT, INTERSECTCLIPRECT
      const QRegion p = pl.LogicalRect(RectL(r, 8));
      pl.CombineClip(p, type == 30 ? 1 : 4);
      break;
    }
    case 26: pl.OffsetClip(QPointF(r.I32(8), r.I32(12))); break;  // OFFSETCLIPRGN
    case 75: {  // EXTSELECTCLIPRGN: region in device units
      const uint64_t cb = r.U32(8);
      const uint32_t mode = r.U32(12);
      if (cb == 0 || !r.Has(16, cb)) {
        if (mode == 5) pl.SetClip(std::nullopt);
        break;
      }
      if (auto region = RegionOf(r.Sub(16, cb), pl.play)) pl.CombineClip(*region, mode);
      break;
    }
    case 67: pl.SelectClipPath(r.U32(8)); break;
    // ---- shapes ----
    case 54: pl.LineTo(QPointF(r.I32(8), r.I32(12))); break;
    case 42: pl.Ellipse(RectL(r, 8)); break;
    case 43: pl.Rectangle(RectL(r, 8)); break;
    case 44: pl.RoundRect(RectL(r, 8), r.I32(24), r.I32(28)); break;
    case 45:
    case 46:
    case 47:
    case 55: {  // ARC, CHORD, PIE, ARCTO
      if (size < 40) break;
      const int kind = type == 45 ? 0 : type == 46 ? 1 : type == 47 ? 2 : 3;
      pl.Arc(RectL(r, 8), QPointF(r.I32(24), r.I32(28)), QPointF(r.I32(32), r.I32(36)), kind);
      break;
    }
    case 41: {  // ANGLEARC
      const float start = r.F32(20), sweep = r.F32(24);
      if (std::isfinite(start) && std::fabs(start) <= 3600 && std::isfinite(sweep) &&
          std::fabs(sweep) <= 3600)
        pl.AngleArc(QPointF(r.I32(8), r.I32(12)), r.U32(16), start, sweep);
      break;
    }
    case 2: case 3: case 4: case 5: case 6:
    case 85: case 86: case 87: case 88: case 89: {
      const bool small = type >= 85;
      const uint32_t kind = small ? type - 83 : type;  // 2 Bézier ... 6 polyline-to
      const QPolygonF pts = Points(r, 28, r.U32(24), small);
      switch (kind) {
        case 2: pl.Bezier(pts, false); break;
        case 3: pl.Polygon(pts); break;
        case 4: pl.Polyline(pts); break;
        case 5: pl.Bezier(pts, true); break;
        case 6: pl.PolylineTo(pts); break;
        default: break;
      }
      break;
    }
    case 7: case 8: case 90: case 91: {
      // nPolys at 24, the point total at 28, the counts from 32; a bad list draws nothing.
      const auto polys = CountedPolygons(r, 32, r.U32(24), 4, type >= 90, r.U32(28))
                             .value_or(std::vector<QPolygonF>{});
      if ((type == 8 || type == 91)) pl.PolyPolygon(polys); else pl.PolyPolyline(polys);
      break;
    }
    case 56:
    case 92: {  // POLYDRAW: points, then one type byte per point
      const bool small = type == 92;
      const uint64_t n = r.U32(24);
      const QPolygonF pts = Points(r, 28, n, small);
      const uint64_t typesAt = 28 + n * (small ? 4 : 8);
      if (static_cast<uint64_t>(pts.size()) != n || !r.Has(typesAt, n)) break;
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t t = r.U8(typesAt + i);
        const QPointF p = pts[static_cast<qsizetype>(i)];
        if ((t & 6) == 6) pl.MoveTo(p);
        else if ((t & 6) == 2) pl.LineTo(p);
        else if ((t & 6) == 4 && i + 2 < n) {
          pl.Bezier(pts.mid(static_cast<qsizetype>(i), 3), true);
          i += 2;
        }
        if (t & 1) pl.CloseFigure();
      }
      break;
    }
    case 15: pl.SetPixel(QPointF(r.I32(8), r.I32(12)), ColorRef(r.U32(16))); break;
    case 71: {  // FILLRGN: region in device units with a brush of the table
      const uint32_t ih = r.U32(28);
      if (ih >= pl.objects.size() || !std::holds_alternative<Brush>(pl.objects[ih])) break;
      if (auto region = RegionOf(r.Sub(32, r.U32(24)), pl.play))
        pl.FillRegion(*region, std::get<Brush>(pl.objects[ih]));
      break;
    }
    case 74: {  // PAINTRGN: with the brush selected
      if (auto region = RegionOf(r.Sub(28, r.U32(24)), pl.play)) pl.FillRegion(*region, pl.st.brush);
      break;
    }
    // ---- paths ----
    case 59: pl.BeginPath(); break;
    case 60: pl.EndPath(); break;
    case 61: pl.CloseFigure(); break;
    case 62: pl.DrawPath(true, false); break;
    case 63: pl.DrawPath(true, true); break;
    case 64: pl.DrawPath(false, true); break;
    case 68: pl.AbortPath(); break;
    // ---- text ----
    case 83: if (size >= 76) PlayEmfText(pl, r, false); break;
    case 84: if (size >= 76) PlayEmfText(pl, r, true); break;
    case 108: {  // SMALLTEXTOUT: reference, count, options, mode, scales, [clip], characters
      const uint64_t chars = r.U32(16);
      const uint32_t options = r.U32(20);
      uint64_t at = 36;
      std::optional<QRectF> rect;
      if (!(options & 0x100)) {  // ETO_NO_RECT
        rect = RectL(r, at);
        at += 16;
      }
      QString s;
      if (options & 0x200) {  // ETO_SMALL_CHARS: one byte each
        if (r.Has(at, chars))
          s = QString::fromLatin1(reinterpret_cast<const char*>(r.Data() + at),
                                  static_cast<qsizetype>(chars));
      } else {
        s = Utf16(r, at, chars);
      }
      pl.Text(QPointF(r.I32(8), r.I32(12)), s, {}, options & ~0x300u, rect);
      break;
    }
    // ---- bitmaps ----
    case 76: case 77: case 114: case 116: if (size >= 100) PlayEmfBlit(pl, r, type); break;
    case 78: if (size >= 128) PlayEmfBlit(pl, r, type); break;
    case 80: {  // SETDIBITSTODEVICE: the size of the copy is in device pixels
      if (size < 76) break;
      const int64_t startScan = r.U32(68), scans = r.U32(72);
      const Dib dib = ReadDib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64), scans);
      if (!dib.ok) break;
      // The band's rows begin at scan line startScan.
      DrawDibUnscaled(pl, QPointF(r.I32(24), r.I32(28)), dib,
                      dib.Source(r.I32(32), r.I32(36), r.I32(40), r.I32(44), startScan));
      break;
    }
    case 81: {  // STRETCHDIBITS
      if (size < 80) break;
      const QRectF dest(r.I32(24), r.I32(28), r.I32(72), r.I32(76));
      const uint32_t rop = r.U32(68);
      if (r.U32(52) == 0) {
        pl.PatBlt(dest, rop);
        break;
      }
      const Dib dib = ReadDib(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64));
      if (!dib.ok) break;
      pl.DrawDib(dest, dib, dib.Source(r.I32(32), r.I32(36), r.I32(40), r.I32(44)), rop);
      break;
    }
    case 118: PlayGradientFill(pl, r); break;
    default: break;  // comments (EMF+ among them) and records not drawn with are skipped
  }
}

}  // namespace

bool FirstRecordCoversFrame(const Bytes& d, int32_t Width, int32_t Height) {
  const uint64_t at = d.U32(4);
  const Bytes r = d.Sub(at, d.U32(at + 4));
  // The same checks the player makes, so that a record it would not draw never counts.
  if (r.Size() < 76 || r.Size() % 4 != 0 || r.U32(0) != EMR_SETDIBITSTODEVICE || d.I32(24) != 0 ||
      d.I32(28) != 0 || int64_t{Width} * Height > kMaxDibPixels)
    return false;
  const int64_t w = Width, h = Height;
  if (r.I32(24) != 0 || r.I32(28) != 0 || r.I32(32) != 0 || r.I32(36) != 0 || r.I32(40) != w ||
      r.I32(44) != h || r.U32(64) != 0 || r.U32(68) != 0 || r.U32(72) != h)
    return false;
  const uint64_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
  const Bytes bmi = r.Sub(offBmi, cbBmi);
  return bmi.Size() >= 40 && bmi.U32(0) >= 40 && bmi.U32(0) <= bmi.Size() && bmi.I32(4) == w && (bmi.I32(8) == h || bmi.I32(8) == -h) &&
         bmi.U16(14) == 24 && bmi.U32(16) == BI_RGB && r.Has(offBits, cbBits) &&
         cbBits >= DibRowBytes(w, 24) * static_cast<uint64_t>(h);
}

void PlayEnhanced(HDC DC, const Bytes& d, const TRect& Dest) {
  const uint64_t headerSize = d.U32(4);
  const double devX = d.I32(72), devY = d.I32(76), mmX = d.I32(80), mmY = d.I32(84);
  if (headerSize < kEmfHeaderMinSize || !d.Has(0, headerSize) || devX <= 0 || devY <= 0 ||
      mmX <= 0 || mmY <= 0 || Dest.Width() == 0 || Dest.Height() == 0)
    return;
  const double pxX = devX / mmX, pxY = devY / mmY;
  // The frame (hundredths of a millimetre) in reference-device pixels covers Dest.
  const double fl = d.I32(24) * pxX / 100, ft = d.I32(28) * pxY / 100;
  const double fw = (static_cast<double>(d.I32(32)) - d.I32(24)) * pxX / 100;
  const double fh = (static_cast<double>(d.I32(36)) - d.I32(28)) * pxY / 100;
  if (!(fw > 0) || !(fh > 0)) return;
  if (!(std::round(fw) > 0) || !(std::round(fh) > 0)) return;
  Player pl(DC, Dest, pxX, pxY);
  const double sx = Dest.Width() / std::round(fw), sy = Dest.Height() / std::round(fh);
  pl.play = QTransform(sx, 0, 0, sy, Dest.Left - fl * sx, Dest.Top - ft * sy);
  const uint64_t handles = d.U16(56);
  pl.objects.assign(std::max<uint64_t>(handles, 1), std::monostate{});
  uint64_t at = headerSize;
  while (d.Has(at, 8)) {
    const uint32_t type = d.U32(at);
    const uint64_t size = d.U32(at + 4);
    if (size < 8 || size % 4 != 0 || !d.Has(at, size)) break;
    if (type == EMR_EOF) break;
    PlayEmfRecord(pl, d.Sub(at, size), type);
    at += size;
  }
}

// ---------------------------------------------------------------------------------------------
// Placeable Windows metafiles: records of 16-bit words, the size in words at 0, the function at 4,
// the parameters from 6 on, many of them in reverse order (y before x, bottom before top).

namespace {

QRectF Rect16(const Bytes& r, uint64_t at) {  // bottom, right, top, left
  return QRectF(QPointF(r.I16(at + 6), r.I16(at + 4)), QPointF(r.I16(at + 2), r.I16(at)));
}

QPolygonF Points16(const Bytes& r, uint64_t at, uint64_t count) {
  return Points(r, at, count, true);
}

// The DIB inside a record from At to the record's end (header, colour table, rows together).
Dib WmfDib(const Bytes& r, uint64_t at, uint32_t usage, int64_t lines = -1) {
  if (!r.Has(at, 0)) return Dib();
  const Bytes dib = r.Sub(at, r.Size() - at);
  const uint32_t headerSize = dib.U32(0);
  // Where the rows begin: after the header, its masks and its colour table.
  uint64_t bitCount = 0, colours = 0, compression = 0, used = 0, table = headerSize;
  uint64_t entry = 4;
  if (headerSize == 12) {
    bitCount = dib.U16(10);
    entry = 3;
  } else if (headerSize >= 40) {
    bitCount = dib.U16(14);
    compression = dib.U32(16);
    used = dib.U32(32);
    if (compression == BI_BITFIELDS && headerSize < 52) table += 12;
  } else {
    return Dib();
  }
  if (bitCount <= 8 && bitCount > 0) {
    const uint64_t max = 1ull << bitCount;
    colours = used != 0 && used < max ? used : max;
  }
  const uint64_t bitsAt = table + colours * (usage == 1 ? 2 : entry);
  if (!dib.Has(bitsAt, 0)) return Dib();
  return ReadDib(dib, 0, bitsAt, bitsAt, dib.Size() - bitsAt, usage, lines);
}

// CREATEREGION: a region object (bounds, then scans of a top, a bottom and left-right pairs).
Region ReadWmfRegion(const Bytes& r) {
  Region region;
  const uint64_t scans = r.U16(16);
  uint64_t at = 28;
  for (uint64_t i = 0; i < scans && r.Has(at, 6); ++i) {
    const uint64_t count = r.U16(at);  // 16-bit values in the pairs
    const double top = r.I16(at + 2), bottom = r.I16(at + 4);
    if (!r.Has(at + 6, count * 2 + 2)) break;
    for (uint64_t k = 0; k + 1 < count; k += 2) {
      const double left = r.I16(at + 6 + 2 * k), right = r.I16(at + 8 + 2 * k);
      if (right > left && bottom > top) region.rects.push_back(QRectF(QPointF(left, top), QPointF(right, bottom)));
    }
    at += 6 + count * 2 + 2;
  }
  return region;
}

void PlayWmfText(Player& pl, QPointF at, const Bytes& r, uint64_t textAt, uint64_t count,
                 uint32_t options, std::optional<QRectF> rect, uint64_t dxAt) {
  if (!r.Has(textAt, count)) return;
  const QString s = QString::fromLatin1(reinterpret_cast<const char*>(r.Data() + textAt),
                                        static_cast<qsizetype>(count));
  std::vector<double> dx;
  if (dxAt != 0 && r.Has(dxAt, count * 2))
    for (uint64_t i = 0; i < count; ++i) dx.push_back(r.I16(dxAt + 2 * i));
  pl.Text(at, s, dx, options, rect);
}

void PlayWmfRecord(Player& pl, const Bytes& r, uint32_t fn) {
  const uint64_t size = r.Size();
  const uint64_t p = 6;  // the first parameter
  switch (fn) {
    // ---- mapping and state ----
    case 0x020B: pl.st.winOrg = QPointF(r.I16(p + 2), r.I16(p)); break;
    case 0x020C: pl.SetWindowExt(r.I16(p + 2), r.I16(p)); break;
    case 0x020F: pl.st.winOrg += QPointF(r.I16(p + 2), r.I16(p)); break;
    case 0x0410: {  // SCALEWINDOWEXT: yDenom, yNum, xDenom, xNum
      const int16_t yd = r.I16(p), yn = r.I16(p + 2), xd = r.I16(p + 4), xn = r.I16(p + 6);
      if (xd != 0 && yd != 0)
        pl.SetWindowExt(pl.st.winExt.x() * xn / xd, pl.st.winExt.y() * yn / yd);
      break;
    }
    case 0x001E: pl.Save(); break;
    case 0x0127: pl.Restore(r.I16(p)); break;
    case 0x0201: pl.st.bkColor = ColorRef(r.U32(p)); break;
    case 0x0209: pl.st.textColor = ColorRef(r.U32(p)); break;
    case 0x0102: pl.st.bkMode = r.U16(p); break;
    case 0x0106: pl.st.polyFill = r.U16(p); break;
    case 0x0104: pl.st.rop2 = r.U16(p); break;
    case 0x0107: pl.SetStretchMode(r.U16(p)); break;
    case 0x012E: pl.st.textAlign = r.U16(p); break;
    // ---- objects ----
    case 0x012D: {
      const uint32_t i = r.U16(p);
      if (i < pl.objects.size()) pl.Select(pl.objects[i]);
      break;
    }
    case 0x01F0: pl.FreeSlot(r.U16(p)); break;
    case 0x02FA: {  // CREATEPENINDIRECT: style, width (x, y), colour
      Pen pen;
      pen.style = r.U16(p);
      pen.width = r.I16(p + 2);
      pen.color = ColorRef(r.U32(p + 6));
      pl.StoreFirstFree(pen);
      break;
    }
    case 0x02FC: pl.StoreFirstFree(BrushOf(r.U16(p), r.U32(p + 2), r.U16(p + 6))); break;
    case 0x02FB: {  // CREATEFONTINDIRECT
      Font f;
      f.height = r.I16(p);
      f.escapement = r.I16(p + 4);
      f.weight = r.I16(p + 8);
      f.italic = r.U8(p + 10) != 0;
      f.underline = r.U8(p + 11) != 0;
      f.strikeout = r.U8(p + 12) != 0;
      const uint64_t faceAt = p + 18;
      QByteArray face;
      for (uint64_t i = faceAt; i < size && i < faceAt + 32 && r.U8(i) != 0; ++i)
        face.append(static_cast<char>(r.U8(i)));
      f.face = QString::fromLatin1(face).trimmed();
      pl.StoreFirstFree(f);
      break;
    }
    case 0x0142: {  // DIBCREATEPATTERNBRUSH: style, usage, DIB
      Brush b = BrushOf(5, 0, 0);
      b.pattern = WmfDib(r, p + 4, r.U16(p + 2)).ToImage();
      if (b.pattern.isNull() || b.pattern.width() > 4096 || b.pattern.height() > 4096)
        b = BrushOf(0, 0x808080, 0);
      pl.StoreFirstFree(b);
      break;
    }
    case 0x00F7:
    case 0x01F9: pl.StoreFirstFree(Other{}); break;  // palette, pattern brush
    case 0x06FF: pl.StoreFirstFree(ReadWmfRegion(r)); break;
    // ---- clipping ----
    case 0x0415:
    case 0x0416: pl.CombineClip(pl.LogicalRect(Rect16(r, p)), fn == 0x0416 ? 1 : 4); break;
    case 0x012C: {  // SELECTCLIPREGION: a region of the table, or none (0 or not a region)
      const uint32_t i = r.U16(p);
      if (i < pl.objects.size() && std::holds_alternative<Region>(pl.objects[i]))
        pl.SetClip(pl.LogicalRegion(std::get<Region>(pl.objects[i])));
      else
        pl.SetClip(std::nullopt);
      break;
    }
    case 0x0220: pl.OffsetClip(QPointF(r.I16(p + 2), r.I16(p))); break;  // OFFSETCLIPRGN: y, x
    case 0x0228:
    case 0x012B: {  // FILLREGION (region, brush), PAINTREGION (region, the brush selected)
      const uint32_t i = r.U16(p), b = r.U16(p + 2);
      if (i >= pl.objects.size() || !std::holds_alternative<Region>(pl.objects[i])) break;
      const Brush* brush = &pl.st.brush;
      if (fn == 0x0228) {
        if (b >= pl.objects.size() || !std::holds_alternative<Brush>(pl.objects[b])) break;
        brush = &std::get<Brush>(pl.objects[b]);
      }
      pl.FillRegion(pl.LogicalRegion(std::get<Region>(pl.objects[i])), *brush);
      break;
    }
    // ---- shapes ----
    case 0x0214: pl.MoveTo(QPointF(r.I16(p + 2), r.I16(p))); break;
    case 0x0213: pl.LineTo(QPointF(r.I16(p + 2), r.I16(p))); break;
    case 0x041B: pl.Rectangle(Rect16(r, p)); break;
    case 0x0418: pl.Ellipse(Rect16(r, p)); break;
    case 0x061C: pl.RoundRect(Rect16(r, p + 4), r.I16(p + 2), r.I16(p)); break;
    case 0x0817:
    case 0x081A:
    case 0x0830: {  // ARC, PIE, CHORD: yEnd, xEnd, yStart, xStart, then the box
      const QPointF end(r.I16(p + 2), r.I16(p)), start(r.I16(p + 6), r.I16(p + 4));
      pl.Arc(Rect16(r, p + 8), start, end, fn == 0x0817 ? 0 : fn == 0x081A ? 2 : 1);
      break;
    }
    case 0x0324:
    case 0x0325: {
      const QPolygonF pts = Points16(r, p + 2, r.U16(p));
      if (fn == 0x0324) pl.Polygon(pts); else pl.Polyline(pts);
      break;
    }
    case 0x0538:  // POLYPOLYGON: count, the counts, the points
      if (const auto polys = CountedPolygons(r, p + 2, r.U16(p), 2, true)) pl.PolyPolygon(*polys);
      break;
    case 0x041F: pl.SetPixel(QPointF(r.I16(p + 6), r.I16(p + 4)), ColorRef(r.U32(p))); break;
    // ---- text ----
    case 0x0521: {  // TEXTOUT: count, string (padded to words), y, x
      const uint64_t count = r.U16(p);
      const uint64_t after = p + 2 + ((count + 1) & ~1ull);
      if (!r.Has(after, 4)) break;
      PlayWmfText(pl, QPointF(r.I16(after + 2), r.I16(after)), r, p + 2, count, 0, std::nullopt, 0);
      break;
    }
    case 0x0A32: {  // EXTTEXTOUT: y, x, count, options, [rectangle], string, [dx]
      const uint64_t count = r.U16(p + 4);
      const uint32_t options = r.U16(p + 6);
      uint64_t at = p + 8;
      std::optional<QRectF> rect;
      if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        rect = QRectF(QPointF(r.I16(at), r.I16(at + 2)), QPointF(r.I16(at + 4), r.I16(at + 6)));
        at += 8;
      }
      const uint64_t dxAt = at + ((count + 1) & ~1ull);
      PlayWmfText(pl, QPointF(r.I16(p + 2), r.I16(p)), r, at, count, options, rect,
                  r.Has(dxAt, count * 2) ? dxAt : 0);
      break;
    }
    // ---- bitmaps ----
    case 0x061D: {  // PATBLT: rop, height, width, y, x
      pl.PatBlt(QRectF(r.I16(p + 10), r.I16(p + 8), r.I16(p + 6), r.I16(p + 4)), r.U32(p));
      break;
    }
    case 0x0940:
    case 0x0922: {  // DIBBITBLT, BITBLT: without a bitmap one more word stands before the size
      const uint32_t rop = r.U32(p);
      const bool bare = size == 2 * (3 + (fn >> 8));
      const uint64_t q = bare ? p + 2 : p;
      const QRectF dest(r.I16(q + 14), r.I16(q + 12), r.I16(q + 10), r.I16(q + 8));
      if (bare) {
        pl.PatBlt(dest, rop);
        break;
      }
      if (fn != 0x0940) break;  // device-dependent bitmaps of the old form are not drawn
      const Dib dib = WmfDib(r, p + 16, 0);
      pl.DrawDib(dest, dib, QRectF(r.I16(p + 6), r.I16(p + 4), dest.width(), dest.height()), rop);
      break;
    }
    case 0x0B41:
    case 0x0B23: {  // DIBSTRETCHBLT, STRETCHBLT
      const uint32_t rop = r.U32(p);
      const bool bare = size == 2 * (3 + (fn >> 8));
      const QRectF src(r.I16(p + 10), r.I16(p + 8), r.I16(p + 6), r.I16(p + 4));
      const uint64_t q = bare ? p + 14 : p + 12;
      const QRectF dest(r.I16(q + 6), r.I16(q + 4), r.I16(q + 2), r.I16(q));
      if (bare) {
        pl.PatBlt(dest, rop);
        break;
      }
      if (fn != 0x0B41) break;
      pl.DrawDib(dest, WmfDib(r, p + 20, 0), src, rop);
      break;
    }
    case 0x0F43: {  // STRETCHDIB: rop, usage, source size and origin, destination, DIB
      const uint32_t rop = r.U32(p);
      const Dib dib = WmfDib(r, p + 22, r.U16(p + 4));
      if (!dib.ok) break;
      const QRectF dest(r.I16(p + 20), r.I16(p + 18), r.I16(p + 16), r.I16(p + 14));
      pl.DrawDib(dest, dib, dib.Source(r.I16(p + 12), r.I16(p + 10), r.I16(p + 8), r.I16(p + 6)),
                 rop);
      break;
    }
    case 0x0D33: {  // SETDIBTODEV: usage, scans, start, ySrc, xSrc, height, width, y, x, DIB
      const int64_t scans = r.U16(p + 2), start = r.U16(p + 4);
      const Dib dib = WmfDib(r, p + 18, r.U16(p), scans);
      if (!dib.ok) break;
      DrawDibUnscaled(pl, QPointF(r.I16(p + 16), r.I16(p + 14)), dib,
                      dib.Source(r.I16(p + 8), r.I16(p + 6), r.I16(p + 12), r.I16(p + 10), start));
      break;
    }
    default: break;  // escapes, palettes, regions and the rest are not drawn with
  }
}

}  // namespace

void PlayPlaceable(HDC DC, const Bytes& d, const TRect& Dest) {
  if (!d.Has(0, kPlaceableHeaderSize) || Dest.Width() == 0 || Dest.Height() == 0) return;
  const double left = d.I16(6), top = d.I16(8), right = d.I16(10), bottom = d.I16(12);
  const double inch = d.U16(14);
  if (inch == 0 || right == left || bottom == top) return;
  const uint64_t header = kPlaceableHeaderSize;
  const uint64_t words = d.U16(header + 2);
  const uint64_t objects = d.U16(header + 10);
  uint64_t at = header + (words >= 9 ? 2 * words : kWmfHeaderSize);
  // Logical units are the bounding box's; the viewport is the destination.
  Player pl(DC, Dest, inch / 25.4, inch / 25.4);
  pl.fixedViewport = true;
  pl.st.mapMode = 8;
  pl.st.winOrg = QPointF(left, top);
  pl.st.winExt = QPointF(right - left, bottom - top);
  pl.st.vpOrg = QPointF(Dest.Left, Dest.Top);
  pl.st.vpExt = QPointF(Dest.Width(), Dest.Height());
  pl.objects.assign(objects, std::monostate{});
  while (d.Has(at, 6)) {
    const uint64_t size = 2ull * d.U32(at);
    const uint32_t fn = d.U16(at + 4);
    if (size < 6 || !d.Has(at, size)) break;
    if (fn == 0) break;  // EOF
    PlayWmfRecord(pl, d.Sub(at, size), fn);
    at += size;
  }
}

}  // namespace platform::metafile
