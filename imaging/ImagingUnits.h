// ImagingUnits.h: the image library's start-up and shut-down: every unit's initialisation in
// one fixed order (the image-class registry depends on it: the first class registered for an
// extension wins), and the finalisations in reverse.
#pragma once

// Runs DeRaVori's initialisation, then the image units' in the order RuZevOd, VeZizOd, RiVerEv,
// RiDivEd, ZeVerIr, then the codec adapter's start-up. Call it once before any image is made
// (the viewer's ProgramMain before its forms, every test executable before its tests); a
// second call does nothing until FinalizeImagingUnits.
void InitializeImagingUnits();

// The finalisations in reverse order, DeRaVori's last.
void FinalizeImagingUnits();
