// VeZizOd.cpp: TTgaGraphic, the TGA picture class.
#include "VeZizOd.h"

#include "RiVov.h"

ZQ_GRAPHIC_CLASS_IMPL(TTgaGraphic, TDibGraphic)

TTgaGraphic::TTgaGraphic() = default;

void TTgaGraphic::ReadFromStream(TStream& Stream) {
  // The codec seeks to offsets counted from the start of its stream, so a TGA that begins
  // further into the caller's stream is read from a copy that begins with it.
  const int64_t start = Stream.Position();
  if (start == 0) {
    Stream.SetPosition(0);
    BmcLoadFromStream(Stream, *this, "File.tga", "");
    return;
  }
  TMemoryStream copy;
  const int64_t remaining = Stream.Size() - start;
  if (remaining > 0) {
    copy.SetSize(remaining);
    Stream.ReadBuffer(copy.Memory(), remaining);
  }
  copy.SetPosition(0);
  BmcLoadFromStream(copy, *this, "File.tga", "");
}

void TTgaGraphic::WriteToStream(TStream& Stream) {
  if (ImageFormat != ifGray256 && ImageFormat != ifColor256 && ImageFormat != ifRgb24)
    throw ETgaError("TARGA image must be true color or 8 bit with palette");
  BmcSaveToStream(Stream, *this, "File.tga");
}

void VeZizOdInitialize() {
  RegisterGraphicFormat("TGA", "Truevision Targa", TTgaGraphic::StaticClass());
  RegisterGraphicFormat("VST", "Truevision Vista", TTgaGraphic::StaticClass());
  RegisterGraphicFormat("AFI", "Truevision Targa", TTgaGraphic::StaticClass());
}

void VeZizOdFinalize() {}
