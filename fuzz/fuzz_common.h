// What the picture fuzz targets share: starting the imaging library once per process, a load that
// may fail only with the library's own exceptions, the write of what was read, and the check that
// a saved picture reads back the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DeRaVori.h"
#include "Dialogs.h"
#include "ImagingUnits.h"

namespace fuzz {

enum class Boxes {
  Unanswered,  // a message box would stop the run: the fuzzer reports it as a hang
  Answered,    // for readers whose codec warns through boxes (libpng): answered unseen with Ok
};

// Starts the imaging library on the first call of the process; later calls do nothing. A Qt
// application, if a target makes one, uses the offscreen platform unless told otherwise.
inline void StartOnce(Boxes boxes = Boxes::Unanswered) {
  static const bool started = [boxes] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitializeImagingUnits();
    if (boxes == Boxes::Answered)
      platform::SetMessageHandler(
          [](const platform::MessageRequest&) { return platform::MsgResult::Ok; });
    return true;
  }();
  (void)started;
}

// Runs Load (a read of the input); false when it failed with the platform's exception or ran out
// of memory, the only failures arbitrary bytes may cause. Anything else escapes: a finding.
template <typename Load>
bool Loads(Load&& load) {
  try {
    load();
  } catch (const platform::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

inline bool AtMostPixels(const platform::TGraphic& picture, int64_t maxPixels) {
  return int64_t{picture.GetWidth()} * picture.GetHeight() <= maxPixels;
}

// Whatever was read (a failed read may leave the rows read so far) must be writable again, or be
// refused with the platform's exception (a codec may refuse what a file can give, such as indexes
// beyond the palette). Kept to pictures of at most maxPixels so that one input stays fast.
template <typename Graphic>
void WriteWhatWasRead(Graphic& picture, int64_t maxPixels) {
  if (picture.IsEmptyImage() || !AtMostPixels(picture, maxPixels)) return;
  TMemoryStream out;
  try {
    picture.WriteToStream(out);
  } catch (const platform::Exception&) {
  }
}

// The same size and row length, the same bytes of each row's pixels (the padding after them is
// nobody's business) and, below true colour, the same palette.
inline bool SamePixels(const TDibGraphic& a, const TDibGraphic& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.RowBytes != b.RowBytes) return false;
  const int64_t used = (static_cast<int64_t>(a.Width()) * a.Header.biBitCount + 7) / 8;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(used)) != 0) return false;
  return a.ImageFormat == ifRgb24 ||
         std::memcmp(a.LogPalette.palPalEntry, b.LogPalette.palPalEntry, 256 * 4) == 0;
}

// Saves Picture, reads the saved bytes into a new Graphic and aborts (a finding) unless
// Same(picture, again) holds; What names the format in the message.
template <typename Graphic, typename Same>
void CheckReadBack(Graphic& picture, const char* what, Same&& same) {
  TMemoryStream saved;
  picture.WriteToStream(saved);
  saved.SetPosition(0);
  Graphic again;
  again.ReadFromStream(saved);
  if (!same(picture, again)) {
    std::fprintf(stderr, "a saved %s read back differently\n", what);
    std::abort();
  }
}

}  // namespace fuzz
