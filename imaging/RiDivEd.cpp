// RiDivEd.cpp: TPcxGraphic, the PCX picture class.
#include "RiDivEd.h"

#include "RiVov.h"

ZQ_GRAPHIC_CLASS_IMPL(TPcxGraphic, TDibGraphic)

namespace {

constexpr int64_t kResolutionOffset = 12;  // horizontal, then vertical dots per inch, 16-bit each

uint16_t ReadWord(TStream& Stream) {
  uint8_t b[2] = {};
  Stream.Read(b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace

TPcxGraphic::TPcxGraphic() = default;

void TPcxGraphic::SingleLoadFromStream(TStream& Stream, int32_t) {
  TCodecInput input(Stream);
  TStream* work = &input.Stream();
  work->SetPosition(kResolutionOffset);
  const uint16_t xdpi = ReadWord(*work);
  const uint16_t ydpi = ReadWord(*work);
  work->SetPosition(0);
  BmcLoadFromStream(*work, *this, "File.pcx", "");
  SetXDpi(xdpi);
  SetYDpi(ydpi);
}

void TPcxGraphic::WriteToStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  BmcSaveToStream(Stream, *this, "File.pcx");
  const auto x = static_cast<uint16_t>(XDpi());
  const auto y = static_cast<uint16_t>(YDpi());
  const uint8_t words[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                            static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)};
  Stream.Seek(start + kResolutionOffset, platform::TSeekOrigin::soBeginning);
  // A stream that cannot take the words raises its write error; a full disk is never success.
  Stream.WriteBuffer(words, 2);
  Stream.WriteBuffer(words + 2, 2);
}

void RiDivEdInitialize() {
  RegisterGraphicFormat("PCX", "ZSoft PC Paintbrush", TPcxGraphic::StaticClass());
  RegisterGraphicFormat("PCC", "ZSoft PC Paintbrush", TPcxGraphic::StaticClass());
}

void RiDivEdFinalize() {}
