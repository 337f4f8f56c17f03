// Loads arbitrary bytes as a Windows metafile through TMetaFileGraphic (an enhanced or placeable
// metafile played onto a white picture): every failure must be an exception of the library or
// the platform, never a crash, a read outside a buffer or a hang. A picture that loads is saved
// as an enhanced metafile and read back, and must come back pixel for pixel.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Metafile.h"
#include "ZiDezEz.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();
  // Text and fonts need a GUI application; one for the whole process.
  static int argc = 1;
  static char name[] = "fuzz_metafile";
  static char* argv[] = {name, nullptr};
  static auto* app = new QGuiApplication(argc, argv);
  (void)app;
  // Large pictures are played correctly but slowly; the size arithmetic itself is reached by
  // small ones too.
  {
    TMemoryStream probe(data, static_cast<int64_t>(size));
    platform::TMetafile m;
    try {
      m.LoadFromStream(probe);
    } catch (const platform::Exception&) {
      return 0;
    }
    if (int64_t{m.Width()} * m.Height() > (int64_t{1} << 20)) return 0;
  }
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TMetaFileGraphic picture;
  if (!fuzz::Loads([&] { picture.ReadFromStream(stream); })) return 0;
  if (picture.Empty()) return 0;
  fuzz::CheckReadBack(picture, "metafile", fuzz::SamePixels);
  return 0;
}
