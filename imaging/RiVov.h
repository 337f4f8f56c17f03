// RiVov.h: the codec adapter: loads and saves a TDibGraphic through the codec library (bmc/),
// choosing the codec by a made-up file name and turning every failing status into EBmcError.
#pragma once

#include <optional>
#include <string>

#include "DeRaVori.h"
#include "bmc/bmc.h"

// Every failure of the codec library, with one of the fixed messages below; the library's own
// status texts never reach the user.
class EBmcError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

// Clears the whole record, sets version 0x300 and Count entries (0 to 256) from Palette.
void BmcPaletteToLogPalette(const BmcRgb* Palette, int32_t Count, LOGPALETTE& Record);
// Clears all 256 library entries, then copies the record's first palNumEntries entries.
void LogPaletteToBmcPalette(const LOGPALETTE& Record, BmcRgb* Palette);

// Fills Graphic from the stream, which stands at the start of the file's data. FileName's
// extension chooses the codec ("File.tga"); Options go to the codec's header reader. Messages:
// "bmc_guess_filetype failed.", "bmc_read_header failed." (also for a palette that cannot be
// read), "Internal error: Invalid image format", "bmc_read_data failed.". NewImage's own
// errors pass through. A failure while the pixels are read leaves the new image with the rows
// read so far; every earlier failure leaves Graphic unchanged.
void BmcLoadFromStream(TStream& Stream, TDibGraphic& Graphic, const std::string& FileName,
                       const std::string& Options);
// Writes Graphic at the stream's position with the codec FileName chooses, with an empty option
// text. Messages: "bmc_guess_filetype failed.", "Internal error: Invalid image format",
// "The picture is too large to be saved as PCX." (or "as Targa.": a size the format's header
// cannot hold), "bmc_write failed." (every other failure of the writer). Whatever the codec wrote before a failure stays in the stream.
void BmcSaveToStream(TStream& Stream, TDibGraphic& Graphic, const std::string& FileName);

// The codecs address a file by absolute offsets, so a file that begins further into the
// caller's stream is read from an in-memory copy that begins with it. Stream() is the caller's
// own stream when it stands at its start, else the copy (at its start).
class TCodecInput {
 public:
  explicit TCodecInput(TStream& Source);
  TCodecInput(const TCodecInput&) = delete;
  TCodecInput& operator=(const TCodecInput&) = delete;
  TStream& Stream() { return *work_; }

 private:
  std::optional<TMemoryStream> copy_;
  TStream* work_;
};

// The unit's initialisation and finalisation (bmc_startup, bmc_shutdown), run by
// InitializeImagingUnits and FinalizeImagingUnits.
void RiVovInitialize();
void RiVovFinalize();
