// ZeVerIr.cpp: TPngGraphic, the PNG image class, and its libpng callbacks (see ZeVerIr.h).
#include "ZeVerIr.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Dialogs.h"
#include "ZiDIruPng.h"

namespace {

// png_create_*_struct refuses a release text that does not match the library it runs with, so
// the text is the one of the headers we were built against.
constexpr const char* kPngRelease = PNG_LIBPNG_VER_STRING;

// Both structures of one write, destroyed together however the write ends.
struct PngWriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriteStructs() = default;
  PngWriteStructs(const PngWriteStructs&) = delete;
  PngWriteStructs& operator=(const PngWriteStructs&) = delete;
  ~PngWriteStructs() { ZiDIru::png_destroy_write_struct(&png, &info); }
};

struct PngReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReadStructs() = default;
  PngReadStructs(const PngReadStructs&) = delete;
  PngReadStructs& operator=(const PngReadStructs&) = delete;
  ~PngReadStructs() { ZiDIru::png_destroy_read_struct(&png, &info, nullptr); }
};

// The buffers of the 2-bit reader, freed also when an exception passes.
struct PngRows {
  size_t rowBytes;
  int32_t count;
  png_bytepp rows;
  PngRows(size_t RowBytes, int32_t Count)
      : rowBytes(RowBytes), count(Count), rows(AllocPngRows(RowBytes, Count)) {}
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;
  ~PngRows() { FreePngRows(rowBytes, count, rows); }
};

png_color_16 RgbRecord(uint32_t Colour) {
  png_color_16 record{};
  record.red = static_cast<png_uint_16>((Colour >> 16) & 0xFF);
  record.green = static_cast<png_uint_16>((Colour >> 8) & 0xFF);
  record.blue = static_cast<png_uint_16>(Colour & 0xFF);
  return record;
}

int NearestIndexIn(TDibGraphic& Image, uint32_t Colour) {
  if (Image.Converter) return Image.Converter->NearestIndex(Colour);
  TRgbToPaletteConverter converter(&Image.LogPalette);
  return converter.NearestIndex(Colour);
}

// Dots per inch from a pHYs value in pixels per metre. The picture keeps 16-bit dots per inch;
// a density beyond that is no resolution we can keep, so the screen's (0) is taken instead of
// a wrapped value.
uint16_t DpiOfPixelsPerMetre(png_uint_32 PixelsPerMetre) {
  const double dpi = std::round(PixelsPerMetre * 0.0254);
  return dpi > 65535.0 ? 0 : static_cast<uint16_t>(dpi);
}

bool StreamRead(png_structp Png, png_bytep Data, size_t Length) noexcept {
  try {
    auto* stream = static_cast<TStream*>(ZiDIru::png_get_io_ptr(Png));
    return stream->Read(Data, static_cast<int64_t>(Length)) == static_cast<int64_t>(Length);
  } catch (...) {
    ZiDIru::KeepStreamException();
    return false;
  }
}

// A chunk header (other than image data) whose length promises more than the rest of the stream
// holds: the file is cut short or lies, and for many ancillary chunks libpng would first
// allocate and clear a buffer of that length (up to 2 GiB) before the short read fails. Cut-off
// image data is left to the short read, so that such a picture keeps the rows it has.
bool ChunkOutrunsStream(png_structp Png, const png_byte* Data, size_t Length) noexcept {
  if (Length != 8 ||
      ZiDIru::png_get_io_state(Png) != (PNG_IO_READING | PNG_IO_CHUNK_HDR) ||
      std::memcmp(Data + 4, "IDAT", 4) == 0)
    return false;
  const uint64_t chunkLength = (uint64_t{Data[0]} << 24) | (uint64_t{Data[1]} << 16) |
                               (uint64_t{Data[2]} << 8) | Data[3];
  try {
    auto* stream = static_cast<TStream*>(ZiDIru::png_get_io_ptr(Png));
    const int64_t left = stream->Size() - stream->Position();
    return left >= 0 && chunkLength + 4 > static_cast<uint64_t>(left);  // data and CRC
  } catch (...) {
    return false;  // a stream that cannot tell its size: the reads themselves will tell
  }
}

bool StreamWrite(png_structp Png, png_bytep Data, size_t Length) noexcept {
  try {
    auto* stream = static_cast<TStream*>(ZiDIru::png_get_io_ptr(Png));
    return stream->Write(Data, static_cast<int64_t>(Length)) == static_cast<int64_t>(Length);
  } catch (...) {
    ZiDIru::KeepStreamException();
    return false;
  }
}

}  // namespace

ZQ_GRAPHIC_CLASS_IMPL(TPngGraphic, TDibGraphic)

TPngGraphic::TPngGraphic() : TDibGraphic() {}

// ---- helpers ----

int PngColorTypeOf(TImageFormat Format) {
  switch (Format) {
    case ifBlackWhite:
    case ifGray16:
    case ifGray256:
      return PNG_COLOR_TYPE_GRAY;
    case ifColor16:
    case ifColor256:
      return PNG_COLOR_TYPE_PALETTE;
    case ifRgb24:
      return PNG_COLOR_TYPE_RGB;
  }
  throw EZodozuduError("Internal error: Invalid image format");
}

void LogPaletteToPngPalette(png_color (&Table)[256], const LOGPALETTE& Palette) {
  std::memset(Table, 0, sizeof Table);
  const int count = Palette.palNumEntries > 256 ? 256 : Palette.palNumEntries;
  for (int i = 0; i < count; ++i) {
    Table[i].red = Palette.palPalEntry[i].peRed;
    Table[i].green = Palette.palPalEntry[i].peGreen;
    Table[i].blue = Palette.palPalEntry[i].peBlue;
  }
}

void PngPaletteToLogPalette(png_const_colorp Palette, LOGPALETTE& Record, int Count) {
  std::memset(&Record, 0, sizeof Record);
  if (Count < 0) Count = 0;
  if (Count > 256) Count = 256;
  Record.palVersion = 0x300;
  Record.palNumEntries = static_cast<uint16_t>(Count);
  for (int i = 0; i < Count; ++i) {
    Record.palPalEntry[i].peRed = Palette[i].red;
    Record.palPalEntry[i].peGreen = Palette[i].green;
    Record.palPalEntry[i].peBlue = Palette[i].blue;
  }
}

png_bytepp AllocPngRows(size_t RowBytes, int32_t Count) {
  auto rows = new png_bytep[static_cast<size_t>(Count)]();
  try {
    for (int32_t i = 0; i < Count; ++i) rows[i] = new png_byte[RowBytes];
  } catch (...) {
    FreePngRows(RowBytes, Count, rows);
    throw;
  }
  return rows;
}

void FreePngRows(size_t /*RowBytes*/, int32_t Count, png_bytepp Rows) noexcept {
  if (Rows == nullptr) return;
  for (int32_t i = 0; i < Count; ++i) delete[] Rows[i];
  delete[] Rows;
}

void ReadPngRows(png_structp Png, TDibGraphic& Image, int32_t Height, int Passes) {
  // On an interlaced image each pass fills in its own pixels of rows that already hold the
  // earlier passes', so the rows are complete after the last pass.
  for (int pass = 0; pass < Passes; ++pass)
    for (int32_t y = 0; y < Height; ++y) ZiDIru::png_read_row(Png, Image.ScanLine(y), nullptr);
}

void ReadPng2Bit(png_structp Png, png_infop Info, TDibGraphic& Image, int32_t Width, int32_t Height,
                 int /*Passes*/, bool IsGrey) {
  // The picture has no 2-bit format: read every pass into 2-bit rows, then widen each pixel.
  // Grey levels 0..3 become 0, 5, 10, 15 of the 16-grey palette; palette indexes stay.
  // Never read past a buffer, whatever libpng delivers.
  const size_t rowBytes = ZiDIru::png_get_rowbytes(Png, Info);
  if (rowBytes < (static_cast<size_t>(Width) * 2 + 7) / 8)
    RaisePngError("PNG file is not valid or corrupted");
  PngRows buffers(rowBytes, Height);
  ZiDIru::png_read_image(Png, buffers.rows);
  const uint8_t factor = IsGrey ? 5 : 1;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* source = buffers.rows[y];
    uint8_t* target = Image.ScanLine(y);
    for (int32_t x = 0; x < Width; ++x) Set4BitPixel(target, x, Get2BitSample(source, x) * factor);
  }
}

// ---- writing ----

void TPngGraphic::WriteToStream(TStream& Stream) {
  PngWriteStructs s;
  s.png = ZiDIru::png_create_write_struct(kPngRelease, nullptr, PngErrorHandler, PngWarningHandler);
  if (s.png == nullptr) RaisePngError("png_create_write_struct failed");
  s.info = ZiDIru::png_create_info_struct(s.png);
  if (s.info == nullptr) RaisePngError("png_create_info_struct failed");

  ZiDIru::png_set_write_fn(s.png, &Stream, PngWriteData, PngFlushData);

  const int colorType = PngColorTypeOf(ImageFormat);
  const int bitDepth = BitsPerPixelOf(ImageFormat) > 8 ? 8 : BitsPerPixelOf(ImageFormat);
  ZiDIru::png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(GetWidth()),
                       static_cast<png_uint_32>(GetHeight()), bitDepth, colorType,
                       Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                       PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);

  // libpng keeps its own copies of the palette and the alpha table, but both live to the end
  // of the write anyway.
  png_color palette[256];
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    LogPaletteToPngPalette(palette, LogPalette);
    ZiDIru::png_set_PLTE(s.png, s.info, palette, LogPalette.palNumEntries);
  }

  ZiDIru::png_set_pHYs(s.png, s.info, static_cast<png_uint_32>(std::lround(XDpi() / 0.0254)),
                       static_cast<png_uint_32>(std::lround(YDpi() / 0.0254)),
                       PNG_RESOLUTION_METER);
  ZiDIru::png_set_gAMA(s.png, s.info, Gamma);

  if (WriteBackground) {
    png_color_16 background{};
    switch (ImageFormat) {
      case ifColor16:
      case ifColor256:
        background.index = static_cast<png_byte>(NearestIndexIn(*this, BackgroundColor));
        break;
      case ifRgb24:
        background = RgbRecord(BackgroundColor);
        break;
      default:  // the grey formats: the nearest level of the picture's grey palette
        background.gray = static_cast<png_uint_16>(NearestIndexIn(*this, BackgroundColor));
        break;
    }
    ZiDIru::png_set_bKGD(s.png, s.info, &background);
  }

  png_byte alpha[256];
  if (WriteTransparency) {
    if (ImageFormat == ifRgb24) {
      const png_color_16 transparent = RgbRecord(TransparentColor);
      ZiDIru::png_set_tRNS(s.png, s.info, nullptr, 1, &transparent);
    } else if (ImageFormat == ifColor16 || ImageFormat == ifColor256) {
      const int limit = ImageFormat == ifColor16 ? 16 : 256;
      std::memset(alpha, 255, sizeof alpha);
      const int i = NearestIndexIn(*this, TransparentColor);
      if (i < limit) alpha[i] = 0;
      ZiDIru::png_set_tRNS(s.png, s.info, alpha, limit, nullptr);
    } else {
      RaisePngError(
          "Gray scale transparent PNG images are not supported.\r"
          "Use the ifColor16 or ifColor256 image format instead.");
    }
  }

  switch (CompressionLevel) {
    case 0:
      ZiDIru::png_set_compression_level(s.png, 1);
      break;
    case 1:
      ZiDIru::png_set_compression_level(s.png, 5);
      break;
    case 2:
      ZiDIru::png_set_compression_level(s.png, 9);
      break;
    default:
      break;  // libpng's default level
  }

  ZiDIru::png_write_info(s.png, s.info);
  if (ImageFormat == ifRgb24) ZiDIru::png_set_bgr(s.png);

  // Every pass is handed all the full rows; libpng takes each pass's pixels from them.
  const int passes = Interlaced ? ZiDIru::png_set_interlace_handling(s.png) : 1;
  const int32_t height = GetHeight();
  for (int pass = 0; pass < passes; ++pass)
    for (int32_t y = 0; y < height; ++y) ZiDIru::png_write_row(s.png, ScanLine(y));

  ZiDIru::png_write_end(s.png, s.info);
}

// ---- reading ----

void TPngGraphic::SingleLoadFromStream(TStream& Stream, int32_t /*Index*/) {
  png_byte signature[8];
  if (Stream.Read(signature, 8) != 8 || ZiDIru::png_sig_cmp(signature, 0, 8) != 0)
    RaisePngError("PNG file is not valid or corrupted");

  PngReadStructs s;
  s.png = ZiDIru::png_create_read_struct(kPngRelease, nullptr, PngErrorHandler, PngWarningHandler);
  if (s.png == nullptr) RaisePngError("png_create_read_struct failed");
  s.info = ZiDIru::png_create_info_struct(s.png);
  if (s.info == nullptr) RaisePngError("png_create_info_struct failed");

  ZiDIru::png_set_read_fn(s.png, &Stream, PngReadData);
  // Chunks whose contents the picture never uses are skipped unread instead of being kept in
  // memory whole, whatever size they claim.
  static const png_byte kUnusedChunks[] = "tEXt\0zTXt\0iTXt\0sCAL\0pCAL\0sPLT\0eXIf";
  ZiDIru::png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks,
                                      static_cast<int>(sizeof kUnusedChunks / 5));
  ZiDIru::png_set_sig_bytes(s.png, 8);
  ZiDIru::png_read_info(s.png, s.info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0, compression = 0, filter = 0;
  ZiDIru::png_get_IHDR(s.png, s.info, &width, &height, &bitDepth, &colorType, &interlace,
                       &compression, &filter);

  if (bitDepth == 16) {
    ZiDIru::png_set_strip_16(s.png);
    ZiDIru::png_set_swap(s.png);
  }
  TImageFormat format = ifRgb24;
  bool filePalette = false;
  bool twoBit = false;
  switch (bitDepth) {
    case 1:
    case 2:
    case 4:
      if (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_PALETTE)
        RaisePngError("Invalid color type for bit depth");
      filePalette = colorType == PNG_COLOR_TYPE_PALETTE;
      twoBit = bitDepth == 2;
      if (bitDepth == 1)
        format = ifBlackWhite;
      else
        format = filePalette ? ifColor16 : ifGray16;
      break;
    case 8:
    case 16:
      switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          format = ifGray256;
          break;
        case PNG_COLOR_TYPE_RGB:
        case PNG_COLOR_TYPE_RGB_ALPHA:
          format = ifRgb24;
          break;
        case PNG_COLOR_TYPE_PALETTE:
          format = ifColor256;
          filePalette = true;
          break;
        default:
          RaisePngError("Invalid color type for bit depth");
      }
      break;
    default:
      RaisePngError("Invalid bit depth");
  }
  if (format == ifRgb24) ZiDIru::png_set_bgr(s.png);

  // A file with its own sRGB chunk is read without gamma correction. Setting sRGB again on the
  // info that already holds the file's chunk would change nothing and only make libpng warn
  // ("duplicate sRGB information ignored"), so that call is not made.
  int intent = 0;
  if (ZiDIru::png_get_sRGB(s.png, s.info, &intent) == 0 && bitDepth > 2) {
    if (ZiDIru::png_get_gAMA(s.png, s.info, &Gamma) != 0 && Gamma != 0.0) {
      ZiDIru::png_set_gamma(s.png, ScreenGamma, Gamma);
    } else {
      Gamma = 0.5;
      ZiDIru::png_set_gamma(s.png, ScreenGamma, 0.5);
    }
  }

  const png_color_16 own = RgbRecord(BackgroundColor);
  png_color_16p fileBackground = nullptr;
  if (ZiDIru::png_get_bKGD(s.png, s.info, &fileBackground) != 0) {
    if (UseOwnBackground)
      ZiDIru::png_set_background(s.png, &own, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    else
      ZiDIru::png_set_background(s.png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
  } else {
    ZiDIru::png_set_background(s.png, &own, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }

  uint16_t xDpi = 0, yDpi = 0;
  png_uint_32 xRes = 0, yRes = 0;
  int unit = 0;
  if (ZiDIru::png_get_pHYs(s.png, s.info, &xRes, &yRes, &unit) != 0 &&
      unit == PNG_RESOLUTION_METER) {
    xDpi = DpiOfPixelsPerMetre(xRes);
    yDpi = DpiOfPixelsPerMetre(yRes);
  }

  int passes = 1;
  if (interlace == PNG_INTERLACE_ADAM7)
    passes = ZiDIru::png_set_interlace_handling(s.png);
  else if (interlace != PNG_INTERLACE_NONE)
    RaisePngError("Interlace type not valid");

  ZiDIru::png_read_update_info(s.png, s.info);

  LOGPALETTE palette;
  if ((colorType & PNG_COLOR_MASK_PALETTE) != 0) {
    png_colorp entries = nullptr;
    int count = 0;
    if (ZiDIru::png_get_PLTE(s.png, s.info, &entries, &count) == 0)
      RaisePngError("png_get_PLTE failed");
    PngPaletteToLogPalette(entries, palette, count);
  }

  // libpng's limits keep both sides far below 2^31.
  if (width > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max()) ||
      height > static_cast<png_uint_32>(std::numeric_limits<int32_t>::max()))
    RaisePngError("Invalid IHDR data");
  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);

  NewImage(w, h, format, filePalette ? &palette : nullptr, xDpi, yDpi);

  if (twoBit) {
    ReadPng2Bit(s.png, s.info, *this, w, h, passes, colorType == PNG_COLOR_TYPE_GRAY);
  } else {
    // The transformations asked for deliver rows in the picture's own layout; should libpng
    // ever deliver more, it must not write past the row.
    if (ZiDIru::png_get_rowbytes(s.png, s.info) > static_cast<size_t>(RowBytes))
      RaisePngError("PNG file is not valid or corrupted");
    ReadPngRows(s.png, *this, h, passes);
  }
}

// ---- callbacks ----

extern "C" {

void PngErrorHandler(png_structp Png, png_const_charp Message) {
  // Never returns to libpng: jumps back to the adapter call, which raises EPNGError.
  ZiDIru::LeaveLibpng(Png, Message);
}

void PngWarningHandler(png_structp /*Png*/, png_const_charp Message) {
  // A warning does not stop the operation; nothing may escape into libpng's frames.
  try {
    platform::ShowMessage(platform::MsgKind::Warning, "PNG Error",
                          Message != nullptr ? Message : "", platform::MsgButtons::Ok);
  } catch (...) {
  }
}

// A stream that delivers fewer bytes than libpng asks for (a truncated file), or takes fewer
// than it is given, ends the operation through libpng's error path: libpng never goes on with
// bytes that were not read or written. An exception of the stream itself is raised in place of
// EPNGError once libpng is left.
void PngReadData(png_structp Png, png_bytep Data, size_t Length) {
  if (!StreamRead(Png, Data, Length) || ChunkOutrunsStream(Png, Data, Length))
    ::png_error(Png, "Read Error");
}

void PngWriteData(png_structp Png, png_bytep Data, size_t Length) {
  if (!StreamWrite(Png, Data, Length)) ::png_error(Png, "Write Error");
}

void PngFlushData(png_structp /*Png*/) {}

}  // extern "C"

void RaisePngError(const std::string& Message) { throw EPNGError(Message); }

void ZeVerIrInitialize() {
  RegisterGraphicFormat("PNG", "Portable Network Graphic", TPngGraphic::StaticClass());
}

void ZeVerIrFinalize() {}
