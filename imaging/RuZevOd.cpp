// RuZevOd.cpp: the TIFF image class TTiffGraphic (see RuZevOd.h).
#include "RuZevOd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "NegativeTransform.h"
#include "ReRuri.h"

ZQ_GRAPHIC_CLASS_IMPL(TTiffGraphic, TDibGraphic)

namespace {

// What the writer puts into the Compression tag for each TTiffCompression value.
constexpr uint16_t kCompressionTag[7] = {
    COMPRESSION_NONE,     COMPRESSION_PACKBITS,  COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX3,
    COMPRESSION_CCITTFAX4, COMPRESSION_DEFLATE,     COMPRESSION_JPEG};

const char* const kCompressionName[7] = {
    "None", "Packbits", "CCITT Group 3, 1D", "CCITT Group 3, 2D", "CCITT Group 4", "ZLib", "JPEG"};

bool IsCcittCompression(TTiffCompression c) {
  return c == tcGroup3_1D || c == tcGroup3_2D || c == tcGroup4;
}

bool Accepts(TImageFormat format, TTiffCompression c) {
  switch (format) {
    case ifBlackWhite:
      return c <= tcZLib;
    case ifGray16:
    case ifColor16:
    case ifColor256:
      return c == tcNone || c == tcPackbits || c == tcZLib;
    case ifGray256:
    case ifRgb24:
      return c == tcNone || c == tcPackbits || c == tcZLib || c == tcJpeg;
  }
  return false;
}

// Buffers whose size the file decides are held to the picture block's own limit, so that a
// header cannot ask for more memory than any picture may have.
constexpr int64_t kMaxFileBuffer = int64_t{1} << 30;

template <typename T>
std::unique_ptr<T[]> AllocateFileBuffer(uint64_t count) {
  if (count == 0 || count > static_cast<uint64_t>(kMaxFileBuffer) / sizeof(T))
    RaiseTiffError("Out of memory");
  std::unique_ptr<T[]> buffer(new (std::nothrow) T[count]);
  if (!buffer) RaiseTiffError("Out of memory");
  return buffer;
}

// Dots per inch from a TIFF resolution: rounded to the nearest, halves to even (the default
// rounding mode), the low 16 bits kept; a value no integer can hold gives 0.
uint16_t DpiOfResolution(float resolution, uint16_t unit) {
  double dpi = unit == RESUNIT_INCH ? resolution : static_cast<double>(resolution) * 2.54;
  if (!std::isfinite(dpi) || std::fabs(dpi) >= 9.2e18) return 0;
  return static_cast<uint16_t>(static_cast<uint64_t>(std::llrint(dpi)) & 0xFFFF);
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per step with one byte shuffle; the 16-byte load and store reach at most two
// pixels ahead, so the last five pixels are left to the plain loop. Answers the pixels done.
template <int Stride>
__attribute__((target("ssse3"))) int32_t RgbToBgrShuffled(const uint8_t* in, uint8_t* out,
                                                          int32_t pixels) {
  const __m128i order =
      Stride == 3 ? _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1)
                  : _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 6 <= pixels; x += 4, in += 4 * Stride, out += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
  }
  return x;
}

// Eight pixels per step: the same shuffle on two halves of four pixels each, then their twelve
// bytes each moved together; the 32-byte store reaches 8 bytes past them, so the last ten
// pixels are left to the loops above. Answers the pixels done.
template <int Stride>
__attribute__((target("avx2"))) int32_t RgbToBgrShuffled8(const uint8_t* in, uint8_t* out,
                                                          int32_t pixels) {
  const __m256i order =
      Stride == 3 ? _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1,  //
                                     2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1)
                  : _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                     2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  int32_t x = 0;
  for (; x + 11 <= pixels; x += 8, in += 8 * Stride, out += 24) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * Stride));
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i bgr = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), together);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bgr);
  }
  return x;
}
#endif

// Red, green, blue (and a fourth sample, skipped) to the picture's blue, green, red.
template <int Stride>
void RgbToBgr(const uint8_t* in, uint8_t* out, int32_t pixels) {
  int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
  static const bool shuffle8 = __builtin_cpu_supports("avx2");
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle8) {
    x = RgbToBgrShuffled8<Stride>(in, out, pixels);
    in += int64_t{x} * Stride;
    out += int64_t{x} * 3;
  }
  if (shuffle) {
    const int32_t more = RgbToBgrShuffled<Stride>(in, out, pixels - x);
    x += more;
    in += int64_t{more} * Stride;
    out += int64_t{more} * 3;
  }
#endif
  for (; x < pixels; ++x, in += Stride, out += 3) {
    const uint8_t r = in[0], g = in[1], b = in[2];
    out[0] = b;
    out[1] = g;
    out[2] = r;
  }
}

// Runs Body on a stream that holds the TIFF from its first byte and that libtiff can map: Stream
// itself when it is a memory stream standing at its start, the file of a file stream mapped from
// its position on, otherwise a memory copy of everything from its position on. libtiff addresses
// a file by absolute offsets, and it reads uncompressed tiles only from a TIFF it can map
// (libtiff 4.5), which the adapter does for memory streams and mapped files.
template <typename Body>
void WithTiffAtStart(TStream& stream, Body body) {
  int64_t position = stream.Position();
  if (position == 0 && dynamic_cast<TMemoryStream*>(&stream) != nullptr) {
    body(stream);
    return;
  }
  if (auto* file = dynamic_cast<platform::TFileStream*>(&stream)) {
    ZiDIru::TTiffMappedFile mapped(*file, position);
    if (mapped.Mapped()) {
      // The file stream ends where a copy would have left it: at its end.
      stream.Seek(0, TSeekOrigin::soEnd);
      body(mapped);
      return;
    }
  }
  TMemoryStream copy;
  int64_t rest = std::max<int64_t>(stream.Size() - position, 0);
  copy.SetSize(rest);
  if (rest > 0) copy.SetSize(stream.Read(copy.Memory(), rest));
  copy.Seek(0, TSeekOrigin::soBeginning);
  body(copy);
}

}  // namespace

void RaiseTiffError(const std::string& Text) { throw ETiffError("ETiffError " + Text); }

std::string TiffCompressionName(TTiffCompression Value) {
  return Value <= tcJpeg ? kCompressionName[Value] : "";
}

TTiffGraphic::TTiffGraphic() : TDibGraphic() { RowsPerStrip = 16; }

TTiffGraphic::~TTiffGraphic() = default;

void TTiffGraphic::CopyFrom(TPersistent* Source) {
  TDibGraphic::CopyFrom(Source);
  if (auto* tiff = dynamic_cast<TTiffGraphic*>(Source)) RowsPerStrip = tiff->RowsPerStrip;
}

void TTiffGraphic::NewImage(int32_t Width, int32_t Height, TImageFormat Format,
                            const LOGPALETTE* Palette, uint16_t XDpi, uint16_t YDpi) {
  TDibGraphic::NewImage(Width, Height, Format, Palette, XDpi, YDpi);
  SetCompression(Format == ifBlackWhite ? tcGroup4 : tcPackbits);
}

void TTiffGraphic::SetCompression(TTiffCompression Value) {
  if (!Accepts(ImageFormat, Value))
    throw EZodozuduError(platform::Format("%s compression not supported with %s images",
                                          TiffCompressionName(Value).c_str(),
                                          ImageFormatName(ImageFormat).c_str()));
  FCompression = Value;
}

// ---- writing ----

void TTiffGraphic::WriteToStream(TStream& Stream) {
  if (Stream.Position() == 0) {
    SaveTiff(Stream, tomWrite, RowsPerStrip);
    return;
  }
  // Offsets inside a TIFF count from its first byte: build it apart, then copy it in whole, so
  // that a failed save leaves the caller's stream untouched.
  TMemoryStream memory;
  SaveTiff(memory, tomWrite, RowsPerStrip);
  memory.Seek(0, TSeekOrigin::soBeginning);
  Stream.CopyFrom(memory, 0);
}

void TTiffGraphic::AppendToStream(TStream& Stream) {
  if (Stream.Size() == 0) {
    WriteToStream(Stream);
    return;
  }
  Stream.Seek(0, TSeekOrigin::soBeginning);
  SaveTiff(Stream, tomAppend, RowsPerStrip);
}

void TTiffGraphic::WriteTiffColorMap(TIFF* Handle) {
  const size_t count = size_t{1} << BitsPerPixelOf(ImageFormat);
  std::vector<uint16_t> red(count), green(count), blue(count);
  const size_t entries = std::min<size_t>({LogPalette.palNumEntries, count, 256});
  for (size_t i = 0; i < entries; ++i) {
    const PALETTEENTRY& e = LogPalette.palPalEntry[i];
    red[i] = static_cast<uint16_t>(e.peRed * 257);
    green[i] = static_cast<uint16_t>(e.peGreen * 257);
    blue[i] = static_cast<uint16_t>(e.peBlue * 257);
  }
  ZiDIru::TIFFSetColormap(Handle, red.data(), green.data(), blue.data());
}

void TTiffGraphic::SaveTiff(TStream& Stream, TTiffOpenMode Mode, int32_t Rows) {
  ZiDIru::TiffHandle handle = ZiDIru::TiffOpenStream(Stream, Mode);
  if (!handle) RaiseTiffError("TIFFOpen");
  TIFF* tif = handle.get();

  const uint16_t tag = FCompression <= tcJpeg ? kCompressionTag[FCompression] : COMPRESSION_NONE;
  // libtiff knows T4Options only once the Group 3 codec has been chosen.
  if (FCompression == tcGroup3_1D || FCompression == tcGroup3_2D) {
    ZiDIru::TIFFSetIntField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    ZiDIru::TIFFSetIntField(tif, TIFFTAG_GROUP3OPTIONS, FCompression == tcGroup3_2D ? 1 : 0);
  }
  if (FCompression == tcJpeg) Rows = 8;
  if (Rows > 0) ZiDIru::TIFFSetIntField(tif, TIFFTAG_ROWSPERSTRIP, Rows);
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_COMPRESSION, tag);
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  ZiDIru::TIFFSetField(tif, TIFFTAG_SOFTWARE, "Zodozudu Image Library");

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string dateTime =
      FormatDateWith("yyyy:mm:dd", local) + " " + FormatTimeWith("hh:nn:ss", local);
  ZiDIru::TIFFSetField(tif, TIFFTAG_DATETIME, dateTime.c_str());

  ZiDIru::TIFFSetIntField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  ZiDIru::TIFFSetFloatField(tif, TIFFTAG_XRESOLUTION, static_cast<uint16_t>(XDpi()));
  ZiDIru::TIFFSetFloatField(tif, TIFFTAG_YRESOLUTION, static_cast<uint16_t>(YDpi()));
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_IMAGEWIDTH, Width());
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_IMAGELENGTH, Height());

  const bool ccitt = ImageFormat == ifBlackWhite && IsCcittCompression(FCompression);
  int32_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  switch (ImageFormat) {
    case ifBlackWhite:
      bits = 1;
      photometric = ccitt ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
      break;
    case ifGray16: bits = 4; break;
    case ifGray256: bits = 8; break;
    case ifColor16: bits = 4; photometric = PHOTOMETRIC_PALETTE; break;
    case ifColor256: bits = 8; photometric = PHOTOMETRIC_PALETTE; break;
    case ifRgb24: bits = 8; samples = 3; photometric = PHOTOMETRIC_RGB; break;
  }
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  ZiDIru::TIFFSetIntField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  if (photometric == PHOTOMETRIC_PALETTE) WriteTiffColorMap(tif);

  // Only the two cases whose bytes change get a scratch row; the others hand libtiff the
  // picture's own rows.
  std::vector<uint8_t> scratch;
  if (ccitt || ImageFormat == ifRgb24) scratch.resize(static_cast<size_t>(RowBytes));
  const int32_t height = Height();
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* row = ScanLine(r);
    if (ccitt) {
      // Under min-is-white a black pixel is a 1 bit; the picture stores black as 0.
      for (int32_t i = 0; i < RowBytes; ++i) scratch[i] = static_cast<uint8_t>(~row[i]);
      row = scratch.data();
    } else if (ImageFormat == ifRgb24) {
      // Blue and red exchanged while copied; libtiff takes only the pixels' bytes, so the
      // row's padding need not follow.
      RgbToBgr<3>(row, scratch.data(), Width());
      row = scratch.data();
    }
    if (ZiDIru::TIFFWriteScanline(tif, row, static_cast<uint32_t>(r), 0) == -1)
      RaiseTiffError("TIFFWriteScanLine");
  }
  // The last strip and the directory are written here rather than inside TIFFClose, which
  // cannot report that they failed.
  if (ZiDIru::TIFFFlush(tif) == 0) RaiseTiffError("TIFFFlush");
  ZiDIru::TIFFClose(handle.release());
}

// ---- reading ----

int32_t TTiffGraphic::ImageCount(TStream& Stream) {
  const int64_t position = Stream.Position();
  int32_t count = 0;
  try {
    WithTiffAtStart(Stream, [&](TStream& tiff) {
      ZiDIru::TiffHandle handle = ZiDIru::TiffOpenStream(tiff, tomRead);
      if (!handle) RaiseTiffError("TIFFOpen");
      count = ZiDIru::TiffDirectoryCount(handle.get());
      ZiDIru::TIFFClose(handle.release());
    });
  } catch (...) {
    Stream.Seek(position, TSeekOrigin::soBeginning);
    throw;
  }
  // The stream loading reads the image next from where the stream stands.
  Stream.Seek(position, TSeekOrigin::soBeginning);
  return count;
}

void TTiffGraphic::SingleLoadFromStream(TStream& Stream, int32_t N) {
  WithTiffAtStart(Stream, [&](TStream& tiff) {
    tiff.Seek(0, TSeekOrigin::soBeginning);
    LoadTiffPage(tiff, N);
  });
}

bool TTiffGraphic::ReadTiffColorMap(TIFF* Handle, LOGPALETTE& Palette) {
  std::memset(&Palette, 0, sizeof Palette);
  Palette.palVersion = 0x300;
  uint16_t photometric = 0, bits = 0;
  ::TIFFGetField(Handle, TIFFTAG_PHOTOMETRIC, &photometric);
  ::TIFFGetField(Handle, TIFFTAG_BITSPERSAMPLE, &bits);
  if (photometric != PHOTOMETRIC_PALETTE) return false;
  // Longer maps (more than 8 bits per sample) give their first 256 entries.
  const uint32_t count = bits >= 8 ? 256 : uint32_t{1} << bits;
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  ZiDIru::TIFFGetField3(Handle, TIFFTAG_COLORMAP, &red, &green, &blue);
  bool sixteenBit = false;
  for (uint32_t i = 0; i < count && !sixteenBit; ++i)
    sixteenBit = red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
  auto component = [sixteenBit](uint16_t v) -> uint8_t {
    return sixteenBit ? static_cast<uint8_t>(uint32_t{v} * 255 / 65535)
                      : static_cast<uint8_t>(v & 0xFF);
  };
  Palette.palNumEntries = static_cast<uint16_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    Palette.palPalEntry[i].peRed = component(red[i]);
    Palette.palPalEntry[i].peGreen = component(green[i]);
    Palette.palPalEntry[i].peBlue = component(blue[i]);
    Palette.palPalEntry[i].peFlags = 0;
  }
  return true;
}

void TTiffGraphic::LoadTiffPage(TStream& Stream, int32_t N) {
  ZiDIru::TiffHandle handle = ZiDIru::TiffOpenStream(Stream, tomRead);
  if (!handle) RaiseTiffError("TIFFOpen");
  TIFF* tif = handle.get();
  // For an N beyond the last image libtiff keeps a directory current, which is then read.
  ZiDIru::TIFFSetDirectory(tif, static_cast<tdir_t>(N - 1));

  uint32_t width = 0, height = 0;
  ZiDIru::TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  ZiDIru::TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  uint16_t photometric = 0;
  if (::TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 0) photometric = 0;
  uint16_t compression = 0;
  ZiDIru::TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  const bool ccitt = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
  uint16_t bits = 0;
  if (!ccitt)
    ZiDIru::TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  else if (::TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) == 0)
    bits = 1;
  uint16_t planar = 0;
  ZiDIru::TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
  uint16_t unit = RESUNIT_INCH;
  if (::TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 0) unit = RESUNIT_INCH;
  float resolution = 0;
  uint16_t xdpi = 0, ydpi = 0;
  if (::TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution) != 0)
    xdpi = DpiOfResolution(resolution, unit);
  if (::TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resolution) != 0)
    ydpi = DpiOfResolution(resolution, unit);

  if (compression == COMPRESSION_LZW) RaiseLzwNotSupported();

  const bool rgba = compression == COMPRESSION_JPEG || ZiDIru::TIFFIsTiled(tif) != 0 ||
                    photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_YCBCR ||
                    bits > 8 || planar > PLANARCONFIG_CONTIG;
  const int64_t scanline = ZiDIru::TIFFScanlineSize(tif);
  int64_t bytesPerPixel = 0;
  if (width > 0) {
    // Rounded to the nearest, halves to even (the default rounding mode).
    bytesPerPixel = std::llrint(static_cast<double>(scanline) / static_cast<double>(width));
  }
  if (bytesPerPixel <= 0) bytesPerPixel = 1;
  int64_t bitCount = std::min<int64_t>(int64_t{bits} * bytesPerPixel, 24);
  // libtiff's conversion turns YCbCr (subsampled or not) and separated images into colour, so
  // they count as true colour whatever their rows measure.
  if (rgba && (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_SEPARATED))
    bitCount = 24;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
    RaiseTiffError("Unsupported bit count: " + std::to_string(bitCount));

  // CCITT data decodes with black as 1 bits whatever the file says.
  const uint16_t p = ccitt && photometric == PHOTOMETRIC_MINISBLACK ? PHOTOMETRIC_MINISWHITE
                                                                   : photometric;
  TImageFormat format = ifRgb24;
  bool invert = false;
  LOGPALETTE palette{};
  const LOGPALETTE* givenPalette = nullptr;
  if (bits == 1 && (p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_MINISWHITE)) {
    format = ifBlackWhite;
    MakeBlackWhitePalette(palette);
    givenPalette = &palette;
    invert = p == PHOTOMETRIC_MINISWHITE;
  } else if (bits == 4 && (p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_MINISWHITE)) {
    format = ifGray16;
    MakeGray16Palette(palette);
    givenPalette = &palette;
    invert = p == PHOTOMETRIC_MINISWHITE;
  } else if (bits == 8 && (p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_MINISWHITE)) {
    format = ifGray256;
    MakeGray256Palette(palette);
    givenPalette = &palette;
    invert = p == PHOTOMETRIC_MINISWHITE;
  } else if (p == PHOTOMETRIC_PALETTE) {
    ReadTiffColorMap(tif, palette);
    format = bits <= 4 ? ifColor16 : ifColor256;
    givenPalette = &palette;
  }
  // libtiff's RGBA conversion has already applied min-is-white.
  if (rgba) invert = false;

  // A side that does not fit the picture's signed sizes is refused by NewImage as any other
  // size it cannot make.
  auto side = [](uint32_t v) { return v > INT32_MAX ? 0 : static_cast<int32_t>(v); };
  NewImage(side(width), side(height), format, givenPalette, xdpi, ydpi);

  TTiffCompression fileCompression = tcNone;
  switch (compression) {
    case COMPRESSION_NONE: fileCompression = tcNone; break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW: fileCompression = tcGroup3_1D; break;
    case COMPRESSION_CCITTFAX3: {
      uint32_t options = 0;
      ZiDIru::TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
      fileCompression = (options & GROUP3OPT_2DENCODING) != 0 ? tcGroup3_2D : tcGroup3_1D;
      break;
    }
    case COMPRESSION_CCITTFAX4: fileCompression = tcGroup4; break;
    case COMPRESSION_JPEG: fileCompression = tcJpeg; break;
    case COMPRESSION_PACKBITS: fileCompression = tcPackbits; break;
    case COMPRESSION_DEFLATE: fileCompression = tcZLib; break;
    default:
      throw ETiffError(platform::Format("Unsupported compression tag, %d", compression));
  }
  SetCompression(fileCompression);

  uint32_t rows = 0;
  RowsPerStrip = ::TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows) != 0
                     ? static_cast<int32_t>(rows)
                     : 16;

  if (ccitt)
    ReadTiffScanlines(tif, scanline);
  else if (rgba)
    ReadTiffRgba(tif);
  else
    ReadTiffStrips(tif, scanline, bytesPerPixel, p == PHOTOMETRIC_PALETTE && bits == 1);

  if (invert) TNegativeTransform().Apply(*this);
  ZiDIru::TIFFClose(handle.release());
}

void TTiffGraphic::ReadTiffScanlines(TIFF* Handle, int64_t ScanlineBytes) {
  if (ScanlineBytes <= 0) RaiseTiffError("TIFFScanlineSize");
  auto buffer = AllocateFileBuffer<uint8_t>(static_cast<uint64_t>(ScanlineBytes));
  const size_t copy = static_cast<size_t>(std::min<int64_t>(ScanlineBytes, RowBytes));
  const uint32_t height = static_cast<uint32_t>(Height());
  uint32_t band = 0;
  if (::TIFFGetField(Handle, TIFFTAG_ROWSPERSTRIP, &band) == 0 || band == 0) band = height;
  for (uint32_t r = 0; r < height; ++r) {
    if (ZiDIru::TIFFReadScanline(Handle, buffer.get(), r, 0) == 1) {
      std::memcpy(ScanLine(static_cast<int32_t>(r)), buffer.get(), copy);
    } else {
      // A row that does not decode stays as NewImage left it (zero), and so does the rest of
      // its strip: libtiff fails fax rows when the strip cannot be read at all, or on a strip's
      // first row when its data is unusable (later rows would only be filled white), so a small
      // file claiming millions of rows is not tried row by row for nothing.
      const uint32_t next = (r / band + 1) * static_cast<uint64_t>(band) > height
                                ? height
                                : (r / band + 1) * band;
      r = next - 1;
    }
  }
}

void TTiffGraphic::ReadTiffRgba(TIFF* Handle) {
  const uint32_t width = static_cast<uint32_t>(Width());
  const uint32_t height = static_cast<uint32_t>(Height());
  auto raster = AllocateFileBuffer<uint32_t>(uint64_t{width} * height);
  if (ZiDIru::TIFFReadRGBAImage(Handle, width, height, raster.get(), 1) == 0)
    RaiseTiffError("TIFFReadRGBAImage");
  // The raster's first row is the picture's bottom row.
  const uint32_t* pixel = raster.get();
  for (int32_t y = static_cast<int32_t>(height) - 1; y >= 0; --y) {
    if (ImageFormat == ifRgb24) {
      uint8_t* out = ScanLine(y);
      for (uint32_t x = 0; x < width; ++x, ++pixel, out += 3) {
        out[0] = static_cast<uint8_t>(TIFFGetB(*pixel));
        out[1] = static_cast<uint8_t>(TIFFGetG(*pixel));
        out[2] = static_cast<uint8_t>(TIFFGetR(*pixel));
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, ++pixel)
        SetPixels(static_cast<int32_t>(x), y,
                  MakeRgb(static_cast<uint8_t>(TIFFGetR(*pixel)),
                          static_cast<uint8_t>(TIFFGetG(*pixel)),
                          static_cast<uint8_t>(TIFFGetB(*pixel))));
    }
  }
}

void TTiffGraphic::ReadTiffStrips(TIFF* Handle, int64_t ScanlineBytes, int64_t BytesPerPixel,
                                  bool OneBitIndexes) {
  if (ScanlineBytes <= 0) RaiseTiffError("TIFFScanlineSize");
  const int64_t stripBytes = ZiDIru::TIFFStripSize(Handle);
  auto buffer = AllocateFileBuffer<uint8_t>(static_cast<uint64_t>(std::max<int64_t>(stripBytes, 0)));
  const uint32_t height = static_cast<uint32_t>(Height());
  const int32_t width = Width();
  uint32_t band = UINT32_MAX;  // TIFF's default: the whole image is one strip
  if (::TIFFGetField(Handle, TIFFTAG_ROWSPERSTRIP, &band) == 0 || band == 0) band = UINT32_MAX;
  const size_t copy = static_cast<size_t>(std::min<int64_t>(ScanlineBytes, RowBytes));
  // Pixels of three or four samples: only as many as the decoded row holds.
  const int32_t colourPixels =
      static_cast<int32_t>(std::min<int64_t>(width, ScanlineBytes / BytesPerPixel));

  // Three-sample colour rows as long as the picture's: a strip decodes straight into the block
  // of its own rows, which is then put in the picture's order while it is in the cache.
  if (ImageFormat == ifRgb24 && BytesPerPixel == 3 && ScanlineBytes == RowBytes &&
      colourPixels == width) {
    ReadRgbStripsInPlace(Handle, band, stripBytes);
    return;
  }
  for (uint32_t top = 0; top < height;) {
    const uint32_t n = std::min(band, height - top);
    const uint32_t strip = ZiDIru::TIFFComputeStrip(Handle, top, 0);
    const int64_t wanted = std::min<int64_t>(int64_t{n} * ScanlineBytes, stripBytes);
    const int64_t got = ZiDIru::TIFFReadEncodedStrip(Handle, strip, buffer.get(), wanted);
    if (got == -1) RaiseTiffError("TIFFReadEncodedStrip");
    // Rows the strip did not deliver in full stay zero.
    const uint32_t delivered = static_cast<uint32_t>(std::min<int64_t>(n, got / ScanlineBytes));
    for (uint32_t l = 0; l < delivered; ++l) {
      const uint8_t* in = buffer.get() + int64_t{l} * ScanlineBytes;
      const int32_t y = static_cast<int32_t>(top + l);
      uint8_t* out = ScanLine(y);
      if (BytesPerPixel == 3 || BytesPerPixel == 4) {
        if (ImageFormat == ifRgb24) {
          if (BytesPerPixel == 3)
            RgbToBgr<3>(in, out, colourPixels);
          else
            RgbToBgr<4>(in, out, colourPixels);
        } else {
          for (int32_t x = 0; x < colourPixels; ++x, in += BytesPerPixel)
            SetPixels(x, y, MakeRgb(in[0], in[1], in[2]));
        }
      } else if (OneBitIndexes) {
        // A two-colour palette image held as 16 colours: each index bit becomes a nibble.
        for (int32_t x = 0; x < width && x / 8 < ScanlineBytes; ++x)
          Set4BitPixel(out, x, (in[x / 8] >> (7 - x % 8)) & 1);
      } else {
        std::memcpy(out, in, copy);
      }
    }
    top += n;
  }
}

void TTiffGraphic::ReadRgbStripsInPlace(TIFF* Handle, uint32_t Band, int64_t StripBytes) {
  const uint32_t height = static_cast<uint32_t>(Height());
  const int32_t width = Width();
  const size_t rowBytes = static_cast<size_t>(RowBytes);
  std::vector<uint8_t> spare(rowBytes);
  for (uint32_t top = 0; top < height;) {
    const uint32_t n = std::min(Band, height - top);
    const uint32_t strip = ZiDIru::TIFFComputeStrip(Handle, top, 0);
    const int64_t wanted = std::min<int64_t>(int64_t{n} * RowBytes, StripBytes);
    // The picture stores its rows bottom-up: the strip's rows occupy one block, in reverse.
    uint8_t* block = ScanLine(static_cast<int32_t>(top + n - 1));
    const int64_t got = ZiDIru::TIFFReadEncodedStrip(Handle, strip, block, wanted);
    if (got == -1) {
      std::memset(block, 0, rowBytes * n);  // as if nothing of the strip had been decoded
      RaiseTiffError("TIFFReadEncodedStrip");
    }
    // Rows the strip did not deliver in full stay zero.
    const uint32_t delivered = static_cast<uint32_t>(std::min<int64_t>(n, got / RowBytes));
    auto at = [&](uint32_t l) { return block + rowBytes * l; };
    // Decoded row l belongs where row n - 1 - l lies: the two trade places, swapped on the way.
    for (uint32_t a = 0; a < (n + 1) / 2; ++a) {
      const uint32_t b = n - 1 - a;
      if (a == b) {
        if (a < delivered) {
          RgbToBgr<3>(at(a), spare.data(), width);
          std::memcpy(at(a), spare.data(), rowBytes);
        } else {
          std::memset(at(a), 0, rowBytes);
        }
      } else if (b < delivered) {
        RgbToBgr<3>(at(a), spare.data(), width);
        RgbToBgr<3>(at(b), at(a), width);
        std::memcpy(at(b), spare.data(), rowBytes);
      } else if (a < delivered) {
        RgbToBgr<3>(at(a), at(b), width);
        std::memset(at(a), 0, rowBytes);
      } else {
        std::memset(at(a), 0, rowBytes);
        std::memset(at(b), 0, rowBytes);
      }
    }
    top += n;
  }
}

// ---- unit start-up ----

void RuZevOdInitialize() {
  RegisterGraphicFormat("TIF", "TIFF file", TTiffGraphic::StaticClass());
  RegisterGraphicFormat("TIFF", "TIFF file", TTiffGraphic::StaticClass());
}

void RuZevOdFinalize() {}
