// Loads arbitrary bytes as a PNG through TPngGraphic: every failure must be the class's
// exception (or the platform's), never a crash, a leak or a read or write outside a buffer.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "DeRaVori.h"
#include "Dialogs.h"
#include "ImagingUnits.h"
#include "ZeVerIr.h"

namespace {

bool Start() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitializeImagingUnits();
  // libpng's warnings would open boxes: answer them without showing anything.
  platform::SetMessageHandler(
      [](const platform::MessageRequest&) { return platform::MsgResult::Ok; });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  (void)started;
  TMemoryStream stream(data, static_cast<int64_t>(size));
  TPngGraphic picture;
  try {
    picture.ReadFromStream(stream);
  } catch (const platform::Exception&) {
  } catch (const std::bad_alloc&) {
  }
  // Whatever was read (a failed read may leave the rows read so far) must be writable again;
  // kept to small pictures so that one input stays fast.
  if (!picture.IsEmptyImage() &&
      int64_t{picture.GetWidth()} * picture.GetHeight() <= (int64_t{1} << 20)) {
    TMemoryStream out;
    try {
      picture.WriteToStream(out);
    } catch (const platform::Exception&) {
      // libpng refuses some pictures a file can give, such as indexes beyond the palette.
    }
  }
  return 0;
}
