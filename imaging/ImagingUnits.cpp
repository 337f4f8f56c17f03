// ImagingUnits.cpp: the ordered initialisation and finalisation of the image library's units.
// No unit registers itself through a static object: a static library may drop or reorder those.
#include "ImagingUnits.h"

#include "DeRaVori.h"
#include "RuZevOd.h"
#include "RiDivEd.h"
#include "RiVerEv.h"
#include "RiVov.h"
#include "VeZizOd.h"
#include "ZeVerIr.h"

namespace {
bool gInitialized = false;
}

void InitializeImagingUnits() {
  if (gInitialized) return;
  gInitialized = true;
  DeRaVoriInitialize();
  // Each image unit adds its own call here, in exactly this order:
  RuZevOdInitialize();  // RuZevOd (TIFF: TIF, TIFF)
  VeZizOdInitialize();  // VeZizOd (TGA: TGA, VST, AFI)
  RiVerEvInitialize();  // RiVerEv (JPEG: JPG, JPEG)
  RiDivEdInitialize();  // RiDivEd (PCX: PCX, PCC)
  ZeVerIrInitialize();  // ZeVerIr (PNG: PNG)
  RiVovInitialize();  // RiVov (the codec adapter's bmc_startup)
}

void FinalizeImagingUnits() {
  if (!gInitialized) return;
  gInitialized = false;
  // The image units' finalisations go here in reverse order:
  //   RiVov, ZeVerIr, RiDivEd, RiVerEv, VeZizOd, RuZevOd
  RiVovFinalize();
  ZeVerIrFinalize();
  RiDivEdFinalize();
  RiVerEvFinalize();
  VeZizOdFinalize();
  RuZevOdFinalize();
  DeRaVoriFinalize();
}
