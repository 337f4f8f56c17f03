// RiVov.cpp: the codec adapter between TDibGraphic and the codec library.
#include "RiVov.h"

#include <algorithm>
#include <cstring>

namespace {

// The handle the library's default I/O operations expect: a platform stream.
BmcHandle HandleOf(TStream& Stream) { return static_cast<TStream*>(&Stream); }

// Only the extension matters, so callers pass a made-up name such as "File.pcx"; the number
// returned here must go into each later codec call for the same picture.
int GuessFileType(const std::string& FileName) {
  int fileType = 0;
  if (bmc_guess_filetype(FileName.c_str(), &fileType) != BMC_OK)
    throw EBmcError("bmc_guess_filetype failed.");
  return fileType;
}

// Being noreturn, this lets the default branches below end a switch without leaving the format or
// the bit depth unset.
[[noreturn]] void InvalidFormat() { throw EBmcError("Internal error: Invalid image format"); }

}  // namespace

void BmcPaletteToLogPalette(const BmcRgb* Palette, int32_t Count, LOGPALETTE& Record) {
  // The loop below writes only the three colours, so this clearing is what leaves peFlags and the
  // entries from Count on at zero.
  std::memset(&Record, 0, sizeof Record);
  // Clamped before use, so a Count of 300 reads and stores 256 entries and a negative one gives an
  // empty palette.
  Count = std::clamp<int32_t>(Count, 0, kBmcPaletteEntries);
  Record.palVersion = 0x300;
  Record.palNumEntries = static_cast<uint16_t>(Count);
  for (int32_t i = 0; i < Count; ++i) {
    Record.palPalEntry[i].peRed = Palette[i].red;
    Record.palPalEntry[i].peGreen = Palette[i].green;
    Record.palPalEntry[i].peBlue = Palette[i].blue;
  }
}

void LogPaletteToBmcPalette(const LOGPALETTE& Record, BmcRgb* Palette) {
  std::memset(Palette, 0, sizeof(BmcRgb) * kBmcPaletteEntries);
  // palNumEntries is a 16-bit field and may claim more than the library's array holds; the smaller
  // number bounds the copy.
  const int count = std::min<int>(Record.palNumEntries, kBmcPaletteEntries);
  for (int i = 0; i < count; ++i) {
    Palette[i].red = Record.palPalEntry[i].peRed;
    Palette[i].green = Record.palPalEntry[i].peGreen;
    Palette[i].blue = Record.palPalEntry[i].peBlue;
  }
}

void BmcLoadFromStream(TStream& Stream, TDibGraphic& Graphic, const std::string& FileName,
                       const std::string& Options) {
  const int fileType = GuessFileType(FileName);
  const BmcHandle handle = HandleOf(Stream);

  BmcInfo info;
  std::memset(&info, 0, sizeof info);
  if (bmc_read_header(FileName.c_str(), handle, fileType, &info, Options.c_str()) != BMC_OK)
    throw EBmcError("bmc_read_header failed.");

  TImageFormat format;
  // The depth alone decides: an 8-bit file becomes ifColor256 even when its palette holds nothing
  // but greys, so a grey picture does not come back in its grey format.
  switch (info.bits_per_pixel) {
    case 1: format = ifBlackWhite; break;
    case 4: format = ifColor16; break;
    case 8: format = ifColor256; break;
    case 24: format = ifRgb24; break;
    default: InvalidFormat();
  }

  LOGPALETTE logPalette;
  const LOGPALETTE* palette = nullptr;
  if (format != ifRgb24) {
    BmcRgb bmcPalette[kBmcPaletteEntries];
    std::memset(bmcPalette, 0, sizeof bmcPalette);
    if (bmc_read_colormap(handle, fileType, &info, bmcPalette) != BMC_OK)
      throw EBmcError("bmc_read_header failed.");
    // The depth gives the entry count: 1 bit makes 2 entries, 4 bits 16 and 8 bits 256.
    BmcPaletteToLogPalette(bmcPalette, 1 << info.bits_per_pixel, logPalette);
    palette = &logPalette;
  }

  // This replaces the old picture, so the header and palette must have been read by now. The
  // resolution is passed as 0 for both directions; a class that knows better sets it after the
  // load, as TPcxGraphic does.
  Graphic.NewImage(info.width, info.height, format, palette, 0, 0);
  // The codecs fill the picture's pixel block directly: both use the same bottom-up rows.
  if (Graphic.Bits == nullptr || Graphic.RowBytes != bmc_row_bytes(info.width, info.bits_per_pixel))
    InvalidFormat();
  if (bmc_read_data(handle, fileType, &info, Graphic.Bits) != BMC_OK)
    throw EBmcError("bmc_read_data failed.");
}

void BmcSaveToStream(TStream& Stream, TDibGraphic& Graphic, const std::string& FileName) {
  const int fileType = GuessFileType(FileName);

  BmcInfo info;
  std::memset(&info, 0, sizeof info);
  info.width = Graphic.Width();
  info.height = Graphic.Height();
  // Grey and colour formats of one depth are written alike; only the palette passed to the writer
  // tells them apart.
  switch (Graphic.ImageFormat) {
    case ifBlackWhite: info.bits_per_pixel = 1; break;
    case ifGray16:
    case ifColor16: info.bits_per_pixel = 4; break;
    case ifGray256:
    case ifColor256: info.bits_per_pixel = 8; break;
    case ifRgb24: info.bits_per_pixel = 24; break;
    default: InvalidFormat();
  }

  BmcRgb palette[kBmcPaletteEntries];
  if (Graphic.ImageFormat == ifRgb24)
    std::memset(palette, 0, sizeof palette);
  else
    LogPaletteToBmcPalette(Graphic.LogPalette, palette);

  const BmcStatus status =
      bmc_write(FileName.c_str(), HandleOf(Stream), fileType, &info, palette, Graphic.Bits, "");
  // A picture that loaded (PCX reads widths up to 65536) may still not fit the header fields
  // the writer must fill: say so, rather than that the writer failed.
  if (status == BMC_ERR_BAD_SIZE && info.width > 0 && info.height > 0) {
    // Zeroed first, so that short_name stays null and the message falls back to "this format" if
    // the lookup fills nothing in.
    BmcFormat format{};
    bmc_format_info(fileType, &format);
    throw EBmcError(std::string("The picture is too large to be saved as ") +
                    (format.short_name != nullptr ? format.short_name : "this format") + ".");
  }
  if (status != BMC_OK) throw EBmcError("bmc_write failed.");
}

void RiVovInitialize() { bmc_startup(); }
void RiVovFinalize() { bmc_shutdown(); }

// A 1000-byte stream standing at 200 gives an 800-byte copy and is itself left at its end; one
// standing at 0 is used directly, so the codec moves the caller's own position. With nothing left
// to read the copy stays empty, and it is the codec that meets the missing data.
TCodecInput::TCodecInput(TStream& Source) : work_(&Source) {
  const int64_t start = Source.Position();
  if (start == 0) return;
  copy_.emplace();
  const int64_t remaining = Source.Size() - start;
  if (remaining > 0) {
    copy_->SetSize(remaining);
    Source.ReadBuffer(copy_->Memory(), remaining);
  }
  copy_->SetPosition(0);
  // Points into this object's own member, which is why the class cannot be copied and must outlive
  // every use of Stream().
  work_ = &*copy_;
}
