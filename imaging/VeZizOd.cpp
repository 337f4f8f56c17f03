// VeZizOd.cpp: TTgaGraphic, the TGA picture class.
#include "VeZizOd.h"

#include "RiVov.h"

// Loading and saving each hand the stream and this picture to one codec adapter call under a fixed
// .tga name, and start-up maps three extensions to the class.
ZQ_GRAPHIC_CLASS_IMPL(TTgaGraphic, TDibGraphic)

TTgaGraphic::TTgaGraphic() = default;

void TTgaGraphic::ReadFromStream(TStream& Stream) {
  // Must outlive the load, which reads from the stream this object hands out.
  TCodecInput input(Stream);
  BmcLoadFromStream(input.Stream(), *this, "File.tga", "");
}

void TTgaGraphic::WriteToStream(TStream& Stream) {
  // Lists what is accepted, so a format added to TImageFormat is refused until named here.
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
