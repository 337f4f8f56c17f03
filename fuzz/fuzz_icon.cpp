// Loads arbitrary bytes as an icon file through TIcon: every failure must be "Invalid icon" (or
// the platform's stream errors), never a crash or a read outside the buffer. An icon that loads
// is copied into a picture (drawn on its canvas), written back and must read back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "DeRaVori.h"
#include "Icon.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartOnce();
  TMemoryStream stream(data, static_cast<int64_t>(size));
  platform::TIcon icon;
  try {
    icon.LoadFromStream(stream);
  } catch (const platform::Exception&) {
    return 0;
  }
  // Drawing costs memory by the icon's size; the fuzzer's inputs are small anyway.
  if (static_cast<int64_t>(icon.Width()) * icon.Height() <= (1 << 20)) {
    TDibGraphic picture;
    picture.CopyFrom(&icon);
    if (picture.Width() != icon.Width() || picture.Height() != icon.Height()) std::abort();
  }
  TMemoryStream written;
  icon.SaveToStream(written);
  written.SetPosition(0);
  platform::TIcon again;
  again.LoadFromStream(written);
  if (again.Image() != icon.Image()) std::abort();
  return 0;
}
