// ZiDezEz.cpp: TMetaFileGraphic, the metafile picture class, over the platform's metafile.
#include "ZiDezEz.h"

#include <cstring>
#include <memory>

#include "Metafile.h"

ZQ_GRAPHIC_CLASS_IMPL(TMetaFileGraphic, TDibGraphic)

TMetaFileGraphic::TMetaFileGraphic() = default;

void TMetaFileGraphic::SingleLoadFromStream(TStream& Stream, int32_t) {
  auto metafile = std::make_unique<platform::TMetafile>();
  // A memory stream outlives the metafile, which is freed before this returns: its bytes are
  // played where they are.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&Stream))
    metafile->LoadFromMemoryInPlace(*memory);
  else
    metafile->LoadFromStream(Stream);
  NewImage(metafile->Width(), metafile->Height(), ifRgb24, nullptr, 0, 0);
  // White, fill bytes at the ends of the rows included; a metafile whose first record paints
  // every pixel leaves only those fill bytes to be made white.
  const size_t used = static_cast<size_t>(GetWidth()) * 3;
  if (!metafile->CoversItsFrame()) {
    std::memset(Bits, 0xFF, static_cast<size_t>(RowBytes) * static_cast<size_t>(Header.biHeight));
  } else if (used < static_cast<size_t>(RowBytes)) {
    for (int32_t y = 0; y < GetHeight(); ++y) std::memset(ScanLine(y) + used, 0xFF, RowBytes - used);
  }
  platform::DibBitsChanged(DibHandle);
  Canvas->StretchDraw(platform::Rect(0, 0, GetWidth(), GetHeight()), metafile.get());
}

void TMetaFileGraphic::WriteToStream(TStream& Stream) {
  auto metafile = std::make_unique<platform::TMetafile>();
  metafile->SetWidth(GetWidth());
  metafile->SetHeight(GetHeight());
  {
    HDC screen = platform::GetDC(nullptr);
    struct ScreenDC {
      HDC dc;
      ~ScreenDC() { platform::ReleaseDC(nullptr, dc); }
    } release{screen};
    platform::TMetafileCanvas canvas(*metafile, screen);
    canvas.Draw(0, 0, this);
  }
  metafile->SaveToStream(Stream);
}
